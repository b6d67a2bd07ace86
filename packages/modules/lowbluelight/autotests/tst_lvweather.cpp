/*
 * Tests LvWeather end to end against a local TLS server that plays both the position service and
 * the forecast service. Time comes from a settable test clock and the retry delay from a fixed
 * draw, so schedules, levels and planned checks can be compared exactly. A typical test stores the
 * circadian settings, creates an LvWeather, which reads them while it is built, starts it, and
 * waits with settled() for the request or with drain() for queued checks. The tests share
 * QSettings, the position singleton, the server and the static hooks of LvWeather, which init()
 * largely resets before they run. Other tests compare LvSunTimes with published sun times.
 */
#include "lvsuntimes.h"
#include "lvweather.h"

#include "logcapture.h"
#include "lvserverlocation.h"
#include "servertesting.h"
#include "testcertificates.h"
#include "testserver.h"
#include "xdispatch.h"
#include "xenvironment.h"
#include "xnetworkcall.h"
#include "xnetworkcontext.h"

#include "weathertesting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>

namespace {

// Used both to set the server's answers and to pick forecast requests out of its request list, so
// the service URL set in initTestCase() must end in this same path.
const QString forecastPath = QStringLiteral("/data/2.5/forecast/daily");
const QString locationPath = QStringLiteral("/json/");
// requestHidesKey() searches the whole captured log for this text, so it must stay distinctive
// enough not to turn up in a log line for another reason.
const QString testKey = QStringLiteral("forecast-test-key");

// Milliseconds are dropped: 10:48:00.001 prints like 10:48:00.000, so tests that depend on them
// set them on the clock and look at the level instead.
QString hm(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// "<time> <level>" per point.
QStringList points(const LvWeather &weather)
{
    QStringList out;
    for (const WeatherLowBlueLight &point : weather.schedule())
        out << QStringLiteral("%1 %2").arg(hm(point.time)).arg(point.level);
    return out;
}

// A forecast day: sunrise and sunset at local times of that date.
QJsonObject day(const QString &date, const QString &sunrise, const QString &sunset)
{
    // dt is noon of the date, well away from midnight, so the day keeps its own date when it is
    // stored. Times are built as local ones and sent as seconds since the epoch, as the service
    // does.
    return QJsonObject{
        {QStringLiteral("dt"), local(date + QStringLiteral("T12:00:00")).toSecsSinceEpoch()},
        {QStringLiteral("sunrise"), local(date + u'T' + sunrise).toSecsSinceEpoch()},
        {QStringLiteral("sunset"), local(date + u'T' + sunset).toSecsSinceEpoch()}};
}

// cod is a QJsonValue because the answer may carry it as the text "200" or as the number 200, and
// both must be accepted.
QByteArray forecastReply(const QJsonValue &cod, const QJsonArray &list)
{
    QJsonObject reply{{QStringLiteral("cod"), cod}};
    // An empty list leaves the key out altogether instead of sending an empty array. The error
    // bodies and the "no list" row rely on that.
    if (!list.isEmpty())
        reply.insert(QStringLiteral("list"), list);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// 200 with one day, 2024-06-21, sunrise 05:00 and sunset 21:00.
TestServer::Response oneDayReply()
{
    return TestServer::json(forecastReply(200,
        QJsonArray{day(QStringLiteral("2024-06-21"), QStringLiteral("05:00:00"),
            QStringLiteral("21:00:00"))}));
}

QStringList storedDays()
{
    // A fresh QSettings finds the store through the organization and application names set in
    // initTestCase(). Map keys come back sorted, and yyyy-MM-dd text sorts by date, so callers can
    // compare the list in date order. With no stored map the list is empty.
    return QSettings().value(QStringLiteral("weather/sunriseSunsetMap")).toMap().keys();
}

// Waits until the request the call started has ended (the status left Process).
bool settled(const LvWeather &weather)
{
    // Keeps the event loop running while it waits, since the reply is handled there. It returns
    // true at once if the status is not Process, so call it right after the call that starts a
    // request; after 10 s without an end it returns false.
    return QTest::qWaitFor([&weather] { return weather.status() != LvWeather::Process; }, 10000);
}

// The checks queued on the weather object's thread so far have run.
void drain(const LvWeather &weather)
{
    // sync() returns once the empty task has run on the object's thread, and that task stands
    // behind the checks queued before it. Without this wait a test could read the level or the
    // planned time before the check has set them.
    QVERIFY(weather.dispatch()->sync(nullptr, [] {}));
}

} // namespace

// Qt Test finds the private slots by name. A slot ending in _data supplies the rows for the slot
// without that ending, and the plain slot runs once per row.
class TestLvWeather : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test, while init() runs before each test function and again
    // before each data row, so rows do not see settings stored by the row before.
    void initTestCase();
    void init();
    void cleanupTestCase();
    void sunTimes_data();
    void sunTimes();
    void schedule();
    void checkTime_data();
    void checkTime();
    void onePointScheduleRestarts();
    void forecast_data();
    void forecast();
    void misbehavingService_data();
    void misbehavingService();
    void secondRateLimitReplacesRetry();
    void retryLoadsAgain();
    void requestHidesKey_data();
    void requestHidesKey();
    void computedWithoutKey_data();
    void computedWithoutKey();
    void eternalCycleKeepsSchedule();
    void loadPrunes();
    void otherPositionNotUsed();
    void manualMode();
    void noPosition();
    void writersDuringChecks();

private:
    void setLocation(const QByteArray &lat, const QByteArray &lon);
    int forecastRequests() const;

    TestCertificates m_certificates;
    // Answers both the position path and the forecast path over one TLS port. Responses and
    // recorded requests stay until cleared, which init() does.
    TestServer m_server;
};

void TestLvWeather::initTestCase()
{
    // The names come before the first QSettings in this process, because a default-constructed
    // QSettings picks its store from them.
    QCoreApplication::setOrganizationName(QStringLiteral("Zendrel"));
    QCoreApplication::setApplicationName(QStringLiteral("LvWeatherTest"));
    QStandardPaths::setTestModeEnabled(true);
    ServerTesting::initialize();
    LogCapture::install();
    // Read when the network context is made: a stalled service times out at once.
    XEnvironment::varRef(QStringLiteral("network.transfer-timeout")) = 2000;
    // With retries on and the delay between them cut to a minimum, the stalled row of
    // misbehavingService() can go through its repeated attempts within the 10 s that settled()
    // waits.
    XEnvironment::varRef(QStringLiteral("network.transfer-timeout.retry")) = true;
    XNetworkCall::setRetryDelay(10, 10);
    // LvWeather asks this hook for the time, so testClock().set() moves "now" for the objects in a
    // test without real waiting.
    LvWeather::setClock([] { return testClock().get(); });
    // Fixes the otherwise variable retry delay: a draw of n plans the retry after n + 1 minutes,
    // so 3 gives 4 minutes, or 240000 ms.
    LvWeather::setRetryDraw([] { return 3; });

    QVERIFY(m_certificates.isValid());
    m_certificates.trustByDefault();
    const TestCertificates::Identity identity = m_certificates.identity(TestCertificates::Valid);
    QVERIFY(m_server.startTls(identity.certificate, identity.key, identity.chain));
    // The service addresses are taken from the server after startTls(), once it is listening, and
    // before the first LvWeather or position request uses them.
    XEnvironment::varRef(QStringLiteral("openweather.api")) = m_server.url(forecastPath).toString();
    XEnvironment::varRef(QStringLiteral("location.api")) = m_server.url(locationPath).toString();

    LvServerLocation::setUpdateDelay(0);
    QVERIFY(ServerTesting::fakeUsableInterface());
    // The network context takes up the faked interface asynchronously. The first position request
    // waits for this, so that it is not made while the network still counts as unreachable.
    QTRY_VERIFY(XNetworkContext::instance()->isAccessible());
    setLocation("48.1", "11.5");
}

void TestLvWeather::cleanupTestCase()
{
    XNetworkContext::instance()->setInterfaceSource({});
}

// Makes the position singleton hold the given coordinates by letting it query the test server. The
// coordinates are sent as JSON strings, and the call returns after the new position has arrived or
// the wait has failed the test.
void TestLvWeather::setLocation(const QByteArray &lat, const QByteArray &lon)
{
    m_server.setResponse(locationPath,
        TestServer::json(R"({"countryCode":"DE","query":"192.0.2.1","lat":")" + lat + R"(","lon":")"
            + lon + R"("})"));
    LvServerLocation *location = LvServerLocation::instance();
    // Turned on each time because noPosition() switches the query off on the shared singleton.
    location->setQueryWithIpEnabled(true);
    location->tryUpdate();
    // Waiting for the end of the update as well keeps a late reply from changing the position in
    // the middle of a test.
    QTRY_VERIFY(location->locationStatus() == LvServerLocation::LatandLon
        && location->lat() == lat.toDouble() && location->lon() == lon.toDouble()
        && !location->isUpdating());
}

