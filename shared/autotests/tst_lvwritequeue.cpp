#include "lvwritequeue.h"

#include "monitortesting.h"
#include "xdispatch.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Owners X, Y and Z with setters named by one letter: what ran on the queue, what was kept and
// which change signals came, across the queue's thread and the test's.
class Rig
{
public:
    Rig() : queue(new XDispatch(QStringLiteral("tst_lvwritequeue"))), writes(queue, "Monitor"_L1)
    {
        for (const char *name : {"X", "Y", "Z"})
            owners.insert(QLatin1String(name), std::make_shared<QObject>());
    }
    ~Rig() { queue->removeAll(true); }

    // A setter of `owner`: compares with the value asked for last, as the modules' setters do.
    // A write that `blocks` holds the queue inside it until resume(); one that `blocksSignal`
    // holds it in its change signal.
    void set(const QString &owner, const QString &key, int value, bool fails, bool now,
        bool blocks = false, bool blocksSignal = false)
    {
        QObject *object = owners.value(owner).get();
        const QString name = owner + key;
        if (!now && writes.requestedValue(object, key, committed(name)).toInt() == value)
            return;
        const QString entry
            = QStringLiteral("%1=%2%3").arg(name).arg(value).arg(fails ? "!"_L1 : ""_L1);
        auto write = [this, entry, fails, blocks] {
            add(entry);
            if (blocks)
                block();
            return !fails;
        };
        auto commit = [this, name, value] {
            QMutexLocker lock(&m_mutex);
            m_committed.insert(name, value);
        };
        auto changed = [this, name, blocksSignal] {
            {
                QMutexLocker lock(&m_mutex);
                m_changed << name;
            }
            if (blocksSignal)
                block();
        };
        auto keep = [this, name, value] {
            QMutexLocker lock(&m_mutex);
            m_committed.insert(name, value);
            m_kept << QStringLiteral("%1=%2").arg(name).arg(value);
        };
        if (now)
            writes.sendWrite(object, key, value, write, commit, changed, keep);
        else
            writes.postWrite(object, key, value, write, commit, changed, keep);
    }

    // Other work of the queue: "sync", or "S" that holds the queue inside it until resume().
    void sync(bool blocks)
    {
        queue->post(nullptr, QString(), [this, blocks] {
            add(blocks ? QStringLiteral("S") : QStringLiteral("sync"));
            if (blocks)
                block();
        });
    }

    // Waits until a blocking task runs; resume() lets it end.
    void waitWriting() { m_writing.acquire(); }
    void resume() { m_resume.release(); }

    void add(const QString &entry)
    {
        QMutexLocker lock(&m_mutex);
        m_ran << entry;
    }
    int committed(const QString &name) const
    {
        QMutexLocker lock(&m_mutex);
        return m_committed.value(name, 0);
    }
    QString ran() const
    {
        QMutexLocker lock(&m_mutex);
        return m_ran.join(u' ');
    }
    QString changed() const
    {
        QMutexLocker lock(&m_mutex);
        return m_changed.join(u' ');
    }
    QString kept() const
    {
        QMutexLocker lock(&m_mutex);
        return m_kept.join(u' ');
    }

    QSharedPointer<XDispatch> queue;
    LvWriteQueue writes;
    QHash<QString, std::shared_ptr<QObject>> owners;

private:
    void block()
    {
        m_writing.release();
        m_resume.acquire();
    }

    QSemaphore m_writing;
    QSemaphore m_resume;
    mutable QMutex m_mutex;
    QStringList m_ran;
    QHash<QString, int> m_committed;
    QStringList m_changed;
    QStringList m_kept;
};

} // namespace

class TestLvWriteQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writes_data();
    void writes();
    void waitForWrites();
    void takeValue_data();
    void takeValue();
};

