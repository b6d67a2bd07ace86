#include "xgoogleanalyticsservice.h"

#include "xanalyticsservice_p.h"
#include "xenvironment.h"
#include "xnetworkcall.h"

#include <QCoreApplication>

namespace {

qint64 duration(const QDateTime &startTime, const QDateTime &endTime)
{
    return startTime.isValid() && endTime.isValid() ? startTime.msecsTo(endTime) : 0;
}

// The record time "_" becomes the queue time "qt" of the hit.
QByteArray hitLine(const QByteArray &line, qint64 batchTime)
{
    XAnalyticsQueue::LineItems items = XAnalyticsQueue::splitLine(line);
    qint64 recordTime = 0;
    bool found = false;
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        if (items.at(i).first != "_")
            continue;
        if (!found) {
            bool ok = false;
            const qint64 value = items.at(i).second.toLongLong(&ok);
            recordTime = ok ? value : 0;
        }
        found = true;
        items.removeAt(i);
    }
    items.append({QByteArrayLiteral("qt"), QByteArray::number(batchTime - recordTime)});
    return XAnalyticsQueue::joinLine(items);
}

} // namespace

class XGoogleAnalyticsServicePrivate : public XAnalyticsServicePrivate
{
public:
    QSharedPointer<XNetworkCall> makeRequest(const QList<QByteArray> &lines) const
    {
        const qint64 batchTime = QDateTime::currentMSecsSinceEpoch();
        QByteArray body;
        for (const QByteArray &line : lines) {
            if (!body.isEmpty())
                body += "\r\n";
            body += hitLine(line, batchTime);
        }
        if (body.isEmpty())
            return {};
        auto call
            = QSharedPointer<XNetworkCall>::create(read(endpoint), QStringLiteral("POST"), nullptr);
        call->setContentData(body);
        return call;
    }
};

XGoogleAnalyticsService::XGoogleAnalyticsService(QObject *parent)
    : QObject(parent), d(new XGoogleAnalyticsServicePrivate)
{
    const QString trackingId
        = XAnalyticsServicePrivate::decipherVariable(QStringLiteral("analytics.google.token"));
    d->endpoint = QUrl(XEnvironment::varChoice(
        QStringLiteral("analytics.google.api"), QStringLiteral("server.location"))
                           .toString());

    XAnalyticsQueue::Settings settings;
    settings.fileName = QStringLiteral("GoogleAnalytics.log");
    settings.maxLines = 20;
    settings.maxBytes = 16000;
    settings.failureMessage = QStringLiteral("[FAIL] fail to upload google analytics data, err:");
    d->start(this, settings, nullptr,
        [this](const QList<QByteArray> &lines) { return d->makeRequest(lines); });

    const QString identity = XAnalyticsServicePrivate::storedIdentity();
    setTrackingToken(trackingId);
    setClientIdentity(identity);
    d->connectService(this);
}

XGoogleAnalyticsService::~XGoogleAnalyticsService()
{
    d->stop(this);
}

bool XGoogleAnalyticsService::isActive() const
{
    return d->read(d->active);
}

bool XGoogleAnalyticsService::isRunning() const
{
    return d->read(d->running);
}

QString XGoogleAnalyticsService::trackingToken() const
{
    return d->read(d->token);
}

QString XGoogleAnalyticsService::clientIdentity() const
{
    return d->read(d->clientIdentity);
}

QString XGoogleAnalyticsService::userIdentity() const
{
    return d->read(d->userIdentity);
}

QMap<QString, QString> XGoogleAnalyticsService::mapping() const
{
    return d->read(d->mapping);
}

void XGoogleAnalyticsService::setRunning(bool running)
{
    if (!d->store(d->running, running))
        return;
    Q_EMIT isRunningChanged();
    updateState();
}

void XGoogleAnalyticsService::setTrackingToken(const QString &token)
{
    if (!d->store(d->token, token))
        return;
    Q_EMIT trackingTokenChanged();
    updateState();
}

void XGoogleAnalyticsService::setClientIdentity(const QString &identity)
{
    if (!d->store(d->clientIdentity, identity))
        return;
    Q_EMIT clientIdentityChanged();
    updateState();
}