// Position requests go to the same server, so the path decides what is counted.
int TestLvWeather::forecastRequests() const
{
    int count = 0;
    // Counts since the last clearRequests(). Tests use the number to tell a load from the
    // settings, which adds nothing, from a new request, which adds one.
    for (const TestServer::Request &request : m_server.requests())
        count += request.path == forecastPath.toUtf8() ? 1 : 0;
    return count;
}

void TestLvWeather::init()
{
    // The store is emptied before a test creates an LvWeather, because the constructor already
    // reads mode, state and manual times from it.
    QSettings settings;
    settings.clear();
    settings.sync();
    // Puts the key back after computedWithoutKey(), which clears it. The key is static and would
    // otherwise stay empty for the tests that follow.
    LvWeather::setServiceKey(testKey);
    testClock().set(local(QStringLiteral("2024-06-21T12:00:00")));
    // Old answers go first, since setLocation() installs the position answer afterwards. The
    // requests are cleared again below so that its own query is not among those a test looks at.
    m_server.clearResponses();
    m_server.clearRequests();
    setLocation("48.1", "11.5");
    m_server.clearRequests();
}

// Our own computation against the published times (UTC), within two minutes; the time zone is
// the place's own, so the day is its local day.
void TestLvWeather::sunTimes_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("sunrise"); // UTC, empty: none
    QTest::addColumn<QString>("sunset");

    QTest::newRow("London, midsummer")
        << 51.5074 << -0.1278 << QDate(2024, 6, 21) << "Europe/London"
        << "2024-06-21T03:43"
        << "2024-06-21T20:21";
    QTest::newRow("Berlin, midwinter") << 52.52 << 13.405 << QDate(2024, 12, 21) << "Europe/Berlin"
                                       << "2024-12-21T07:15"
                                       << "2024-12-21T14:54";
    QTest::newRow("New York, equinox")
        << 40.7128 << -74.006 << QDate(2024, 3, 20) << "America/New_York"
        << "2024-03-20T10:58"
        << "2024-03-20T23:09";
    // Sydney is ten hours ahead in June: 21:00 UTC on the 20th is 07:00 on the 21st there, so the
    // sunrise belongs to the requested local day although its UTC date is one earlier.
    QTest::newRow("Sydney: the local day starts the day before in UTC")
        << -33.8688 << 151.2093 << QDate(2024, 6, 21) << "Australia/Sydney"
        << "2024-06-20T21:00"
        << "2024-06-21T06:53";
    QTest::newRow("Tromsø, polar day: none")
        << 69.6492 << 18.9553 << QDate(2024, 6, 21) << "Europe/Oslo" << QString() << QString();
    QTest::newRow("Tromsø, polar night: none")
        << 69.6492 << 18.9553 << QDate(2024, 12, 21) << "Europe/Oslo" << QString() << QString();
}

