/*
 * Tests the analytics service end to end: records are posted through the hub or the service
 * itself, land as lines in a pending file, move to an upload file and reach a local test server as
 * bulk requests. The tests watch both ends, reading the two files in the home directory and the
 * requests the server collected, and captured log messages show the failures. Server location,
 * network state, default locale and queue delay scale are shared by the whole process, so they are
 * reset before each test. Delays are scaled down, and the fixed waits and time limits in the tests
 * only make sense together with the scale in force.
 */
#include "torvelanalytics.h"
#include "xanalyticsqueue.h"
#include "xenvironment.h"
#include "xmatomoanalyticsservice.h"
#include "xnetworkcontext.h"
#include "xs.h"

#include "analyticstesting.h"
#include "testserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <memory>

using namespace AnalyticsTesting;

namespace {

const QString PendingName = QStringLiteral("MatomoAnalytics.log");
const QString WorldPath = QStringLiteral("/matomo.php");
const QString ChinaPath = QStringLiteral("/china.php");
const QString WorldToken = QStringLiteral("world-token-5f2a");
const QString ChinaToken = QStringLiteral("china-token-77c1");
// The common start of the upload failure message. Used alone it counts upload failures of whatever
// cause; with a code appended it counts one kind.
const QString FailureMessage = QStringLiteral("[FAIL] fail to upload matomo analytics data, err:");

// The default scale: a cycle every 60 ms, batches 2 ms apart.
constexpr double FastScale = 0.002;

QString pendingPath()
{
    return homeFile(PendingName);
}

// The queue moves the pending file's lines here before sending them, and they leave batch by batch
// as answers arrive. While this file exists, an upload is unfinished, so tests wait for it to
// vanish before they count requests.
QString uploadPath()
{
    return homeFile(PendingName + QLatin1String(".old"));
}

// A body that is not a JSON object gives an empty object, so callers see empty values and fail in
// their comparison rather than here.
QJsonObject bodyOf(const TestServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// The lines a bulk request carried, without their leading "?".
QList<QByteArray> requestLines(const TestServer::Request &request)
{
    QList<QByteArray> lines;
    const QJsonArray requests = bodyOf(request).value(QLatin1String("requests")).toArray();
    // Cutting one character turns "?_id=..." into "_id=...", the form the lines have in the files,
    // so sent and written lines can be compared directly.
    for (const QJsonValue &value : requests)
        lines.append(value.toString().mid(1).toUtf8());
    return lines;
}

// Joins the lines in the order the requests arrived, which lets tests check order and repeats
// without caring how the lines were split into batches.
QList<QByteArray> allRequestLines(const QList<TestServer::Request> &requests)
{
    QList<QByteArray> lines;
    for (const TestServer::Request &request : requests)
        lines += requestLines(request);
    return lines;
}

QStringList names(std::initializer_list<const char *> list)
{
    QStringList result;
    for (const char *name : list)
        result.append(QString::fromLatin1(name));
    return result;
}

// Parses a line already stripped of its "?"; with the mark left on, the first key would be read as
// "?_id".
QUrlQuery queryOf(const QByteArray &line)
{
    return QUrlQuery(QString::fromUtf8(line));
}

// A service that runs: active when the configuration gives it endpoint and token.
std::unique_ptr<XMatomoAnalyticsService> runningService()
{
    // The server location has to be set before this call, because the service can become active,
    // and begin uploading lines already in the files, as soon as it runs. The caller owns the
    // service, and its destruction at the end of the test writes out records still queued.
    auto service = std::make_unique<XMatomoAnalyticsService>();
    service->setRunning(true);
    return service;
}

} // namespace

// QtTest calls initTestCase() once and init() before each test and each data row. The private
// helpers stay outside the slots section, since QtTest would otherwise run them as tests.
class TestXMatomoAnalyticsService : public QObject
{
    Q_OBJECT

private:
    TestServer m_server;
    // Taken in init() in milliseconds since the epoch; the lower bound for the times that
    // records() accepts.
    qint64 m_testStart = 0;

    // Changes only the environment variable and tells no service about it, which is what
    // serverLocationSwitchesBeforeBatch() relies on.
    void setLocation(const QString &location)
    {
        XEnvironment::varRef(QStringLiteral("server.location")) = location;
    }

