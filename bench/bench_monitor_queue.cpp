// A write asked for while a module's 20-read sync batch runs on a simulated monitor in real time
// (time scale 1, the test schemas): the time from postUniqueAtFront to the write starting on the
// bus, worst case over random phases of the batch, next to the floor measured in the same run: one
// read on an idle channel. The write should wait only for the read in flight, never for the rest of
// the batch (about 900 ms).

#include "benchratio.h"
#include "lvmodelmoduleinterface.h"
#include "lvmonitormodel.h"
#include "lvsynctasks.h"
#include "sim/simbackend.h"
#include "vcpchannel.h"
#include "xdispatch.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int BatchReads = 20;
constexpr int Phases = 12;

class LvBenchReader : public LvModelModuleInterface
{
    Q_OBJECT
public:
    using LvModelModuleInterface::LvModelModuleInterface;
    QSemaphore started;
    void readSchemaExt(const QByteArray &) override { }
    void syncAtBeginning() override { }
    LvSyncTasks *syncPeriodically() override
    {
        auto *batch = new LvSyncTasks(QStringLiteral("LvBenchReader"));
        batch->addTask([this] { started.release(); });
        for (int i = 0; i < BatchReads; ++i) {
            batch->addTask([this] {
                int value = 0;
                getVCP(0x10, value);
            });
        }
        return batch;
    }
    void loadSettings() override { }
    void applyValues() override { }
};

struct Setup
{
    QTemporaryDir dir;
    std::unique_ptr<SimBackend> backend;
    std::unique_ptr<LvMonitorModel> model;
    LvBenchReader *reader = nullptr;
};
Setup *setup = nullptr;

void report(benchmark::State &state, double seconds)
{
    state.SetIterationTime(seconds);
    state.counters["per_second"] = seconds > 0 ? 1.0 / seconds : 0.0;
}

// One read on an idle channel.
void idleRead(benchmark::State &state)
{
    for (auto _ : state) {
        int value = 0;
        const auto start = Clock::now();
        setup->model->getVCP(0x10, value);
        const std::chrono::duration<double> taken = Clock::now() - start;
        report(state, taken.count());
    }
}

// The worst wait of a write over random phases of a running batch.
void writeDuringBatch(benchmark::State &state)
{
    LvMonitorModel *model = setup->model.get();
    QRandomGenerator random(20261213);
    for (auto _ : state) {
        double worst = 0;
        for (int phase = 0; phase < Phases; ++phase) {
            model->dispatch()->post(model, QString(), [model] { model->syncModule(0); });
            setup->reader->started.acquire();
            // Somewhere inside the batch's 20 reads of 45 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(random.bounded(850)));
            std::atomic<Clock::time_point::rep> began{0};
            const auto asked = Clock::now();
            model->postUniqueAtFront(model, QStringLiteral("benchWrite"), [model, &began] {
                began = Clock::now().time_since_epoch().count();
                model->setVCP(0x12, 40, 0);
            });
            model->dispatch()->sync(nullptr, {});
            const std::chrono::duration<double> waited
                = Clock::time_point(Clock::duration(began.load())) - asked;
            worst = std::max(worst, waited.count());
        }
        report(state, worst);
    }
}

} // namespace

BENCHMARK(idleRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(writeDuringBatch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char **argv)
{
    qputenv("LUMIVANE_SIM_TIME_SCALE", "1");
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    // Every abort logs a line; the table is what counts here.
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    benchmark::Initialize(&argc, argv);

    Setup s;
    setup = &s;
    const QString sim = s.dir.filePath(QStringLiteral("bench_sim.json"));
    QFile file(sim);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"version": 1, "monitors": [{"connector": "DP-1", "model": "KXT1",
        "serial": "B-1", "panelName": "B", "vcp": {"0x10": [70, 100], "0x12": [50, 100]}}]})");
    file.close();
    s.backend = std::make_unique<SimBackend>(sim);
    s.model = std::make_unique<LvMonitorModel>(nullptr, s.backend->enumerate().value(0));
    s.reader = new LvBenchReader(s.model.get());
    s.reader->setSyncEnable(true);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const RatioReporter::Figures floor = reporter.find(QStringLiteral("idleRead"));
    const RatioReporter::Figures worst = reporter.find(QStringLiteral("writeDuringBatch"));
    if (floor.time > 0 && worst.time > 0) {
        std::printf("write during a %d-read batch: worst wait %.1f ms, idle read %.1f ms: "
                    "floor / worst %.2f (goal >= 0.9)\n",
            BatchReads, worst.time, floor.time, floor.time / worst.time);
    }
    s.model.reset();
    benchmark::Shutdown();
    return 0;
}

#include "bench_monitor_queue.moc"
