#pragma once

#include "xdispatchcallback_p.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

/*
 * Owns one dispatcher's queue and runs it on the thread it lives in. Queue operations may be
 * called from any thread; process(), timerEvent() and customEvent() run on the worker's thread.
 *
 * Lifetime: the worker is shared (create()); its dispatcher, a caller blocked in waitFor() and a
 * running carrier each hold it, so no thread ever reaches a worker that another thread deleted.
 * The last holder hands it to its own thread (deleteLater), or deletes it at once when that
 * thread has finished. The thread itself is only reached under the link's mutex, and forgotten
 * there when it finishes or is destroyed, so a thread object that deletes itself is never touched
 * again, and nothing is posted to a thread once its event dispatcher may be going away. The link
 * outlives the worker: the thread's handlers reach it even while the worker is being released.
 *
 * Teardown order: the worker's thread holds the worker while it runs a batch (process()), so
 * the last release on another thread finds the thread either still running (and hands the
 * worker over to it) or finished, in which case the thread's last access came before it cleared
 * the link. The destructor then takes the execution lock and the queue lock before it empties
 * the batch and the queue. All three locks are standard mutexes, whose ordering ThreadSanitizer
 * sees even when they are contended (QMutex then waits inside Qt, out of its sight).
 *
 * Waiters and carriers: a caller that blocks on a task (sync(), wait()) puts a heap waiter,
 * shared with the record, into it. Whoever disposes of the record releases the waiter: one permit
 * when the task ran, was skipped, replaced, removed or dropped with the worker; CancelPermits when
 * removeAll(true) cancelled it. The caller acquires one permit and counts the call as served only
 * when none is left (and the task ran, for sync()); after a time-out it takes its record back with
 * removeTask(), which matches the waiter too, since the record's slot may hold another task by
 * then. wait() moves the owner's due tasks into a carrier task; a carrier disposed of without
 * running puts them back into the queue (or, with the worker gone, disposes of them).
 */
class XDispatchWorker : public QObject, public std::enable_shared_from_this<XDispatchWorker>
{
public:
    // Permits that mark a waited task as cancelled rather than served.
    static constexpr int CancelPermits = 10;

    static std::shared_ptr<XDispatchWorker> create(QThread *thread);
    ~XDispatchWorker() override;

    void enqueue(XDispatchCallback *record, bool unique);
    void wake();
    // Whether every task taken ran (none dropped).
    bool runDue(QObject *owner, qint64 window);
    void takeDue(QObject *owner, qint64 window, QList<XDispatchCallback *> &target);
    // Whether every task of the list ran: false when one was dropped (its owner gone, the queue
    // closed or stopped).
    bool execute(QList<XDispatchCallback *> &list);
    bool isIdle();
    void removeTask(XDispatchCallback *record, const std::shared_ptr<XDispatchWaiter> &waiter);
    void remove(QObject *owner, const QString &name, bool prefix);
    void removeAll(bool cancelWaiting);
    bool has(QObject *owner, const QString &name);
    qint64 now() const { return m_clock.elapsed(); }
    bool isStopped() const { return m_stopped.load(std::memory_order_acquire); }
    // From now on only tasks posted ahead, tasks a caller waits for and the thread's own end
    // run; the others, queued, taken into the run in progress or posted later, are dropped.
    void close();
    // Ends the thread once the tasks due now have run (or were dropped). Does not wait.
    void quitWhenDue();

    // Whether the worker's thread runs and is not the calling thread. Any thread.
    bool runsOnOtherThread();
    // Asks the worker's thread to quit, unless it has finished already. Any thread.
    void quitThread();

    bool syncCall(QObject *owner, std::function<void()> function, qint64 limit);
    bool waitFor(XDispatchCallback *record, qint64 limit);
    // `limit`: how long to wait at most; 0 for max(window, 300) ms.
    bool wait(QObject *owner, qint64 window, qint64 limit = 0);

protected:
    void timerEvent(QTimerEvent *event) override;
    void customEvent(QEvent *event) override;

private:
    explicit XDispatchWorker(QThread *thread);
    static void release(XDispatchWorker *worker);
    void onThreadFinished();
    void process();
    void disposeTaken(QList<XDispatchCallback *> &taken, bool firstTaken, int permits);
    // Runs the tasks posted ahead that are queued now, in queue order.
    void runAhead();
    // Whether a task runs on a closed queue.
    static bool survivesClose(const XDispatchCallback *task)
    {
        return task->ahead || task->pinned || task->waiter;
    }

    std::mutex m_queueMutex;
    QList<XDispatchCallback *> m_queue;
    QList<XDispatchCallback *> m_batch;
    QBasicTimer m_timer;
    QElapsedTimer m_clock; // started once in the constructor; reading it needs no lock
    std::atomic_bool m_stopped{false};
    std::atomic_bool m_wakePending{false};
    // Set under m_queueMutex.
    std::atomic_bool m_closed{false};
    // A task posted ahead may be queued: the run in progress looks before its next task.
    std::atomic_bool m_aheadQueued{false};
    std::recursive_mutex m_executeMutex;
    struct ThreadLink
    {
        std::mutex mutex;
        QThread *thread = nullptr; // null once it has finished or been destroyed
    };
    const std::shared_ptr<ThreadLink> m_link = std::make_shared<ThreadLink>();
    QMetaObject::Connection m_finishedConnection;
    QMetaObject::Connection m_destroyedConnection;
};
