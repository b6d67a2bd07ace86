#include "torvelelapsedtimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// Real microseconds since the test began: the outer clock that bounds every reading.
class OuterClock
{
public:
    OuterClock() { m_timer.start(); }
    qint64 now() const { return m_timer.nsecsElapsed() / 1000; }

private:
    QElapsedTimer m_timer;
};

// Lets real time pass; the readings are bounded by the outer clock, not by this length.
void letTimePass()
{
    QThread::msleep(30);
}

} // namespace

class TestTorvelElapsedTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newTimer()
    {
        TorvelElapsedTimer timer;
        QVERIFY(!timer.isValid());
        QCOMPARE(timer.usecsElapsed(), 0);
        letTimePass();
        QCOMPARE(timer.usecsElapsed(), 0);
        QCOMPARE(timer.msecsElapsed(), 0);
        QCOMPARE(timer.speed(), 1.0);
    }

    // From an offset of 5 s at speed 1, then at speed 2.
    void offsetThenFaster()
    {
        OuterClock outer;
        TorvelElapsedTimer timer;
        QSignalSpy changed(&timer, &TorvelElapsedTimer::speedChanged);
        const qint64 r0 = outer.now();
        timer.restart(5000000);
        const qint64 r1 = outer.now();
        QVERIFY(timer.isValid());
        const qint64 first = timer.usecsElapsed();
        const qint64 r2 = outer.now();
        QVERIFY(first >= 5000000);
        QVERIFY(first <= 5000000 + (r2 - r0));

        letTimePass();
        const qint64 s0 = outer.now();
        timer.setSpeed(2);
        const qint64 s1 = outer.now();
        QCOMPARE(changed.count(), 1);
        letTimePass();
        const qint64 t0 = outer.now();
        const qint64 value = timer.usecsElapsed();
        const qint64 t1 = outer.now();
        // Real time up to the change counts once, after it twice.
        QVERIFY2(value >= 5000000 + (s0 - r1) + 2 * (t0 - s1), qPrintable(QString::number(value)));
        QVERIFY2(value <= 5000000 + (s1 - r0) + 2 * (t1 - s0), qPrintable(QString::number(value)));
        QCOMPARE(timer.msecsElapsed() / 1000, value / 1000000);

        // The same speed again: nothing.
        timer.setSpeed(2.0 + 1e-14);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(timer.property("speed").toDouble(), 2.0);
    }

    // Speed 0 freezes the value; speed 1 resumes from it without a jump.
    void freezeAndResume()
    {
        OuterClock outer;
        TorvelElapsedTimer timer;
        timer.restart(1000);
        letTimePass();
        timer.setSpeed(0);
        const qint64 frozen = timer.usecsElapsed();
        QVERIFY(frozen >= 1000);
        letTimePass();
        QCOMPARE(timer.usecsElapsed(), frozen);

        const qint64 r0 = outer.now();
        timer.setSpeed(1);
        const qint64 value = timer.usecsElapsed();
        const qint64 r1 = outer.now();
        QVERIFY(value >= frozen);
        QVERIFY(value <= frozen + (r1 - r0));
    }

    // invalidate() keeps the value; a speed change while paused keeps it too.
    void pause()
    {
        OuterClock outer;
        TorvelElapsedTimer timer;
        const qint64 r0 = outer.now();
        timer.restart(200);
        const qint64 r1 = outer.now();
        letTimePass();
        const qint64 i0 = outer.now();
        timer.invalidate();
        const qint64 i1 = outer.now();
        QVERIFY(!timer.isValid());
        const qint64 kept = timer.usecsElapsed();
        QVERIFY(kept >= 200 + (i0 - r1));
        QVERIFY(kept <= 200 + (i1 - r0));
        letTimePass();
        QCOMPARE(timer.usecsElapsed(), kept);
        timer.setSpeed(3);
        QCOMPARE(timer.usecsElapsed(), kept);
        timer.invalidate();
        QCOMPARE(timer.usecsElapsed(), kept);

        // Going on from there: restart with the current value.
        timer.restart(timer.usecsElapsed());
        QVERIFY(timer.usecsElapsed() >= kept);
    }

    void negativeOffset_data()
    {
        QTest::addColumn<qint64>("usecs");
        QTest::addColumn<qint64>("msecs");
        QTest::newRow("-1500 us: -1 ms") << qint64(-1500) << qint64(-1);
        QTest::newRow("-999 us: 0 ms") << qint64(-999) << qint64(0);
        QTest::newRow("2999 us: 2 ms") << qint64(2999) << qint64(2);
    }

    // Frozen at the offset, the reading is exact.
    void negativeOffset()
    {
        QFETCH(qint64, usecs);
        TorvelElapsedTimer timer;
        timer.setSpeed(0);
        timer.restart(usecs);
        QCOMPARE(timer.usecsElapsed(), usecs);
        QTEST(timer.msecsElapsed(), "msecs");
    }

    // While another thread keeps changing the speed, the readings never go back.
    void readWhileSpeedChanges()
    {
        TorvelElapsedTimer timer;
        timer.restart(0);
        std::atomic_bool stop{false};
        std::unique_ptr<QThread> writer(QThread::create([&] {
            for (int i = 0; !stop.load(); ++i)
                timer.setSpeed(i % 2 ? 3.0 : 0.5);
        }));
        writer->start();
        qint64 last = timer.usecsElapsed();
        int backwards = 0;
        for (int i = 0; i < 200000; ++i) {
            const qint64 value = timer.usecsElapsed();
            backwards += value < last ? 1 : 0;
            last = value;
        }
        stop.store(true);
        QVERIFY(writer->wait(30000));
        QCOMPARE(backwards, 0);
        QVERIFY(last > 0);
    }
};

QTEST_GUILESS_MAIN(TestTorvelElapsedTimer)

#include "tst_torvelelapsedtimer.moc"
