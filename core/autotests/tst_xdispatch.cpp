#include "xdispatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

// Runs a small script of queue operations against a dispatcher on the test's own thread. The
// tasks only run once the script is done and the event loop turns, so the resulting order shows
// the queue's ordering, replacement and removal rules alone.
//
// Ops (space separated):  post|unique|front|ahead OWNER NAME TAG
//                         later|ulater OWNER NAME MS TAG     attime|uattime OWNER NAME MS TAG
//                         remove OWNER NAME 0|1              removeall           close
//                         has OWNER NAME                     kill OWNER
//                         then TAG OP...  (the task TAG runs OP when it runs, after its TAG)
// OWNER is a, b (test objects) or - (null: the dispatcher's own). NAME "_" is the empty name.
// Tasks append their TAG to the log; "has" appends has:1 or has:0 at once.
class ScriptRunner
{
public:
    ScriptRunner() : dispatch(QSharedPointer<XDispatch>::create())
    {
        owners.insert(QStringLiteral("a"), new QObject);
        owners.insert(QStringLiteral("b"), new QObject);
    }
    ~ScriptRunner() { qDeleteAll(owners); }

    QObject *owner(const QString &key) const
    {
        return key == QLatin1String("-") ? nullptr : owners.value(key);
    }

    void run(const QStringList &script)
    {
        for (const QString &line : script) {
            const QStringList w = line.split(QLatin1Char(' '));
            const QString op = w.at(0);
            auto name = [&](int i) { return w.at(i) == QLatin1String("_") ? QString() : w.at(i); };
            auto task = [this](const QString &tag) {
                return [this, tag] {
                    log << tag;
                    run(inside.value(tag));
                };
            };
            const QDateTime now = QDateTime::currentDateTime();
            if (op == QLatin1String("post"))
                dispatch->post(owner(w[1]), name(2), task(w[3]));
            else if (op == QLatin1String("unique"))
                dispatch->postUnique(owner(w[1]), name(2), task(w[3]));
            else if (op == QLatin1String("front"))
                dispatch->postAtFront(owner(w[1]), name(2), task(w[3]));
            else if (op == QLatin1String("ahead"))
                dispatch->postAhead(owner(w[1]), name(2), task(w[3]));
            else if (op == QLatin1String("close"))
                dispatch->close();
            else if (op == QLatin1String("then"))
                inside[w[1]].append(w.mid(2).join(QLatin1Char(' ')));
            else if (op == QLatin1String("later"))
                dispatch->postLater(owner(w[1]), name(2), w[3].toLongLong(), task(w[4]));
            else if (op == QLatin1String("ulater"))
                dispatch->postUniqueLater(owner(w[1]), name(2), w[3].toLongLong(), task(w[4]));
            else if (op == QLatin1String("attime"))
                dispatch->postAtTime(
                    owner(w[1]), name(2), now.addMSecs(w[3].toLongLong()), task(w[4]));
            else if (op == QLatin1String("uattime"))
                dispatch->postUniqueAtTime(
                    owner(w[1]), name(2), now.addMSecs(w[3].toLongLong()), task(w[4]));
            else if (op == QLatin1String("remove"))
                dispatch->remove(owner(w[1]), name(2), w[3] == QLatin1String("1"));
            else if (op == QLatin1String("removeall"))
                dispatch->removeAll(false);
            else if (op == QLatin1String("has"))
                log << (dispatch->has(owner(w[1]), name(2)) ? QStringLiteral("has:1")
                                                            : QStringLiteral("has:0"));
            else if (op == QLatin1String("kill"))
                delete owners.take(w[1]);
            else
                qFatal("unknown op %s", qPrintable(op));
        }
    }

    QSharedPointer<XDispatch> dispatch;
    QHash<QString, QObject *> owners;
    QHash<QString, QStringList> inside;
    QStringList log;
};

class TestXDispatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mainCreatedOnceFromManyThreads();
    void ordering_data();
    void ordering();
    void replacement_data();
    void replacement();
    void removal_data();
    void removal();
    void emptyFunctionIsNeverQueued();
    void farFutureTaskDoesNotBlockNearerOnes();
    void taskExceptions_data();
    void taskExceptions();
    void syncOnOwnThreadRunsDueTasksFirst();
    void waitOnOwnThreadPullsTasksForward();
    void crossThreadOutcomes_data();
    void crossThreadOutcomes();
    void timedOutWaitKeepsCarriedTasks();
    void timedOutWaitWhileTaskRuns();
    void syncBarrierOnBusyDispatcher();
    void stress();
    void threadEndsUnderCallers();
    void releaseWhileThreadFinishes();
    void releaseWhileTasksAndTimersRun_data();
    void releaseWhileTasksAndTimersRun();
    void childProcessFromTask();
    void globalRegistry();
    void runInBackground();
    void runInContext();
    void runInContextLaterClampsLongDelays();
};

