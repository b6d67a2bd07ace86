#include "xdispatchworker_p.h"

#include "xcompat.h"
#include "xtsan.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QLoggingCategory>
#include <QThread>
#include <QTimerEvent>

#include <exception>
#include <limits>

namespace {

constexpr qint64 OneDay = 86400000;

// Qt hands a connection made on one thread to the thread that emits its signal under its own
// lock, out of ThreadSanitizer's sight: marked on both sides.
[[maybe_unused]] char threadSignalHandOver;

int dispatchEventType()
{
    static const int type = QEvent::registerEventType();
    return type;
}

class XDispatchEvent : public QEvent, public XEnablePooledAllocation<XDispatchEvent, 1024>
{
public:
    XDispatchEvent() : QEvent(QEvent::Type(dispatchEventType())) { }
    using XEnablePooledAllocation<XDispatchEvent, 1024>::operator new;
    using XEnablePooledAllocation<XDispatchEvent, 1024>::operator delete;
};

// The tasks that a cross-thread wait() pulled forward. When the carrying task is disposed of
// without running, they go back into the queue (or, on a stopped worker, release their waiters).
struct XDispatchCarrier
{
    explicit XDispatchCarrier(const std::shared_ptr<XDispatchWorker> &owner) : worker(owner) { }
    ~XDispatchCarrier()
    {
        const std::shared_ptr<XDispatchWorker> w = worker.lock();
        for (XDispatchCallback *task : std::as_const(tasks)) {
            if (w)
                w->enqueue(task, false);
            else
                XDispatchCallback::dispose(task);
        }
    }
    std::weak_ptr<XDispatchWorker> worker;
    QList<XDispatchCallback *> tasks;
};

} // namespace

XDispatchWorker::XDispatchWorker(QThread *thread)
{
    m_link->thread = thread;
    moveToThread(thread);
    m_clock.start();
}

std::shared_ptr<XDispatchWorker> XDispatchWorker::create(QThread *thread)
{
    std::shared_ptr<XDispatchWorker> worker(new XDispatchWorker(thread), &XDispatchWorker::release);
    if (thread) {
        // Not the worker as receiver: Qt then never touches a worker that another thread may
        // delete. The thread itself is the context, called directly as it finishes.
        const std::weak_ptr<XDispatchWorker> weak = worker;
        const std::shared_ptr<ThreadLink> link = worker->m_link;
        XDispatchWorker *raw = worker.get();
        worker->m_finishedConnection = QObject::connect(
            thread, &QThread::finished, thread,
            [weak, link, raw] {
                X_TSAN_ACQUIRE(&threadSignalHandOver);
                if (const std::shared_ptr<XDispatchWorker> w = weak.lock()) {
                    w->onThreadFinished();
                    return;
                }
                // Being released right now. Until the thread is forgotten here, release() either
                // has posted the worker's deletion (run by this thread after this signal) or
                // waits for the mutex: the worker is alive either way.
                const std::lock_guard<std::mutex> lock(link->mutex);
                if (link->thread) {
                    raw->m_timer.stop();
                    link->thread = nullptr;
                }
            },
            Qt::DirectConnection);
        worker->m_destroyedConnection = QObject::connect(thread, &QObject::destroyed, [link] {
            X_TSAN_ACQUIRE(&threadSignalHandOver);
            const std::lock_guard<std::mutex> lock(link->mutex);
            link->thread = nullptr;
        });
        X_TSAN_RELEASE(&threadSignalHandOver);
    }
    return worker;
}

void XDispatchWorker::release(XDispatchWorker *worker)
{
    // The thread may delete the worker as soon as deleteLater() is called: keep the link alive.
    const std::shared_ptr<ThreadLink> link = worker->m_link;
    std::unique_lock<std::mutex> lock(link->mutex);
    if (link->thread) {
        // Its thread deletes it, at the latest while that thread finishes.
        worker->deleteLater();
        return;
    }
    lock.unlock();
    delete worker;
}

