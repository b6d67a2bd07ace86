#pragma once

#include "torvel_export.h"

#include <QDateTime>
#include <QEnableSharedFromThis>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <memory>

class QObject;
class QThread;
class QThreadPool;
class XDispatchPrivate;

/*
 * A queue of named tasks run one after the other, in order of due time, on one thread.
 *
 * Every task belongs to an owner object (held weakly: a task whose owner is gone is dropped
 * unrun) and carries a name, so that "unique" posts replace a queued task of the same owner
 * and name, and remove() can cancel one task or a family ("download." as a prefix).
 *
 * Posting, removing and querying may be done from any thread. Dispatchers are handled through
 * QSharedPointer; a dispatcher made with a name owns a thread of that name.
 *
 * Lifetimes across threads: a QPointer only guards objects that are destroyed on the thread that
 * reads it. Whatever another thread may destroy is reached here through shared ownership (the
 * worker is shared with blocked callers; the thread object only under a lock that its end takes
 * too) or through a queued delivery whose receiver is that object, so that Qt drops it when the
 * object dies. Task owners are held weakly: a task whose owner is gone when it falls due is
 * dropped; an owner that lives in another thread must outlive its running tasks.
 */
class TORVEL_EXPORT XDispatch : public QEnableSharedFromThis<XDispatch>
{
public:
    using Function = std::function<void()>;

    // Runs its tasks on the calling thread.
    XDispatch();
    // Runs its tasks on the given thread, which it does not own.
    explicit XDispatch(QThread *thread);
    // Runs its tasks on the other dispatcher's thread and keeps that dispatcher alive.
    explicit XDispatch(const QSharedPointer<XDispatch> &parent);
    // Creates and starts a thread of its own, named after the given name.
    explicit XDispatch(const QString &name);
    virtual ~XDispatch();

    XDispatch(const XDispatch &) = delete;
    XDispatch &operator=(const XDispatch &) = delete;

    // The thread the tasks run on (the main thread once the worker is gone).
    QThread *thread() const;
    // The object that owns tasks posted with a null owner; lives in thread(). Null once gone.
    QObject *context() const;

    // Posting takes the function by value and moves it into the task: pass a temporary (or
    // std::move) to avoid a copy.
    void post(QObject *owner, const QString &name, Function function);
    void postUnique(QObject *owner, const QString &name, Function function);
    void postLater(QObject *owner, const QString &name, qint64 delayMs, Function function);
    void postUniqueLater(QObject *owner, const QString &name, qint64 delayMs, Function function);
    void postAtTime(QObject *owner, const QString &name, const QDateTime &time, Function function);
    void postUniqueAtTime(
        QObject *owner, const QString &name, const QDateTime &time, Function function);
    void postAtFront(QObject *owner, const QString &name, Function function);
    // As postAtFront, and ahead of the tasks of the run in progress that have not started: a run
    // takes every task due at once, so a task at the front would wait for all of them.
    void postAhead(QObject *owner, const QString &name, Function function);

    // Removes the owner's queued tasks named `name`; with `prefix` (or an empty name) every task
    // whose name starts with it. Callers blocked on a removed task are released.
    void remove(QObject *owner, const QString &name, bool prefix = false);
    // Removes every queued task. Without `cancelWaiting` the tasks that a blocked caller waits on
    // stay queued; with it they are removed too and those callers report failure.
    void removeAll(bool cancelWaiting = false);
    // Whether the owner has a queued task of that name (any name when empty).
    bool has(QObject *owner, const QString &name) const;
    // From now on only tasks posted ahead and tasks that a blocked caller waits for run; every
    // other task, queued, due in the run in progress or posted later, is dropped unrun. For an
    // owner that ends its work but must still finish what is posted ahead (its writes).
    void close();

    // Runs the function on the dispatcher's thread and blocks until it ran. Returns true only
    // when it ran: false when its owner was gone, it was removed or cancelled, or the
    // dispatcher ended first. On the dispatcher's own thread, on a thread that is not running
    // and while the application closes down, the owner's due tasks and then the function run
    // inline. An empty function is a barrier for the tasks due before it. From the start of the
    // program's end (stopAtEnd) it waits at most until the end's bound and returns false after.
    bool sync(QObject *owner, Function function);
    // Runs the owner's tasks that fall due within `windowMs` now and waits for them, at most
    // max(windowMs, 300) ms when called from another thread, and not past the end's bound.
    bool wait(QObject *owner, qint64 windowMs);

    static QSharedPointer<XDispatch> main();
    // The shared dispatcher of that name; it lives while somebody holds it.
    static QSharedPointer<XDispatch> global(const QString &name);
    static bool isMainThread();

    // Background functions run on a pool of ours, which the program's end waits for within its
    // bound: Qt waits for its global pool without limit when the application object goes.
    static QThreadPool *backgroundPool();
    static void runInBackground(Function function);
    // Runs on the thread pool only if the owner still exists when the run starts.
    static void runInBackground(QObject *owner, Function function);
    // Runs in the context's thread: at once when called there, else on a later event-loop turn
    // (and not at all when the context is destroyed first).
    static void runInContext(QObject *context, Function function);
    static void runInContextLater(QObject *context, qint64 delayMs, Function function);
    // Main thread: `stop` runs on the main thread when the application object goes, before the
    // process waits for its background work (a bounded wait), while `owner` exists: the owner
    // ends its background work there. `atBound` runs there too once that wait is over (all done,
    // or the end's bound nearly spent, leaving the threads a share to finish): the owner cuts
    // what still runs and stores what must outlive it. Neither may block.
    static void stopAtEnd(QObject *owner, Function stop, Function atBound = {});

private:
    std::unique_ptr<XDispatchPrivate> const d;
};