void TestLvWriteQueue::writes_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("ran");
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QString>("pending");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("kept");

    // The script runs while the queue is held by a task of its own; "|" lets the queue run
    // everything waiting and holds it again. "Xa=5": owner X sets a to 5 (stored values start
    // at 0); "!" the monitor refuses it; "now:" runs it on the test's thread; "~" lets the queue
    // run until this write is on the bus and holds the queue there, "^" until its change signal
    // and holds the queue in the signal; "sync" queues other work,
    // "sync~" other work that holds the queue inside it once "go" let the queue run to it;
    // "plain" a write without a value (owner Z, key p); "-Y" destroys owner Y; "end" begins the
    // program's end as a monitor model does (the writes and the queue close), "bound" is the end's
    // bound for the writes passing. `pending`: what X's setter of a compares with before "|" or
    // the end; `stored`: the values of X's a and b at the end; `kept`: the writes whose values
    // the end kept without them.
    const auto row = [](const char *name, const char *script, const char *ran, const char *changed,
                         const char *pending, const char *stored, const char *kept) {
        QTest::newRow(name) << QString::fromLatin1(script) << QString::fromLatin1(ran)
                            << QString::fromLatin1(changed) << QString::fromLatin1(pending)
                            << QString::fromLatin1(stored) << QString::fromLatin1(kept);
    };
    row("asking order, across owners and keys", "Xa=1 Yb=2 Xb=3", "Xa=1 Yb=2 Xb=3", "Xa Yb Xb", "1",
        "1 3", "");
    row("waiting write replaced: the later value, behind the others", "Xa=1 Xb=2 Xa=3", "Xb=2 Xa=3",
        "Xb Xa", "3", "3 2", "");
    row("same key of another owner is another write", "Xa=1 Ya=2", "Xa=1 Ya=2", "Xa Ya", "1", "1 0",
        "");
    row("the value waiting asked again: one write", "Xa=4 Xa=4", "Xa=4", "Xa", "4", "4 0", "");
    row("A to B to A: one write of A, which is pending", "Xa=5 Xa=0", "Xa=0", "Xa", "0", "0 0", "");
    row("A kept, then B and A again: B replaced, A written once more", "Xa=5 | Xa=7 Xa=5",
        "Xa=5 Xa=5", "Xa Xa", "5", "5 0", "");
    row("writes go ahead of other work queued before them", "sync Xa=1 Xb=2", "Xa=1 Xb=2 sync",
        "Xa Xb", "1", "1 2", "");
    row("a write waits for the task in flight only, not for those due with it",
        "sync~ sync sync go Xa=1 Xb=2", "S Xa=1 Xb=2 sync sync", "Xa Xb", "1", "1 2", "");
    row("refused: nothing kept, the view told, the value no longer pending", "Xa=5!", "Xa=5!", "Xa",
        "5", "0 0", "");
    row("refused, then asked again: not taken for unchanged", "Xa=5! | Xa=5", "Xa=5! Xa=5", "Xa Xa",
        "5", "5 0", "");
    row("refused write replaced before it ran: only the later one", "Xa=5! Xa=6", "Xa=6", "Xa", "6",
        "6 0", "");
    row("run now: drops the waiting write of its key, keeps the others", "Xa=1 Xb=2 now:Xa=3",
        "Xa=3 Xb=2", "Xa Xb", "3", "3 2", "");
    row("run now, refused: the waiting value is gone too", "Xa=1 now:Xa=3!", "Xa=3!", "Xa", "0",
        "0 0", "");
    row("owner destroyed before its turn: its writes dropped", "Xa=1 Ya=2 Yb=3 -Y Xb=4",
        "Xa=1 Xb=4", "Xa Xb", "1", "1 4", "");
    row("end: the waiting writes still run, first; other work is dropped",
        "sync Xa=1 Xb=2 Xa=3 end", "Xb=2 Xa=3", "Xb Xa", "3", "3 2", "");
    row("end: a write without a value still runs", "sync plain Xa=1 end", "Zp Xa=1", "Xa", "1",
        "1 0", "");
    row("end: later writes ignored", "Xa=1 | end Xa=4 Xb=2 now:Xb=3", "Xa=1", "Xa", "1", "1 0", "");
    row("bound: the waiting values kept without their writes", "Xa=1 Xb=2 Xa=3 end bound", "", "",
        "3", "3 2", "Xb=2 Xa=3");
    row("bound: the running write's value, then the newer one of its key; no signal",
        "Xa=5~ Xa=7 Xb=2 end bound", "Xa=5", "", "7", "7 2", "Xa=5 Xa=7 Xb=2");
    row("bound: a running write that the cut makes fail keeps its value, without a warning",
        "Xa=5!~ end bound", "Xa=5!", "", "5", "5 0", "Xa=5");
    row("bound: a write refused before it is not kept, also while its signal runs",
        "Xa=5!^ end bound", "Xa=5!", "Xa", "0", "0 0", "");
    row("bound: a write that landed before it is not kept again", "Xa=1 | Xb=2 end bound", "Xa=1",
        "Xa", "1", "1 2", "Xb=2");
    row("bound: a write without a value is dropped", "plain Xa=1 end bound", "", "", "1", "1 0",
        "Xa=1");
    row("bound: nothing kept for an owner that is gone", "Xa=1 Xb=2 -X end bound", "", "", "0",
        "0 0", "");
}

