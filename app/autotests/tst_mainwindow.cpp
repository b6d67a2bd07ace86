// The main window as the program loads it, on an X server with a window manager and trayer as the
// tray host: consent at the first start, the tray icon and its menu, the placement next to the
// icon, the sub-window of a monitor no package supports, the settings window, and its About page
// with a stored login against the loopback server (backup, restore, log upload, update check).
// Any QML warning fails the test function; each step leaves a PNG in the build folder.
#include "logcapture.h"
#include "lvauth.h"
#include "lvcontext.h"
#include "lvappupdate.h"
#include "lvmenu.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvserverlocation.h"
#include "lvstartup.h"
#include "lvsystemtrayicon.h"
#include "popuptesting.h"
#include "servicetesting.h"
#include "testcertificates.h"
#include "testserver.h"
#include "testxclient.h"
#include "traytesting.h"
#include "xenvironment.h"
#include "xnetworkcall.h"
#include "xs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include <memory>

using namespace PopupTesting;

namespace {

const QString EulaTitle
    = QStringLiteral("End-User License Agreement (EULA) Software license terms");
const QString GdprTitle = QStringLiteral("Become a Zendrel member");
const QString UpdateCheckPath = QStringLiteral("/tvservice_api/api/response.php");
const QString BackupPath = QStringLiteral("/v1/backup");
const QString BackupListPath = QStringLiteral("/v1/backup/42");
const QString LogAddressPath = QStringLiteral("/apprequest/v1/log/upload/url");
const QString LogPutPath = QStringLiteral("/put/archive.zip");

// The visible top-level Quick window with that title; null when there is none.
QQuickWindow *shownWindow(const QString &title)
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (quick && quick->isVisible() && quick->title() == title)
            return quick;
    }
    return nullptr;
}

// The visible top-level Quick window that shows that text; null when there is none.
QQuickWindow *windowShowing(const QString &text)
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (quick && quick->isVisible() && visibleTexts(quick).contains(text))
            return quick;
    }
    return nullptr;
}

// Scrolls the flickable around the item until the item is in view, then clicks it; false when
// the item stays out of the window.
bool clickInView(QQuickItem *item)
{
    if (!item) {
        qWarning("clickInView: no item");
        return false;
    }
    QQuickItem *flick = item->parentItem();
    while (flick && !flick->inherits("QQuickFlickable"))
        flick = flick->parentItem();
    if (flick) {
        auto *content = flick->property("contentItem").value<QQuickItem *>();
        const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
        const qreal end = qMax(0.0, flick->property("contentHeight").toReal() - flick->height());
        flick->setProperty("contentY", qBound(0.0, top - flick->height() / 3, end));
    }
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    if (!QRectF(QPointF(0, 0), item->window()->size()).contains(centre)) {
        qWarning() << "clickInView: out of view at" << centre;
        return false;
    }
    click(item);
    return true;
}

// The rows of a drop-down list while it is open; none while it is closed.
QList<QQuickItem *> listRows(QQuickItem *comboBox)
{
    auto *popup = comboBox->property("popup").value<QObject *>();
    if (!popup || !popup->property("visible").toBool())
        return {};
    return visibleItems(popup->property("contentItem").value<QQuickItem *>(),
        [](QQuickItem *item) { return item->inherits("QQuickItemDelegate"); });
}

QString rowText(QQuickItem *row)
{
    auto *text = row->property("contentItem").value<QQuickItem *>();
    return text ? text->property("text").toString() : QString();
}

// The open list's entries: text and whether it can be chosen.
QList<QPair<QString, bool>> listEntries(QQuickItem *comboBox)
{
    QList<QPair<QString, bool>> entries;
    const QList<QQuickItem *> rows = listRows(comboBox);
    for (QQuickItem *row : rows)
        entries.append({rowText(row), row->isEnabled()});
    return entries;
}

// Opens the drop-down list and clicks the entry; false when it is not there or the list stays.
bool chooseEntry(QQuickItem *comboBox, const QString &entry)
{
    if (!clickInView(comboBox))
        return false;
    QQuickItem *found = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            const QList<QQuickItem *> rows = listRows(comboBox);
            for (QQuickItem *row : rows) {
                if (rowText(row) == entry)
                    found = row;
            }
            return found != nullptr;
        },
        10000);
    if (!shown)
        return false;
    click(found);
    return QTest::qWaitFor([comboBox] { return listRows(comboBox).isEmpty(); }, 10000);
}

} // namespace

// A package whose resources hold three advanced sections (data/advancedsections).
class MainWindowTestPackage : public LvPackage
{
    Q_OBJECT
public:
    QString name() const override { return QStringLiteral("MainWindowTestPackage"); }
    QList<QUrl> widgets() const override { return {}; }
    QStringList monitors() const override { return {}; }
    QColor themeColor() const override { return {}; }
};

class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void firstStart();
    void returningUser();
    void minimizedHintStopsAtFive();
    void closeButtonKeepsTheTrayProgram();
    // Another monitor's page: the window stands at its place for that page in the frame that
    // first shows it, not a frame later.
    void newPagePlacedBeforeDrawn_data();
    void newPagePlacedBeforeDrawn();
    void advancedPage();
    void aboutBackup();
    void aboutRestore();
    void aboutContactUs_data();
    void aboutContactUs();
    void aboutUpdateAvailable();
    void aboutLanguage();

private:
    // An engine with the program's module path; its QML warnings are collected.
    void makeEngine();
    // Loads main.qml as the start-up does.
    QQuickWindow *load();
    void unload();
    bool waitForInitialized();
    void snapshot(QWindow *window, const QString &step);
    void trayActivate(QSystemTrayIcon::ActivationReason reason);
    QVariant qml(const QByteArray &expression);
    // The window started with a stored login (member 42, "Ada"), its settings window on the
    // About page; null when it never opened.
    QQuickWindow *openAboutLoggedIn();
    // The window started, its settings window on the About page; null when it never opened.
    QQuickWindow *openAbout();
    // Back to a guest without a stored login.
    void forgetLogin();

    TestCertificates m_certificates;
    TestServer m_server;
    TrayHost m_trayHost;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
    QList<QQmlError> m_warnings;
};

