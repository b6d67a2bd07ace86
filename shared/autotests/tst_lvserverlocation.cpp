/*
 * Runs LvServerLocation against a local TestServer that plays the geolocation service, and checks
 * the region it settles on, the position it reports, the order of its signals and what reaches the
 * log. Network settings are prepared once; the region and the server's replies are reset before
 * each row. A lookup test sets a reply, builds the object and then turns IP lookup on, which
 * starts the update without a further call. The region also lives in the process-wide variable
 * "server.location", so tests compare that as well as the object. The choice by locale is checked
 * in a child process.
 */
#include "lvserverlocation.h"
#include "xenvironment.h"
#include "xkeymaterial.h"
#include "xnetworkcall.h"
#include "xnetworkcontext.h"
#include "xs.h"

#include "logcapture.h"
#include "servertesting.h"
#include "testserver.h"

#include <QHostAddress>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUrlQuery>

#include "lvserverkeys.h"

namespace {

// In milliseconds. A held reply waits under the same limit, so a test that holds one has to
// release it sooner, or a retry would raise the request count.
constexpr int StallTimeoutMs = 200;

// Reads the variable at the moment of the call, so a rewrite by the object is seen. An invalid
// QVariant reads as an empty string.
QString env(const char *key)
{
    return XEnvironment::var(QString::fromLatin1(key)).toString();
}

// Records the object's signals in order, and whether each came on the main thread.
struct SignalLog
{
    // Direct connections run each lambda in the emitting thread, before the emit returns. Queued
    // ones would run in the location's own thread, and offMain could not notice a foreign one. The
    // lambdas capture this, so the log must stay at one address.
    explicit SignalLog(LvServerLocation *location)
    {
        const auto add = [this](const QString &name) {
            QMutexLocker locker(&mutex);
            names.append(name);
            // The comparison adds 0 or 1, so the sum counts the signals emitted off the main
            // thread.
            offMain += QThread::currentThread() != QCoreApplication::instance()->thread();
        };
        QObject::connect(
            location, &LvServerLocation::isUpdatingChanged, location,
            [this, location, add] {
                // One signal reports both the start and the end of an update, so the direction is
                // read from the object while the signal is delivered.
                add(location->isUpdating() ? QStringLiteral("updating") : QStringLiteral("idle"));
                if (!location->isUpdating())
                    regionAtIdle = env("server.location");
            },
            Qt::DirectConnection);
        QObject::connect(
            location, &LvServerLocation::isWorldWideChanged, location,
            [add] { add(QStringLiteral("region")); }, Qt::DirectConnection);
        QObject::connect(
            location, &LvServerLocation::locationStatusChanged, location,
            [add] { add(QStringLiteral("status")); }, Qt::DirectConnection);
    }
    // Returns a copy made under the lock, so a test can compare it while further signals arrive.
    QStringList list() const
    {
        QMutexLocker locker(&mutex);
        return names;
    }
    // Taken by writers and by list(), since a direct slot may run in another thread while the test
    // polls.
    mutable QMutex mutex;
    QStringList names;
    int offMain = 0;
    // The value of "server.location" while the latest "idle" was being delivered. Equality with
    // the later value shows that the rewrite came before the end of the update; a read after the
    // wait could not show that.
    QString regionAtIdle;
};

} // namespace

// The server, the network settings and the XEnvironment variables are shared by the tests, so
// init() has to undo what the previous row left behind.
class TestLvServerLocation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void locale_data();
    void locale();
    void reply_data();
    void reply();
    void fiveFailuresFallBackToLocale();
    void reasonEchoingTheRequestIsMasked();
    void stalledServiceTimesOut();
    void rewrite_data();
    void rewrite();
    void requestsCollapse();
    void consentWithdrawnDuringUpdate();

private:
    TestServer m_server;
};

void TestLvServerLocation::initTestCase()
{
    ServerTesting::initialize();
    // Read when the network context is made: a stalled service times out at once.
    XEnvironment::varRef(QStringLiteral("network.transfer-timeout")) = StallTimeoutMs;
    // With retry on, one lookup that times out costs four requests, which is where the 5 * 4 in
    // stalledServiceTimesOut() comes from.
    XEnvironment::varRef(QStringLiteral("network.transfer-timeout.retry")) = true;
    // Short delays here and in the next call let five failed lookups in a row finish within the
    // five seconds that QTRY_COMPARE waits by default.
    XNetworkCall::setRetryDelay(10, 10);
    LvServerLocation::setUpdateDelay(30);
    QVERIFY(ServerTesting::fakeUsableInterface());
    QTRY_VERIFY(XNetworkContext::instance()->isAccessible());
    // QVERIFY leaves the function on failure, so "location.api" is pointed at the server only once
    // it has started.
    QVERIFY(m_server.start());
    XEnvironment::varRef(QStringLiteral("location.api"))
        = m_server.url(QStringLiteral("/json/")).toString();
}

