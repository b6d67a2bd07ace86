#pragma once

#include <QDeadlineTimer>
#include <QtGlobal>

#include <functional>
#include <memory>

class QObject;
class QThread;
class XDispatchWorker;

/*
 * The end of the process's background work while the application object goes: first the owners
 * stop their own work (addStop), then the background pool (XDispatch::backgroundPool) and every
 * thread that a dispatcher owns get one bound, together, to finish: each thread runs the tasks
 * due then and ends, all at once, while the pool is waited for. ThreadShareMs before the bound
 * the owners cut what still runs (addStop's atBound), which leaves the threads that share to
 * end; what is left at the bound is named in the log. The bound is set once per application
 * object; whatever waits during the end (XDispatch::sync and wait, the environment's end) takes
 * it. Qt's own order is the wrong one for us: it runs the post routines (which delete the
 * singletons and end the environment with its logger) before it waits for its global pool, and
 * it never waits for dispatcher threads. endBackgroundWork() runs as the first post routine
 * (keepFirst()) and again right before the environment ends, for what was registered meanwhile,
 * so that no task runs while a singleton or the logger is being destroyed.
 */
class XDispatchShutdown
{
public:
    XDispatchShutdown() = delete;

    // How long the end waits, in all, for the pool and the dispatcher threads once their owners
    // have stopped their work.
    static constexpr int EndTimeoutMs = 1000;
    // What is left of the bound to the threads once the owners have cut their work.
    static constexpr int ThreadShareMs = 250;

    // Any thread: a dispatcher thread that endBackgroundWork() ends. Forgotten when it finishes.
    static void addThread(QThread *thread, const std::shared_ptr<XDispatchWorker> &worker);
    // Any thread: a dispatcher thread that keeps running to the very end (the logger's, which
    // writes the last lines and is ended by its owner).
    static void spareThread(QThread *thread);

    // Main thread: `stop` runs once, on the main thread, when the end begins, before anything
    // is waited for, while `owner` exists (forgotten when it goes); `atBound` once the wait is
    // over, all done or ThreadShareMs before the bound.
    static void addStop(
        QObject *owner, std::function<void()> stop, std::function<void()> atBound = {});

    // Any thread: registers endBackgroundWork() again, so that it runs before every post routine
    // registered so far (Qt runs them last registered first).
    static void keepFirst();

    // Any thread: whether the end has begun; from then on work that can be cut short ends.
    static bool hasBegun();
    // Any thread: the end's one bound; forever before the end has begun.
    static QDeadlineTimer deadline();
    // Any thread: a pool task of `owner` is posted; its token, for poolTaskDone() once it has
    // run or been dropped.
    static quint64 addPoolTask(QObject *owner);
    static void poolTaskDone(quint64 token);
    // Main thread, once the end's wait is over: whether work that still ran at the bound may use
    // `object`, which must then stay, never freed. A pool task keeps its owner and the objects
    // that would delete it (its ancestors); a dispatcher thread, whose tasks name no owner that
    // the end can tell, keeps everything.
    static bool keeps(const void *object);

    // Main thread, while the application object goes (or after it): runs the owners' stops,
    // asks each dispatcher thread to run the tasks due now and end, waits for the pool and the
    // threads, runs the owners' atBound, waits again, all within EndTimeoutMs from the first
    // call; logs what still runs after that. A later call of the same end does the same for
    // what was registered since, within the same bound.
    static void endBackgroundWork();
};
