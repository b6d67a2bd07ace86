#pragma once

#include "xenablepooledallocation.h"

#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// A blocked caller's side of a queued task. It lives on the heap and is shared with the task
// record, so a caller that gave up waiting never leaves the worker a dangling semaphore.
struct XDispatchWaiter
{
    QSemaphore semaphore;
    std::atomic_bool ran{false};
};

// One queued task.
struct XDispatchCallback : public XEnablePooledAllocation<XDispatchCallback, 4096>
{
    QPointer<QObject> owner;
    QString name;
    qint64 due = 0; // -1: put me at the front
    // Runs before the tasks of the run in progress that have not started (postAhead).
    bool ahead = false;
    // Runs on a closed queue too (the thread's own end).
    bool pinned = false;
    std::function<void()> function;
    std::shared_ptr<XDispatchWaiter> waiter;

    // Releases the waiter (if any) with the given permits, then frees the record.
    static void dispose(XDispatchCallback *record, int permits = 1)
    {
        if (record->waiter)
            record->waiter->semaphore.release(permits);
        delete record;
    }
};