void TestLvWeather::sunTimes()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QDate, date);
    QFETCH(QString, zone);
    QFETCH(QString, sunrise);
    QFETCH(QString, sunset);

    const LvSunTimes::Day day = LvSunTimes::compute(date, lat, lon, QTimeZone(zone.toUtf8()));
    // An empty sunrise in the row stands for a day without sunrise and sunset. compute() reports
    // that as 0 for both, the same pair that LvWeather takes as EternalCycle when the forecast
    // sends it.
    if (sunrise.isEmpty()) {
        QCOMPARE(day.sunrise, 0);
        QCOMPARE(day.sunset, 0);
        return;
    }
    // The published times have whole minutes, so ":00Z" completes them to a UTC time before the
    // seconds are compared. A difference of exactly 120 s still passes, and a larger one is logged
    // with both times.
    const auto near = [](qint64 seconds, const QString &expected) {
        const QDateTime published
            = QDateTime::fromString(expected + QStringLiteral(":00Z"), Qt::ISODate);
        const qint64 off = qAbs(seconds - published.toSecsSinceEpoch());
        if (off > 120)
            qWarning().noquote() << QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()) << "vs"
                                 << published;
        return off <= 120;
    };
    QVERIFY(near(day.sunrise, sunrise));
    QVERIFY(near(day.sunset, sunset));
}

// The list always has 14 points here: three from the night before, sunrise, four within the day,
// sunset, four within the night and the next sunrise. Index 3 is therefore sunrise, which other
// tests rely on. With 06:00 and 18:00 the day is 43200 s and a fifth is 8640 s, or 2 h 24 min,
// giving 08:24, 10:48 and so on.
void TestLvWeather::schedule()
{
    LvWeather weather;
    const QDateTime sunrise = local(QStringLiteral("2024-06-21T06:00:00"));
    const QDateTime sunset = local(QStringLiteral("2024-06-21T18:00:00"));
    weather.setLowBlueLightSunTime(sunrise, sunset, sunrise.addDays(-1), sunset.addDays(-1));
    QCOMPARE(points(weather),
        (strings({"2024-06-20 22:48:00 5", "2024-06-21 01:12:00 4", "2024-06-21 03:36:00 3",
            "2024-06-21 06:00:00 2", "2024-06-21 08:24:00 1", "2024-06-21 10:48:00 0",
            "2024-06-21 13:12:00 1", "2024-06-21 15:36:00 2", "2024-06-21 18:00:00 3",
            "2024-06-21 20:24:00 4", "2024-06-21 22:48:00 5", "2024-06-22 01:12:00 4",
            "2024-06-22 03:36:00 3", "2024-06-22 06:00:00 2"})));

    // Fractions are whole seconds, the numerator multiplied first: a day of 43201 s puts the
    // third fifth at 25920 s (3 * 43201 / 5 = 25920.6), not 25921.
    weather.setLowBlueLightSunTime(sunrise, sunset.addSecs(1), sunrise, sunset.addSecs(1));
    // Index 6 is the third fifth of the day: 3 fifths after sunrise at index 3.
    QCOMPARE(weather.schedule().at(6).time, sunrise.addSecs(25920));
    // Sunrise equal to sunset builds nothing.
    const QList<WeatherLowBlueLight> before = weather.schedule();
    weather.setLowBlueLightSunTime(sunrise, sunrise, sunrise, sunrise);
    QCOMPARE(weather.schedule(), before);
}

// Manual 06:00 / 18:00 with the circadian state on; the check runs at the clock's time.
void TestLvWeather::checkTime_data()
{
    // A level of -1 means that no level has been set yet. Checks are planned one second after a
    // point, as in 13:12:01 for the point at 13:12:00, so that they fall inside the new period and
    // not on its edge, where the level is left as it was.
    QTest::addColumn<QString>("now");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("next");

    QTest::newRow("midday: level 0") << "2024-06-21T12:00:00" << 0 << "2024-06-21 13:12:01";
    QTest::newRow("between the first two points: 5")
        << "2024-06-21T00:30:00" << 5 << "2024-06-21 01:12:01";
    QTest::newRow("exactly at a point: the level kept, the next point planned")
        << "2024-06-21T10:48:00.000" << -1 << "2024-06-21 13:12:01";
    QTest::newRow("one millisecond later: that point's level")
        << "2024-06-21T10:48:00.001" << 0 << "2024-06-21 13:12:01";
    // Half a second before 13:12:00 the level is left alone as well, and the check at 13:12:01
    // sets it. Without this case a level would be announced for a period that is about to end.
    QTest::newRow("less than a second before the next point: not yet this one")
        << "2024-06-21T13:11:59.500" << -1 << "2024-06-21 13:12:01";
    QTest::newRow("the evening: 5 until past midnight")
        << "2024-06-21T23:00:00" << 5 << "2024-06-22 01:12:01";
}

