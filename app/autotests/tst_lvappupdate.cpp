// The update of the program and its packages against a loopback update service over HTTPS.
#include "lvappupdate.h"

#include "apptesting.h"
#include "downloadtesting.h"
#include "logcapture.h"
#include "lvpackage.h"
#include "lvstartup.h"
#include "testcertificates.h"
#include "testserver.h"
#include "xenvironment.h"
#include "xfiledownload.h"
#include "xnetworkcall.h"
#include "xlogger.h"
#include "xs.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPluginLoader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using AppTesting::UrlCatcher;
using State = TorvelAppUpdate::State;
using Status = TorvelAppUpdate::Status;

namespace {

// The last segment of a download route is also the name the file gets in the download folder:
// tests look for libKXPackage.so there and cut the name from the route with section('/', -1).
const QString InstallerRoute = QStringLiteral("/dl/lumivane2_linux_1.1.5.0.run");
const QString KxRoute = QStringLiteral("/dl/libKXPackage.so");
const QString KyRoute = QStringLiteral("/dl/libKYPackage.so");
const QString CheckRoute = QStringLiteral("/tvservice_api/api/response.php");

// The object with the base's offer and state in reach, and its restarts counted.
class Probe : public LvAppUpdate
{
public:
    using TorvelAppUpdate::installerMd5;
    using TorvelAppUpdate::installerUrl;
    using TorvelAppUpdate::setState;
    // Raised by the restart function that makeUpdate() installs, so a test can see that a restart
    // was asked for without the test process ending.
    int restarts = 0;
};

// Hashes the bytes a test means to offer, as lower-case hex. The same form serves as the md5 of an
// offer and as the stored hash of a downloaded installer.
QString md5Of(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// Packages are recorded after the download under this hash, not under the MD5 of the offer;
// packagesOnlyRunIsInstalledAtNextStart() compares it with the stored map.
QString sha256Of(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Has to name the same folder the code under test writes to, since tests both plant files here and
// look for results here. init() deletes it with all its content before each test row, so no row
// sees the files of another.
QString downloadFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
        + QStringLiteral("/Zendrel Installer");
}

} // namespace

// One TLS server, one loaded package and three file bodies are shared by all tests; init() puts
// the server, the folder and the settings back before each data row. A test shapes the service's
// answer, makes a fresh Probe, runs check() and, where it matters, startDownloadAll(), then
// compares state, status, lists, requests and log lines. Each function ending in _data supplies
// the rows of the function it is named after.
class TestLvAppUpdate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void replyTable_data();
    void replyTable();
    void programOffer_data();
    void programOffer();
    void programVersionCodeOutOfRange_data();
    void programVersionCodeOutOfRange();
    void httpErrorIsAFailure_data();
    void httpErrorIsAFailure();
    void stalledServiceEndsCheck();
    void trickledServiceEndsCheckAndAnotherRuns();
    void packageSelection_data();
    void packageSelection();
    void dependencyVersionCode_data();
    void dependencyVersionCode();
    void hostileReplyCostsALine_data();
    void hostileReplyCostsALine();
    void boundedDownloadList_data();
    void boundedDownloadList();
    void repeatedPackageIsFetchedOnce();
    void longLinkIsCutInTheLog_data();
    void longLinkIsCutInTheLog();
    void busyStatesOnlyLog_data();
    void busyStatesOnlyLog();
    void progress_data();
    void progress();
    void packagesOnlyRunIsInstalledAtNextStart();
    void corruptPackageFailsAndIsRetriedFirst();
    void endlessDownloadStopsAtTheBound_data();
    void endlessDownloadStopsAtTheBound();
    void trickledDownloadEnds_data();
    void trickledDownloadEnds();
    void cleanupPackageFiles_data();
    void cleanupPackageFiles();
    void latestUpdate();
    void openDownloadParentFolder();

private:
    std::unique_ptr<Probe> makeUpdate();
    // Runs a check and waits for its end; false when it did not end.
    static bool check(Probe *update, const QStringList &packages = {});
    // The md5 comes from the data passed in, not from what the server really sends on the route.
    // That lets a test offer the right hash while the server serves other bytes.
    QJsonObject item(const QString &route, const QByteArray &data, const QString &packageName,
        qint64 versionCode) const;
    // Replaces the answer of the check route. Code 9906 goes with an offer of the program itself,
    // code 1 with a reply that has dependencies only.
    void reply(int code, const QJsonObject &updateList);
    // `count` dependency items for the KX file, each for the package named by `name`(index),
    // without a version code (version 0), so that 30000 of them fit in a reply.
    QJsonArray items(int count, const std::function<QString(int)> &name) const;
    // Offers the program's installer or the KX package, served by the response; its route.
    QString offerOne(bool program, const TestServer::Response &response);

    TestCertificates m_certificates;
    TestServer m_server;
    // Points into the loaded plug-in. It stays usable after the QPluginLoader of initTestCase() is
    // gone, because destroying a loader does not unload its library; nothing here deletes it.
    LvPackage *m_kxPackage = nullptr;
    QByteArray m_installer;
    QByteArray m_kx;
    QByteArray m_ky;
    // The two values as the program ships them, kept because initTestCase() overwrites the
    // time-out; stalledServiceEndsCheck() tests them.
    QVariant m_shippedTimeout;
    QVariant m_shippedTimeoutRetry;
};

// Order matters here: the shipped time-out is read before it is replaced, the certificates are
// trusted before a first HTTPS request, and the service address is set once the server runs and
// its URL is known.
void TestLvAppUpdate::initTestCase()
{
    LogCapture::install();
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    // The program's own environment, before this test shortens the time-out.
    m_shippedTimeout = XEnvironment::var(QStringLiteral("network.transfer-timeout"));
    m_shippedTimeoutRetry = XEnvironment::var(QStringLiteral("network.transfer-timeout.retry"));
    // Two seconds keep the stalled test short. It makes four attempts, so it needs about 8 s,
    // which must stay below the 20 s that check() waits.
    XEnvironment::varRef(QStringLiteral("network.transfer-timeout")) = 2000;
    LvStartup::registerHiddenValues();
    XEnvironment::initializeSettings();
    // Short pauses between attempts, so that the retries of a failing call add next to nothing to
    // the waits of the tests.
    XNetworkCall::setRetryDelay(10, 10);
    DownloadTesting::setAccessible(true);

    QVERIFY(m_certificates.isValid());
    m_certificates.trustByDefault();
    const TestCertificates::Identity identity = m_certificates.identity(TestCertificates::Valid);
    QVERIFY(m_server.startTls(identity.certificate, identity.key, identity.chain));
    XEnvironment::varRef(QStringLiteral("ota.api")) = m_server.url().toString();

    // A real package is loaded, since the selection compares an offered version code with the
    // version of a loaded package. The folder comes from the build as a macro and is joined to the
    // file name as a string literal.
    QPluginLoader loader(QStringLiteral(LV_PACKAGE_DIR "/libKXPackage.so"));
    m_kxPackage = qobject_cast<LvPackage *>(loader.instance());
    QVERIFY2(m_kxPackage, qPrintable(loader.errorString()));
    // The selection rows are built on this version: 101040000 must count as already loaded and
    // 101040001 as newer. A package built with another version would make them fail for no visible
    // reason, so it is checked here.
    QCOMPARE(m_kxPackage->version, QStringLiteral("1.1.4.0"));

    // The three bodies have different sizes, 96, 64 and 48 KiB, so none can pass for another when
    // a saved file or its hash is compared.
    m_installer = DownloadTesting::content(96 * 1024);
    m_kx = DownloadTesting::content(64 * 1024).replace('a', 'X');
    m_ky = DownloadTesting::content(48 * 1024).replace('a', 'Y');
}

// Runs before each data row, not once per test function. The good files are served again here, so
// a test that replaces a route by a stalled, endless or corrupt answer need not put it back.
void TestLvAppUpdate::init()
{
    m_server.clearResponses();
    m_server.clearRequests();
    m_server.setResponse(InstallerRoute, TestServer::resource(m_installer));
    m_server.setResponse(KxRoute, TestServer::resource(m_kx));
    m_server.setResponse(KyRoute, TestServer::resource(m_ky));
    // removeRecursively() also returns true for a folder that does not exist, so this holds on the
    // first run too.
    QVERIFY(QDir(downloadFolder()).removeRecursively());
    QSettings settings;
    // Removing the group name removes the keys below it: recorded hashes, downloaded packages and
    // the time of the latest update.
    settings.remove(QStringLiteral("ota"));
    settings.remove(QStringLiteral("hasBeenInitialized"));
    // Cleared last, so that tests which count log lines start from an empty log.
    LogCapture::clear();
}

void TestLvAppUpdate::cleanupTestCase()
{
    m_server.stop();
}

