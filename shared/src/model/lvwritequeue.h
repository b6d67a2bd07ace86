#pragma once

#include "lvshared_export.h"

#include <QDeadlineTimer>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class LvWriteQueuePrivate;
class QObject;
class XDispatch;

/*
 * The hardware writes of one monitor, run on the monitor's queue ahead of its other work.
 *
 * Writes run in the order asked, before any task of the queue that was not a write and has not
 * started, also one due in the same run as the task in flight (XDispatch::postAhead): a write
 * waits for the task in flight at most. A newer write of the same owner and key replaces the
 * waiting one and goes behind the writes already waiting; an empty key replaces every waiting
 * write of the owner. A write whose owner is gone by its turn is dropped.
 *
 * postWrite carries a value: it is pending from the call until its write ran (or was replaced),
 * and requestedValue answers it meanwhile, so that a setter comparing with it turns A->B->A into
 * one write of A and does not queue a value already waiting. On the queue `write` calls the
 * hardware; true runs `commit` (what follows a write that landed: keep the member, store the
 * setting, report the use), false logs a warning and keeps nothing; `changed` (the change signal)
 * runs in both cases, so that a view snaps back after a failure. `keep` stores the value asked
 * for and nothing else: the program's end runs it in place of the write that the end's bound cut.
 *
 * At the program's end, close() takes no more writes, and those waiting run still, first; then,
 * when the end's bound for them has passed, keepUnwritten() keeps the value asked for by every
 * setter's write not done (also the one running), on the caller's thread and in asking order,
 * and drops the rest; a write cut then says nothing more. A setter's write ends once: landed
 * (commit), failed, or kept.
 *
 * Threads: every call may come from any thread. Writes, commits and change signals run on the
 * queue's thread, except those of sendWrite, which run on the caller's. The queue must outlive
 * this object, and its owner removes the queue's tasks before destroying it.
 */
class LVSHARED_EXPORT LvWriteQueue
{
public:
    // A setter's write that the end cut, its value stored as asked.
    struct Kept
    {
        QObject *owner = nullptr;
        QString key;
        QVariant value;
    };

    // `monitorName` names the monitor in the log of a failed write.
    LvWriteQueue(const QSharedPointer<XDispatch> &queue, const QString &monitorName);
    ~LvWriteQueue();

    // A write without a value: replaces the owner's waiting write named `key` and queues `task`.
    void post(QObject *owner, const QString &key, std::function<void()> task);
    // A setter's write, its value pending until the write ran.
    void postWrite(QObject *owner, const QString &key, const QVariant &value,
        std::function<bool()> write, std::function<void()> commit, std::function<void()> changed,
        std::function<void()> keep);
    // As postWrite, run here at once: the owner's waiting write named `key` is dropped first, so
    // that an older value cannot land after this one.
    void sendWrite(QObject *owner, const QString &key, const QVariant &value,
        std::function<bool()> write, std::function<void()> commit, std::function<void()> changed,
        std::function<void()> keep);
    // The end begins: writes asked from now on are ignored; the waiting ones still run first.
    void close();
    // The end's bound for the writes has passed: keeps the value asked for by the running
    // setter's write and the waiting ones, in asking order, without their writes, and drops
    // every waiting write. Call it on the owners' thread, then cut the write in flight short.
    // Returns the writes whose values were kept, in that order.
    QList<Kept> keepUnwritten();
    // Any thread but the queue's: waits until no write waits or runs, at most until `deadline`.
    // Whether none does.
    bool waitForWrites(QDeadlineTimer deadline);
    // The value last asked for with postWrite and not yet written, else `committed`.
    QVariant requestedValue(QObject *owner, const QString &key, const QVariant &committed) const;
    // How many writes of the owner's `key` were asked for (postWrite, sendWrite) so far.
    quint64 askedWrites(QObject *owner, const QString &key) const;
    // Runs `set`, a setter called on this thread: a write of the owner's `key` that it asks for
    // goes to no monitor; its value is taken as the monitor's, as a read would (commit, then
    // changed), and counts as no write asked for.
    void takeValue(QObject *owner, const QString &key, const std::function<void()> &set);
    // Whether takeValue runs a setter of the owner's `key` on this thread now.
    static bool isTaken(QObject *owner, const QString &key);

private:
    Q_DISABLE_COPY_MOVE(LvWriteQueue)
    std::unique_ptr<LvWriteQueuePrivate> const d;
};
