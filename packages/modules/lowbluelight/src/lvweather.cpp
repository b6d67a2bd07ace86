/*
 * Leads a low-blue-light level through the day from a pair of sunrise and sunset. A change of
 * state or mode, a new location and a used-up schedule all go to startCircadianFunction, which
 * takes the manual hours or finds the automatic pair in the settings, by calculation or from the
 * forecast service. setLowBlueLightSunTime turns the pair into timed levels; checkTime, on the
 * m_dispatch queue, sets the level of the current period and plans the next check. State, mode and
 * manual pair are stored once and handed to the objects in a process-wide list, while m_lock
 * guards each object's times and schedule.
 */
#include "lvweather.h"

#include "lvserverkeys.h"
#include "lvserverlocation.h"
#include "lvsuntimes.h"
#include "xdispatch.h"
#include "xenvironment.h"
#include "xlogger.h"
#include "xnetworkcall.h"
#include "xs.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSettings>
#include <QThread>
#include <QTimeZone>
#include <QVariantMap>

#include <mutex>
#include <utility>

namespace {

const QString checkTimeTask = QStringLiteral("checkTime");
const QString delayTask = QStringLiteral("delay");
// Maps an ISO date to a map of sunrise and sunset in seconds since 1970. The days hold only for
// the position stored beside them under latKey and lonKey.
const QString mapKey = QStringLiteral("weather/sunriseSunsetMap");
const QString latKey = QStringLiteral("weather/sunLat");
const QString lonKey = QStringLiteral("weather/sunLon");
const QString manualSunriseKey = QStringLiteral("weather/manualSunrise");
const QString manualSunsetKey = QStringLiteral("weather/manualSunset");
const QString modeKey = QStringLiteral("weather/circadianMode");
const QString stateKey = QStringLiteral("weather/circadianState");
const QString sunriseKey = QStringLiteral("sunrise");
const QString sunsetKey = QStringLiteral("sunset");
// The forecast request asks for the same number in its "cnt" option.
constexpr int forecastDays = 16;
constexpr qint64 daySeconds = 86400;

struct Seams
{
    std::mutex mutex;
    LvWeather::Clock clock;
    std::function<int()> draw;
    bool keySet = false;
    QString key;
};

Seams &seams()
{
    // Made on the first call, once even with several threads, so it does not depend on the order
    // in which static objects are initialised.
    static Seams instance;
    return instance;
}

// Every monitor's object: the circadian state and mode and the manual pair are one choice for
// all of them.
struct Objects
{
    // Guards only the list; each object's own members are under its m_lock.
    std::mutex mutex;
    QList<LvWeather *> list;
};

Objects &objects()
{
    static Objects instance;
    return instance;
}

// Returns a copy so that callers work without the mutex: takeCircadianState and takeCircadianMode
// can reach setManualSunTime, which locks it again, and a std::mutex locked twice by one thread
// would hang.
QList<LvWeather *> allObjects()
{
    Objects &o = objects();
    const std::lock_guard<std::mutex> locker(o.mutex);
    return o.list;
}

QDateTime fromSeconds(qint64 seconds)
{
    // Gives local time, so date() and the hours and minutes taken from it are those of the user's
    // zone.
    return QDateTime::fromSecsSinceEpoch(seconds);
}

QString timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("hh:mm"));
}

QString logTime(const QDateTime &time)
{
    return time.toString(Qt::ISODateWithMs);
}

// A stored day as date-times; good when neither is 0.
bool getSunData(const QVariant &entry, QDateTime &sunrise, QDateTime &sunset)
{
    // A missing day comes as an invalid variant, turns into an empty map and yields 0 twice, hence
    // false. The two outputs then hold the start of 1970, so a caller must replace them.
    const QVariantMap day = entry.toMap();
    const qint64 rise = day.value(sunriseKey).toLongLong();
    const qint64 set = day.value(sunsetKey).toLongLong();
    sunrise = fromSeconds(rise);
    sunset = fromSeconds(set);
    return rise != 0 && set != 0;
}

} // namespace