// Runs in a process of its own (the test program started again with "--main-child"), so that
// nothing has touched main() before: eight threads ask for it at once. Exit code 0 when all got
// the one dispatcher of the main thread.
static int runMainChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QSemaphore start;
    std::vector<XDispatch *> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            start.acquire();
            seen[i] = XDispatch::main().data();
        });
    }
    start.release(8);
    for (auto &t : threads)
        t.join();
    XDispatch *main = XDispatch::main().data();
    if (!main || XDispatch::main()->thread() != app.thread())
        return 1;
    for (XDispatch *d : seen) {
        if (d != main)
            return 2;
    }
    return 0;
}

void TestXDispatch::mainCreatedOnceFromManyThreads()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--main-child")});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

static void scriptColumns()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("expected");
}

// An expected entry "T1/T2" stands for those tasks one after another in either order.
static bool logMatches(const QStringList &log, const QStringList &expected)
{
    qsizetype at = 0;
    for (const QString &entry : expected) {
        QStringList group = entry.split(u'/');
        if (at + group.size() > log.size())
            return false;
        QStringList seen = log.mid(at, group.size());
        group.sort();
        seen.sort();
        if (seen != group)
            return false;
        at += group.size();
    }
    return at == log.size();
}

static void scriptRow(const char *name, const char *script, const char *expected)
{
    QTest::newRow(name) << QString::fromLatin1(script).split(QLatin1Char(
        ';')) << QString::fromLatin1(expected).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// Delays in the scripts lie 100 ms and more apart: the test thread may be held up between two
// operations on a loaded machine, which must not change the order of their due times.
static void checkScript()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, expected);
    ScriptRunner runner;
    runner.run(script);
    QTRY_VERIFY2(logMatches(runner.log, expected), qPrintable(runner.log.join(u',')));
    // Due after every task of the script: when it has run, anything else still queued would have.
    std::atomic_bool ended{false};
    if (script.join(u';').contains(QLatin1String("close"))) {
        // A closed queue runs a task that a caller waits for, after those due before it.
        std::thread waiter([&] { runner.dispatch->sync(nullptr, [&] { ended = true; }); });
        QTRY_VERIFY(ended.load());
        waiter.join();
    } else {
        runner.dispatch->postLater(nullptr, QStringLiteral("end"), 100, [&] { ended = true; });
        QTRY_VERIFY(ended.load());
    }
    QVERIFY2(logMatches(runner.log, expected), qPrintable(runner.log.join(u',')));
}

void TestXDispatch::ordering_data()
{
    scriptColumns();
    scriptRow("posts run in posting order, later(0) behind them",
        "post a x A;post a x B;later a x 0 C", "A,B,C");
    scriptRow("front on an empty queue", "front a x A", "A");
    scriptRow("front goes before due tasks", "post a x A;post b y B;front a z F", "F,A,B");
    scriptRow(
        "two fronts: the second runs first", "post a x A;front a x F1;front a x F2", "F2,F1,A");
    scriptRow("delays order tasks", "later a x 400 A;later a x 100 B;post a x C", "C,B,A");
    scriptRow("negative delay runs ahead of later tasks", "later a x 300 A;later a x -5 B", "B,A");
    scriptRow("date-time in the past runs at once", "later a x 30 A;attime a x -60000 B", "B,A");
    scriptRow("date-time in the future waits", "attime a x 400 A;post a x B", "B,A");
    scriptRow("null owner tasks belong to the dispatcher", "post - x A;post a x B", "A,B");
    // Tasks due together run as one run: a front task posted meanwhile waits for all of it.
    scriptRow("front from a task runs after the tasks due with it",
        "post a x A;post a x B;post a x C;then A front a w F", "A,B,C,F");
    scriptRow("ahead from a task runs before the tasks due with it",
        "post a x A;post a x B;post a x C;then A ahead a w W", "A,W,B,C");
    // Between themselves two tasks posted ahead keep no promised order.
    scriptRow("two aheads: both before the tasks due with them",
        "post a x A;post a x B;then A ahead a w W1;then A ahead a w W2", "A,W1/W2,B");
    scriptRow("ahead on a queue at rest goes to the front", "post a x A;ahead b y W", "W,A");
}

void TestXDispatch::ordering()
{
    checkScript();
}

