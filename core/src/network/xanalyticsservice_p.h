#pragma once

#include "torvelanalytics.h"
#include "xanalyticsservice.h"
#include "xanalyticsqueue.h"
#include "xnetworkcontext.h"

#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class XDispatch;

// What the Matomo and Google Analytics services share: their guarded properties, their queue on
// the analytics thread and the steps of their record building.
class XAnalyticsServicePrivate
{
public:
    enum StateChange {
        Unchanged,
        BecameActive,
        BecameInactive,
    };

    XAnalyticsServicePrivate();
    virtual ~XAnalyticsServicePrivate();

    // Makes the service's dispatcher on the analytics thread and the queue on it.
    void start(QObject *service, const XAnalyticsQueue::Settings &settings,
        XAnalyticsQueue::PrepareFunction prepare, XAnalyticsQueue::RequestFunction makeRequest);
    // Disconnects the hub and the network context and closes the queue; the service's
    // destructor calls it first.
    void stop(QObject *service);

    // Stores the value under the lock; false when it was equal already.
    template <typename T>
    bool store(T &field, const T &value)
    {
        QMutexLocker locker(&mutex);
        if (field == value)
            return false;
        field = value;
        return true;
    }
    template <typename T>
    T read(const T &field) const
    {
        QMutexLocker locker(&mutex);
        return field;
    }

    // Active exactly when running, with a valid endpoint and a token.
    StateChange evaluate();
    // Emits the change through `changed` and schedules or cancels the service's work.
    void applyState(StateChange change, const std::function<void()> &changed);

    // The visitor id under "Analytics/uuid", made and stored on first use.
    static QString storedIdentity();
    // The enciphered token variable `name` + "." + the application name, else `name`, both
    // chosen by "server.location", deciphered with the core key; empty when absent.
    static QString decipherVariable(const QString &name);
    // The BCP 47 name of the default locale.
    static QString localeName();
    // Sets the properties (replacing) and then the parameters (only where absent), keys renamed
    // through the mapping.
    static void merge(QVariantMap &record, const QVariantMap &props, const QVariantMap &params,
        const QMap<QString, QString> &mapping);
    // Under the lock: merges, then sets "uid" to the user identity when there is one and the
    // identity key to the client identity when the record has none. False while inactive.
    bool complete(QVariantMap &record, const QVariantMap &props, const QVariantMap &params,
        const QString &identityKey) const;

    QSharedPointer<XDispatch> dispatch;
    std::unique_ptr<XAnalyticsQueue> queue;
    QPointer<TorvelAnalytics> hub;
    QPointer<XNetworkContext> network;

    // Written by setters on any thread, read by the record builders on the analytics thread.
    mutable QMutex mutex;
    QUrl endpoint;
    QString token;
    QString clientIdentity;
    QString userIdentity;
    QMap<QString, QString> mapping;
    bool running = false;
    bool active = false;
};
