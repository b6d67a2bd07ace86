/*
 * Runs XGoogleAnalyticsService against a local test server and checks the requests that reach it.
 * initTestCase() points the configuration at that server once, and init() clears the files,
 * requests and log before each test or data row. A test either posts reports through a running
 * service or writes a pending file first and then starts the service, which uploads it. The
 * results are read back from the recorded requests, with one hit per line of a body. Sending is
 * asynchronous, so the tests poll for a request or for the files to vanish before they compare
 * anything.
 */
#include "torvelanalytics.h"
#include "xanalyticsqueue.h"
#include "xenvironment.h"
#include "xgoogleanalyticsservice.h"
#include "xs.h"

#include "analyticstesting.h"
#include "testserver.h"

#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace AnalyticsTesting;

namespace {

const QString PendingName = QStringLiteral("GoogleAnalytics.log");
const QString CollectPath = QStringLiteral("/collect");
const QString TrackingId = QStringLiteral("UA-12345-6");

QString pendingPath()
{
    return homeFile(PendingName);
}

// The second name under which queued hits can lie on disk. An upload counts as finished only when
// this file is gone.
QString uploadPath()
{
    return homeFile(PendingName + QLatin1String(".old"));
}

// The hits of one request.
QList<QByteArray> hitsOf(const TestServer::Request &request)
{
    // Not trimmed: every hit but the last keeps the '\r' of its line ending, so parse one with
    // queryOf(), which strips it.
    return request.body.split('\n');
}

// Flattens the requests in the order given, so batches() can check the sequence of hits across
// request borders.
QList<QByteArray> allHits(const QList<TestServer::Request> &requests)
{
    QList<QByteArray> hits;
    for (const TestServer::Request &request : requests) {
        const QList<QByteArray> lines = request.body.split('\n');
        for (const QByteArray &line : lines)
            hits.append(line.trimmed());
    }
    return hits;
}

QUrlQuery queryOf(const QByteArray &hit)
{
    return QUrlQuery(QString::fromUtf8(hit.trimmed()));
}

// The service starts at once, so a prepared pending file has to be written before this call.
std::unique_ptr<XGoogleAnalyticsService> runningService()
{
    auto service = std::make_unique<XGoogleAnalyticsService>();
    service->setRunning(true);
    return service;
}

} // namespace

class TestXGoogleAnalyticsService : public QObject
{
    Q_OBJECT

private:
    TestServer m_server;
    // Lower bound for the "<time>" values in hits(); init() renews it for each data row.
    qint64 m_testStart = 0;

private Q_SLOTS:
    void initTestCase()
    {
        XEnvironment::initialize(
            QStringLiteral("LvTest"), QStringLiteral("LvTest"), QStringLiteral("2.5.0"));
        LogCapture::install();
        XS::setSecurityCode(XS::Core, QStringLiteral("google-test-code"));
        QVERIFY(m_server.start());
        XEnvironment::varRef(QStringLiteral("server.location")) = QStringLiteral("world");
        // The URL is known only after the server has started. The last part of the key matches the
        // value of "server.location".
        XEnvironment::varRef(QStringLiteral("analytics.google.api.world"))
            = m_server.url(CollectPath).toString();
        // Stored enciphered; configuration() expects trackingToken() to return the plain id again.
        XEnvironment::varRef(QStringLiteral("analytics.google.token.world"))
            = encipheredHex(TrackingId);
        FakeNetwork::install();
        QVERIFY(FakeNetwork::set(true));
        // Fixes the language that hits() expects as "de-CH", whatever the machine's own locale is.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Switzerland));
        XAnalyticsQueue::setDelayScale(0.002);
    }

    void init()
    {
        m_testStart = QDateTime::currentMSecsSinceEpoch();
        // configuration() leaves "nowhere" here, which would keep the service inactive in the
        // tests after it.
        XEnvironment::varRef(QStringLiteral("server.location")) = QStringLiteral("world");
        removePendingFiles(PendingName);
        m_server.clearRequests();
        LogCapture::clear();
    }

    void configuration()
    {
        auto service = runningService();
        QVERIFY(service->isActive());
        QCOMPARE(service->trackingToken(), TrackingId);
        // The identity keeps its dashes here.
        const QString uuid = QSettings().value(QStringLiteral("Analytics/uuid")).toString();
        // 32 hex digits and 4 dashes, without braces.
        QCOMPARE(uuid.size(), 36);
        QCOMPARE(service->clientIdentity(), uuid);

        // Without configuration the service never becomes active and drops reports.
        XEnvironment::varRef(QStringLiteral("server.location")) = QStringLiteral("nowhere");
        XGoogleAnalyticsService unconfigured;
        // Connected before setRunning(), so that even a brief activation would be counted.
        QSignalSpy activeChanged(&unconfigured, &XGoogleAnalyticsService::isActiveChanged);
        unconfigured.setRunning(true);
        QCOMPARE(unconfigured.isActive(), false);
        QCOMPARE(activeChanged.count(), 0);
        unconfigured.postCustom({{QStringLiteral("k"), 1}}, {});
        // Destroying the running service first makes the check below cover whatever it might write
        // on its way out.
        service.reset();
        QVERIFY(!QFile::exists(pendingPath()));
    }