void TestXDispatch::replacement_data()
{
    scriptColumns();
    scriptRow("same owner and name: only the second runs", "unique a x A;unique a x B", "B");
    scriptRow("empty name replaces nothing", "unique a _ A;unique a _ B", "A,B");
    scriptRow("other owner is kept", "unique a x A;unique b x B", "A,B");
    scriptRow("other name is kept", "unique a x A;unique a y B", "A,B");
    scriptRow("names compare case-sensitively", "unique a x A;unique a X B", "A,B");
    scriptRow("replaces plain posts of that name too", "post a x A;post a x B;unique a x C", "C");
    scriptRow("replacement goes to the back", "unique a x A;post a y B;unique a x C", "B,C");
    scriptRow("unique later: last call wins, delay from the last call",
        "ulater a x 100 A;post b y B;ulater a x 300 C;later b y 200 D", "B,D,C");
    scriptRow("unique at time", "uattime a x 20 A;uattime a x 10 B", "B");
    scriptRow(
        "dead owner's task is not replaced by a live one", "unique a x A;kill a;unique b x B", "B");
}

void TestXDispatch::replacement()
{
    checkScript();
}

void TestXDispatch::removal_data()
{
    scriptColumns();
    scriptRow("exact name",
        "post a download.start A;post a download.stop B;remove a download.start 0", "B");
    scriptRow("prefix removes a family",
        "post a download.start A;post a download.stop B;post a upload.start C;remove a download. 1",
        "C");
    scriptRow("exact mode does not match a family",
        "post a download.start A;post a download.stop B;remove a download 0", "A,B");
    scriptRow("empty name removes every task of the owner",
        "post a x A;post b y B;post a z C;remove a _ 0", "B");
    scriptRow("other owners are untouched", "post a x A;post b x B;remove b x 0", "A");
    scriptRow(
        "null owner means the dispatcher's own tasks", "post - x A;post a x B;remove - x 0", "B");
    scriptRow("delayed tasks can be removed", "later a x 20 A;post a y B;remove a x 0", "B");
    scriptRow("removeAll", "post a x A;later b y 10 B;removeall", "");
    scriptRow("has sees queued tasks", "post a x A;has a x;has a _;has a y;has b _",
        "has:1,has:1,has:0,has:0,A");
    scriptRow("dead owner: not run, not seen, not removed",
        "post a x A;post b y B;kill a;has a _;remove a _ 0", "has:0,B");
    scriptRow("closed: queued and later tasks dropped, those posted ahead run",
        "post a x A;later b y 10 B;close;post a z C;front a q F;ahead b w W;has a _", "has:0,W");
    scriptRow("closed by a task: the tasks due with it dropped, what it posts ahead runs",
        "post a x A;post a x B;post b y C;then A close;then A post a z D;then A ahead b w W",
        "A,W");
}

void TestXDispatch::removal()
{
    checkScript();
}

void TestXDispatch::emptyFunctionIsNeverQueued()
{
    XDispatch dispatch;
    QObject owner;
    dispatch.post(&owner, QStringLiteral("x"), XDispatch::Function());
    dispatch.postLater(&owner, QStringLiteral("x"), 10, XDispatch::Function());
    dispatch.postAtFront(&owner, QStringLiteral("x"), XDispatch::Function());
    QVERIFY(!dispatch.has(&owner, QString()));
}

void TestXDispatch::farFutureTaskDoesNotBlockNearerOnes()
{
    XDispatch dispatch;
    QObject owner;
    bool farRan = false;
    bool nearRan = false;
    // Three days ahead: longer than a timer can be armed for in one go.
    dispatch.postLater(&owner, QStringLiteral("far"), 3LL * 86400000, [&] { farRan = true; });
    dispatch.postLater(&owner, QStringLiteral("near"), 20, [&] { nearRan = true; });
    QTRY_VERIFY(nearRan);
    bool later = false;
    dispatch.postLater(&owner, QStringLiteral("later"), 50, [&] { later = true; });
    QTRY_VERIFY(later);
    QVERIFY(!farRan);
    QVERIFY(dispatch.has(&owner, QStringLiteral("far")));
}

void TestXDispatch::taskExceptions_data()
{
    QTest::addColumn<bool>("standard");
    QTest::addColumn<QString>("message");
    QTest::newRow("std::exception")
        << true << QStringLiteral("XDispatch callback: \"boom\" error: bad");
    QTest::newRow("other exception")
        << false << QStringLiteral("XDispatch callback: \"boom\" error occurred");
}

