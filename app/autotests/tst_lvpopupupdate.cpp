// The update and clean-up windows on the test's X server, against the real update object and a
// loopback update service.
#include "lvappupdate.h"

#include "apptesting.h"
#include "popuptesting.h"
#include "testcertificates.h"
#include "testserver.h"
#include "xnetworkcall.h"

#include <QDesktopServices>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

using namespace PopupTesting;
using AppTesting::UrlCatcher;
using State = TorvelAppUpdate::State;
using Status = TorvelAppUpdate::Status;

namespace {

// Opens the update window and the clean-up window and compares their texts, buttons and effects
// with what is expected. For each row, updateWindow() has serve() set the service's answer, lets a
// fresh Probe run a real check over HTTPS, may then force a state or status on it, and opens the
// window on that object. cleanupWindow() works with the update object of LvContext instead.
// Addresses the program opens go to m_catcher, whose handlers are registered in initTestCase() and
// have to be removed before it is destroyed.
const QString CheckRoute = QStringLiteral("/tvservice_api/api/response.php");
const QString Md5 = QStringLiteral("0123456789abcdef0123456789abcdef");

// What the service answers: an offer of the program and the series package, "up to date", or a
// signature error.
enum class Reply { Offer, UpToDate, Refused };

// The update object with its state and status in reach.
class Probe : public LvAppUpdate
{
public:
    using TorvelAppUpdate::setState;
    using TorvelAppUpdate::setStatus;
};

} // namespace

// Both tests share one server and one engine, while windows belong to the test function that makes
// them and are gone before cleanup() runs.
class TestLvPopupUpdate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void updateWindow_data();
    void updateWindow();
    void cleanupWindow();

private:
    void serve(Reply reply);

    TestCertificates m_certificates;
    TestServer m_server;
    std::unique_ptr<QQmlEngine> m_engine;
    // Receives the opened addresses. QDesktopServices holds a plain pointer to it, so it must live
    // until cleanupTestCase() has unset the handlers.
    UrlCatcher m_catcher;
    QList<QQmlError> m_warnings;
};

