#include "lvwritequeue.h"

#include "lvutils.h"
#include "xdispatch.h"

#include <QDebug>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// The owner and key whose setter takeValue runs on this thread.
struct Taking
{
    QObject *owner = nullptr;
    const QString *key = nullptr;
};

thread_local Taking taking;

} // namespace

// How a setter's write ends, once: landed (`commit`), refused by the monitor, or kept by the end
// without its write (`keep`), whichever comes first; the others wait until that is done and then
// do nothing.
class LvWriteCommit
{
public:
    LvWriteCommit(std::function<void()> commit, std::function<void()> keep)
        : m_commit(std::move(commit)), m_keep(std::move(keep))
    { }

    // Whether the commit ran here.
    bool land() { return finish(m_commit); }
    // Whether the refusal ended the write here: then nothing keeps its value any more.
    bool refuse() { return finish(nullptr); }
    // Whether the value was kept here (the write had not ended, and there is something to keep).
    bool keep() { return finish(m_keep) && m_keep; }

private:
    bool finish(const std::function<void()> &function)
    {
        QMutexLocker lock(&m_mutex);
        if (std::exchange(m_done, true))
            return false;
        if (function)
            function();
        return true;
    }

    mutable QMutex m_mutex;
    bool m_done = false;
    std::function<void()> m_commit;
    std::function<void()> m_keep;
};

class LvWriteQueuePrivate
{
public:
    LvWriteQueuePrivate(const QSharedPointer<XDispatch> &queue, const QString &monitorName)
        : queue(queue), monitorName(monitorName)
    { }

    struct Write
    {
        QObject *owner = nullptr;
        QPointer<QObject> guard;
        QString key;
        std::function<void()> task;
        quint64 id = 0;
        std::shared_ptr<LvWriteCommit> commit;
        QVariant value;
    };

    // Drops the owner's waiting writes named `key` (every one for an empty key) with the values
    // they carry, unless the value is the one of write `keep`. Under the lock.
    void dropWaiting(QObject *owner, const QString &key, quint64 keep)
    {
        for (qsizetype i = writes.size() - 1; i >= 0; --i) {
            const Write &w = writes.at(i);
            if (w.owner != owner || (!key.isEmpty() && w.key != key))
                continue;
            const auto it = requested.constFind({w.owner, w.key});
            if (it != requested.cend() && it->first == w.id && it->first != keep)
                requested.erase(it);
            writes.removeAt(i);
        }
    }

    // Queues a write; a setter's (`value` valid) takes its value pending under the same lock, so
    // that of two threads writing one key the one that took its value last is queued last.
    void queueWrite(QObject *owner, const QString &key, std::function<void()> task,
        const QVariant &value = QVariant(), std::shared_ptr<LvWriteCommit> commit = {})
    {
        queue->remove(owner, key);
        const std::lock_guard<std::mutex> lock(mutex);
        if (closed)
            return;
        quint64 id = 0;
        if (commit) {
            id = ++lastId;
            requested.insert({owner, key}, {id, value});
        }
        dropWaiting(owner, key, id);
        writes.append({owner, owner, key, std::move(task), id, std::move(commit), value});
        if (!drainPosted) {
            drainPosted = true;
            queue->postAhead(nullptr, QString(), [this] { drain(); });
        }
    }

    // Every waiting write, in asking order, also those asked for meanwhile.
    void drain()
    {
        for (;;) {
            Write write;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (writes.isEmpty()) {
                    drainPosted = false;
                    idle.notify_all();
                    return;
                }
                write = writes.takeFirst();
                running = write;
            }
            // A write whose owner is gone is dropped, as queued tasks are.
            if (!write.owner || write.guard)
                write.task();
            const std::lock_guard<std::mutex> lock(mutex);
            running = Write();
            const auto it = requested.constFind({write.owner, write.key});
            if (it != requested.cend() && it->first == write.id)
                requested.erase(it);
        }
    }

    std::function<void()> valueWrite(QObject *owner, const QString &key, const QVariant &value,
        std::function<bool()> write, std::shared_ptr<LvWriteCommit> commit,
        std::function<void()> changed) const
    {
        return [tag = LvUtils::className(owner), key, value, write = std::move(write),
                   commit = std::move(commit), changed = std::move(changed), name = monitorName] {
            const bool written = write();
            // Kept by the end meanwhile: the end has said all there is to say of it.
            if (written ? !commit->land() : !commit->refuse())
                return;
            if (!written) {
                qWarning().noquote() << QStringLiteral("[%1] %2 failed:").arg(tag, key) << value
                                     << "not written, nothing stored" << name;
            }
            if (changed)
                changed();
        };
    }

    void count(QObject *owner, const QString &key)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ++asked[{owner, key}];
    }

    static void take(const std::function<void()> &commit, const std::function<void()> &changed)
    {
        if (commit)
            commit();
        if (changed)
            changed();
    }

    const QSharedPointer<XDispatch> queue;
    const QString monitorName;
    // The standard mutex and condition variable, not Qt's: a waiter's release and retake of the
    // lock then happen where ThreadSanitizer sees them.
    mutable std::mutex mutex;
    // Woken when the drain has run every write.
    std::condition_variable idle;
    QList<Write> writes;
    bool drainPosted = false;
    bool closed = false;
    // The write the drain runs at this moment.
    Write running;
    quint64 lastId = 0;
    // Per owner and key: the write that carries the pending value, and the value.
    QHash<QPair<QObject *, QString>, QPair<quint64, QVariant>> requested;
    // Per owner and key: how many setters' writes were asked for.
    QHash<QPair<QObject *, QString>, quint64> asked;
};

