#include "testworkerthread.h"

#include <QObject>
#include <QThread>

#include <atomic>

quint16 startWorkerThread(
    QThread **thread, QObject *worker, const QString &name, const std::function<quint16()> &listen)
{
    *thread = new QThread;
    (*thread)->setObjectName(name);
    worker->moveToThread(*thread);
    // Atomic and made before the thread starts: Qt's blocking call orders the worker thread's
    // store with this thread's load out of ThreadSanitizer's sight, the start orders the first
    // write.
    std::atomic<quint16> port{0};
    (*thread)->start();
    QMetaObject::invokeMethod(
        worker, [&port, &listen] { port = listen(); }, Qt::BlockingQueuedConnection);
    return port.load();
}

void stopWorkerThread(QThread *thread, QObject *worker, const std::function<void()> &close)
{
    QMetaObject::invokeMethod(
        worker,
        [worker, close] {
            close();
            delete worker;
        },
        Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete thread;
}