// Makes the object with its surroundings replaced: one loaded package under the name KXPackage, a
// counted restart and a fixed amount of free space. Tests that change the service address or
// stored settings do so before they call this or before they start the check.
std::unique_ptr<Probe> TestLvAppUpdate::makeUpdate()
{
    auto update = std::make_unique<Probe>();
    LvPackage *kx = m_kxPackage;
    update->setPackageSource([kx] {
        return QHash<QString, LvPackage *>{{QStringLiteral("KXPackage"), kx}};
    });
    // The restart function keeps a plain pointer to the object that owns it. The object lives on
    // the heap, so the pointer stays right when the unique_ptr is handed to the caller.
    Probe *probe = update.get();
    update->setRestartFunction([probe] { ++probe->restarts; });
    // Reports 1 TiB, that is 2 to the power of 40 bytes, so the result does not depend on the disk
    // of the machine running the test.
    update->setFreeSpaceSource([](const QString &) { return qint64(1) << 40; });
    return update;
}

// An empty list starts the plain check, which compares offers with the loaded packages; a list
// asks for exactly those packages. The wait relies on the state being StateChecking as soon as the
// start call returns: otherwise the condition would hold at once and the caller would read the
// state from before the check.
bool TestLvAppUpdate::check(Probe *update, const QStringList &packages)
{
    if (packages.isEmpty())
        update->startCheckUpdate();
    else
        update->startCheckUpdateByPackages(packages);
    return QTest::qWaitFor([update] { return update->state() != State::StateChecking; }, 20000);
}

QJsonObject TestLvAppUpdate::item(const QString &route, const QByteArray &data,
    const QString &packageName, qint64 versionCode) const
{
    QJsonObject object{{QStringLiteral("downloadLink"), m_server.url(route).toString()},
        {QStringLiteral("md5"), md5Of(data)}};
    if (!packageName.isEmpty())
        object.insert(QStringLiteral("packageName"), packageName);
    // A JSON number, while the program's own version code is sent as a string. A double holds the
    // codes passed here exactly.
    object.insert(QStringLiteral("versionCode"), double(versionCode));
    return object;
}

void TestLvAppUpdate::reply(int code, const QJsonObject &updateList)
{
    // The check reads its data from the getUpdateList object inside the answer, so callers pass
    // just that inner part.
    const QJsonObject body{{QStringLiteral("result_code"), code},
        {QStringLiteral("message"), QStringLiteral("ok")},
        {QStringLiteral("getUpdateList"), updateList}};
    m_server.setResponse(
        CheckRoute, TestServer::json(QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

QJsonArray TestLvAppUpdate::items(int count, const std::function<QString(int)> &name) const
{
    QJsonArray array;
    for (int i = 0; i < count; ++i) {
        QJsonObject object = item(KxRoute, m_kx, name(i), 0);
        // item() always writes a version code, so it is taken out again. The element then counts
        // as version 0, which shows in the log as "KXPackage v 0".
        object.remove(QStringLiteral("versionCode"));
        array.append(object);
    }
    return array;
}

// The package is offered as version 1, far below the loaded 101040000, so callers must ask for
// KXPackage by name or it would not be taken. The offered md5 belongs to the good file whatever
// the response sends.
QString TestLvAppUpdate::offerOne(bool program, const TestServer::Response &response)
{
    const QString route = program ? InstallerRoute : KxRoute;
    QJsonObject info{{QStringLiteral("dependency"),
        QJsonArray{item(KxRoute, m_kx, QStringLiteral("KXPackage"), 1)}}};
    if (program) {
        info = {{QStringLiteral("versionCode"), QStringLiteral("101050000")},
            {QStringLiteral("downloadLink"), m_server.url(InstallerRoute).toString()},
            {QStringLiteral("md5"), md5Of(m_installer)},
            {QStringLiteral("dependency"), QJsonArray()}};
    }
    reply(program ? 9906 : 1, info);
    // Set after init() has put the good file on the route, so this response replaces it for the
    // current row.
    m_server.setResponse(route, response);
    return route;
}

void TestLvAppUpdate::replyTable_data()
{
    QTest::addColumn<QByteArray>("body");
    // "<name>=<content>" files in the download folder; "recorded" stores their MD5 as verified
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<Status>("status");
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("warning");

    const QString setup = QStringLiteral("Lumivane 2 Setup 1.2.0.0.exe=installer");
    QTest::newRow("401") << QByteArray(R"({"result_code": 401})") << QStringList() << false
                         << Status::StatusSignatureInvalid << State::StateFailed
                         << QStringLiteral("[LvAppUpdate] signature error");
    QTest::newRow("405") << QByteArray(R"({"result_code": 405})") << QStringList() << false
                         << Status::StatusOtherError << State::StateFailed
                         << QStringLiteral("[LvAppUpdate] Request header field is missing");
    QTest::newRow("520") << QByteArray(R"({"result_code": 520})") << QStringList() << false
                         << Status::StatusUnknown << State::StateFailed
                         << QStringLiteral("[LvAppUpdate] Unknown error");
    // The code arrives under another key here. If that key were not read, the answer would count
    // as one without a code and end as up to date, as a later row shows.
    QTest::newRow("9999") << QByteArray(R"({"ResultCode": 9999})") << QStringList() << false
                          << Status::StatusUnknown << State::StateFailed
                          << QStringLiteral("[LvAppUpdate] Unknown error");
    // A code sent as a string is read like a number.
    QTest::newRow("9901") << QByteArray(R"({"result_code": "9901"})") << QStringList() << false
                          << Status::StatusOtherError << State::StateFailed
                          << QStringLiteral("[LvAppUpdate] Request parameter is missing");
    // The message reads "Unknow error" here and "Unknown error" for 520 and 9999. The comparison
    // relies on that spelling to tell the branch for other codes from the named ones, so both must
    // match the text the program logs.
    QTest::newRow("another code") << QByteArray(R"({"result_code": 7})") << QStringList() << false
                                  << Status::StatusUnknown << State::StateFailed
                                  << QStringLiteral("[LvAppUpdate] Unknow error");
    // Answers that say nothing readable end the check as failed, never busy.
    QTest::newRow("body no JSON") << QByteArray("<html>busy</html>") << QStringList() << false
                                  << Status::StatusUnknown << State::StateFailed
                                  << QStringLiteral("[LvAppUpdate] Unknow error");
    QTest::newRow("result code of a wrong type")
        << QByteArray(R"({"result_code": {"a": 1}})") << QStringList() << false
        << Status::StatusNetworkError << State::StateFailed
        << QStringLiteral("[LvAppUpdate] network error");
    QTest::newRow("no result code: up to date")
        << QByteArray(R"({"message": "x"})") << QStringList() << false << Status::StatusUpToDate
        << State::StateCompleted << QString();
    // An empty body stands for a service that cannot be reached; replyTable() then points the
    // check at an address that refuses the connection.
    QTest::newRow("refused, no installer")
        << QByteArray() << QStringList() << false << Status::StatusNetworkError
        << State::StateFailed << QStringLiteral("[LvAppUpdate] network error");
    // The same file as in the next row, but without a stored hash: being in the folder under the
    // right name is not enough to be offered.
    QTest::newRow("refused, installer this program did not verify")
        << QByteArray() << QStringList{setup} << false << Status::StatusNetworkError
        << State::StateFailed << QStringLiteral("[LvAppUpdate] network error");
    QTest::newRow("refused, verified installer of a newer version")
        << QByteArray() << QStringList{setup, QStringLiteral("Lumivane 2 Setup 1.1.9.exe=old")}
        << true << Status::StatusNewVersionDownloaded << State::StateDownloaded << QString();
    QTest::newRow("refused, verified installer of the running version")
        << QByteArray() << QStringList{QStringLiteral("Lumivane 2 Setup 1.1.4.0.exe=same")} << true
        << Status::StatusNetworkError << State::StateFailed
        << QStringLiteral("[LvAppUpdate] network error");
    QTest::newRow("refused, verified file without a version")
        << QByteArray() << QStringList{QStringLiteral("Lumivane 2.exe=plain")} << true
        << Status::StatusNetworkError << State::StateFailed
        << QStringLiteral("[LvAppUpdate] network error");
}

// Plants the files, sends the check either to the test server or to a refusing address, and
// compares how it ended.
void TestLvAppUpdate::replyTable()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, files);
    QFETCH(bool, recorded);
    QFETCH(Status, status);
    QFETCH(State, state);
    QFETCH(QString, warning);

    QVERIFY(QDir().mkpath(downloadFolder()));
    QVariantMap hashes;
    for (const QString &file : files) {
        const QString name = file.section(u'=', 0, 0);
        const QByteArray content = file.section(u'=', 1).toUtf8();
        QVERIFY(XS::saveData(downloadFolder() + u'/' + name, content));
        // The hash is gathered for each planted file but stored only for rows marked as recorded,
        // so the unverified row differs from the verified one in nothing but the settings.
        hashes.insert(name, md5Of(content));
    }
    if (recorded)
        QSettings().setValue(QStringLiteral("ota/DownloadedInstallerHashes"), hashes);
    const QString service = XEnvironment::var(QStringLiteral("ota.api")).toString();
    // A port on the local machine where no service is expected, so the connection is refused at
    // once instead of running into a time-out.
    if (body.isEmpty())
        XEnvironment::varRef(QStringLiteral("ota.api")) = QStringLiteral("https://127.0.0.1:9/");
    else
        m_server.setResponse(CheckRoute, TestServer::json(body));

    auto update = makeUpdate();
    QSignalSpy listChanged(update.get(), &LvAppUpdate::updateListChanged);
    const bool ended = check(update.get());
    // Put back before the first check of a result. QVERIFY and QCOMPARE return from the function
    // on failure, and a later test would then still call the refusing address.
    XEnvironment::varRef(QStringLiteral("ota.api")) = service;
    QVERIFY(ended);

    QCOMPARE(update->status(), status);
    QCOMPARE(update->state(), state);
    // The list is announced once even when the check fails and the list stays empty, so a window
    // bound to it is told that the check ended.
    QCOMPARE(listChanged.count(), 1);
    QVERIFY(update->updateList().isEmpty());
    // Whatever the status, an ended check is no longer checking.
    QVERIFY(!update->checking());
    // An empty warning means the row must not log a network error; other lines are not looked at.
    if (warning.isEmpty())
        QVERIFY2(!LogCapture::contains(QStringLiteral("[LvAppUpdate] network error")),
            qPrintable(LogCapture::text()));
    else
        QVERIFY2(LogCapture::contains(warning), qPrintable(LogCapture::text()));
    // The installer found on disk is offered with a local file address, with the version read from
    // its name and under the program's package name.
    if (state == State::StateDownloaded) {
        const LvAppUpdate::UpdateItem installer = update->mainInstaller();
        QCOMPARE(installer.version, QVersionNumber({1, 2, 0, 0}));
        QCOMPARE(installer.url,
            QUrl::fromLocalFile(downloadFolder() + u"/Lumivane 2 Setup 1.2.0.0.exe"));
        QCOMPARE(installer.name, QStringLiteral("lumivane2_linux"));
    }
}

void TestLvAppUpdate::programOffer_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("withMd5");
    QTest::addColumn<QString>("versionCode"); // the running program is 101040000
    QTest::addColumn<bool>("taken");
    QTest::addColumn<Status>("status"); // when not taken

    const QString https = m_server.url(InstallerRoute).toString();
    const QString newer = QStringLiteral("101050000");
    QTest::newRow("https link with its md5: offered")
        << https << true << newer << true << Status::StatusNewVersionAvailable;
    QTest::newRow("no md5: dropped")
        << https << false << newer << false << Status::StatusSignatureInvalid;
    // The server is the same and the md5 is right; the scheme alone makes the offer fail.
    QTest::newRow("http link: dropped")
        << QString(https).replace(QStringLiteral("https:"), QStringLiteral("http:")) << true
        << newer << false << Status::StatusSignatureInvalid;
    // The text %25 is an encoded percent sign, so decoding the last segment once gives %2E%2E and
    // decoding it again gives two dots. A name that leads out of the download folder must not
    // become a target for saving.
    QTest::newRow("file name above the folder: dropped")
        << m_server.url(QStringLiteral("/dl/%252E%252E")).toString() << true << newer << false
        << Status::StatusSignatureInvalid;
    // Only a newer program is an update.
    QTest::newRow("the running version: up to date")
        << https << true << QStringLiteral("101040000") << false << Status::StatusUpToDate;
    QTest::newRow("an older version: up to date")
        << https << true << QStringLiteral("101030000") << false << Status::StatusUpToDate;
    // Dots make this no number, so there is no version to compare and the program counts as up to
    // date, not as failed.
    QTest::newRow("a version that is no number: up to date")
        << https << true << QStringLiteral("1.2.0.0") << false << Status::StatusUpToDate;
    QTest::newRow("one step above the running version: offered")
        << https << true << QStringLiteral("101040100") << true
        << Status::StatusNewVersionAvailable;
    // 2147483647 is the largest int and still has to pass; the list shows it as 21.47.48.36.
    QTest::newRow("the largest version part: offered")
        << https << true << QStringLiteral("2147483647") << true
        << Status::StatusNewVersionAvailable;
}