XDispatchWorker::~XDispatchWorker()
{
    QObject::disconnect(m_finishedConnection);
    QObject::disconnect(m_destroyedConnection);
    m_stopped.store(true, std::memory_order_release);
    m_timer.stop();
    // Deleted on another thread, the worker's thread is done with it (see the header); its last
    // run is ordered before this through the same locks it ran under.
    QList<XDispatchCallback *> left;
    {
        const std::lock_guard<std::recursive_mutex> execute(m_executeMutex);
        const std::lock_guard<std::mutex> queue(m_queueMutex);
        left.swap(m_batch);
        left.append(m_queue);
        m_queue.clear();
    }
    for (XDispatchCallback *task : std::as_const(left))
        XDispatchCallback::dispose(task);
}

void XDispatchWorker::enqueue(XDispatchCallback *record, bool unique)
{
    QList<XDispatchCallback *> replaced;
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        // Tested under the lock that the end of the thread takes too: nothing queued after the
        // last run could keep a waiter blocked.
        if (isStopped() || (m_closed.load() && !survivesClose(record))) {
            lock.unlock();
            XDispatchCallback::dispose(record);
            return;
        }
        if (unique) {
            QObject *owner = record->owner.data();
            for (qsizetype i = m_queue.size() - 1; i >= 0; --i) {
                XDispatchCallback *task = m_queue.at(i);
                if (owner && task->owner.data() == owner && task->name == record->name) {
                    replaced.append(task);
                    m_queue.removeAt(i);
                }
            }
        }
        if (record->due < 0) {
            const qint64 current = now();
            record->due = m_queue.isEmpty() ? current : qMin(current, m_queue.first()->due - 1);
            m_queue.prepend(record);
            if (record->ahead)
                m_aheadQueued.store(true);
        } else {
            qsizetype i = m_queue.size();
            while (i > 0 && m_queue.at(i - 1)->due > record->due)
                --i;
            m_queue.insert(i, record);
        }
        if (m_queue.first() == record)
            wake();
    }
    for (XDispatchCallback *task : std::as_const(replaced))
        XDispatchCallback::dispose(task);
}

void XDispatchWorker::wake()
{
    if (m_wakePending.exchange(true))
        return;
    // Qt's event queue orders this with customEvent() under its own, uninstrumented lock; the
    // worker may have been built on this thread and not yet touched on its own.
    X_TSAN_RELEASE(this);
    QCoreApplication::postEvent(this, new XDispatchEvent, Qt::NormalEventPriority);
}

void XDispatchWorker::customEvent(QEvent *event)
{
    if (event->type() == dispatchEventType()) {
        X_TSAN_ACQUIRE(this);
        process();
    }
}

void XDispatchWorker::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timer.timerId())
        process();
}

void XDispatchWorker::process()
{
    if (isStopped())
        return;
    // Held for the run: a task that drops the dispatcher, or a nested event loop, must not
    // delete the worker under it. None left: the last holder is releasing it right now.
    const std::shared_ptr<XDispatchWorker> self = weak_from_this().lock();
    if (!self)
        return;
    m_timer.stop();
    runDue(nullptr, 0);

    std::unique_lock<std::mutex> lock(m_queueMutex);
    if (isStopped() || m_queue.isEmpty())
        return;
    const qint64 delay = m_queue.first()->due - now();
    if (delay > OneDay)
        m_timer.start(int(OneDay), Qt::PreciseTimer, this);
    else if (delay > 0)
        m_timer.start(int(delay), Qt::PreciseTimer, this);
    else
        wake();
}

bool XDispatchWorker::runDue(QObject *owner, qint64 window)
{
    m_wakePending.store(false);
    const std::lock_guard<std::recursive_mutex> lock(m_executeMutex);
    takeDue(owner, window, m_batch);
    return execute(m_batch);
}

void XDispatchWorker::takeDue(QObject *owner, qint64 window, QList<XDispatchCallback *> &target)
{
    const qint64 current = now();
    const qint64 limit = window > std::numeric_limits<qint64>::max() - current
        ? std::numeric_limits<qint64>::max()
        : current + window;
    std::unique_lock<std::mutex> lock(m_queueMutex);
    if (!owner) {
        qsizetype count = 0;
        while (count < m_queue.size() && m_queue.at(count)->due <= limit)
            ++count;
        target.append(m_queue.first(count));
        m_queue.remove(0, count);
        return;
    }
    for (qsizetype i = 0; i < m_queue.size();) {
        XDispatchCallback *task = m_queue.at(i);
        if (task->due > limit)
            break;
        if (task->owner.data() != owner) {
            ++i;
            continue;
        }
        target.append(task);
        m_queue.removeAt(i);
    }
}

