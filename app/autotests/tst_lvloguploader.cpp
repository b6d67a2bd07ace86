// The log upload for support: a real log folder in the test's home, the loopback HTTPS server as
// application-request service and upload target, `md5sum` and `unzip` as independent readers.
#include "lvcontext.h"
#include "lvloguploader.h"

#include "servicetesting.h"
#include "lvserverlocation.h"
#include "lvstartup.h"
#include "testcertificates.h"
#include "testserver.h"
#include "xenvironment.h"
#include "xfiledownload.h"
#include "xfileupload.h"
#include "xnetworkcall.h"
#include "xplatform.h"
#include "xs.h"

#include <QDir>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

// Handlers capture the test function's locals by reference; each test waits for what they
// record before it returns, and its objects go with it.
// clazy:excludeall=lambda-in-connect

namespace {

const QString AddressPath = QStringLiteral("/apprequest/v1/log/upload/url");
const QString PutPath = QStringLiteral("/put/archive.zip");

QString logFolder()
{
    return XEnvironment::homeDirPath() + QStringLiteral("/log");
}

// The tests expect this list to be empty after each upload, whether it succeeded or failed, as the
// archive is made in the home folder and deleted again.
QStringList zipsInHome()
{
    return QDir(XEnvironment::homeDirPath()).entryList({QStringLiteral("*.zip")}, QDir::Files);
}

} // namespace

// One context and one uploader serve all rows, so each test has to wait for the end of its upload;
// a call made while another runs would be ignored.
class TestLvLogUploader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void uploadLog_data();
    void uploadLog();
    void misbehavingService_data();
    void misbehavingService();
    void trickledUploadEndsAndAnotherRuns();

private:
    TestCertificates m_certificates;
    TestServer m_server;
    TestServer m_other; // another origin
    std::unique_ptr<LvContext> m_context;
    // Declared after the context it was given, so it is destroyed before it.
    std::unique_ptr<LvLogUploader> m_uploader;
};

void TestLvLogUploader::initTestCase()
{
    QVERIFY(ServiceTesting::initialize(m_certificates, m_server));
    const TestCertificates::Identity identity = m_certificates.identity(TestCertificates::Valid);
    // The second origin has a valid certificate too, so a redirect to it is judged by its origin
    // and does not fail on TLS.
    QVERIFY(m_other.startTls(identity.certificate, identity.key, identity.chain));
    // Set before the context is made, which reads the monitors from this file.
    qputenv("LUMIVANE_MONITOR_SIM", LV_APP_TEST_DATA "/monitors_none.json");
    XEnvironment::varRef(QStringLiteral("apprequest.api"))
        = m_server.url(QStringLiteral("/apprequest/")).toString();

    m_context = std::make_unique<LvContext>();
    m_uploader = std::make_unique<LvLogUploader>(m_context.get());
    // A fixed time makes the archive's name predictable: 10:42:17 gives the suffix "_4217",
    // minutes and seconds, which uploadLog() checks.
    m_uploader->setClock([] { return QDateTime(QDate(2024, 5, 6), QTime(10, 42, 17)); });
}

// Answers are cleared along with requests, because each row sets its own and one left from an
// earlier row would hide a wrong call.
void TestLvLogUploader::init()
{
    m_server.clearResponses();
    m_server.clearRequests();
    LogCapture::clear();
    // A log folder with a sub-folder; noise that does not compress, so the archive spans
    // several KiB.
    QVERIFY(QDir(logFolder()).removeRecursively());
    QVERIFY(QDir().mkpath(logFolder() + QStringLiteral("/old")));
    QByteArray noise(6000, Qt::Uninitialized);
    // 1500 values of four bytes fill the 6000 bytes exactly, so no uninitialized byte is left.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(noise.data()), 1500);
    QVERIFY(XS::saveData(logFolder() + QStringLiteral("/app.log"), noise));
    QVERIFY(XS::saveData(logFolder() + QStringLiteral("/old/app.1.log"), noise.left(1000)));
}