void TestLvAppUpdate::programVersionCodeOutOfRange_data()
{
    QTest::addColumn<QString>("versionCode");
    QTest::newRow("one past the largest version part") << QStringLiteral("2147483648");
    // This is 100 times 2147483648. Dropping the two low digits still leaves a number one past the
    // largest int, which a cast to 32 bits would turn negative.
    QTest::newRow("negative parts once cast") << QStringLiteral("214748364800");
    QTest::newRow("the largest 64-bit code") << QStringLiteral("9223372036854775807");
    // Twenty digits do not fit in 64 bits, so the conversion itself fails. It must still end in
    // the logged drop below, not be passed over in silence as text that is no number.
    QTest::newRow("past 64 bits") << QStringLiteral("99999999999999999999");
}

// The program's version code follows the packages' rule: one that no version part holds is
// dropped, never cast into a version to offer.
void TestLvAppUpdate::programVersionCodeOutOfRange()
{
    QFETCH(QString, versionCode);
    reply(9906,
        {{QStringLiteral("versionCode"), versionCode},
            {QStringLiteral("downloadLink"), m_server.url(InstallerRoute).toString()},
            {QStringLiteral("md5"), md5Of(m_installer)},
            {QStringLiteral("dependency"), QJsonArray()}});
    auto update = makeUpdate();
    QVERIFY(check(update.get()));
    QCOMPARE(update->status(), Status::StatusUpToDate);
    QCOMPARE(update->state(), State::StateCompleted);
    QCOMPARE(update->updateList(), QStringList());
    QVERIFY(update->downloadList().isEmpty());
    // One request in all: the check. A dropped offer leads to no download.
    QCOMPARE(m_server.requestCount(), 1);
    // The longest code among the rows has 20 digits, so left(20) keeps the whole of each; the log
    // is expected to hold the code as it was sent.
    QVERIFY2(LogCapture::contains(QStringLiteral("[LvAppUpdate] update item with a version code "
                                                 "out of range dropped: lumivane2_linux ")
                 + versionCode.left(20)),
        qPrintable(LogCapture::text()));
}

void TestLvAppUpdate::programOffer()
{
    QFETCH(QString, link);
    QFETCH(bool, withMd5);
    QFETCH(QString, versionCode);
    QFETCH(bool, taken);
    QFETCH(Status, status);

    QJsonObject info{{QStringLiteral("versionCode"), versionCode},
        {QStringLiteral("downloadLink"), link}, {QStringLiteral("dependency"), QJsonArray()}};
    // Without an md5 the file could not be verified after the download, so the row without it
    // expects the offer to be dropped.
    if (withMd5)
        info.insert(QStringLiteral("md5"), md5Of(m_installer));
    reply(9906, info);
    auto update = makeUpdate();
    QVERIFY(check(update.get()));

    // The request: the program's name here, its version code times 100, with dependencies.
    const QUrlQuery query(QString::fromLatin1(m_server.lastRequest().query));
    QCOMPARE(
        query.queryItemValue(QStringLiteral("packageName")), QStringLiteral("lumivane2_linux"));
    QCOMPARE(query.queryItemValue(QStringLiteral("versionCode")), QStringLiteral("101040000"));
    QCOMPARE(query.queryItemValue(QStringLiteral("withDependency")), QStringLiteral("1"));
    QVERIFY(m_server.lastRequest().hasHeader("appkey"));

    QVERIFY(!update->checking());
    QCOMPARE(update->status(), status);
    if (!taken) {
        // Two ways of not taking an offer: one that is not newer completes the check, one that
        // cannot be verified or fetched under the rules fails it.
        QCOMPARE(update->state(),
            status == Status::StatusUpToDate ? State::StateCompleted : State::StateFailed);
        QVERIFY(update->updateList().isEmpty());
        QVERIFY(update->downloadList().isEmpty());
        QCOMPARE(m_server.requestCount(), 1);
        return;
    }
    QCOMPARE(update->state(), State::StateChecked);
    const int code = versionCode.toInt();
    QCOMPARE(update->updateList(),
        QStringList{QStringLiteral("Lumivane 2 v %1.%2.%3.%4")
                        .arg(code / 100000000)
                        .arg(code / 1000000 % 100)
                        .arg(code / 10000 % 100)
                        .arg(code / 100 % 100)});
    QCOMPARE(update->downloadList().size(), 1);
    // The download list keeps the whole code as a single version part; splitting it into four
    // parts is done for the shown text only.
    QCOMPARE(update->downloadList().constFirst().version, QVersionNumber(code));
    QCOMPARE(update->version(), versionCode);
    QCOMPARE(update->installerUrl(), QUrl(link));
    QCOMPARE(update->installerMd5(), md5Of(m_installer));
}