void TestXDispatch::taskExceptions()
{
    QFETCH(bool, standard);
    QFETCH(QString, message);
    XDispatch dispatch;
    QObject owner;
    bool nextRan = false;
    QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
    dispatch.post(&owner, QStringLiteral("boom"), [standard] {
        if (standard)
            throw std::runtime_error("bad");
        throw 42;
    });
    dispatch.post(&owner, QStringLiteral("next"), [&] { nextRan = true; });
    QTRY_VERIFY(nextRan);
}

void TestXDispatch::syncOnOwnThreadRunsDueTasksFirst()
{
    XDispatch dispatch;
    QObject owner;
    QObject other;
    QStringList log;
    dispatch.post(&owner, QStringLiteral("x"), [&] { log << QStringLiteral("due"); });
    dispatch.post(&other, QStringLiteral("x"), [&] { log << QStringLiteral("other"); });
    dispatch.postLater(&owner, QStringLiteral("y"), 10000, [&] { log << QStringLiteral("later"); });
    QVERIFY(dispatch.sync(&owner, [&] { log << QStringLiteral("sync"); }));
    QCOMPARE(log, QStringList({QStringLiteral("due"), QStringLiteral("sync")}));
    QVERIFY(dispatch.has(&other, QString()));
    QVERIFY(dispatch.has(&owner, QStringLiteral("y")));
}

void TestXDispatch::waitOnOwnThreadPullsTasksForward()
{
    XDispatch dispatch;
    QObject owner;
    QStringList log;
    dispatch.postLater(&owner, QStringLiteral("soon"), 500, [&] { log << QStringLiteral("soon"); });
    dispatch.postLater(
        &owner, QStringLiteral("late"), 60000, [&] { log << QStringLiteral("late"); });
    QVERIFY(dispatch.wait(&owner, 1000));
    QCOMPARE(log, QStringList{QStringLiteral("soon")});
    QVERIFY(dispatch.has(&owner, QStringLiteral("late")));
}

// A dispatcher with a thread of its own, held busy by a gate task so that the test can arrange
// the queue around a blocked caller before anything runs.
struct BusyDispatch
{
    BusyDispatch() : dispatch(QSharedPointer<XDispatch>::create(QStringLiteral("tst-busy")))
    {
        dispatch->post(nullptr, QStringLiteral("gate"), [this] {
            entered.release();
            gate.acquire();
        });
        entered.acquire();
    }
    ~BusyDispatch() { open(); }
    void open()
    {
        if (!opened) {
            opened = true;
            gate.release();
        }
    }

    QSharedPointer<XDispatch> dispatch;
    QSemaphore entered;
    QSemaphore gate;
    bool opened = false;
};

void TestXDispatch::crossThreadOutcomes_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result"); // 1 true, 0 false, -1 true exactly when the function ran
    QTest::addColumn<int>("ran"); // 1, 0, or -1 for either

    auto row = [](const char *name, const char *call, const char *action, int result, int ran) {
        QTest::newRow(name) << QString::fromLatin1(call) << QString::fromLatin1(action) << result
                            << ran;
    };
    row("sync: ran", "sync", "none", 1, 1);
    row("sync: owner destroyed", "sync", "kill", 0, 0);
    row("sync: removed", "sync", "remove", 0, 0);
    row("sync: removeAll keeps awaited tasks", "sync", "removeAll", 1, 1);
    row("sync: removeAll cancelling", "sync", "cancelAll", 0, 0);
    row("sync: dispatcher destroyed", "sync", "destroy", -1, -1);
    row("wait: ran", "wait", "none", 1, 1);
    row("wait: carrier cancelled, task put back", "wait", "cancelAll", 0, 1);
    row("wait: the queue closed, the carried task dropped", "wait", "close", 0, 0);
    row("wait: dispatcher destroyed", "wait", "destroy", -1, -1);
}