LvWriteQueue::LvWriteQueue(const QSharedPointer<XDispatch> &queue, const QString &monitorName)
    : d(std::make_unique<LvWriteQueuePrivate>(queue, monitorName))
{ }

LvWriteQueue::~LvWriteQueue() = default;

void LvWriteQueue::post(QObject *owner, const QString &key, std::function<void()> task)
{
    d->queueWrite(owner, key, std::move(task));
}

void LvWriteQueue::postWrite(QObject *owner, const QString &key, const QVariant &value,
    std::function<bool()> write, std::function<void()> commit, std::function<void()> changed,
    std::function<void()> keep)
{
    if (LvWriteQueue::isTaken(owner, key)) {
        d->take(commit, changed);
        return;
    }
    d->count(owner, key);
    auto ends = std::make_shared<LvWriteCommit>(std::move(commit), std::move(keep));
    d->queueWrite(owner, key,
        d->valueWrite(owner, key, value, std::move(write), ends, std::move(changed)), value, ends);
}

void LvWriteQueue::sendWrite(QObject *owner, const QString &key, const QVariant &value,
    std::function<bool()> write, std::function<void()> commit, std::function<void()> changed,
    std::function<void()> keep)
{
    if (LvWriteQueue::isTaken(owner, key)) {
        d->take(commit, changed);
        return;
    }
    d->count(owner, key);
    d->queue->remove(owner, key);
    {
        const std::lock_guard<std::mutex> lock(d->mutex);
        if (d->closed)
            return;
        d->dropWaiting(owner, key, 0);
    }
    d->valueWrite(owner, key, value, std::move(write),
        std::make_shared<LvWriteCommit>(std::move(commit), std::move(keep)), std::move(changed))();
}

void LvWriteQueue::close()
{
    const std::lock_guard<std::mutex> lock(d->mutex);
    d->closed = true;
}

QList<LvWriteQueue::Kept> LvWriteQueue::keepUnwritten()
{
    QList<LvWriteQueuePrivate::Write> cut;
    {
        const std::lock_guard<std::mutex> lock(d->mutex);
        d->closed = true;
        // The running write's value first, so that a newer one of the same key comes after it.
        if (d->running.commit && (!d->running.owner || d->running.guard))
            cut.append(d->running);
        for (const LvWriteQueuePrivate::Write &write : std::as_const(d->writes)) {
            if (write.commit && (!write.owner || write.guard))
                cut.append(write);
        }
        d->writes.clear();
        d->requested.clear();
    }
    QList<Kept> kept;
    for (const LvWriteQueuePrivate::Write &write : std::as_const(cut)) {
        if (write.commit->keep())
            kept.append({write.owner, write.key, write.value});
    }
    return kept;
}

bool LvWriteQueue::waitForWrites(QDeadlineTimer deadline)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    const auto idle = [this] { return !d->drainPosted; };
    if (deadline.isForever()) {
        d->idle.wait(lock, idle);
        return true;
    }
    return d->idle.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(), idle);
}

QVariant LvWriteQueue::requestedValue(
    QObject *owner, const QString &key, const QVariant &committed) const
{
    const std::lock_guard<std::mutex> lock(d->mutex);
    const auto it = d->requested.constFind({owner, key});
    return it == d->requested.cend() ? committed : it->second;
}

quint64 LvWriteQueue::askedWrites(QObject *owner, const QString &key) const
{
    const std::lock_guard<std::mutex> lock(d->mutex);
    return d->asked.value({owner, key});
}

void LvWriteQueue::takeValue(QObject *owner, const QString &key, const std::function<void()> &set)
{
    const Taking before = std::exchange(taking, Taking{owner, &key});
    set();
    taking = before;
}

bool LvWriteQueue::isTaken(QObject *owner, const QString &key)
{
    return taking.key && taking.owner == owner && *taking.key == key;
}