// A reply outside 2xx is a failure, whatever its body offers.
void TestLvAppUpdate::httpErrorIsAFailure_data()
{
    QTest::addColumn<int>("http");
    QTest::addColumn<int>("resultCode");
    QTest::addColumn<QByteArray>("reason"); // empty: the status's own

    QTest::newRow("500 offering the program") << 500 << 9906 << QByteArray();
    // With HTTP 200 this result code would mean up to date. The row shows that the HTTP status is
    // looked at first.
    QTest::newRow("429 saying up to date") << 429 << 1 << QByteArray();
    QTest::newRow("404 offering the program") << 404 << 9906 << QByteArray();
    // The request's query stays masked in the reply's line too.
    QTest::newRow("404 echoing the request") << 404 << 1 << QByteArray("Cannot GET {target}");
}

void TestLvAppUpdate::httpErrorIsAFailure()
{
    QFETCH(int, http);
    QFETCH(int, resultCode);
    QFETCH(QByteArray, reason);

    const QJsonObject info{{QStringLiteral("versionCode"), QStringLiteral("101050000")},
        {QStringLiteral("downloadLink"), m_server.url(InstallerRoute).toString()},
        {QStringLiteral("md5"), md5Of(m_installer)}, {QStringLiteral("dependency"), QJsonArray()}};
    // The same offer is taken in programOffer() when it comes with HTTP 200, so only the status
    // can be the reason for the failure here.
    const QJsonObject body{
        {QStringLiteral("result_code"), resultCode}, {QStringLiteral("getUpdateList"), info}};
    TestServer::Response response = TestServer::json(QJsonDocument(body).toJson(), http);
    response.reason = reason;
    m_server.setResponse(CheckRoute, response);
    auto update = makeUpdate();
    QVERIFY(check(update.get()));
    QCOMPARE(update->state(), State::StateFailed);
    // An HTTP error ends as unknown, whereas a stalled or refused connection ends as a network
    // error.
    QCOMPARE(update->status(), Status::StatusUnknown);
    QVERIFY(!update->checking());
    QVERIFY(update->updateList().isEmpty());
    QVERIFY(update->downloadList().isEmpty());
    QVERIFY2(LogCapture::contains(QStringLiteral("[LvAppUpdate] Unknow error")),
        qPrintable(LogCapture::text()));
    if (!reason.isEmpty()) {
        // First shows that the real query did carry the version code in the clear. Without that,
        // finding no such number in the log would prove nothing.
        QVERIFY(m_server.lastRequest().query.contains("versionCode=101040000"));
        QVERIFY2(
            LogCapture::contains(QStringLiteral("[REPLY] 404 : Cannot GET ") + CheckRoute
                + QStringLiteral("?lang=***&packageName=***&versionCode=***&withDependency=*** :")),
            qPrintable(LogCapture::text()));
        QVERIFY2(!LogCapture::text().contains(u"101040000"), qPrintable(LogCapture::text()));
    }
}

// The program ships a transfer time-out: a service that accepts and then stalls ends the check
// as a network error (here with a short time-out).
void TestLvAppUpdate::stalledServiceEndsCheck()
{
    QVERIFY(m_shippedTimeout.toInt() > 0);
    QVERIFY(m_shippedTimeoutRetry.toBool());

    m_server.setResponse(CheckRoute, TestServer::stalled());
    auto update = makeUpdate();
    QVERIFY(check(update.get()));
    QCOMPARE(update->state(), State::StateFailed);
    QCOMPARE(update->status(), Status::StatusNetworkError);
    QVERIFY(!update->checking());
    QVERIFY2(LogCapture::contains(QStringLiteral("[LvAppUpdate] network error")),
        qPrintable(LogCapture::text()));
    // A transfer time-out is retried, since the shipped retry value is on. If the count changes,
    // the total wait of this test changes with it.
    QCOMPARE(m_server.requestCount(), 4); // the first attempt and three retries
}

// A service that sends its answer one byte at a time keeps Qt's transfer time-out from ever
// firing: the call's deadline ends the check, and the next check runs.
void TestLvAppUpdate::trickledServiceEndsCheckAndAnotherRuns()
{
    const qint64 shipped = XNetworkCall::defaultDeadline();
    // One second for the whole call. The body has 100002 bytes and one is sent every 20 ms, so it
    // would take more than half an hour, while the gap between bytes stays far below the 2 s
    // time-out.
    XNetworkCall::setDefaultDeadline(1000);
    // The deadline is shared by later calls of the whole process. The guard puts it back also when
    // a check below fails and returns early.
    const auto restore = qScopeGuard([shipped] { XNetworkCall::setDefaultDeadline(shipped); });
    TestServer::Response trickled = TestServer::json(QByteArray(100000, ' ') + "{}");
    trickled.chunkSize = 1;
    trickled.chunkDelayMs = 20;
    m_server.setResponse(CheckRoute, trickled);
    auto update = makeUpdate();
    QVERIFY(check(update.get()));
    QCOMPARE(update->state(), State::StateFailed);
    QCOMPARE(update->status(), Status::StatusNetworkError);
    QVERIFY(!update->checking());
    // A call ended by its deadline is not tried again, unlike one ended by the transfer time-out.
    QCOMPARE(m_server.requestCount(), 1);

    // The same object is used again on purpose: a check left in the busy state would refuse this
    // one and log the busy line looked for at the end.
    reply(1, QJsonObject{{QStringLiteral("dependency"), QJsonArray()}});
    QVERIFY(check(update.get()));
    QCOMPARE(m_server.requestCount(), 2);
    QCOMPARE(update->state(), State::StateCompleted);
    QCOMPARE(update->status(), Status::StatusUpToDate);
    QVERIFY(!update->checking());
    QVERIFY(!LogCapture::contains(QStringLiteral("appUpdate is busy")));
}

void TestLvAppUpdate::packageSelection_data()
{
    QTest::addColumn<QStringList>("requested");
    // "<packageName>:<versionCode>[:ky|:nomd5]" dependency elements, each linking the KX file
    // unless it names the KY file or has no md5
    QTest::addColumn<QStringList>("elements");
    QTest::addColumn<QStringList>("updateList");
    // the download list as "<name> v <version> <route>"
    QTest::addColumn<QStringList>("downloads");
    QTest::addColumn<Status>("status");

    // The expected download names the route, which tells the two files apart when a reply offers
    // the same package twice.
    const QString kx = QStringLiteral("KXPackage v %1 ") + KxRoute;
    const QString ky = QStringLiteral("KXPackage v %1 ") + KyRoute;
    const QStringList requestKx{QStringLiteral("KXPackage")};
    const QStringList listKx{QStringLiteral("KXPackage")};
    const auto available = Status::StatusNewVersionAvailable;
    // The package is offered as KXPackage.cn and appears as KXPackage: the part after the dot does
    // not count when it is matched with the loaded package.
    QTest::newRow("newer than the loaded package: taken")
        << QStringList() << QStringList{QStringLiteral("KXPackage.cn:101040001")} << listKx
        << QStringList{kx.arg(101040001)} << available;
    QTest::newRow("the loaded version: not taken")
        << QStringList() << QStringList{QStringLiteral("KXPackage.cn:101040000")} << QStringList()
        << QStringList() << Status::StatusUpToDate;
    // Even a very high version is not taken for a package that is neither loaded nor asked for.
    QTest::newRow("package not loaded: skipped")
        << QStringList() << QStringList{QStringLiteral("KYPackage:999999999")} << QStringList()
        << QStringList() << Status::StatusUpToDate;
    QTest::newRow("requested: any version taken")
        << requestKx << QStringList{QStringLiteral("KXPackage:1")} << listKx
        << QStringList{kx.arg(1)} << available;
    // KXPackage is newer than the loaded one and would be taken by a plain check. Once names are
    // asked for, only those names count.
    QTest::newRow("requested: loaded packages no longer compared")
        << QStringList{QStringLiteral("KYPackage")}
        << QStringList{QStringLiteral("KXPackage:101040001")} << QStringList() << QStringList()
        << Status::StatusUpToDate;
    // At equal versions the first element stays. The later one links the KY file, so the expected
    // KX route shows which one was kept.
    QTest::newRow("named twice, same version: shown once, the first downloaded")
        << requestKx
        << QStringList{QStringLiteral("KXPackage:5"), QStringLiteral("KXPackage.cn:5:ky")} << listKx
        << QStringList{kx.arg(5)} << available;
    QTest::newRow("named twice, the later newer: the later downloaded")
        << requestKx << QStringList{QStringLiteral("KXPackage:5"), QStringLiteral("KXPackage:7:ky")}
        << listKx << QStringList{ky.arg(7)} << available;
    QTest::newRow("named twice, the earlier newer: the earlier downloaded")
        << requestKx << QStringList{QStringLiteral("KXPackage:7"), QStringLiteral("KXPackage:5:ky")}
        << listKx << QStringList{kx.arg(7)} << available;
    QTest::newRow("named three times: the newest downloaded")
        << requestKx
        << QStringList{QStringLiteral("KXPackage:5"), QStringLiteral("KXPackage:9:ky"),
               QStringLiteral("KXPackage:7")}
        << listKx << QStringList{ky.arg(9)} << available;
    // An element without an md5 must not push out an older one that can be verified, or the
    // package would be lost from the reply.
    QTest::newRow("the newer without md5: the older downloaded")
        << requestKx
        << QStringList{QStringLiteral("KXPackage:5"), QStringLiteral("KXPackage:7:nomd5")} << listKx
        << QStringList{kx.arg(5)} << available;
    // Version 7 replaces version 5 in place, so KXPackage stays before KYPackage. The KYPackage
    // element has no :ky mark and therefore links the KX file.
    QTest::newRow("the newer of a package keeps its place before the next package")
        << QStringList{QStringLiteral("KXPackage"), QStringLiteral("KYPackage")}
        << QStringList{QStringLiteral("KXPackage:5"), QStringLiteral("KYPackage:3"),
               QStringLiteral("KXPackage:7:ky")}
        << QStringList{QStringLiteral("KXPackage"), QStringLiteral("KYPackage")}
        << QStringList{ky.arg(7), QStringLiteral("KYPackage v 3 ") + KxRoute} << available;
    // The package is wanted and newer, yet nothing can be downloaded, which is reported as an
    // invalid signature, not as up to date.
    QTest::newRow("taken without md5: nothing verifiable")
        << QStringList() << QStringList{QStringLiteral("KXPackage:101040001:nomd5")}
        << QStringList() << QStringList() << Status::StatusSignatureInvalid;
}

