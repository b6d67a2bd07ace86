// What the application context asks of the update: the packages its monitors miss, and the
// download folder's package files at start-up.
#include "lvcontext.h"

#include "servicetesting.h"
#include "lvappupdate.h"
#include "lvstartup.h"
#include "testcertificates.h"
#include "testserver.h"
#include "xenvironment.h"
#include "xnetworkcall.h"
#include "xs.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace {

QString downloadFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
        + QStringLiteral("/Zendrel Installer");
}

std::unique_ptr<LvContext> makeContext(const char *fixture)
{
    return ServiceTesting::makeContext(fixture, false);
}

} // namespace

class TestLvContextUpdate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void missingPackagesAreAskedFor_data();
    void missingPackagesAreAskedFor();
    void downloadFolderAtStart_data();
    void downloadFolderAtStart();

private:
    TestCertificates m_certificates;
    TestServer m_server;
};

void TestLvContextUpdate::initTestCase()
{
    QVERIFY(ServiceTesting::initialize(m_certificates, m_server));
    // The answer lists no dependency, so a check that reaches the server ends as up to date.
    // missingPackagesAreAskedFor waits for exactly that status.
    m_server.setResponse(QStringLiteral("/tvservice_api/api/response.php"),
        TestServer::json(R"({"result_code": 1, "getUpdateList": {"dependency": []}})"));
    // Set before any test makes a context, so that the update's calls go to the loopback server.
    XEnvironment::varRef(QStringLiteral("ota.api")) = m_server.url().toString();
}

// The tests compare exact request counts and log lines, so both start empty. removeRecursively()
// also succeeds when the folder does not exist. Removing the "ota" key takes its children along,
// among them the last version number that downloadFolderAtStart stores.
void TestLvContextUpdate::init()
{
    m_server.clearRequests();
    QVERIFY(QDir(downloadFolder()).removeRecursively());
    QSettings().remove(QStringLiteral("ota"));
    LogCapture::clear();
}

void TestLvContextUpdate::missingPackagesAreAskedFor_data()
{
    QTest::addColumn<QByteArray>("fixture");
    QTest::addColumn<QStringList>("requested");
    QTest::addColumn<QString>("log");

    // Both monitors need the same package, yet its name is expected once in the list.
    QTest::newRow("two monitors of a model whose package is not loaded")
        << QByteArray("monitors_same_model.json") << QStringList{QStringLiteral("KXPackage")}
        << QStringLiteral("[LvContext] package need install: KXPackage");
    QTest::newRow("models no package lists")
        << QByteArray("monitors_only_unsupported.json") << QStringList()
        << QStringLiteral("[LvContext] do not need install any package");
}

// Making the context is the whole trigger: the list of requested packages and the log line are
// checked as soon as it returns, while the check with the service runs on and has to be waited
// for.
void TestLvContextUpdate::missingPackagesAreAskedFor()
{
    QFETCH(QByteArray, fixture);
    QFETCH(QStringList, requested);
    QFETCH(QString, log);

    const std::unique_ptr<LvContext> context = makeContext(fixture.constData());
    QVERIFY(context);
    LvAppUpdate *update = context->appUpdate();
    QVERIFY(update);
    QCOMPARE(update->parent(), context.get());
    QVERIFY2(LogCapture::contains(log), qPrintable(LogCapture::text()));
    QCOMPARE(update->requestedPackages(), requested);
    if (requested.isEmpty()) {
        // The check would have begun with the update.
        QCOMPARE(update->state(), TorvelAppUpdate::StateUnknown);
        QCOMPARE(m_server.requestCount(), 0);
        return;
    }
    // Wait for the final status before counting, since the request is answered through the event
    // loop.
    QTRY_COMPARE(update->status(), TorvelAppUpdate::StatusUpToDate);
    QCOMPARE(m_server.requestCount(), 1);
    // The request names the program itself, not the package that is needed; KXPackage shows up in
    // requestedPackages() instead.
    const QUrlQuery query(QString::fromLatin1(m_server.lastRequest().query));
    QCOMPARE(
        query.queryItemValue(QStringLiteral("packageName")), QStringLiteral("lumivane2_linux"));
}

void TestLvContextUpdate::downloadFolderAtStart_data()
{
    QTest::addColumn<QString>("lastVersion");
    QTest::addColumn<bool>("kept");

    QTest::newRow("same version: left for the user") << QStringLiteral("1.1.4.0") << true;
    QTest::newRow("first start of a new version: deleted") << QStringLiteral("1.1.3.0") << false;
}

void TestLvContextUpdate::downloadFolderAtStart()
{
    QFETCH(QString, lastVersion);
    QFETCH(bool, kept);

    // File and setting must both be in place before the context is made, because the folder is
    // dealt with by the time makeContext() returns.
    const QString file = downloadFolder() + QStringLiteral("/libKXPackage.so");
    QVERIFY(QDir().mkpath(downloadFolder()));
    QVERIFY(XS::saveData(file, "left behind"));
    QSettings().setValue(QStringLiteral("ota/LastVersionNumber"), lastVersion);

    const std::unique_ptr<LvContext> context = makeContext("monitors_none.json");
    QVERIFY(context);
    QCOMPARE(QFile::exists(file), kept);
    QCOMPARE(context->appUpdate()->manualCleanupRequired(), kept);
}

QTEST_MAIN(TestLvContextUpdate)
#include "tst_lvcontextupdate.moc"
