// The main window as the program loads it, on an X server with a window manager and trayer as the
// tray host: consent at the first start, the tray icon and its menu, the placement next to the
// icon, the sub-window of a monitor no package supports, the settings window. Any QML warning
// fails the test function; each step leaves a PNG in the build folder.
#include "logcapture.h"
#include "lvauth.h"
#include "lvcontext.h"
#include "lvmenu.h"
#include "lvpackage.h"
#include "lvserverlocation.h"
#include "lvstartup.h"
#include "lvsystemtrayicon.h"
#include "popuptesting.h"
#include "testcertificates.h"
#include "testserver.h"
#include "testxclient.h"
#include "traytesting.h"
#include "xenvironment.h"
#include "xnetworkcall.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRegularExpression>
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
    void advancedPage();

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
    QVERIFY(m_trayHost.start(QStringLiteral("bottom")));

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

    // The splash, then the licence over it.
    auto *splash = m_window->findChild<QQuickWindow *>(QStringLiteral("splash"));
    QVERIFY(splash);
    QVERIFY(QTest::qWaitForWindowExposed(splash));
    QCOMPARE(splash->size(), QSize(540, 405));
    QTRY_VERIFY(shownWindow(EulaTitle));
    QQuickWindow *eula = shownWindow(EulaTitle);
    QVERIFY(QTest::qWaitForWindowExposed(eula));
    snapshot(splash, QStringLiteral("1-splash"));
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
    QVERIFY(QTest::qWaitForWindowExposed(gdpr));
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
    QVERIFY(QTest::qWaitForWindowExposed(login));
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
    const QPoint grip = m_window->position() + QPoint(40, 15);
    const QPoint moved = m_window->position() - QPoint(300, 200);
    const auto at = [](const QPoint &point) {
        return QStringList{
            QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())};
    };
    // Pressed, then moved once the window has handed the move to the window manager.
    const QStringList pause{QStringLiteral("sleep"), QStringLiteral("0.3")};
    QVERIFY(runProgram(QStringLiteral("xdotool"),
        at(grip) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")}));
    QTRY_VERIFY(m_window->property("dragging").toBool());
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

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
