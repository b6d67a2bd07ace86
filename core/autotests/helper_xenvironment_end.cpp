// A program whose background work is still busy, and logging, when main() returns. By its first
// argument:
//   "pool":  a pool task that works on past the return, and a task of an owner that is gone,
//            queued behind it;
//   "queue": a task of a singleton's queue that works on past the return, and a task due now
//            queued behind it;
//   "order": a queue task of a singleton made first that uses, once its work is done, a singleton
//            made after it;
//   "late":  a thread of its own that logs without pause until after the environment has ended;
//   "blocked": a thread of its own that logs warnings without pause to a standard error that
//            nobody reads, so that it is blocked inside a message when main() returns;
//   "handover": a message handler of its own installed before the environment's, which prints
//            "[previous] " and the message on standard output, a warning while the program runs
//            and one from a singleton that goes with the application object.
//   "stuck pool": a background task that never returns;
//   "stuck queue": a task of a singleton's queue that never returns, and a singleton made after
//            it whose destructor waits for that queue (XDispatch::sync), as a monitor model's does.
//   "late task": a singleton whose queue task is in a call that ignores the end's cut and returns
//            half a second past the end's bound, then uses the singleton's state; the singleton's
//            destructor frees that state after its barrier (XDispatch::sync), as the owners of
//            queues do. main() waits for the task before it returns.
//   "late pool": a pool task of no owner that returns only once the application object has
//            gone, beside a singleton that it does not use;
//   "late owner": the same task of a singleton (its owner), which it uses once it returns,
//            beside a singleton that it does not use.
// Each line the background work logs starts with "[T]".
#include "xdispatch.h"
#include "xdispatchshutdown_p.h"
#include "xenvironment.h"
#include "xs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <thread>

namespace {

std::atomic<bool> leaving{false};

// Work that is still going on when main() returns: it ends 200 ms after that.
void workPastTheEnd()
{
    while (!leaving.load())
        QThread::yieldCurrentThread();
    QSemaphore never;
    never.tryAcquire(1, 200);
}

std::atomic<bool> hubGone{false};

} // namespace

class Hub : public QObject
{
public:
    explicit Hub(QObject *parent) : QObject(parent) { }
    ~Hub() override { hubGone.store(true); }
};

class Queued : public QObject
{
public:
    explicit Queued(QObject *parent)
        : QObject(parent), queue(QSharedPointer<XDispatch>::create(QStringLiteral("Queued")))
    { }
    QSharedPointer<XDispatch> queue;
};

class Speaker : public QObject
{
public:
    explicit Speaker(QObject *parent) : QObject(parent) { }
    ~Speaker() override { qWarning("[T] said while the application object goes"); }
};

class Waiter : public QObject
{
public:
    explicit Waiter(QObject *parent) : QObject(parent) { }
    ~Waiter() override;
};

// Frees what its queue task uses once its barrier is passed, served or not.
class LateOwner : public QObject
{
public:
    explicit LateOwner(QObject *parent)
        : QObject(parent)
        , queue(QSharedPointer<XDispatch>::create(QStringLiteral("LateOwner")))
        , state(new int(7))
    { }
    ~LateOwner() override
    {
        queue->sync(nullptr, {});
        delete state;
    }
    QSharedPointer<XDispatch> queue;
    int *state;
};

// Logs as it goes, so that the log shows which singletons were freed.
class Named : public QObject
{
public:
    explicit Named(QObject *parent) : QObject(parent) { }
    ~Named() override { qInfo("[T] the owner of the late task goes"); }
    int state = 7;
};

XS_DEFINE_SINGLETON(Hub)
XS_DEFINE_SINGLETON(Named)
XS_DEFINE_SINGLETON(LateOwner)
XS_DEFINE_SINGLETON(Queued)
XS_DEFINE_SINGLETON(Speaker)
XS_DEFINE_SINGLETON(Waiter)

Waiter::~Waiter()
{
    const bool served = XS::singleton<Queued>()->queue->sync(nullptr, {});
    qInfo(served ? "[T] waited for the queue" : "[T] gave up waiting for the queue");
}

