#include "xdispatchshutdown_p.h"

#include "xdispatch.h"
#include "xdispatchworker_p.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <utility>

namespace {

struct Entry
{
    QThread *thread = nullptr;
    std::weak_ptr<XDispatchWorker> worker;
    bool spared = false;
    // Asked to end by this end already: a later call of it leaves the thread alone.
    bool asked = false;
};

struct Stop
{
    QObject *owner = nullptr;
    QPointer<QObject> guard;
    std::function<void()> function;
    std::function<void()> atBound;
};

// Never destroyed: dispatchers may end during static destruction.
struct PoolTask
{
    quint64 token = 0;
    QPointer<QObject> owner;
};

struct Registry
{
    std::mutex mutex;
    QList<Entry> entries;
    QList<Stop> stops;
    QList<PoolTask> poolTasks;
    quint64 lastToken = 0;
    // What work past the bound may use: everything, or the owners of pool tasks and their
    // ancestors.
    std::atomic<bool> keepAll{false};
    QSet<const void *> kept;
    std::atomic<bool> begun{false};
    // Set once, when the end begins, under the mutex.
    QDeadlineTimer deadline{QDeadlineTimer::Forever};
    bool poolNamed = false;
};

Registry &registry()
{
    static Registry *const instance = new Registry;
    return *instance;
}

void forget(QThread *thread)
{
    Registry &r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.entries.removeIf([thread](const Entry &entry) { return entry.thread == thread; });
}

void endOver()
{
    Registry &r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.begun.store(false);
    r.keepAll.store(false);
    r.kept.clear();
    r.deadline = QDeadlineTimer(QDeadlineTimer::Forever);
    r.poolNamed = false;
    for (Entry &entry : r.entries)
        entry.asked = false;
}

int remainingMs(const QDeadlineTimer &until)
{
    return int(qMax<qint64>(0, until.remainingTime()));
}

} // namespace

void XDispatchShutdown::addThread(QThread *thread, const std::shared_ptr<XDispatchWorker> &worker)
{
    if (!thread)
        return;
    {
        Registry &r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        r.entries.append({thread, worker, false});
    }
    // Emitted by the thread itself as it ends; nothing waits for it after that.
    QObject::connect(
        thread, &QThread::finished, thread, [thread] { forget(thread); }, Qt::DirectConnection);
    QObject::connect(thread, &QObject::destroyed, [thread] { forget(thread); });
    keepFirst();
}

void XDispatchShutdown::spareThread(QThread *thread)
{
    Registry &r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    for (Entry &entry : r.entries) {
        if (entry.thread == thread)
            entry.spared = true;
    }
}

void XDispatchShutdown::addStop(
    QObject *owner, std::function<void()> stop, std::function<void()> atBound)
{
    if (!owner || !stop)
        return;
    {
        Registry &r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        r.stops.append({owner, owner, std::move(stop), std::move(atBound)});
    }
    QObject::connect(owner, &QObject::destroyed, [owner] {
        Registry &r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        r.stops.removeIf([owner](const Stop &stop) { return stop.owner == owner; });
    });
    keepFirst();
}

bool XDispatchShutdown::hasBegun()
{
    return registry().begun.load();
}

quint64 XDispatchShutdown::addPoolTask(QObject *owner)
{
    Registry &r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.poolTasks.append({++r.lastToken, owner});
    return r.lastToken;
}

void XDispatchShutdown::poolTaskDone(quint64 token)
{
    Registry &r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.poolTasks.removeIf([token](const PoolTask &task) { return task.token == token; });
}

bool XDispatchShutdown::keeps(const void *object)
{
    if (!object)
        return false;
    Registry &r = registry();
    if (r.keepAll.load())
        return true;
    const std::lock_guard<std::mutex> lock(r.mutex);
    return r.kept.contains(object);
}

QDeadlineTimer XDispatchShutdown::deadline()
{
    Registry &r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    return r.deadline;
}

void XDispatchShutdown::keepFirst()
{
    qRemovePostRoutine(&XDispatchShutdown::endBackgroundWork);
    qAddPostRoutine(&XDispatchShutdown::endBackgroundWork);
}

void XDispatchShutdown::endBackgroundWork()
{
    Registry &r = registry();
    QList<Stop> stops;
    {
        const std::lock_guard<std::mutex> lock(r.mutex);
        if (!r.begun.exchange(true)) {
            r.deadline = QDeadlineTimer(EndTimeoutMs);
            // Runs after the post routines of this application object: a later one starts anew.
            qAddPostRoutine(&endOver);
        }
        stops = std::exchange(r.stops, {});
    }
    // Each owner stops its own work before anything is waited for.
    for (const Stop &stop : std::as_const(stops)) {
        if (stop.guard)
            stop.function();
    }
    const QDeadlineTimer until = deadline();
    const QDeadlineTimer cutAt(qMax<qint64>(0, until.remainingTime() - ThreadShareMs));

    QList<Entry> ending;
    {
        const std::lock_guard<std::mutex> lock(r.mutex);
        for (Entry &entry : r.entries) {
            if (entry.spared || entry.asked || entry.thread == QThread::currentThread())
                continue;
            entry.asked = true;
            ending.append(entry);
        }
    }
    // Thread objects are deleted on this (the main) thread only, by a queued deletion that cannot
    // run while we are here: the pointers stay valid. Every thread ends at once, without waiting
    // for another: what is due now still runs on it, as it would have.
    for (const Entry &entry : std::as_const(ending)) {
        const std::shared_ptr<XDispatchWorker> worker = entry.worker.lock();
        if (worker && worker->runsOnOtherThread())
            worker->quitWhenDue();
        else
            entry.thread->quit();
    }
    QThreadPool *pool = XDispatch::backgroundPool();
    pool->waitForDone(remainingMs(cutAt));
    for (const Entry &entry : std::as_const(ending))
        entry.thread->wait(cutAt);

    // What still runs is cut by its owner, who keeps what must outlive it.
    for (const Stop &stop : std::as_const(stops)) {
        if (stop.guard && stop.atBound)
            stop.atBound();
    }
    for (const Entry &entry : std::as_const(ending)) {
        if (!entry.thread->wait(until)) {
            r.keepAll.store(true);
            qWarning("[XDispatch] thread %s still runs at the end",
                qPrintable(entry.thread->objectName()));
        }
    }
    if (!pool->waitForDone(remainingMs(until))) {
        bool named = false;
        {
            const std::lock_guard<std::mutex> lock(r.mutex);
            named = std::exchange(r.poolNamed, true);
            // Owners live on this thread: one that is gone was not deleted by an ancestor that
            // is still to go.
            for (const PoolTask &task : std::as_const(r.poolTasks)) {
                for (QObject *object = task.owner.data(); object; object = object->parent())
                    r.kept.insert(object);
            }
        }
        if (!named) {
            qWarning(
                "[XDispatch] %d background tasks still run at the end", pool->activeThreadCount());
        }
    }
}
