/*
 * Exercises VcpChannel against a simulated monitor built from JSON, checking how it paces,
 * serializes, fails and cuts short reads and writes. The tests drive their own channels on behalf
 * of callers and compare the results with the trace, counters and clock. Callers are told apart by
 * address, so pointers to local ints serve as identities and the ints' values do not matter. A
 * time scale of 0.0 advances the nominal timeline without real waiting, while small positive
 * scales keep waits that threads can contend for. The cut is process-wide, so the test that sets
 * it must lift it.
 */
#include "sim/simmonitor.h"
#include "vcpchannel.h"

#include <QJsonDocument>
#include <QScopeGuard>
#include <QThread>
#include <QTest>

#include <atomic>
#include <limits>
#include <memory>

namespace {

// Returns null, after a warning, when the fixture is rejected. Text that is not valid JSON reaches
// SimMonitor as an empty object.
std::shared_ptr<SimMonitor> simMonitor(const char *json)
{
    QString error;
    auto monitor = SimMonitor::fromJson(QJsonDocument::fromJson(json).object(), &error);
    if (!monitor)
        qWarning() << "fixture:" << error;
    return monitor;
}

// The first number of each pair is what a read returns: 0x10 reads 70 and 0x12 reads 50 until
// written.
const char *const Plain = R"({"connector": "DP-1",
    "vcp": {"0x10": [70, 100], "0x12": [50, 100], "0xDC": [1, 255]}})";

// "r10@0-45 w10@45-95" from a trace, in nominal milliseconds.
QString timeline(const QList<VcpChannel::TraceEntry> &trace)
{
    QStringList out;
    for (const VcpChannel::TraceEntry &e : trace) {
        // Codes are padded to two hex digits and microseconds are cut to whole milliseconds, so a
        // failed read of 0x33 from 0 to 45000 us becomes "r33@0-45!".
        out.append(QStringLiteral("%1%2@%3-%4%5")
                       .arg(QChar(e.write ? u'w' : u'r'))
                       .arg(e.code, 2, 16, QLatin1Char('0'))
                       .arg(e.startUs / 1000)
                       .arg(e.endUs / 1000)
                       .arg(e.ok ? QString() : QStringLiteral("!")));
    }
    return out.join(u' ');
}

} // namespace

// Qt Test runs these slots in declaration order and calls a test once per row of the slot named
// after it with _data, where there is one.
class TestVcpChannel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pacing_data();
    void pacing();
    void faults_data();
    void faults();
    void timeScaleBounds_data();
    void timeScaleBounds();
    void tinyTimeScale();
    void twoThreadsNeverOverlap();
    // Before the per-caller test: the process-wide cut must not outlast its lift.
    void signalCutEndsEveryWait();
    void interruptIsPerCaller();
};

void TestVcpChannel::pacing_data()
{
    // Steps: "r<code>" reads, "w<code>" writes 1, "x<code>=<ms>" registers an extra delay,
    // "p<ms>" pauses.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("expected");

    QTest::newRow("a read holds the bus 45 ms, a write is followed by 50") << QStringLiteral(
        "r10 w10 r10 r12") << QStringLiteral("r10@0-45 w10@45-95 r10@95-140 r12@140-185");
    // The delay is added to the write's own 50 ms, so the first wdc lasts 550: it starts at 50 and
    // ends at 600.
    QTest::newRow("extra delay follows writes of its code only")
        << QStringLiteral("xdc=500 w10 wdc r10 wdc")
        << QStringLiteral("w10@0-50 wdc@50-600 r10@600-645 wdc@645-1195");
    QTest::newRow("extra delay does not lengthen a read of its code")
        << QStringLiteral("xdc=500 rdc r10") << QStringLiteral("rdc@0-45 r10@45-90");
    QTest::newRow("extra delay removed")
        << QStringLiteral("xdc=500 xdc=0 wdc w10") << QStringLiteral("wdc@0-50 w10@50-100");
    // The read starts at 50 + 500 = 550, and the pause shows only as a gap between the entries.
    QTest::newRow("a pause moves the timeline, untraced")
        << QStringLiteral("w10 p500 r10") << QStringLiteral("w10@0-50 r10@550-595");
    // 9000 is held to 5000 and -5 to 0, so the second read starts right where the first ended.
    QTest::newRow("a pause is held within the pacing bound")
        << QStringLiteral("p9000 r10 p-5 r10") << QStringLiteral("r10@5000-5045 r10@5045-5090");
    QTest::newRow("failed transactions are paced too")
        << QStringLiteral("r33 w33 r10") << QStringLiteral("r33@0-45! w33@45-95! r10@95-140");
    // 2147483647 + 50 no longer fits a 32-bit int, and the timestamps in microseconds are a
    // thousand times larger still.
    QTest::newRow("extra delay at the int limit adds up without wrapping") << QStringLiteral(
        "x10=2147483647 w10 r10") << QStringLiteral("w10@0-2147483697 r10@2147483697-2147483742");
}

