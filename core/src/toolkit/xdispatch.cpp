/*
 * Queues functions for a thread's worker: a post becomes a record with owner, name and due time,
 * which the worker takes over. Blocking calls go through the worker when it runs on another
 * thread, and otherwise run due tasks in place. The main dispatcher is held strongly and named
 * ones weakly in process-wide holders, which post routines empty when the application object goes.
 * Pool tasks and the context functions bypass the queue. Once the program's end has begun,
 * blocking calls across threads are limited by its deadline.
 */
#include "xdispatch.h"

#include "xdispatchshutdown_p.h"
#include "xdispatchworker_p.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMap>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QRunnable>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWeakPointer>

#include <limits>

namespace {

// Auto-deletion stays on, as QRunnable has it by default, so the pool deletes the object after
// run(); the operators named here then return its memory.
class XDispatchRunnable : public QRunnable, public XEnablePooledAllocation<XDispatchRunnable, 256>
{
public:
    explicit XDispatchRunnable(XDispatch::Function &&function) : m_function(std::move(function)) { }
    using XEnablePooledAllocation<XDispatchRunnable, 256>::operator new;
    using XEnablePooledAllocation<XDispatchRunnable, 256>::operator delete;

    void run() override { m_function(); }

private:
    XDispatch::Function m_function;
};

// Process-wide state is created on first use and never destroyed, so that dispatchers released
// during static destruction still find it.
struct Registry
{
    QMutex mutex;
    // Weak entries keep no dispatcher alive. When the last user lets go, its entry yields null and
    // global() puts a new dispatcher in its place.
    QMap<QString, QWeakPointer<XDispatch>> dispatchers;
    bool postRoutineAdded = false;
};

Registry &registry()
{
    static Registry *const instance = new Registry;
    return *instance;
}

void clearRegistry()
{
    QMap<QString, QWeakPointer<XDispatch>> dropped;
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    dropped.swap(r.dispatchers);
    // Qt runs a post routine once, so a global() call after this point has to register it again.
    r.postRoutineAdded = false;
}

struct MainDispatch
{
    QMutex mutex;
    QSharedPointer<XDispatch> dispatch;
};

MainDispatch &mainDispatch()
{
    static MainDispatch *const instance = new MainDispatch;
    return *instance;
}

void releaseMainDispatch()
{
    // Declared before the lock and therefore destroyed after it: if this was the last reference,
    // the dispatcher's destructor runs with the mutex free and may end up in main() without
    // deadlock.
    QSharedPointer<XDispatch> released;
    MainDispatch &m = mainDispatch();
    QMutexLocker lock(&m.mutex);
    released.swap(m.dispatch);
}

QThread *applicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app ? app->thread() : nullptr;
}

// The bounds are compared before adding, since signed overflow is undefined. With a = 1000 and b
// at the maximum, 1000 > max - b = 0 holds and the maximum is returned.
qint64 addClamped(qint64 a, qint64 b)
{
    if (b > 0 && a > std::numeric_limits<qint64>::max() - b)
        return std::numeric_limits<qint64>::max();
    if (b < 0 && a < std::numeric_limits<qint64>::min() - b)
        return std::numeric_limits<qint64>::min();
    return a + b;
}

// The wall clock is read only here, so a later clock change does not move the task. A time 5 s
// ahead gives 5000, one 2 s ago gives -2000 and is thus already due, and an invalid time gives 0.
qint64 delayUntil(const QDateTime &time)
{
    const QDateTime current = QDateTime::currentDateTime();
    return time.isValid() && current.isValid() ? current.msecsTo(time) : 0;
}

} // namespace

class XDispatchPrivate
{
public:
    enum class Due { Now, Delay, Front };

    // The raw pointer is good only as long as the shared worker is held.
    XDispatchWorker *liveWorker() const { return worker->isStopped() ? nullptr : worker.get(); }