LvWeather::LvWeather(QObject *parent) : QObject(parent)
{
    m_dispatch = QSharedPointer<XDispatch>::create(QStringLiteral("LvWeather"));
    m_location = LvServerLocation::instance();
    if (m_location) {
        connect(m_location, &LvServerLocation::locationStatusChanged, this, [this] {
            if (m_location->locationStatus() != LvServerLocation::NoLocation)
                startCircadianFunction();
        });
    }

    const QDateTime current = now();
    const QDateTime defaultSunrise(
        current.date(), QTime::fromString(QStringLiteral("06:00"), QStringLiteral("hh:mm")));
    const QDateTime defaultSunset(
        current.date(), QTime::fromString(QStringLiteral("18:00"), QStringLiteral("hh:mm")));
    QSettings settings;
    // Stored with a date, but startCircadianFunction uses only hour and minute and puts them on
    // the current day.
    m_manualSunrise = settings.value(manualSunriseKey, defaultSunrise).toDateTime();
    m_manualSunset = settings.value(manualSunsetKey, defaultSunset).toDateTime();
    m_manualSunRiseHour = m_manualSunrise.time().hour();
    m_manualSunRiseMinute = m_manualSunrise.time().minute();
    m_manualSunSetHour = m_manualSunset.time().hour();
    m_manualSunSetMinute = m_manualSunset.time().minute();
    m_circadianMode = Circadian(settings.value(modeKey, 0).toInt());
    m_circadianState = settings.value(stateKey, false).toBool();
    {
        Objects &o = objects();
        const std::lock_guard<std::mutex> locker(o.mutex);
        // Joins the list after the settings are read, so that a choice passed on by another object
        // can't be overwritten by the older values read above.
        o.list.append(this);
    }

    // The manual pair needs no location, so its schedule can start at once. In automatic mode the
    // constructor starts nothing; a location signal or a change of state or mode does.
    if (m_circadianState && m_circadianMode == Manual) {
        setLowBlueLightSunTime(m_manualSunrise, m_manualSunset, m_manualSunrise, m_manualSunset);
        startCircadianFunction();
    }
}

LvWeather::~LvWeather()
{
    {
        // Leaving the list comes first: from then on no other object finds this one to hand it a
        // state, mode or pair.
        Objects &o = objects();
        const std::lock_guard<std::mutex> locker(o.mutex);
        o.list.removeOne(this);
    }
    // The retry after a rate limit waits on the main queue, so clearing m_dispatch would not reach
    // it.
    XDispatch::main()->remove(this, delayTask);
    m_dispatch->remove(this, QString(), true);
    // A check under way ends before the object goes.
    m_dispatch->sync(nullptr, [] {});
}

QDateTime LvWeather::now()
{
    Seams &s = seams();
    const std::lock_guard<std::mutex> locker(s.mutex);
    // The clock runs with the mutex held, and in startCircadianFunction with m_lock held as well,
    // so it must not call back into now() or the setters below.
    return s.clock ? s.clock() : QDateTime::currentDateTime();
}

void LvWeather::setClock(const Clock &clock)
{
    Seams &s = seams();
    const std::lock_guard<std::mutex> locker(s.mutex);
    s.clock = clock;
}

void LvWeather::setRetryDraw(const std::function<int()> &draw)
{
    Seams &s = seams();
    const std::lock_guard<std::mutex> locker(s.mutex);
    s.draw = draw;
}

void LvWeather::setServiceKey(const QString &key)
{
    Seams &s = seams();
    const std::lock_guard<std::mutex> locker(s.mutex);
    // Stays set for the rest of the process, with an empty key too; requestSunInformation then
    // computes the days instead of asking the service.
    s.keySet = true;
    s.key = key;
}

QString LvWeather::serviceKey()
{
    Seams &s = seams();
    {
        // The block ends the lock before the static key is made; a key that was set returns here,
        // and nothing is deciphered.
        const std::lock_guard<std::mutex> locker(s.mutex);
        if (s.keySet)
            return s.key;
    }
    // Deciphered on the first use, kept for the process; never logged.
    static const QString key = LvServerKeys::forecastSize == 0
        ? QString()
        : QString::fromUtf8(XS::decryptData(XS::Server,
            QByteArray(reinterpret_cast<const char *>(LvServerKeys::forecast),
                qsizetype(LvServerKeys::forecastSize))));
    return key;
}

QString LvWeather::autoSunRise() const
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    return m_autoSunRiseText;
}

QString LvWeather::autoSunSet() const
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    return m_autoSunSetText;
}

int LvWeather::manualSunRiseHour() const
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    return m_manualSunRiseHour;
}

int LvWeather::manualSunRiseMinute() const
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    return m_manualSunRiseMinute;
}

int LvWeather::manualSunSetHour() const
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    return m_manualSunSetHour;
}

int LvWeather::manualSunSetMinute() const
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    return m_manualSunSetMinute;
}