void TestVcpChannel::pacing()
{
    QFETCH(QString, steps);
    QFETCH(QString, expected);
    // Scale 0.0 sleeps for no real time; otherwise the row with the int-limit delay would take
    // nearly 25 days.
    VcpChannel channel(simMonitor(Plain), QStringLiteral("test"), 0.0);
    channel.setTraceEnabled(true);
    const int caller = 0;
    for (const QString &step : steps.split(u' ')) {
        // Exactly two digits are taken, so "xdc=500" gives 0xDC here and 500 from mid(4). For a
        // pause the result means nothing and is not used.
        const int code = step.mid(1, 2).toInt(nullptr, 16);
        if (step.startsWith(u'p'))
            QVERIFY(channel.pause(&caller, step.mid(1).toInt()));
        else if (step.startsWith(u'x'))
            channel.registerExtraDelay(code, step.mid(4).toInt());
        else if (step.startsWith(u'w'))
            channel.write(&caller, code, 1);
        else
            channel.read(&caller, code, nullptr, nullptr);
    }
    QCOMPARE(timeline(channel.trace()), expected);
    const QList<VcpChannel::TraceEntry> trace = channel.trace();
    // Bus time matches the end of the last entry in the rows with pauses too, so pauses count
    // towards it. No row may end with a pause, which would move the clock past the last entry.
    QCOMPARE(channel.counters().busUs, trace.last().endUs);
    QCOMPARE(channel.nowUs(), trace.last().endUs);
}

void TestVcpChannel::faults_data()
{
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("results");

    QTest::newRow("failing read of one code")
        << QByteArray(R"({"failRead": ["0x12"]})") << QStringLiteral("r10 r12 w12")
        << QStringLiteral("ok fail ok");
    QTest::newRow("failing write of one code")
        << QByteArray(R"({"failWrite": ["0x10"]})") << QStringLiteral("w10 w12 r10")
        << QStringLiteral("fail ok ok");
    QTest::newRow("all reads fail")
        << QByteArray(R"({"failRead": true})") << QStringLiteral("r10 r12 w10")
        << QStringLiteral("fail fail ok");
    // Reads and writes share one count: the failures are the third transaction, a read, and the
    // sixth, a write.
    QTest::newRow("every third transaction fails")
        << QByteArray(R"({"failEvery": 3})") << QStringLiteral("r10 w10 r10 r10 r10 w10 r12")
        << QStringLiteral("ok ok fail ok ok fail ok");
    QTest::newRow("unresponsive monitor")
        << QByteArray(R"({"unresponsive": true})") << QStringLiteral("r10 w10")
        << QStringLiteral("fail fail");
}