namespace {

QSemaphore stuck;
QSemaphore lateDone;
QSemaphore pastTheEnd;
std::atomic<bool> lateTask{false};

// Blocks the calling thread until the process ends, once main() may go on.
void blockForEver()
{
    stuck.release();
    QSemaphore never;
    never.acquire();
}

std::atomic<bool> lateStop{false};
std::atomic<bool> lateStarted{false};
std::thread lateThread;

// Registered before the environment: runs after it has ended.
void endLateThread()
{
    QSemaphore never;
    never.tryAcquire(1, 100);
    lateStop.store(true);
    lateThread.join();
}

void printPrevious(QtMsgType, const QMessageLogContext &, const QString &message)
{
    std::printf("[previous] %s\n", qPrintable(message));
    std::fflush(stdout);
}

// Logs until blocked for good; main() goes on once no line came for a while.
void logUntilBlocked()
{
    static std::atomic<int> lines{0};
    std::thread([] {
        for (;;)
            qWarning("[T] blocked line %d", lines.fetch_add(1) + 1);
    }).detach();
    int seen = -1;
    while (seen != lines.load()) {
        seen = lines.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

} // namespace

int run(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString mode = arguments.value(1);
    if (mode == QLatin1String("late"))
        qAddPostRoutine(endLateThread);
    if (mode == QLatin1String("handover"))
        qInstallMessageHandler(printPrevious);
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));

    if (mode == QLatin1String("pool")) {
        XDispatch::backgroundPool()->setMaxThreadCount(1);
        XDispatch::runInBackground([] {
            workPastTheEnd();
            qInfo("[T] pool task ended");
        });
        auto *owner = new QObject;
        XDispatch::runInBackground(owner, [] { qInfo("[T] owner's task ran"); });
        delete owner;
    } else if (mode == QLatin1String("queue")) {
        const QSharedPointer<XDispatch> queue = XS::singleton<Queued>()->queue;
        queue->post(nullptr, QStringLiteral("busy"), [] {
            workPastTheEnd();
            qInfo("[T] queue task ended");
        });
        queue->post(nullptr, QStringLiteral("due"), [] { qInfo("[T] due task ran"); });
    } else if (mode == QLatin1String("order")) {
        const QSharedPointer<XDispatch> queue = XS::singleton<Queued>()->queue;
        XS::singleton<Hub>();
        queue->post(nullptr, QStringLiteral("busy"), [] {
            workPastTheEnd();
            qInfo(hubGone.load() ? "[T] hub gone" : "[T] hub still there");
        });
    } else if (mode == QLatin1String("late")) {
        lateThread = std::thread([] {
            int count = 0;
            while (!lateStop.load()) {
                qInfo("[T] late line %d", ++count);
                lateStarted.store(true);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        while (!lateStarted.load())
            QThread::yieldCurrentThread();
    } else if (mode == QLatin1String("blocked")) {
        logUntilBlocked();
        // Nothing more from this thread: the terminal takes no more.
        leaving.store(true);
        return 0;
    } else if (mode == QLatin1String("handover")) {
        XS::singleton<Speaker>();
        qWarning("[T] said while the program runs");
    } else if (mode == QLatin1String("stuck pool")) {
        XDispatch::runInBackground([] {
            qInfo("[T] stuck in the background");
            blockForEver();
        });
    } else if (mode == QLatin1String("stuck queue")) {
        const QSharedPointer<XDispatch> queue = XS::singleton<Queued>()->queue;
        XS::singleton<Waiter>();
        queue->post(nullptr, QStringLiteral("stuck"), [] {
            qInfo("[T] stuck in the queue");
            blockForEver();
        });
    } else if (mode == QLatin1String("late task")) {
        lateTask.store(true);
        LateOwner *owner = XS::singleton<LateOwner>();
        owner->queue->post(nullptr, QStringLiteral("late"), [owner] {
            qInfo("[T] in a call that ignores the cut");
            stuck.release();
            // As a bus transfer in the kernel: it returns at its own time-out.
            QThread::msleep(XDispatchShutdown::EndTimeoutMs + 500);
            ++*owner->state;
            lateDone.release();
        });
    } else if (mode == QLatin1String("late pool") || mode == QLatin1String("late owner")) {
        lateTask.store(true);
        XS::singleton<Speaker>();
        Named *owner = mode == QLatin1String("late owner") ? XS::singleton<Named>() : nullptr;
        auto task = [owner] {
            qInfo("[T] late pool task runs");
            stuck.release();
            // Returns once main() has seen the application object go.
            pastTheEnd.acquire();
            if (owner)
                ++owner->state;
            lateDone.release();
        };
        if (owner)
            XDispatch::runInBackground(owner, task);
        else
            XDispatch::runInBackground(task);
    } else {
        return 1;
    }
    if (mode.startsWith(QLatin1String("stuck")) || mode.startsWith(QLatin1String("late ")))
        stuck.acquire();
    qInfo("[Main] leaving");
    leaving.store(true);
    return 0;
}

int main(int argc, char **argv)
{
    const int code = run(argc, argv);
    // The late task uses its owner's state after the application object has gone.
    if (lateTask.load()) {
        pastTheEnd.release();
        lateDone.tryAcquire(1, 10000);
    }
    return code;
}
