/*
 * Holds one session-bus connection behind a private object and offers subscriptions and blocking
 * calls over it. A call is built by createMethodCall(), sent by callMethod() and checked by
 * isReply() before its arguments are read. Subscribing and calling both test the connection first,
 * so a session without a bus leads to no warning from here.
 */
#include "lvdbushelper.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDebug>
#include <QMetaEnum>

class LvDBusHelperPrivate
{
public:
    QDBusConnection connection = QDBusConnection::sessionBus();
};

LvDBusHelper::LvDBusHelper(QObject *parent)
    : QObject(parent), d(std::make_unique<LvDBusHelperPrivate>())
{ }

// Defaulted here, where LvDBusHelperPrivate is complete, as the unique_ptr must be able to delete
// it.
LvDBusHelper::~LvDBusHelper() = default;

void LvDBusHelper::connectSignal(const QString &service, const QString &path,
    const QString &interface, const QString &name, QObject *receiver, const char *slot)
{
    if (!d->connection.isConnected())
        return;
    if (d->connection.connect(service, path, interface, name, receiver, slot))
        return;
    const QDBusError error = d->connection.lastError();
    qWarning().nospace() << "[LvDBusHelper] connection failed " << d->connection.name() << " "
                         << static_cast<const void *>(d->connection.interface()) << " err: "
                         << QMetaEnum::fromType<QDBusError::ErrorType>().valueToKey(error.type())
                         << " " << error.message();
}

QDBusMessage LvDBusHelper::callMethod(const QDBusMessage &message)
{
    if (!d->connection.isConnected()) {
        return message.createErrorReply(
            QDBusError::errorString(QDBusError::Other), QStringLiteral("bus unconnected"));
    }
    // QDBus::Block waits without running an event loop, and -1 selects the default timeout of
    // QtDBus.
    const QDBusMessage reply = d->connection.call(message, QDBus::Block, -1);
    if (reply.type() == QDBusMessage::ErrorMessage)
        qWarning() << "[LvDBusHelper] call method failed:" << reply.errorName()
                   << reply.errorMessage();
    return reply;
}

QDBusMessage LvDBusHelper::createMethodCall(
    const QString &service, const QString &path, const QString &interface, const QString &method)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    // Without this, asking a service that is not running could make the bus launch it.
    message.setAutoStartService(false);
    return message;
}

bool LvDBusHelper::isReply(const QDBusMessage &reply, int argumentCount)
{
    return reply.type() != QDBusMessage::ErrorMessage && reply.arguments().size() == argumentCount;
}
