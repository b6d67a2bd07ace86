#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class QObject;
class QThread;

// The thread of a test helper's worker (TestServer's, TestProxy's): the worker serves there, so
// that the test's thread may block meanwhile.

// Starts a thread of that name with the worker (which has no parent) on it, and sets `*thread`.
// Runs `listen` there, waiting for it; returns what it returned (a port, 0 when it failed).
quint16 startWorkerThread(
    QThread **thread, QObject *worker, const QString &name, const std::function<quint16()> &listen);
// Runs `close` on the worker's thread and deletes the worker there; then ends and deletes the
// thread.
void stopWorkerThread(QThread *thread, QObject *worker, const std::function<void()> &close);