namespace {

// Sets a manual member under the lock; whether it changed.
bool exchangeLocked(std::recursive_mutex &lock, int &member, int value)
{
    // Released on return, so the setters below emit their signal without holding the lock.
    const std::lock_guard<std::recursive_mutex> locker(lock);
    if (member == value)
        return false;
    member = value;
    return true;
}

} // namespace

void LvWeather::setManualSunRiseHour(int hour)
{
    // Changes only the held hour. The stored pair and the schedule take it up when
    // startCircadianFunction next runs in manual mode; the same goes for the three setters below.
    if (exchangeLocked(m_lock, m_manualSunRiseHour, hour))
        Q_EMIT manualSunRiseHourChanged();
}

void LvWeather::setManualSunRiseMinute(int minute)
{
    if (exchangeLocked(m_lock, m_manualSunRiseMinute, minute))
        Q_EMIT manualSunRiseMinuteChanged();
}

void LvWeather::setManualSunSetHour(int hour)
{
    if (exchangeLocked(m_lock, m_manualSunSetHour, hour))
        Q_EMIT manualSunSetHourChanged();
}

void LvWeather::setManualSunSetMinute(int minute)
{
    if (exchangeLocked(m_lock, m_manualSunSetMinute, minute))
        Q_EMIT manualSunSetMinuteChanged();
}

void LvWeather::setStatus(InformationStatus status)
{
    // The atomic exchange lets just the call that changed the status emit.
    if (m_status.exchange(status) != status)
        Q_EMIT statusChanged();
}

void LvWeather::setLowBlueLightLevel(int level)
{
    m_lowBlueLightLevel = level;
    // Emitted for an unchanged level too, so a check reaches the monitor's module even if the user
    // picked another level since the last one.
    Q_EMIT lowBlueLightLevelChanged();
}

QList<WeatherLowBlueLight> LvWeather::schedule() const
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    return m_schedule;
}

double LvWeather::latitude() const
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    return m_lat;
}

double LvWeather::longitude() const
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    return m_lon;
}

QDateTime LvWeather::plannedCheckTime() const
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    // A time on the schedule's clock, not on the queue's; null after a start with the state off.
    return m_plannedCheck;
}

qint64 LvWeather::plannedRetryDelay() const
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    // The last delay drawn, in milliseconds; it is not cleared once the retry has run.
    return m_plannedRetryDelay;
}

void LvWeather::startCircadianFunction()
{
    if (!m_circadianState) {
        // Stops the chain of checks, since each one plans the next. The level last set stays as it
        // is.
        m_dispatch->remove(this, checkTimeTask);
        const std::lock_guard<std::recursive_mutex> locker(m_lock);
        m_plannedCheck = QDateTime();
        return;
    }
    if (m_circadianMode == Manual) {
        QDateTime sunrise;
        QDateTime sunset;
        {
            // All four values are read under one lock, so the pair can't mix old and new hours.
            const std::lock_guard<std::recursive_mutex> locker(m_lock);
            const QDate today = now().date();
            sunrise = QDateTime(today, QTime(m_manualSunRiseHour, m_manualSunRiseMinute));
            sunset = QDateTime(today, QTime(m_manualSunSetHour, m_manualSunSetMinute));
        }
        // Called with m_lock released, because it writes settings, locks the object list and
        // emits.
        setManualSunTime(sunrise, sunset);
        qInfo().noquote() << "[LvWeather] manual set sunrise:" << logTime(sunrise)
                          << " and sunset: " << logTime(sunset);
        // Needed even for an unchanged pair: takeManualSunTime posts a check only for a new
        // schedule, so switching the state on again would otherwise set no level.
        dispatchCheckTime();
        return;
    }
    getSunInformation();
}

void LvWeather::getSunInformation()
{
    // A stored day without sunrise counts as loaded and causes no request. The state is looked at
    // again because a delayed retry may come after it was switched off.
    if (!loadSunInformation() && m_circadianState)
        requestSunInformation();
}

