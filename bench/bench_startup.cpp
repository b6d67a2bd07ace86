// The program's start, as a user sees it: from starting the process to the first frame of its
// window, with the shipped simulated monitors (two that answer over DDC/CI) at real pacing and a
// fresh home every time, so every start is a first start. Next to it a bare QML window
// (bench_startup_bare) started the same way; both are child processes on one Xvfb, which this
// program starts for itself when DISPLAY is not set. Prints the ratio of the medians of 5 starts
// (goal: at most 1.5), then the resident memory of both after 30 s idle (goal: at most 1.3 times
// the bare window's), its file-backed part and the largest parts of the program's, and what a
// user feels while the monitors are read after the licence was agreed: the longest wait for an
// answer to a window-manager ping (goal: at most 500 ms), and how long a second start takes.
//
// LV_BENCH_BEFORE=<another build's program> times that program too, in the same run.

#include "apptesting.h"
#include "benchratio.h"
#include "testxclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

using AppTesting::Child;
using AppTesting::Sandbox;

namespace {

const QString program = QStringLiteral(LV_PROGRAM);
const QString bare = QStringLiteral(LV_BARE_WINDOW);
const QString before = qEnvironmentVariable("LV_BENCH_BEFORE");
constexpr quint32 PageColour = 0xF7F8FA;
constexpr int IdleSeconds = 30;
constexpr int Starts = 5;
constexpr int WaitMs = 60000;
constexpr double StartGoal = 1.5;
constexpr double MemoryGoal = 1.3;
constexpr double PingGoalMs = 500;
const auto modelsBuilt = QStringLiteral("[LvContext] setCurrentMonitorModel:");

struct Target
{
    QString command;
    QByteArray title;
};

const Target programTarget{program, QByteArrayLiteral("Lumivane 2")};
const Target beforeTarget{before, QByteArrayLiteral("Lumivane 2")};
const Target bareTarget{bare, QByteArrayLiteral("Bare Window")};

// As a user starts it from a terminal: the terminal shows warnings only.
void onDisplay(Sandbox &sandbox)
{
    sandbox.setVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    sandbox.setVariable(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    sandbox.setVariable(QStringLiteral("LUMIVANE_SIM_TIME_SCALE"), QStringLiteral("1"));
    sandbox.setVariable(QStringLiteral("LUMIVANE_VERBOSE"), QStringLiteral("0"));
}

// The licence and privacy notice agreed and a guest stored, as after a first start: the program
// then builds its monitor models without asking. False when the helper failed.
bool storeConsent(const Sandbox &sandbox)
{
    Child helper(sandbox);
    helper.start(QStringLiteral(LV_CONTEXT_HELPER),
        {QStringLiteral("eulaVersion:uint=1"), QStringLiteral("gdprVersion:uint=1"),
            QStringLiteral("membership:uint=1")});
    return helper.finish() == 0;
}

// Polls until the target's window shows the page colour; the milliseconds since the start, or
// -1 after 60 s. `window` gets the window.
double waitForFirstFrame(TestXClient &x, Child &child, const Target &target,
    const QElapsedTimer &sinceStart, xcb_window_t *window)
{
    *window = XCB_WINDOW_NONE;
    while (sinceStart.elapsed() < WaitMs) {
        if (*window == XCB_WINDOW_NONE)
            *window = x.findWindow(child.processId(), target.title);
        if (*window != XCB_WINDOW_NONE) {
            const QSize size = x.size(*window);
            if (TestXClient::isNear(
                    x.pixel(*window, size.width() / 2, size.height() - 20), PageColour))
                return double(sinceStart.nsecsElapsed()) / 1e6;
        }
        QThread::usleep(1000);
    }
    return -1;
}

void stop(Child &child)
{
    child.signal(SIGTERM);
    child.finish();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds from one start (fresh home) to its first frame; -1 when none came within 60 s.
double timeFirstFrame(TestXClient &x, const Target &target)
{
    Sandbox sandbox;
    onDisplay(sandbox);
    Child child(sandbox);
    QElapsedTimer sinceStart;
    sinceStart.start();
    child.start(target.command);
    xcb_window_t window = XCB_WINDOW_NONE;
    const double ms = waitForFirstFrame(x, child, target, sinceStart, &window);
    stop(child);
    return ms;
}

// The starts are taken in rounds, one of each target per round, so that a change in the load of
// the machine falls on all of them alike; the benchmarks then report their times.
QHash<QString, std::vector<double>> startTimes;

void takeStarts(const QList<QPair<QString, const Target *>> &targets, int rounds)
{
    TestXClient x;
    for (int round = 0; round < rounds; ++round) {
        for (const auto &[name, target] : targets)
            startTimes[name].push_back(timeFirstFrame(x, *target));
    }
}

void startToFirstFrame(benchmark::State &state, const QString &name)
{
    const std::vector<double> times = startTimes.value(name);
    std::size_t next = 0;
    for (auto _ : state) {
        const double ms = next < times.size() ? times[next++] : -1;
        if (ms < 0) {
            state.SkipWithError("no first frame within 60 s");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["median_ms"] = median(times);
}

void programStart(benchmark::State &state)
{
    startToFirstFrame(state, QStringLiteral("program"));
}

void bareWindowStart(benchmark::State &state)
{
    startToFirstFrame(state, QStringLiteral("bare"));
}

void beforeStart(benchmark::State &state)
{
    startToFirstFrame(state, QStringLiteral("before"));
}

// Resident memory of a process from /proc, in KiB.
struct Memory
{
    qint64 rss = 0;
    qint64 anonymous = 0;
    qint64 file = 0;
    qint64 shared = 0;
};

Memory memoryOf(qint64 pid)
{
    Memory m;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return m;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        const qint64 kib = parts.at(1).toLongLong();
        if (parts.at(0) == "VmRSS:")
            m.rss = kib;
        else if (parts.at(0) == "RssAnon:")
            m.anonymous = kib;
        else if (parts.at(0) == "RssFile:")
            m.file = kib;
        else if (parts.at(0) == "RssShmem:")
            m.shared = kib;
    }
    return m;
}

// Resident KiB per mapped file ("[anonymous]" and the kernel's names for the others), largest
// first.
QList<QPair<QString, qint64>> residentByMapping(qint64 pid)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    QHash<QString, qint64> sums;
    if (smaps.open(QIODevice::ReadOnly)) {
        QString current;
        const QList<QByteArray> lines = smaps.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.isEmpty() || parts.at(0).isEmpty())
                continue;
            if (parts.at(0).contains('-') && !parts.at(0).endsWith(':')) {
                current = parts.size() >= 6 ? QString::fromUtf8(parts.mid(5).join(' '))
                                            : QStringLiteral("[anonymous]");
            } else if (parts.at(0) == "Rss:" && parts.size() >= 2) {
                sums[current] += parts.at(1).toLongLong();
            }
        }
    }
    QList<QPair<QString, qint64>> list;
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        list.append({it.key(), it.value()});
    std::sort(
        list.begin(), list.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    return list;
}

double mib(qint64 kib)
{
    return double(kib) / 1024.0;
}

// Both started, both left alone for 30 s after their first frame, then measured.
void idleMemory(const Target &target, const char *label)
{
    TestXClient x;
    Sandbox programSandbox;
    Sandbox bareSandbox;
    onDisplay(programSandbox);
    onDisplay(bareSandbox);
    Child programChild(programSandbox);
    Child bareChild(bareSandbox);
    xcb_window_t window = XCB_WINDOW_NONE;
    QElapsedTimer sinceStart;
    // One after the other: without a window manager the second window covers the first.
    sinceStart.start();
    programChild.start(target.command);
    const bool programDrew = waitForFirstFrame(x, programChild, target, sinceStart, &window) >= 0;
    sinceStart.start();
    bareChild.start(bare);
    if (!programDrew || waitForFirstFrame(x, bareChild, bareTarget, sinceStart, &window) < 0) {
        std::printf("idle memory (%s): a window never drew\n", label);
        stop(programChild);
        stop(bareChild);
        return;
    }
    QThread::sleep(IdleSeconds);
    const Memory own = memoryOf(programChild.processId());
    const Memory base = memoryOf(bareChild.processId());
    const QList<QPair<QString, qint64>> parts = residentByMapping(programChild.processId());
    stop(programChild);
    stop(bareChild);

    std::printf("idle RSS after %d s (%s): program %.1f MiB (file-backed %.1f, anonymous %.1f, "
                "shared %.1f), bare window %.1f MiB (file-backed %.1f, anonymous %.1f); ratio "
                "%.2f (goal at most %.1f)\n",
        IdleSeconds, label, mib(own.rss), mib(own.file), mib(own.anonymous), mib(own.shared),
        mib(base.rss), mib(base.file), mib(base.anonymous),
        base.rss > 0 ? double(own.rss) / double(base.rss) : 0.0, MemoryGoal);
    std::printf("largest parts of the program's resident memory (%s):\n", label);
    for (qsizetype i = 0; i < qMin<qsizetype>(parts.size(), 15); ++i)
        std::printf("  %8.1f MiB  %s\n", mib(parts.at(i).second), qPrintable(parts.at(i).first));
}

// While the monitors are read, after the licence was agreed: every ping answered until the
// models are built, and a second start, timed. False, with no row, when the models' line never
// came: without it there is nothing to time.
bool startWhileReading(const Target &target, const char *label)
{
    TestXClient x;
    Sandbox sandbox;
    onDisplay(sandbox);
    if (!storeConsent(sandbox)) {
        std::printf("start while reading (%s): the consent could not be stored\n", label);
        return false;
    }
    // The models' line is a debug line: shown with every other on the terminal.
    sandbox.setVariable(QStringLiteral("LUMIVANE_VERBOSE"), QStringLiteral("1"));
    Child first(sandbox);
    QElapsedTimer sinceStart;
    sinceStart.start();
    first.start(target.command);
    xcb_window_t window = XCB_WINDOW_NONE;
    while (window == XCB_WINDOW_NONE && sinceStart.elapsed() < WaitMs) {
        window = x.findWindow(first.processId(), target.title);
        QThread::usleep(1000);
    }
    if (window == XCB_WINDOW_NONE) {
        std::printf("start while reading (%s): no window within %d s\n", label, WaitMs / 1000);
        stop(first);
        return false;
    }
    const qint64 mapped = sinceStart.elapsed();

    Child second(sandbox);
    QElapsedTimer secondTimer;
    secondTimer.start();
    second.start(target.command);
    const int secondExit = second.finish();
    const double secondMs = double(secondTimer.nsecsElapsed()) / 1e6;

    double longest = 0;
    int pings = 0;
    bool built = false;
    while (
        !(built = first.standardError().contains(modelsBuilt)) && sinceStart.elapsed() < WaitMs) {
        QElapsedTimer ping;
        ping.start();
        x.ping(window);
        while (!x.answered() && ping.elapsed() < 30000) {
            QCoreApplication::processEvents();
            QThread::usleep(500);
        }
        longest = qMax(longest, double(ping.nsecsElapsed()) / 1e6);
        ++pings;
        QCoreApplication::processEvents();
        QThread::usleep(20000);
    }
    const qint64 builtAt = sinceStart.elapsed();
    stop(first);
    if (!built) {
        std::fprintf(stderr,
            "bench_startup: FAILED (%s): the line \"%s\" never came within %d s of the start, so "
            "the models cannot be timed; does the program still write it?\n",
            label, qPrintable(modelsBuilt), WaitMs / 1000);
        return false;
    }
    std::printf("start while reading the monitors (%s): window at %lld ms, models at %lld ms; "
                "longest ping wait %.1f ms of %d pings (goal at most %.0f); a second start ended "
                "with %d after %.1f ms (goal at most 1000)\n",
        label, mapped, builtAt, longest, pings, PingGoalMs, secondExit, secondMs);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // On an X server of its own unless one is given.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::vector<char *> wrapped{
            const_cast<char *>(LV_RUN_WITH_XSERVER), const_cast<char *>("xvfb")};
        for (int i = 0; i < argc; ++i)
            wrapped.push_back(argv[i]);
        wrapped.push_back(nullptr);
        ::execv(LV_RUN_WITH_XSERVER, wrapped.data());
        std::perror("bench_startup: run-with-xserver.sh");
        return 1;
    }
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    QList<QPair<QString, const Target *>> targets{{QStringLiteral("program"), &programTarget}};
    if (!before.isEmpty())
        targets.append({QStringLiteral("before"), &beforeTarget});
    targets.append({QStringLiteral("bare"), &bareTarget});
    takeStarts(targets, Starts);
    benchmark::RegisterBenchmark("programStart", programStart)
        ->Iterations(Starts)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    if (!before.isEmpty()) {
        benchmark::RegisterBenchmark("beforeStart", beforeStart)
            ->Iterations(Starts)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("bareWindowStart", bareWindowStart)
        ->Iterations(Starts)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double own = reporter.find(QStringLiteral("programStart")).counter("median_ms");
    const double old = reporter.find(QStringLiteral("beforeStart")).counter("median_ms");
    const double base = reporter.find(QStringLiteral("bareWindowStart")).counter("median_ms");
    if (own > 0 && base > 0) {
        std::printf("start to first frame, median of 5 first starts: program %.0f ms, bare "
                    "window %.0f ms; ratio %.2f (goal at most %.1f)\n",
            own, base, own / base, StartGoal);
    }
    if (old > 0 && base > 0) {
        std::printf("start to first frame, median of 5 first starts: before %.0f ms, bare window "
                    "%.0f ms; ratio %.2f\n",
            old, base, old / base);
    }
    bool measured = startWhileReading(programTarget, "program");
    if (!before.isEmpty())
        measured = startWhileReading(beforeTarget, "before") && measured;
    idleMemory(programTarget, "program");
    if (!before.isEmpty())
        idleMemory(beforeTarget, "before");
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
