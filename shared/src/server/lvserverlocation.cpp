/*
 * Works out which of two server regions applies, from the system locale or a geolocation reply,
 * and writes it into the environment. A request goes through tryUpdate, waits on the queue and
 * returns to the object's thread in updateServerLocation, which picks the source. Both sources end
 * in finishUpdate, which clears the updating flag and schedules what was asked meanwhile. Failed
 * replies are retried along the same path until the locale takes over. Setters that have a signal
 * store the value before emitting it.
 */
#include "lvserverlocation.h"

#include "lvserverkeys.h"
#include "xdispatch.h"
#include "xenvironment.h"
#include "xlogger.h"
#include "xnetworkcall.h"
#include "xnetworkcontext.h"
#include "xtsan.h"

#include <QDebug>
#include <QJsonValue>
#include <QLocale>
#include <QtMath>
#include <QMutex>

#include <atomic>

XS_DEFINE_SINGLETON(LvServerLocation)

namespace {

// Counts failures in a row for the whole process, not per object.
std::atomic<int> failureCount{0};
std::atomic<int> delayMs{1000};

QString geolocationKey()
{
    // Deciphered on the first request, kept for the process.
    static const QString key = QString::fromUtf8(XS::decryptData(XS::Server,
        QByteArray(reinterpret_cast<const char *>(LvServerKeys::geolocation),
            qsizetype(sizeof(LvServerKeys::geolocation)))));
    return key;
}

// A coordinate given as a number or as numeric text, finite and within ±limit.
bool readCoordinate(const QJsonValue &value, double limit, double *result)
{
    // Text is trimmed first: with limit 90, " 37.5 " gives 37.5, while "91", an empty text or null
    // is refused and *result stays as it was.
    bool ok = value.isDouble();
    double number = value.toDouble();
    if (value.isString())
        number = value.toString().trimmed().toDouble(&ok);
    // The finite test is needed because the text "nan" converts successfully and would pass both
    // range comparisons.
    if (!ok || !qIsFinite(number) || number < -limit || number > limit)
        return false;
    *result = number;
    return true;
}

QString regionName(bool world)
{
    return world ? QStringLiteral("ww") : QStringLiteral("cn");
}

} // namespace

class LvServerLocationPrivate
{
public:
    QSharedPointer<XDispatch> queue;
    XNetworkContext *networkContext = nullptr;
    std::atomic<bool> queryWithIpEnabled{false};
    // Guards ipAddress, which unlike the atomics can't be read while it is being written; mutable
    // so that the const reader can lock it.
    mutable QMutex addressLock;
    QString ipAddress;
    std::atomic<bool> isWorldWide{true};
    std::atomic<bool> isUpdating{false};
    std::atomic<double> lat{0};
    std::atomic<double> lon{0};
    std::atomic<int> locationStatus{LvServerLocation::NoLocation};
    // A request that came while an update ran; it runs once that one has ended.
    bool updateAgain = false;
};

LvServerLocation::LvServerLocation(QObject *parent)
    : QObject(parent), d(std::make_unique<LvServerLocationPrivate>())
{
    d->queue = QSharedPointer<XDispatch>::create(QStringLiteral("LvServerLocation"));
    d->networkContext = XNetworkContext::instance();
    // Run at once, not through tryUpdate, so the object has a region as soon as it is built.
    // isUpdating is still false here, so finishUpdate emits nothing.
    updateWithLocale();
    // Queued to this object's thread: the network thread emits, and a direct call there could
    // still be running while this object is destroyed.
    connect(
        d->networkContext, &XNetworkContext::accessibleChanged, this, &LvServerLocation::tryUpdate);
    // The object may be built on a queue thread; Qt's event queue hands it over.
    X_TSAN_RELEASE(this);
}

LvServerLocation::~LvServerLocation()
{
    d->queue->sync(nullptr, {});
}

LvServerLocation *LvServerLocation::instance()
{
    return XS::singleton<LvServerLocation>();
}

bool LvServerLocation::queryWithIpEnabled() const
{
    return d->queryWithIpEnabled;
}

void LvServerLocation::setQueryWithIpEnabled(bool enabled)
{
    if (d->queryWithIpEnabled == enabled)
        return;
    // Read only when the delayed update runs, so switching on and off within the delay leads to
    // one update by the last value. Switching off also asks for an update, which returns to the
    // locale.
    d->queryWithIpEnabled = enabled;
    tryUpdate();
    Q_EMIT queryWithIpEnabledChanged();
}

bool LvServerLocation::isWorldWide() const
{
    return d->isWorldWide;
}

bool LvServerLocation::isUpdating() const
{
    return d->isUpdating;
}

double LvServerLocation::lat() const
{
    return d->lat;
}

double LvServerLocation::lon() const
{
    return d->lon;
}

LvServerLocation::LocationStatus LvServerLocation::locationStatus() const
{
    return LocationStatus(d->locationStatus.load());
}

QString LvServerLocation::ipAddress() const
{
    QMutexLocker locker(&d->addressLock);
    return d->ipAddress;
}

void LvServerLocation::setUpdateDelay(int ms)
{
    delayMs = qMax(0, ms);
}