void TestLvAppUpdate::packageSelection()
{
    QFETCH(QStringList, requested);
    QFETCH(QStringList, elements);
    QFETCH(QStringList, updateList);
    QFETCH(QStringList, downloads);
    QFETCH(Status, status);

    QJsonArray dependency;
    // Splits an element such as "KXPackage:7:ky" into name, version code and an optional mark. The
    // mark ky changes both the link and the md5; nomd5 leaves the link and takes the md5 away.
    for (const QString &element : elements) {
        const QStringList parts = element.split(u':');
        const bool ky = parts.size() > 2 && parts.at(2) == u"ky";
        QJsonObject object
            = item(ky ? KyRoute : KxRoute, ky ? m_ky : m_kx, parts.at(0), parts.at(1).toLongLong());
        if (parts.size() > 2 && parts.at(2) == u"nomd5")
            object.remove(QStringLiteral("md5"));
        dependency.append(object);
    }
    reply(1, {{QStringLiteral("dependency"), dependency}});
    auto update = makeUpdate();
    QVERIFY(check(update.get(), requested));

    QCOMPARE(update->requestedPackages(), requested);
    QCOMPARE(update->updateList(), updateList);
    QStringList taken;
    for (const LvAppUpdate::UpdateItem &item : update->downloadList())
        taken.append(item.name + u" v " + item.version.toString() + u' ' + item.url.path());
    QCOMPARE(taken, downloads);
    QCOMPARE(update->status(), status);
    if (!downloads.isEmpty())
        QCOMPARE(update->installerUrl(), update->downloadList().constFirst().url);
}

void TestLvAppUpdate::dependencyVersionCode_data()
{
    QTest::addColumn<QStringList>("requested");
    QTest::addColumn<double>("versionCode");
    QTest::addColumn<bool>("taken");

    const QStringList kx{QStringLiteral("KXPackage")};
    // A double holds 2147483647 exactly, and adding 1 is done in floating point, so the row one
    // past it is really 2147483648 and not an overflowed int.
    const double intMax = std::numeric_limits<int>::max();
    QTest::newRow("requested, the largest version part: taken") << kx << intMax << true;
    QTest::newRow("requested, 1e300") << kx << 1e300 << false;
    QTest::newRow("requested, -1e300") << kx << -1e300 << false;
    QTest::newRow("requested, one past the largest part") << kx << intMax + 1 << false;
    QTest::newRow("requested, -1") << kx << -1.0 << false;
    QTest::newRow("compared with the loaded package, 1e300") << QStringList() << 1e300 << false;
}

// The offered version code comes from the network: one that no version part holds is dropped
// with its element, never cast.
void TestLvAppUpdate::dependencyVersionCode()
{
    QFETCH(QStringList, requested);
    QFETCH(double, versionCode);
    QFETCH(bool, taken);

    // item() takes a 64-bit integer, which cannot hold 1e300. The element is made with 0 and the
    // double is put in afterwards.
    QJsonObject element = item(KxRoute, m_kx, QStringLiteral("KXPackage.cn"), 0);
    element.insert(QStringLiteral("versionCode"), versionCode);
    reply(1, {{QStringLiteral("dependency"), QJsonArray{element}}});
    auto update = makeUpdate();
    QVERIFY(check(update.get(), requested));

    QCOMPARE(update->downloadList().size(), taken ? 1 : 0);
    QCOMPARE(
        update->updateList(), taken ? QStringList{QStringLiteral("KXPackage")} : QStringList());
    QCOMPARE(update->status(), taken ? Status::StatusNewVersionAvailable : Status::StatusUpToDate);
    if (taken)
        QCOMPARE(update->downloadList().constFirst().version, QVersionNumber(int(versionCode)));
    // The line has to be there when the element is dropped and absent when it is taken, so both
    // sides are compared as one condition.
    QCOMPARE(LogCapture::contains(
                 QStringLiteral("[LvAppUpdate] update item with a version code out of range "
                                "dropped: KXPackage")),
        !taken);
}

void TestLvAppUpdate::hostileReplyCostsALine_data()
{
    QTest::addColumn<QStringList>("requested");
    QTest::addColumn<QJsonArray>("dependency");
    QTest::addColumn<QString>("line"); // the one line of the dropped items; empty: none

    const QStringList kx{QStringLiteral("KXPackage")};
    const QString huge(3 * 1024 * 1024, u'n');
    QJsonArray outOfRange;
    QJsonArray withoutMd5;
    // Small elements, so that the reply stays within what a call reads.
    for (int i = 0; i < 30000; ++i) {
        outOfRange.append(
            QJsonObject{{QStringLiteral("packageName"), QStringLiteral("KXPackage.cn")},
                {QStringLiteral("versionCode"), 1e300}});
        withoutMd5.append(QJsonObject{{QStringLiteral("packageName"), QStringLiteral("KXPackage")},
            {QStringLiteral("versionCode"), 1}});
    }
    QJsonObject longLink = item(KxRoute, m_kx, QStringLiteral("KXPackage"), 1);
    longLink.insert(
        QStringLiteral("downloadLink"), QString(QStringLiteral("http://127.0.0.1/") + huge));

    // Of the 30000 elements the line counts 256, the number of elements of a reply that are looked
    // at. The name is logged without its .cn ending.
    QTest::newRow("30000 version codes out of range")
        << QStringList() << outOfRange
        << QStringLiteral("[LvAppUpdate] update item with a version code out of range dropped: "
                          "KXPackage 1e+300 (256 in this reply)");
    // The version is out of range here too, yet no line is expected: the name is neither loaded
    // nor asked for, and such an element goes before its version is complained about.
    QTest::newRow("a 3 MiB name of no package of ours")
        << QStringList()
        << QJsonArray{QJsonObject{
               {QStringLiteral("packageName"), huge}, {QStringLiteral("versionCode"), 1e300}}}
        << QString();
    // KXPackage has to be asked for here: version 1 is older than the loaded package, so a plain
    // check would drop the items before the missing md5 mattered.
    QTest::newRow("30000 items without an md5")
        << kx << withoutMd5
        << QStringLiteral("[LvAppUpdate] update item without a valid md5, dropped: KXPackage "
                          "(256 in this reply)");
    // Only the beginning of the link is compared, because the line cuts it; the length test below
    // makes sure that it does.
    QTest::newRow("a 3 MiB link") << kx << QJsonArray{longLink}
                                  << QStringLiteral(
                                         "[LvAppUpdate] update link refused, dropped: KXPackage "
                                         "http://127.0.0.1/nnn");
}

// The reply comes from the network: what it offers in vain costs at most one short log line per
// reason, however many or long its items, so that it cannot fill the day's log.
void TestLvAppUpdate::hostileReplyCostsALine()
{
    QFETCH(QStringList, requested);
    QFETCH(QJsonArray, dependency);
    QFETCH(QString, line);

    reply(1, {{QStringLiteral("dependency"), dependency}});
    auto update = makeUpdate();
    QVERIFY(check(update.get(), requested));
    QCOMPARE(update->downloadList().size(), 0);
    // Packages asked for but not verifiable end as an invalid signature. In a plain check these
    // offers do not count as updates at all, so the program is up to date.
    QCOMPARE(update->status(),
        requested.isEmpty() ? Status::StatusUpToDate : Status::StatusSignatureInvalid);

    const QStringList messages = LogCapture::messages();
    qsizetype longest = 0;
    for (const QString &message : messages)
        longest = qMax(longest, message.size());
    // Holds for each captured message, not just for those about dropped items, so an answer logged
    // at full length would fail here as well.
    QVERIFY2(longest <= 2 * XLogger::ExcerptChars, qPrintable(QString::number(longest)));
    // The line about items past the bound says "refused:" without "dropped:", so it is not counted
    // here even for the rows with 30000 elements.
    QCOMPARE(messages.filter(QStringLiteral("dropped:")).size(), line.isEmpty() ? 0 : 1);
    if (!line.isEmpty())
        QVERIFY2(LogCapture::contains(line),
            qPrintable(messages.filter(QStringLiteral("dropped:")).constFirst()));
}

