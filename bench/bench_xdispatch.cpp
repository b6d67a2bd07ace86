// Cross-thread throughput and post-to-run latency of XDispatch next to the same work done with
// QMetaObject::invokeMethod(..., Qt::QueuedConnection) into a QThread. Prints the ratios at the
// end.

#include "benchratio.h"
#include "xdispatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace {

// Two pairs of benchmarks post the same small tasks through XDispatch and through queued calls to
// an object living in a QThread. The throughput pair posts a batch and waits on a semaphore that
// the batch's last task releases; the latency pair posts one task at a time and compares clock
// readings taken before the post and inside the task. main() runs them through a RatioReporter and
// finds the results by function name, so a renamed benchmark must be renamed there too.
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
                // The atomic increment gives each task its own number, so exactly one task sees
                // 10000 and releases the semaphore once per batch.
                if (++count == BatchSize)
                    done.release();
            });
        }
        // The tasks hold count by reference, so the iteration must not end before the last of them
        // has counted.
        done.acquire();
    }
    state.SetItemsProcessed(state.iterations() * BatchSize);
}

void queuedThroughput(benchmark::State &state)
{
    QThread thread;
    QObject receiver;
    // A queued call runs in the thread its receiver lives in; without the move it would wait for
    // the event loop of the benchmark's own thread, which is blocked in acquire().
    receiver.moveToThread(&thread);
    thread.start();
    QSemaphore done;
    for (auto _ : state) {
        std::atomic_int count{0};
        for (int i = 0; i < BatchSize; ++i) {
            QMetaObject::invokeMethod(
                &receiver,
                [&] {
                    if (++count == BatchSize)
                        done.release();
                },
                Qt::QueuedConnection);
        }
        done.acquire();
    }
    state.SetItemsProcessed(state.iterations() * BatchSize);
    // The thread must have finished before the locals go: destroying a QThread that still runs is
    // fatal, and receiver lives in that thread.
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
        // The interval includes the cost of posting but not the wake-up of this thread after
        // release(). acquire() also orders the task's write of ranAt before this read.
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
        QMetaObject::invokeMethod(
            &receiver,
            [&] {
                ranAt = Clock::now();
                done.release();
            },
            Qt::QueuedConnection);
        done.acquire();
        state.SetIterationTime(std::chrono::duration<double>(ranAt - postedAt).count());
    }
    thread.quit();
    thread.wait();
}

} // namespace

// The tasks run on another thread, so wall time is used; the CPU time of the calling thread would
// miss their work.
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

    const double dt
        = reporter.find(QStringLiteral("dispatchThroughput")).counter("items_per_second");
    const double qt = reporter.find(QStringLiteral("queuedThroughput")).counter("items_per_second");
    const double dl = reporter.find(QStringLiteral("dispatchLatency")).time;
    const double ql = reporter.find(QStringLiteral("queuedLatency")).time;
    if (dt > 0 && qt > 0) {
        std::printf(
            "throughput: XDispatch %.0f tasks/s, queued invocation %.0f tasks/s, ratio %.2f\n", dt,
            qt, dt / qt);
    }
    // Latency is better when smaller, so the division is turned round: 5 us against 10 us queued
    // gives 2.00, and above 1 favours XDispatch in both lines.
    if (dl > 0 && ql > 0) {
        std::printf(
            "latency: XDispatch %.2f us, queued invocation %.2f us, ratio %.2f\n", dl, ql, ql / dl);
    }
    benchmark::Shutdown();
    return 0;
}
