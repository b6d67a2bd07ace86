#pragma once

#include "torvel_export.h"
#include "xsingleton.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

class TorvelAnalyticsPrivate;

/*
 * The process-wide hub of usage analytics. Callers report events, and the start and end of the
 * application and of named views; the hub stamps each report with the time of the call and
 * re-emits it as a signal on the analytics thread "TorvelAnalytics", in the order of posting.
 * Analytics services connect to the signals directly, so their handlers run on that thread.
 *
 * The object lives in the main thread; every post method may be called from any thread.
 */
class TORVEL_EXPORT TorvelAnalytics : public QObject
{
    Q_OBJECT

public:
    using Factory = TorvelAnalytics *(*)();

    explicit TorvelAnalytics(QObject *parent = nullptr);
    // Emits the reports posted before it first.
    ~TorvelAnalytics() override;

    // The one hub, made on first use (by the factory when one is set). Any thread.
    static TorvelAnalytics *instance();
    // Selects the class of an instance made after the call. Any thread.
    static void setFactory(Factory factory);

    Q_INVOKABLE void postAppStart(const QVariantMap &props = QVariantMap());
    Q_INVOKABLE void postAppEnd(const QVariantMap &props = QVariantMap());
    Q_INVOKABLE void postViewStart(const QString &view, const QVariantMap &props = QVariantMap());
    // Emits nothing for a view that is not open.
    Q_INVOKABLE void postViewEnd(const QString &view, const QVariantMap &props = QVariantMap());
    // `desc` is sent as the event name when it is not empty.
    Q_INVOKABLE void postEvent(const QString &category, const QString &action, const QString &desc,
        const QVariantMap &props = QVariantMap());

Q_SIGNALS:
    void appStarted(const QDateTime &startTime, const QVariantMap &props);
    // The start time is invalid when no start was reported.
    void appEnded(const QDateTime &startTime, const QDateTime &endTime, const QVariantMap &props);
    void viewStarted(const QString &view, const QDateTime &startTime, const QVariantMap &props);
    void viewEnded(const QString &view, const QDateTime &startTime, const QDateTime &endTime,
        const QVariantMap &props);
    void eventFired(const QString &category, const QString &action, const QString &desc,
        const QDateTime &time, const QVariantMap &props);

private:
    std::unique_ptr<TorvelAnalyticsPrivate> const d;
};

XS_DECLARE_SINGLETON(TorvelAnalytics)