    // A null function or a stopped worker drops the task silently; the caller gets no sign of it.
    void post(QObject *owner, const QString &name, Due due, qint64 delay,
        XDispatch::Function function, bool unique, bool ahead = false)
    {
        if (!function)
            return;
        XDispatchWorker *w = liveWorker();
        if (!w)
            return;
        auto *record = new XDispatchCallback;
        record->owner = owner ? owner : static_cast<QObject *>(w);
        record->name = name;
        // With now() at 5000, a delay of 200 gives 5200. Front tasks get the fixed value -1
        // instead of a time.
        record->due
            = due == Due::Front ? -1 : (due == Due::Now ? w->now() : addClamped(w->now(), delay));
        record->function = std::move(function);
        record->ahead = ahead;
        // A unique post without a name is queued as an ordinary one, as there is no name to match
        // earlier tasks by.
        w->enqueue(record, unique && !name.isEmpty());
    }

    // False during the application's teardown even for a worker on another thread, so that sync()
    // and wait() work in place and do not block on it.
    bool crossThread() const
    {
        return worker->runsOnOtherThread() && !QCoreApplication::closingDown();
    }

    // The worker is held for the whole call: the dispatcher may be destroyed meanwhile.
    bool sync(QObject *owner, XDispatch::Function function)
    {
        const std::shared_ptr<XDispatchWorker> w = worker;
        if (crossThread()) {
            // A limit of -1 means the end's time is used up: the function is not run and the
            // caller gets false.
            const qint64 limit = endLimitMs();
            return limit >= 0 && w->syncCall(owner, std::move(function), limit);
        }
        // Tasks of this owner that are already due run first, so the function does not overtake
        // them. With a stopped worker the function still runs, directly on the calling thread.
        if (!w->isStopped())
            w->runDue(owner, 0);
        if (function)
            function();
        return true;
    }

    // How long a blocking call may wait: 0 without limit, before the program's end; from its
    // start what is left of its bound (at least 1 ms), -1 once that has passed.
    static qint64 endLimitMs()
    {
        if (!XDispatchShutdown::hasBegun())
            return 0;
        const qint64 left = XDispatchShutdown::deadline().remainingTime();
        // remainingTime() is -1 for a deadline that never expires, which means no limit here. An
        // expired one gives 0, which has to become -1 because 0 stands for unlimited; 250 stays
        // 250.
        if (left < 0)
            return 0;
        return left > 0 ? left : -1;
    }

    // Holding the parent keeps a thread it owns from being quit while this dispatcher still uses
    // it.
    QSharedPointer<XDispatch> parentDispatch;
    // Shared with blocked callers and carriers; never null.
    std::shared_ptr<XDispatchWorker> worker;
    bool ownsThread = false;
};

XDispatch::XDispatch() : XDispatch(QThread::currentThread()) { }

// The thread is borrowed: ownsThread stays false, so the destructor leaves it running.
XDispatch::XDispatch(QThread *thread) : d(new XDispatchPrivate)
{
    d->worker = XDispatchWorker::create(thread);
}

XDispatch::XDispatch(const QSharedPointer<XDispatch> &parent)
    : XDispatch(parent ? parent->thread() : QThread::currentThread())
{
    d->parentDispatch = parent;
}

XDispatch::XDispatch(const QString &name) : d(new XDispatchPrivate)
{
    d->ownsThread = true;
    auto *thread = new QThread;
    thread->setObjectName(name);
    thread->setProperty("dispatch", QVariant::fromValue(static_cast<void *>(this)));
    // deleteLater() needs the event loop of the thread the object lives in. The creating thread
    // may have none, so the QThread object moves to the application's thread if there is an
    // application.
    if (QThread *appThread = applicationThread())
        thread->moveToThread(appThread);
    // First, so that the worker forgets the thread before the thread deletes itself.
    d->worker = XDispatchWorker::create(thread);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Registered before start(), so the shutdown code knows the thread before it can run anything.
    XDispatchShutdown::addThread(thread, d->worker);
    thread->start(QThread::InheritPriority);
}

XDispatch::~XDispatch()
{
    // Pending tasks go first, so that none of them is left for the thread when it is told to quit.
    d->worker->removeAll(false);
    if (d->ownsThread)
        d->worker->quitThread();
    // Releasing the worker hands it to its thread for deletion (see XDispatchWorker).
}