void TestLvAppUpdate::boundedDownloadList_data()
{
    QTest::addColumn<QStringList>("requested");
    QTest::addColumn<QJsonArray>("dependency");
    QTest::addColumn<QStringList>("updateList");
    QTest::addColumn<QStringList>("lines"); // each once in the log
    QTest::addColumn<int>("maxLines");

    const auto kx = [](int) { return QStringLiteral("KXPackage"); };
    const auto numbered = [](int i) { return QStringLiteral("P%1").arg(i); };
    QStringList hundreds;
    for (int i = 0; i < 300; ++i)
        hundreds.append(numbered(i));

    // Of 30000 items the first 256 are looked at: one is taken and 255 repeat it. The other 29744
    // are refused together, so two lines cover them all.
    QTest::newRow("30000 valid items for one package")
        << QStringList{QStringLiteral("KXPackage")} << items(30000, kx)
        << QStringList{QStringLiteral("KXPackage")}
        << QStringList{QStringLiteral("[LvAppUpdate] update item for a package already taken, "
                                      "dropped: KXPackage v 0 (255 in this reply)"),
               QStringLiteral("[LvAppUpdate] update items past the first 256 of the reply "
                              "refused: KXPackage (29744 in this reply)")}
        << 10;
    // Names count from P0, so the 257th item is P256, the first one refused; 300 - 256 leaves 44.
    // The line limit is higher here because 256 packages are really taken.
    QTest::newRow("300 packages asked for and offered")
        << hundreds << items(300, numbered) << hundreds.first(256)
        << QStringList{QStringLiteral("[LvAppUpdate] update items past the first 256 of the "
                                      "reply refused: P256 (44 in this reply)")}
        << 256 + 10;
    // The 256 items before it belong to a package nobody asked for and still use up the bound. The
    // wanted one comes as number 257 and is refused, so the check ends as up to date.
    QJsonArray late = items(256, [](int) { return QStringLiteral("Other"); });
    late.append(items(1, [](int) { return QStringLiteral("KXPackage"); }).at(0));
    QTest::newRow("our package past the bound")
        << QStringList{QStringLiteral("KXPackage")} << late << QStringList()
        << QStringList{QStringLiteral("[LvAppUpdate] update items past the first 256 of the "
                                      "reply refused: KXPackage (1 in this reply)")}
        << 10;
}

// A reply names a few dozen packages: each package is queued once, and a reply that names more
// items than any real one costs a line, not a download or a line per item.
void TestLvAppUpdate::boundedDownloadList()
{
    QFETCH(QStringList, requested);
    QFETCH(QJsonArray, dependency);
    QFETCH(QStringList, updateList);
    QFETCH(QStringList, lines);
    QFETCH(int, maxLines);

    reply(1, {{QStringLiteral("dependency"), dependency}});
    auto update = makeUpdate();
    QVERIFY(check(update.get(), requested));
    QCOMPARE(update->updateList(), updateList);
    QCOMPARE(update->downloadList().size(), updateList.size());
    QCOMPARE(update->status(),
        updateList.isEmpty() ? Status::StatusUpToDate : Status::StatusNewVersionAvailable);

    const QStringList messages = LogCapture::messages();
    QVERIFY2(messages.size() <= maxLines, qPrintable(QString::number(messages.size())));
    // Each expected text must match exactly one message: none would hide the loss, and more than
    // one would mean a line per item.
    for (const QString &line : std::as_const(lines))
        QVERIFY2(messages.filter(line).size() == 1,
            qPrintable(line + QStringLiteral("\n---\n") + LogCapture::text()));
}

// The same file named again and again in one reply is fetched once.
void TestLvAppUpdate::repeatedPackageIsFetchedOnce()
{
    reply(1, {{QStringLiteral("dependency"), items(30000, [](int) {
                   return QStringLiteral("KXPackage");
               })}});
    auto update = makeUpdate();
    QVERIFY(check(update.get(), {QStringLiteral("KXPackage")}));
    QCOMPARE(update->state(), State::StateChecked);
    // Forgets the check request, so the list read below holds only what the download caused.
    m_server.clearRequests();

    update->startDownloadAll();
    QTRY_COMPARE_WITH_TIMEOUT(update->state(), State::StateDownloaded, 20000);
    const QList<TestServer::Request> requests = m_server.requests();
    // Counts the requests for the KX file alone; a second one would mean that the repeated items
    // were queued again.
    QCOMPARE(
        std::count_if(requests.cbegin(), requests.cend(),
            [](const TestServer::Request &request) { return request.path == KxRoute.toLatin1(); }),
        1);
    QCOMPARE(XS::loadData(downloadFolder() + u"/libKXPackage.so"), m_kx);
    QCOMPARE(QSettings().value(QStringLiteral("ota/DownloadedPackages")).toStringList(),
        QStringList{QStringLiteral("libKXPackage.so")});
}

void TestLvAppUpdate::longLinkIsCutInTheLog_data()
{
    QTest::addColumn<bool>("served");
    QTest::addColumn<QString>("line");

    QTest::newRow("downloaded") << true << QStringLiteral("[DOWNLOADED] https://127.0.0.1:");
    QTest::newRow("server error") << false
                                  << QStringLiteral(
                                         "[FAIL] can't download from: https://127.0.0.1:");
}

// The reply's link reaches the log and the failure message handed to the window (which logs it
// again) cut, however long it is.
void TestLvAppUpdate::longLinkIsCutInTheLog()
{
    QFETCH(bool, served);
    QFETCH(QString, line);

    // The long part is a folder in the path and the last segment stays short, so the file can be
    // saved under its normal name and only the logging of the link is put to the test.
    const QString route
        = QStringLiteral("/dl/") + QString(50000, u'p') + QStringLiteral("/libKXPackage.so");
    m_server.setResponse(
        route, served ? TestServer::resource(m_kx) : TestServer::text("missing", 404));
    reply(1,
        {{QStringLiteral("dependency"),
            QJsonArray{item(route, m_kx, QStringLiteral("KXPackage"), 1)}}});
    auto update = makeUpdate();
    QVERIFY(check(update.get(), {QStringLiteral("KXPackage")}));
    QCOMPARE(update->state(), State::StateChecked);
    QSignalSpy failed(update.get(), &TorvelAppUpdate::downloadFailed);
    update->startDownloadAll();
    // Waits for either end. Waiting for the expected state alone would use up the whole 20 s when
    // a row ends the other way.
    QTRY_VERIFY_WITH_TIMEOUT(
        update->state() == State::StateDownloaded || update->state() == State::StateFailed, 20000);

    QCOMPARE(update->state(), served ? State::StateDownloaded : State::StateFailed);
    QCOMPARE(m_server.lastRequest().path, route.toLatin1());
    QCOMPARE(failed.count(), served ? 0 : 1);
    if (!served) {
        // The second argument of the signal is the message for the user, the first the error code.
        const QString message = failed.constFirst().at(1).toString();
        QVERIFY2(message.size() <= 3 * XLogger::ExcerptChars,
            qPrintable(
                message.left(80) + QStringLiteral("... ") + QString::number(message.size())));
    }
    const QStringList messages = LogCapture::messages();
    QCOMPARE(messages.filter(line).size(), 1);
    // The allowance has two parts: the cut texts, and room for local paths in the download folder,
    // whose length depends on the machine.
    for (const QString &message : messages)
        QVERIFY2(message.size() <= 3 * XLogger::ExcerptChars + 2 * downloadFolder().size(),
            qPrintable(
                message.left(80) + QStringLiteral("... ") + QString::number(message.size())));
}

void TestLvAppUpdate::busyStatesOnlyLog_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<bool>("busy");
    QTest::newRow("unknown") << State::StateUnknown << false;
    QTest::newRow("checking") << State::StateChecking << true;
    // Checked and downloaded count as busy too, so a new check cannot discard an offer or a
    // finished download that waits for the user. Installing does not count.
    QTest::newRow("checked: an offer waits") << State::StateChecked << true;
    QTest::newRow("downloading") << State::StateDownloading << true;
    QTest::newRow("downloaded") << State::StateDownloaded << true;
    QTest::newRow("installing") << State::StateInstalling << false;
    QTest::newRow("completed") << State::StateCompleted << false;
    QTest::newRow("failed") << State::StateFailed << false;
}