bool LvWeather::loadSunInformation()
{
    QSettings settings;
    QVariantMap days = settings.value(mapKey).toMap();
    const double storedLon = settings.value(lonKey).toDouble();
    const double storedLat = settings.value(latKey).toDouble();
    {
        const std::lock_guard<std::recursive_mutex> locker(m_lock);
        m_lon = storedLon;
        m_lat = storedLat;
    }
    // Days for another position are useless: stored for latitude 52.5 with the location now at
    // 48.1, they are refused and fetched again. Exact comparison works because the stored numbers
    // came from the location itself.
    if (!m_location || storedLon != m_location->lon() || storedLat != m_location->lat()
        || days.isEmpty())
        return false;

    const QDate today = now().date();
    // Yesterday is kept because its length gives the night before today's sunrise. On 10 June the
    // entry of 9 June stays and that of 8 June goes.
    const QDate yesterday = today.addDays(-1);
    const QStringList keys = days.keys();
    for (const QString &key : keys) {
        if (QDate::fromString(key, Qt::ISODate) < yesterday)
            days.remove(key);
    }
    settings.setValue(mapKey, days);
    XEnvironment::saveSettings(settings);

    const QString todayKey = today.toString(Qt::ISODate);
    // Happens when the stored days are used up; the caller then requests new ones.
    if (!days.contains(todayKey))
        return false;
    QDateTime sunrise;
    QDateTime sunset;
    if (getSunData(days.value(todayKey), sunrise, sunset)) {
        QDateTime previousSunrise;
        QDateTime previousSunset;
        if (!getSunData(
                days.value(yesterday.toString(Qt::ISODate)), previousSunrise, previousSunset)) {
            // Without a usable yesterday, today's pair stands in, so the night before is taken to
            // be as long as the one after.
            previousSunrise = sunrise;
            previousSunset = sunset;
        }
        setAutoSunTime(sunrise, sunset, previousSunrise, previousSunset);
        qInfo().noquote() << "[LvWeather] load sunrise:" << logTime(sunrise)
                          << " and sunset: " << logTime(sunset)
                          << "yesterday sunrise: " << logTime(previousSunrise)
                          << "and sunset: " << logTime(previousSunset);
        // Posted even if setAutoSunTime found the pair already known, for the level has to be set
        // again after a restart of the schedule.
        dispatchCheckTime();
        setStatus(Success);
    } else {
        qInfo().noquote() << "[LvWeather] load data is EternalCycle";
        setStatus(EternalCycle);
    }
    return true;
}

void LvWeather::requestSunInformation()
{
    setStatus(Process);
    if (!m_location || m_location->locationStatus() != LvServerLocation::LatandLon) {
        // The service and the calculation both need coordinates, so any status but LatandLon ends
        // here.
        setStatus(NoInternet);
        return;
    }
    const double lat = m_location->lat();
    const double lon = m_location->lon();
    {
        // recordSunInformation reads the position back from these members when the answer arrives
        // and stores it with the days.
        const std::lock_guard<std::recursive_mutex> locker(m_lock);
        m_lat = lat;
        m_lon = lon;
    }
    const QString key = serviceKey();
    // Without a key of our own the service would refuse, and the position would leave the
    // machine for nothing: the days are computed here instead.
    if (key.isEmpty())
        computeSunInformation(lat, lon);
    else
        sendForecastRequest(lat, lon, key);
}

void LvWeather::sendForecastRequest(double lat, double lon, const QString &key)
{
    const QUrl url(XEnvironment::var(QStringLiteral("openweather.api")).toString());
    auto call = QSharedPointer<XNetworkCall>::create(url, QStringLiteral("GET"), this);
    call->setOption(QStringLiteral("lat"), lat);
    call->setOption(QStringLiteral("lon"), lon);
    call->setOption(QStringLiteral("cnt"), QStringLiteral("16"));
    call->setOption(QStringLiteral("mode"), QStringLiteral("json"));
    call->setOption(QStringLiteral("APPID"), key);
    call->execute(XNetworkCall::JsonCallback([this](int code, QString message, QJsonObject reply) {
        handleReply(code, message, reply);
    }));
}

namespace {

// What the first day of good data does to the object: EternalCycle without sunrise and sunset,
// else the pair taken as today's and yesterday's.
template <typename Apply>
void takeFirstDay(
    LvWeather *weather, qint64 sunrise, qint64 sunset, const char *source, Apply apply)
{
    // Both values are 0 when LvSunTimes finds no sunrise and sunset. No pair is applied and no
    // check posted.
    if (sunrise == 0 && sunset == 0) {
        weather->setStatus(LvWeather::EternalCycle);
        return;
    }
    const QDateTime rise = fromSeconds(sunrise);
    const QDateTime set = fromSeconds(sunset);
    // Applied before the check is posted, so that checkTime finds the new schedule.
    apply(rise, set);
    qInfo().noquote() << QStringLiteral("[LvWeather] %1 set sunrise:").arg(QLatin1String(source))
                      << logTime(rise) << " and sunset: " << logTime(set);
    weather->dispatchCheckTime();
    weather->setStatus(LvWeather::Success);
}

} // namespace

