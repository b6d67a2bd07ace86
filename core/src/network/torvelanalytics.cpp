/*
 * Turns reports into signals, each emitted by a task on a dispatcher of its own. A post call takes
 * the time at once, in the caller's thread, and the task carries it along, so waiting in the queue
 * does not shift it. The tasks also keep the start times, which the end reports look up to give
 * both ends of a span.
 */
#include "torvelanalytics.h"

#include "xdispatch.h"
#include "xs.h"

#include <QMap>

#include <atomic>

XS_DEFINE_SINGLETON(TorvelAnalytics)

namespace {

// Atomic, so that one thread can set it while another asks for the instance.
std::atomic<TorvelAnalytics::Factory> factory{nullptr};

} // namespace

class TorvelAnalyticsPrivate
{
public:
    QSharedPointer<XDispatch> dispatch;
    // Tasks on the dispatcher only.
    QDateTime appStartTime;
    QMap<QString, QDateTime> viewStartTimes;

    // Reports keep the order of posting: plain posts run in that order.
    void post(XDispatch::Function &&task) { dispatch->post(nullptr, QString(), std::move(task)); }
};

TorvelAnalytics::TorvelAnalytics(QObject *parent) : QObject(parent), d(new TorvelAnalyticsPrivate)
{
    d->dispatch
        = QSharedPointer<XDispatch>::create(XDispatch::global(QStringLiteral("TorvelAnalytics")));
}

TorvelAnalytics::~TorvelAnalytics()
{
    // The tasks capture this, so the destructor waits for the dispatcher before the object goes.
    d->dispatch->sync(nullptr, XDispatch::Function());
}

TorvelAnalytics *TorvelAnalytics::instance()
{
    return XS::singleton<TorvelAnalytics>(factory.load());
}

void TorvelAnalytics::setFactory(Factory value)
{
    factory.store(value);
}

void TorvelAnalytics::postAppStart(const QVariantMap &props)
{
    const QDateTime time = QDateTime::currentDateTime();
    d->post([this, time, props] {
        d->appStartTime = time;
        Q_EMIT appStarted(time, props);
    });
}

void TorvelAnalytics::postAppEnd(const QVariantMap &props)
{
    const QDateTime time = QDateTime::currentDateTime();
    // Without a start report the start time is an invalid QDateTime.
    d->post([this, time, props] { Q_EMIT appEnded(d->appStartTime, time, props); });
}

void TorvelAnalytics::postViewStart(const QString &view, const QVariantMap &props)
{
    const QDateTime time = QDateTime::currentDateTime();
    d->post([this, view, time, props] {
        // A second start of the same view replaces the first time.
        d->viewStartTimes.insert(view, time);
        Q_EMIT viewStarted(view, time, props);
    });
}

void TorvelAnalytics::postViewEnd(const QString &view, const QVariantMap &props)
{
    const QDateTime time = QDateTime::currentDateTime();
    d->post([this, view, time, props] {
        const auto found = d->viewStartTimes.constFind(view);
        // An end without a start, or a second end, is dropped.
        if (found == d->viewStartTimes.cend())
            return;
        // Copied out before erase() invalidates the iterator.
        const QDateTime startTime = found.value();
        d->viewStartTimes.erase(found);
        Q_EMIT viewEnded(view, startTime, time, props);
    });
}

void TorvelAnalytics::postEvent(
    const QString &category, const QString &action, const QString &desc, const QVariantMap &props)
{
    const QDateTime time = QDateTime::currentDateTime();
    d->post([this, category, action, desc, time, props] {
        Q_EMIT eventFired(category, action, desc, time, props);
    });
}
