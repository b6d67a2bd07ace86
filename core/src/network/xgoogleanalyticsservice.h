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
 * Turns the analytics hub's reports into Google Analytics Measurement Protocol (version 1) hits,
 * keeps them in the pending file "GoogleAnalytics.log" of the home folder and uploads them as one
 * POST with a hit per line, at most 20 hits or 16,000 bytes at a time.
 *
 * Endpoint and tracking id come from the configuration, chosen by "server.location" and read
 * once, at construction; the tracking id is the token that XAnalyticsService needs.
 */
class TORVEL_EXPORT XGoogleAnalyticsService : public XAnalyticsService
{
    Q_OBJECT
    Q_PROPERTY(
        QString trackingToken READ trackingToken WRITE setTrackingToken NOTIFY trackingTokenChanged)

public:
    explicit XGoogleAnalyticsService(QObject *parent = nullptr);
    // Writes the records already posted, then closes the pending file.
    ~XGoogleAnalyticsService() override;

    QString trackingToken() const;
    void setTrackingToken(const QString &token);

    void postAppStart(const QDateTime &startTime, const QVariantMap &props) override;
    void postAppEnd(
        const QDateTime &startTime, const QDateTime &endTime, const QVariantMap &props) override;
    void postViewStart(
        const QString &view, const QDateTime &startTime, const QVariantMap &props) override;
    void postViewEnd(const QString &view, const QDateTime &startTime, const QDateTime &endTime,
        const QVariantMap &props) override;
    void postEvent(const QString &category, const QString &action, const QString &desc,
        const QDateTime &time, const QVariantMap &props) override;

Q_SIGNALS:
    void trackingTokenChanged();

protected:
    QVariantMap newRecord() const override;
    QString identityKey() const override;
    void finishRecord(QVariantMap &record) const override;
};