void TestLvWeather::checkTime()
{
    QFETCH(QString, now);
    QFETCH(int, level);
    QFETCH(QString, next);

    // Clock, mode and manual times are set before the object exists, because its constructor reads
    // them and queues the first check.
    testClock().set(local(now));
    storeCircadian(true, LvWeather::Manual);
    storeManual(
        local(QStringLiteral("2024-06-21T06:00:00")), local(QStringLiteral("2024-06-21T18:00:00")));
    // Created before the weather object, so that the info line written by the check during
    // construction is captured too.
    LogCapture log(QtInfoMsg);
    LvWeather weather;
    drain(weather);
    QCOMPARE(weather.schedule().size(), 14);
    QCOMPARE(weather.lowBlueLightLevel(), level);
    QCOMPARE(hm(weather.plannedCheckTime()), next);
    // The next check waits as a named task on the object's own dispatch, and the name is how it
    // can be found and removed.
    QVERIFY(weather.dispatch()->has(&weather, QStringLiteral("checkTime")));
    QVERIFY(LogCapture::contains(QStringLiteral(
        "[LvWeather] calaulate current Low Blue Light value and next trigger time")));
    // Again at the same time: the level announced again even though unchanged, or nothing.
    QSignalSpy levelSpy(&weather, &LvWeather::lowBlueLightLevelChanged);
    // The spy was created after the first check had finished, so it counts this one alone. Rows
    // with -1 lie on or just before a point, where a repeated check announces nothing.
    weather.dispatchCheckTime();
    drain(weather);
    QCOMPARE(levelSpy.count(), level == -1 ? 0 : 1);
    QCOMPARE(weather.lowBlueLightLevel(), level);

    // The planned check at its time: the next period's level.
    testClock().set(weather.plannedCheckTime());
    weather.dispatchCheckTime();
    drain(weather);
    QVERIFY(weather.lowBlueLightLevel() != -1);
    QVERIFY(weather.plannedCheckTime() > local(now));

    // Circadian off: no check stays planned.
    weather.setCircadianState(false);
    // No drain() comes before this: the planned check must be gone by the time the setter returns.
    QVERIFY(!weather.dispatch()->has(&weather, QStringLiteral("checkTime")));
}

// A single point gives no period to look up, so checkTime() must start the function again, which
// rebuilds the 14 points from the manual times, instead of stopping with no next check.
void TestLvWeather::onePointScheduleRestarts()
{
    storeCircadian(true, LvWeather::Manual);
    LvWeather weather;
    drain(weather);
    weather.setSchedule({{local(QStringLiteral("2024-06-21T06:00:00")), 2}});
    // checkTime() is run on the object's own thread, where checks belong. The drain() after it
    // waits for the check that the restart queues.
    QVERIFY(weather.dispatch()->sync(nullptr, [&weather] { weather.checkTime(); }));
    drain(weather);
    QCOMPARE(weather.schedule().size(), 14);
    QCOMPARE(weather.lowBlueLightLevel(), 0);
}

void TestLvWeather::forecast_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("http");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("days");
    QTest::addColumn<bool>("retry");

    const QJsonArray twoDays{
        day(QStringLiteral("2024-06-21"), QStringLiteral("05:12:00"), QStringLiteral("21:30:00")),
        day(QStringLiteral("2024-06-22"), QStringLiteral("05:12:30"), QStringLiteral("21:30:10"))};
    // Without dt, the day is expected under 1970-01-01, the date of second 0.
    QJsonObject polar{{QStringLiteral("sunrise"), 0}, {QStringLiteral("sunset"), 0}};
    QJsonObject noSunset = twoDays.at(0).toObject();
    // Null differs from 0: a 0/0 pair is a valid answer for a day without sunrise, while null is
    // missing data and makes the whole answer unusable.
    noSunset.insert(QStringLiteral("sunset"), QJsonValue::Null);

    QTest::newRow("200 with two days: stored under their dates")
        << forecastReply(QStringLiteral("200"), twoDays) << 200 << int(LvWeather::Success)
        << strings({"2024-06-21", "2024-06-22"}) << false;
    QTest::newRow("200 as a number")
        << forecastReply(200, twoDays) << 200 << int(LvWeather::Success)
        << strings({"2024-06-21", "2024-06-22"}) << false;
    QTest::newRow("first day 0/0: EternalCycle, the days stored")
        << forecastReply(200, QJsonArray{polar}) << 200 << int(LvWeather::EternalCycle)
        << strings({"1970-01-01"}) << false;
    QTest::newRow("a day's sunset null: NoInternet, nothing stored")
        << forecastReply(200, QJsonArray{noSunset}) << 200 << int(LvWeather::NoInternet)
        << QStringList() << false;
    QTest::newRow("no list: NoInternet")
        << forecastReply(200, {}) << 200 << int(LvWeather::NoInternet) << QStringList() << false;
    QTest::newRow("429 in the body: APILimit, one retry planned")
        << forecastReply(429, {}) << 200 << int(LvWeather::APILimit) << QStringList() << true;
    QTest::newRow("429 as the HTTP status: APILimit, one retry planned")
        << forecastReply(429, {}) << 429 << int(LvWeather::APILimit) << QStringList() << true;
    QTest::newRow("401: NoInternet, no retry")
        << forecastReply(401, {}) << 200 << int(LvWeather::NoInternet) << QStringList() << false;
    QTest::newRow("HTTP 500: NoInternet, no retry")
        << QByteArray("{}") << 500 << int(LvWeather::NoInternet) << QStringList() << false;
    QTest::newRow("no cod: NoInternet") << QByteArray("{\"list\":[]}") << 200
                                        << int(LvWeather::NoInternet) << QStringList() << false;
}