void TestMainWindow::initTestCase()
{
    LogCapture::install();
    // The tray host at the bottom edge, right-aligned, reserving its height.
    QVERIFY2(m_trayHost.start(QStringLiteral("bottom")), qPrintable(m_trayHost.errorString()));

    qputenv("LUMIVANE_MONITOR_BACKEND", "sim");
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    qputenv("LUMIVANE_MONITOR_SIM", LV_APP_TEST_DATA "/monitors_mainwindow.json");
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The test clicks the tray icon faster than a person; none of its clicks is a double click.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(1);
    QQuickWindow::setDefaultAlphaBuffer(true);
    LvContext::initialize();
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    LvStartup::registerHiddenValues();
    XEnvironment::initializeSettings();
    XNetworkCall::setRetryDelay(0, 0);

    // Every service the window may reach is the loopback server; no update offer by default.
    QVERIFY(m_certificates.isValid());
    m_certificates.trustByDefault();
    const TestCertificates::Identity identity = m_certificates.identity(TestCertificates::Valid);
    QVERIFY(m_server.startTls(identity.certificate, identity.key, identity.chain));
    // The update service refuses: no update window comes between the steps.
    m_server.setResponse(QStringLiteral("/tvservice_api/api/response.php"),
        TestServer::json(R"({"result_code": 401})"));
    for (const char *key : {"ota.api", "login.api"})
        XEnvironment::varRef(QLatin1String(key)) = m_server.url().toString();
    LvServerLocation::instance()->setQueryWithIpEnabled(false);

    LvContext *context = LvContext::instance();
    QSignalSpy updated(context, &LvContext::monitorListUpdated);
    QVERIFY(updated.wait(30000));
    context->setPackageFolderUrl(QUrl::fromLocalFile(QStringLiteral(LV_PACKAGE_DIR)));
    context->loadPackages();
    QVERIFY(context->packages().contains(QStringLiteral("KXPackage")));
    QVERIFY(!context->eulaAgreed());
    QDir().mkpath(QStringLiteral(LV_SCREENSHOT_DIR));
}

void TestMainWindow::init()
{
    m_warnings.clear();
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:|\\.qml|QQml|qml:")));
}

void TestMainWindow::cleanup()
{
    QCoreApplication::processEvents();
    unload();
    for (const QQmlError &warning : std::as_const(m_warnings))
        qWarning("%s", qPrintable(warning.toString()));
    QVERIFY2(m_warnings.isEmpty(), "QML warnings");
}

void TestMainWindow::cleanupTestCase()
{
    m_trayHost.stop();
    m_server.stop();
}

void TestMainWindow::makeEngine()
{
    m_engine = std::make_unique<QQmlApplicationEngine>();
    connect(m_engine.get(), &QQmlEngine::warnings, this,
        [this](const QList<QQmlError> &warnings) { m_warnings += warnings; });
    m_engine->addImportPath(QStringLiteral("qrc:///qml"));
}

QQuickWindow *TestMainWindow::load()
{
    LvContext *context = LvContext::instance();
    makeEngine();
    context->setEngine(m_engine.get());
    context->setPackagesEngine();
    LogCapture::clear();
    m_engine->load(LvStartup::mainQmlUrl());
    if (m_engine->rootObjects().isEmpty())
        return nullptr;
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    context->setWindow(m_window);
    // The context announced its list before: it comes again for this window, as the program's
    // first list comes after its window is loaded.
    context->requestUpdateMonitorList();
    return m_window;
}

void TestMainWindow::unload()
{
    if (!m_engine)
        return;
    LvContext::instance()->setWindow(nullptr);
    m_engine.reset();
    m_window = nullptr;
    QCoreApplication::processEvents();
}

bool TestMainWindow::waitForInitialized()
{
    return QTest::qWaitFor(
        [] { return LogCapture::contains(QStringLiteral("[GUI] app initialized")); }, 30000);
}

void TestMainWindow::snapshot(QWindow *window, const QString &step)
{
    auto *quick = qobject_cast<QQuickWindow *>(window);
    QVERIFY(quick);
    const QString name = QStringLiteral(LV_SCREENSHOT_DIR "/%1-%2.png")
                             .arg(QString::fromLatin1(QTest::currentTestFunction()), step);
    QVERIFY2(quick->grabWindow().save(name), qPrintable(name));
}

void TestMainWindow::trayActivate(QSystemTrayIcon::ActivationReason reason)
{
    auto *tray = m_window->findChild<LvSystemTrayIcon *>(QStringLiteral("trayIcon"));
    QVERIFY(tray);
    // A real click on the icon that trayer shows.
    QVERIFY2(TrayHost::waitForIcon(*tray), "the tray host shows no icon");
    QSignalSpy activated(tray, &QSystemTrayIcon::activated);
    QVERIFY(TrayHost::click(*tray, reason == QSystemTrayIcon::Context ? 3 : 1));
    QTRY_VERIFY_WITH_TIMEOUT(!activated.isEmpty(), 30000);
    QCOMPARE(activated.first().at(0).value<QSystemTrayIcon::ActivationReason>(), reason);
}

QVariant TestMainWindow::qml(const QByteArray &expression)
{
    QQmlComponent component(m_engine.get());
    component.setData("import QtQml\nimport Lumivane\nimport Lumivane.Settings\n"
                      "QtObject { property var value: "
            + expression + " }\n",
        QUrl(QStringLiteral("qrc:/mainwindow_test/Expression.qml")));
    std::unique_ptr<QObject> object(component.create());
    return object ? object->property("value") : QVariant();
}

