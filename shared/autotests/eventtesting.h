#pragma once

// Analytics events read off the hub: analytics on, the region from the locale (no network).

#include "lvdatacollection.h"
#include "lvserverlocation.h"
#include "servertesting.h"
#include "torvelanalytics.h"
#include "xtsan.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QVariantMap>

#include <memory>
#include <mutex>

class AnalyticsEvents : public QObject
{
public:
    // Once per test program, from initTestCase.
    bool start()
    {
        ServerTesting::initialize();
        XS::setSecurityCode(XS::Core, QStringLiteral("monitor-test-core-key"));
        return listen();
    }

    // As start, for a program that made its own environment and keys.
    bool listen()
    {
        LvServerLocation::instance()->setQueryWithIpEnabled(false);
        if (!QTest::qWaitFor([] { return !LvServerLocation::instance()->isUpdating(); }, 10000))
            return false;
        LvDataCollection::instance()->setActive(true);
        // Taken on the firing thread under a lock of our own: a queued copy of the parameters
        // would reach this thread through Qt's queue, out of ThreadSanitizer's sight. The list is
        // shared with the handler, which a late event may still run while this object goes. Qt
        // hands the handler to the firing thread under its own lock: marked on both sides.
        connect(
            TorvelAnalytics::instance(), &TorvelAnalytics::eventFired, this,
            [received = m_received](const QString &, const QString &action, const QString &,
                const QDateTime &, const QVariantMap &props) {
                X_TSAN_ACQUIRE(&handlerHandOver());
                QVariantMap event = props;
                event.insert(QStringLiteral("action"), action);
                const std::lock_guard<std::mutex> lock(received->mutex);
                received->events.append(event);
            },
            Qt::DirectConnection);
        X_TSAN_RELEASE(&handlerHandOver());
        return true;
    }

    // The events fired before this call, each with its "action" beside its parameters. Events
    // that come after the marker are dropped with it.
    QList<QVariantMap> take()
    {
        LvDataCollection::instance()->fireCustomEvent(
            LvDataCollection::ACT_UNKNOWN, QStringLiteral("marker"));
        Received &received = *m_received;
        const auto marker = [&received] {
            const std::lock_guard<std::mutex> lock(received.mutex);
            for (qsizetype i = 0; i < received.events.size(); ++i) {
                if (received.events.at(i).value(QStringLiteral("e_n")) == QLatin1String("marker"))
                    return i;
            }
            return qsizetype(-1);
        };
        if (!QTest::qWaitFor([&marker] { return marker() >= 0; }, 10000))
            qWarning("the marker event never arrived");
        const qsizetype at = marker();
        const std::lock_guard<std::mutex> lock(received.mutex);
        QList<QVariantMap> events = at >= 0 ? received.events.mid(0, at) : received.events;
        received.events.clear();
        return events;
    }

    // take() as "action|name|trigger|parameters" lines, without the events of the actions
    // listed (those the monitors' own syncs send, for example).
    QStringList takeLines(const QStringList &skippedActions = {})
    {
        const QString trigger = dimension(LvDataCollection::CD_TRIGGER_BY);
        const QString parameters = dimension(LvDataCollection::CD_PARAMETER_1);
        QStringList out;
        const QList<QVariantMap> all = take();
        for (const QVariantMap &event : all) {
            const QString action = event.value(QStringLiteral("action")).toString();
            if (skippedActions.contains(action))
                continue;
            out.append(
                QStringLiteral("%1|%2|%3|%4")
                    .arg(action, event.value(QStringLiteral("e_n")).toString(),
                        event.value(trigger).toString(), event.value(parameters).toString()));
        }
        return out;
    }

    static QString dimension(LvDataCollection::CustomDimension which)
    {
        return LvDataCollection::customDimensionString(which);
    }

private:
    static char &handlerHandOver()
    {
        static char mark = 0;
        return mark;
    }

    struct Received
    {
        // The last event may have come on another thread after the last take().
        ~Received()
        {
            const std::lock_guard<std::mutex> lock(mutex);
            events.clear();
        }
        std::mutex mutex;
        QList<QVariantMap> events;
    };
    const std::shared_ptr<Received> m_received = std::make_shared<Received>();
};