void TestLvWeather::forecast()
{
    QFETCH(QByteArray, body);
    QFETCH(int, http);
    QFETCH(int, status);
    QFETCH(QStringList, days);
    QFETCH(bool, retry);

    m_server.setResponse(forecastPath, TestServer::json(body, http));
    storeCircadian(true, LvWeather::Auto);
    LvWeather weather;
    // The settings hold no days yet, so the start cannot load and sends one request.
    weather.startCircadianFunction();
    QVERIFY(settled(weather));
    QCOMPARE(int(weather.status()), status);
    QCOMPARE(forecastRequests(), 1);
    QCOMPARE(storedDays(), days);
    QSettings settings;
    // The position is stored along with the days, also for EternalCycle, since a later load uses
    // them only for the same position.
    if (!days.isEmpty()) {
        QCOMPARE(settings.value(QStringLiteral("weather/sunLat")).toDouble(), 48.1);
        QCOMPARE(settings.value(QStringLiteral("weather/sunLon")).toDouble(), 11.5);
    }
    // The retry is a task named "delay" on the main dispatch, unlike the level checks, which sit
    // on the object's own. Just the 429 rows may leave one behind.
    QCOMPARE(XDispatch::main()->has(&weather, QStringLiteral("delay")), retry);
    if (retry)
        QCOMPARE(weather.plannedRetryDelay(), 4 * 60000); // draw 3: (3 + 1) minutes
    if (status == LvWeather::Success) {
        QCOMPARE(weather.autoSunRise(), QStringLiteral("05:12"));
        QCOMPARE(weather.autoSunSet(), QStringLiteral("21:30"));
        // The manual pair follows the automatic one.
        QCOMPARE(weather.manualSunRiseHour(), 5);
        QCOMPARE(weather.manualSunSetMinute(), 30);
        drain(weather);
        QCOMPARE(weather.lowBlueLightLevel(), 0); // 12:00 lies between 11:43:12 and 14:58:48
        // Loaded again without a request while the position stays.
        LvWeather again;
        // The status is Success right after the call, with no wait, because the stored day is
        // loaded synchronously.
        again.startCircadianFunction();
        QCOMPARE(again.status(), LvWeather::Success);
        QCOMPARE(forecastRequests(), 1);
    }
}

// Answers that are too slow, too large or too long to log end as NoInternet, and the log keeps
// short lines.
void TestLvWeather::misbehavingService_data()
{
    QTest::addColumn<TestServer::Response>("response");
    QTest::addColumn<int>("requests");

    // 1 << 20 is 1048576 bytes, far above the 1000 characters a log line may have in this test, so
    // a message logged in full would be caught.
    const QByteArray message(1 << 20, 'm');
    QTest::newRow("1 MiB error answer")
        << TestServer::json(R"({"cod":401,"message":")" + message + R"("})") << 1;
    QTest::newRow("1 MiB error answer with HTTP 500")
        << TestServer::json(R"({"cod":500,"message":")" + message + R"("})", 500) << 1;
    QTest::newRow("200 MiB answer") << TestServer::huge(qint64(200) << 20) << 1;
    QTest::newRow("endless answer") << TestServer::endless("application/json") << 1;
    // Four requests are the first attempt and three repeats after timeouts. The other answers are
    // not repeated, as they do arrive and are merely unusable.
    QTest::newRow("stalled service: timed out, retried") << TestServer::stalled() << 4;
}

void TestLvWeather::misbehavingService()
{
    QFETCH(TestServer::Response, response);
    QFETCH(int, requests);

    m_server.setResponse(forecastPath, response);
    // The captured messages outlive a row, so lines from earlier rows are removed before the
    // lengths are checked.
    LogCapture::clear();
    storeCircadian(true, LvWeather::Auto);
    LvWeather weather;
    weather.startCircadianFunction();
    // All attempts have to end within the 10 s of settled(), so a longer transfer timeout or more
    // repeats would make the stalled row fail here.
    QVERIFY(settled(weather));
    QCOMPARE(weather.status(), LvWeather::NoInternet);
    QCOMPARE(forecastRequests(), requests);
    QVERIFY(storedDays().isEmpty());
    const QStringList lines = LogCapture::messages();
    for (const QString &line : lines)
        QVERIFY2(line.size() < 1000, qPrintable(line.left(200)));
}

// A second 429 must move the planned retry, not add another one: the delay goes from 4 minutes
// (draw 3) to 10 minutes (draw 9).
void TestLvWeather::secondRateLimitReplacesRetry()
{
    m_server.setResponse(forecastPath, TestServer::json(forecastReply(429, {})));
    storeCircadian(true, LvWeather::Auto);
    LvWeather weather;
    weather.startCircadianFunction();
    QVERIFY(settled(weather));
    QCOMPARE(weather.plannedRetryDelay(), 4 * 60000);

    LvWeather::setRetryDraw([] { return 9; });
    // Nothing was stored by the first answer, so this start sends another request instead of
    // loading.
    weather.startCircadianFunction();
    QVERIFY(settled(weather));
    // The draw is static and shared with the other tests, which expect 3.
    LvWeather::setRetryDraw([] { return 3; });
    QCOMPARE(weather.status(), LvWeather::APILimit);
    QCOMPARE(weather.plannedRetryDelay(), 10 * 60000);
    // One task: removing it once leaves none.
    QVERIFY(XDispatch::main()->has(&weather, QStringLiteral("delay")));
    XDispatch::main()->remove(&weather, QStringLiteral("delay"));
    QVERIFY(!XDispatch::main()->has(&weather, QStringLiteral("delay")));
}

