#pragma once

#include "torvel_export.h"
#include "xanalyticsservice.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

/*
 * Turns the analytics hub's reports into Matomo tracking records, keeps them in the pending file
 * "MatomoAnalytics.log" of the home folder and uploads them with Matomo's bulk tracking request
 * (a JSON POST of "requests" and "token_auth"), at most 10 records or 100,000 bytes at a time.
 *
 * Endpoint, token and site come from the configuration, chosen by "server.location" and read
 * again before every batch (see XAnalyticsService for what the services share).
 */
class TORVEL_EXPORT XMatomoAnalyticsService : public XAnalyticsService
{
    Q_OBJECT
    Q_PROPERTY(QString idSite READ idSite WRITE setIdSite NOTIFY idSiteChanged)
    Q_PROPERTY(QString authToken READ authToken WRITE setAuthToken NOTIFY authTokenChanged)

public:
    explicit XMatomoAnalyticsService(QObject *parent = nullptr);
    // Writes the records already posted, then closes the pending file.
    ~XMatomoAnalyticsService() override;

    QString idSite() const;
    QString authToken() const;
    void setIdSite(const QString &idSite);
    void setAuthToken(const QString &token);

    void postAppStart(const QDateTime &startTime, const QVariantMap &props) override;
    void postAppEnd(
        const QDateTime &startTime, const QDateTime &endTime, const QVariantMap &props) override;
    void postViewStart(
        const QString &view, const QDateTime &startTime, const QVariantMap &props) override;
    void postViewEnd(const QString &view, const QDateTime &startTime, const QDateTime &endTime,
        const QVariantMap &props) override;
    void postEvent(const QString &category, const QString &action, const QString &desc,
        const QDateTime &time, const QVariantMap &props) override;

    // Reads endpoint, token and site again when "server.location" changed. Any thread.
    void updateServiceInfo();

Q_SIGNALS:
    void idSiteChanged();
    void authTokenChanged();

protected:
    QVariantMap newRecord() const override;
    QString identityKey() const override;
};