void TestLvServerLocation::cleanupTestCase()
{
    XNetworkContext::instance()->setInterfaceSource({});
}

// Runs before each row. Request counts are compared with exact numbers and regions with exact
// text, so nothing may carry over from the row before.
void TestLvServerLocation::init()
{
    XEnvironment::varRef(QStringLiteral("server.location")) = QStringLiteral("world");
    m_server.clearResponses();
    m_server.clearRequests();
}

void TestLvServerLocation::locale_data()
{
    QTest::addColumn<QString>("lang");
    // The child's whole output after trimming: two region values with one space between them, the
    // second with the suffix ".staging".
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("zh_CN") << QStringLiteral("zh_CN.UTF-8") << QByteArray("china china.staging");
    QTest::newRow("zh_HK") << QStringLiteral("zh_HK.UTF-8") << QByteArray("china china.staging");
    QTest::newRow("zh_MO") << QStringLiteral("zh_MO.UTF-8") << QByteArray("china china.staging");
    // The language alone does not decide: zh_TW gives the same result as en_US.
    QTest::newRow("zh_TW") << QStringLiteral("zh_TW.UTF-8") << QByteArray("world world.staging");
    QTest::newRow("en_US") << QStringLiteral("en_US.UTF-8") << QByteArray("world world.staging");
}

// Uses a separate process because the system locale comes from the environment a process starts
// with, and this one is already running under its own.
void TestLvServerLocation::locale()
{
    QFETCH(QString, lang);
    QFETCH(QByteArray, expected);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LC_ALL"));
    // LANGUAGE can name other languages than LC_ALL does, so an inherited value is dropped instead
    // of competing with the row's locale.
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.insert(QStringLiteral("LANG"), lang);
    environment.insert(QStringLiteral("LC_ALL"), lang);
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(LV_SERVER_LOCATION_HELPER), {});
    // Also false when the helper could not be started, so a missing program fails here and not at
    // the exit code.
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput().trimmed(), expected);
}

// The columns world, lat, lon and address count only in rows with success true; reply() does not
// compare them for a failure.
void TestLvServerLocation::reply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("world");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QString>("address");

    QTest::newRow("CN, numbers") << QByteArray(
        R"({"countryCode":"CN","lat":31.2,"lon":121.5,"query":"203.0.113.7"})")
                                 << true << false << 31.2 << 121.5 << QStringLiteral("203.0.113.7");
    // Coordinates may arrive as JSON text: "22.2" has to read as the number 22.2.
    QTest::newRow("MO, text") << QByteArray(
        R"({"countryCode":"MO","lat":"22.2","lon":"113.5","query":"203.0.113.8"})")
                              << true << false << 22.2 << 113.5 << QStringLiteral("203.0.113.8");
    // The address is optional. Without "query" the lookup still succeeds and ipAddress() is empty.
    QTest::newRow("HK") << QByteArray(R"({"countryCode":"HK","lat":22.3,"lon":114.2})") << true
                        << false << 22.3 << 114.2 << QString();
    QTest::newRow("lower-case cn is the world")
        << QByteArray(R"({"countryCode":"cn","lat":1,"lon":2})") << true << true << 1.0 << 2.0
        << QString();
    QTest::newRow("TW is the world") << QByteArray(R"({"countryCode":"TW","lat":25,"lon":121.5})")
                                     << true << true << 25.0 << 121.5 << QString();
    QTest::newRow("empty lat: a failure") << QByteArray(R"({"countryCode":"CN","lat":"","lon":2})")
                                          << false << true << 0.0 << 0.0 << QString();
    // Wrong types or values off the globe are no position (they would read as 0, 0).
    QTest::newRow("objects and arrays: a failure")
        << QByteArray(R"({"countryCode":1,"lat":{},"lon":[]})") << false << true << 0.0 << 0.0
        << QString();
    QTest::newRow("country a number: a failure")
        << QByteArray(R"({"countryCode":1,"lat":1,"lon":2})") << false << true << 0.0 << 0.0
        << QString();
    // A valid country code does not rescue a bad coordinate: the reply fails as a whole, and "CN"
    // is not applied.
    QTest::newRow("lat text not a number: a failure")
        << QByteArray(R"({"countryCode":"CN","lat":"north","lon":2})") << false << true << 0.0
        << 0.0 << QString();
    QTest::newRow("lat a boolean: a failure")
        << QByteArray(R"({"countryCode":"CN","lat":true,"lon":2})") << false << true << 0.0 << 0.0
        << QString();
    QTest::newRow("lat above 90: a failure")
        << QByteArray(R"({"countryCode":"CN","lat":90.5,"lon":2})") << false << true << 0.0 << 0.0
        << QString();
    QTest::newRow("lon text beyond 180: a failure")
        << QByteArray(R"({"countryCode":"CN","lat":"1","lon":"-180.5"})") << false << true << 0.0
        << 0.0 << QString();
    // The limits themselves are valid: -90 and 180 pass, while 90.5 and -180.5 in the rows above
    // fail.
    QTest::newRow("the poles and the date line")
        << QByteArray(R"({"countryCode":"AQ","lat":-90,"lon":"180"})") << true << true << -90.0
        << 180.0 << QString();
}