// Rows whose address holds "%1" get the address of the loopback server's upload target and go on
// to the PUT. The others must end before it, each with its own warning.
void TestLvLogUploader::uploadLog_data()
{
    QTest::addColumn<bool>("world");
    QTest::addColumn<bool>("logFolder");
    QTest::addColumn<QByteArray>("address"); // the address reply, "%1" for the PUT target
    QTest::addColumn<int>("putStatus");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("warning");

    const QByteArray good = R"({"result_code": 200, "upload_url": "%1"})";
    QTest::newRow("uploaded, world region") << true << true << good << 200 << true << QString();
    QTest::newRow("uploaded, china region") << false << true << good << 200 << true << QString();
    QTest::newRow("no log folder: packing fails")
        << true << false << good << 200 << false << QStringLiteral("Export log file fail");
    QTest::newRow("no upload address")
        << true << true << QByteArray(R"({"result_code": 200})") << 200 << false
        << QStringLiteral("Request upload url fail: 200");
    // The service's own result is a success here, so the warning carries 200 although the address
    // is turned down.
    QTest::newRow("plain http address: not used")
        << true << true
        << QByteArray(R"({"result_code": 200, "upload_url": "http://127.0.0.1:9/x"})") << 200
        << false << QStringLiteral("Request upload url fail: 200");
    QTest::newRow("address of a wrong type: not used")
        << true << true << QByteArray(R"({"result_code": 200, "upload_url": ["https://a.b/"]})")
        << 200 << false << QStringLiteral("Request upload url fail: 200");
    // A result code that is not a number is reported as -1, and the address beside it is not used.
    QTest::newRow("result code of a wrong type: refused")
        << true << true
        << QByteArray(R"({"result_code": "yes", "upload_url": "https://127.0.0.1:9/x"})") << 200
        << false << QStringLiteral("Request upload url fail: -1,");
    QTest::newRow("service refuses")
        << true << true << QByteArray(R"({"result_code": 403, "message": "no"})") << 200 << false
        << QStringLiteral("Request upload url fail: 403, no");
    // Network errors are reported as the negated QNetworkReply code: InternalServerError is 401,
    // so the warning ends in -401 and not in 500.
    QTest::newRow("upload answered 500")
        << true << true << good << 500 << false
        << QStringLiteral("Upload log file fail: %1")
               .arg(-int(QNetworkReply::InternalServerError)); // a 5xx is a network error
}

// Runs one upload and follows it through its stages: the signal, the request for an address, the
// PUT and the archive's content. Rows that fail early return after checking that the later stages
// were not reached.
void TestLvLogUploader::uploadLog()
{
    QFETCH(bool, world);
    QFETCH(bool, logFolder);
    QFETCH(QByteArray, address);
    QFETCH(int, putStatus);
    QFETCH(bool, success);
    QFETCH(QString, warning);

    // The location is a process-wide instance, so each row sets it, also for the default case.
    LvServerLocation::instance()->setWorldWide(world);
    // The fetched flag hides the function of the same name, hence the leading "::".
    if (!logFolder)
        QVERIFY(QDir(::logFolder()).removeRecursively());
    const QUrl target = m_server.url(PutPath + QStringLiteral("?signature=s1"));
    const QByteArray reply = address.contains("%1")
        ? QString::fromUtf8(address).arg(target.toString()).toUtf8()
        : address;
    // Both answers are set before the upload starts, as the requests follow without further action
    // by the test.
    m_server.setResponse(AddressPath, TestServer::json(reply));
    m_server.setResponse(PutPath, TestServer::text("", putStatus));

    QList<QThread *> threads;
    // The uploader outlives this function and emits again in later rows. The connection ends with
    // this object, which is destroyed before the list that the lambda writes to.
    const QObject receiver;
    connect(m_uploader.get(), &LvLogUploader::uploadLogFinished, &receiver,
        [&threads] { threads.append(QThread::currentThread()); });
    QSignalSpy finished(m_uploader.get(), &LvLogUploader::uploadLogFinished);
    // The call returns at once with the busy flag set; the result comes later by signal.
    m_uploader->uploadLog();
    QVERIFY(m_uploader->uploadLogBusy());
    // A second call while the first runs changes nothing.
    m_uploader->uploadLog();
    QVERIFY(finished.wait(30000));
    // One signal for two calls: the second was dropped, not queued.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(threads, QList<QThread *>{QThread::currentThread()});
    QVERIFY(!m_uploader->uploadLogBusy());
    QCOMPARE(finished.constFirst().at(0).toBool(), success);
    if (!warning.isEmpty())
        QVERIFY2(LogCapture::contains(warning), qPrintable(LogCapture::text()));
    // The archive is already gone when the signal arrives, in the failing rows as well.
    QCOMPARE(zipsInHome(), QStringList());

    // The log id: the upper-case MD5 of the device identifier, as md5sum computes it.
    QProcess md5sum;
    md5sum.start(QStringLiteral("md5sum"));
    QVERIFY(md5sum.waitForStarted());
    md5sum.write(XPlatform::deviceIdentifier().toUtf8());
    // md5sum prints its result only after the end of its input.
    md5sum.closeWriteChannel();
    QVERIFY(md5sum.waitForFinished());
    // The output is the digest's 32 digits followed by a file name, which is cut off.
    const QString logId = QString::fromLatin1(md5sum.readAllStandardOutput().left(32)).toUpper();
    // The id is reported for failed uploads too, so this check stands before the early returns.
    QCOMPARE(finished.constFirst().at(1).toString(), logId);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(logId).hasMatch());

    const QList<TestServer::Request> asked = ServiceTesting::requestsTo(m_server, AddressPath);
    const QList<TestServer::Request> puts = ServiceTesting::requestsTo(m_server, PutPath);
    // Packing comes first: when it fails, no address is requested and nothing is sent.
    if (!logFolder) {
        QCOMPARE(asked.size(), 0);
        QCOMPARE(puts.size(), 0);
        return;
    }
    QCOMPARE(asked.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(asked.constFirst().body).object();
    // QJsonObject returns its keys sorted, so the expected names are in alphabetical order. The
    // comparison also fails on an extra key.
    QCOMPARE(body.keys(),
        QStringList(
            {QStringLiteral("content_type"), QStringLiteral("log_file"), QStringLiteral("project"),
                QStringLiteral("site"), QStringLiteral("size"), QStringLiteral("unique_id")}));
    QCOMPARE(body.value(QStringLiteral("project")).toString(), QStringLiteral("lumivane2"));
    QCOMPARE(body.value(QStringLiteral("site")).toString(),
        world ? QStringLiteral("ww") : QStringLiteral("cn"));
    QCOMPARE(body.value(QStringLiteral("unique_id")).toString(), logId);
    QCOMPARE(
        body.value(QStringLiteral("content_type")).toString(), QStringLiteral("application/zip"));
    QCOMPARE(
        body.value(QStringLiteral("log_file")).toString(), logId + QStringLiteral("_4217.zip"));

    // A row without the placeholder ends with the address reply, so no PUT may arrive.
    const bool uploadTried = address.contains("%1");
    QCOMPARE(puts.size(), uploadTried ? 1 : 0);
    if (!uploadTried)
        return;
    const TestServer::Request put = puts.constFirst();
    QCOMPARE(put.method, QByteArray("PUT"));
    QCOMPARE(put.header("Content-Type"), QByteArray("application/zip"));
    // The log files hold 7000 bytes of noise, so a smaller body would mean that files are absent.
    // It also keeps the size below from being a mere 0 or 1.
    QVERIFY(put.body.size() > 2048);
    // The size is announced in whole KiB, rounded down: a body of 7200 bytes is announced as 7.
    QCOMPARE(body.value(QStringLiteral("size")).toInteger(), put.body.size() / 1024);

    // The archive holds the log folder, as unzip reads it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(XS::saveData(dir.filePath(QStringLiteral("sent.zip")), put.body));
    QProcess unzip;
    // With -Z1 unzip lists the entry names alone, one on each line, without unpacking.
    unzip.start(
        QStringLiteral("unzip"), {QStringLiteral("-Z1"), dir.filePath(QStringLiteral("sent.zip"))});
    QVERIFY(unzip.waitForFinished());
    QCOMPARE(unzip.exitCode(), 0);
    const QString entries = QString::fromUtf8(unzip.readAllStandardOutput());
    QVERIFY2(entries.contains(QStringLiteral("app.log")), qPrintable(entries));
    QVERIFY2(entries.contains(QStringLiteral("old/app.1.log")), qPrintable(entries));
    // The signed address stays out of the log.
    QVERIFY(!LogCapture::contains(QStringLiteral("signature=s1")));
}

// A service that stalls, floods, claims success with an HTTP error or sends the call elsewhere
// ends the upload as a failure, and the archive is deleted.
void TestLvLogUploader::misbehavingService_data()
{
    // The address answer: "good", "stalled", "huge", "endless", "500" (claiming success) or
    // "redirect" (to another origin)
    QTest::addColumn<QString>("address");
    QTest::addColumn<TestServer::Response>("put");
    QTest::addColumn<QString>("warning");

    const TestServer::Response ok = TestServer::text("", 200);
    // A stalled call is cancelled by the time-out, and -5 is the negated
    // QNetworkReply::OperationCanceledError. The stalled upload below reports the same error.
    QTest::newRow("address: stalled")
        << QStringLiteral("stalled") << ok << QStringLiteral("Request upload url fail: -5,");
    // An answer that is far too large and one that never ends give the same code, so the limit
    // acts while data is still arriving.
    QTest::newRow("address: 200 MiB answer")
        << QStringLiteral("huge") << ok << QStringLiteral("Request upload url fail: -902,");
    QTest::newRow("address: endless answer")
        << QStringLiteral("endless") << ok << QStringLiteral("Request upload url fail: -902,");
    // The body is the same success claim as in the good answer; the HTTP status outweighs it.
    QTest::newRow("address: HTTP 500 claiming success")
        << QStringLiteral("500") << ok << QStringLiteral("Request upload url fail: -1500,");
    QTest::newRow("address: redirect to another origin")
        << QStringLiteral("redirect") << ok << QStringLiteral("Request upload url fail: -1302,");
    QTest::newRow("upload: endless answer")
        << QStringLiteral("good") << TestServer::endless("text/plain")
        << QStringLiteral("Upload log file fail: %1").arg(int(XFileUpload::ErrorAnswerTooLarge));
    QTest::newRow("upload: stalled") << QStringLiteral("good") << TestServer::stalled()
                                     << QStringLiteral("Upload log file fail: %1")
                                            .arg(-int(QNetworkReply::OperationCanceledError));
}

// The rows either spoil the address answer or give a good one and spoil the PUT. Each must end in
// a single way: a failed result, the busy flag cleared, the warning logged and no archive left.
void TestLvLogUploader::misbehavingService()
{
    QFETCH(QString, address);
    QFETCH(TestServer::Response, put);
    QFETCH(QString, warning);

    const QByteArray claim
        = R"({"result_code": 200, "upload_url": ")" + m_server.url(PutPath).toEncoded() + "\"}";
    // Each name used in the address column needs an entry, since value() returns a default-made
    // response for an unknown key. The huge answer is 200 << 20, that is 209715200 bytes.
    const QHash<QString, TestServer::Response> answers{
        {QStringLiteral("good"), TestServer::json(claim)},
        {QStringLiteral("stalled"), TestServer::stalled()},
        {QStringLiteral("huge"), TestServer::huge(qint64(200) << 20)},
        {QStringLiteral("endless"), TestServer::endless("application/json")},
        {QStringLiteral("500"), TestServer::json(claim, 500)},
        {QStringLiteral("redirect"), TestServer::redirect(m_other.url(AddressPath))}};
    m_server.setResponse(AddressPath, answers.value(address));
    m_server.setResponse(PutPath, put);
    // The other origin would give a usable address, so following the redirect would turn this
    // failure into a success and show in its request count.
    m_other.setResponse(AddressPath, TestServer::json(claim));
    // init() clears only the first server.
    m_other.clearRequests();

    QSignalSpy finished(m_uploader.get(), &LvLogUploader::uploadLogFinished);
    m_uploader->uploadLog();
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.constFirst().at(0).toBool(), false);
    QVERIFY(!m_uploader->uploadLogBusy());
    QVERIFY2(LogCapture::contains(warning), qPrintable(LogCapture::text()));
    QCOMPARE(zipsInHome(), QStringList());
    QCOMPARE(m_other.requestCount(), 0);
}

// An upload target that takes the archive and then answers one byte at a time keeps Qt's
// transfer time-out from firing: the upload's lowest pace ends it, the upload reports the
// failure, and the next upload runs.
void TestLvLogUploader::trickledUploadEndsAndAnotherRuns()
{
    // The arguments are bytes per second and the window in milliseconds. One byte every 20 ms
    // makes 50 bytes per second, far below the 2000 asked for here. The upload takes its lowest
    // pace from the download class's default.
    XFileDownload::setDefaultMinimumPace(2000, 1000);
    // The pace is a process-wide default. The guard puts it back on every way out, also when a
    // failed check returns early.
    const auto restore = qScopeGuard([] {
        XFileDownload::setDefaultMinimumPace(
            XFileDownload::DefaultMinimumBytesPerSecond, XFileDownload::DefaultPaceWindowMs);
    });
    const QByteArray claim
        = R"({"result_code": 200, "upload_url": ")" + m_server.url(PutPath).toEncoded() + "\"}";
    m_server.setResponse(AddressPath, TestServer::json(claim));
    // 100 s of answer.
    TestServer::Response trickled = TestServer::text(QByteArray(5000, 'x'));
    trickled.chunkSize = 1;
    trickled.chunkDelayMs = 20;
    m_server.setResponse(PutPath, trickled);

    // One spy covers both uploads, so the second result is found at index 1.
    QSignalSpy finished(m_uploader.get(), &LvLogUploader::uploadLogFinished);
    m_uploader->uploadLog();
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.constFirst().at(0).toBool(), false);
    QVERIFY(!m_uploader->uploadLogBusy());
    const QString warning = QStringLiteral("Upload log file fail: %1, upload too slow")
                                .arg(int(XFileUpload::ErrorTimeout));
    QVERIFY2(LogCapture::contains(warning), qPrintable(LogCapture::text()));
    QCOMPARE(zipsInHome(), QStringList());

    // Only the PUT answer changes; the address answer set above serves the second upload as well.
    m_server.setResponse(PutPath, TestServer::text("", 200));
    m_uploader->uploadLog();
    QVERIFY(m_uploader->uploadLogBusy());
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.count(), 2);
    QCOMPARE(finished.at(1).at(0).toBool(), true);
    QVERIFY(!m_uploader->uploadLogBusy());
    // One PUT for each upload: the slow one was not tried again.
    QCOMPARE(ServiceTesting::requestsTo(m_server, PutPath).size(), 2);
}

QTEST_MAIN(TestLvLogUploader)
#include "tst_lvloguploader.moc"