void TestVcpChannel::faults()
{
    QFETCH(QByteArray, faults);
    QFETCH(QString, steps);
    QFETCH(QString, results);
    // Plain ends in two closing braces. Chopping one leaves the vcp object closed and the outer
    // object open, so the faults key lands beside vcp.
    const QByteArray json = QByteArray(Plain).chopped(1) + ", \"faults\": " + faults + '}';
    const auto monitor = simMonitor(json.constData());
    QVERIFY(monitor);
    VcpChannel channel(monitor, QStringLiteral("test"), 0.0);
    const int caller = 0;
    QStringList got;
    int expectedFailures = 0;
    for (const QString &step : steps.split(u' ')) {
        const int code = step.mid(1).toInt(nullptr, 16);
        int value = -1;
        const bool ok = step.startsWith(u'w') ? channel.write(&caller, code, 5)
                                              : channel.read(&caller, code, &value, nullptr);
        if (!ok) {
            ++expectedFailures;
            QCOMPARE(value, -1); // nothing changes on failure
        }
        got.append(ok ? QStringLiteral("ok") : QStringLiteral("fail"));
    }
    QCOMPARE(got.join(u' '), results);
    const VcpChannel::Counters counters = channel.counters();
    QCOMPARE(counters.failures, qint64(expectedFailures));
    // Failed transactions are counted as reads or writes as well, so the two add up to the number
    // of steps. A fault does not count as an interruption.
    QCOMPARE(counters.reads + counters.writes, qint64(got.size()));
    QCOMPARE(counters.interrupted, 0);
}

void TestVcpChannel::timeScaleBounds_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("held");

    QTest::newRow("real time") << 1.0 << 1.0;
    QTest::newRow("the upper bound") << 1000.0 << 1000.0;
    QTest::newRow("1e300: held at the bound") << 1e300 << 1000.0;
    QTest::newRow("infinite: held at the bound") << qInf() << 1000.0;
    QTest::newRow("negative: no waiting") << -3.0 << 0.0;
    // Comparisons with NaN are false, so a range check by comparison alone could let it through.
    QTest::newRow("not a number: no waiting") << qQNaN() << 0.0;
    QTest::newRow("1e-300 kept") << 1e-300 << 1e-300;
}

void TestVcpChannel::timeScaleBounds()
{
    QFETCH(double, scale);
    QFETCH(double, held);
    // The constructor and the setter both take a scale, and both must hold it to the same range.
    VcpChannel made(simMonitor(Plain), QStringLiteral("test"), scale);
    QCOMPARE(made.timeScale(), held);
    VcpChannel set(simMonitor(Plain), QStringLiteral("test"), 0.0);
    set.setTimeScale(scale);
    QCOMPARE(set.timeScale(), held);
}

void TestVcpChannel::tinyTimeScale()
{
    // Real time divided by 1e-300 runs off the timeline at once: it stays at its end, and every
    // wait is over as soon as it starts.
    VcpChannel channel(simMonitor(Plain), QStringLiteral("test"), 1e-300);
    channel.setTraceEnabled(true);
    const int caller = 0;
    int value = 0;
    QVERIFY(channel.write(&caller, 0x10, 30));
    QVERIFY(channel.read(&caller, 0x10, &value, nullptr));
    QCOMPARE(value, 30);
    // A timestamp that wrapped past the largest qint64 would show as a negative start or as an end
    // before its start. Equal times are allowed, since the clock may already stand at its end.
    const QList<VcpChannel::TraceEntry> trace = channel.trace();
    QCOMPARE(trace.size(), 2);
    for (const VcpChannel::TraceEntry &e : trace)
        QVERIFY(e.startUs >= 0 && e.endUs >= e.startUs);
    QVERIFY(trace.at(1).startUs >= trace.at(0).endUs);
    QVERIFY(channel.counters().busUs >= 0);
    QCOMPARE(channel.nowUs(), std::numeric_limits<qint64>::max());
}

