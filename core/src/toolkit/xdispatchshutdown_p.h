#pragma once

#include <memory>

class QThread;
class XDispatchWorker;

/*
 * The end of the process's background work while the application object goes: the global thread
 * pool and every thread that a dispatcher owns. Qt's own order is the wrong one for us: it runs
 * the post routines (which delete the singletons and end the environment with its logger) before
 * it waits for the pool, and it never waits for dispatcher threads. endBackgroundWork() runs as
 * the first post routine (keepFirst()) and again right before the environment ends, so that no
 * task runs while a singleton or the logger is being destroyed.
 */
class XDispatchShutdown
{
public:
    XDispatchShutdown() = delete;

    // How long the dispatcher threads get, together, to run their due tasks and end.
    static constexpr int ThreadsTimeoutMs = 3000;

    // Any thread: a dispatcher thread that endBackgroundWork() ends. Forgotten when it finishes.
    static void addThread(QThread *thread, const std::shared_ptr<XDispatchWorker> &worker);
    // Any thread: a dispatcher thread that keeps running to the very end (the logger's, which
    // writes the last lines and is ended by its owner).
    static void spareThread(QThread *thread);

    // Any thread: registers endBackgroundWork() again, so that it runs before every post routine
    // registered so far (Qt runs them last registered first).
    static void keepFirst();

    // Main thread, while the application object goes (or after it): waits for the global thread
    // pool, lets each dispatcher thread run the tasks due now, then ends those threads and waits
    // for them (at most ThreadsTimeoutMs together), and waits for the pool once more.
    static void endBackgroundWork();
};
