// Cross-thread throughput and post-to-run latency of XDispatch next to the same work done with
// QMetaObject::invokeMethod(..., Qt::QueuedConnection) into a QThread. Prints the ratios at the end.

#include "xdispatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace {

constexpr int BatchSize = 10000;

void dispatchThroughput(benchmark::State &state)
{
    auto dispatch = QSharedPointer<XDispatch>::create(QStringLiteral("bench-dispatch"));
    QObject owner;
    QSemaphore done;
    const QString name = QStringLiteral("task");
    for (auto _ : state) {
        std::atomic_int count{0};
        for (int i = 0; i < BatchSize; ++i) {
            dispatch->post(&owner, name, [&] {
                if (++count == BatchSize)
                    done.release();
            });
        }
        done.acquire();
    }
    state.SetItemsProcessed(state.iterations() * BatchSize);
}

void queuedThroughput(benchmark::State &state)
{
    QThread thread;
    QObject receiver;
    receiver.moveToThread(&thread);
    thread.start();
    QSemaphore done;
    for (auto _ : state) {
        std::atomic_int count{0};
        for (int i = 0; i < BatchSize; ++i) {
            QMetaObject::invokeMethod(&receiver, [&] {
                if (++count == BatchSize)
                    done.release();
            }, Qt::QueuedConnection);
        }
        done.acquire();
    }
    state.SetItemsProcessed(state.iterations() * BatchSize);
    thread.quit();
    thread.wait();
}

using Clock = std::chrono::steady_clock;

void dispatchLatency(benchmark::State &state)
{
    auto dispatch = QSharedPointer<XDispatch>::create(QStringLiteral("bench-latency"));
    QObject owner;
    QSemaphore done;
    const QString name = QStringLiteral("task");
    for (auto _ : state) {
        Clock::time_point ranAt;
        const Clock::time_point postedAt = Clock::now();
        dispatch->post(&owner, name, [&] {
            ranAt = Clock::now();
            done.release();
        });
        done.acquire();
        state.SetIterationTime(std::chrono::duration<double>(ranAt - postedAt).count());
    }
}

void queuedLatency(benchmark::State &state)
{
    QThread thread;
    QObject receiver;
    receiver.moveToThread(&thread);
    thread.start();
    QSemaphore done;
    for (auto _ : state) {
        Clock::time_point ranAt;
        const Clock::time_point postedAt = Clock::now();
        QMetaObject::invokeMethod(&receiver, [&] {
            ranAt = Clock::now();
            done.release();
        }, Qt::QueuedConnection);
        done.acquire();
        state.SetIterationTime(std::chrono::duration<double>(ranAt - postedAt).count());
    }
    thread.quit();
    thread.wait();
}

// Keeps the figures of every run so that main() can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            const auto items = run.counters.find("items_per_second");
            Figures &f = figures[QString::fromStdString(run.benchmark_name())];
            f.timePerIteration = run.GetAdjustedRealTime();
            f.itemsPerSecond = items != run.counters.end() ? double(items->second) : 0.0;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    struct Figures
    {
        double timePerIteration = 0;
        double itemsPerSecond = 0;
    };
    QMap<QString, Figures> figures;
};

} // namespace

BENCHMARK(dispatchThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(queuedThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(dispatchLatency)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(queuedLatency)->Unit(benchmark::kMicrosecond)->UseManualTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto &f = reporter.figures;
    auto find = [&](const char *prefix) {
        for (auto it = f.begin(); it != f.end(); ++it) {
            if (it.key().startsWith(QLatin1String(prefix)))
                return it.value();
        }
        return RatioReporter::Figures();
    };
    const auto dt = find("dispatchThroughput"), qt = find("queuedThroughput");
    const auto dl = find("dispatchLatency"), ql = find("queuedLatency");
    if (dt.itemsPerSecond > 0 && qt.itemsPerSecond > 0) {
        std::printf("throughput: XDispatch %.0f tasks/s, queued invocation %.0f tasks/s, ratio %.2f\n",
                    dt.itemsPerSecond, qt.itemsPerSecond, dt.itemsPerSecond / qt.itemsPerSecond);
    }
    if (dl.timePerIteration > 0 && ql.timePerIteration > 0) {
        std::printf("latency: XDispatch %.2f us, queued invocation %.2f us, ratio %.2f\n",
                    dl.timePerIteration, ql.timePerIteration, ql.timePerIteration / dl.timePerIteration);
    }
    benchmark::Shutdown();
    return 0;
}
