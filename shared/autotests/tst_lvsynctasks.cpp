#include "lvsynctasks.h"

#include "logcapture.h"

#include <QMutex>
#include <QRandomGenerator>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const QString abortLine = QStringLiteral("[LvSyncTasks] sync task aborted:");

// Runs a batch described by a tiny script and records what ran.
//
// tasks:  one entry per addTask; "-" adds an empty function. Otherwise ops joined by "+", run in
//         order inside the task after it records its name: "abort" (the batch's abort), "sub"
//         (a sub-task recording NAME.sub), "subsub" (a sub-task whose own sub-task records
//         NAME.subsub), "end" (records NAME.end).
// before: ops on the batch before start: "sub" (addSubTask recording "early"), "abort".
// after:  ops after start returned: "sub" (recording "late"), "abort", "again" (adds task z and
//         starts once more).
class Script
{
public:
    QStringList ran;
    LvSyncTasks batch{QStringLiteral("Script")};

    void build(const QStringList &tasks)
    {
        for (const QString &entry : tasks) {
            if (entry == QLatin1String("-")) {
                batch.addTask({});
                continue;
            }
            const QStringList ops = entry.split(u'+');
            const QString name = ops.first();
            batch.addTask([this, name, ops] {
                ran << name;
                for (const QString &op : ops.mid(1))
                    step(name, op);
            });
        }
    }

    void step(const QString &name, const QString &op)
    {
        if (op == QLatin1String("abort")) {
            batch.abort();
        } else if (op == QLatin1String("sub")) {
            batch.addSubTask([this, name] { ran << name + QStringLiteral(".sub"); });
        } else if (op == QLatin1String("subsub")) {
            batch.addSubTask([this, name] {
                ran << name + QStringLiteral(".sub");
                batch.addSubTask([this, name] { ran << name + QStringLiteral(".subsub"); });
            });
        } else if (op == QLatin1String("end")) {
            ran << name + QStringLiteral(".end");
        } else {
            qFatal("unknown op");
        }
    }

    void outside(const QString &op)
    {
        if (op == QLatin1String("sub")) {
            batch.addSubTask([this] { ran << QStringLiteral("late"); });
        } else if (op == QLatin1String("abort")) {
            batch.abort();
        } else if (op == QLatin1String("again")) {
            batch.addTask([this] { ran << QStringLiteral("z"); });
            batch.start();
        }
    }
};

} // namespace

class TestLvSyncTasks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void script_data();
    void script();
    void abortRacesRunner();
};

void TestLvSyncTasks::script_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("tasks");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("ran");
    QTest::addColumn<int>("abortLines");
    QTest::addColumn<bool>("aborted");

    const QStringList none;
    auto l = [](const char *text) {
        return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
    };

    QTest::newRow("empty batch returns at once") << none << none << none << "" << 0 << false;
    QTest::newRow("empty function is not added") << none << l("- a") << none << "a" << 0 << false;
    QTest::newRow("all run in order") << none << l("a b c") << none << "a b c" << 0 << false;
    QTest::newRow("abort after the end: not marked, no line")
        << none << l("a b") << l("abort") << "a b" << 0 << false;
    QTest::newRow("abort of a batch that never got a task")
        << none << none << l("abort") << "" << 0 << false;
    QTest::newRow("abort during the first of three: the first finishes, the rest never run")
        << none << l("a+abort+end b c") << none << "a a.end" << 1 << true;
    QTest::newRow("abort twice while a task runs: one line")
        << none << l("a+abort+abort b") << none << "a" << 1 << true;
    QTest::newRow("abort during the last: nothing dropped")
        << none << l("a b c+abort+end") << none << "a b c c.end" << 1 << true;
    QTest::newRow("abort before start drops the queued tasks")
        << l("abort") << l("a b") << none << "" << 1 << true;
    QTest::newRow("sub-task before start never runs")
        << l("sub") << l("a") << none << "a" << 0 << false;
    QTest::newRow("sub-task after start returned never runs")
        << none << l("a") << l("sub") << "a" << 0 << false;
    QTest::newRow("sub-task runs at once, inside its task")
        << none << l("a+sub+end b") << none << "a a.sub a.end b" << 0 << false;
    QTest::newRow("nested sub-tasks run at once")
        << none << l("a+subsub+end") << none << "a a.sub a.subsub a.end" << 0 << false;
    QTest::newRow("sub-task after an abort of its task is dropped, plain code goes on")
        << none << l("a+sub+abort+sub+end b") << none << "a a.sub a.end" << 1 << true;
    QTest::newRow("tasks added after an abort run on the next start")
        << none << l("a+abort b") << l("again") << "a z" << 1 << true;
}