void TestVcpChannel::twoThreadsNeverOverlap()
{
    // Real time at a small scale: 45 ms reads take 0.9 ms.
    VcpChannel channel(simMonitor(Plain), QStringLiteral("test"), 0.02);
    channel.setTraceEnabled(true);
    // Two threads with 40 writes and 40 reads each make 160 trace entries. That is 80 * 50 + 80 *
    // 45 = 7600 ms nominal, about 152 ms of real time at this scale.
    constexpr int Rounds = 40;
    const int queueCaller = 0;
    const int syncCaller = 0;
    std::atomic_int failures{0};
    // Each thread works on its own code, so the value it reads back must be its own last write
    // even when the other thread's transactions come in between.
    const auto work = [&](const int *caller, int code) {
        for (int i = 0; i < Rounds; ++i) {
            int value = 0;
            if (!channel.write(caller, code, i) || !channel.read(caller, code, &value, nullptr)
                || value != i) {
                ++failures;
            }
        }
    };
    std::unique_ptr<QThread> queue(QThread::create(work, &queueCaller, 0x12));
    std::unique_ptr<QThread> sync(QThread::create(work, &syncCaller, 0x10));
    queue->start();
    sync->start();
    QVERIFY(queue->wait(60000));
    QVERIFY(sync->wait(60000));
    QCOMPARE(failures.load(), 0);

    const QList<VcpChannel::TraceEntry> trace = channel.trace();
    QCOMPARE(trace.size(), 4 * Rounds);
    int callersSeen = 0;
    for (qsizetype i = 1; i < trace.size(); ++i) {
        QVERIFY2(trace.at(i - 1).endUs <= trace.at(i).startUs,
            qPrintable(QStringLiteral("entry %1 starts before %2 ended").arg(i).arg(i - 1)));
        if (trace.at(i).caller != trace.at(i - 1).caller)
            ++callersSeen;
        const qint64 length = trace.at(i).endUs - trace.at(i).startUs;
        // Only a lower bound holds here, because real waits can overshoot.
        QVERIFY(length >= (trace.at(i).write ? 50000 : 45000));
    }
    QVERIFY(callersSeen > 0); // both threads really took turns
}

void TestVcpChannel::interruptIsPerCaller()
{
    // A long extra delay at a small real scale: about 20 s unless cut short.
    VcpChannel channel(simMonitor(Plain), QStringLiteral("test"), 0.01);
    channel.setTraceEnabled(true);
    channel.registerExtraDelay(0xDC, 2000000);
    const int writer = 0;
    const int blocked = 0;
    const int other = 0;

    // -1 means the call has not returned yet; after that the bool is stored as 0 or 1.
    std::atomic_int writeResult{-1};
    std::unique_ptr<QThread> writeThread(
        QThread::create([&] { writeResult = channel.write(&writer, 0xDC, 3); }));
    writeThread->start();
    // The write is counted while its delay still runs, so the bus is now held. Starting the reader
    // earlier could let it get in first.
    QTRY_COMPARE(channel.counters().writes, 1);

    std::atomic_int readResult{-1};
    std::unique_ptr<QThread> readThread(QThread::create([&] {
        int value = 0;
        readResult = channel.read(&blocked, 0x10, &value, nullptr);
    }));
    readThread->start();
    // The writer holding the bus is not in this count, so 1 means the reader is queued behind it
    // and the interruption below meets a real wait.
    QTRY_COMPARE(channel.waitingCallers(), 1);

    // The blocked caller is released at once and leaves no trace; the writer holds on.
    channel.setInterrupted(&blocked, true);
    QVERIFY(readThread->wait(10000));
    QCOMPARE(readResult.load(), 0);
    QCOMPARE(writeResult.load(), -1);
    QCOMPARE(channel.counters().reads, 0);
    QCOMPARE(channel.counters().interrupted, 1);

    // Interrupting the writer ends its own wait; its write did reach the monitor.
    channel.setInterrupted(&writer, true);
    QVERIFY(writeThread->wait(10000));
    QCOMPARE(writeResult.load(), 1);
    // Without a device the comparison fails on -1 instead of dereferencing null. 3 is what the
    // interrupted write sent.
    QCOMPARE(
        channel.device() ? std::static_pointer_cast<SimMonitor>(channel.device())->value(0xDC) : -1,
        3);

    // Another caller of the same monitor goes on; the interrupted ones fail without traffic.
    int value = 0;
    QVERIFY(channel.read(&other, 0x10, &value, nullptr));
    QCOMPARE(value, 70);
    QVERIFY(!channel.read(&blocked, 0x10, &value, nullptr));
    QVERIFY(!channel.write(&writer, 0x10, 5));
    QVERIFY(!channel.readState(&blocked, VcpDevice::State::OsdLock, &value));
    // The three refused calls left both counts alone: the one read is from the other caller, the
    // one write is the writer's first.
    QCOMPARE(channel.counters().reads, 1);
    QCOMPARE(channel.counters().writes, 1);

    // Lifting restores.
    channel.setInterrupted(&blocked, false);
    QVERIFY(channel.read(&blocked, 0x12, &value, nullptr));
    QCOMPARE(value, 50);

    QStringList callers;
    for (const VcpChannel::TraceEntry &e : channel.trace()) {
        callers.append(e.caller == &writer ? QStringLiteral("writer")
                : e.caller == &other       ? QStringLiteral("other")
                                           : QStringLiteral("blocked"));
    }
    // Interrupted and refused calls have no entry, so the blocked caller comes last, with its read
    // after the lift, although it queued before the other one.
    QCOMPARE(callers,
        (QStringList{
            QStringLiteral("writer"), QStringLiteral("other"), QStringLiteral("blocked")}));
}