    // Sets up the variables for one location, for example "analytics.matomo.api.world". An empty
    // path or token leaves its variable unset instead of storing an empty value; that is how the
    // "noapi" and "notoken" locations come about. The token is stored enciphered, while the
    // service is expected to report and send it in plain form.
    void defineLocation(
        const QString &location, const QString &path, const QString &token, const QString &idSite)
    {
        const QString suffix = QLatin1Char('.') + location;
        if (!path.isEmpty())
            XEnvironment::varRef(QLatin1String("analytics.matomo.api") + suffix)
                = m_server.url(path).toString();
        if (!token.isEmpty())
            XEnvironment::varRef(QLatin1String("analytics.matomo.token") + suffix)
                = encipheredHex(token);
        XEnvironment::varRef(QLatin1String("analytics.matomo.idsite") + suffix) = idSite;
    }

    // The first request's lines, once the server has it.
    QList<QByteArray> waitForLines(int requests = 1)
    {
        // qWaitFor() keeps the event loop running while it waits, which the server and the upload
        // need. After 5 seconds without enough requests the result is an empty list, so the
        // caller's comparison fails. More requests than asked for may already be in, and their
        // lines are returned too.
        if (!QTest::qWaitFor([&] { return m_server.requestCount() >= requests; }, 5000))
            return {};
        return allRequestLines(m_server.requests());
    }

private Q_SLOTS:
    // The server starts before defineLocation() asks it for URLs, and the fake network is
    // installed before the hub is created. If a check fails here, QtTest runs none of the tests.
    void initTestCase()
    {
        XEnvironment::initialize(
            QStringLiteral("LvTest"), QStringLiteral("LvTest"), QStringLiteral("1.2.3"));
        LogCapture::install();
        XS::setSecurityCode(XS::Core, QStringLiteral("analytics-test-code"));
        QVERIFY(m_server.start());
        defineLocation(QStringLiteral("world"), WorldPath, WorldToken, QStringLiteral("39"));
        defineLocation(QStringLiteral("china"), ChinaPath, ChinaToken, QStringLiteral("27"));
        defineLocation(QStringLiteral("notoken"), WorldPath, QString(), QStringLiteral("1"));
        defineLocation(QStringLiteral("noapi"), QString(), WorldToken, QStringLiteral("2"));
        FakeNetwork::install();
        QVERIFY(TorvelAnalytics::instance());
    }

    void init()
    {
        // Read before anything is posted, so that a record's time cannot lie before it.
        m_testStart = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(FakeNetwork::set(true));
        // Undoes the slower scales some tests choose; without this their timing would carry over
        // into the next test.
        XAnalyticsQueue::setDelayScale(FastScale);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        setLocation(QStringLiteral("world"));
        // Removes what the previous test left, including records its service wrote while being
        // destroyed. This has to happen before a new service runs, or the old lines would be
        // uploaded in the wrong test.
        removePendingFiles(PendingName);
        // Drops answers that were queued or set but not used, so a test that names none gets the
        // server's default.
        m_server.clearResponses();
        m_server.clearRequests();
        LogCapture::clear();
    }

    void activation_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("active");

        QTest::newRow("running with endpoint and token") << QStringLiteral("world") << true;
        QTest::newRow("no token") << QStringLiteral("notoken") << false;
        QTest::newRow("no endpoint") << QStringLiteral("noapi") << false;
    }

    void activation()
    {
        QFETCH(QString, location);
        QFETCH(bool, active);

        setLocation(location);
        // Written before the service exists, so an upload needs no new record to prove that the
        // service became active.
        QVERIFY(writeLines(pendingPath(), {numberedLine(0)}));
        XMatomoAnalyticsService service;
        QCOMPARE(service.isActive(), false);
        QSignalSpy activeChanged(&service, &XMatomoAnalyticsService::isActiveChanged);
        QSignalSpy runningChanged(&service, &XMatomoAnalyticsService::isRunningChanged);
        service.setRunning(true);
        // The repeated call must change nothing: one signal is expected for the two calls.
        service.setRunning(true);
        QCOMPARE(runningChanged.count(), 1);
        QCOMPARE(service.isActive(), active);
        QCOMPARE(activeChanged.count(), active ? 1 : 0);

        if (!active) {
            // Nothing is sent and nothing is recorded.
            service.postCustom({{QStringLiteral("k"), 1}}, {});
            // At the default scale this covers three cycles of 60 ms, enough for a wrongly
            // scheduled upload to show itself.
            QTest::qWait(200);
            QCOMPARE(m_server.requestCount(), 0);
            // The one line is the one written at the start; the posted record must not have been
            // added to it.
            QCOMPARE(fileLines(pendingPath()).size(), 1);
            return;
        }
        // Becoming active schedules the first upload at once.
        QCOMPARE(waitForLines(), QList<QByteArray>{numberedLine(0)});
        // The request arrives before its answer has been handled. Waiting for the file to go makes
        // sure the first batch is finished before the token is taken away.
        QTRY_VERIFY(!QFile::exists(uploadPath()));

        // Without a token the service stops: queued work is dropped, records stay.
        service.setAuthToken(QString());
        QCOMPARE(service.isActive(), false);
        // One change for becoming active and one for becoming inactive.
        QCOMPARE(activeChanged.count(), 2);
        QVERIFY(writeLines(pendingPath(), {numberedLine(1)}));
        service.postCustom({{QStringLiteral("k"), 1}}, {});
        // Five cycles at the default scale. The request count must stay at the 1 reached by the
        // first upload, and the new line must remain untouched.
        QTest::qWait(300);
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(fileLines(pendingPath()), QList<QByteArray>{numberedLine(1)});
    }