void LvWeather::computeSunInformation(double lat, double lon)
{
    const QDate today = now().date();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    QVariantMap days;
    LvSunTimes::Day first;
    // Today is day 0: a calculation on 1 June stores 1 to 16 June and replaces the whole map, so
    // there is no yesterday in it.
    for (int i = 0; i < forecastDays; ++i) {
        const QDate date = today.addDays(i);
        const LvSunTimes::Day day = LvSunTimes::compute(date, lat, lon, zone);
        if (i == 0)
            first = day;
        // A polar day is stored with its zeros, so that a later load recognises it through
        // getSunData instead of asking again.
        days.insert(date.toString(Qt::ISODate),
            QVariantMap{{sunriseKey, day.sunrise}, {sunsetKey, day.sunset}});
    }
    QSettings settings;
    settings.setValue(mapKey, days);
    settings.setValue(lonKey, lon);
    settings.setValue(latKey, lat);
    XEnvironment::saveSettings(settings);
    // Yesterday's pair is not known here, so today's is passed in its place.
    takeFirstDay(this, first.sunrise, first.sunset, "Computed",
        [this](
            const QDateTime &rise, const QDateTime &set) { setAutoSunTime(rise, set, rise, set); });
}

void LvWeather::handleReply(int code, const QString &message, const QJsonObject &reply)
{
    int cod = DefaultError;
    // The service answers its rate limit with the HTTP status as well as in the body.
    if (XNetworkCall::toHttpStatus(code) == MinuteLimit) {
        // Set from the HTTP status, this skips the general error branch and reaches the delayed
        // retry below.
        cod = MinuteLimit;
    } else if (code != 0) {
        qWarning().noquote() << "[LvWeather] get error code: " << code
                             << ", error:" << XLogger::excerpt(message);
        setStatus(NoInternet);
        return;
    } else {
        cod = XS::optInt(reply.value(QLatin1String("cod")), DefaultError);
    }

    if (cod == NoError) {
        qint64 sunrise = 0;
        qint64 sunset = 0;
        // Nothing was stored in this case. Only the rate limit plans a retry; the other failures
        // just set the status.
        if (!recordSunInformation(reply, sunrise, sunset)) {
            setStatus(NoInternet);
            return;
        }
        takeFirstDay(this, sunrise, sunset, "OpenWeather",
            [this](const QDateTime &rise, const QDateTime &set) {
                setAutoSunTime(rise, set, rise, set);
            });
    } else if (cod == MinuteLimit) {
        setStatus(APILimit);
        // Copied out so that the draw runs without the mutex.
        std::function<int()> draw;
        {
            Seams &s = seams();
            const std::lock_guard<std::mutex> locker(s.mutex);
            draw = s.draw;
        }
        // A draw of 0 to 9 gives a wait of one to ten minutes: 0 makes 60000 ms, 9 makes 600000
        // ms. Separate draws spread the retries of several objects.
        const int r = draw ? draw() : int(QRandomGenerator::global()->bounded(10));
        const qint64 delay = qint64(r + 1) * 60000;
        {
            const std::lock_guard<std::recursive_mutex> locker(m_lock);
            m_plannedRetryDelay = delay;
        }
        // Goes through the settings first, where another monitor's object may have stored the days
        // in the meantime, and requests only if they are still missing.
        XDispatch::main()->postUniqueLater(this, delayTask, delay, [this] { getSunInformation(); });
    } else {
        // The start of the answer is enough to tell the fault; a whole one could flood the log.
        qWarning().noquote() << "[LvWeather] get error code: " << cod << " message: "
                             << XNetworkCall::bodyExcerpt(
                                    QJsonDocument(reply).toJson(QJsonDocument::Compact));
        setStatus(NoInternet);
    }
}