void TestMainWindow::firstStart()
{
    LvContext *context = LvContext::instance();
    QVERIFY(!context->hasSetting(QStringLiteral("eulaVersion")));
    QVERIFY(load());

    // The splash, then the licence in its place: the splash would show only as an empty frame
    // around it.
    auto *splash = m_window->findChild<QQuickWindow *>(QStringLiteral("splash"));
    QVERIFY(splash);
    QVERIFY(QTest::qWaitForWindowExposed(splash));
    QCOMPARE(splash->size(), QSize(540, 405));
    snapshot(splash, QStringLiteral("1-splash"));
    QTRY_VERIFY(shownWindow(EulaTitle));
    QQuickWindow *eula = shownWindow(EulaTitle);
    QVERIFY(waitForContent(eula));
    QTRY_VERIFY(!splash->isVisible());
    snapshot(eula, QStringLiteral("2-licence"));

    // Nothing goes on before the text was read to its end and the box checked.
    QQuickItem *next = button(eula, QStringLiteral("Next"));
    QVERIFY(next);
    QVERIFY(!next->isEnabled());
    auto *check = eula->findChild<QQuickItem *>(QStringLiteral("eulaCheck"));
    QVERIFY(check);
    QVERIFY(!check->isEnabled());
    click(check);
    QVERIFY(!check->property("checked").toBool());
    // The press on the disabled box reaches the window's background, which must not start a
    // window move: the window would follow the pointer.
    QVERIFY(!eula->property("userMoved").toBool());
    click(next);
    QVERIFY(!eula->property("userMoved").toBool());
    auto *text = eula->findChild<QQuickItem *>(QStringLiteral("eulaText"));
    QVERIFY(text);
    QObject *flick = nullptr;
    for (QQuickItem *child : text->childItems()) {
        if (child->inherits("QQuickFlickable"))
            flick = child;
    }
    QVERIFY(flick);
    const qreal end
        = flick->property("contentHeight").toReal() - flick->property("height").toReal();
    QVERIFY2(end > 0, "the licence fits without scrolling");
    flick->setProperty("contentY", end / 2);
    QVERIFY(!check->isEnabled());
    flick->setProperty("contentY", end);
    QTRY_VERIFY(check->isEnabled());
    click(check);
    QTRY_VERIFY(next->isEnabled());
    QVERIFY(!context->eulaAgreed());
    snapshot(eula, QStringLiteral("3-licence-read"));
    click(next);

    // The privacy notice at once, skippable; the licence is stored behind it.
    QTRY_VERIFY(shownWindow(GdprTitle));
    QQuickWindow *gdpr = shownWindow(GdprTitle);
    QVERIFY(waitForContent(gdpr));
    QTRY_VERIFY(button(gdpr, QStringLiteral("Skip")));
    QTRY_COMPARE(context->setting(QStringLiteral("eulaVersion")).toInt(), 1);
    QVERIFY(context->eulaAgreed());
    QTRY_COMPARE(context->monitorList().size(), 2);
    snapshot(gdpr, QStringLiteral("4-privacy"));

    // Skip: the login window as for a guest, then a guest.
    click(button(gdpr, QStringLiteral("Skip")));
    QQuickWindow *login = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&login] {
            const QWindowList windows = QGuiApplication::topLevelWindows();
            for (QWindow *window : windows) {
                auto *quick = qobject_cast<QQuickWindow *>(window);
                if (quick && quick->isVisible()
                    && button(quick, QStringLiteral("Continue as guest")))
                    login = quick;
            }
            return login != nullptr;
        },
        10000));
    QVERIFY(waitForContent(login));
    // Between the popups the splash does not come back.
    QVERIFY(!splash->isVisible());
    snapshot(login, QStringLiteral("5-login"));
    QCOMPARE(context->membership(), LvContext::MemberUnknown);
    click(button(login, QStringLiteral("Continue as guest")));
    QTRY_COMPARE(context->membership(), LvContext::MemberGuest);

    // Ready: the splash goes, the window opens above the panel, 36 px from the right edge.
    QVERIFY(waitForInitialized());
    QCOMPARE(LogCapture::count(QStringLiteral("[GUI] app initialized")), 1);
    QTRY_VERIFY(!m_window->findChild<QQuickWindow *>(QStringLiteral("splash")));
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QCOMPARE(m_window->opacity(), 1.0);
    QScreen *screen = m_window->screen();
    const QRect available = screen->availableGeometry();
    QVERIFY2(available.bottom() < screen->geometry().bottom(), "trayer reserves no space");
    QTRY_COMPARE(m_window->geometry().right() + 1, screen->geometry().right() + 1 - 36);
    // The windows below it (the banner here) end just above the panel.
    auto *banner = m_window->findChild<QQuickWindow *>(QStringLiteral("bannerWindow"));
    QVERIFY(banner);
    const auto lowestBottom = [this, banner] {
        return banner->isVisible() ? banner->geometry().bottom() : m_window->geometry().bottom();
    };
    QTRY_VERIFY(lowestBottom() <= available.bottom() && lowestBottom() >= available.bottom() - 60);
    snapshot(m_window, QStringLiteral("6-main"));
    if (banner->isVisible())
        snapshot(banner, QStringLiteral("7-banner"));
    QVERIFY(context->hasBeenInitialized());
}

