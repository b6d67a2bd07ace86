#include "xmatomoanalyticsservice.h"

#include "xanalyticsservice_p.h"
#include "xenvironment.h"
#include "xnetworkcall.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLocale>

#include <algorithm>

namespace {

// Matomo reads "cdt" as seconds (or a date-time) and "_id" as 16 hexadecimal digits, while the
// records keep milliseconds and the whole 32-digit visitor id.
bool isDigits(const QByteArray &text, bool hex)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [hex](char c) {
        return (c >= '0' && c <= '9')
            || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    });
}

QByteArray toSeconds(const QByteArray &value)
{
    // Ten digits of seconds last until the year 2286: more are milliseconds.
    if (value.size() <= 10 || !isDigits(value, false))
        return value;
    return QByteArray::number(value.toLongLong() / 1000);
}

QByteArray toVisitorId(const QByteArray &value)
{
    return value.size() == 32 && isDigits(value, true) ? value.left(16) : value;
}

QString bulkItem(const QByteArray &line)
{
    XAnalyticsQueue::LineItems items = XAnalyticsQueue::splitLine(line);
    for (auto &item : items) {
        if (item.first == "cdt")
            item.second = toSeconds(item.second);
        else if (item.first == "_id")
            item.second = toVisitorId(item.second);
    }
    return QLatin1Char('?') + QString::fromLatin1(XAnalyticsQueue::joinLine(items));
}

const QString ServerLocation = QStringLiteral("server.location");

} // namespace

class XMatomoAnalyticsServicePrivate : public XAnalyticsServicePrivate
{
public:
    // Guarded by the mutex too.
    QString serverLocation;
    QString idSite;

    QSharedPointer<XNetworkCall> makeRequest(const QList<QByteArray> &lines) const
    {
        QJsonArray requests;
        for (const QByteArray &line : lines)
            requests.append(bulkItem(line));
        const QUrl url = read(endpoint);
        const QString authToken = read(token);
        auto call = QSharedPointer<XNetworkCall>::create(url, QStringLiteral("POST"), nullptr);
        call->setContentType(QStringLiteral("application/json"));
        call->setOption(QStringLiteral("requests"), requests);
        if (!authToken.isEmpty())
            call->setOption(QStringLiteral("token_auth"), authToken);
        return call;
    }
};

XMatomoAnalyticsService::XMatomoAnalyticsService(QObject *parent)
    : QObject(parent), d(new XMatomoAnalyticsServicePrivate)
{
    updateServiceInfo();

    XAnalyticsQueue::Settings settings;
    settings.fileName = QStringLiteral("MatomoAnalytics.log");
    settings.maxLines = 10;
    settings.maxBytes = 100000;
    settings.failureMessage = QStringLiteral("[FAIL] fail to upload matomo analytics data, err:");
    d->start(
        this, settings, [this] { updateServiceInfo(); },
        [this](const QList<QByteArray> &lines) { return d->makeRequest(lines); });

    setClientIdentity(XAnalyticsServicePrivate::storedIdentity().remove(QLatin1Char('-')));
    d->connectService(this);
}

XMatomoAnalyticsService::~XMatomoAnalyticsService()
{
    d->stop(this);
}

bool XMatomoAnalyticsService::isActive() const
{
    return d->read(d->active);
}

bool XMatomoAnalyticsService::isRunning() const
{
    return d->read(d->running);
}

QString XMatomoAnalyticsService::idSite() const
{
    return d->read(d->idSite);
}

QString XMatomoAnalyticsService::authToken() const
{
    return d->read(d->token);
}

QString XMatomoAnalyticsService::clientIdentity() const
{
    return d->read(d->clientIdentity);
}

QString XMatomoAnalyticsService::userIdentity() const
{
    return d->read(d->userIdentity);
}

QMap<QString, QString> XMatomoAnalyticsService::mapping() const
{
    return d->read(d->mapping);
}

void XMatomoAnalyticsService::setRunning(bool running)
{
    if (!d->store(d->running, running))
        return;
    Q_EMIT isRunningChanged();
    updateState();
}

void XMatomoAnalyticsService::setIdSite(const QString &idSite)
{
    if (!d->store(d->idSite, idSite))
        return;
    Q_EMIT idSiteChanged();
    updateState();
}

void XMatomoAnalyticsService::setAuthToken(const QString &token)
{
    if (!d->store(d->token, token))
        return;
    Q_EMIT authTokenChanged();
    updateState();
}

void XMatomoAnalyticsService::setClientIdentity(const QString &identity)
{
    if (!d->store(d->clientIdentity, identity))
        return;
    Q_EMIT clientIdentityChanged();
    updateState();
}