    void pendingLineAndBulkRequest()
    {
        // Offline, the record stays in the pending file, where its exact bytes can be read before
        // the upload changes them.
        QVERIFY(FakeNetwork::set(false));
        auto service = runningService();
        QVERIFY(service->isActive());

        // The visitor id is stored as a UUID and sent without its dashes.
        const QString uuid = QSettings().value(QStringLiteral("Analytics/uuid")).toString();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(uuid)
                    .hasMatch());
        // Removing the four dashes from the 36 characters leaves 32 hexadecimal digits. The
        // pending line carries them all; the request carries only the first 16.
        const QString identity = QString(uuid).remove(QLatin1Char('-'));
        QCOMPARE(service->clientIdentity(), identity);

        // The times before and after posting enclose the record's own time, so it can be checked
        // without a guessed tolerance.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        TorvelAnalytics::instance()->postEvent(QStringLiteral("monitor"),
            QStringLiteral("contrast"), QString(),
            {{QStringLiteral("dimension1"), QStringLiteral("a b")}});
        // Posting does not write at once, so the test polls the file. The second time is read only
        // after the line is there.
        QTRY_COMPARE(fileLines(pendingPath()).size(), 1);
        const qint64 after = QDateTime::currentMSecsSinceEpoch();

        const QByteArray line = XS::loadData(pendingPath());
        const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral("&cdt=(\\d+)&")).match(QString::fromUtf8(line));
        QVERIFY(match.hasMatch());
        const qint64 cdt = match.captured(1).toLongLong();
        QVERIFY(cdt >= before && cdt <= after);
        // Compares whole bytes on purpose: the keys come in sorted order with "_id" first, the
        // space is written as %20 and a newline ends the record. The time is inserted from the
        // line itself, since it was already checked above.
        QCOMPARE(line,
            "_id=" + identity.toLatin1() + "&cdt=" + QByteArray::number(cdt)
                + "&country=us&dimension1=a%20b&e_a=contrast&e_c=monitor&idsite=39&lang=en&rec="
                  "1\n");
        QCOMPARE(m_server.requestCount(), 0);

        // Back online, the record goes out in Matomo's bulk form.
        QVERIFY(FakeNetwork::set(true));
        QTRY_COMPARE(m_server.requestCount(), 1);
        const TestServer::Request request = m_server.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, WorldPath.toLatin1());
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = bodyOf(request);
        QCOMPARE(body.value(QLatin1String("token_auth")).toString(), WorldToken);
        // Two values change between file and request. The visitor id is cut to 16 digits, and the
        // time goes from milliseconds to whole seconds, so 1700000000123 would be sent as
        // 1700000000.
        QCOMPARE(body.value(QLatin1String("requests")).toArray(),
            QJsonArray{QString(QStringLiteral("?_id=") + identity.left(16) + QStringLiteral("&cdt=")
                + QString::number(cdt / 1000)
                + QStringLiteral("&country=us&dimension1=a%20b&e_a=contrast&e_c=monitor&idsite=39"
                                 "&lang=en&rec=1"))});
        QTRY_VERIFY(!QFile::exists(uploadPath()));
        QVERIFY(!QFile::exists(pendingPath()));
        QCOMPARE(QSettings().value(QStringLiteral("Analytics/uuid")).toString(), uuid);

        // The token belongs in the request body only, so the messages logged during a successful
        // upload must not contain it.
        const QStringList messages = LogCapture::messages();
        for (const QString &message : messages)
            QVERIFY2(!message.contains(WorldToken), qPrintable(message));
    }

    // Each row names the report to make and the items its record must or must not carry. Items not
    // listed are not checked, so a row shows only what it is about.
    void records_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QVariantMap>("props");
        QTest::addColumn<QVariantMap>("mapping");
        QTest::addColumn<QString>("userIdentity");
        QTest::addColumn<QString>("locale");
        // Expected items; "<time>" stands for a time of this test in milliseconds, "<identity>"
        // for the first 16 digits of the visitor id, "<app>" for the application name.
        QTest::addColumn<QVariantMap>("expected");
        QTest::addColumn<QStringList>("absent");

        const QVariantMap none;
        const QString en = QStringLiteral("en_US");
        const QString event = QStringLiteral("event");
        QTest::newRow("event without description")
            << event << none << none << QString() << en
            << pairs({{"e_c", "monitor"}, {"e_a", "contrast"}, {"idsite", "39"}, {"lang", "en"},
                   {"country", "us"}, {"rec", "1"}, {"_id", "<identity>"}})
            << names({"e_n", "e_v", "uid"});
        // The word after the space becomes the description. It adds the item e_n, and with it e_v
        // holding a time; the row above expects neither when there is no description.
        QTest::newRow("event with description")
            << QStringLiteral("event slider") << none << none << QString() << en
            << pairs({{"e_c", "monitor"}, {"e_n", "slider"}, {"e_v", "<time>"}}) << names({});
        QTest::newRow("property overrides the category")
            << event << pairs({{"e_c", "custom"}}) << none << QString() << en
            << pairs({{"e_c", "custom"}, {"e_a", "contrast"}}) << names({});
        QTest::newRow("property overrides the site")
            << event << pairs({{"idsite", "5"}}) << none << QString() << en
            << pairs({{"idsite", "5"}}) << names({});
        // The supplied id has exactly 16 digits, so it comes through whole, and the service's own
        // visitor id must not replace it.
        QTest::newRow("property keeps the visitor id out")
            << event << pairs({{"_id", "0123456789abcdef"}}) << none << QString() << en
            << pairs({{"_id", "0123456789abcdef"}}) << names({});
        QTest::newRow("mapping renames a property")
            << event << pairs({{"dimension1", "x"}}) << pairs({{"dimension1", "dimension5"}})
            << QString() << en << pairs({{"dimension5", "x"}}) << names({"dimension1"});
        // Here precedence is reversed: properties override the built-in items in the rows above,
        // but not the user identity set on the service.
        QTest::newRow("user identity wins over a property")
            << event << pairs({{"uid", "other"}}) << none << QStringLiteral("user-1") << en
            << pairs({{"uid", "user-1"}}) << names({});
        QTest::newRow("locale without territory has no country")
            << event << none << none << QString() << QStringLiteral("C")
            << pairs({{"e_c", "monitor"}}) << names({"country"});
        QTest::newRow("application start")
            << QStringLiteral("appStart") << none << none << QString() << en
            << pairs({{"e_c", "app"}, {"e_a", "start"}, {"e_n", "<app>"}, {"e_v", "<time>"}})
            << names({});
        QTest::newRow("application end")
            << QStringLiteral("appEnd") << none << none << QString() << en
            << pairs({{"e_c", "app"}, {"e_a", "end"}, {"e_n", "<app>"}, {"e_v", "<time>"}})
            << names({});
        QTest::newRow("view start")
            << QStringLiteral("viewStart") << none << none << QString() << en
            << pairs({{"e_c", "view"}, {"e_a", "start"}, {"e_n", "settings"}, {"e_v", "<time>"}})
            << names({});
        QTest::newRow("view end, a property overrides the action")
            << QStringLiteral("viewEnd") << pairs({{"e_a", "closed"}}) << none << QString() << en
            << pairs({{"e_c", "view"}, {"e_a", "closed"}, {"e_n", "settings"}, {"e_v", "<time>"}})
            << names({});
    }

    void records()
    {
        QFETCH(QString, report);
        QFETCH(QVariantMap, props);
        QFETCH(QVariantMap, mapping);
        QFETCH(QString, userIdentity);
        QFETCH(QString, locale);
        QFETCH(QVariantMap, expected);
        QFETCH(QStringList, absent);

        // Set before the service is created, so it is in force whether the locale is read at
        // creation or when a record is built. init() restores en_US for the next row.
        QLocale::setDefault(QLocale(locale));
        auto service = runningService();
        // The data column is a QVariantMap like the others, while setMapping() takes plain
        // strings, so the values are converted one by one.
        QMap<QString, QString> renames;
        for (auto it = mapping.constBegin(); it != mapping.constEnd(); ++it)
            renames.insert(it.key(), it.value().toString());
        service->setMapping(renames);
        service->setUserIdentity(userIdentity);

        TorvelAnalytics *hub = TorvelAnalytics::instance();
        int records = 1;
        // The section after the first space is the description: "event slider" gives "slider", and
        // "event" alone gives an empty string.
        if (report.startsWith(QLatin1String("event"))) {
            hub->postEvent(QStringLiteral("monitor"), QStringLiteral("contrast"),
                report.section(QLatin1Char(' '), 1), props);
        } else if (report == QLatin1String("appStart")) {
            hub->postAppStart(props);
        } else if (report == QLatin1String("appEnd")) {
            hub->postAppEnd(props);
        } else if (report == QLatin1String("viewStart")) {
            hub->postViewStart(QStringLiteral("settings"), props);
        } else {
            // A view is started before it is ended, so two records go out. The check below takes
            // the last line, which is the end record.
            hub->postViewStart(QStringLiteral("settings"));
            hub->postViewEnd(QStringLiteral("settings"), props);
            records = 2;
        }
        // Counts lines rather than requests, because two records may travel in one batch or in
        // two.
        QTRY_COMPARE(allRequestLines(m_server.requests()).size(), records);
        const QUrlQuery query = queryOf(allRequestLines(m_server.requests()).constLast());

        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
            const QString key = it.key();
            QVERIFY2(query.hasQueryItem(key), qPrintable(key));
            // Decoded fully, so percent-encoded characters compare equal to the plain text in the
            // data rows.
            const QString value = query.queryItemValue(key, QUrl::FullyDecoded);
            const QString want = it.value().toString();
            if (want == QLatin1String("<time>")) {
                QVERIFY2(value.toLongLong() >= m_testStart
                        && value.toLongLong() <= QDateTime::currentMSecsSinceEpoch(),
                    qPrintable(value));
            } else if (want == QLatin1String("<identity>")) {
                QCOMPARE(value, service->clientIdentity().left(16));
            } else if (want == QLatin1String("<app>")) {
                QCOMPARE(value, QCoreApplication::applicationName());
            } else {
                QCOMPARE(value, want);
            }
        }
        for (const QString &key : std::as_const(absent))
            QVERIFY2(!query.hasQueryItem(key), qPrintable(key));
    }

    void twentyFiveEventsGoOutOnce()
    {
        QVERIFY(FakeNetwork::set(false));
        auto service = runningService();
        for (int i = 0; i < 25; ++i) {
            TorvelAnalytics::instance()->postEvent(QStringLiteral("batch"), QStringLiteral("a"),
                QString(), {{QStringLiteral("dimension1"), i}});
        }
        // Waits until the 25 records are on disk before going online; otherwise an early upload
        // could take only some of them and the batch sizes would vary.
        QTRY_COMPARE(fileLines(pendingPath()).size(), 25);

        QVERIFY(FakeNetwork::set(true));
        // The pending file is checked first. If it moves to the upload name between the two
        // checks, the second one still finds it, so the wait cannot end too early.
        QTRY_VERIFY(!QFile::exists(pendingPath()) && !QFile::exists(uploadPath()));
        const QList<TestServer::Request> requests = m_server.requests();
        QList<int> sizes;
        QList<int> numbers;
        for (const TestServer::Request &request : requests) {
            const QList<QByteArray> lines = requestLines(request);
            sizes.append(int(lines.size()));
            for (const QByteArray &line : lines)
                numbers.append(queryOf(line).queryItemValue(QStringLiteral("dimension1")).toInt());
        }
        // At most 10 lines go into a request, so 25 records make 10, 10 and 5. The numbers below
        // show that none is lost, repeated or out of order.
        QCOMPARE(sizes, (QList<int>{10, 10, 5}));
        QList<int> expected;
        for (int i = 0; i < 25; ++i)
            expected.append(i);
        QCOMPARE(numbers, expected);
    }

    void batches_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QList<int>>("batchSizes");
        // Indexes of the lines the server receives, in order.
        QTest::addColumn<QList<int>>("sent");

        QList<QByteArray> lines;
        QList<int> all;
        for (int i = 0; i < 25; ++i) {
            lines.append(numberedLine(i));
            all.append(i);
        }
        QTest::newRow("25 lines go out as 10, 10 and 5") << lines << QList<int>{10, 10, 5} << all;
        // Two of these lines would make 120,000 bytes, over the limit of 100,000, so size closes
        // the batch long before the count of 10 does.
        QTest::newRow("60,000-byte lines go out one per batch") << QList<QByteArray>{
            numberedLine(0, 60000), numberedLine(1, 60000),
            numberedLine(2, 60000)} << QList<int>{1, 1, 1} << QList<int>{0, 1, 2};
        // One byte over the limit. Only that line is dropped; its neighbours 0 and 2 still share a
        // batch, so the lines behind it are not held up.
        QTest::newRow("a line longer than a batch is dropped")
            << QList<QByteArray>{numberedLine(0), numberedLine(1, 100001), numberedLine(2)}
            << QList<int>{2} << QList<int>{0, 2};
        QTest::newRow("empty lines send nothing")
            << QList<QByteArray>{QByteArray(), numberedLine(0), QByteArray(), numberedLine(1)}
            << QList<int>{2} << QList<int>{0, 1};
        // No request is expected, yet the files must still disappear, because batches() waits for
        // that before it compares anything.
        QTest::newRow("a file of empty lines makes no request")
            << QList<QByteArray>{QByteArray(), QByteArray()} << QList<int>{} << QList<int>{};
    }

    void batches()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QList<int>, batchSizes);
        QFETCH(QList<int>, sent);

        QVERIFY(writeLines(pendingPath(), lines));
        auto service = runningService();
        QTRY_VERIFY(!QFile::exists(pendingPath()) && !QFile::exists(uploadPath()));
        // The last answer is in before the files go.
        QList<int> sizes;
        QList<int> numbers;
        const QList<TestServer::Request> requests = m_server.requests();
        for (const TestServer::Request &request : requests) {
            const QList<QByteArray> sentLines = requestLines(request);
            sizes.append(int(sentLines.size()));
            for (const QByteArray &line : sentLines)
                numbers.append(lineNumber(line));
        }
        QCOMPARE(sizes, batchSizes);
        QCOMPARE(numbers, sent);
        // Works out from the input whether a message is expected. The rows hold at most one line
        // that is too long, so the count is 0 or 1.
        const bool dropped = std::any_of(lines.cbegin(), lines.cend(),
            [](const QByteArray &line) { return line.size() > 100000; });
        QCOMPARE(LogCapture::count(QStringLiteral("[FAIL] analytics record too long, dropped:")),
            dropped ? 1 : 0);
    }

    void uploadFileShrinksWithEachBatch()
    {
        QList<QByteArray> lines;
        for (int i = 0; i < 25; ++i)
            lines.append(numberedLine(i));
        QVERIFY(writeLines(pendingPath(), lines));
        // The second and third answers wait until the file has been seen between batches (well
        // within the 6 s after which a batch is given up).
        XAnalyticsQueue::setDelayScale(0.05);
        // A held answer stays back until releaseHeld() is called. Queued answers are used one per
        // request in order: the first batch is answered at once, the next two wait.
        const TestServer::Response held = TestServer::held(TestServer::text("ok"));
        m_server.queueResponse(WorldPath, TestServer::text("ok"));
        m_server.queueResponse(WorldPath, held);
        m_server.queueResponse(WorldPath, held);

        auto service = runningService();
        QTRY_COMPARE(m_server.requestCount(), 2);
        QCOMPARE(fileLines(uploadPath()), lines.mid(10));
        // The result 1 also shows that a single answer was outstanding: the third batch had not
        // been sent while the second was waiting.
        QCOMPARE(m_server.releaseHeld(), 1);
        QTRY_COMPARE(m_server.requestCount(), 3);
        QCOMPARE(fileLines(uploadPath()), lines.mid(20));
        QCOMPARE(m_server.releaseHeld(), 1);
        QTRY_VERIFY(!QFile::exists(uploadPath()));
        QCOMPARE(allRequestLines(m_server.requests()), lines);
    }

    // An upload file found at the start is left from an interrupted upload and holds the older
    // records. It must be sent first and not be overwritten by the pending file.
    void uploadFileGoesBeforePendingFile()
    {
        const QList<QByteArray> taken{numberedLine(0), numberedLine(1)};
        const QList<QByteArray> pending{numberedLine(2), numberedLine(3)};
        QVERIFY(writeLines(uploadPath(), taken));
        QVERIFY(writeLines(pendingPath(), pending));

        auto service = runningService();
        QTRY_VERIFY(!QFile::exists(pendingPath()) && !QFile::exists(uploadPath()));
        const QList<TestServer::Request> requests = m_server.requests();
        // Four lines would fit into one batch; two requests show that the files are sent one after
        // the other and not merged.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requestLines(requests.at(0)), taken);
        QCOMPARE(requestLines(requests.at(1)), pending);
    }

    void failingServerRetriesFiveTimes()
    {
        // Retries 50 ms apart, a cycle every 300 ms.
        constexpr double scale = 0.01;
        XAnalyticsQueue::setDelayScale(scale);
        const QList<QByteArray> lines{numberedLine(0), numberedLine(1), numberedLine(2)};
        QVERIFY(writeLines(pendingPath(), lines));
        // Unlike a queued answer, this one stays in force for each request until it is replaced
        // further down.
        m_server.setResponse(WorldPath, TestServer::text("busy", 503));

        auto service = runningService();
        // The first attempt and five retries make 6 requests.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(), 6, 5000);
        // Nothing further: no retry and no new cycle until something happens.
        QTest::qWait(int(30000 * scale) + 300);
        const QList<TestServer::Request> requests = m_server.requests();
        QCOMPARE(requests.size(), 6);
        for (int i = 1; i < requests.size(); ++i) {
            const qint64 gap = requests.at(i).receivedAt - requests.at(i - 1).receivedAt;
            // The retry delay at least; no upper bound, a loaded machine may run late.
            QVERIFY2(gap >= qint64(5000 * scale) - 5, qPrintable(QString::number(gap)));
        }
        for (const TestServer::Request &request : requests)
            QCOMPARE(requestLines(request), lines);
        // The failure is logged for each attempt, not once for the batch, and after the last one
        // the lines are still in the upload file.
        QCOMPARE(LogCapture::count(FailureMessage + QStringLiteral(" -1503:")), 6);
        QCOMPARE(fileLines(uploadPath()), lines);

        // A new record starts a cycle again: the held lines go first.
        m_server.setResponse(WorldPath, TestServer::text("ok"));
        TorvelAnalytics::instance()->postEvent(
            QStringLiteral("retry"), QStringLiteral("new"), QString());
        QTRY_VERIFY_WITH_TIMEOUT(
            !QFile::exists(pendingPath()) && !QFile::exists(uploadPath()), 5000);
        // Skips the six failed requests, leaving the three held lines and the new record behind
        // them.
        const QList<QByteArray> sent = allRequestLines(m_server.requests().mid(6));
        QCOMPARE(sent.size(), 4);
        QCOMPARE(sent.mid(0, 3), lines);
        QCOMPARE(
            queryOf(sent.at(3)).queryItemValue(QStringLiteral("e_c")), QStringLiteral("retry"));
    }

    void noSecondPassWhileBatchInFlight()
    {
        // A cycle every 120 ms, while the answer takes 300 ms.
        XAnalyticsQueue::setDelayScale(0.004);
        const QList<QByteArray> lines{numberedLine(0), numberedLine(1), numberedLine(2)};
        QVERIFY(writeLines(pendingPath(), lines));
        TestServer::Response slow = TestServer::text("ok");
        // The delay has to lie between two limits of this scale: longer than the 120 ms cycle, so
        // that cycles fall due meanwhile, and shorter than the 480 ms after which the batch would
        // be given up and sent again.
        slow.delayMs = 300;
        m_server.queueResponse(WorldPath, slow);

        auto service = runningService();
        QTRY_COMPARE(m_server.requestCount(), 1);
        // A new record schedules cycles that fall due while the batch waits for its answer.
        TorvelAnalytics::instance()->postEvent(
            QStringLiteral("meanwhile"), QStringLiteral("a"), QString());
        QTRY_VERIFY_WITH_TIMEOUT(
            !QFile::exists(pendingPath()) && !QFile::exists(uploadPath()), 5000);
        const QList<QByteArray> sent = allRequestLines(m_server.requests());
        // Three old lines and one new one. A second pass over the same upload file would send the
        // first three twice and raise this count.
        QCOMPARE(sent.size(), 4);
        QCOMPARE(sent.mid(0, 3), lines);
        QCOMPARE(
            queryOf(sent.at(3)).queryItemValue(QStringLiteral("e_c")), QStringLiteral("meanwhile"));
    }

    void batchWithoutAnswerIsAborted()
    {
        // Given up after 480 ms, tried again 20 ms later.
        constexpr double scale = 0.004;
        XAnalyticsQueue::setDelayScale(scale);
        const QList<QByteArray> lines{numberedLine(0), numberedLine(1)};
        QVERIFY(writeLines(pendingPath(), lines));
        // Only the first request is left without an answer; the retry gets the server's default
        // and succeeds.
        m_server.queueResponse(WorldPath, TestServer::stalled());

        auto service = runningService();
        QTRY_VERIFY_WITH_TIMEOUT(
            !QFile::exists(pendingPath()) && !QFile::exists(uploadPath()), 5000);
        const QList<TestServer::Request> requests = m_server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requestLines(requests.at(0)), lines);
        QCOMPARE(requestLines(requests.at(1)), lines);
        // The server's own arrival times are compared: the second request may not come before the
        // time limit of 120000 * 0.004 = 480 ms has passed.
        QVERIFY(requests.at(1).receivedAt - requests.at(0).receivedAt >= qint64(120000 * scale));
        QCOMPARE(
            LogCapture::count(QStringLiteral("[FAIL] analytics upload got no answer, aborted")), 1);
        // The aborted batch is also reported once as an ordinary upload failure, and it goes
        // through the same retry.
        QCOMPARE(LogCapture::count(FailureMessage), 1);
    }

    void serverLocationSwitchesBeforeBatch()
    {
        auto service = runningService();
        QCOMPARE(service->idSite(), QStringLiteral("39"));
        QCOMPARE(service->authToken(), WorldToken);

        // The service gets no notice of the change. It has to look up the location again before
        // sending, so endpoint, token and site are all checked afterwards.
        setLocation(QStringLiteral("china"));
        service->postCustom({{QStringLiteral("k"), QStringLiteral("v")}}, {});
        QTRY_COMPARE(m_server.requestCount(), 1);
        const TestServer::Request request = m_server.lastRequest();
        QCOMPARE(request.path, ChinaPath.toLatin1());
        QCOMPARE(bodyOf(request).value(QLatin1String("token_auth")).toString(), ChinaToken);
        QCOMPARE(service->idSite(), QStringLiteral("27"));
        QCOMPARE(service->authToken(), ChinaToken);
        // Built before the switch, the record keeps its site.
        QCOMPARE(
            queryOf(requestLines(request).constFirst()).queryItemValue(QStringLiteral("idsite")),
            QStringLiteral("39"));
    }

    void unreadableUploadFileIsKept()
    {
        // A directory in place of the file makes reading fail without depending on file
        // permissions.
        QVERIFY(QDir().mkpath(uploadPath()));
        QVERIFY(writeLines(pendingPath(), {numberedLine(0)}));
        auto service = runningService();
        // At least one message is enough, since a later cycle may meet the same obstacle and log
        // it again.
        QTRY_VERIFY(
            LogCapture::count(QStringLiteral("[FAIL] can't read analytics file: ") + uploadPath())
            > 0);
        // More than three cycles, in which the pending file must neither be sent nor replace what
        // stands at the upload path.
        QTest::qWait(200);
        QVERIFY(QFileInfo(uploadPath()).isDir());
        QCOMPARE(fileLines(pendingPath()), QList<QByteArray>{numberedLine(0)});
        QCOMPARE(m_server.requestCount(), 0);
    }

    void pendingFileThatCannotBeOpened()
    {
        // Without a network no upload touches the path, so the one message expected comes from
        // writing the record.
        QVERIFY(FakeNetwork::set(false));
        QVERIFY(QDir().mkpath(pendingPath()));
        auto service = runningService();
        service->postCustom({{QStringLiteral("k"), 1}}, {});
        QTRY_COMPARE(
            LogCapture::count(QStringLiteral("[FAIL] can't open analytics file: ") + pendingPath()),
            1);

        // The next record tries again.
        QVERIFY(QDir(pendingPath()).removeRecursively());
        service->postCustom({{QStringLiteral("k"), 2}}, {});
        // Only the second record is found: the one that met the directory is not kept for later,
        // but its failure does not stop further writing.
        QTRY_COMPARE(fileLines(pendingPath()).size(), 1);
        QCOMPARE(queryOf(fileLines(pendingPath()).constFirst()).queryItemValue(QStringLiteral("k")),
            QStringLiteral("2"));
    }

    void destructionWritesPostedRecords()
    {
        QVERIFY(FakeNetwork::set(false));
        auto service = runningService();
        for (int i = 0; i < 50; ++i)
            service->postCustom({{QStringLiteral("n"), i}}, {});
        // The service is destroyed straight after posting, with no event loop run in between. The
        // file is then read without polling, so the records must be on disk by the time the
        // destructor returns.
        service.reset();
        const QList<QByteArray> lines = fileLines(pendingPath());
        QCOMPARE(lines.size(), 50);
        // The last line belongs to the last record posted, so writing at destruction keeps the
        // order.
        QCOMPARE(lineNumber(lines.constLast()), 49);
    }
};

// Creates a QCoreApplication only, which gives the event loop without needing a display. The moc
// file is included below because the class with Q_OBJECT is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestXMatomoAnalyticsService)
#include "tst_xmatomoanalyticsservice.moc"