void TestXDispatch::crossThreadOutcomes()
{
    QFETCH(QString, call);
    QFETCH(QString, action);
    QFETCH(int, result);
    QFETCH(int, ran);

    auto busy = std::make_unique<BusyDispatch>();
    XDispatch *dispatch = busy->dispatch.data();
    auto *owner = new QObject;
    std::atomic_bool functionRan{false};
    std::atomic_int outcome{-1};

    if (call == QLatin1String("wait")) {
        // The owner's task is due; wait() from another thread pulls it into a carrier task.
        dispatch->post(owner, QStringLiteral("task"), [&] { functionRan = true; });
    }
    std::thread caller([&] {
        const bool ok = call == QLatin1String("sync")
            ? dispatch->sync(owner, [&] { functionRan = true; })
            : dispatch->wait(owner, 100000); // a long window keeps the 300 ms floor out of the way
        outcome = ok ? 1 : 0;
    });
    // The blocked call's task is queued once the owner has a task other than "task" (which the
    // carrier of wait() takes out of the queue).
    QTRY_VERIFY(!dispatch->has(owner, QStringLiteral("task")) && dispatch->has(owner, QString()));

    if (action == QLatin1String("kill")) {
        delete owner;
        owner = nullptr;
    } else if (action == QLatin1String("remove")) {
        dispatch->remove(owner, QString());
    } else if (action == QLatin1String("removeAll")) {
        dispatch->removeAll(false);
    } else if (action == QLatin1String("cancelAll")) {
        dispatch->removeAll(true);
    } else if (action == QLatin1String("destroy")) {
        busy->dispatch.reset(); // the gate task still runs; the caller holds a raw pointer
    } else if (action == QLatin1String("close")) {
        dispatch->close();
    }
    busy->open();

    QTRY_VERIFY_WITH_TIMEOUT(outcome != -1, 10000);
    caller.join();
    if (action == QLatin1String("cancelAll") && call == QLatin1String("wait")) {
        QTRY_VERIFY(functionRan); // the carried task went back into the queue and still runs
    } else if (busy->dispatch) {
        QVERIFY(busy->dispatch->sync(nullptr, {})); // whatever was still queued has run
    }
    if (result == -1)
        QCOMPARE(outcome.load(), functionRan ? 1 : 0);
    else
        QCOMPARE(outcome.load(), result);
    if (ran != -1)
        QCOMPARE(functionRan ? 1 : 0, ran);
    delete owner;
}

void TestXDispatch::timedOutWaitKeepsCarriedTasks()
{
    BusyDispatch busy;
    QObject owner;
    std::atomic_bool ran{false};
    busy.dispatch->post(&owner, QStringLiteral("task"), [&] { ran = true; });
    bool result = true;
    std::thread caller([&] { result = busy.dispatch->wait(&owner, 10); });
    caller.join(); // gives up after 300 ms while the gate holds the thread
    QVERIFY(!result);
    QVERIFY(!ran);
    QVERIFY(busy.dispatch->has(&owner, QStringLiteral("task")));
    busy.open();
    QTRY_VERIFY(ran);
}

void TestXDispatch::timedOutWaitWhileTaskRuns()
{
    auto dispatch = QSharedPointer<XDispatch>::create(QStringLiteral("tst-running"));
    QObject owner;
    QSemaphore entered;
    QSemaphore gate;
    std::atomic_bool finished{false};
    dispatch->post(&owner, QStringLiteral("slow"), [&] {
        entered.release();
        gate.acquire();
        finished = true;
    });
    bool result = true;
    // The owner's task is due, so wait() carries it and times out while it is running.
    std::thread caller([&] { result = dispatch->wait(&owner, 0); });
    entered.acquire();
    caller.join();
    QVERIFY(!result);
    gate.release(); // the task now finishes and releases a waiter that stopped waiting
    QTRY_VERIFY(finished);
    QVERIFY(dispatch->sync(&owner, {}));
}

void TestXDispatch::syncBarrierOnBusyDispatcher()
{
    auto dispatch = QSharedPointer<XDispatch>::create(QStringLiteral("tst-barrier"));
    QObject owner;
    // Idle: an empty function returns at once without queueing.
    QVERIFY(dispatch->sync(&owner, {}));
    std::atomic_int done{0};
    for (int i = 0; i < 100; ++i)
        dispatch->post(&owner, QStringLiteral("work"), [&] { ++done; });
    QVERIFY(dispatch->sync(&owner, {}));
    QCOMPARE(done.load(), 100);
}

