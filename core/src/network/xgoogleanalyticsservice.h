#pragma once

#include "torvel_export.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

class XGoogleAnalyticsServicePrivate;

/*
 * Turns the analytics hub's reports into Google Analytics Measurement Protocol (version 1) hits,
 * keeps them in the pending file "GoogleAnalytics.log" of the home folder and uploads them as one
 * POST with a hit per line, at most 20 hits or 16,000 bytes at a time.
 *
 * Endpoint and tracking id come from the configuration, chosen by "server.location" and read
 * once, at construction. The service is active while it runs and has an endpoint and a tracking
 * id; an inactive service drops reports.
 *
 * The object may live in any thread. Setters and getters may be called from any thread; the
 * hub's handlers and the upload cycle run on the analytics thread "TorvelAnalytics".
 */
class TORVEL_EXPORT XGoogleAnalyticsService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(bool running READ isRunning WRITE setRunning NOTIFY isRunningChanged)
    Q_PROPERTY(
        QString trackingToken READ trackingToken WRITE setTrackingToken NOTIFY trackingTokenChanged)
    Q_PROPERTY(QString clientIdentity READ clientIdentity WRITE setClientIdentity NOTIFY
            clientIdentityChanged)
    Q_PROPERTY(
        QString userIdentity READ userIdentity WRITE setUserIdentity NOTIFY userIdentityChanged)
    Q_PROPERTY(QMap<QString, QString> mapping READ mapping WRITE setMapping NOTIFY mappingChanged)

public:
    explicit XGoogleAnalyticsService(QObject *parent = nullptr);
    // Writes the records already posted, then closes the pending file.
    ~XGoogleAnalyticsService() override;

    bool isActive() const;
    bool isRunning() const;
    QString trackingToken() const;
    QString clientIdentity() const;
    QString userIdentity() const;
    QMap<QString, QString> mapping() const;

    void setRunning(bool running);
    void setTrackingToken(const QString &token);
    void setClientIdentity(const QString &identity);
    void setUserIdentity(const QString &identity);
    // Renames property keys of later records.
    void setMapping(const QMap<QString, QString> &mapping);

    // Handlers of the hub's signals (analytics thread).
    void postAppStart(const QDateTime &startTime, const QVariantMap &props);
    void postAppEnd(const QDateTime &startTime, const QDateTime &endTime, const QVariantMap &props);
    void postViewStart(const QString &view, const QDateTime &startTime, const QVariantMap &props);
    void postViewEnd(const QString &view, const QDateTime &startTime, const QDateTime &endTime,
        const QVariantMap &props);
    void postEvent(const QString &category, const QString &action, const QString &desc,
        const QDateTime &time, const QVariantMap &props);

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
    void trackingTokenChanged();
    void clientIdentityChanged();
    void userIdentityChanged();
    void mappingChanged();

private:
    std::unique_ptr<XGoogleAnalyticsServicePrivate> const d;
};