bool XDispatchWorker::execute(QList<XDispatchCallback *> &list)
{
    bool all = true;
    for (;;) {
        if (m_aheadQueued.load())
            runAhead();
        if (list.isEmpty())
            break;
        XDispatchCallback *task = list.takeFirst();
        bool ran = false;
        const bool dropped = m_closed.load() && !survivesClose(task);
        if (!isStopped() && !dropped && task->owner) {
            ran = true;
            if (task->function) {
                try {
                    task->function();
                } catch (const std::exception &e) {
                    qWarning().noquote() << QStringLiteral("XDispatch callback: \"%1\" error: %2")
                                                .arg(task->name, QString::fromLocal8Bit(e.what()));
                } catch (...) {
                    qWarning().noquote()
                        << QStringLiteral("XDispatch callback: \"%1\" error occurred")
                               .arg(task->name);
                }
            }
        }
        if (ran && task->waiter)
            task->waiter->ran.store(true);
        all = all && ran;
        XDispatchCallback::dispose(task);
    }
    return all;
}

void XDispatchWorker::runAhead()
{
    QList<XDispatchCallback *> ahead;
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        m_aheadQueued.store(false);
        for (qsizetype i = 0; i < m_queue.size();) {
            if (m_queue.at(i)->ahead) {
                ahead.append(m_queue.takeAt(i));
                continue;
            }
            ++i;
        }
    }
    execute(ahead);
}

void XDispatchWorker::close()
{
    QList<XDispatchCallback *> taken;
    bool first = false;
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        m_closed.store(true);
        for (qsizetype i = m_queue.size() - 1; i >= 0; --i) {
            XDispatchCallback *task = m_queue.at(i);
            if (survivesClose(task))
                continue;
            first = first || i == 0;
            taken.append(task);
            m_queue.removeAt(i);
        }
    }
    disposeTaken(taken, first, 1);
}

void XDispatchWorker::quitWhenDue()
{
    auto *record = new XDispatchCallback;
    record->owner = this;
    record->due = now();
    record->pinned = true;
    record->function = [this] { quitThread(); };
    enqueue(record, false);
}

bool XDispatchWorker::isIdle()
{
    if (!m_executeMutex.try_lock())
        return false;
    bool idle;
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        idle = m_queue.isEmpty() && m_batch.isEmpty();
    }
    m_executeMutex.unlock();
    return idle;
}

void XDispatchWorker::disposeTaken(QList<XDispatchCallback *> &taken, bool firstTaken, int permits)
{
    if (firstTaken) {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        if (!m_queue.isEmpty())
            wake();
    }
    for (XDispatchCallback *task : std::as_const(taken)) {
        if (permits > 1 && task->waiter) {
            task->waiter->semaphore.release(permits);
            task->waiter.reset();
        }
        XDispatchCallback::dispose(task);
    }
}

void XDispatchWorker::removeTask(
    XDispatchCallback *record, const std::shared_ptr<XDispatchWaiter> &waiter)
{
    QList<XDispatchCallback *> taken;
    bool first = false;
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        // Match the waiter too: a disposed record's slot may already hold another task.
        for (qsizetype i = m_queue.size() - 1; i >= 0; --i) {
            if (m_queue.at(i) == record && record->waiter == waiter) {
                first = i == 0;
                taken.append(record);
                m_queue.removeAt(i);
                break;
            }
        }
    }
    disposeTaken(taken, first, 1);
}

void XDispatchWorker::remove(QObject *owner, const QString &name, bool prefix)
{
    QObject *target = owner ? owner : this;
    const bool prefixMode = prefix || name.isEmpty();
    QList<XDispatchCallback *> taken;
    bool first = false;
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        for (qsizetype i = m_queue.size() - 1; i >= 0; --i) {
            XDispatchCallback *task = m_queue.at(i);
            if (task->owner.data() != target)
                continue;
            if (prefixMode ? !task->name.startsWith(name) : task->name != name)
                continue;
            first = first || i == 0;
            taken.append(task);
            m_queue.removeAt(i);
        }
    }
    disposeTaken(taken, first, 1);
}

