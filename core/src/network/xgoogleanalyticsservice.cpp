/*
 * Turns app, view and event reports into hits made of short keyed fields, and builds the POST that
 * uploads a batch of them. Each post method passes its own fields to postCustom(), while
 * newRecord() supplies the common ones and stamps the record with its creation time under "_".
 * When the queue set up by the constructor asks for a request, makeRequest() rewrites that stamp
 * of each line into an age and joins the lines into one body. Construction and destruction must
 * bracket the queue's life, since its request builder points into the private object.
 */
#include "xgoogleanalyticsservice.h"

#include "xanalyticsservice_p.h"
#include "xenvironment.h"
#include "xnetworkcall.h"

#include <QCoreApplication>

namespace {

// Length in milliseconds, 2500 for an end 2.5 seconds after the start. It is 0 when either time is
// invalid, and negative when the end lies before the start.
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
    // Walks backwards so that removing an item does not shift those still to be visited. All "_"
    // items go, but only the last one in the line sets the record time.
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
    // The hit carries its age instead of a clock time: recorded at 1000 and batched at 4500, it
    // gets a "qt" of 3500.
    items.append({QByteArrayLiteral("qt"), QByteArray::number(batchTime - recordTime)});
    return XAnalyticsQueue::joinLine(items);
}

} // namespace

class XGoogleAnalyticsServicePrivate : public XAnalyticsServicePrivate
{
public:
    QSharedPointer<XNetworkCall> makeRequest(const QList<QByteArray> &lines) const
    {
        // Read once, so that the ages of all hits in the batch count back from the same moment.
        const qint64 batchTime = QDateTime::currentMSecsSinceEpoch();
        QByteArray body;
        for (const QByteArray &line : lines) {
            // The separator goes between hits only, with none before the first or after the last.
            if (!body.isEmpty())
                body += "\r\n";
            body += hitLine(line, batchTime);
        }
        // With nothing to send the caller gets a null pointer instead of a call.
        if (body.isEmpty())
            return {};
        auto call
            = QSharedPointer<XNetworkCall>::create(read(endpoint), QStringLiteral("POST"), nullptr);
        call->setContentData(body);
        return call;
    }
};

XGoogleAnalyticsService::XGoogleAnalyticsService(QObject *parent)
    : XAnalyticsService(std::make_unique<XGoogleAnalyticsServicePrivate>(), parent)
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
    // The cast holds because this constructor handed that very type to the base. The builder keeps
    // the raw pointer, so the queue must be stopped before the private object goes.
    const auto *data = static_cast<const XGoogleAnalyticsServicePrivate *>(d.get());
    d->start(this, settings, nullptr,
        [data](const QList<QByteArray> &lines) { return data->makeRequest(lines); });

    const QString identity = XAnalyticsServicePrivate::storedIdentity();
    setTrackingToken(trackingId);
    setClientIdentity(identity);
    connectService();
}

XGoogleAnalyticsService::~XGoogleAnalyticsService()
{
    // Before this class is gone: the queue still builds requests while it closes.
    d->stop(this);
}

QString XGoogleAnalyticsService::trackingToken() const
{
    return d->read(d->token);
}

void XGoogleAnalyticsService::setTrackingToken(const QString &token)
{
    // A token that store() turns down ends here, with no signal and no state update.
    if (!d->store(d->token, token))
        return;
    Q_EMIT trackingTokenChanged();
    updateState();
}

// The start time is not used: the hit is dated by the "_" stamp of its record.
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

// Here "ev" holds the event's time in milliseconds since the epoch, where the end reports put a
// duration in it.
void XGoogleAnalyticsService::postEvent(const QString &category, const QString &action,
    const QString &desc, const QDateTime &time, const QVariantMap &props)
{
    postCustom(props,
        {{QStringLiteral("t"), QStringLiteral("event")}, {QStringLiteral("ec"), category},
            {QStringLiteral("ea"), action}, {QStringLiteral("el"), desc},
            {QStringLiteral("ev"), time.toMSecsSinceEpoch()}});
}

// "_" is internal: it stays with the record while it waits, and hitLine() takes it out before
// sending.
QVariantMap XGoogleAnalyticsService::newRecord() const
{
    return {{QStringLiteral("v"), 1}, {QStringLiteral("tid"), trackingToken()},
        {QStringLiteral("ds"), QStringLiteral("app")},
        {QStringLiteral("ul"), XAnalyticsServicePrivate::localeName()},
        {QStringLiteral("an"), QCoreApplication::applicationName()},
        {QStringLiteral("av"), XEnvironment::versionName()},
        {QStringLiteral("_"), QDateTime::currentMSecsSinceEpoch()}};
}

QString XGoogleAnalyticsService::identityKey() const
{
    return QStringLiteral("cid");
}

void XGoogleAnalyticsService::finishRecord(QVariantMap &record) const
{
    // A type set by one of the post methods stays; only a record without one becomes an event.
    if (!record.contains(QStringLiteral("t")))
        record.insert(QStringLiteral("t"), QStringLiteral("event"));
}
