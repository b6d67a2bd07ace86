#include "xdispatchshutdown_p.h"

#include "xdispatchworker_p.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QThread>
#include <QThreadPool>

#include <mutex>

namespace {

struct Entry
{
    QThread *thread = nullptr;
    std::weak_ptr<XDispatchWorker> worker;
    bool spared = false;
};

// Never destroyed: dispatchers may end during static destruction.
struct Registry
{
    std::mutex mutex;
    QList<Entry> entries;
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

void XDispatchShutdown::keepFirst()
{
    qRemovePostRoutine(&XDispatchShutdown::endBackgroundWork);
    qAddPostRoutine(&XDispatchShutdown::endBackgroundWork);
}

void XDispatchShutdown::endBackgroundWork()
{
    // Pool tasks may post to the queues: they end first.
    QThreadPool::globalInstance()->waitForDone();

    QList<Entry> ending;
    {
        Registry &r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        for (const Entry &entry : std::as_const(r.entries)) {
            if (!entry.spared && entry.thread != QThread::currentThread())
                ending.append(entry);
        }
    }
    if (!ending.isEmpty()) {
        // Thread objects are deleted on this (the main) thread only, by a queued deletion that
        // cannot run while we are here: the pointers stay valid.
        const QDeadlineTimer deadline(ThreadsTimeoutMs);
        for (const Entry &entry : std::as_const(ending)) {
            // What is due now still runs, on the queue's own thread, as it would have.
            if (const std::shared_ptr<XDispatchWorker> worker = entry.worker.lock()) {
                if (worker->runsOnOtherThread())
                    worker->syncCall(nullptr, {}, qMax<qint64>(1, deadline.remainingTime()));
            }
            entry.thread->quit();
        }
        for (const Entry &entry : std::as_const(ending)) {
            if (!entry.thread->wait(deadline))
                qWarning("[XDispatch] thread %s still runs at the end",
                    qPrintable(entry.thread->objectName()));
        }
    }
    QThreadPool::globalInstance()->waitForDone();
}