void XDispatchWorker::removeAll(bool cancelWaiting)
{
    QList<XDispatchCallback *> taken;
    bool first = false;
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        for (qsizetype i = m_queue.size() - 1; i >= 0; --i) {
            XDispatchCallback *task = m_queue.at(i);
            if (!cancelWaiting && task->waiter)
                continue;
            first = first || i == 0;
            taken.append(task);
            m_queue.removeAt(i);
        }
    }
    disposeTaken(taken, first, cancelWaiting ? CancelPermits : 1);
}

bool XDispatchWorker::has(QObject *owner, const QString &name)
{
    QObject *target = owner ? owner : this;
    std::unique_lock<std::mutex> lock(m_queueMutex);
    for (const XDispatchCallback *task : std::as_const(m_queue)) {
        if (task->owner.data() == target && (name.isEmpty() || task->name == name))
            return true;
    }
    return false;
}

void XDispatchWorker::onThreadFinished()
{
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        m_stopped.store(true, std::memory_order_release);
    }
    // Nothing runs any more: every task goes now, releasing its waiter.
    runDue(nullptr, std::numeric_limits<qint64>::max());
    m_timer.stop();
    std::lock_guard<std::mutex> lock(m_link->mutex);
    m_link->thread = nullptr;
}

bool XDispatchWorker::runsOnOtherThread()
{
    std::lock_guard<std::mutex> lock(m_link->mutex);
    QThread *thread = m_link->thread;
    return thread && thread != QThread::currentThread() && thread->isRunning();
}

void XDispatchWorker::quitThread()
{
    std::lock_guard<std::mutex> lock(m_link->mutex);
    if (m_link->thread)
        m_link->thread->quit();
}

bool XDispatchWorker::syncCall(QObject *owner, std::function<void()> function, qint64 limit)
{
    if (isStopped())
        return false;
    if (!function && isIdle())
        return true;
    auto *record = new XDispatchCallback;
    record->owner = owner ? owner : this;
    record->due = now();
    record->function = std::move(function);
    return waitFor(record, limit);
}

bool XDispatchWorker::waitFor(XDispatchCallback *record, qint64 limit)
{
    auto waiter = std::make_shared<XDispatchWaiter>();
    record->waiter = waiter;
    // Held until the wait is over: the worker may lose its other holders meanwhile.
    const std::shared_ptr<XDispatchWorker> self = shared_from_this();
    enqueue(record, false);
    // From here on the record may be gone; only the shared waiter is ours.
    if (limit <= 0) {
        waiter->semaphore.acquire();
    } else {
        const QDeadlineTimer deadline(
            qMin<qint64>(limit, std::numeric_limits<int>::max()), Qt::CoarseTimer);
        if (!XCompat::tryAcquire(waiter->semaphore, 1, deadline)) {
            removeTask(record, waiter);
            return false;
        }
    }
    return waiter->ran.load() && waiter->semaphore.available() == 0;
}

bool XDispatchWorker::wait(QObject *owner, qint64 window, qint64 limit)
{
    if (isStopped())
        return false;
    auto carrier = std::make_shared<XDispatchCarrier>(shared_from_this());
    if (m_executeMutex.try_lock()) {
        takeDue(owner, window, carrier->tasks);
        m_executeMutex.unlock();
        if (carrier->tasks.isEmpty())
            return true;
    } else {
        takeDue(owner, window, carrier->tasks);
    }
    // Whether every carried task ran: one that a closed queue dropped was not served.
    auto served = std::make_shared<std::atomic_bool>(true);
    auto run = [carrier = std::move(carrier), served]() mutable {
        if (const std::shared_ptr<XDispatchWorker> w = carrier->worker.lock()) {
            if (!w->execute(carrier->tasks))
                served->store(false);
        }
    };
    return syncCall(owner, std::move(run), limit > 0 ? limit : qMax<qint64>(window, 300))
        && served->load();
}