void TestXDispatch::stress()
{
    auto dispatch = QSharedPointer<XDispatch>::create(QStringLiteral("tst-stress"));
    constexpr int Producers = 6;
    constexpr int Rounds = 3000;

    std::vector<std::unique_ptr<QObject>> owners;
    for (int i = 0; i < Producers; ++i)
        owners.push_back(std::make_unique<QObject>());
    std::vector<QObject *> victims;
    for (int i = 0; i < Producers; ++i)
        victims.push_back(new QObject);

    // Only touched on the dispatcher's thread.
    std::vector<int> lastPlain(Producers, -1);
    std::vector<int> lastUnique(Producers, -1);
    std::atomic_int orderViolations{0};
    std::atomic_int uniqueViolations{0};
    std::atomic_bool victimsDead{false};
    std::atomic_int ranAfterDeath{0};

    std::vector<std::thread> producers;
    for (int p = 0; p < Producers; ++p) {
        producers.emplace_back([&, p] {
            QObject *owner = owners[p].get();
            QObject *victim = victims[p];
            QRandomGenerator random(p + 1);
            for (int i = 0; i < Rounds; ++i) {
                dispatch->post(owner, QStringLiteral("plain"), [&, p, i] {
                    if (lastPlain[p] >= i)
                        ++orderViolations;
                    lastPlain[p] = i;
                });
                dispatch->postUnique(owner, QStringLiteral("unique"), [&, p, i] {
                    if (lastUnique[p] >= i)
                        ++uniqueViolations;
                    lastUnique[p] = i;
                });
                if (random.bounded(4) == 0) {
                    dispatch->postLater(victim, QStringLiteral("late"), random.bounded(30), [&] {
                        if (victimsDead)
                            ++ranAfterDeath;
                    });
                }
                if (random.bounded(50) == 0)
                    std::this_thread::yield();
            }
        });
    }
    for (auto &t : producers)
        t.join();

    // Destroy the victims on the dispatcher's thread; their delayed tasks must never run after.
    QVERIFY(dispatch->sync(nullptr, [&] {
        qDeleteAll(victims);
        victimsDead = true;
    }));
    QSemaphore settled;
    dispatch->postLater(nullptr, QStringLiteral("settled"), 60, [&] { settled.release(); });
    QVERIFY(settled.tryAcquire(1, 10000));
    QVERIFY(dispatch->sync(nullptr, {}));

    QCOMPARE(orderViolations.load(), 0);
    QCOMPARE(uniqueViolations.load(), 0);
    QCOMPARE(ranAfterDeath.load(), 0);
    for (int p = 0; p < Producers; ++p) {
        QCOMPARE(lastPlain[p], Rounds - 1);
        QCOMPARE(lastUnique[p], Rounds - 1); // the last unique post always runs
    }
}

// The dispatcher's thread ends (and its thread object deletes itself) while other threads go on
// calling: the calls never reach the gone thread, never hang, and sync() reports exactly whether
// its function ran.
void TestXDispatch::threadEndsUnderCallers()
{
    for (int round = 0; round < 10; ++round) {
        auto dispatch = QSharedPointer<XDispatch>::create(QStringLiteral("tst-ending"));
        QObject owner;
        std::atomic_bool stop{false};
        std::atomic_int calls{0};
        std::atomic_int mismatches{0};
        std::vector<std::thread> callers;
        for (int i = 0; i < 3; ++i) {
            callers.emplace_back([&] {
                while (!stop) {
                    std::atomic_bool ran{false};
                    if (dispatch->sync(&owner, [&] { ran = true; }) != ran)
                        ++mismatches;
                    dispatch->post(&owner, QStringLiteral("posted"), [] {});
                    dispatch->wait(&owner, 0);
                    (void)dispatch->thread();
                    ++calls;
                }
            });
        }
        QTRY_VERIFY(calls > 20);
        dispatch->post(nullptr, QStringLiteral("quit"), [] { QThread::currentThread()->quit(); });
        // Once the thread has finished, the calls run inline on the callers' threads.
        QTRY_COMPARE(dispatch->thread(), QThread::currentThread());
        QCOMPARE(dispatch->context(), nullptr);
        const int before = calls;
        QTRY_VERIFY(calls > before + 20);
        stop = true;
        for (auto &t : callers)
            t.join();
        QCOMPARE(mismatches.load(), 0);
        bool ran = false;
        QVERIFY(dispatch->sync(&owner, [&] { ran = true; }));
        QVERIFY(ran);
        QVERIFY(!dispatch->has(&owner, QString()));
    }
}

// Dropping a dispatcher that owns its thread quits the thread and releases the worker at the same
// time as the thread finishes. Every round must delete its worker exactly once, on whichever side
// wins, and never post into a thread whose event dispatcher is already gone.
void TestXDispatch::releaseWhileThreadFinishes()
{
    // Several releasing threads at once, so that a release is often cut off midway.
    constexpr int Threads = 6;
    constexpr int Rounds = 150;
    std::atomic_int destroyed{0};
    std::vector<std::thread> releasers;
    for (int t = 0; t < Threads; ++t) {
        releasers.emplace_back([&destroyed] {
            for (int round = 0; round < Rounds; ++round) {
                auto dispatch = std::make_unique<XDispatch>(QStringLiteral("tst-release"));
                QObject owner;
                QObject::connect(
                    dispatch->context(), &QObject::destroyed, [&destroyed] { ++destroyed; });
                dispatch->sync(&owner, [] {});
                for (int i = 0; i < round % 4; ++i)
                    dispatch->postLater(&owner, QStringLiteral("pending"), 60000, [] {});
                dispatch.reset();
            }
        });
    }
    for (auto &t : releasers)
        t.join();
    QTRY_COMPARE_WITH_TIMEOUT(destroyed.load(), Threads * Rounds, 30000);
}