void TestLvPopupUpdate::initTestCase()
{
    QVERIFY(startContext());
    XNetworkCall::setRetryDelay(0, 0);
    QVERIFY(m_certificates.isValid());
    m_certificates.trustByDefault();
    const TestCertificates::Identity identity = m_certificates.identity(TestCertificates::Valid);
    QVERIFY(m_server.startTls(identity.certificate, identity.key, identity.chain));
    // Only the server's root is set, since CheckRoute holds the whole path of the check.
    XEnvironment::varRef(QStringLiteral("ota.api")) = m_server.url().toString();
    // The download page is a web address and the clean-up window opens a folder as a file address,
    // so all of these schemes are caught. Without this, a test would start a browser or file
    // manager on the desktop.
    for (const char *scheme : {"https", "http", "file"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_catcher, "open");

    m_engine = makeEngine();
    connect(m_engine.get(), &QQmlEngine::warnings, this,
        [this](const QList<QQmlError> &warnings) { m_warnings += warnings; });
}

// The server keeps its last answer, which serve() replaces in each row; only what was recorded is
// cleared here.
void TestLvPopupUpdate::init()
{
    m_server.clearRequests();
    m_catcher.urls.clear();
    m_warnings.clear();
}

void TestLvPopupUpdate::cleanup()
{
    // Lets queued work of the window just destroyed run, so that its late warnings are still
    // counted for this test.
    QCoreApplication::processEvents();
    for (const QQmlError &warning : std::as_const(m_warnings))
        qWarning("%s", qPrintable(warning.toString()));
    QVERIFY(m_warnings.isEmpty());
}

void TestLvPopupUpdate::cleanupTestCase()
{
    // Undoes the registration first, as the handlers would otherwise point to a destroyed
    // m_catcher when the test object goes.
    for (const char *scheme : {"https", "http", "file"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    m_engine.reset();
    m_server.stop();
}

// Sets the answer that the next check gets. It must be called before the check starts; a later
// "Try again" receives the same answer again.
void TestLvPopupUpdate::serve(Reply reply)
{
    QJsonObject body;
    // The program's code 101050000 reads as 1, 01, 05, 0000 and is shown as 1.1.5.0. It is sent as
    // a string, whereas the package's code is a number. The package is listed as a dependency of
    // the program.
    if (reply == Reply::Offer) {
        // The program 1.1.5.0 and a newer series package, both with a link and a checksum.
        const QJsonObject package{{QStringLiteral("packageName"), QStringLiteral("KXPackage.cn")},
            {QStringLiteral("versionCode"), 101040001},
            {QStringLiteral("downloadLink"),
                m_server.url(QStringLiteral("/dl/libKXPackage.so")).toString()},
            {QStringLiteral("md5"), Md5}};
        body = QJsonObject{{QStringLiteral("result_code"), 9906},
            {QStringLiteral("getUpdateList"),
                QJsonObject{{QStringLiteral("versionCode"), QStringLiteral("101050000")},
                    {QStringLiteral("downloadLink"),
                        m_server.url(QStringLiteral("/dl/lumivane2_linux_1.1.5.0.run")).toString()},
                    {QStringLiteral("md5"), Md5},
                    {QStringLiteral("dependency"), QJsonArray{package}}}}};
    } else if (reply == Reply::UpToDate) {
        // With neither a result code nor an update list, the answer counts as nothing new.
        body = QJsonObject{{QStringLiteral("message"), QStringLiteral("ok")}};
    } else {
        // The window has no text of its own for a refusal: the rows for this answer expect the
        // message about a missing internet connection.
        body = QJsonObject{{QStringLiteral("result_code"), 401}};
    }
    m_server.setResponse(CheckRoute, TestServer::json(QJsonDocument(body).toJson()));
}

// Each row names the answer, the state and status to force, the view expected from them, and what
// pressing one button does. An empty press means the row only looks at the view, and staysOpen is
// then not consulted.
void TestLvPopupUpdate::updateWindow_data()
{
    QTest::addColumn<Reply>("reply");
    // The state and status the run then reaches (-1: as the reply left them)
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("progress");
    QTest::addColumn<QStringList>("buttons");
    // The button pressed, then whether the window stays open and how many checks were sent
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("staysOpen");
    QTest::addColumn<int>("checks");

    const QString available = QStringLiteral(
        "New updates are now available for your Lumivane 2. To enable the latest features, an "
        "update might be required. Your application will restart to complete the installation. "
        "The updates include:");
    // The program's line carries the version derived from its code, while the series package is
    // listed by its name alone.
    const QStringList offerLines{
        QStringLiteral("\u2027 Lumivane 2 v 1.1.5.0"), QStringLiteral("\u2027 KX Series Monitor")};
    const QString downloaded
        = QStringLiteral("Software downloaded. Install and restart the application.");
    const QString offline = QStringLiteral(
        "The update failed due to a lack of internet connection. Please try downloading it "
        "again after resolving your internet issues.");
    const QString downloadFailed
        = QStringLiteral("The software download failed. Would you like to try again?");
    const QStringList cancelUpdate{QStringLiteral("Cancel"), QStringLiteral("Update")};
    const QStringList ok{QStringLiteral("OK")};

    QTest::newRow("offer: Update opens the download page")
        << Reply::Offer << -1 << -1 << "Update available" << available << offerLines << false
        << cancelUpdate << "Update" << true << 1;
    // A package that is already downloaded leads to the same view as a plain offer; the row also
    // shows that Cancel closes the window and clears the forced state.
    QTest::newRow("offer already downloaded: Cancel resets")
        << Reply::Offer << int(State::StateChecked) << int(Status::StatusNewVersionDownloaded)
        << "Update available" << available << offerLines << false << cancelUpdate << "Cancel"
        << false << 1;
    QTest::newRow("up to date: OK closes") << Reply::UpToDate << -1 << -1 << QString()
                                           << "The current version is the most up-to-date version."
                                           << QStringList() << false << ok << "OK" << false << 1;
    // Expects two checks: the one the test starts and the one "Try again" sends. The window stays
    // open because the second answer has to be shown in it.
    QTest::newRow("service refused: Try again checks anew")
        << Reply::Refused << -1 << -1 << "Warning" << offline << QStringList() << false
        << QStringList{QStringLiteral("Skip"), QStringLiteral("Try again")} << "Try again" << true
        << 2;
    QTest::newRow("service refused: Skip closes")
        << Reply::Refused << -1 << -1 << "Warning" << offline << QStringList() << false
        << QStringList{QStringLiteral("Skip"), QStringLiteral("Try again")} << "Skip" << false << 1;
    // The service made an offer, yet the forced failure decides the view: a warning with no offer
    // lines.
    QTest::newRow("download failed: Cancel closes")
        << Reply::Offer << int(State::StateFailed) << -1 << "Warning" << downloadFailed
        << QStringList() << false
        << QStringList{QStringLiteral("Cancel"), QStringLiteral("Try again")} << "Cancel" << false
        << 1;
    QTest::newRow("downloading: progress only")
        << Reply::Offer << int(State::StateDownloading) << -1 << QString()
        << "Software downloading." << QStringList() << true << QStringList() << QString() << true
        << 1;
    // The OK button is expected here but not pressed, so the row ends with the view.
    QTest::newRow("downloaded") << Reply::Offer << int(State::StateDownloaded) << -1 << QString()
                                << downloaded << QStringList() << true << ok << QString() << true
                                << 1;
    QTest::newRow("installing") << Reply::Offer << int(State::StateInstalling) << -1 << QString()
                                << downloaded << QStringList() << true << ok << QString() << true
                                << 1;
    // The status alone would give the offer view. With the state at downloading the progress view
    // must win, so the state is looked at first.
    QTest::newRow("state before the status: downloading an offer")
        << Reply::Offer << int(State::StateDownloading) << int(Status::StatusNewVersionAvailable)
        << QString() << "Software downloading." << QStringList() << true << QStringList()
        << QString() << true << 1;
    // With state and status both unknown the window has no title, text, bar or button to show.
    QTest::newRow("nothing to tell")
        << Reply::UpToDate << int(State::StateUnknown) << int(Status::StatusUnknown) << QString()
        << QString() << QStringList() << false << QStringList() << QString() << true << 1;
}

// Runs the check before the window exists, so that the window opens on a settled result, then
// compares the view and, if the row names a button, presses it and looks at the consequences.
void TestLvPopupUpdate::updateWindow()
{
    QFETCH(Reply, reply);
    QFETCH(int, state);
    QFETCH(int, status);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QFETCH(bool, progress);
    QFETCH(QStringList, buttons);
    QFETCH(QString, press);
    QFETCH(bool, staysOpen);
    QFETCH(int, checks);

    // Files left in this folder by an earlier run could make the offer count as already
    // downloaded. removeRecursively() also returns true when the folder does not exist.
    QVERIFY(QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
        + QStringLiteral("/Zendrel Installer"))
                .removeRecursively());
    // Declared before the window, so it is destroyed after it; the window holds a pointer to it as
    // appUpdate.
    Probe update;
    serve(reply);
    // Asked for by name, the series package is taken whatever version is loaded.
    update.startCheckUpdateByPackages({QStringLiteral("KXPackage")});
    // Relies on the state being StateChecking by the time the call above returns; otherwise the
    // wait would end before the answer is in.
    QTRY_VERIFY_WITH_TIMEOUT(update.state() != State::StateChecking, 20000);
    // Forced only after the check has ended, so that its result cannot overwrite them. A value of
    // -1 leaves what the answer led to.
    if (status >= 0)
        update.setStatus(Status(status));
    if (state >= 0)
        update.setState(State(state));

    std::unique_ptr<QQuickWindow> window(makeWindow(m_engine.get(), "LvPopupUpdate",
        {{QStringLiteral("appUpdate"), QVariant::fromValue<QObject *>(&update)}}));
    QVERIFY(window);
    QCOMPARE(window->modality(), Qt::ApplicationModal);
    QVERIFY(open(window.get()));
    auto *content = window->property("content").value<QQuickItem *>();
    QVERIFY(content);
    QCOMPARE(content->width(), 322);

    // An empty title means that no title item may be visible, so the expected list is empty and
    // not a list holding an empty string. The text below is handled the same way.
    QCOMPARE(visibleTexts(window.get(), QStringLiteral("updateTitle")),
        title.isEmpty() ? QStringList() : QStringList{title});
    QCOMPARE(visibleTexts(window.get(), QStringLiteral("updateText")),
        text.isEmpty() ? QStringList() : QStringList{text});
    QCOMPARE(visibleTexts(window.get(), QStringLiteral("updateLine")), lines);
    const QList<QQuickItem *> bars = visibleItems(window->contentItem(),
        [](QQuickItem *item) { return item->objectName() == u"updateProgress"; });
    QCOMPARE(bars.size(), progress ? 1 : 0);
    QCOMPARE(buttonTexts(window.get()), buttons);
    // Rows that only look at the view end here. The count of one shows that opening the window
    // sends no check of its own.
    if (press.isEmpty()) {
        QCOMPARE(m_server.requestCount(), checks);
        return;
    }

    QQuickItem *pressed = button(window.get(), press);
    QVERIFY(pressed);
    click(pressed);
    QTRY_COMPARE(window->isVisible(), staysOpen);
    // Waits, because "Try again" sends its request after the click: one from the start plus one
    // makes two.
    QTRY_COMPARE(m_server.requestCount(), checks);
    if (!staysOpen) {
        // Every way out forgets the run.
        QCOMPARE(update.state(), State::StateUnknown);
        QCOMPARE(update.status(), Status::StatusUnknown);
    }
    // On Linux the program does not replace itself: the download page takes over.
    const QUrl page(XEnvironment::var(QStringLiteral("software.download.url")).toString());
    // Guards the comparison below, which would prove little if the configured address were empty.
    QVERIFY(page.isValid() && !page.isEmpty());
    // Only "Update" may open an address, and exactly once; for the other buttons the list must be
    // empty.
    QCOMPARE(m_catcher.urls, press == u"Update" ? QList<QUrl>{page} : QList<QUrl>());
    // Opening the download page leaves the finished check in place, so the offer stays on show.
    if (press == u"Update")
        QCOMPARE(update.state(), State::StateChecked);
}

// Checks the window for halted updates: Retry is locked until the folder has been opened, and
// closing the window asks the program to quit.
void TestLvPopupUpdate::cleanupWindow()
{
    LvAppUpdate *update = LvContext::instance()->appUpdate();
    QVERIFY(update);
    std::unique_ptr<QQuickWindow> window(makeWindow(m_engine.get(), "LvPopupCleanupPackages"));
    QVERIFY(window);
    // Qt.quit() in QML emits this signal of the engine, so counting it shows that the window asked
    // for the end of the program.
    QSignalSpy quit(m_engine.get(), &QQmlEngine::quit);
    // The same window is opened twice, since a lock that is only set when the window is made would
    // be missing in the second round.
    for (int round = 0; round < 2; ++round) {
        // Each opening starts with the restart locked until the folder was opened.
        m_catcher.urls.clear();
        QVERIFY(open(window.get()));
        auto *content = window->property("content").value<QQuickItem *>();
        QVERIFY(content);
        QCOMPARE(content->width(), 610);
        const QStringList texts = visibleTexts(window.get());
        QVERIFY(texts.contains(QStringLiteral(
            "The system has detected that updates have been halted. Please follow the steps "
            "below to resolve the issue.")));
        QVERIFY(texts.contains(QStringLiteral(
            "Check the Downloads folder for the folder named \"Zendrel Installer\". Delete it "
            "and try reopening the software.")));
        // Takes only images from the program's own /image/ resources, so pictures that belong to
        // controls are not counted.
        const QList<QQuickItem *> pictures
            = visibleItems(window->contentItem(), [](QQuickItem *item) {
                  return item->inherits("QQuickImage")
                      && item->property("source").toUrl().path().startsWith(u"/image/");
              });
        QCOMPARE(pictures.size(), 1);
        QCOMPARE(pictures.constFirst()->property("source").toUrl(),
            QUrl(QStringLiteral("qrc:/image/popups/installer_01.svg")));
        QTRY_COMPARE(pictures.constFirst()->property("status").toInt(), 1); // Image.Ready

        QQuickItem *retry = button(window.get(), QStringLiteral("Retry"));
        QQuickItem *openFolder = button(window.get(), QStringLiteral("Open Downloads Folder"));
        QVERIFY(retry && openFolder);
        QVERIFY(!retry->isEnabled());
        // A click on the locked button must change nothing; it neither unlocks itself nor opens an
        // address, as the count of one further down confirms.
        click(retry);
        QVERIFY(!retry->isEnabled());
        click(openFolder);
        QVERIFY(retry->isEnabled());
        // The folder holding the download folder, not the download folder itself.
        const QString parent
            = QDir::cleanPath(update->downloadFolder().toLocalFile() + QStringLiteral("/.."));
        QCOMPARE(m_catcher.urls.size(), 1);
        // Both sides are cleaned, because the same folder can be spelled in different ways:
        // "/a/b/.." and "/a/" both become "/a".
        QCOMPARE(QDir::cleanPath(m_catcher.urls.constFirst().toLocalFile()), parent);

        // Closing it any other way than through the program quits.
        QCOMPARE(quit.size(), round);
        window->close();
        // The spy is not reset between rounds, so the count goes from 0 to 1 in the first and from
        // 1 to 2 in the second.
        QTRY_COMPARE(quit.size(), round + 1);
        QVERIFY(!window->isVisible());
    }
}

// The stock main() is enough here, as neither window shows a web page that needs preparation
// before the application object.
QTEST_MAIN(TestLvPopupUpdate)
#include "tst_lvpopupupdate.moc"