// The retry itself, run at once: load, else request again.
void TestLvWeather::retryLoadsAgain()
{
    // The queued response answers the first request and is then used up. Later requests get the
    // one set below, so the retry succeeds.
    m_server.queueResponse(forecastPath, TestServer::json(forecastReply(429, {})));
    m_server.setResponse(forecastPath, oneDayReply());
    storeCircadian(true, LvWeather::Auto);
    LvWeather weather;
    weather.startCircadianFunction();
    QVERIFY(settled(weather));
    QCOMPARE(weather.status(), LvWeather::APILimit);
    weather.getSunInformation();
    QVERIFY(settled(weather));
    QCOMPARE(weather.status(), LvWeather::Success);
    QCOMPARE(forecastRequests(), 2);
}

void TestLvWeather::requestHidesKey_data()
{
    QTest::addColumn<int>("http");
    QTest::addColumn<QByteArray>("reason"); // empty: the status's own
    // The status is 200 and the error is in the body, so the log line comes from the parsed
    // answer, not from an HTTP error.
    QTest::newRow("error in the body") << 200 << QByteArray();
    // The server's text may echo the request: key and position stay masked.
    QTest::newRow("reason echoing the request") << 404 << QByteArray("Cannot GET {target}");
}

void TestLvWeather::requestHidesKey()
{
    QFETCH(int, http);
    QFETCH(QByteArray, reason);
    TestServer::Response response = TestServer::json(forecastReply(401, {}), http);
    response.reason = reason;
    m_server.setResponse(forecastPath, response);
    storeCircadian(true, LvWeather::Auto);
    LogCapture log;
    LvWeather weather;
    weather.startCircadianFunction();
    QVERIFY(settled(weather));
    TestServer::Request request;
    // Position requests are in the same list, so the forecast request is picked by path. If there
    // were none, request would stay empty and the checks below would fail.
    for (const TestServer::Request &each : m_server.requests()) {
        if (each.path == forecastPath.toUtf8())
            request = each;
    }
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, forecastPath.toUtf8());
    const QUrlQuery query(QString::fromUtf8(request.query));
    // The request itself must carry the real key and position; masking applies to what is logged.
    // Checking both keeps a change to the masking from damaging the query.
    QCOMPARE(query.queryItemValue(QStringLiteral("lat")), QStringLiteral("48.1"));
    QCOMPARE(query.queryItemValue(QStringLiteral("lon")), QStringLiteral("11.5"));
    QCOMPARE(query.queryItemValue(QStringLiteral("cnt")), QStringLiteral("16"));
    QCOMPARE(query.queryItemValue(QStringLiteral("mode")), QStringLiteral("json"));
    QCOMPARE(query.queryItemValue(QStringLiteral("APPID")), testKey);
    // The parameter name has to appear in the log, which shows that the request was logged at all.
    // Otherwise the two checks for absent text would pass on an empty log.
    QVERIFY(LogCapture::contains(QStringLiteral("APPID")));
    QVERIFY(!LogCapture::contains(testKey));
    QVERIFY(!LogCapture::contains(QStringLiteral("lat=48.1")));
    QVERIFY(LogCapture::contains(QStringLiteral("[LvWeather] get error code: ")));
    // The server puts the request target in place of {target}, so its reason text returns the key
    // and position. The logged form keeps the path and the parameter names and shows each value as
    // ***.
    if (!reason.isEmpty())
        QVERIFY2(LogCapture::contains(u"Cannot GET " + forecastPath
                     + u"?APPID=***&cnt=***&lat=***&lon=***&mode=***"),
            qPrintable(LogCapture::text()));
}

// Without a service key the days come from our own computation; nothing is sent.
void TestLvWeather::computedWithoutKey_data()
{
    QTest::addColumn<QByteArray>("lat");
    QTest::addColumn<QByteArray>("lon");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("sunrise");
    QTest::addColumn<QString>("sunset");

    QTest::newRow("Munich in June")
        << QByteArray("48.1") << QByteArray("11.5") << int(LvWeather::Success) << "05:14"
        << "21:17";
    QTest::newRow("Tromsø in June: no sunrise or sunset")
        << QByteArray("69.6492") << QByteArray("18.9553") << int(LvWeather::EternalCycle) << ""
        << "";
}

void TestLvWeather::computedWithoutKey()
{
    QFETCH(QByteArray, lat);
    QFETCH(QByteArray, lon);
    QFETCH(int, status);
    QFETCH(QString, sunrise);
    QFETCH(QString, sunset);

    LvWeather::setServiceKey(QString());
    // Called after init() has set the usual position, so the request list is cleared again
    // afterwards.
    setLocation(lat, lon);
    m_server.clearRequests();
    storeCircadian(true, LvWeather::Auto);
    LvWeather weather;
    weather.startCircadianFunction();
    // Checked without settled(): the computation runs inside startCircadianFunction(), with no
    // reply to wait for.
    QCOMPARE(int(weather.status()), status);
    QCOMPARE(forecastRequests(), 0);
    const QStringList days = storedDays();
    // Sixteen days including today, the same number the forecast request asks for with cnt: 21 to
    // 30 June are ten and 1 to 6 July are six.
    QCOMPARE(days.size(), 16);
    QCOMPARE(days.first(), QStringLiteral("2024-06-21"));
    QCOMPARE(days.last(), QStringLiteral("2024-07-06"));
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("weather/sunLat")).toDouble(), lat.toDouble());
    QCOMPARE(weather.autoSunRise(), sunrise);
    QCOMPARE(weather.autoSunSet(), sunset);
    // Without a sunrise there is nothing to build from, and a new object has no earlier schedule
    // to keep, so the list stays empty.
    QCOMPARE(weather.schedule().isEmpty(), sunrise.isEmpty());

    // The next start loads the stored day instead of computing again.
    LvWeather again;
    again.startCircadianFunction();
    // A stored 0/0 day must lead to EternalCycle again on loading, not to a schedule around the
    // year 1970.
    QCOMPARE(int(again.status()), status);
}