void TestLvServerLocation::reply()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, success);
    QFETCH(bool, world);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QString, address);

    LogCapture log;
    m_server.setResponse(QStringLiteral("/json/"), TestServer::json(body));
    LvServerLocation location;
    // Without this the locale line from construction would be counted too, and the failure branch
    // would find 2 lines where it expects 1.
    LogCapture::clear(); // the constructor's decision by locale
    // Connected before lookup is turned on, so the first "updating" cannot be missed.
    SignalLog signalLog(&location);
    location.setQueryWithIpEnabled(true);
    if (success) {
        QTRY_COMPARE(location.locationStatus(), LvServerLocation::LatandLon);
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(location.isWorldWide(), world);
        QCOMPARE(env("server.location"), world ? QStringLiteral("world") : QStringLiteral("china"));
        QCOMPARE(location.lat(), lat);
        QCOMPARE(location.lon(), lon);
        QCOMPARE(location.ipAddress(), address);
        // The status changes before the update ends, so reaching LatandLon does not yet mean idle;
        // the signal list is complete only after this wait.
        QTRY_VERIFY(!location.isUpdating());
        // Signals in order, on the object's thread, the region rewritten before the end.
        QStringList expected{QStringLiteral("updating")};
        // The list assumes an object that begins world-wide. A reply of "DE" would leave the
        // region alone and give updating, status, idle; "CN" puts region before status.
        if (!world)
            expected << QStringLiteral("region");
        expected << QStringLiteral("status") << QStringLiteral("idle");
        QCOMPARE(signalLog.list(), expected);
        QCOMPARE(signalLog.offMain, 0);
        QCOMPARE(signalLog.regionAtIdle, env("server.location"));
        QVERIFY(log.contains(QStringLiteral("[LvServerLocation] Update server location with api: ")
            + (world ? QStringLiteral("ww") : QStringLiteral("cn"))));
    } else {
        // Retried until the fifth failure, then the locale decides.
        QTRY_VERIFY(log.contains(QStringLiteral("[FAIL] fail to get server urls: 0 :")));
        QTRY_COMPARE(
            log.count(QStringLiteral("[LvServerLocation] Update server location with locale")), 1);
        // One request per failed lookup: an answer with an unusable body is not repeated by the
        // transport retries that a timeout sets off.
        QCOMPARE(m_server.requestCount(), 5);
        QCOMPARE(location.locationStatus(), LvServerLocation::NoLocation);
    }

    // The key went as the query item "key" and never to the log.
    const QUrlQuery query(QString::fromLatin1(m_server.requests().first().query));
    const QString key = QString::fromUtf8(ServerTesting::decipher(LvServerKeys::geolocation));
    // A missing query item reads as an empty string, so an empty key would pass the next
    // comparison even if nothing had been sent.
    QVERIFY(!key.isEmpty());
    QCOMPARE(query.queryItemValue(QStringLiteral("key")), key);
    QVERIFY(!log.text().contains(key));
}

