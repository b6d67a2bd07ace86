/*
 * Turns property changes and hub signals into uploaded records. A setter stores its value under
 * the private object's lock, stops there when nothing changed, then emits its signal; changes that
 * can affect activity go on to updateState(), which starts or cancels work. postCustom() builds a
 * record in a fixed order: the subclass's own fields, the merged properties and parameters, a last
 * touch, the queue. The upload methods only forward to that queue.
 */
#include "xanalyticsservice.h"

#include "xanalyticsservice_p.h"
#include "xtsan.h"

XAnalyticsService::XAnalyticsService(std::unique_ptr<XAnalyticsServicePrivate> d, QObject *parent)
    : QObject(parent), d(std::move(d))
{ }

XAnalyticsService::~XAnalyticsService()
{
    // Has to come before the members are destroyed: the queue's hook reads `active` through the
    // private object.
    d->stop(this);
}

bool XAnalyticsService::isActive() const
{
    return d->read(d->active);
}

bool XAnalyticsService::isRunning() const
{
    return d->read(d->running);
}

QString XAnalyticsService::clientIdentity() const
{
    return d->read(d->clientIdentity);
}

QString XAnalyticsService::userIdentity() const
{
    return d->read(d->userIdentity);
}

QMap<QString, QString> XAnalyticsService::mapping() const
{
    return d->read(d->mapping);
}

void XAnalyticsService::setRunning(bool running)
{
    if (!d->store(d->running, running))
        return;
    // Emitted after store() has released the mutex, so a directly connected slot can call the
    // getters without a deadlock.
    Q_EMIT isRunningChanged();
    updateState();
}

void XAnalyticsService::setClientIdentity(const QString &identity)
{
    if (!d->store(d->clientIdentity, identity))
        return;
    Q_EMIT clientIdentityChanged();
    updateState();
}

void XAnalyticsService::setUserIdentity(const QString &identity)
{
    if (!d->store(d->userIdentity, identity))
        return;
    Q_EMIT userIdentityChanged();
    updateState();
}

void XAnalyticsService::setMapping(const QMap<QString, QString> &mapping)
{
    if (!d->store(d->mapping, mapping))
        return;
    // The mapping plays no part in evaluate(), so no state update follows.
    Q_EMIT mappingChanged();
}

void XAnalyticsService::postCustom(const QVariantMap &props, const QVariantMap &params)
{
    // A cheap early exit only. complete() checks again under the lock, because the service may
    // become inactive while newRecord() runs.
    if (!isActive())
        return;
    QVariantMap record = newRecord();
    if (!d->complete(record, props, params, identityKey()))
        return;
    finishRecord(record);
    post(record);
}

void XAnalyticsService::finishRecord(QVariantMap &) const { }

void XAnalyticsService::post(const QVariantMap &record)
{
    d->queue->post(record);
}

void XAnalyticsService::updateState()
{
    d->applyState(d->evaluate(), [this] { Q_EMIT isActiveChanged(); });
}

void XAnalyticsService::uploadLater(qint64 ms)
{
    d->queue->uploadLater(ms);
}

void XAnalyticsService::upload()
{
    d->queue->upload();
}

void XAnalyticsService::uploadPendings()
{
    d->queue->uploadPendings();
}

QString XAnalyticsService::take()
{
    return d->queue->take();
}

void XAnalyticsService::onNetworkAccessibleChanged()
{
    X_TSAN_ACQUIRE(this);
    // Waits a second; as a scheduled start is replaced, a burst of changes leads to one cycle.
    uploadLater(1000);
}

void XAnalyticsService::connectService()
{
    d->network = XNetworkContext::instance();
    // The service may be built on a queue thread and reached here on its own thread through
    // Qt's event queue, which orders the two out of ThreadSanitizer's sight.
    X_TSAN_RELEASE(this);
    connect(d->network, &XNetworkContext::accessibleChanged, this,
        &XAnalyticsService::onNetworkAccessibleChanged);
    d->hub = TorvelAnalytics::instance();
    TorvelAnalytics *hub = d->hub.data();
    // Direct connections run the handlers in the thread that emits, whichever thread this object
    // lives in and without needing its event loop.
    connect(hub, &TorvelAnalytics::appStarted, this, &XAnalyticsService::postAppStart,
        Qt::DirectConnection);
    connect(hub, &TorvelAnalytics::appEnded, this, &XAnalyticsService::postAppEnd,
        Qt::DirectConnection);
    connect(hub, &TorvelAnalytics::viewStarted, this, &XAnalyticsService::postViewStart,
        Qt::DirectConnection);
    connect(hub, &TorvelAnalytics::viewEnded, this, &XAnalyticsService::postViewEnd,
        Qt::DirectConnection);
    connect(hub, &TorvelAnalytics::eventFired, this, &XAnalyticsService::postEvent,
        Qt::DirectConnection);
}