void TestLvWriteQueue::writes()
{
    QFETCH(QString, script);
    QFETCH(QString, ran);
    QFETCH(QString, changed);
    QFETCH(QString, pending);
    QFETCH(QString, stored);
    QFETCH(QString, kept);

    Rig rig;
    QStringList pendingSeen;
    auto gate = std::make_unique<QueueGate>(rig.queue);
    QObject *const x = rig.owners.value("X"_L1).get();
    bool holding = false;
    const auto release = [&] {
        pendingSeen << rig.writes.requestedValue(x, "a"_L1, rig.committed("Xa"_L1)).toString();
        gate.reset();
        if (std::exchange(holding, false))
            rig.resume();
        return rig.queue->sync(nullptr, {});
    };
    // Each refused write that ran and was not kept by the end logs what it kept.
    const QStringList keptWrites = kept.split(u' ', Qt::SkipEmptyParts);
    for (const QString &entry : ran.split(u' ')) {
        if (entry.endsWith(u'!') && !keptWrites.contains(entry.chopped(1))) {
            const QString key = entry.mid(1, 1);
            const QString value = entry.mid(3).chopped(1);
            QTest::ignoreMessage(QtWarningMsg,
                QStringLiteral(
                    "[QObject] %1 failed: QVariant(int, %2) not written, nothing stored Monitor")
                    .arg(key, value)
                    .toUtf8()
                    .constData());
        }
    }
    static const QRegularExpression step(
        QStringLiteral("^(now:)?([XYZ])([a-z])=(\\d+)(!?)(\\^?)(~?)$"));
    for (const QString &token : script.split(u' ')) {
        if (token == "end"_L1) {
            pendingSeen << rig.writes.requestedValue(x, "a"_L1, rig.committed("Xa"_L1)).toString();
            // As a monitor model ends its work.
            rig.writes.close();
            rig.queue->close();
        } else if (token == "bound"_L1) {
            rig.writes.keepUnwritten();
        } else if (token == "plain"_L1) {
            rig.writes.post(rig.owners.value("Z"_L1).get(), QStringLiteral("p"),
                [&rig] { rig.add(QStringLiteral("Zp")); });
        } else if (token == "|"_L1) {
            QVERIFY(release());
            gate = std::make_unique<QueueGate>(rig.queue);
        } else if (token == "sync"_L1 || token == "sync~"_L1) {
            rig.sync(token.endsWith(u'~'));
        } else if (token == "go"_L1) {
            gate.reset();
            rig.waitWriting();
            holding = true;
        } else if (token.startsWith(u'-')) {
            rig.owners.remove(token.mid(1));
        } else {
            const QRegularExpressionMatch m = step.match(token);
            QVERIFY2(m.hasMatch(), qPrintable(token));
            const bool blocksSignal = !m.captured(6).isEmpty();
            const bool blocks = !m.captured(7).isEmpty();
            rig.set(m.captured(2), m.captured(3), m.captured(4).toInt(), !m.captured(5).isEmpty(),
                !m.captured(1).isEmpty(), blocks, blocksSignal);
            if (blocks || blocksSignal) {
                gate.reset();
                rig.waitWriting();
                holding = true;
            }
        }
    }
    QVERIFY(release());

    QCOMPARE(rig.ran(), ran);
    QCOMPARE(rig.changed(), changed);
    QCOMPARE(pendingSeen.last(), pending);
    QCOMPARE(
        QStringLiteral("%1 %2").arg(rig.committed("Xa"_L1)).arg(rig.committed("Xb"_L1)), stored);
    QCOMPARE(rig.kept(), kept);
    // Nothing is pending once every write ran.
    QCOMPARE(rig.writes.requestedValue(x, "a"_L1, -1), QVariant(-1));
    QCOMPARE(rig.writes.requestedValue(x, "b"_L1, -1), QVariant(-1));
}