void TestMainWindow::returningUser()
{
    LvContext *context = LvContext::instance();
    context->setSetting(QStringLiteral("gdprVersion"), 1);
    QCOMPARE(context->setting(QStringLiteral("eulaVersion")).toInt(), 1);
    QCOMPARE(context->membership(), LvContext::MemberGuest);
    const uint minimized = context->hasBeenMinimizedCount();
    QVERIFY(load());
    QVERIFY(waitForInitialized());
    QVERIFY(!shownWindow(EulaTitle));
    QVERIFY(!shownWindow(GdprTitle));
    QVERIFY(QTest::qWaitForWindowExposed(m_window));

    // No compositing manager here: the page reaches the very corners, none shows black.
    TestXClient x;
    QVERIFY(x.isValid());
    const auto xid = xcb_window_t(m_window->winId());
    const QSize size = x.size(xid);
    QVERIFY(size.width() > 40 && size.height() > 40);
    QTRY_VERIFY(TestXClient::isNear(x.pixel(xid, size.width() / 2, size.height() - 4), 0xF7F8FA));
    for (const QPoint &corner : {QPoint(0, 0), QPoint(size.width() - 1, 0),
             QPoint(0, size.height() - 1), QPoint(size.width() - 1, size.height() - 1)}) {
        QVERIFY(TestXClient::isNear(x.pixel(xid, corner.x(), corner.y()), 0xD9DCE1));
    }

    auto *tray = m_window->findChild<LvSystemTrayIcon *>(QStringLiteral("trayIcon"));
    QVERIFY(tray);
    QTRY_VERIFY(tray->isVisible());
    QCOMPARE(tray->toolTip(), context->toolTip());

    // The menu's entries; "Open" hides while the window is shown.
    auto *menu = m_window->findChild<LvMenu *>(QStringLiteral("trayMenu"));
    QVERIFY(menu);
    const QList<QAction *> actions = menu->popupMenu()->actions();
    QCOMPARE(actions.size(), 4);
    const auto shownEntries = [&actions] {
        QStringList shown;
        for (QAction *action : actions) {
            if (action->isVisible())
                shown << action->text();
        }
        return shown;
    };
    QTRY_COMPARE(shownEntries(),
        QStringList({QStringLiteral("Minimize Lumivane 2"), QStringLiteral("About Lumivane 2"),
            QStringLiteral("Quit Lumivane 2")}));
    // A right click on the icon opens that menu beside it; Escape closes it.
    trayActivate(QSystemTrayIcon::Context);
    QTRY_VERIFY(menu->popupMenu()->isVisible());
    QVERIFY(menu->popupMenu()->geometry().intersects(tray->geometry().adjusted(-64, -64, 64, 64)));
    QVERIFY(
        runProgram(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_VERIFY(!menu->popupMenu()->isVisible());
    QVERIFY(m_window->isVisible());

    // A click on the icon hides the window, with the minimise hint once in this run.
    trayActivate(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(!m_window->isVisible());
    QTRY_COMPARE(context->hasBeenMinimizedCount(), minimized + 1);
    QCOMPARE(LogCapture::count(
                 QStringLiteral("[GUI] showing minimized hint: %1 times").arg(minimized + 1)),
        1);
    QCOMPARE(LogCapture::count(QStringLiteral("[LvSystemTrayIcon] show message")), 1);
    // Without a notification service the hint is the tray's own balloon by the icon.
    QTRY_VERIFY2(TrayHost::balloonText().contains(QStringLiteral("Lumivane 2 is minimized.")),
        qPrintable(TrayHost::balloonText()));
    QTRY_COMPARE(shownEntries(),
        QStringList({QStringLiteral("Open Lumivane 2"), QStringLiteral("About Lumivane 2"),
            QStringLiteral("Quit Lumivane 2")}));
    trayActivate(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(m_window->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    trayActivate(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(!m_window->isVisible());
    QTest::qWait(50);
    QCOMPARE(context->hasBeenMinimizedCount(), minimized + 1);
    QCOMPARE(LogCapture::count(QStringLiteral("[GUI] showing minimized hint")), 1);

    // A second start of the program opens a hidden window and leaves a shown one where it is.
    QVERIFY(QMetaObject::invokeMethod(m_window, "triggeredFromOtherInstance"));
    QTRY_VERIFY(m_window->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    const QRect opened = m_window->geometry();
    QVERIFY(QMetaObject::invokeMethod(m_window, "triggeredFromOtherInstance"));
    QCOMPARE(LogCapture::count(QStringLiteral("[GUI] triggered from other instance")), 2);
    QTest::qWait(200);
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->geometry(), opened);

    // The title bar's close button only hides the window.
    QTest::mouseClick(m_window, Qt::LeftButton, {}, QPoint(m_window->width() - 22, 22));
    QTRY_VERIFY(!m_window->isVisible());
    trayActivate(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(m_window->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(m_window));

    // About opens the settings window on its About page.
    actions.at(2)->trigger();
    QTRY_VERIFY(shownWindow(QStringLiteral("Settings")));
    QQuickWindow *settings = shownWindow(QStringLiteral("Settings"));
    QVERIFY(QTest::qWaitForWindowExposed(settings));
    QCOMPARE(qml("LvSettings.currentPage").toInt(), 3);
    QCOMPARE(settings->width(), 715);
    QVERIFY(!visibleTexts(settings).filter(QStringLiteral("Hi, Guest!")).isEmpty());
    snapshot(settings, QStringLiteral("1-about"));

    // Device information: a name another monitor bears is refused, an unused one is taken.
    LvMonitorModel *kx = context->monitorList().constFirst();
    LvMonitorModel *other = context->monitorList().constLast();
    QCOMPARE(kx->modelName(), QStringLiteral("KX53N"));
    const QString kxName = kx->nickName();
    const QList<QQuickItem *> fields = visibleItems(settings->contentItem(),
        [](QQuickItem *item) { return item->objectName() == QLatin1String("nickNameField"); });
    QCOMPARE(fields.size(), 2);
    QVERIFY(fields.constFirst()->isEnabled());
    QVERIFY(!fields.constLast()->isEnabled());
    context->setNickName(other, QStringLiteral("Side"));
    QTRY_VERIFY(context->nickNameList().contains(QStringLiteral("Side")));
    fields.constFirst()->setProperty("text", QStringLiteral("Side"));
    QVERIFY(QMetaObject::invokeMethod(fields.constFirst(), "accepted"));
    QCOMPARE(kx->nickName(), kxName);
    context->setNickName(other, QString());
    fields.constFirst()->setProperty("text", QStringLiteral("Desk"));
    QVERIFY(QMetaObject::invokeMethod(fields.constFirst(), "accepted"));
    QTRY_COMPARE(kx->nickName(), QStringLiteral("Desk"));
    context->setNickName(kx, QString());
    QTRY_COMPARE(kx->nickName(), kxName);
    settings->close();
    QTRY_VERIFY(!settings->isVisible());

    // The foreign monitor: the sub-window 8 px below the main window.
    QVERIFY(m_window->isVisible());
    LvMonitorModel *kt9 = nullptr;
    for (LvMonitorModel *model : context->monitorList()) {
        if (model->modelName() == QLatin1String("KT9"))
            kt9 = model;
    }
    QVERIFY(kt9);
    QVERIFY(!kt9->isModelSupported());
    context->setCurrentMonitorModel(kt9);
    auto *sub = m_window->findChild<QQuickWindow *>(QStringLiteral("subWindow"));
    QVERIFY(sub);
    QTRY_VERIFY(sub->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(sub));
    QVERIFY(visibleTexts(sub).contains(QStringLiteral("Non-supported monitor")));
    QVERIFY(button(sub, QStringLiteral("Check for updates")));
    QTRY_COMPARE(sub->y(), m_window->y() + m_window->height() + 8);
    QCOMPARE(sub->x() + sub->width() / 2, m_window->x() + m_window->width() / 2);
    snapshot(m_window, QStringLiteral("2-kt9-main"));
    snapshot(sub, QStringLiteral("3-kt9-sub"));

    // Dragged by its title bar through the window manager: where it lands is the custom anchor
    // point, where the next trigger opens the window.
    // The window manager may still be moving the window to its place for this monitor.
    QTRY_COMPARE(m_window->geometry(), m_window->property("placement").toRectF().toRect());
    const QPoint grip = m_window->position() + QPoint(40, 15);
    const QPoint moved = m_window->position() - QPoint(300, 200);
    const auto at = [](const QPoint &point) {
        return QStringList{
            QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())};
    };
    // Pressed, then moved once the window has handed the move to the window manager; the button
    // is let go whatever happens, or every later click would fail too.
    const QStringList pause{QStringLiteral("sleep"), QStringLiteral("1")};
    const auto release = qScopeGuard([] {
        runProgram(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
    });
    QVERIFY(runProgram(QStringLiteral("xdotool"),
        at(grip) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")}));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->property("dragging").toBool(), 30000);
    // The window keeps answering events while the pointer moves.
    QProcess drag;
    drag.start(QStringLiteral("xdotool"),
        pause + at(grip - QPoint(150, 100)) + pause + at(grip - QPoint(300, 200)) + pause
            + QStringList{QStringLiteral("mouseup"), QStringLiteral("1")});
    QTRY_VERIFY_WITH_TIMEOUT(drag.state() == QProcess::NotRunning, 30000);
    QCOMPARE(drag.exitCode(), 0);
    QTRY_COMPARE(LogCapture::count(QStringLiteral("[GUI] user adjust custom anchor point: ")), 1);
    QTRY_COMPARE(m_window->position(), moved);
    QCOMPARE(m_window->property("customAnchorPoint").toPointF(),
        QPointF(moved.x() + m_window->width() / 2, moved.y()));
    const QRect dragged = m_window->geometry();
    snapshot(m_window, QStringLiteral("4-dragged"));
    trayActivate(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(!m_window->isVisible());
    trayActivate(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(m_window->isVisible());
    QTRY_COMPARE(m_window->geometry().top(), dragged.top());
    QCOMPARE(m_window->geometry().center().x(), dragged.center().x());
    context->setCurrentMonitorModel(context->monitorList().constFirst());
}

void TestMainWindow::minimizedHintStopsAtFive()
{
    LvContext *context = LvContext::instance();
    context->setHasBeenMinimizedCount(5);
    QVERIFY(load());
    QVERIFY(waitForInitialized());
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    trayActivate(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(!m_window->isVisible());
    QTest::qWait(50);
    QCOMPARE(context->hasBeenMinimizedCount(), 5u);
    QCOMPARE(LogCapture::count(QStringLiteral("[GUI] showing minimized hint")), 0);
}

// With a tray the title bar's close button only hides the window: the program runs on in the
// tray, and nothing is said about a missing tray.
void TestMainWindow::closeButtonKeepsTheTrayProgram()
{
    QVERIFY(load());
    QVERIFY(waitForInitialized());
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QSignalSpy quit(m_engine.get(), &QQmlEngine::quit);
    auto *close = m_window->findChild<QQuickItem *>(QStringLiteral("closeButton"));
    QVERIFY(close);
    click(close);
    QTRY_VERIFY(!m_window->isVisible());
    QTest::qWait(50);
    QCOMPARE(quit.count(), 0);
    QCOMPARE(LogCapture::count(QStringLiteral("[LvSystemTrayIcon] no system tray available")), 0);
    trayActivate(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(m_window->isVisible());
}

void TestMainWindow::newPagePlacedBeforeDrawn_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("to a monitor no package supports")
        << QStringLiteral("KX53N") << QStringLiteral("KT9");
    QTest::newRow("back to a supported monitor")
        << QStringLiteral("KT9") << QStringLiteral("KX53N");
}

void TestMainWindow::newPagePlacedBeforeDrawn()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    LvContext *context = LvContext::instance();
    const auto model = [context](const QString &name) -> LvMonitorModel * {
        for (LvMonitorModel *monitor : context->monitorList()) {
            if (monitor->modelName() == name)
                return monitor;
        }
        return nullptr;
    };
    QVERIFY(model(from) && model(to));
    const auto restore = qScopeGuard(
        [context] { context->setCurrentMonitorModel(context->monitorList().constFirst()); });
    QVERIFY(load());
    QVERIFY(waitForInitialized());
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    const auto placement = [this] { return m_window->property("placement").toRectF().toRect(); };
    // The first monitor's page drawn and placed.
    QSignalSpy swapped(m_window, &QQuickWindow::frameSwapped);
    context->setCurrentMonitorModel(model(from));
    QTRY_VERIFY(!swapped.isEmpty() && m_window->geometry() == placement());
    const QRect before = m_window->geometry();

    // Each frame as the scene graph is about to take it: the page laid out, the place asked for.
    const auto text = [](const QRect &rect) {
        return QStringLiteral("%1,%2 %3x%4")
            .arg(rect.x())
            .arg(rect.y())
            .arg(rect.width())
            .arg(rect.height());
    };
    QStringList misplaced;
    int frames = 0;
    const QMetaObject::Connection watch
        = connect(m_window, &QQuickWindow::afterAnimating, this, [&] {
              ++frames;
              if (m_window->geometry() != placement()) {
                  misplaced << QStringLiteral("a frame at %1 for a place of %2")
                                   .arg(text(m_window->geometry()), text(placement()));
              }
          });
    const auto unwatch = qScopeGuard([&watch] { disconnect(watch); });
    context->setCurrentMonitorModel(model(to));
    // The window's next frame before anything the change queued, as when a busy machine makes
    // the frame due first.
    QEvent update(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(m_window, &update);
    QTRY_VERIFY(frames > 0 && placement() != before && m_window->geometry() == placement());
    QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced.join(u'\n')));
}

// The sections of the monitor's package in the page's order, each in an AdvancedSection with the
// package's strings; a section whose requirement fails is hidden and its content not made.
void TestMainWindow::advancedPage()
{
    MainWindowTestPackage package;
    LvMonitorModel model(QStringLiteral("ZZ900"));
    model.setPackage(&package);
    makeEngine();
    QQmlComponent component(m_engine.get());
    component.setData("import QtQuick\nimport Lumivane.Settings\n"
                      "Window { width: 680; height: 500; visible: true\n"
                      "    property alias page: page\n"
                      "    AdvancedPage { id: page; anchors.fill: parent } }\n",
        QUrl(QStringLiteral("qrc:/mainwindow_test/Advanced.qml")));
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QObject *page = object->property("page").value<QObject *>();
    QVERIFY(page);
    page->setProperty("monitor", QVariant::fromValue(&model));

    const QVariantList sections = page->property("sections").toList();
    QStringList order;
    for (const QVariant &section : sections)
        order << section.value<QObject *>()->objectName();
    QCOMPARE(order,
        QStringList({QStringLiteral("nine"), QStringLiteral("flow"), QStringLiteral("osd")}));
    for (const QVariant &value : sections) {
        QObject *section = value.value<QObject *>();
        QVERIFY(section->metaObject()->indexOfProperty("requirementsMet") >= 0);
        QCOMPARE(section->property("translator").value<QObject *>(), package.translator());
        QCOMPARE(section->property("monitor").value<QObject *>(), &model);
    }
    QObject *nine = sections.at(0).value<QObject *>();
    auto *nineItem = qobject_cast<QQuickItem *>(nine);
    QVERIFY(!nineItem->isVisible());
    QCOMPARE(nine->property("made").toInt(), 0);
    QCOMPARE(sections.at(1).value<QObject *>()->property("made").toInt(), 1);
    QCOMPARE(sections.at(2).value<QObject *>()->property("made").toInt(), 1);
    QVERIFY(qobject_cast<QQuickItem *>(sections.at(1).value<QObject *>())->isVisible());
    QTRY_VERIFY(qobject_cast<QQuickItem *>(sections.at(1).value<QObject *>())->y()
        < qobject_cast<QQuickItem *>(sections.at(2).value<QObject *>())->y());
    snapshot(window, QStringLiteral("1-requirement-false"));

    nine->setProperty("allowed", true);
    QTRY_VERIFY(nineItem->isVisible());
    QCOMPARE(nine->property("made").toInt(), 1);
    QTRY_VERIFY(nineItem->y() < qobject_cast<QQuickItem *>(sections.at(1).value<QObject *>())->y());
    snapshot(window, QStringLiteral("2-requirement-true"));
    // The page goes before the monitor and its package.
    object.reset();
    unload();
}

QQuickWindow *TestMainWindow::openAboutLoggedIn()
{
    LvContext *context = LvContext::instance();
    context->setSetting(QStringLiteral("gdprVersion"), 1);
    {
        QSettings settings;
        settings.setValue(QStringLiteral("auth/loginType"), 0);
        settings.setValue(QStringLiteral("auth/userId"), QStringLiteral("u-1"));
        settings.setValue(QStringLiteral("auth/userName"), QStringLiteral("Ada"));
        settings.setValue(QStringLiteral("auth/memberId"), 42);
    }
    // The account object reads the stored login when it is made anew.
    delete LvAuth::instance();
    // The login turns automatic backup on and fetches the records for the last backup time.
    context->setMembership(LvContext::MemberLogined);
    if (!QTest::qWaitFor([context] { return !context->downloadBackupBusy(); }, 30000))
        return nullptr;
    return openAbout();
}

QQuickWindow *TestMainWindow::openAbout()
{
    if (!load() || !waitForInitialized() || !QTest::qWaitForWindowExposed(m_window))
        return nullptr;
    auto *menu = m_window->findChild<LvMenu *>(QStringLiteral("trayMenu"));
    if (!menu || menu->popupMenu()->actions().size() != 4)
        return nullptr;
    menu->popupMenu()->actions().at(2)->trigger();
    if (!QTest::qWaitFor([] { return shownWindow(QStringLiteral("Settings")); }, 30000))
        return nullptr;
    QQuickWindow *settings = shownWindow(QStringLiteral("Settings"));
    if (!QTest::qWaitForWindowExposed(settings))
        return nullptr;
    m_server.clearRequests();
    return settings;
}

void TestMainWindow::forgetLogin()
{
    unload();
    QSettings().remove(QStringLiteral("auth"));
    delete LvAuth::instance();
    LvContext::instance()->setMembership(LvContext::MemberGuest);
}

// "Back up now" with the name of the day; with the server at its limit a stored record is
// chosen and replaced.
void TestMainWindow::aboutBackup()
{
    const auto guestAgain = qScopeGuard([this] { forgetLogin(); });
    LvContext *context = LvContext::instance();
    m_server.setResponse(BackupPath,
        TestServer::json(R"({"result_code": 200, "backup_at": "2024-05-06T07:08:09.123456Z"})"));
    QQuickWindow *settings = openAboutLoggedIn();
    QVERIFY(settings);
    QVERIFY(visibleTexts(settings).contains(QStringLiteral("Hi, Ada!")));

    // "Back up now" only while automatic backup is off.
    QVERIFY(context->autoBackup());
    QVERIFY(!button(settings, QStringLiteral("Back up now")));
    const QList<QQuickItem *> autoSwitch = visibleItems(settings->contentItem(),
        [](QQuickItem *item) { return item->objectName() == u"autoBackupSwitch"; });
    QCOMPARE(autoSwitch.size(), 1);
    QVERIFY(clickInView(autoSwitch.constFirst()));
    QTRY_VERIFY(!context->autoBackup());
    QTRY_VERIFY(button(settings, QStringLiteral("Back up now")));
    QVERIFY(clickInView(button(settings, QStringLiteral("Back up now"))));
    QTRY_VERIFY(shownWindow(QStringLiteral("Backup")));
    QQuickWindow *backup = shownWindow(QStringLiteral("Backup"));
    QVERIFY(waitForContent(backup));
    const QString name = QStringLiteral("backup-") + QDate::currentDate().toString(u"yyyyMMdd");
    QCOMPARE(visibleItems(backup->contentItem(),
                 [](QQuickItem *item) { return item->objectName() == u"backupNameField"; })
                 .value(0)
                 ->property("text")
                 .toString(),
        name);
    snapshot(backup, QStringLiteral("1-name"));
    click(button(backup, QStringLiteral("Next")));
    QTRY_VERIFY_WITH_TIMEOUT(
        visibleTexts(backup).contains(QStringLiteral("Upload successful")), 30000);
    snapshot(backup, QStringLiteral("2-success"));

    QList<TestServer::Request> requests = ServiceTesting::requestsTo(m_server, BackupPath);
    QCOMPARE(requests.size(), 1);
    QJsonObject body = QJsonDocument::fromJson(requests.constFirst().body).object();
    QCOMPARE(body.value(QStringLiteral("member_id")).toInt(), 42);
    QCOMPARE(body.value(QStringLiteral("name")).toString(), name);
    QVERIFY(!body.contains(QStringLiteral("cover_id")));
    QCOMPARE(QJsonDocument::fromJson(body.value(QStringLiteral("setting")).toString().toUtf8())
                 .array()
                 .size(),
        2);
    const QDateTime backupTime
        = QDateTime::fromString(QStringLiteral("2024-05-06T07:08:09.123Z"), Qt::ISODateWithMs);
    QCOMPARE(context->lastBackupDateTime(), backupTime);
    QTRY_VERIFY(visibleTexts(settings).contains(QStringLiteral("Last backup: ")
        + backupTime.toLocalTime().toString(QStringLiteral("yyyy/MM/dd hh:mm"))));
    click(button(backup, QStringLiteral("OK")));
    QTRY_VERIFY(!backup->isVisible());

    // The server holds its maximum: one of its records is replaced.
    m_server.clearRequests();
    m_server.queueResponse(BackupPath, TestServer::json(R"({"result_code": 202,
        "manual_backup_list": [
            {"id": "3", "name": "office", "backup_at": "2024-04-01T09:00:00.000000Z"},
            {"id": "7", "name": "home", "backup_at": "2024-04-02T18:30:00.000000Z"}]})"));
    QVERIFY(clickInView(button(settings, QStringLiteral("Back up now"))));
    QTRY_VERIFY(backup->isVisible());
    QVERIFY(waitForContent(backup));
    QTRY_VERIFY(button(backup, QStringLiteral("Next")));
    click(button(backup, QStringLiteral("Next")));
    QTRY_VERIFY(
        !visibleTexts(backup)
             .filter(QStringLiteral("but the backup records have reached their maximum capacity"))
             .isEmpty());
    QVERIFY(visibleTexts(backup).contains(
        QStringLiteral("Updating %1, but the backup records have reached their maximum "
                       "capacity. Please choose one record to replace.")
            .arg(name)));
    const QList<QQuickItem *> records = visibleItems(backup->contentItem(),
        [](QQuickItem *item) { return item->objectName() == u"replaceRecord"; });
    QCOMPARE(records.size(), 2);
    QVERIFY(records.at(0)->property("text").toString().startsWith(u"office\nBackup time: "));
    QVERIFY(records.at(1)->property("text").toString().startsWith(u"home\nBackup time: "));
    QCOMPARE(buttonTexts(backup).mid(buttonTexts(backup).size() - 3),
        QStringList({QStringLiteral("Cancel"), QStringLiteral("Back"), QStringLiteral("Next")}));
    QVERIFY(!button(backup, QStringLiteral("Next"))->isEnabled());
    snapshot(backup, QStringLiteral("3-replace"));
    click(records.at(1));
    QTRY_VERIFY(button(backup, QStringLiteral("Next"))->isEnabled());
    click(button(backup, QStringLiteral("Next")));
    QTRY_VERIFY_WITH_TIMEOUT(
        visibleTexts(backup).contains(QStringLiteral("Upload successful")), 30000);
    snapshot(backup, QStringLiteral("4-replaced"));
    requests = ServiceTesting::requestsTo(m_server, BackupPath);
    QCOMPARE(requests.size(), 2);
    QVERIFY(!QJsonDocument::fromJson(requests.at(0).body).object().contains(u"cover_id"));
    body = QJsonDocument::fromJson(requests.at(1).body).object();
    QCOMPARE(body.value(QStringLiteral("cover_id")).toInt(), 7);
    QCOMPARE(body.value(QStringLiteral("name")).toString(), name);
    click(button(backup, QStringLiteral("OK")));
    QTRY_VERIFY(!backup->isVisible());
}

// "Restore": the records, per monitor only the stored monitors of its model, no restore while
// every monitor is skipped; the chosen monitor's stored settings replace the monitor's.
void TestMainWindow::aboutRestore()
{
    const auto guestAgain = qScopeGuard([this] { forgetLogin(); });
    QQuickWindow *settings = openAboutLoggedIn();
    QVERIFY(settings);
    LvContext *context = LvContext::instance();
    LvMonitorModel *kx = context->monitorList().constFirst();
    QCOMPARE(kx->modelName(), QStringLiteral("KX53N"));
    // The record holds this monitor's settings with one value more, and a monitor of a model
    // not connected here.
    QJsonObject stored = kx->exportMonitorSettings();
    QJsonObject data = stored.value(QStringLiteral("data")).toObject();
    data.insert(QStringLiteral("restoredFrom"), QStringLiteral("home"));
    stored.insert(QStringLiteral("data"), data);
    const QJsonObject foreign{{QStringLiteral("modelName"), QStringLiteral("KT7")},
        {QStringLiteral("serialNumber"), QStringLiteral("KT7000001")},
        {QStringLiteral("nickName"), QStringLiteral("KT7")},
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("restoredFrom"), 1}}}};
    const QString setting = QString::fromUtf8(
        QJsonDocument(QJsonArray{stored, foreign}).toJson(QJsonDocument::Compact));
    const QJsonObject reply{{QStringLiteral("result_code"), 200},
        {QStringLiteral("list"),
            QJsonArray{
                QJsonObject{{QStringLiteral("id"), QStringLiteral("1")},
                    {QStringLiteral("name"), QStringLiteral("home")},
                    {QStringLiteral("backup_at"), QStringLiteral("2024-05-01T10:00:00.000000Z")},
                    {QStringLiteral("setting"), setting}},
                QJsonObject{{QStringLiteral("id"), QStringLiteral("2")},
                    {QStringLiteral("name"), QStringLiteral("office")},
                    {QStringLiteral("backup_at"), QStringLiteral("2024-05-03T10:00:00.000000Z")},
                    {QStringLiteral("setting"), QStringLiteral("[]")}}}}};
    m_server.setResponse(BackupListPath, TestServer::json(QJsonDocument(reply).toJson()));

    QVERIFY(clickInView(button(settings, QStringLiteral("Restore"))));
    const QString title = QStringLiteral("Restore settings from backup");
    QTRY_VERIFY(shownWindow(title));
    QQuickWindow *restore = shownWindow(title);
    QVERIFY(waitForContent(restore));
    QTRY_VERIFY_WITH_TIMEOUT(
        visibleTexts(restore).contains(QStringLiteral("Restoring settings from backup")), 30000);
    QCOMPARE(ServiceTesting::requestsTo(m_server, BackupListPath).size(), 1);
    const QList<QQuickItem *> records = visibleItems(restore->contentItem(),
        [](QQuickItem *item) { return item->objectName() == u"restoreRecord"; });
    QCOMPARE(records.size(), 2);
    QVERIFY(records.at(0)->property("text").toString().startsWith(u"home\nBackup time: "));
    QVERIFY(records.at(1)->property("text").toString().startsWith(u"office\nBackup time: "));
    QQuickItem *restoreButton = button(restore, QStringLiteral("Restore my settings"));
    QVERIFY(restoreButton);
    QVERIFY(!restoreButton->isEnabled());
    snapshot(restore, QStringLiteral("1-records"));

    // One choice per connected monitor; each offers only the stored monitors of its model.
    click(records.at(0));
    const auto choices = [restore] {
        return visibleItems(restore->contentItem(),
            [](QQuickItem *item) { return item->objectName() == u"restoreChoice"; });
    };
    QTRY_COMPARE(choices().size(), 2);
    QVERIFY(!restoreButton->isEnabled());
    const QString skip = QStringLiteral("Skip settings");
    using Entries = QList<QPair<QString, bool>>;
    const Entries forKx{
        {QStringLiteral("KX53N"), true}, {QStringLiteral("KT7"), false}, {skip, true}};
    const Entries forKt9{
        {QStringLiteral("KX53N"), false}, {QStringLiteral("KT7"), false}, {skip, true}};
    for (int i = 0; i < 2; ++i) {
        QQuickItem *choice = choices().at(i);
        click(choice);
        QTRY_COMPARE(listEntries(choice), i == 0 ? forKx : forKt9);
        snapshot(restore,
            QStringLiteral("%1-choice-%2").arg(i + 2).arg(QLatin1String(i == 0 ? "kx53n" : "kt9")));
        QTest::keyClick(restore, Qt::Key_Escape);
        QTRY_VERIFY(listEntries(choice).isEmpty());
    }

    // Every monitor skipped: nothing to restore.
    QVERIFY(chooseEntry(choices().at(0), skip));
    QVERIFY(chooseEntry(choices().at(1), skip));
    QCOMPARE(choices().at(0)->property("displayText").toString(), skip);
    QVERIFY(!restoreButton->isEnabled());
    QVERIFY(chooseEntry(choices().at(0), QStringLiteral("KX53N")));
    QTRY_VERIFY(restoreButton->isEnabled());
    click(restoreButton);
    QTRY_VERIFY_WITH_TIMEOUT(visibleTexts(restore).contains(QStringLiteral("Successful")), 30000);
    QVERIFY(visibleTexts(restore).contains(QStringLiteral("home Restore Completed")));
    snapshot(restore, QStringLiteral("4-successful"));
    QVERIFY(LogCapture::contains(QStringLiteral("[LvContext] apply backup on model KX53N")));
    QCOMPARE(LogCapture::count(QStringLiteral("[LvContext] apply backup on model")), 1);

    // The stored settings of the monitor are the record's, not the record's wrapper.
    QSettings store;
    store.beginGroup(QStringLiteral("KX53N/") + kx->serialNumber());
    QCOMPARE(store.value(QStringLiteral("restoredFrom")).toString(), QStringLiteral("home"));
    QVERIFY(!store.contains(QStringLiteral("data")));
    QVERIFY(!store.contains(QStringLiteral("modelName")));
    store.remove(QStringLiteral("restoredFrom"));
    store.endGroup();
    click(button(restore, QStringLiteral("OK")));
    QTRY_VERIFY(!restore->isVisible());
}

void TestMainWindow::aboutContactUs_data()
{
    QTest::addColumn<bool>("serverUp");

    QTest::newRow("uploaded: the log id, also in the clipboard") << true;
    QTest::newRow("server down: no network connection") << false;
}

// "Contact us": the log goes up and its id is shown and copied; without a server the window
// says so.
void TestMainWindow::aboutContactUs()
{
    QFETCH(bool, serverUp);
    const auto guestAgain = qScopeGuard([this] { forgetLogin(); });

    const QString logFolder = XEnvironment::homeDirPath() + QStringLiteral("/log");
    QVERIFY(QDir().mkpath(logFolder));
    QVERIFY(XS::saveData(logFolder + QStringLiteral("/app.log"), "[GUI] app initialized\n"));
    TestServer gone;
    if (serverUp) {
        XEnvironment::varRef(QStringLiteral("apprequest.api"))
            = m_server.url(QStringLiteral("/apprequest/")).toString();
        m_server.setResponse(LogAddressPath,
            TestServer::json(
                QStringLiteral(R"({"result_code": 200, "upload_url": "%1"})")
                    .arg(m_server.url(LogPutPath + QStringLiteral("?signature=s1")).toString())
                    .toUtf8()));
        m_server.setResponse(LogPutPath, TestServer::text("", 200));
    } else {
        QVERIFY(gone.start());
        XEnvironment::varRef(QStringLiteral("apprequest.api"))
            = gone.url(QStringLiteral("/apprequest/")).toString();
        gone.stop();
    }

    QQuickWindow *settings = openAboutLoggedIn();
    QVERIFY(settings);
    QVERIFY(clickInView(button(settings, QStringLiteral("Contact us"))));
    QTRY_VERIFY_WITH_TIMEOUT(shownWindow(QStringLiteral("Contact us")), 30000);
    QQuickWindow *contact = shownWindow(QStringLiteral("Contact us"));
    QVERIFY(waitForContent(contact));
    const QStringList texts = visibleTexts(contact);
    const QString step = QString::fromLatin1(serverUp ? "1-log-id" : "1-no-network");
    snapshot(contact, step);
    if (!serverUp) {
        QVERIFY(texts.contains(QStringLiteral("No network connection")));
        QVERIFY(!texts.contains(QStringLiteral("Your Log ID:")));
        QCOMPARE(buttonTexts(contact),
            QStringList({QStringLiteral("Cancel"), QStringLiteral("Try again")}));
        QVERIFY(ServiceTesting::requestsTo(m_server, LogAddressPath).isEmpty());
    } else {
        QVERIFY(texts.contains(QStringLiteral("Your Log ID:")));
        QVERIFY(!texts.contains(QStringLiteral("No network connection")));
        const QStringList ids = visibleTexts(contact, QStringLiteral("logId"));
        QCOMPARE(ids.size(), 1);
        const QString id = ids.constFirst();
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(id).hasMatch(),
            qPrintable(id));
        QCOMPARE(ServiceTesting::requestsTo(m_server, LogAddressPath).size(), 1);
        QCOMPARE(ServiceTesting::requestsTo(m_server, LogPutPath).size(), 1);
        // Another X client reads the clipboard; this process answers it meanwhile.
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"),
            {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        QVERIFY(xclip.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(xclip.state(), QProcess::NotRunning, 30000);
        QCOMPARE(xclip.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(xclip.readAllStandardOutput()), id);
    }
    click(button(contact, QStringLiteral("Cancel")));
    QTRY_VERIFY(!contact->isVisible());
}

// "Check for updates" while the service offers a newer program: the update window lists it and
// the button turns to "Update software".
void TestMainWindow::aboutUpdateAvailable()
{
    const auto restore = qScopeGuard([this] {
        m_server.setResponse(UpdateCheckPath, TestServer::json(R"({"result_code": 401})"));
        forgetLogin();
    });
    LvContext *context = LvContext::instance();
    QQuickWindow *settings = openAboutLoggedIn();
    QVERIFY(settings);
    // The first check after the monitor list is answered (refused) before this one.
    QTRY_VERIFY_WITH_TIMEOUT(!context->appUpdate()->checking(), 30000);
    m_server.clearRequests();
    QVERIFY(!shownWindow(QStringLiteral("Update available")));
    const QJsonObject offer{{QStringLiteral("result_code"), 9906},
        {QStringLiteral("getUpdateList"),
            QJsonObject{{QStringLiteral("versionCode"), QStringLiteral("101050000")},
                {QStringLiteral("downloadLink"),
                    m_server.url(QStringLiteral("/dl/lumivane2_linux_1.1.5.0.run")).toString()},
                {QStringLiteral("md5"), QStringLiteral("0123456789abcdef0123456789abcdef")}}}};
    m_server.setResponse(UpdateCheckPath, TestServer::json(QJsonDocument(offer).toJson()));

    QVERIFY(clickInView(button(settings, QStringLiteral("Check for updates"))));
    QTRY_VERIFY_WITH_TIMEOUT(windowShowing(QStringLiteral("Update available")), 30000);
    QQuickWindow *update = windowShowing(QStringLiteral("Update available"));
    QVERIFY(waitForContent(update));
    QCOMPARE(ServiceTesting::requestsTo(m_server, UpdateCheckPath).size(), 1);
    QCOMPARE(visibleTexts(update, QStringLiteral("updateLine")),
        QStringList({QStringLiteral("\u2027 Lumivane 2 v 1.1.5.0")}));
    QCOMPARE(
        buttonTexts(update), QStringList({QStringLiteral("Cancel"), QStringLiteral("Update")}));
    QVERIFY(LogCapture::contains(QStringLiteral("[Update] detect new version")));
    snapshot(update, QStringLiteral("1-update-available"));
    QTRY_VERIFY(button(settings, QStringLiteral("Update software")));
    QVERIFY(!button(settings, QStringLiteral("Check for updates")));
    snapshot(settings, QStringLiteral("2-about"));

    click(button(update, QStringLiteral("Cancel")));
    QTRY_VERIFY(!update->isVisible());
    QTRY_VERIFY(button(settings, QStringLiteral("Check for updates")));
}

// The language row: a choice is stored under its code and asks for a restart; "Use system
// setting" removes it.
void TestMainWindow::aboutLanguage()
{
    LvContext *context = LvContext::instance();
    const QString key = QStringLiteral("ui.show-about-language");
    XEnvironment::varRef(key) = true;
    const auto restore = qScopeGuard([context, key] {
        XEnvironment::varRef(key) = QVariant();
        context->removeSetting(QStringLiteral("language"));
    });
    QVERIFY(!context->hasSetting(QStringLiteral("language")));
    QQuickWindow *settings = openAbout();
    QVERIFY(settings);
    const QList<QQuickItem *> boxes = visibleItems(settings->contentItem(),
        [](QQuickItem *item) { return item->objectName() == u"languageBox"; });
    QCOMPARE(boxes.size(), 1);
    QQuickItem *box = boxes.constFirst();
    const QString system = QStringLiteral("Use system setting");
    QCOMPARE(box->property("displayText").toString(), system);

    const QVariantMap language = context->appLanguageList().constFirst().toMap();
    const QString name = language.value(QStringLiteral("name")).toString();
    const QString code = language.value(QStringLiteral("id")).toString();
    QVERIFY(!code.isEmpty());
    QVERIFY(code != context->uiLanguage());
    QVERIFY(chooseEntry(box, name));
    QCOMPARE(context->setting(QStringLiteral("language")).toString(), code);
    QCOMPARE(box->property("displayText").toString(), name);
    const QString prompt = QStringLiteral("Do you want to restart Lumivane 2 now?");
    QTRY_VERIFY(visibleTexts(settings).contains(prompt));
    snapshot(settings, QStringLiteral("1-restart-prompt"));
    QVERIFY(clickInView(button(settings, QStringLiteral("Skip"))));
    QTRY_VERIFY(!visibleTexts(settings).contains(prompt));

    QVERIFY(chooseEntry(box, system));
    QVERIFY(!context->hasSetting(QStringLiteral("language")));
    QCOMPARE(box->property("displayText").toString(), system);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