void XMatomoAnalyticsService::setUserIdentity(const QString &identity)
{
    if (!d->store(d->userIdentity, identity))
        return;
    Q_EMIT userIdentityChanged();
    updateState();
}

void XMatomoAnalyticsService::setMapping(const QMap<QString, QString> &mapping)
{
    if (!d->store(d->mapping, mapping))
        return;
    Q_EMIT mappingChanged();
}

void XMatomoAnalyticsService::postAppStart(const QDateTime &startTime, const QVariantMap &props)
{
    postCustom(props,
        {{QStringLiteral("e_c"), QStringLiteral("app")},
            {QStringLiteral("e_a"), QStringLiteral("start")},
            {QStringLiteral("e_n"), QCoreApplication::applicationName()},
            {QStringLiteral("e_v"), startTime.toMSecsSinceEpoch()}});
}

void XMatomoAnalyticsService::postAppEnd(
    const QDateTime &, const QDateTime &endTime, const QVariantMap &props)
{
    postCustom(props,
        {{QStringLiteral("e_c"), QStringLiteral("app")},
            {QStringLiteral("e_a"), QStringLiteral("end")},
            {QStringLiteral("e_n"), QCoreApplication::applicationName()},
            {QStringLiteral("e_v"), endTime.toMSecsSinceEpoch()}});
}

void XMatomoAnalyticsService::postViewStart(
    const QString &view, const QDateTime &startTime, const QVariantMap &props)
{
    postCustom(props,
        {{QStringLiteral("e_c"), QStringLiteral("view")},
            {QStringLiteral("e_a"), QStringLiteral("start")}, {QStringLiteral("e_n"), view},
            {QStringLiteral("e_v"), startTime.toMSecsSinceEpoch()}});
}

void XMatomoAnalyticsService::postViewEnd(
    const QString &view, const QDateTime &, const QDateTime &endTime, const QVariantMap &props)
{
    postCustom(props,
        {{QStringLiteral("e_c"), QStringLiteral("view")},
            {QStringLiteral("e_a"), QStringLiteral("end")}, {QStringLiteral("e_n"), view},
            {QStringLiteral("e_v"), endTime.toMSecsSinceEpoch()}});
}

void XMatomoAnalyticsService::postEvent(const QString &category, const QString &action,
    const QString &desc, const QDateTime &time, const QVariantMap &props)
{
    QVariantMap params{{QStringLiteral("e_c"), category}, {QStringLiteral("e_a"), action}};
    if (!desc.isEmpty()) {
        params.insert(QStringLiteral("e_n"), desc);
        params.insert(QStringLiteral("e_v"), time.toMSecsSinceEpoch());
    }
    postCustom(props, params);
}

void XMatomoAnalyticsService::postCustom(const QVariantMap &props, const QVariantMap &params)
{
    if (!isActive())
        return;
    QVariantMap record;
    record.insert(QStringLiteral("rec"), 1);
    record.insert(QStringLiteral("idsite"), idSite());
    record.insert(QStringLiteral("lang"), XAnalyticsServicePrivate::localeName());
    record.insert(QStringLiteral("cdt"), QDateTime::currentMSecsSinceEpoch());
    const QString name = QLocale().name();
    const qsizetype separator = name.indexOf(QLatin1Char('_'));
    if (separator >= 0)
        record.insert(QStringLiteral("country"), name.mid(separator + 1).toLower());
    if (d->complete(record, props, params, QStringLiteral("_id")))
        post(record);
}

void XMatomoAnalyticsService::post(const QVariantMap &record)
{
    d->queue->post(record);
}

void XMatomoAnalyticsService::updateServiceInfo()
{
    const QString location = XEnvironment::var(ServerLocation).toString();
    {
        QMutexLocker locker(&d->mutex);
        if (!d->endpoint.isEmpty() && location == d->serverLocation)
            return;
        d->serverLocation = location;
        d->endpoint
            = QUrl(XEnvironment::varChoice(QStringLiteral("analytics.matomo.api"), ServerLocation)
                       .toString());
    }
    setAuthToken(
        XAnalyticsServicePrivate::decipherVariable(QStringLiteral("analytics.matomo.token")));
    setIdSite(XEnvironment::varChoice(QStringLiteral("analytics.matomo.idsite"), ServerLocation)
                  .toString());
}

void XMatomoAnalyticsService::updateState()
{
    d->applyState(d->evaluate(), [this] { Q_EMIT isActiveChanged(); });
}

void XMatomoAnalyticsService::uploadLater(qint64 ms)
{
    d->queue->uploadLater(ms);
}

void XMatomoAnalyticsService::upload()
{
    d->queue->upload();
}

void XMatomoAnalyticsService::uploadPendings()
{
    d->queue->uploadPendings();
}

QString XMatomoAnalyticsService::take()
{
    return d->queue->take();
}
