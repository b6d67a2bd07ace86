#pragma once

#include "torvel_export.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

class XAnalyticsServicePrivate;

/*
 * What the analytics services share: the properties that make a service active, the hub's
 * handlers, the record building steps and the upload cycle over a pending file of its own. A
 * service only formats its records: the fixed fields of a record, the parameters of each report
 * and the request that uploads a batch.
 *
 * A service is active while it runs and has an endpoint and a token; an inactive service drops
 * reports. The object may live in any thread. Setters and getters may be called from any thread;
 * the hub's handlers and the upload cycle run on the analytics thread "TorvelAnalytics".
 */
class TORVEL_EXPORT XAnalyticsService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(bool running READ isRunning WRITE setRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QString clientIdentity READ clientIdentity WRITE setClientIdentity NOTIFY
            clientIdentityChanged)
    Q_PROPERTY(
        QString userIdentity READ userIdentity WRITE setUserIdentity NOTIFY userIdentityChanged)
    Q_PROPERTY(QMap<QString, QString> mapping READ mapping WRITE setMapping NOTIFY mappingChanged)

public:
    // Writes the records already posted, then closes the pending file.
    ~XAnalyticsService() override;

    bool isActive() const;
    bool isRunning() const;
    QString clientIdentity() const;
    QString userIdentity() const;
    QMap<QString, QString> mapping() const;

    void setRunning(bool running);
    void setClientIdentity(const QString &identity);
    void setUserIdentity(const QString &identity);
    // Renames property keys of later records.
    void setMapping(const QMap<QString, QString> &mapping);

    // Handlers of the hub's signals (analytics thread): each formats one record.
    virtual void postAppStart(const QDateTime &startTime, const QVariantMap &props) = 0;
    virtual void postAppEnd(
        const QDateTime &startTime, const QDateTime &endTime, const QVariantMap &props)
        = 0;
    virtual void postViewStart(
        const QString &view, const QDateTime &startTime, const QVariantMap &props)
        = 0;
    virtual void postViewEnd(const QString &view, const QDateTime &startTime,
        const QDateTime &endTime, const QVariantMap &props)
        = 0;
    virtual void postEvent(const QString &category, const QString &action, const QString &desc,
        const QDateTime &time, const QVariantMap &props)
        = 0;

    // Builds one record from the properties and the parameters (which only fill keys the
    // properties leave free) and appends it; nothing while inactive. Any thread.
    void postCustom(const QVariantMap &props, const QVariantMap &params);
    // Appends a finished record. Any thread.
    void post(const QVariantMap &record);
    // Re-evaluates `active`. Any thread.
    void updateState();

    // The upload cycle: uploadLater() from any thread, the rest on the analytics thread.
    void uploadLater(qint64 ms);
    void upload();
    void uploadPendings();
    QString take();

Q_SIGNALS:
    void isActiveChanged();
    void isRunningChanged();
    void clientIdentityChanged();
    void userIdentityChanged();
    void mappingChanged();

protected:
    XAnalyticsService(std::unique_ptr<XAnalyticsServicePrivate> d, QObject *parent);

    // The fixed fields of a new record, before the properties and parameters.
    virtual QVariantMap newRecord() const = 0;
    // The key under which a record carries the client identity.
    virtual QString identityKey() const = 0;
    // The last touch to a completed record before it is appended.
    virtual void finishRecord(QVariantMap &record) const;

    // Connects the network context and the hub to the handlers; the constructor of the
    // service calls it last.
    void connectService();

    std::unique_ptr<XAnalyticsServicePrivate> const d;

private:
    // Uploads soon once the network is back. On the service's thread.
    void onNetworkAccessibleChanged();
};