void TestLvServerLocation::fiveFailuresFallBackToLocale()
{
    LogCapture log;
    m_server.setResponse(QStringLiteral("/json/"), TestServer::json("{\"message\":\"no\"}", 503));
    LvServerLocation location;
    LogCapture::clear(); // the constructor's decision by locale
    location.setQueryWithIpEnabled(true);
    QTRY_COMPARE(log.count(QStringLiteral("[FAIL] fail to get server urls:")), 5);
    QTRY_VERIFY(
        log.contains(QStringLiteral("[LvServerLocation] Update server location with locale")));
    // The next round may start only after this one has ended, because a request made during an
    // update is kept and run afterwards, which would blur the counts.
    QTRY_VERIFY(!location.isUpdating());
    QCOMPARE(m_server.requestCount(), 5);
    QCOMPARE(location.locationStatus(), LvServerLocation::NoLocation);

    // The counter starts again: the next five failures fall back once more.
    log.clear();
    // Cleared together with the log, so the second round must produce 5 requests and 5 failure
    // lines of its own; otherwise both totals would be 10.
    m_server.clearRequests();
    location.tryUpdate();
    QTRY_COMPARE(log.count(QStringLiteral("[FAIL] fail to get server urls:")), 5);
    QTRY_COMPARE(
        log.count(QStringLiteral("[LvServerLocation] Update server location with locale")), 1);
    QCOMPARE(m_server.requestCount(), 5);
}

// A service may echo the request target in its reason phrase: the key stays masked.
void TestLvServerLocation::reasonEchoingTheRequestIsMasked()
{
    LogCapture log;
    TestServer::Response response = TestServer::json("{}", 404);
    // The server fills {target} with the path and query it was asked for, so the reason phrase
    // carries the key back to the client.
    response.reason = "Cannot GET {target}";
    m_server.setResponse(QStringLiteral("/json/"), response);
    LvServerLocation location;
    LogCapture::clear(); // the constructor's decision by locale
    location.setQueryWithIpEnabled(true);
    QTRY_COMPARE(log.count(QStringLiteral("[FAIL] fail to get server urls:")), 5);
    QTRY_VERIFY(!location.isUpdating());
    // Taken from the request the server received, so the log is searched for exactly the text that
    // was sent.
    const QString key = QUrlQuery(QString::fromLatin1(m_server.lastRequest().query))
                            .queryItemValue(QStringLiteral("key"));
    QVERIFY(!key.isEmpty());
    // The path and the parameter name stay readable and only the value becomes ***. All five lines
    // must look so, not just the first.
    QCOMPARE(log.count(QStringLiteral("[FAIL] fail to get server urls: -1404 : Cannot GET "
                                      "/json/?key=***")),
        5);
    QVERIFY(!LogCapture::text().contains(key));
}

// A service that accepts and never answers ends like any failure: every lookup times out, and
// the fifth falls back to the locale.
void TestLvServerLocation::stalledServiceTimesOut()
{
    LogCapture log;
    m_server.setResponse(QStringLiteral("/json/"), TestServer::stalled());
    LvServerLocation location;
    LogCapture::clear(); // the constructor's decision by locale
    location.setQueryWithIpEnabled(true);
    // Twenty timeouts of 200 ms take 4 seconds before any delay is added, too close to the default
    // wait of 5 seconds, hence 15.
    QTRY_COMPARE_WITH_TIMEOUT(
        log.count(QStringLiteral("[FAIL] fail to get server urls: -5 :")), 5, 15000);
    QTRY_VERIFY(
        log.contains(QStringLiteral("[LvServerLocation] Update server location with locale")));
    QTRY_VERIFY(!location.isUpdating());
    QCOMPARE(location.locationStatus(), LvServerLocation::NoLocation);
    QCOMPARE(m_server.requestCount(), 5 * 4); // each lookup with its three retries
}

void TestLvServerLocation::rewrite_data()
{
    // A QVariant and not a QString, so that a row can leave the variable without a value.
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<bool>("world");
    QTest::addColumn<QString>("after");

    // Only the region word is replaced and the suffix is kept: "world.staging" becomes
    // "china.staging".
    QTest::newRow("world.staging to china")
        << QVariant(QStringLiteral("world.staging")) << false << QStringLiteral("china.staging");
    QTest::newRow("world to china")
        << QVariant(QStringLiteral("world")) << false << QStringLiteral("china");
    QTest::newRow("china.test to world")
        << QVariant(QStringLiteral("china.test")) << true << QStringLiteral("world.test");
    QTest::newRow("absent to china") << QVariant() << false << QStringLiteral("china");
}

