// A brightness slider dragged over a simulated monitor in real time: 100 values of VCP 0x10 in
// 1 s, fed to a writer that always writes the newest value once the channel is free (what the
// model's unique front task does). Measures the bus writes and the time from the last value to
// its write completing, next to the floor of the same run: one write on an idle channel. Runs once
// over a simulated monitor (argument 0) and once through the real DDC/CI framing and I2C device
// over an emulated bus (argument 1).

#include "benchratio.h"
#include "ddcemulator.h"
#include "i2c/i2cdevice.h"
#include "sim/simmonitor.h"
#include "vcpchannel.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Values = 100;
constexpr auto DragTime = std::chrono::milliseconds(1000);

std::shared_ptr<VcpChannel> makeChannel(int kind)
{
    if (kind == 1) {
        static const auto emulator = [] {
            auto e = std::make_shared<DdcEmulator>();
            DdcEmulator::Monitor m;
            m.values.insert(0x10, {70, 100});
            e->addMonitor(QStringLiteral("/dev/i2c-bench"), m);
            return e;
        }();
        return std::make_shared<VcpChannel>(
            std::make_shared<I2cDevice>(emulator, QStringLiteral("/dev/i2c-bench")),
            QStringLiteral("bench-i2c"), 1.0);
    }
    QString error;
    const auto monitor = SimMonitor::fromJson(
        QJsonDocument::fromJson(R"({"connector": "DP-1", "vcp": {"0x10": [70, 100]}})").object(),
        &error);
    return std::make_shared<VcpChannel>(monitor, QStringLiteral("bench"), 1.0);
}

void report(benchmark::State &state, double seconds, qint64 writes)
{
    state.SetIterationTime(seconds);
    state.counters["bus_writes"] = double(writes);
    state.counters["per_second"] = seconds > 0 ? 1.0 / seconds : 0.0;
}

// One write on an idle channel.
void idleWrite(benchmark::State &state)
{
    const auto channel = makeChannel(int(state.range(0)));
    const int caller = 0;
    for (auto _ : state) {
        const qint64 before = channel->counters().writes;
        const auto start = Clock::now();
        channel->write(&caller, 0x10, 50);
        const std::chrono::duration<double> taken = Clock::now() - start;
        report(state, taken.count(), channel->counters().writes - before);
    }
}

// Holds the newest value; the writer takes it when the channel is free.
class Latest
{
public:
    void put(int value)
    {
        QMutexLocker lock(&m_mutex);
        m_value = value;
        m_pending = true;
        m_changed.wakeAll();
    }
    void finish()
    {
        QMutexLocker lock(&m_mutex);
        m_finished = true;
        m_changed.wakeAll();
    }
    // False once finished and nothing is pending.
    bool take(int *value)
    {
        QMutexLocker lock(&m_mutex);
        while (!m_pending && !m_finished)
            m_changed.wait(&m_mutex);
        if (!m_pending)
            return false;
        m_pending = false;
        *value = m_value;
        return true;
    }

private:
    QMutex m_mutex;
    QWaitCondition m_changed;
    int m_value = 0;
    bool m_pending = false;
    bool m_finished = false;
};

void sliderDrag(benchmark::State &state)
{
    const auto channel = makeChannel(int(state.range(0)));
    const int caller = 0;
    for (auto _ : state) {
        Latest latest;
        const qint64 before = channel->counters().writes;
        Clock::time_point lastWritten;
        std::unique_ptr<QThread> writer(QThread::create([&] {
            int value = 0;
            while (latest.take(&value)) {
                channel->write(&caller, 0x10, value);
                if (value == Values - 1)
                    lastWritten = Clock::now();
            }
        }));
        writer->start();
        const auto start = Clock::now();
        Clock::time_point lastPut;
        for (int i = 0; i < Values; ++i) {
            std::this_thread::sleep_until(start + DragTime * i / Values);
            lastPut = Clock::now();
            latest.put(i);
        }
        latest.finish();
        writer->wait();
        const std::chrono::duration<double> latency = lastWritten - lastPut;
        report(state, latency.count(), channel->counters().writes - before);
    }
}

} // namespace

BENCHMARK(idleWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(sliderDrag)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    for (const char *kind : {"0", "1"}) {
        const RatioReporter::Figures floor
            = reporter.find(QStringLiteral("idleWrite/") + QLatin1String(kind));
        const RatioReporter::Figures drag
            = reporter.find(QStringLiteral("sliderDrag/") + QLatin1String(kind));
        if (floor.time > 0 && drag.time > 0) {
            std::printf("slider drag, %s: %.0f bus writes for %d values (goal <= 22); last value "
                        "written after %.1f ms, idle write %.1f ms: floor / measured %.2f (goal "
                        ">= 0.5)\n",
                kind[0] == '0' ? "simulated monitor" : "DDC/CI framing over I2C",
                drag.counter("bus_writes"), Values, drag.time, floor.time, floor.time / drag.time);
        }
    }
    benchmark::Shutdown();
    return 0;
}