QThread *XDispatch::thread() const
{
    // After the worker has stopped this is the application's thread, or null when there is no
    // application.
    return d->worker->isStopped() ? applicationThread() : d->worker->thread();
}

QObject *XDispatch::context() const
{
    // Null once the worker has stopped; runInContext() answers a null context with a warning and
    // does not run the function.
    return d->liveWorker();
}

void XDispatch::post(QObject *owner, const QString &name, Function function)
{
    d->post(owner, name, XDispatchPrivate::Due::Now, 0, std::move(function), false);
}

void XDispatch::postUnique(QObject *owner, const QString &name, Function function)
{
    d->post(owner, name, XDispatchPrivate::Due::Now, 0, std::move(function), true);
}

void XDispatch::postLater(QObject *owner, const QString &name, qint64 delayMs, Function function)
{
    d->post(owner, name, XDispatchPrivate::Due::Delay, delayMs, std::move(function), false);
}

void XDispatch::postUniqueLater(
    QObject *owner, const QString &name, qint64 delayMs, Function function)
{
    d->post(owner, name, XDispatchPrivate::Due::Delay, delayMs, std::move(function), true);
}

void XDispatch::postAtTime(
    QObject *owner, const QString &name, const QDateTime &time, Function function)
{
    d->post(
        owner, name, XDispatchPrivate::Due::Delay, delayUntil(time), std::move(function), false);
}

void XDispatch::postUniqueAtTime(
    QObject *owner, const QString &name, const QDateTime &time, Function function)
{
    d->post(owner, name, XDispatchPrivate::Due::Delay, delayUntil(time), std::move(function), true);
}

void XDispatch::postAtFront(QObject *owner, const QString &name, Function function)
{
    d->post(owner, name, XDispatchPrivate::Due::Front, 0, std::move(function), false);
}

void XDispatch::postAhead(QObject *owner, const QString &name, Function function)
{
    // Shares the due value -1 with postAtFront(); only the ahead flag tells the worker the two
    // apart.
    d->post(owner, name, XDispatchPrivate::Due::Front, 0, std::move(function), false, true);
}

void XDispatch::close()
{
    d->worker->close();
}

void XDispatch::remove(QObject *owner, const QString &name, bool prefix)
{
    d->worker->remove(owner, name, prefix);
}

void XDispatch::removeAll(bool cancelWaiting)
{
    d->worker->removeAll(cancelWaiting);
}

bool XDispatch::has(QObject *owner, const QString &name) const
{
    return d->worker->has(owner, name);
}

bool XDispatch::sync(QObject *owner, Function function)
{
    return d->sync(owner, std::move(function));
}

// True only when each task ran: one that a closed queue dropped was not served.
bool XDispatch::wait(QObject *owner, qint64 windowMs)
{
    // Like sync(), holds the worker by itself, as the dispatcher may be destroyed while the call
    // blocks.
    const std::shared_ptr<XDispatchWorker> w = d->worker;
    if (d->crossThread()) {
        const qint64 limit = XDispatchPrivate::endLimitMs();
        if (limit < 0)
            return false;
        // During the end the wait is at least 300 ms or the window, but no more than what is left:
        // a window of 100 with 2000 left gives 300, a window of 1000 with 400 left gives 400.
        // Before the end it is 0, without limit.
        return w->wait(owner, windowMs, limit > 0 ? qMin(limit, qMax<qint64>(windowMs, 300)) : 0);
    }
    if (!w->isStopped())
        return w->runDue(owner, windowMs);
    return true;
}

QSharedPointer<XDispatch> XDispatch::main()
{
    MainDispatch &m = mainDispatch();
    QMutexLocker lock(&m.mutex);
    if (!m.dispatch) {
        QThread *thread = applicationThread();
        // If no application exists at the first call, the dispatcher is bound to the calling
        // thread and stays so until it is released.
        m.dispatch = QSharedPointer<XDispatch>::create(thread ? thread : QThread::currentThread());
        qAddPostRoutine(releaseMainDispatch);
    }
    return m.dispatch;
}