// If the sun stops rising or setting, the last usable schedule stays in force, so the level goes
// on changing through the day instead of losing its points.
void TestLvWeather::eternalCycleKeepsSchedule()
{
    storeCircadian(true, LvWeather::Auto);
    m_server.queueResponse(forecastPath, oneDayReply());
    LvWeather weather;
    weather.startCircadianFunction();
    QVERIFY(settled(weather));
    QCOMPARE(weather.status(), LvWeather::Success);
    const QList<WeatherLowBlueLight> before = weather.schedule();
    QCOMPARE(before.size(), 14);

    m_server.setResponse(forecastPath,
        TestServer::json(forecastReply(200,
            QJsonArray{
                QJsonObject{{QStringLiteral("sunrise"), 0}, {QStringLiteral("sunset"), 0}}})));
    // Requests directly, because startCircadianFunction() would find today's stored day and send
    // nothing.
    weather.requestSunInformation();
    QVERIFY(settled(weather));
    QCOMPARE(weather.status(), LvWeather::EternalCycle);
    QCOMPARE(weather.schedule(), before);
}

// Loading keeps yesterday, today and later days and drops older ones. Yesterday is needed for the
// points before today's sunrise. Its 18 hour day leaves a night of 6 h and a first point at 01:24;
// taking today's 16 hour day instead would give 8 h and 00:12.
void TestLvWeather::loadPrunes()
{
    QVariantMap days;
    for (const char *date :
        {"2024-06-18", "2024-06-19", "2024-06-20", "2024-06-21", "2024-06-22"}) {
        const QString text = QString::fromLatin1(date);
        days.insert(text,
            QVariantMap{{QStringLiteral("sunrise"),
                            local(text + QStringLiteral("T05:00:00")).toSecsSinceEpoch()},
                {QStringLiteral("sunset"),
                    local(text + QStringLiteral("T21:00:00")).toSecsSinceEpoch()}});
    }
    // Yesterday with a different pair: the night before today's sunrise is its own.
    days.insert(QStringLiteral("2024-06-20"),
        QVariantMap{{QStringLiteral("sunrise"),
                        local(QStringLiteral("2024-06-20T04:00:00")).toSecsSinceEpoch()},
            {QStringLiteral("sunset"),
                local(QStringLiteral("2024-06-20T22:00:00")).toSecsSinceEpoch()}});
    QSettings settings;
    settings.setValue(QStringLiteral("weather/sunriseSunsetMap"), days);
    // The days count only together with the position they were made for, so it is stored too and
    // equals the one set by init().
    settings.setValue(QStringLiteral("weather/sunLat"), 48.1);
    settings.setValue(QStringLiteral("weather/sunLon"), 11.5);
    storeCircadian(true, LvWeather::Auto);

    LvWeather weather;
    QVERIFY(weather.loadSunInformation());
    QCOMPARE(weather.status(), LvWeather::Success);
    QCOMPARE(storedDays(), (strings({"2024-06-20", "2024-06-21", "2024-06-22"})));
    // m = 86400 - 18 h = 6 h: the first point 3m/5 = 3 h 36 min before 05:00.
    QCOMPARE(hm(weather.schedule().first().time), QStringLiteral("2024-06-21 01:24:00"));
    QCOMPARE(forecastRequests(), 0);
    // The check that the load queued runs on the old day: a clock moved under it would have it
    // load again, beside the calls below.
    drain(weather);

    // Tomorrow: only today's and yesterday's days are kept.
    testClock().set(local(QStringLiteral("2024-06-22T12:00:00")));
    QVERIFY(weather.loadSunInformation());
    QCOMPARE(storedDays(), (strings({"2024-06-21", "2024-06-22"})));
    drain(weather);
    // No entry for today: a request is needed.
    testClock().set(local(QStringLiteral("2024-06-24T12:00:00")));
    // On the 24th the kept range starts at the 23rd, so the days of the 21st and 22nd are both
    // removed and nothing is left to load.
    QVERIFY(!weather.loadSunInformation());
    QCOMPARE(storedDays(), QStringList());
}

// Days made for another position are refused but not deleted. They are replaced once a new answer
// has arrived, so a failed request would not cost the stored data.
void TestLvWeather::otherPositionNotUsed()
{
    m_server.setResponse(forecastPath, oneDayReply());
    storeCircadian(true, LvWeather::Auto);
    LvWeather weather;
    weather.startCircadianFunction();
    QVERIFY(settled(weather));
    QCOMPARE(forecastRequests(), 1);
    QVERIFY(weather.loadSunInformation());

    // A tenth of a degree of latitude is already enough to count as another position.
    setLocation("48.2", "11.5");
    QVERIFY(!weather.loadSunInformation());
    QCOMPARE(storedDays(), strings({"2024-06-21"})); // not deleted
    weather.startCircadianFunction();
    QVERIFY(settled(weather));
    QCOMPARE(forecastRequests(), 2);
    QCOMPARE(QSettings().value(QStringLiteral("weather/sunLat")).toDouble(), 48.2);
}

