// Brightness sync over series models on simulated monitors in real time (a write takes 50 ms):
// the time from a user's brightness change on one monitor to the last of three targets written,
// next to the floor of the same run: the same three writes made directly one after another.

#include "benchratio.h"
#include "featuretesting.h"
#include "lvbrightness.h"
#include "lvbrightnesssync.h"
#include "lvmonitormodel.h"
#include "lvsoftwaredimming.h"

#include <QGuiApplication>
#include <QSemaphore>
#include <QSettings>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

// Handlers capture the benchmark's locals by reference; each is disconnected or goes before
// them.
// clazy:excludeall=lambda-in-connect

namespace {

using Clock = std::chrono::steady_clock;

// Index 0 is the base that the sync benchmark changes; indices 1 to 3 are the targets both
// benchmarks write. Their loops and the printed text count on exactly four.
const QStringList connectors{
    QStringLiteral("DP-1"), QStringLiteral("DP-2"), QStringLiteral("DP-3"), QStringLiteral("DP-4")};

// Opened once by main and shared by both benchmarks. `modules` keeps the order of `models`, so an
// index means the same monitor in either list.
struct Rig
{
    std::unique_ptr<SimModels> sims;
    QList<LvMonitorModel *> models;
    QList<LvBrightness *> modules;

    // False at the first monitor or module that is missing; main then ends with 1 before a
    // benchmark can index into a list that is too short.
    bool open()
    {
        sims = std::make_unique<SimModels>(QStringLiteral("monitors_brightness_sync.json"));
        models = sims->open(connectors);
        if (models.size() != connectors.size())
            return false;
        for (LvMonitorModel *model : std::as_const(models)) {
            LvBrightness *module = model->property("brightness").value<LvBrightness *>();
            if (!module)
                return false;
            module->softwareDimming()->setState(false);
            module->setSyncBaseline(50);
            modules << module;
        }
        if (!sims->settle())
            return false;
        // Main sets the time scale to 0 before anything opens, so the setup does not run in real
        // time. Only once the monitors have settled does the scale go to 1, for the writes that
        // are timed.
        sims->setTimeScale(1);
        return true;
    }
};

Rig &rig()
{
    // Built at the first call, which main makes after the application exists, and not during
    // static initialisation.
    static Rig r;
    return r;
}

void BM_DirectWrites(benchmark::State &state)
{
    Rig &r = rig();
    int i = 0;
    for (auto _ : state) {
        // Runs from 30 to 69 and starts again: i = 0 gives 30, i = 39 gives 69, i = 40 gives 30.
        // Two writes in a row thus never ask for the same value.
        const int value = 30 + (i++ % 40);
        const auto start = Clock::now();
        // Starts at 1 to leave the base out: the floor holds the three target writes and nothing
        // else.
        for (int t = 1; t <= 3; ++t)
            r.modules.at(t)->setDisplayBrightness(value, false, false, false);
        const std::chrono::duration<double> taken = Clock::now() - start;
        state.SetIterationTime(taken.count());
    }
}

void BM_SyncThreeTargets(benchmark::State &state)
{
    Rig &r = rig();
    // Set before the sync object exists; the check of active() below ends the run if it did not
    // take effect.
    QSettings().setValue(QStringLiteral("brightnessSync/state"), true);
    Clock::time_point changed;
    Clock::time_point lastWritten;
    QSemaphore done;
    LvBrightness *base = r.modules.first();
    // Before the sync's own connection: the clock starts when the change is reported.
    const QMetaObject::Connection start = QObject::connect(
        base, &LvBrightness::displayBrightnessChanged, base, [&] { changed = Clock::now(); },
        Qt::DirectConnection);
    {
        LvBrightnessSync sync;
        QObject::connect(
            &sync, &LvBrightnessSync::synchronizationCompleted, &sync,
            [&] {
                // The time is stored before the permit is released: the waiting thread reads it as
                // soon as it has the permit. Both handlers are direct because this thread blocks
                // below and runs no event loop that could deliver a queued call.
                lastWritten = Clock::now();
                done.release();
            },
            Qt::DirectConnection);
        sync.registerSupported(r.models);
        // Needs no return: after an error the loop over `state` makes no iteration, and the
        // disconnect at the end still runs.
        if (!sync.active())
            state.SkipWithError("brightness sync is not active");
        int i = 0;
        for (auto _ : state) {
            // The user's write on the base is not timed; what follows it is.
            base->setDisplayBrightness(30 + (i++ % 40), false, false, true);
            // One permit for each change of the base. After 10 s without one the run fails, and
            // the break is needed because SkipWithError does not leave a range loop by itself.
            if (!done.tryAcquire(1, 10000)) {
                state.SkipWithError("no synchronisation");
                break;
            }
            const std::chrono::duration<double> taken = lastWritten - changed;
            state.SetIterationTime(taken.count());
        }
    }
    // The base lives on in the rig, while the handler writes to a local of this call: a later
    // change would write to a variable that is gone.
    QObject::disconnect(start);
}

} // namespace

BENCHMARK(BM_DirectWrites)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10)
    ->Repetitions(3);
BENCHMARK(BM_SyncThreeTargets)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10)
    ->Repetitions(3);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    qputenv("LV_TEST_DATA_DIR", LV_APP_TEST_DATA);
    QGuiApplication app(argc, argv);
    // Both names choose the store that a default QSettings opens, so they come before the first
    // use. The clear() below then empties this benchmark's own settings.
    QCoreApplication::setOrganizationName(QStringLiteral("LumivaneBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_brightness_sync"));
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
    if (!rig().open()) {
        std::fprintf(stderr, "bench_brightness_sync: the simulated monitors did not open\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const RatioReporter::Figures floor = reporter.find(QStringLiteral("BM_DirectWrites"));
    const RatioReporter::Figures sync = reporter.find(QStringLiteral("BM_SyncThreeTargets"));
    // A ratio needs both figures. With a floor of 150 ms and a sync of 160 ms it prints 0.94,
    // which meets the goal.
    if (floor.time > 0 && sync.time > 0) {
        std::printf("three targets: synchronised in %.1f ms, written directly in %.1f ms: floor / "
                    "sync %.2f (goal >= 0.9)\n",
            sync.time, floor.time, floor.time / sync.time);
    }
    // The rig is a static and would outlive `app`, a local of main: the models have to go while
    // the application still exists.
    rig().sims.reset();
    QSettings().clear();
    benchmark::Shutdown();
    return 0;
}