QSharedPointer<XDispatch> XDispatch::global(const QString &name)
{
    Registry &r = registry();
    // Held from lookup to insertion, so two threads asking for the same new name get one
    // dispatcher and one thread.
    QMutexLocker lock(&r.mutex);
    if (QSharedPointer<XDispatch> existing = r.dispatchers.value(name).toStrongRef())
        return existing;
    auto created = QSharedPointer<XDispatch>::create(name);
    r.dispatchers.insert(name, created.toWeakRef());
    if (!r.postRoutineAdded) {
        r.postRoutineAdded = true;
        qAddPostRoutine(clearRegistry);
    }
    return created;
}

bool XDispatch::isMainThread()
{
    // Without an application this is false on every thread, as it compares with null.
    return QThread::currentThread() == applicationThread();
}

QThreadPool *XDispatch::backgroundPool()
{
    // Never destroyed: a pool's destructor waits for its tasks without limit.
    static QThreadPool *const pool = [] {
        auto *created = new QThreadPool;
        created->setObjectName(QStringLiteral("XDispatchBackground"));
        return created;
    }();
    return pool;
}

void XDispatch::runInBackground(Function function)
{
    if (!function)
        return;
    backgroundPool()->start(new XDispatchRunnable(std::move(function)), 0);
}

void XDispatch::runInBackground(QObject *owner, Function function)
{
    if (!function)
        return;
    // The end keeps the owner of a task that outlives its bound, and only that.
    const quint64 token = XDispatchShutdown::addPoolTask(owner);
    // QPointer turns null when the owner is destroyed, so a task still waiting in the pool is
    // skipped. A null owner looks the same, and its function never runs. The check is made once,
    // before function() starts.
    runInBackground([guard = QPointer<QObject>(owner), function = std::move(function), token] {
        // Reports the task as done on every way out, including the early return; otherwise its
        // token would stay registered.
        const auto done = qScopeGuard([token] { XDispatchShutdown::poolTaskDone(token); });
        if (!guard) {
            qWarning("[FAIL] runInBackground aborted: context lost");
            return;
        }
        function();
    });
}

void XDispatch::stopAtEnd(QObject *owner, Function stop, Function atBound)
{
    XDispatchShutdown::addStop(owner, std::move(stop), std::move(atBound));
}

void XDispatch::runInContext(QObject *context, Function function)
{
    if (!function)
        return;
    if (!context) {
        qWarning("[FAIL] no context specified in runInContext");
        return;
    }
    // On the context's own thread the function has finished when this call returns. From another
    // thread it is only queued, and is dropped if the context is destroyed first.
    if (QThread::currentThread() == context->thread()) {
        function();
        return;
    }
    QTimer::singleShot(0, context, std::move(function));
}

void XDispatch::runInContextLater(QObject *context, qint64 delayMs, Function function)
{
    if (!function)
        return;
    if (!context) {
        qWarning("[FAIL] no context specified in runInContextLater");
        return;
    }
    // QTimer takes an int here: -5 becomes 0, and 3000000000 becomes 2147483647, about 24.8 days.
    const int delay = int(qBound(qint64(0), delayMs, qint64(std::numeric_limits<int>::max())));
    // Coarse timers may be off by 5 percent, so 100 ms at 2000; shorter delays keep millisecond
    // precision.
    const Qt::TimerType type = delay >= 2000 ? Qt::CoarseTimer : Qt::PreciseTimer;
    // Unlike runInContext(), a call on the context's own thread still goes through the event loop,
    // even with delay 0.
    if (QThread::currentThread() == context->thread()) {
        QTimer::singleShot(delay, type, context, std::move(function));
        return;
    }
    // Timers start in the context's own thread: the calling thread may have no event loop.
    QMetaObject::invokeMethod(
        context,
        [context, delay, type, function = std::move(function)]() mutable {
            // The delay starts when the context's thread reaches this queued call, so a busy
            // thread adds to it. Moving the captured function out is what requires the lambda to
            // be mutable.
            QTimer::singleShot(delay, type, context, std::move(function));
        },
        Qt::QueuedConnection);
}