bool LvWeather::recordSunInformation(const QJsonObject &reply, qint64 &sunrise, qint64 &sunset)
{
    const QJsonArray list = reply.value(QLatin1String("list")).toArray();
    if (list.isEmpty()) {
        qInfo().noquote() << "[LvWeather][recordSunInformation] can't find list data";
        return false;
    }
    const QJsonObject first = list.first().toObject();
    // A null in the first day refuses the whole answer before anything is stored. Two zeros pass
    // and are left to takeFirstDay.
    if (first.value(sunriseKey).isNull() || first.value(sunsetKey).isNull()) {
        qInfo().noquote() << "[LvWeather][recordSunInformation] can't find sunrise or sunset data";
        return false;
    }
    sunrise = XS::optInt64(first.value(sunriseKey));
    sunset = XS::optInt64(first.value(sunsetKey));

    QVariantMap days;
    // Each day is filed under the local date of its sunrise: 1718940000 is 03:20 UTC on 21 June
    // 2024, 05:20 in a zone two hours ahead, so its key is "2024-06-21".
    for (const QJsonValue &item : list) {
        const QJsonObject day = item.toObject();
        const QString date
            = fromSeconds(XS::optInt64(day.value(sunriseKey))).date().toString(Qt::ISODate);
        days.insert(date,
            QVariantMap{{sunriseKey, day.value(sunriseKey).toVariant()},
                {sunsetKey, day.value(sunsetKey).toVariant()}});
    }
    double lat = 0;
    double lon = 0;
    {
        const std::lock_guard<std::recursive_mutex> locker(m_lock);
        lat = m_lat;
        lon = m_lon;
    }
    QSettings settings;
    settings.setValue(mapKey, days);
    settings.setValue(lonKey, lon);
    settings.setValue(latKey, lat);
    XEnvironment::saveSettings(settings);
    return true;
}

void LvWeather::setAutoSunTime(const QDateTime &sunrise, const QDateTime &sunset,
    const QDateTime &previousSunrise, const QDateTime &previousSunset)
{
    {
        const std::lock_guard<std::recursive_mutex> locker(m_lock);
        // A known pair ends here, so loading the same day again neither emits nor overwrites
        // manual hours set since.
        if (sunrise == sunset || (sunrise == m_autoSunrise && sunset == m_autoSunset))
            return;
        m_autoSunrise = sunrise;
        m_autoSunset = sunset;
        m_autoSunRiseText = timeText(sunrise);
        m_autoSunSetText = timeText(sunset);
        // Called inside the lock, which is recursive for this purpose, so that readers never see
        // the new pair with the old schedule.
        setLowBlueLightSunTime(sunrise, sunset, previousSunrise, previousSunset);
    }
    // The automatic pair becomes the manual one as well, ready for a switch of mode. In automatic
    // mode this leaves the schedule alone.
    setManualSunTime(sunrise, sunset);
    Q_EMIT autoSunRiseChanged();
    Q_EMIT autoSunSetChanged();
}

void LvWeather::setManualSunTime(const QDateTime &sunrise, const QDateTime &sunset)
{
    // Such a pair would make a day of no length. It also covers two null times, which compare
    // equal, as takeCircadianMode passes when no automatic pair is known.
    if (sunrise == sunset)
        return;
    {
        QSettings settings;
        if (settings.value(manualSunriseKey).toDateTime() != sunrise
            || settings.value(manualSunsetKey).toDateTime() != sunset) {
            settings.setValue(manualSunriseKey, sunrise);
            settings.setValue(manualSunsetKey, sunset);
            XEnvironment::saveSettings(settings);
        }
    }
    takeManualSunTime(sunrise, sunset);
    // Every monitor's object shows and follows the stored pair, as it will at the next start;
    // each on its own thread (a new day's pair comes from this object's check).
    QList<LvWeather *> here;
    {
        Objects &o = objects();
        const std::lock_guard<std::mutex> locker(o.mutex);
        for (LvWeather *object : std::as_const(o.list)) {
            if (object == this)
                continue;
            if (object->thread() == QThread::currentThread()) {
                // Called only after the mutex is released, since takeManualSunTime emits and a
                // slot could need the list.
                here.append(object);
                continue;
            }
            // Posted under the mutex, which the destructor must take to leave the list, so the
            // object is still whole here. With the object as context, Qt drops the call if it is
            // destroyed before delivery.
            QMetaObject::invokeMethod(
                object, [object, sunrise, sunset] { object->takeManualSunTime(sunrise, sunset); },
                Qt::QueuedConnection);
        }
    }
    for (LvWeather *object : std::as_const(here))
        object->takeManualSunTime(sunrise, sunset);
}

