#pragma once

#include <QDBusMessage>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QVariantList>

#include <condition_variable>
#include <memory>
#include <mutex>

class TestDBusObject;

/*
 * A fake desktop service on the session bus: it owns its bus name on a connection and a thread
 * of its own (a fake on the blocked caller's thread could never answer), answers every method call
 * on its object path with a canned reply, and records each call. Set up from the test's thread;
 * the records may be read at any time. The thread makes and ends its connection itself and reports
 * through a standard mutex, so that no object crosses threads unseen by ThreadSanitizer.
 */
class TestDBusService
{
public:
    // Connects, owns `service` and serves `path`; check isValid().
    TestDBusService(const QString &service, const QString &path);
    ~TestDBusService();

    bool isValid() const;
    QString service() const;
    QString path() const;

    // The answer to the method `member`: these arguments (any number), or an error.
    // A member without an answer gets an empty reply.
    void setReply(const QString &member, const QVariantList &arguments);
    void setError(const QString &member, const QString &errorName, const QString &errorMessage);

    // The method calls received so far, in order.
    QList<QDBusMessage> calls() const;
    QList<QDBusMessage> calls(const QString &member) const;
    void clearCalls();

    // Emits a signal from this service's own connection, so its sender owns the name.
    bool emitSignal(const QString &interface, const QString &name, const QVariantList &arguments,
        const QString &path = QString());
    // Emits the same from a connection that owns no name.
    static bool emitSignalFromStranger(const QString &path, const QString &interface,
        const QString &name, const QVariantList &arguments);

private:
    friend class TestDBusObject;

    struct Answer
    {
        QVariantList arguments;
        QString errorName;
        QString errorMessage;
    };

    // The fake's thread: connects, registers, serves until quit, then ends the connection.
    void serve();

    QString m_service;
    QString m_path;
    QString m_connectionName;
    std::unique_ptr<QThread> m_thread;
    std::mutex m_readyMutex;
    std::condition_variable m_readyChanged;
    bool m_ready = false;
    bool m_valid = false;
    mutable QMutex m_mutex;
    QHash<QString, Answer> m_answers;
    QList<QDBusMessage> m_calls;
};