void TestLvAppUpdate::busyStatesOnlyLog()
{
    QFETCH(State, state);
    QFETCH(bool, busy);
    reply(1, {});
    auto update = makeUpdate();
    // Sets the state directly, through the access that Probe opens, so no row has to bring the
    // object there by a real run.
    update->setState(state);

    update->startCheckUpdateByPackages({QStringLiteral("KXPackage")});
    // A refused start must leave no trace: state unchanged, the names not stored and no request
    // sent.
    if (busy) {
        QCOMPARE(update->state(), state);
        QVERIFY(update->requestedPackages().isEmpty());
        QVERIFY(LogCapture::contains(QStringLiteral("[LvAppUpdate] appUpdate is busy, state: ")
            + QLatin1String(QMetaEnum::fromType<State>().valueToKey(state))));
        QCOMPARE(m_server.requestCount(), 0);
        return;
    }
    QCOMPARE(update->requestedPackages(), QStringList{QStringLiteral("KXPackage")});
    QTRY_COMPARE(update->status(), Status::StatusUpToDate);
    QCOMPARE(m_server.requestCount(), 1);
}

void TestLvAppUpdate::progress_data()
{
    QTest::addColumn<bool>("withProgram");
    // The route whose body stops half-way, and one whose body comes without a length
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("unsized");
    QTest::addColumn<double>("expected");

    // With the program in the run the installer counts 0.9 and the packages share 0.1. Downloads
    // go from the end of the list, so KYPackage is first: half of its 0.05 is 0.025.
    QTest::newRow("program and two packages: first package half done")
        << true << KyRoute << QString() << 0.025;
    // Both packages are done, 0.05 each, and half of the installer adds 0.45: 0.55 in all.
    QTest::newRow("program and two packages: installer half done")
        << true << InstallerRoute << QString() << 0.55;
    // Without the program the two packages count 0.5 each whatever their size, so one done and one
    // half done give 0.75.
    QTest::newRow("two packages: second half done") << false << KxRoute << QString() << 0.75;
    // While it runs, a file without a length adds nothing. Once finished it counts in full, so the
    // end value is the same as in the row before.
    QTest::newRow("two packages: first without a length counts 0")
        << false << KxRoute << KyRoute << 0.75;
}

void TestLvAppUpdate::progress()
{
    QFETCH(bool, withProgram);
    QFETCH(QString, held);
    QFETCH(QString, unsized);
    QFETCH(double, expected);

    const QHash<QString, QByteArray> bodies{
        {InstallerRoute, m_installer}, {KxRoute, m_kx}, {KyRoute, m_ky}};
    TestServer::Response half = TestServer::resource(bodies.value(held));
    // Stopping the body at exactly half freezes the progress at a known value, which can be
    // compared without racing the download.
    half.stallAfter = bodies.value(held).size() / 2;
    m_server.setResponse(held, half);
    if (!unsized.isEmpty()) {
        TestServer::Response response = TestServer::text(bodies.value(unsized));
        response.contentLength = false;
        m_server.setResponse(unsized, response);
    }
    QJsonObject info{{QStringLiteral("dependency"),
        QJsonArray{item(KxRoute, m_kx, QStringLiteral("KXPackage"), 1),
            item(KyRoute, m_ky, QStringLiteral("KYPackage"), 1)}}};
    if (withProgram) {
        info.insert(QStringLiteral("versionCode"), QStringLiteral("101050000"));
        info.insert(QStringLiteral("downloadLink"), m_server.url(InstallerRoute).toString());
        info.insert(QStringLiteral("md5"), md5Of(m_installer));
    }
    reply(withProgram ? 9906 : 1, info);
    auto update = makeUpdate();
    QVERIFY(check(update.get(), {QStringLiteral("KXPackage"), QStringLiteral("KYPackage")}));
    QCOMPARE(update->downloadList().size(), withProgram ? 3 : 2);
    QList<double> values;
    connect(update.get(), &LvAppUpdate::progressChanged, this,
        [&values, &update] { values.append(update->progress()); });

    update->startDownloadAll();
    QTRY_COMPARE_WITH_TIMEOUT(update->progress(), expected, 20000);
    QCOMPARE(update->state(), State::StateDownloading);
    // No announced value may lie above the final one, so the bar does not run ahead. The test for
    // NaN covers the file without a length, where a share computed by dividing by its size has no
    // meaning.
    for (const double value : std::as_const(values))
        QVERIFY2(!std::isnan(value) && value >= 0 && value <= expected,
            qPrintable(QString::number(value)));
}

// Follows a run with packages only through its whole path: check, download, record in the
// settings, restart request, and then a second process that installs the files.
void TestLvAppUpdate::packagesOnlyRunIsInstalledAtNextStart()
{
    reply(1,
        {{QStringLiteral("dependency"),
            QJsonArray{item(KxRoute, m_kx, QStringLiteral("KXPackage.cn"), 101040001),
                item(KyRoute, m_ky, QStringLiteral("KYPackage"), 3)}}});
    // Stored beforehand so the test can see that installUpdate() takes it away; the next start is
    // then treated as one that still has to be initialized.
    QSettings().setValue(QStringLiteral("hasBeenInitialized"), true);
    auto update = makeUpdate();
    QVERIFY(check(update.get(), {QStringLiteral("KXPackage"), QStringLiteral("KYPackage")}));
    QCOMPARE(update->state(), State::StateChecked);
    QCOMPARE(update->updateList(),
        (QStringList{QStringLiteral("KXPackage"), QStringLiteral("KYPackage")}));

    update->startDownloadAll();
    QTRY_COMPARE_WITH_TIMEOUT(update->state(), State::StateDownloaded, 20000);
    QCOMPARE(update->status(), Status::StatusNewVersionDownloaded);
    QCOMPARE(update->progress(), 1.0);
    // The order of the finished downloads. The list is worked off from its end, so the second
    // offered package, KYPackage, comes first.
    const QStringList files{QStringLiteral("libKYPackage.so"), QStringLiteral("libKXPackage.so")};
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("ota/DownloadedPackages")).toStringList(), files);
    const QVariantMap hashes{{files.at(0), sha256Of(m_ky)}, {files.at(1), sha256Of(m_kx)}};
    QCOMPARE(settings.value(QStringLiteral("ota/DownloadedPackageHashes")).toMap(), hashes);
    // No program installer was part of the run, so there is nothing to start. installUpdate() is
    // therefore expected to ask for a restart and leave the files to the next start.
    QVERIFY(!update->mainInstaller().url.isValid());

    update->installUpdate();
    QCOMPARE(update->state(), State::StateCompleted);
    QCOMPARE(update->restarts, 1);
    QVERIFY(!settings.contains(QStringLiteral("hasBeenInitialized")));
    // Writes the settings out before another process reads them; the helper learns from them which
    // files to install.
    settings.sync();

    // The next start: a context made in a program folder of its own installs both files there.
    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    // The helper is copied because packages are installed next to the running program. From its
    // own temporary folder it cannot touch the build's packages, and the folder goes away with the
    // test.
    const QString helper = programDir.filePath(QStringLiteral("app_helper_context"));
    QVERIFY(QFile::copy(QStringLiteral(LV_CONTEXT_HELPER), helper));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LUMIVANE_MONITOR_BACKEND"), QStringLiteral("sim"));
    environment.insert(QStringLiteral("LUMIVANE_SIM_TIME_SCALE"), QStringLiteral("0"));
    environment.insert(QStringLiteral("LUMIVANE_MONITOR_SIM"),
        QStringLiteral(LV_APP_TEST_DATA "/monitors_none.json"));
    // Lets the helper run on a machine without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    // Gives the helper a service address that refuses connections, so the second process does not
    // add requests to this test's server.
    child.start(helper, {QStringLiteral("env:ota.api=https://127.0.0.1:9/")});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    const QString packages = programDir.filePath(QStringLiteral("packages"));
    QCOMPARE(XS::loadData(packages + u"/libKXPackage.so"), m_kx);
    QCOMPARE(XS::loadData(packages + u"/libKYPackage.so"), m_ky);
    // The files are gone from the download folder after the installation, so a further start does
    // not find them there again.
    QVERIFY(!QFile::exists(downloadFolder() + u"/libKXPackage.so"));
    QVERIFY(!QFile::exists(downloadFolder() + u"/libKYPackage.so"));
}