void LvWeather::takeManualSunTime(const QDateTime &sunrise, const QDateTime &sunset)
{
    const auto exchange
        = [](int &member, int value) { return std::exchange(member, value) != value; };
    // The changes are noted under the lock and the signals sent after it, when all four values are
    // already in place.
    bool riseHour = false;
    bool riseMinute = false;
    bool setHour = false;
    bool setMinute = false;
    bool scheduled = false;
    {
        const std::lock_guard<std::recursive_mutex> locker(m_lock);
        m_manualSunrise = sunrise;
        m_manualSunset = sunset;
        riseHour = exchange(m_manualSunRiseHour, sunrise.time().hour());
        riseMinute = exchange(m_manualSunRiseMinute, sunrise.time().minute());
        setHour = exchange(m_manualSunSetHour, sunset.time().hour());
        setMinute = exchange(m_manualSunSetMinute, sunset.time().minute());
        // The automatic mode's schedule is the automatic pair's.
        if (m_circadianMode == Manual) {
            // setLowBlueLightSunTime ignores a pair it already has and returns nothing, so
            // comparing before and after tells whether the schedule is new.
            const QDateTime before = m_scheduleSunrise;
            const QDateTime beforeSet = m_scheduleSunset;
            setLowBlueLightSunTime(sunrise, sunset, sunrise, sunset);
            scheduled = m_scheduleSunrise != before || m_scheduleSunset != beforeSet;
        }
    }
    if (riseHour)
        Q_EMIT manualSunRiseHourChanged();
    if (riseMinute)
        Q_EMIT manualSunRiseMinuteChanged();
    if (setHour)
        Q_EMIT manualSunSetHourChanged();
    if (setMinute)
        Q_EMIT manualSunSetMinuteChanged();
    // The level of the new schedule's period, now.
    if (scheduled && m_circadianState)
        dispatchCheckTime();
}

void LvWeather::setLowBlueLightSunTime(const QDateTime &sunrise, const QDateTime &sunset,
    const QDateTime &previousSunrise, const QDateTime &previousSunset)
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    // Only this day's pair is compared: a different previous pair alone does not rebuild the
    // schedule.
    if (sunrise == sunset || (sunrise == m_scheduleSunrise && sunset == m_scheduleSunset))
        return;
    m_scheduleSunrise = sunrise;
    m_scheduleSunset = sunset;
    // The night before sunrise, the day, the night after sunset (seconds); each fraction is an
    // integer quotient with the numerator multiplied first.
    const qint64 m = daySeconds - previousSunrise.secsTo(previousSunset);
    const qint64 d = sunrise.secsTo(sunset);
    // The night after is reckoned from today's day length; tomorrow's schedule corrects it with
    // its own sunrise.
    const qint64 n = daySeconds - d;
    const auto at = [](const QDateTime &base, qint64 seconds) { return base.addSecs(seconds); };
    // With sunrise 06:00 and sunset 18:00 on both days, m, d and n are 43200 and a fifth is 2 h 24
    // min. The list starts at 22:48 the evening before with 5, reaches 2 at 06:00, 0 at 10:48, 3
    // at 18:00 and 5 at 22:48, and ends at 06:00 the next day. The points before sunrise give a
    // start at 02:00 a period to fall into. Times must ascend, as checkTime walks them in order.
    m_schedule = {
        {at(sunrise, -(3 * m) / 5), 5},
        {at(sunrise, -(2 * m) / 5), 4},
        {at(sunrise, -m / 5), 3},
        {sunrise, 2},
        {at(sunrise, d / 5), 1},
        {at(sunrise, (2 * d) / 5), 0},
        {at(sunrise, (3 * d) / 5), 1},
        {at(sunrise, (4 * d) / 5), 2},
        {sunset, 3},
        {at(sunset, n / 5), 4},
        {at(sunset, (2 * n) / 5), 5},
        {at(sunset, (3 * n) / 5), 4},
        {at(sunset, (4 * n) / 5), 3},
        {at(sunrise, daySeconds), 2},
    };
}

void LvWeather::setSchedule(const QList<WeatherLowBlueLight> &schedule)
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    m_schedule = schedule;
    // Forgetting the pairs keeps the next sunrise and sunset from being taken as already known, so
    // they build a schedule again.
    m_scheduleSunrise = m_scheduleSunset = QDateTime();
    m_autoSunrise = m_autoSunset = QDateTime();
    m_manualSunrise = m_manualSunset = QDateTime();
}

void LvWeather::dispatchCheckTime()
{
    // Queued rather than called, so the path from checkTime through startCircadianFunction back to
    // here does not recurse. The task name is that of the planned check, and one remove covers
    // both.
    m_dispatch->postUnique(this, checkTimeTask, [this] { checkTime(); });
}