void TestLvServerLocation::rewrite()
{
    QFETCH(QVariant, before);
    QFETCH(bool, world);
    QFETCH(QString, after);

    LvServerLocation location;
    // Setting the region an object already has emits nothing, so a row that ends in world first
    // moves to china, before the spy is attached.
    if (world)
        location.setWorldWide(false);
    // Written after the call above, which rewrites the same variable and would otherwise overwrite
    // the row's value.
    XEnvironment::varRef(QStringLiteral("server.location")) = before;
    QSignalSpy changed(&location, &LvServerLocation::isWorldWideChanged);
    location.setWorldWide(world);
    // The repeated call must stay silent, so the spy still counts 1.
    location.setWorldWide(world);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(env("server.location"), after);
}

void TestLvServerLocation::requestsCollapse()
{
    // Requests that come while an update waits for its answer collapse into one more update. The
    // answer is held until they have come, so no clock decides whether they overlap.
    const TestServer::Response germany
        = TestServer::json(R"({"countryCode":"DE","lat":1,"lon":2})");
    // The queued reply is served first: request one gets the held answer, later requests get this
    // standing one.
    m_server.setResponse(QStringLiteral("/json/"), germany);
    m_server.queueResponse(QStringLiteral("/json/"), TestServer::held(germany));
    LvServerLocation location;
    SignalLog signalLog(&location);
    location.setQueryWithIpEnabled(true);
    // Once the server has the request, the update is surely under way and waiting, so the calls
    // below overlap it.
    QTRY_COMPARE(m_server.requestCount(), 1);
    QVERIFY(location.isUpdating());
    location.updateServerLocation();
    location.updateServerLocation();
    location.setQueryWithIpEnabled(true); // unchanged: schedules nothing
    QCOMPARE(m_server.releaseHeld(), 1);

    // The held answer ends the first update, the kept request runs once, and nothing is left:
    // after the second update every request has been answered.
    QTRY_COMPARE(signalLog.list().count(QStringLiteral("idle")), 2);
    // The second update finds the same region and position again, so it adds neither "region" nor
    // "status", only its start and end.
    QCOMPARE(signalLog.list(),
        (QStringList{QStringLiteral("updating"), QStringLiteral("status"), QStringLiteral("idle"),
            QStringLiteral("updating"), QStringLiteral("idle")}));
    QCOMPARE(m_server.requestCount(), 2);
    QCOMPARE(location.locationStatus(), LvServerLocation::LatandLon);
}

void TestLvServerLocation::consentWithdrawnDuringUpdate()
{
    // The service answers late; consent is withdrawn while it is asked.
    const TestServer::Response china = TestServer::json(R"({"countryCode":"CN","lat":1,"lon":2})");
    m_server.setResponse(QStringLiteral("/json/"), china);
    m_server.queueResponse(QStringLiteral("/json/"), TestServer::held(china));
    LvServerLocation location;
    SignalLog signalLog(&location);
    location.setQueryWithIpEnabled(true);
    QTRY_COMPARE(m_server.requestCount(), 1);
    QVERIFY(location.isUpdating());
    // Withdrawing consent does not cancel the request in flight. It schedules another update,
    // which waits until the reply has ended the first.
    location.setQueryWithIpEnabled(false);
    QCOMPARE(m_server.releaseHeld(), 1);

    // The reply ends the first update; the request made meanwhile runs next, by locale.
    QTRY_COMPARE(signalLog.list().count(QStringLiteral("idle")), 2);
    // The first half is the CN reply taking effect, the second the locale undoing it. This needs a
    // test run under a locale that maps to world, such as en_US.
    QCOMPARE(signalLog.list(),
        (QStringList{QStringLiteral("updating"), QStringLiteral("region"), QStringLiteral("status"),
            QStringLiteral("idle"), QStringLiteral("updating"), QStringLiteral("region"),
            QStringLiteral("status"), QStringLiteral("idle")}));
    QCOMPARE(location.locationStatus(), LvServerLocation::NoLocation);
    QVERIFY(location.isWorldWide());
    QCOMPARE(env("server.location"), QStringLiteral("world"));
    // Still 1: the update by locale sends no request.
    QCOMPARE(m_server.requestCount(), 1);
}

// Supplies the QCoreApplication whose thread SignalLog compares with, and needs no display.
QTEST_GUILESS_MAIN(TestLvServerLocation)
#include "tst_lvserverlocation.moc"