void TestLvSyncTasks::script()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, tasks);
    QFETCH(QStringList, after);
    QFETCH(QString, ran);
    QFETCH(int, abortLines);
    QFETCH(bool, aborted);

    LogCapture log(QtInfoMsg);
    Script script;
    script.build(tasks);
    QCOMPARE(script.batch.size(), tasks.size() - tasks.count(QStringLiteral("-")));
    for (const QString &op : before)
        script.outside(op);
    script.batch.start();
    for (const QString &op : after)
        script.outside(op);

    QCOMPARE(script.ran.join(u' '), ran);
    QCOMPARE(LogCapture::count(abortLine + QStringLiteral(" Script")), abortLines);
    QCOMPARE(script.batch.isAborted(), aborted);
    QVERIFY(script.batch.isEmpty());
}

// One thread runs batches, another aborts them at random moments. Every task runs at most once
// and nothing of a batch starts once its abort returned.
void TestLvSyncTasks::abortRacesRunner()
{
    // Runs until enough batches were cut short; the cap only ends a run that never races.
    constexpr int minBatches = 400;
    constexpr int minAborted = 40;
    constexpr int maxBatches = 200000;
    constexpr int tasksPerBatch = 8;

    LogCapture log(QtInfoMsg);
    QMutex batchMutex;
    LvSyncTasks *published = nullptr;
    std::atomic_bool abortReturned{false};
    std::atomic_int lateStarts{0};
    std::atomic_int doubleRuns{0};
    std::atomic_int totalRuns{0};
    std::atomic_bool done{false};
    int batches = 0;
    int abortedBatches = 0;

    std::thread runner([&] {
        for (; batches < maxBatches && (batches < minBatches || abortedBatches < minAborted);
             ++batches) {
            auto *batch = new LvSyncTasks(QStringLiteral("stress"));
            auto runs = std::make_shared<std::vector<std::atomic_int>>(tasksPerBatch * 2);
            auto lateTasks = std::make_shared<std::atomic_int>(0);
            for (int t = 0; t < tasksPerBatch; ++t) {
                batch->addTask([&, batch, runs, lateTasks, t] {
                    // The task taken just before the abort may begin after it returned; any
                    // further one was taken after it.
                    if (abortReturned && ++*lateTasks > 1)
                        ++lateStarts;
                    if ((*runs)[t]++ > 0)
                        ++doubleRuns;
                    ++totalRuns;
                    // Asked for after the abort returned: must be dropped.
                    const bool askedLate = abortReturned;
                    batch->addSubTask([&, runs, t, askedLate] {
                        if (askedLate)
                            ++lateStarts;
                        if ((*runs)[tasksPerBatch + t]++ > 0)
                            ++doubleRuns;
                    });
                    std::this_thread::yield();
                });
            }
            {
                QMutexLocker lock(&batchMutex);
                abortReturned = false;
                published = batch;
            }
            batch->start();
            {
                QMutexLocker lock(&batchMutex);
                published = nullptr;
            }
            abortedBatches += batch->isAborted() ? 1 : 0;
            delete batch;
        }
        done = true;
    });

    std::thread aborter([&] {
        QRandomGenerator random(20261213);
        while (!done) {
            for (int spin = random.bounded(2000); spin > 0; --spin)
                std::atomic_signal_fence(std::memory_order_seq_cst);
            QMutexLocker lock(&batchMutex);
            if (published) {
                published->abort();
                abortReturned = true;
            }
        }
    });

    runner.join();
    aborter.join();

    QCOMPARE(lateStarts.load(), 0);
    QCOMPARE(doubleRuns.load(), 0);
    QVERIFY2(abortedBatches >= minAborted, "the aborts never met a running batch");
    // Aborted batches dropped tasks; a batch is marked only once.
    QVERIFY(totalRuns.load() < batches * tasksPerBatch);
    QCOMPARE(LogCapture::count(abortLine), abortedBatches);
}

QTEST_GUILESS_MAIN(TestLvSyncTasks)
#include "tst_lvsynctasks.moc"
