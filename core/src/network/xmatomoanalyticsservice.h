#pragma once

#include "torvel_export.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

class XMatomoAnalyticsServicePrivate;

/*
 * Turns the analytics hub's reports into Matomo tracking records, keeps them in the pending file
 * "MatomoAnalytics.log" of the home folder and uploads them with Matomo's bulk tracking request
 * (a JSON POST of "requests" and "token_auth"), at most 10 records or 100,000 bytes at a time.
 *
 * Endpoint, token and site come from the configuration, chosen by "server.location" and read
 * again before every batch. The service is active while it runs and has an endpoint and a
 * token; an inactive service drops reports.
 *
 * The object may live in any thread. Setters and getters may be called from any thread; the
 * hub's handlers and the upload cycle run on the analytics thread "TorvelAnalytics".
 */
class TORVEL_EXPORT XMatomoAnalyticsService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(bool running READ isRunning WRITE setRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QString idSite READ idSite WRITE setIdSite NOTIFY idSiteChanged)
    Q_PROPERTY(QString authToken READ authToken WRITE setAuthToken NOTIFY authTokenChanged)
    Q_PROPERTY(QString clientIdentity READ clientIdentity WRITE setClientIdentity NOTIFY
            clientIdentityChanged)
    Q_PROPERTY(
        QString userIdentity READ userIdentity WRITE setUserIdentity NOTIFY userIdentityChanged)
    Q_PROPERTY(QMap<QString, QString> mapping READ mapping WRITE setMapping NOTIFY mappingChanged)

public:
    explicit XMatomoAnalyticsService(QObject *parent = nullptr);
    // Writes the records already posted, then closes the pending file.
    ~XMatomoAnalyticsService() override;

    bool isActive() const;
    bool isRunning() const;
    QString idSite() const;
    QString authToken() const;
    QString clientIdentity() const;
    QString userIdentity() const;
    QMap<QString, QString> mapping() const;

    void setRunning(bool running);
    void setIdSite(const QString &idSite);
    void setAuthToken(const QString &token);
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
    // Reads endpoint, token and site again when "server.location" changed. Any thread.
    void updateServiceInfo();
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
    void idSiteChanged();
    void authTokenChanged();
    void clientIdentityChanged();
    void userIdentityChanged();
    void mappingChanged();

private:
    std::unique_ptr<XMatomoAnalyticsServicePrivate> const d;
};