    void hits_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QVariantMap>("props");
        QTest::addColumn<QVariantMap>("expected"); // "<time>": a time of this test in ms
        QTest::addColumn<QStringList>("absent");

        // The description is a null string, yet "el" must still be sent, with an empty value.
        QTest::newRow("event with empty description")
            << QStringLiteral("event") << QVariantMap()
            << pairs({{"t", "event"}, {"ec", "monitor"}, {"ea", "contrast"}, {"el", ""},
                   {"ev", "<time>"}})
            << QStringList{QStringLiteral("cd"), QStringLiteral("uid")};
        QTest::newRow("view ended 2.5 s after its start")
            << QStringLiteral("viewEnd") << QVariantMap()
            << pairs({{"t", "screenview"}, {"cd", "settings"}, {"sc", "end"}, {"el", "duration"},
                   {"ev", "2500"}})
            << QStringList{QStringLiteral("ec")};
        QTest::newRow("application start")
            << QStringLiteral("appStart") << QVariantMap()
            << pairs({{"t", "screenview"}, {"cd", "app"}, {"sc", "start"}})
            << QStringList{QStringLiteral("el"), QStringLiteral("ev")};
        // The start time passed is a null QDateTime, for which the duration must be 0.
        QTest::newRow("application end without a start")
            << QStringLiteral("appEndAlone") << QVariantMap()
            << pairs({{"t", "screenview"}, {"cd", "app"}, {"sc", "end"}, {"ev", "0"}})
            << QStringList();
        // Only the clashing key is replaced: "t" turns from event into exception, while "ec" stays
        // monitor.
        QTest::newRow("properties win over the hit type")
            << QStringLiteral("event") << pairs({{"t", "exception"}, {"cd1", "x y"}})
            << pairs({{"t", "exception"}, {"cd1", "x y"}, {"ec", "monitor"}}) << QStringList();
        QTest::newRow("a property keeps the client id out")
            << QStringLiteral("event") << pairs({{"cid", "fixed"}}) << pairs({{"cid", "fixed"}})
            << QStringList();
    }

    void hits()
    {
        QFETCH(QString, report);
        QFETCH(QVariantMap, props);
        QFETCH(QVariantMap, expected);
        QFETCH(QStringList, absent);

        // Needed even where the report goes through TorvelAnalytics::instance(), because this
        // service is what delivers it to the server.
        auto service = runningService();
        if (report == QLatin1String("event")) {
            TorvelAnalytics::instance()->postEvent(
                QStringLiteral("monitor"), QStringLiteral("contrast"), QString(), props);
        } else if (report == QLatin1String("viewEnd")) {
            const QDateTime start = QDateTime::currentDateTime();
            service->postViewEnd(QStringLiteral("settings"), start, start.addMSecs(2500), props);
        } else if (report == QLatin1String("appStart")) {
            TorvelAnalytics::instance()->postAppStart(props);
        } else {
            service->postAppEnd(QDateTime(), QDateTime::currentDateTime(), props);
        }
        QTRY_COMPARE(m_server.requestCount(), 1);
        const TestServer::Request request = m_server.lastRequest();
        QCOMPARE(request.path, CollectPath.toLatin1());
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-binary"));
        const QUrlQuery query = queryOf(request.body);

        // The fields every hit carries.
        QCOMPARE(query.queryItemValue(QStringLiteral("v")), QStringLiteral("1"));
        QCOMPARE(query.queryItemValue(QStringLiteral("tid")), TrackingId);
        QCOMPARE(query.queryItemValue(QStringLiteral("ds")), QStringLiteral("app"));
        QCOMPARE(query.queryItemValue(QStringLiteral("ul")), QStringLiteral("de-CH"));
        QCOMPARE(query.queryItemValue(QStringLiteral("an")), QCoreApplication::applicationName());
        QCOMPARE(query.queryItemValue(QStringLiteral("av")), XEnvironment::versionName());
        // "_" holds the creation time of a queued record. On upload it gives way to "qt", the time
        // spent waiting.
        QVERIFY(!query.hasQueryItem(QStringLiteral("_")));
        QVERIFY(query.hasQueryItem(QStringLiteral("qt")));
        if (!expected.contains(QStringLiteral("cid")))
            QCOMPARE(query.queryItemValue(QStringLiteral("cid")), service->clientIdentity());

        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
            // Presence is tested separately because queryItemValue() returns an empty string for a
            // missing key too, which would hide a lost "el".
            QVERIFY2(query.hasQueryItem(it.key()), qPrintable(it.key()));
            const QString value = query.queryItemValue(it.key(), QUrl::FullyDecoded);
            if (it.value().toString() == QLatin1String("<time>")) {
                // The value must lie between the start of this row and now.
                QVERIFY(value.toLongLong() >= m_testStart);
                QVERIFY(value.toLongLong() <= QDateTime::currentMSecsSinceEpoch());
            } else {
                QCOMPARE(value, it.value().toString());
            }
        }
        for (const QString &key : std::as_const(absent))
            QVERIFY2(!query.hasQueryItem(key), qPrintable(key));
    }

    void queueTimeAndBody()
    {
        // Three records made 3 s before the upload.
        const qint64 made = QDateTime::currentMSecsSinceEpoch() - 3000;
        QList<QByteArray> lines;
        for (int i = 0; i < 3; ++i)
            lines.append("_=" + QByteArray::number(made) + "&n=" + QByteArray::number(i));
        QVERIFY(writeLines(pendingPath(), lines));

        auto service = runningService();
        QTRY_COMPARE(m_server.requestCount(), 1);
        const TestServer::Request request = m_server.lastRequest();
        // A trailing newline would add an empty fourth hit to the split below.
        QVERIFY(!request.body.endsWith('\n'));
        const QList<QByteArray> hits = request.body.split('\n');
        QCOMPARE(hits.size(), 3);
        for (int i = 0; i < hits.size(); ++i) {
            if (i < hits.size() - 1)
                QVERIFY(hits.at(i).endsWith('\r'));
            const QByteArray hit = hits.at(i).trimmed();
            // The "_" field is gone and "qt" is appended: "_=<made>&n=1" becomes "n=1&qt=<ms>".
            const QByteArray start = "n=" + QByteArray::number(i) + "&qt=";
            QVERIFY2(hit.startsWith(start), hit.constData());
            const qint64 queueTime = queryOf(hit).queryItemValue(QStringLiteral("qt")).toLongLong();
            // At least the 3000 ms by which the records were backdated, and at most the time from
            // then until the server received the request.
            QVERIFY2(queueTime >= 3000 && queueTime <= request.receivedAt - made,
                qPrintable(QString::number(queueTime)));
        }
        // The server records the request before the client has dealt with the reply, so the file
        // may outlive the checks above for a moment.
        QTRY_VERIFY(!QFile::exists(uploadPath()));
    }

    void batches_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("batchSizes");

        // A request holds at most 20 hits, so the 21st travels alone.
        QTest::newRow("21 short hits go out as 20 and 1") << 21 << 0 << QList<int>{20, 1};
        // Two hits of 6000 bytes make 12,000 and fit; a third would make 18,000. Five hits
        // therefore go out as 2, 2 and 1.
        QTest::newRow("hits over 16,000 bytes are split") << 5 << 6000 << QList<int>{2, 2, 1};
    }

    void batches()
    {
        QFETCH(int, count);
        QFETCH(int, size);
        QFETCH(QList<int>, batchSizes);

        QList<QByteArray> lines;
        for (int i = 0; i < count; ++i)
            lines.append(numberedLine(i, size));
        QVERIFY(writeLines(pendingPath(), lines));

        auto service = runningService();
        // Waits for both files to go instead of for a number of requests, so a surplus request
        // shows up in the sizes.
        QTRY_VERIFY(!QFile::exists(pendingPath()) && !QFile::exists(uploadPath()));
        QList<int> sizes;
        const QList<TestServer::Request> requests = m_server.requests();
        for (const TestServer::Request &request : requests)
            sizes.append(int(hitsOf(request).size()));
        QCOMPARE(sizes, batchSizes);
        QList<int> numbers;
        const QList<QByteArray> hits = allHits(requests);
        for (const QByteArray &hit : hits)
            numbers.append(lineNumber(hit));
        QList<int> expected;
        for (int i = 0; i < count; ++i)
            expected.append(i);
        // Equal lists mean that no hit was lost, repeated or moved when the file was split into
        // batches.
        QCOMPARE(numbers, expected);
    }
};

QTEST_GUILESS_MAIN(TestXGoogleAnalyticsService)
#include "tst_xgoogleanalyticsservice.moc"
