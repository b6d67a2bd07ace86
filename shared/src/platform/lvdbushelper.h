#pragma once

#include "lvshared_export.h"

#include <QDBusMessage>
#include <QObject>

#include <memory>

class LvDBusHelperPrivate;

/*
 * The base of the desktop-session helpers: the session-bus connection taken at construction, bus
 * signals subscribed to slots, and blocking method calls with uniform failure logging.
 *
 * The helper lives in the main thread, where its subscribed slots run. callMethod() may be called
 * from any thread; it blocks that thread until the reply arrived or the D-Bus timeout passed.
 */
class LVSHARED_EXPORT LvDBusHelper : public QObject
{
    Q_OBJECT

public:
    explicit LvDBusHelper(QObject *parent = nullptr);
    ~LvDBusHelper() override;

    // Subscribes the receiver's method (slot or signal, "1" or "2" and its normalised signature)
    // to a bus signal; an empty service takes the signal from any sender. Does nothing without a
    // bus; logs "[LvDBusHelper] connection failed" when the bus refuses.
    void connectSignal(const QString &service, const QString &path, const QString &interface,
        const QString &name, QObject *receiver, const char *slot);
    // Sends the call and returns the reply; an error reply is logged. Without a bus the reply is a
    // local error "bus unconnected", not logged.
    QDBusMessage callMethod(const QDBusMessage &message);

    // A method call with automatic service start switched off, as every helper call is made.
    static QDBusMessage createMethodCall(const QString &service, const QString &path,
        const QString &interface, const QString &method);
    // True when the reply is not an error and carries exactly that many arguments.
    static bool isReply(const QDBusMessage &reply, int argumentCount);

private:
    Q_DISABLE_COPY_MOVE(LvDBusHelper)
    std::unique_ptr<LvDBusHelperPrivate> const d;
};
