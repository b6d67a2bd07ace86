#pragma once

#include "lvshared_export.h"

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
 * Writes run in the order asked, all of them before the next task of the queue that was not a
 * write. A newer write of the same owner and key replaces the waiting one and goes behind the
 * writes already waiting; an empty key replaces every waiting write of the owner. A write whose
 * owner is gone by its turn is dropped.
 *
 * postWrite carries a value: it is pending from the call until its write ran (or was replaced),
 * and requestedValue answers it meanwhile, so that a setter comparing with it turns A->B->A into
 * one write of A and does not queue a value already waiting. On the queue `write` calls the
 * hardware; true runs `commit` (keep the member and its setting), false logs a warning and keeps
 * nothing; `changed` (the change signal) runs in both cases, so that a view snaps back after a
 * failure.
 *
 * At the program's end, end() keeps what was asked for without waiting for the bus: the value of
 * every setter's write not yet done (also the one running) is committed on the caller's thread,
 * in asking order, and those writes are dropped; writes without a value, which keep what they do
 * in their task, stay queued ahead of everything else. Writes asked for after it are ignored. A
 * commit runs once, by its write or by end().
 *
 * Threads: every call may come from any thread. Writes, commits and change signals run on the
 * queue's thread, except those of sendWrite, which run on the caller's. The queue must outlive
 * this object, and its owner removes the queue's tasks before destroying it.
 */
class LVSHARED_EXPORT LvWriteQueue
{
public:
    // `monitorName` names the monitor in the log of a failed write.
    LvWriteQueue(const QSharedPointer<XDispatch> &queue, const QString &monitorName);
    ~LvWriteQueue();

    // A write without a value: replaces the owner's waiting write named `key` and queues `task`.
    void post(QObject *owner, const QString &key, std::function<void()> task);
    // A setter's write, its value pending until the write ran.
    void postWrite(QObject *owner, const QString &key, const QVariant &value,
        std::function<bool()> write, std::function<void()> commit, std::function<void()> changed);
    // As postWrite, run here at once: the owner's waiting write named `key` is dropped first, so
    // that an older value cannot land after this one.
    void sendWrite(QObject *owner, const QString &key, const QVariant &value,
        std::function<bool()> write, std::function<void()> commit, std::function<void()> changed);
    // At the end: commits the values of the waiting setters' writes and of the running one, as
    // if they had succeeded, and drops those writes; later writes are ignored. Call it on the
    // owners' thread.
    void end();
    // The value last asked for with postWrite and not yet written, else `committed`.
    QVariant requestedValue(QObject *owner, const QString &key, const QVariant &committed) const;

private:
    Q_DISABLE_COPY_MOVE(LvWriteQueue)
    std::unique_ptr<LvWriteQueuePrivate> const d;
};