void LvWeather::postCheckTime(const QDateTime &at)
{
    {
        const std::lock_guard<std::recursive_mutex> locker(m_lock);
        // Kept on the schedule's clock. If that clock says 12:00:00 and the check is due at
        // 13:12:01, a real time of 09:00:00 gives the queue 10:12:01.
        m_plannedCheck = at;
    }
    // The queue keeps real time; the distance is taken on the schedule's clock.
    const QDateTime real = QDateTime::currentDateTime().addMSecs(now().msecsTo(at));
    m_dispatch->postUniqueAtTime(this, checkTimeTask, real, [this] { checkTime(); });
}

void LvWeather::checkTime()
{
    const QList<WeatherLowBlueLight> points = schedule();
    // The state may have been switched off after this check was queued.
    if (points.isEmpty() || !m_circadianState)
        return;
    qInfo().noquote() << "[LvWeather] calaulate current Low Blue Light value and next trigger time";
    const QDateTime current = now();
    // A single point bounds no period. Schedules built from a sun pair have 14 points, so this
    // concerns lists given to setSchedule.
    if (points.size() <= 1) {
        startCircadianFunction();
        return;
    }
    // Stops one short of the end: the last point only closes the period before it, and its own
    // level is not set here.
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        const WeatherLowBlueLight &point = points.at(i);
        const QDateTime &next = points.at(i + 1).time;
        // At 12:00:00 between 10:48 with level 0 and 13:12 with level 1, this sets 0 and plans
        // 13:12:01. With less than a second left the period is skipped, as its successor is about
        // to begin.
        if (point.time < current && current.msecsTo(next) >= 1000) {
            // One second late on purpose, so that the point lies strictly before the clock when
            // the check runs.
            const QDateTime at = next.addSecs(1);
            postCheckTime(at);
            qInfo().noquote() << "[LvWeather] change current Low Blue Light value to "
                              << point.level << "next trigger time at " << logTime(at);
            setLowBlueLightLevel(point.level);
            return;
        }
        // Reached before the first point, or in the last second of a period: at 13:11:59.5 the
        // 13:12 point is ahead, so the check is planned for 13:12:01 and the level stays
        // untouched.
        if (point.time > current) {
            const QDateTime at = point.time.addSecs(1);
            postCheckTime(at);
            qInfo().noquote() << "[LvWeather] not found current time level next trigger time at "
                              << logTime(at);
            return;
        }
    }
    // The last point has passed: the next day's schedule.
    startCircadianFunction();
}

void LvWeather::setCircadianState(bool on)
{
    if (m_circadianState == on)
        return;
    QSettings settings;
    // Stored before the objects are told, so one constructed from now on starts with the new
    // state.
    settings.setValue(stateKey, on);
    XEnvironment::saveSettings(settings);
    // Every monitor's schedule follows the stored state, as it will at the next start.
    const QList<LvWeather *> all = allObjects();
    // Includes this object. All are switched on the caller's thread, unlike the manual pair, which
    // travels to each object's own.
    for (LvWeather *object : all)
        object->takeCircadianState(on);
}

void LvWeather::takeCircadianState(bool on)
{
    if (m_circadianState.exchange(on) == on)
        return;
    // Runs after the exchange, because it reads the new state, and before the signal, so listeners
    // find the schedule already started or stopped.
    startCircadianFunction();
    Q_EMIT circadianStateChanged();
}

void LvWeather::setCircadianMode(Circadian mode)
{
    if (m_circadianMode == mode)
        return;
    QSettings settings;
    // The mode is stored and passed on even while the circadian state is off; it then takes effect
    // when the state is switched on.
    settings.setValue(modeKey, int(mode));
    XEnvironment::saveSettings(settings);
    const QList<LvWeather *> all = allObjects();
    for (LvWeather *object : all)
        object->takeCircadianMode(mode);
}

void LvWeather::takeCircadianMode(Circadian mode)
{
    if (m_circadianMode.exchange(mode) == mode)
        return;
    // Starts with the times already held; for the manual mode they are replaced just below if an
    // automatic pair is known.
    startCircadianFunction();
    if (mode == Manual) {
        QDateTime sunrise;
        QDateTime sunset;
        {
            const std::lock_guard<std::recursive_mutex> locker(m_lock);
            // Manual mode begins with the automatic times: 05:20 and 21:10 become the manual hours
            // and minutes and are stored for every monitor. Without an automatic pair both are
            // null, setManualSunTime ignores them and the earlier manual hours stay.
            sunrise = m_autoSunrise;
            sunset = m_autoSunset;
        }
        setManualSunTime(sunrise, sunset);
    }
    Q_EMIT circadianModeChanged();
}