void XGoogleAnalyticsService::setUserIdentity(const QString &identity)
{
    if (!d->store(d->userIdentity, identity))
        return;
    Q_EMIT userIdentityChanged();
    updateState();
}

void XGoogleAnalyticsService::setMapping(const QMap<QString, QString> &mapping)
{
    if (!d->store(d->mapping, mapping))
        return;
    Q_EMIT mappingChanged();
}

void XGoogleAnalyticsService::postAppStart(const QDateTime &, const QVariantMap &props)
{
    postCustom(props,
        {{QStringLiteral("t"), QStringLiteral("screenview")},
            {QStringLiteral("cd"), QStringLiteral("app")},
            {QStringLiteral("sc"), QStringLiteral("start")}});
}

void XGoogleAnalyticsService::postAppEnd(
    const QDateTime &startTime, const QDateTime &endTime, const QVariantMap &props)
{
    postCustom(props,
        {{QStringLiteral("t"), QStringLiteral("screenview")},
            {QStringLiteral("cd"), QStringLiteral("app")},
            {QStringLiteral("sc"), QStringLiteral("end")},
            {QStringLiteral("el"), QStringLiteral("duration")},
            {QStringLiteral("ev"), duration(startTime, endTime)}});
}

void XGoogleAnalyticsService::postViewStart(
    const QString &view, const QDateTime &, const QVariantMap &props)
{
    postCustom(props,
        {{QStringLiteral("t"), QStringLiteral("screenview")}, {QStringLiteral("cd"), view},
            {QStringLiteral("sc"), QStringLiteral("start")}});
}

void XGoogleAnalyticsService::postViewEnd(const QString &view, const QDateTime &startTime,
    const QDateTime &endTime, const QVariantMap &props)
{
    postCustom(props,
        {{QStringLiteral("t"), QStringLiteral("screenview")}, {QStringLiteral("cd"), view},
            {QStringLiteral("sc"), QStringLiteral("end")},
            {QStringLiteral("el"), QStringLiteral("duration")},
            {QStringLiteral("ev"), duration(startTime, endTime)}});
}

void XGoogleAnalyticsService::postEvent(const QString &category, const QString &action,
    const QString &desc, const QDateTime &time, const QVariantMap &props)
{
    postCustom(props,
        {{QStringLiteral("t"), QStringLiteral("event")}, {QStringLiteral("ec"), category},
            {QStringLiteral("ea"), action}, {QStringLiteral("el"), desc},
            {QStringLiteral("ev"), time.toMSecsSinceEpoch()}});
}

void XGoogleAnalyticsService::postCustom(const QVariantMap &props, const QVariantMap &params)
{
    if (!isActive())
        return;
    QVariantMap record;
    record.insert(QStringLiteral("v"), 1);
    record.insert(QStringLiteral("tid"), trackingToken());
    record.insert(QStringLiteral("ds"), QStringLiteral("app"));
    record.insert(QStringLiteral("ul"), XAnalyticsServicePrivate::localeName());
    record.insert(QStringLiteral("an"), QCoreApplication::applicationName());
    record.insert(QStringLiteral("av"), XEnvironment::versionName());
    record.insert(QStringLiteral("_"), QDateTime::currentMSecsSinceEpoch());
    if (!d->complete(record, props, params, QStringLiteral("cid")))
        return;
    if (!record.contains(QStringLiteral("t")))
        record.insert(QStringLiteral("t"), QStringLiteral("event"));
    post(record);
}

void XGoogleAnalyticsService::post(const QVariantMap &record)
{
    d->queue->post(record);
}

void XGoogleAnalyticsService::updateState()
{
    d->applyState(d->evaluate(), [this] { Q_EMIT isActiveChanged(); });
}

void XGoogleAnalyticsService::uploadLater(qint64 ms)
{
    d->queue->uploadLater(ms);
}

void XGoogleAnalyticsService::upload()
{
    d->queue->upload();
}

void XGoogleAnalyticsService::uploadPendings()
{
    d->queue->uploadPendings();
}

QString XGoogleAnalyticsService::take()
{
    return d->queue->take();
}