// Many dispatchers are dropped, from several threads and from their own tasks, while their
// tasks run and their timers fire: with a thread of their own, on a shared dispatcher's thread,
// and on a thread the test ends right after or just before. Each worker is deleted exactly once and
// no task runs after that; ThreadSanitizer builds also check that the worker's thread is done with
// it before another thread deletes it.
void TestXDispatch::releaseWhileTasksAndTimersRun_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("own thread") << QStringLiteral("own");
    QTest::newRow("shared dispatcher's thread") << QStringLiteral("child");
    QTest::newRow("thread ended under it") << QStringLiteral("ended");
    QTest::newRow("thread ended before the release") << QStringLiteral("ended first");
}

void TestXDispatch::releaseWhileTasksAndTimersRun()
{
    QFETCH(QString, kind);
    constexpr int Releasers = 4;
    constexpr int Rounds = 60;
    constexpr int PerRound = 3;
    const auto parent = QSharedPointer<XDispatch>::create(QStringLiteral("tst-parent"));
    std::atomic_int destroyed{0};
    std::atomic_int ran{0};
    std::atomic_int ranAfterDeletion{0};

    std::vector<std::thread> releasers;
    for (int r = 0; r < Releasers; ++r) {
        releasers.emplace_back([&, r] {
            QRandomGenerator random(r + 1);
            for (int round = 0; round < Rounds; ++round) {
                std::unique_ptr<QThread> ended;
                const bool endsFirst = kind == QLatin1String("ended first");
                if (kind.startsWith(QLatin1String("ended"))) {
                    ended = std::make_unique<QThread>();
                    ended->start();
                }
                std::vector<QSharedPointer<XDispatch>> dispatches;
                for (int i = 0; i < PerRound; ++i) {
                    QSharedPointer<XDispatch> d;
                    if (kind == QLatin1String("own"))
                        d = QSharedPointer<XDispatch>::create(QStringLiteral("tst-stress"));
                    else if (kind == QLatin1String("child"))
                        d = QSharedPointer<XDispatch>::create(parent);
                    else
                        d = QSharedPointer<XDispatch>::create(ended.get());
                    auto gone = std::make_shared<std::atomic_bool>(false);
                    QObject::connect(d->context(), &QObject::destroyed, [&destroyed, gone] {
                        gone->store(true);
                        ++destroyed;
                    });
                    auto task = [&ran, &ranAfterDeletion, gone] {
                        ++ran;
                        if (gone->load())
                            ++ranAfterDeletion;
                    };
                    for (int t = 0; t < 6; ++t) {
                        d->post(nullptr, QStringLiteral("now"), task);
                        d->postLater(nullptr, QStringLiteral("timer"), random.bounded(3), task);
                    }
                    // A chain that keeps the worker busy through the release; a link may hold
                    // the last reference for a moment and so drop the dispatcher on its own
                    // thread.
                    const QWeakPointer<XDispatch> weak = d;
                    auto chain = std::make_shared<std::function<void(int)>>();
                    *chain = [weak, task, next = std::weak_ptr(chain)](int left) {
                        task();
                        const QSharedPointer<XDispatch> strong = weak.toStrongRef();
                        const auto self = next.lock();
                        if (strong && self && left > 0)
                            strong->post(nullptr, QStringLiteral("chain"),
                                [self, left] { (*self)(left - 1); });
                    };
                    d->post(nullptr, QStringLiteral("chain"), [chain] { (*chain)(40); });
                    dispatches.push_back(d);
                }
                if (random.bounded(2) == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(800)));
                if (endsFirst) {
                    // The workers go with the releasing thread, their own one having run their
                    // last tasks.
                    ended->quit();
                    ended->wait();
                }
                dispatches.clear();
                if (ended) {
                    ended->quit();
                    ended->wait();
                }
            }
        });
    }
    for (auto &t : releasers)
        t.join();
    QTRY_COMPARE_WITH_TIMEOUT(destroyed.load(), Releasers * Rounds * PerRound, 30000);
    QVERIFY(ran.load() > 0);
    QCOMPARE(ranAfterDeletion.load(), 0);
}