// A quit signal's handler cuts without waking anyone: the waits end all the same, soon; only the
// calls of a write (WriteScope) go on.
void TestVcpChannel::signalCutEndsEveryWait()
{
    // A long extra delay at a small real scale: about 20 s unless cut short.
    VcpChannel channel(simMonitor(Plain), QStringLiteral("test"), 0.01);
    channel.registerExtraDelay(0xDC, 2000000);
    const int holder = 0;
    const int waiter = 0;

    std::atomic_int writeResult{-1};
    std::unique_ptr<QThread> writeThread(
        QThread::create([&] { writeResult = channel.write(&holder, 0xDC, 3); }));
    writeThread->start();
    QTRY_COMPARE(channel.counters().writes, 1);
    std::atomic_int readResult{-1};
    std::unique_ptr<QThread> readThread(QThread::create([&] {
        int value = 0;
        readResult = channel.read(&waiter, 0x10, &value, nullptr);
    }));
    readThread->start();
    // The cut must meet both kinds of wait: the holder sitting out its extra delay and the waiter
    // queued for the bus.
    QTRY_COMPARE(channel.waitingCallers(), 1);

    // Lifted whatever the checks below find, for the tests after this one.
    const auto lift = qScopeGuard([] { VcpChannel::setCut(VcpChannel::Cut::None); });
    VcpChannel::cutForSignal();
    QVERIFY(VcpChannel::isCutForSignal());
    QCOMPARE(VcpChannel::cut(), VcpChannel::Cut::All);
    QVERIFY(readThread->wait(10000));
    QVERIFY(writeThread->wait(10000));
    QCOMPARE(readResult.load(), 0);
    // Its bytes went out before the cut.
    QCOMPARE(writeResult.load(), 1);

    int value = 0;
    QVERIFY(!channel.read(&waiter, 0x10, &value, nullptr));
    QVERIFY(!channel.write(&waiter, 0x12, 5));
    VcpChannel::enterWriteScope();
    // The results are kept in variables because a failing QVERIFY returns at once, which would
    // skip leaveWriteScope().
    const bool written = channel.write(&waiter, 0x12, 5);
    const bool read = channel.read(&waiter, 0x12, &value, nullptr);
    VcpChannel::leaveWriteScope();
    QVERIFY(written);
    QVERIFY(read);
    QCOMPARE(value, 5);

    // A cut of reads alone leaves it; lifting every cut lifts it too.
    VcpChannel::setCut(VcpChannel::Cut::Reads);
    QVERIFY(!channel.write(&waiter, 0x12, 6));
    VcpChannel::setCut(VcpChannel::Cut::None);
    QVERIFY(!VcpChannel::isCutForSignal());
    QCOMPARE(VcpChannel::cut(), VcpChannel::Cut::None);
    QVERIFY(channel.write(&waiter, 0x12, 6));
    QVERIFY(channel.read(&waiter, 0x12, &value, nullptr));
    QCOMPARE(value, 6);
}

// Runs on QCoreApplication, so no display is needed. The moc output is included below because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestVcpChannel)
#include "tst_vcpchannel.moc"
