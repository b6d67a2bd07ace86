// Events per second delivered through the application's notify() to a plain object, with the
// application context's input filter installed ("context...") and with no filter at all
// ("noFilter..."), for a non-input event and for mouse moves. Prints the rates, their ratios and
// the cost the filter adds to one mouse move.

#include "benchratio.h"
#include "torvelcontext.h"

#include <QGuiApplication>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int BatchSize = 1000;

void useFilter(bool on)
{
    QCoreApplication *application = QCoreApplication::instance();
    TorvelContext *context = TorvelContext::instance();
    if (on)
        application->installEventFilter(context);
    else
        application->removeEventFilter(context);
}

void deliverOther(benchmark::State &state, bool filter)
{
    useFilter(filter);
    QObject target;
    QEvent event(QEvent::User);
    for (auto _ : state) {
        for (int i = 0; i < BatchSize; ++i)
            benchmark::DoNotOptimize(QCoreApplication::sendEvent(&target, &event));
    }
    state.SetItemsProcessed(state.iterations() * BatchSize);
    useFilter(true);
}

// Moves alternate between two positions, so every one is a change the context publishes.
void deliverMouseMoves(benchmark::State &state, bool filter)
{
    useFilter(filter);
    QObject target;
    const QPointF a(10, 20);
    const QPointF b(11, 20);
    QMouseEvent moveA(QEvent::MouseMove, a, a, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent moveB(QEvent::MouseMove, b, b, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    for (auto _ : state) {
        for (int i = 0; i < BatchSize; i += 2) {
            benchmark::DoNotOptimize(QCoreApplication::sendEvent(&target, &moveA));
            benchmark::DoNotOptimize(QCoreApplication::sendEvent(&target, &moveB));
        }
    }
    state.SetItemsProcessed(state.iterations() * BatchSize);
    // Let the published changes run, so the queue does not carry over into the next run.
    QCoreApplication::processEvents();
    useFilter(true);
}

void noFilterOther(benchmark::State &state)
{
    deliverOther(state, false);
}

void contextOther(benchmark::State &state)
{
    deliverOther(state, true);
}

void noFilterMouseMove(benchmark::State &state)
{
    deliverMouseMoves(state, false);
}

void contextMouseMove(benchmark::State &state)
{
    deliverMouseMoves(state, true);
}

} // namespace

BENCHMARK(noFilterOther)->Unit(benchmark::kMicrosecond)->Repetitions(3)->UseRealTime();
BENCHMARK(contextOther)->Unit(benchmark::kMicrosecond)->Repetitions(3)->UseRealTime();
BENCHMARK(noFilterMouseMove)->Unit(benchmark::kMicrosecond)->Repetitions(3)->UseRealTime();
BENCHMARK(contextMouseMove)->Unit(benchmark::kMicrosecond)->Repetitions(3)->UseRealTime();

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    TorvelContext::instance();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto rate = [&reporter](const char *name) {
        return reporter.find(QString::fromLatin1(name)).counter("items_per_second");
    };
    const double contextOtherRate = rate("contextOther");
    const double plainOtherRate = rate("noFilterOther");
    const double contextMoveRate = rate("contextMouseMove");
    const double plainMoveRate = rate("noFilterMouseMove");
    if (contextOtherRate > 0 && plainOtherRate > 0) {
        std::printf("non-input event: context %.0f events/s, no filter %.0f events/s, ratio %.2f "
                    "(goal >= 0.80)\n",
            contextOtherRate, plainOtherRate, contextOtherRate / plainOtherRate);
    }
    if (contextMoveRate > 0 && plainMoveRate > 0) {
        std::printf("mouse move: context %.0f events/s, no filter %.0f events/s, ratio %.2f; "
                    "the context adds %.0f ns per move\n",
            contextMoveRate, plainMoveRate, contextMoveRate / plainMoveRate,
            (1.0 / contextMoveRate - 1.0 / plainMoveRate) * 1e9);
    }
    benchmark::Shutdown();
    return 0;
}