int LvServerLocation::updateDelay()
{
    return delayMs;
}

void LvServerLocation::tryUpdate()
{
    X_TSAN_ACQUIRE(this);
    // The queue keeps the time; the update itself runs on this object's thread, where the
    // fields change and QML reads them.
    d->queue->postUniqueLater(this, QStringLiteral("tryUpdate"), delayMs,
        [this] { XDispatch::runInContext(this, [this] { updateServerLocation(); }); });
}

void LvServerLocation::updateServerLocation()
{
    if (d->isUpdating) {
        d->updateAgain = true;
        return;
    }
    // Every way out of the two branches must reach finishUpdate, or later requests would only be
    // kept and never run.
    setUpdating(true);
    if (d->queryWithIpEnabled && d->networkContext->isAccessible())
        updateWithApi();
    else
        updateWithLocale();
}

void LvServerLocation::finishUpdate()
{
    setUpdating(false);
    if (d->updateAgain) {
        d->updateAgain = false;
        tryUpdate();
    }
}

void LvServerLocation::updateWithLocale()
{
    const QLocale::Territory territory = QLocale::system().territory();
    const bool world = territory != QLocale::China && territory != QLocale::HongKong
        && territory != QLocale::Macao;
    qInfo().noquote() << QStringLiteral("[LvServerLocation] Update server location with locale: %1")
                             .arg(regionName(world));
    setWorldWide(world);
    setLocationStatus(NoLocation);
    finishUpdate();
}

void LvServerLocation::updateWithApi()
{
    const QUrl url(XEnvironment::var(QStringLiteral("location.api")).toString());
    auto call = QSharedPointer<XNetworkCall>::create(url, QStringLiteral("GET"), this);
    call->setContentType(QStringLiteral("application/json"));
    call->setOption(QStringLiteral("key"), geolocationKey());
    call->execute(XNetworkCall::JsonCallback([this](int code, QString message, QJsonObject json) {
        // Only a text country and a position on the globe are taken: a wrong type would
        // otherwise read as the position 0, 0.
        const QJsonValue countryValue = json.value(QLatin1String("countryCode"));
        const QString country = countryValue.isString() ? countryValue.toString() : QString();
        double lat = 0;
        double lon = 0;
        const bool position = readCoordinate(json.value(QLatin1String("lat")), 90, &lat)
            && readCoordinate(json.value(QLatin1String("lon")), 180, &lon);
        if (code == 0 && !country.isEmpty() && position) {
            {
                // The lock ends before the signals below: a slot calling ipAddress() on the same
                // thread would otherwise lock the mutex twice and hang.
                QMutexLocker locker(&d->addressLock);
                d->ipAddress = XS::optString(json.value(QLatin1String("query")));
            }
            const bool world = country != QLatin1String("CN") && country != QLatin1String("MO")
                && country != QLatin1String("HK");
            qInfo().noquote() << QStringLiteral(
                "[LvServerLocation] Update server location with api: %1")
                                     .arg(regionName(world));
            setWorldWide(world);
            failureCount = 0;
            // Stored before the status, so a slot on locationStatusChanged reads the new position.
            d->lat = lat;
            d->lon = lon;
            setLocationStatus(LatandLon);
            finishUpdate();
            return;
        }
        qWarning().noquote() << "[FAIL] fail to get server urls:" << code << ":"
                             << XLogger::excerpt(message);
        // The old count is taken: the first four failures give 0, 1, 2 and 3 and are retried, the
        // fifth gives 4. A reply with code 0 but without a country or a valid position counts as a
        // failure too.
        const int failures = failureCount++;
        if (failures > 3) {
            // The fifth failure in a row: the locale decides.
            updateWithLocale();
            failureCount = 0;
            return;
        }
        // The tryUpdate below already serves a kept request, so the flag is cleared to keep
        // finishUpdate from scheduling one as well. isUpdating must be false before the retry
        // runs, or updateServerLocation would only keep it.
        d->updateAgain = false;
        finishUpdate();
        tryUpdate();
    }));
}

void LvServerLocation::setWorldWide(bool world)
{
    if (d->isWorldWide == world)
        return;
    d->isWorldWide = world;
    const QString region = world ? QStringLiteral("world") : QStringLiteral("china");
    const QString current = XEnvironment::var(QStringLiteral("server.location")).toString();
    const qsizetype dot = current.indexOf(QLatin1Char('.'));
    // Only the part before the first dot is the region: "world.test" becomes "china.test", and a
    // value without a dot is replaced whole.
    XEnvironment::varRef(QStringLiteral("server.location"))
        = dot < 0 ? region : region + current.mid(dot);
    // Emitted after the environment is written, so a slot that builds a URL gets the new region.
    Q_EMIT isWorldWideChanged();
}

void LvServerLocation::setUpdating(bool updating)
{
    if (d->isUpdating.exchange(updating) == updating)
        return;
    Q_EMIT isUpdatingChanged();
}

void LvServerLocation::setLocationStatus(LocationStatus status)
{
    if (d->locationStatus.exchange(status) == status)
        return;
    Q_EMIT locationStatusChanged();
}
