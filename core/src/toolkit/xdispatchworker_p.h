#pragma once

#include "xdispatchcallback_p.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QRecursiveMutex>

#include <atomic>
#include <functional>

class QThread;

// Owns one dispatcher's queue and runs it on the thread it lives in. Queue operations may be
// called from any thread; process(), timerEvent() and customEvent() run on the worker's thread.
class XDispatchWorker : public QObject
{
public:
    explicit XDispatchWorker(QThread *thread);
    ~XDispatchWorker() override;

    void enqueue(XDispatchCallback *record, bool unique);
    void wake();
    void runDue(QObject *owner, qint64 window);
    void takeDue(QObject *owner, qint64 window, QList<XDispatchCallback *> &target);
    void execute(QList<XDispatchCallback *> &list);
    bool isIdle();
    void removeTask(XDispatchCallback *record, const std::shared_ptr<XDispatchWaiter> &waiter);
    void remove(QObject *owner, const QString &name, bool prefix);
    void removeAll(bool cancelWaiting);
    bool has(QObject *owner, const QString &name);
    qint64 now() const { return m_clock.elapsed(); }
    bool isStopped() const { return m_stopped.load(std::memory_order_acquire); }

    bool syncCall(QObject *owner, std::function<void()> function, qint64 limit);
    bool waitFor(XDispatchCallback *record, qint64 limit);
    bool wait(QObject *owner, qint64 window);

protected:
    void timerEvent(QTimerEvent *event) override;
    void customEvent(QEvent *event) override;

private:
    void onThreadFinished();
    void process();
    void disposeTaken(QList<XDispatchCallback *> &taken, bool firstTaken, int permits);

    QMutex m_queueMutex;
    QList<XDispatchCallback *> m_queue;
    QList<XDispatchCallback *> m_batch;
    QBasicTimer m_timer;
    QElapsedTimer m_clock; // started once in the constructor; reading it needs no lock
    std::atomic_bool m_stopped{false};
    std::atomic_bool m_wakePending{false};
    QRecursiveMutex m_executeMutex;
};