// A task starts a child process, then a thread, and hands its results over through the
// dispatcher; more tasks follow and the dispatcher is dropped. QProcess starts children with a
// clone that shares the parent's memory until the exec: in ThreadSanitizer builds the process must
// stay a parent that may start threads, and the task's thread must stay visible to it (no report
// on the plain values handed over here).
void TestXDispatch::childProcessFromTask()
{
    for (int round = 0; round < 4; ++round) {
        auto dispatch = std::make_unique<XDispatch>(QStringLiteral("tst-spawner"));
        QObject owner;
        bool finished = false;
        int exitCode = -1;
        QByteArray output;
        bool threadRan = false;
        QVERIFY(dispatch->sync(&owner, [&] {
            QProcess child;
            child.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("echo round %1; exit 3").arg(round)});
            finished = child.waitForFinished(30000);
            exitCode = child.exitCode();
            output = child.readAllStandardOutput().trimmed();
            std::thread helper([&threadRan] { threadRan = true; });
            helper.join();
        }));
        QVERIFY(finished);
        QCOMPARE(exitCode, 3);
        QCOMPARE(output, QStringLiteral("round %1").arg(round).toUtf8());
        QVERIFY(threadRan);

        int after = 0;
        for (int i = 0; i < 20; ++i)
            dispatch->post(&owner, QStringLiteral("after"), [&after] { ++after; });
        QVERIFY(dispatch->sync(&owner, {}));
        QCOMPARE(after, 20);
        dispatch.reset();
    }
}

void TestXDispatch::globalRegistry()
{
    auto first = XDispatch::global(QStringLiteral("tst-global"));
    auto again = XDispatch::global(QStringLiteral("tst-global"));
    auto otherCase = XDispatch::global(QStringLiteral("TST-global"));
    QCOMPARE(first, again);
    QVERIFY(first != otherCase);
    QCOMPARE(first->thread()->objectName(), QStringLiteral("tst-global"));
    QVERIFY(first->thread() != QThread::currentThread());

    QPointer<QThread> oldThread = first->thread();
    first.reset();
    again.reset();
    QTRY_VERIFY(oldThread.isNull()); // the thread finished and deleted itself
    auto fresh = XDispatch::global(QStringLiteral("tst-global"));
    QVERIFY(fresh->thread()->isRunning());
    std::atomic_bool ran{false};
    QVERIFY(fresh->sync(nullptr,
        [&] { ran = QThread::currentThread()->objectName() == QLatin1String("tst-global"); }));
    QVERIFY(ran);
}

void TestXDispatch::runInBackground()
{
    QObject owner;
    std::atomic_bool ran{false};
    XDispatch::runInBackground(
        &owner, [&] { ran = QThread::currentThread() != QCoreApplication::instance()->thread(); });
    QTRY_VERIFY(ran);

    std::atomic_bool nullRan{false};
    QTest::ignoreMessage(QtWarningMsg, "[FAIL] runInBackground aborted: context lost");
    XDispatch::runInBackground(nullptr, [&] { nullRan = true; });
    XDispatch::backgroundPool()->waitForDone();
    QVERIFY(!nullRan);
}

void TestXDispatch::runInContext()
{
    QObject here;
    bool ranAtOnce = false;
    XDispatch::runInContext(&here, [&] { ranAtOnce = true; });
    QVERIFY(ranAtOnce);

    bool later = false;
    XDispatch::runInContextLater(&here, 0, [&] { later = true; });
    QVERIFY(!later); // only on a later event-loop turn
    QTRY_VERIFY(later);

    QTest::ignoreMessage(QtWarningMsg, "[FAIL] no context specified in runInContext");
    XDispatch::runInContext(nullptr, [] {});

    // From another thread into this one; a context destroyed first never runs the function.
    std::atomic_bool crossRan{false};
    std::atomic_bool laterRan{false};
    std::atomic_bool goneRan{false};
    auto *gone = new QObject;
    QThread *mainThread = QCoreApplication::instance()->thread();
    std::thread other([&] {
        XDispatch::runInContext(&here, [&] { crossRan = QThread::currentThread() == mainThread; });
        XDispatch::runInContext(gone, [&] { goneRan = true; });
        XDispatch::runInContextLater(
            &here, 10, [&] { laterRan = QThread::currentThread() == mainThread; });
    });
    other.join();
    delete gone;
    QTRY_VERIFY(crossRan);
    QTRY_VERIFY(laterRan);
    QVERIFY(!goneRan);
}

void TestXDispatch::runInContextLaterClampsLongDelays()
{
    QObject here;
    bool ran = false;
    // 2^33 ms truncated to 32 bits would be 0 and run at once.
    XDispatch::runInContextLater(&here, qint64(1) << 33, [&] { ran = true; });
    bool next = false;
    XDispatch::runInContextLater(&here, 1, [&] { next = true; });
    QTRY_VERIFY(next);
    QVERIFY(!ran);
}

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--main-child") == 0)
        return runMainChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestXDispatch test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_xdispatch.moc"
