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

namespace {

XMatomoAnalyticsServicePrivate *privateOf(const std::unique_ptr<XAnalyticsServicePrivate> &d)
{
    return static_cast<XMatomoAnalyticsServicePrivate *>(d.get());
}

} // namespace

XMatomoAnalyticsService::XMatomoAnalyticsService(QObject *parent)
    : XAnalyticsService(std::make_unique<XMatomoAnalyticsServicePrivate>(), parent)
{
    updateServiceInfo();

    XAnalyticsQueue::Settings settings;
    settings.fileName = QStringLiteral("MatomoAnalytics.log");
    settings.maxLines = 10;
    settings.maxBytes = 100000;
    settings.failureMessage = QStringLiteral("[FAIL] fail to upload matomo analytics data, err:");
    d->start(
        this, settings, [this] { updateServiceInfo(); },
        [this](const QList<QByteArray> &lines) { return privateOf(d)->makeRequest(lines); });

    setClientIdentity(XAnalyticsServicePrivate::storedIdentity().remove(QLatin1Char('-')));
    connectService();
}

XMatomoAnalyticsService::~XMatomoAnalyticsService()
{
    // Before this class is gone: the queue still prepares and builds requests while it closes.
    d->stop(this);
}

QString XMatomoAnalyticsService::idSite() const
{
    return d->read(privateOf(d)->idSite);
}

QString XMatomoAnalyticsService::authToken() const
{
    return d->read(d->token);
}

void XMatomoAnalyticsService::setIdSite(const QString &idSite)
{
    if (!d->store(privateOf(d)->idSite, idSite))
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

QVariantMap XMatomoAnalyticsService::newRecord() const
{
    QVariantMap record{{QStringLiteral("rec"), 1}, {QStringLiteral("idsite"), idSite()},
        {QStringLiteral("lang"), XAnalyticsServicePrivate::localeName()},
        {QStringLiteral("cdt"), QDateTime::currentMSecsSinceEpoch()}};
    const QString name = QLocale().name();
    const qsizetype separator = name.indexOf(QLatin1Char('_'));
    if (separator >= 0)
        record.insert(QStringLiteral("country"), name.mid(separator + 1).toLower());
    return record;
}

QString XMatomoAnalyticsService::identityKey() const
{
    return QStringLiteral("_id");
}

void XMatomoAnalyticsService::updateServiceInfo()
{
    const QString location = XEnvironment::var(ServerLocation).toString();
    {
        QMutexLocker locker(&d->mutex);
        if (!d->endpoint.isEmpty() && location == privateOf(d)->serverLocation)
            return;
        privateOf(d)->serverLocation = location;
        d->endpoint
            = QUrl(XEnvironment::varChoice(QStringLiteral("analytics.matomo.api"), ServerLocation)
                       .toString());
    }
    setAuthToken(
        XAnalyticsServicePrivate::decipherVariable(QStringLiteral("analytics.matomo.token")));
    setIdSite(XEnvironment::varChoice(QStringLiteral("analytics.matomo.idsite"), ServerLocation)
                  .toString());
}