void TestLvWeather::manualMode()
{
    m_server.setResponse(forecastPath,
        TestServer::json(forecastReply(200,
            QJsonArray{day(QStringLiteral("2024-06-21"), QStringLiteral("05:10:00"),
                QStringLiteral("21:20:00"))})));
    storeCircadian(true, LvWeather::Auto);
    storeManual(
        local(QStringLiteral("2024-06-01T07:00:00")), local(QStringLiteral("2024-06-01T19:00:00")));
    LvWeather weather;
    // The stored manual hour is read by the constructor. It differs from the automatic 5, so the
    // copy made later can be told apart from it.
    QCOMPARE(weather.manualSunRiseHour(), 7);
    weather.startCircadianFunction();
    QVERIFY(settled(weather));

    // Switching to Manual copies the automatic pair, and stores it.
    QSignalSpy modeSpy(&weather, &LvWeather::circadianModeChanged);
    weather.setCircadianMode(LvWeather::Manual);
    QCOMPARE(modeSpy.count(), 1);
    QCOMPARE(QSettings().value(QStringLiteral("weather/circadianMode")).toInt(), 1);
    QCOMPARE(weather.manualSunRiseHour(), 5);
    QCOMPARE(weather.manualSunRiseMinute(), 10);
    QCOMPARE(weather.manualSunSetHour(), 21);
    QCOMPARE(weather.manualSunSetMinute(), 20);
    QCOMPARE(QSettings().value(QStringLiteral("weather/manualSunrise")).toDateTime(),
        local(QStringLiteral("2024-06-21T05:10:00")));

    // The next day, a new object: the pair rebuilt from the stored hours and minutes.
    testClock().set(local(QStringLiteral("2024-06-22T12:00:00")));
    // Today is the 22nd, but the stored pair is dated the 21st. The constructor keeps hours and
    // minutes and moves them to today, and writes the moved pair back, as the stored sunset below
    // shows.
    LvWeather nextDay;
    QCOMPARE(nextDay.circadianMode(), LvWeather::Manual);
    drain(nextDay);
    QCOMPARE(hm(nextDay.schedule().at(3).time), QStringLiteral("2024-06-22 05:10:00"));
    QCOMPARE(QSettings().value(QStringLiteral("weather/manualSunset")).toDateTime(),
        local(QStringLiteral("2024-06-22T21:20:00")));

    // The user's own times take effect when the function starts.
    nextDay.setManualSunRiseHour(6);
    nextDay.setManualSunRiseMinute(0);
    nextDay.setManualSunSetHour(18);
    nextDay.setManualSunSetMinute(0);
    // The setters change the stored times and leave the schedule alone, so four calls in a row do
    // not build schedules from half-changed pairs.
    QCOMPARE(hm(nextDay.schedule().at(3).time), QStringLiteral("2024-06-22 05:10:00"));
    nextDay.startCircadianFunction();
    drain(nextDay);
    QCOMPARE(hm(nextDay.schedule().at(3).time), QStringLiteral("2024-06-22 06:00:00"));
    // With 06:00 and 18:00, noon lies between the points at 10:48 and 13:12, which is level 0.
    QCOMPARE(nextDay.lowBlueLightLevel(), 0);
}

void TestLvWeather::noPosition()
{
    LvServerLocation *location = LvServerLocation::instance();
    location->setQueryWithIpEnabled(false);
    // Waits until the position is really gone; otherwise the start below could still use the one
    // set by init().
    QTRY_VERIFY(
        location->locationStatus() == LvServerLocation::NoLocation && !location->isUpdating());
    storeCircadian(true, LvWeather::Auto);
    LvWeather weather;
    QSignalSpy statusSpy(&weather, &LvWeather::statusChanged);
    weather.startCircadianFunction();
    QCOMPARE(weather.status(), LvWeather::NoInternet);
    // Both changes happen inside startCircadianFunction(), so the spy has them without waiting.
    QCOMPARE(statusSpy.count(), 2); // Process, then NoInternet
    QCOMPARE(forecastRequests(), 0);

    // The position comes: the function starts again by itself.
    m_server.setResponse(forecastPath, oneDayReply());
    location->setQueryWithIpEnabled(true);
    // settled() would not do here: the status is still NoInternet, which it takes as ended. The
    // test waits for Success itself, as the start comes from the position change and not from a
    // call made here.
    QTRY_COMPARE(weather.status(), LvWeather::Success);
}

// QML's writes and reads on the main thread while the checks run on the object's own thread; run
// under ThreadSanitizer too. At the end the schedule is whole and the level one of its own.
void TestLvWeather::writersDuringChecks()
{
    storeCircadian(true, LvWeather::Manual);
    LvWeather weather;
    for (int i = 0; i < 300; ++i) {
        weather.setManualSunRiseHour(5 + i % 3);
        weather.setManualSunSetMinute(i % 60);
        weather.startCircadianFunction();
        weather.dispatchCheckTime();
        // The size is read while checks may be running, so a schedule replaced in several visible
        // steps would show up as another number.
        QCOMPARE(weather.schedule().size(), 14);
        QVERIFY(weather.manualSunRiseHour() >= 5);
        // Only the upper bound is checked, since the level may still be -1 before the first check
        // has run.
        QVERIFY(weather.lowBlueLightLevel() <= 5);
    }
    drain(weather);
    // This local hides the helper points() for the rest of the function, so times are formatted
    // with hm() directly.
    const QList<WeatherLowBlueLight> points = weather.schedule();
    QCOMPARE(points.size(), 14);
    for (qsizetype i = 1; i < points.size(); ++i)
        QVERIFY(points.at(i - 1).time <= points.at(i).time);
    // The last pass has i = 299, and 299 % 3 is 2, so the sunrise hour ends at 5 + 2 = 7. The
    // points must come from that last write, not from an earlier pass.
    QCOMPARE(hm(points.at(3).time), QStringLiteral("2024-06-21 07:00:00"));
    QCOMPARE(weather.lowBlueLightLevel(), 0);
}

// Runs the tests with a QCoreApplication, which gives the event loop the waits need without a
// display. The moc include below is required because the Q_OBJECT class is declared in a source
// file.
QTEST_GUILESS_MAIN(TestLvWeather)
#include "tst_lvweather.moc"