// The end waits for the write on the bus and those behind it, within its bound.
void TestLvWriteQueue::waitForWrites()
{
    Rig rig;
    QVERIFY(rig.writes.waitForWrites(QDeadlineTimer(0)));

    rig.set("X"_L1, "a"_L1, 1, false, false, true);
    rig.waitWriting();
    rig.set("X"_L1, "b"_L1, 2, false, false);
    rig.writes.close();
    rig.queue->close();
    // The first write holds the bus until it is let go: the bound passes first.
    QVERIFY(!rig.writes.waitForWrites(QDeadlineTimer(50)));
    QCOMPARE(rig.ran(), "Xa=1"_L1);

    rig.resume();
    QVERIFY(rig.writes.waitForWrites(QDeadlineTimer(60000)));
    QCOMPARE(rig.ran(), "Xa=1 Xb=2"_L1);
    QCOMPARE(rig.committed("Xb"_L1), 2);
    QVERIFY(rig.writes.keepUnwritten().isEmpty());
}

void TestLvWriteQueue::takeValue_data()
{
    QTest::addColumn<bool>("now");
    QTest::newRow("postWrite") << false;
    QTest::newRow("sendWrite") << true;
}

// A value taken as the monitor's: the setter's commit and change signal run here, no write goes
// to the monitor, and it counts as no write asked for; the owner's other keys and the setters
// after it write as before.
void TestLvWriteQueue::takeValue()
{
    QFETCH(bool, now);
    Rig rig;
    QObject *x = rig.owners.value("X"_L1).get();
    rig.writes.takeValue(x, "a"_L1, [&rig, now] {
        rig.set("X"_L1, "a"_L1, 5, false, now);
        rig.set("X"_L1, "b"_L1, 6, false, now);
    });
    QVERIFY(rig.queue->sync(nullptr, {}));
    QCOMPARE(rig.ran(), "Xb=6"_L1);
    QCOMPARE(rig.committed("Xa"_L1), 5);
    QCOMPARE(rig.changed(), "Xa Xb"_L1);
    QCOMPARE(rig.writes.askedWrites(x, "a"_L1), 0u);
    QCOMPARE(rig.writes.askedWrites(x, "b"_L1), 1u);

    rig.set("X"_L1, "a"_L1, 7, false, now);
    QVERIFY(rig.queue->sync(nullptr, {}));
    QCOMPARE(rig.ran(), "Xb=6 Xa=7"_L1);
    QCOMPARE(rig.writes.askedWrites(x, "a"_L1), 1u);
}

QTEST_GUILESS_MAIN(TestLvWriteQueue)
#include "tst_lvwritequeue.moc"
