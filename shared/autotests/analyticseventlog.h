#pragma once

// The analytics events that the hub fires, recorded for the tests that read events off it.

#include "lvdatacollection.h"
#include "torvelanalytics.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTest>
#include <QVariantMap>

class AnalyticsEventLog : public QObject
{
public:
    // Records every event from now on: its properties plus "action". Main thread.
    AnalyticsEventLog()
    {
        connect(TorvelAnalytics::instance(), &TorvelAnalytics::eventFired, this,
            [this](const QString &, const QString &action, const QString &, const QDateTime &,
                const QVariantMap &props) {
                QVariantMap event = props;
                event.insert(QStringLiteral("action"), action);
                m_events.append(event);
            });
    }

    // The events fired before this call, in order; a marker event sent through the hub closes
    // them. The log starts empty again.
    QList<QVariantMap> take()
    {
        LvDataCollection::instance()->fireCustomEvent(
            LvDataCollection::ACT_UNKNOWN, QStringLiteral("marker"));
        const bool arrived = QTest::qWaitFor(
            [&] {
                return !m_events.isEmpty()
                    && m_events.last().value(QStringLiteral("e_n")) == QLatin1String("marker");
            },
            10000);
        if (!arrived)
            qWarning("the marker event never arrived");
        QList<QVariantMap> events = m_events.mid(0, qMax<qsizetype>(0, m_events.size() - 1));
        m_events.clear();
        return events;
    }

private:
    QList<QVariantMap> m_events;
};
