/*
 * Serves canned D-Bus answers from a thread of its own. The constructor starts serve() on that
 * thread and blocks until it reports whether connecting and registering worked; the destructor
 * ends its event loop and waits for it. Between the two, TestDBusObject records each method call
 * and looks up its answer under m_mutex, which the setters and the readers of the records lock as
 * well. Signals go out through sendAndSettle(), which returns after the bus has answered.
 */
#include "testdbusservice.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QUuid>

namespace {

// Sends the signal, then waits for the bus to answer this connection once: by then the bus has
// passed the signal on, so a later message from any connection arrives after it.
bool sendAndSettle(QDBusConnection connection, const QDBusMessage &signal)
{
    if (!connection.isConnected() || !connection.send(signal))
        return false;
    // GetId changes nothing on the bus and serves only as a round trip. An error or no reply
    // within 30 seconds gives false, even though the signal may have gone out.
    const QDBusMessage reply
        = connection.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                              QStringLiteral("/org/freedesktop/DBus"),
                              QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")),
            QDBus::Block, 30000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

// Lives on the stack of serve(). The raw service pointer stays valid because the service's
// destructor waits for that thread to finish.
class TestDBusObject : public QDBusVirtualObject
{
public:
    explicit TestDBusObject(TestDBusService *service) : m_service(service) { }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        TestDBusService::Answer answer;
        {
            // The call is recorded before its reply is sent, so a caller that has its answer will
            // find the call in calls(). The lock is released before sending.
            QMutexLocker locker(&m_service->m_mutex);
            m_service->m_calls << message;
            // Looked up by method name alone, whatever the interface. An unknown name yields a
            // default Answer, whose empty errorName leads to an empty reply below.
            answer = m_service->m_answers.value(message.member());
        }
        if (!answer.errorName.isEmpty())
            connection.send(message.createErrorReply(answer.errorName, answer.errorMessage));
        else
            connection.send(message.createReply(answer.arguments));
        return true;
    }

private:
    TestDBusService *m_service;
};

// The random connection name keeps several fakes in one process apart: connectToBus() returns the
// existing connection when a name is already in use.
TestDBusService::TestDBusService(const QString &service, const QString &path)
    : m_service(service)
    , m_path(path)
    , m_connectionName(QStringLiteral("fake-") + QUuid::createUuid().toString(QUuid::Id128))
{
    m_thread.reset(QThread::create([this] { serve(); }));
    m_thread->setObjectName(QStringLiteral("fake ") + service);
    m_thread->start();
    std::unique_lock lock(m_readyMutex);
    // The predicate covers a thread that reports before this wait begins. m_ready is set on
    // failure too, so a missing bus does not hang the constructor.
    m_readyChanged.wait(lock, [this] { return m_ready; });
}

TestDBusService::~TestDBusService()
{
    m_thread->quit();
    // serve() uses the members until it returns, so they may not be destroyed before the thread
    // has ended.
    m_thread->wait();
}

void TestDBusService::serve()
{
    {
        // Made and registered on the fake's own thread, which then delivers its calls.
        QDBusConnection connection
            = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
        TestDBusObject object(this);
        const bool valid = connection.isConnected()
            && connection.registerVirtualObject(m_path, &object)
            && connection.registerService(m_service);
        {
            std::lock_guard lock(m_readyMutex);
            m_valid = valid;
            m_ready = true;
        }
        m_readyChanged.notify_all();
        // A quit asked before the loop runs ends it at once.
        QEventLoop loop;
        loop.exec();
        // Unregistered while the object still exists, so no call can be delivered to a destroyed
        // one.
        connection.unregisterService(m_service);
        connection.unregisterObject(m_path);
    }
    // The local connection handle went with the block above, before its name is dropped.
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool TestDBusService::isValid() const
{
    // Needs no lock: it is written once, before the constructor returns.
    return m_valid;
}

QString TestDBusService::service() const
{
    return m_service;
}

QString TestDBusService::path() const
{
    return m_path;
}

void TestDBusService::setReply(const QString &member, const QVariantList &arguments)
{
    QMutexLocker locker(&m_mutex);
    // Replaces any earlier answer for the member, an error included; the empty error name marks it
    // as a normal reply.
    m_answers.insert(member, Answer{arguments, QString(), QString()});
}

void TestDBusService::setError(
    const QString &member, const QString &errorName, const QString &errorMessage)
{
    QMutexLocker locker(&m_mutex);
    m_answers.insert(member, Answer{QVariantList(), errorName, errorMessage});
}

QList<QDBusMessage> TestDBusService::calls() const
{
    QMutexLocker locker(&m_mutex);
    return m_calls;
}

QList<QDBusMessage> TestDBusService::calls(const QString &member) const
{
    QList<QDBusMessage> matching;
    // Filters a copy. calls() takes m_mutex itself, and the mutex is not recursive, so it must not
    // be held here.
    const QList<QDBusMessage> all = calls();
    for (const QDBusMessage &call : all) {
        if (call.member() == member)
            matching << call;
    }
    return matching;
}

void TestDBusService::clearCalls()
{
    QMutexLocker locker(&m_mutex);
    m_calls.clear();
}

bool TestDBusService::emitSignal(const QString &interface, const QString &name,
    const QVariantList &arguments, const QString &path)
{
    QDBusMessage signal
        = QDBusMessage::createSignal(path.isEmpty() ? m_path : path, interface, name);
    signal.setArguments(arguments);
    // Looks up by name the connection that serve() opened; if that failed, the result is false.
    return sendAndSettle(QDBusConnection(m_connectionName), signal);
}

bool TestDBusService::emitSignalFromStranger(const QString &path, const QString &interface,
    const QString &name, const QVariantList &arguments)
{
    const QString connectionName = QStringLiteral("stranger");
    // The first call opens this connection and later calls get the same one back by its name.
    QDBusConnection connection
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    return sendAndSettle(connection, signal);
}
