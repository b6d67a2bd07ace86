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

#include <memory>
#include <utility>

// What a setter's write keeps on success: done once, by the write or by the end, whichever comes
// first; the other waits until it is done.
class LvWriteCommit
{
public:
    explicit LvWriteCommit(std::function<void()> function) : m_function(std::move(function)) { }

    void run()
    {
        QMutexLocker lock(&m_mutex);
        if (std::exchange(m_done, true))
            return;
        if (m_function)
            m_function();
    }

private:
    QMutex m_mutex;
    bool m_done = false;
    std::function<void()> m_function;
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

    void queueWrite(QObject *owner, const QString &key, std::function<void()> task, quint64 id,
        std::shared_ptr<LvWriteCommit> commit = {})
    {
        queue->remove(owner, key);
        QMutexLocker lock(&mutex);
        if (ended)
            return;
        dropWaiting(owner, key, id);
        writes.append({owner, owner, key, std::move(task), id, std::move(commit)});
        if (!drainPosted) {
            drainPosted = true;
            queue->postAtFront(nullptr, QString(), [this] { drain(); });
        }
    }

    // Every waiting write, in asking order, also those asked for meanwhile: the queue runs the
    // tasks that were due together as one run, so a second front task would come after them.
    void drain()
    {
        for (;;) {
            Write write;
            {
                QMutexLocker lock(&mutex);
                if (writes.isEmpty()) {
                    drainPosted = false;
                    return;
                }
                write = writes.takeFirst();
                running = write;
            }
            // A write whose owner is gone is dropped, as queued tasks are.
            if (!write.owner || write.guard)
                write.task();
            QMutexLocker lock(&mutex);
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
            if (write()) {
                commit->run();
            } else {
                qWarning().noquote()
                    << QStringLiteral("[%1] %2 failed:").arg(tag, key) << value << "kept" << name;
            }
            if (changed)
                changed();
        };
    }

    const QSharedPointer<XDispatch> queue;
    const QString monitorName;
    mutable QMutex mutex;
    QList<Write> writes;
    bool drainPosted = false;
    bool ended = false;
    // The write the drain runs at this moment.
    Write running;
    quint64 lastId = 0;
    // Per owner and key: the write that carries the pending value, and the value.
    QHash<QPair<QObject *, QString>, QPair<quint64, QVariant>> requested;
};

LvWriteQueue::LvWriteQueue(const QSharedPointer<XDispatch> &queue, const QString &monitorName)
    : d(std::make_unique<LvWriteQueuePrivate>(queue, monitorName))
{ }

LvWriteQueue::~LvWriteQueue() = default;

void LvWriteQueue::post(QObject *owner, const QString &key, std::function<void()> task)
{
    d->queueWrite(owner, key, std::move(task), 0);
}

void LvWriteQueue::postWrite(QObject *owner, const QString &key, const QVariant &value,
    std::function<bool()> write, std::function<void()> commit, std::function<void()> changed)
{
    quint64 id = 0;
    {
        QMutexLocker lock(&d->mutex);
        if (d->ended)
            return;
        id = ++d->lastId;
        d->requested.insert({owner, key}, {id, value});
    }
    auto kept = std::make_shared<LvWriteCommit>(std::move(commit));
    d->queueWrite(owner, key,
        d->valueWrite(owner, key, value, std::move(write), kept, std::move(changed)), id, kept);
}

void LvWriteQueue::sendWrite(QObject *owner, const QString &key, const QVariant &value,
    std::function<bool()> write, std::function<void()> commit, std::function<void()> changed)
{
    d->queue->remove(owner, key);
    {
        QMutexLocker lock(&d->mutex);
        d->dropWaiting(owner, key, 0);
    }
    d->valueWrite(owner, key, value, std::move(write),
        std::make_shared<LvWriteCommit>(std::move(commit)), std::move(changed))();
}

void LvWriteQueue::end()
{
    QList<std::shared_ptr<LvWriteCommit>> commits;
    {
        QMutexLocker lock(&d->mutex);
        d->ended = true;
        // Only the running write's value counts: its write is the one that may not be done.
        if (d->running.commit && (!d->running.owner || d->running.guard))
            commits.append(d->running.commit);
        for (qsizetype i = 0; i < d->writes.size();) {
            const LvWriteQueuePrivate::Write &write = d->writes.at(i);
            if (!write.commit) {
                ++i;
                continue;
            }
            if (!write.owner || write.guard)
                commits.append(write.commit);
            d->writes.removeAt(i);
        }
        d->requested.clear();
        // The writes without a value keep what they do in their task: they run still, ahead
        // of anything else, also when the queue was emptied meanwhile.
        if (!d->writes.isEmpty()) {
            d->drainPosted = true;
            d->queue->postAtFront(nullptr, QString(), [d = d.get()] { d->drain(); });
        }
    }
    // In asking order: the running write's value first, so that a newer one of the same key
    // lands after it.
    for (const std::shared_ptr<LvWriteCommit> &commit : std::as_const(commits))
        commit->run();
}

QVariant LvWriteQueue::requestedValue(
    QObject *owner, const QString &key, const QVariant &committed) const
{
    QMutexLocker lock(&d->mutex);
    const auto it = d->requested.constFind({owner, key});
    return it == d->requested.cend() ? committed : it->second;
}