void TestLvAppUpdate::corruptPackageFailsAndIsRetriedFirst()
{
    reply(1,
        {{QStringLiteral("dependency"),
            QJsonArray{item(KxRoute, m_kx, QStringLiteral("KXPackage"), 1),
                item(KyRoute, m_ky, QStringLiteral("KYPackage"), 1)}}});
    // Same length, one byte changed: neither the size nor the transfer shows a fault, and only the
    // md5 can tell. This needs the good file to have another character than '!' at that place.
    QByteArray other = m_kx;
    other[100] = '!';
    m_server.setResponse(KxRoute, TestServer::resource(other));
    auto update = makeUpdate();
    QVERIFY(check(update.get(), {QStringLiteral("KXPackage"), QStringLiteral("KYPackage")}));
    QList<State> states;
    QList<QThread *> threads;
    connect(update.get(), &TorvelAppUpdate::stateChanged, this, [&states, &threads, &update] {
        states.append(update->state());
        threads.append(QThread::currentThread());
    });
    QSignalSpy failed(update.get(), &TorvelAppUpdate::downloadFailed);

    // KY first, then, after the pause, KX with the wrong bytes.
    update->startDownloadAll();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
    QCOMPARE(failed.constFirst().at(0).toInt(), int(XFileDownload::ErrorInvalid));
    QCOMPARE(update->state(), State::StateFailed);
    QVERIFY(LogCapture::contains(QStringLiteral("[FAIL] can't download from:")));
    // KYPackage was downloaded and verified by now, yet nothing is recorded: packages are entered
    // for installation only when the whole run has succeeded.
    QVERIFY(!QSettings().contains(QStringLiteral("ota/DownloadedPackages")));
    QVERIFY(!QFile::exists(downloadFolder() + u"/libKXPackage.so"));
    // The finished KYPackage has left the list and the failed KXPackage is still in it, so the
    // next run continues with it.
    QCOMPARE(update->downloadList().size(), 1);

    m_server.setResponse(KxRoute, TestServer::resource(m_kx));
    m_server.clearRequests();
    update->startDownloadAll();
    QTRY_COMPARE_WITH_TIMEOUT(update->state(), State::StateDownloaded, 20000);
    // The requests were cleared before the second start, so the first one seen shows where the
    // retry begins.
    QCOMPARE(m_server.requests().constFirst().path, KxRoute.toLatin1());
    QCOMPARE(XS::loadData(downloadFolder() + u"/libKXPackage.so"), m_kx);
    // The last change follows the pause between two downloads.
    const QList<State> expected{State::StateDownloading, State::StateFailed,
        State::StateDownloading, State::StateDownloaded};
    // The exact sequence also shows that no extra change of state is sent between the two files of
    // a run.
    QCOMPARE(states, expected);
    QCOMPARE(threads.count(QThread::currentThread()), threads.size());
}

// The service gives no size: a file that never ends stops at the bound and is deleted.
void TestLvAppUpdate::endlessDownloadStopsAtTheBound_data()
{
    QTest::addColumn<bool>("program");
    QTest::newRow("package") << false;
    QTest::newRow("program installer") << true;
}

void TestLvAppUpdate::endlessDownloadStopsAtTheBound()
{
    QFETCH(bool, program);
    const QString route = offerOne(program, TestServer::endless());
    auto update = makeUpdate();
    // Checks the limit the program really starts with before it is lowered; otherwise the test
    // could pass with no bound set by default.
    QCOMPARE(update->maxDownloadSize(), TorvelAppUpdate::DefaultMaxDownloadSize);
    update->setMaxDownloadSize(256 * 1024);
    QVERIFY(
        check(update.get(), program ? QStringList() : QStringList{QStringLiteral("KXPackage")}));
    QCOMPARE(update->state(), State::StateChecked);
    QSignalSpy failed(update.get(), &TorvelAppUpdate::downloadFailed);
    update->startDownloadAll();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
    // The error code tells a stop at the bound from a time-out or a wrong hash, which end in the
    // same failed state.
    QCOMPARE(failed.constFirst().at(0).toInt(), int(XFileDownload::ErrorTooLarge));
    QCOMPARE(update->state(), State::StateFailed);
    const QString file = downloadFolder() + u'/' + route.section(u'/', -1);
    // While it runs, a download is written under its name with .download added. Neither that part
    // file nor the final one may be left behind.
    QVERIFY(!QFile::exists(file + QStringLiteral(".download")));
    QVERIFY(!QFile::exists(file));
}

void TestLvAppUpdate::trickledDownloadEnds_data()
{
    QTest::addColumn<bool>("program");
    QTest::newRow("package") << false;
    QTest::newRow("program installer") << true;
}

// One byte at a time keeps the idle time-out from ever firing: the lowest pace ends the download.
void TestLvAppUpdate::trickledDownloadEnds()
{
    QFETCH(bool, program);
    // Asks for 2000 bytes a second, judged over 300 ms, that is about 600 bytes per window. One
    // byte every 20 ms gives about 15, so the download ends after a short time instead of the 20
    // minutes or more the file would take.
    XFileDownload::setDefaultMinimumPace(2000, 300);
    // The pace is a default for the whole process, so it is put back on each way out, also after a
    // failed check.
    const auto restore = qScopeGuard([] {
        XFileDownload::setDefaultMinimumPace(
            XFileDownload::DefaultMinimumBytesPerSecond, XFileDownload::DefaultPaceWindowMs);
    });
    TestServer::Response trickled = TestServer::resource(program ? m_installer : m_kx);
    trickled.chunkSize = 1;
    trickled.chunkDelayMs = 20;
    // The response has to be on the route before the download starts; here it is set together with
    // the offer, before the check.
    const QString route = offerOne(program, trickled);
    auto update = makeUpdate();
    QVERIFY(
        check(update.get(), program ? QStringList() : QStringList{QStringLiteral("KXPackage")}));
    QCOMPARE(update->state(), State::StateChecked);
    QSignalSpy failed(update.get(), &TorvelAppUpdate::downloadFailed);
    update->startDownloadAll();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
    QCOMPARE(failed.constFirst().at(0).toInt(), int(XFileDownload::ErrorTimeout));
    QCOMPARE(update->state(), State::StateFailed);
    QVERIFY(!QFile::exists(downloadFolder() + u'/' + route.section(u'/', -1)));
}

void TestLvAppUpdate::cleanupPackageFiles_data()
{
    QTest::addColumn<bool>("remove");
    // "<name>" files, "<name>/" folders holding a file
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<bool>("required");

    const QStringList some{QStringLiteral("libKXPackage.so"), QStringLiteral("notes.txt")};
    QTest::newRow("kept: clean-up by hand")
        << false << some
        << QStringList{QStringLiteral("libKXPackage.so"), QStringLiteral("notes.txt")} << true;
    QTest::newRow("removed") << true << some << QStringList{QStringLiteral("notes.txt")} << false;
    QTest::newRow("no package file") << false << QStringList{QStringLiteral("notes.txt")}
                                     << QStringList{QStringLiteral("notes.txt")} << false;
    // A folder with a file in it bears a package's name. Removing it as a file does not work, so
    // it stays and the clean-up by hand is still called for, even though removal was asked.
    QTest::newRow("a package name that cannot be deleted")
        << true << QStringList{QStringLiteral("libKYPackage.so/")}
        << QStringList{QStringLiteral("libKYPackage.so")} << true;
}

void TestLvAppUpdate::cleanupPackageFiles()
{
    QFETCH(bool, remove);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, left);
    QFETCH(bool, required);

    for (const QString &entry : entries) {
        // An entry ending in a slash gets a file called inside. Making the parent path then
        // creates the folder that bears the package's name, and for plain entries the download
        // folder itself.
        const QString path
            = downloadFolder() + u'/' + entry + (entry.endsWith(u'/') ? u"inside" : u"");
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(XS::saveData(path, "x"));
    }
    auto update = makeUpdate();
    QSignalSpy changed(update.get(), &LvAppUpdate::manualCleanupRequiredChanged);
    update->cleanupPackageFiles(remove);
    QCOMPARE(QDir(downloadFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), left);
    QCOMPARE(update->manualCleanupRequired(), required);
    // The flag starts as false and is announced only when it changes, so rows that need no
    // clean-up expect no signal.
    QCOMPARE(changed.count(), required ? 1 : 0);
}

void TestLvAppUpdate::latestUpdate()
{
    const QString key = QStringLiteral("ota/LatestUpdate");
    const QDateTime held(QDate(2024, 5, 1), QTime(10, 0));
    // Stored before the object is made, so that it is this value the object holds and returns.
    QSettings().setValue(key, held);
    auto update = makeUpdate();
    QCOMPARE(update->latestUpdate(), held);
    QSignalSpy changed(update.get(), &LvAppUpdate::latestUpdateChanged);

    // A value stored meanwhile shows whether the held one is written again.
    const QDateTime other(QDate(2024, 6, 1), QTime(8, 0));
    QSettings().setValue(key, other);
    // Setting the held value again must neither send the signal nor write: the other value stored
    // in between is still there afterwards.
    update->setLatestUpdate(held);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(QSettings().value(key).toDateTime(), other);

    const QDateTime later(QDate(2024, 7, 1), QTime(9, 30));
    update->setLatestUpdate(later);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(QSettings().value(key).toDateTime(), later);
}

void TestLvAppUpdate::openDownloadParentFolder()
{
    UrlCatcher catcher;
    // Takes over the opening of file addresses, so the test records the address instead of
    // starting a file manager. The catcher's slot is found by its name, "open".
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    auto update = makeUpdate();
    update->openDownloadParentFolder();
    // Removed before the comparisons, which may return early: the handler points to a local object
    // that is gone when the function ends.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(catcher.urls.size(), 1);
    // The address may reach the parent folder by way of "..", so the path is tidied before it is
    // compared with the plain download location.
    QCOMPARE(QDir::cleanPath(catcher.urls.constFirst().toLocalFile()),
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}

// Supplies main() with an application object and runs the slots in the order of their declaration.
// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included after
// it.
QTEST_MAIN(TestLvAppUpdate)
#include "tst_lvappupdate.moc"
