// The tray icon in a real tray host: trayer at the bottom and at the top edge of Xvfb under
// openbox, clicked with xdotool. The anchor lies beside the icon on the panel's side.
#include "logcapture.h"
#include "lvmenu.h"
#include "lvstartup.h"
#include "lvsystemtrayicon.h"
#include "lvtraypanel.h"
#include "traytesting.h"
#include "xenvironment.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(LumivanePlugin)

using Side = LvSystemTrayIcon::DesktopSide;

class TestLvSystemTrayIconHost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void clicks_data();
    void clicks();
    void withoutHost();

private:
    // The icon shown in the tray with the menu, its anchor spacing 10, centred.
    void makeIcon();
    // The activation that a click with that button reports, with its anchor.
    bool clickFor(int button, LvSystemTrayIcon::Reason *reason, QPoint *anchor);

    QTemporaryDir m_dir;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_menu;
    std::unique_ptr<LvSystemTrayIcon> m_icon;
    TrayHost m_host;
};

void TestLvSystemTrayIconHost::initTestCase()
{
    LogCapture::install();
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    LvStartup::registerHiddenValues();
    XEnvironment::initializeSettings();
    // The test clicks faster than a person; none of its clicks is a double click.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(1);
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:///qml"));
    QVERIFY(m_dir.isValid());
    QImage image(22, 22, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QVERIFY(image.save(m_dir.filePath(QStringLiteral("icon.png"))));
}

void TestLvSystemTrayIconHost::cleanup()
{
    m_icon.reset();
    m_menu.reset();
    m_host.stop();
}

void TestLvSystemTrayIconHost::makeIcon()
{
    QQmlComponent component(m_engine.get());
    component.setData("import QtQuick\nimport Lumivane\n"
                      "LvMenu { LvMenuItem { text: \"Open\" } LvMenuItem { text: \"Quit\" } }\n",
        QUrl());
    m_menu.reset(component.create());
    QVERIFY2(m_menu, qPrintable(component.errorString()));
    m_icon = std::make_unique<LvSystemTrayIcon>();
    m_icon->setIconSource(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("icon.png"))));
    m_icon->setSpacing(10);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setMenu(qobject_cast<LvMenu *>(m_menu.get()));
    m_icon->show();
}

bool TestLvSystemTrayIconHost::clickFor(
    int button, LvSystemTrayIcon::Reason *reason, QPoint *anchor)
{
    QSignalSpy activated(m_icon.get(), &LvSystemTrayIcon::trayIconActivated);
    if (!TrayHost::click(*m_icon, button))
        return false;
    if (!QTest::qWaitFor([&activated] { return !activated.isEmpty(); }, 30000))
        return false;
    *reason = activated.first().at(0).value<LvSystemTrayIcon::Reason>();
    *anchor = activated.first().at(1).toPoint();
    return true;
}

void TestLvSystemTrayIconHost::clicks_data()
{
    QTest::addColumn<QString>("edge");
    QTest::addColumn<Side>("side");

    QTest::newRow("panel at the bottom: anchor above the icon")
        << QStringLiteral("bottom") << LvSystemTrayIcon::SideBottom;
    QTest::newRow("panel at the top: anchor below the icon")
        << QStringLiteral("top") << LvSystemTrayIcon::SideTop;
}

void TestLvSystemTrayIconHost::clicks()
{
    QFETCH(QString, edge);
    QFETCH(Side, side);

    QVERIFY2(m_host.start(edge), qPrintable(m_host.errorString()));
    makeIcon();
    QScreen *screen = QGuiApplication::primaryScreen();
    // The panel's height is kept free of windows, and the icon sits in it.
    QVERIFY(TrayHost::waitForIcon(*m_icon));
    QTRY_VERIFY_WITH_TIMEOUT(screen->availableGeometry().height() < screen->geometry().height()
            && !screen->availableGeometry().intersects(m_icon->geometry()),
        30000);
    const QRect icon = m_icon->geometry();
    // The panel that holds the tray, as the X server shows it: trayer's, 120 by 32.
    const QRect panel = LvTrayPanel::find(screen);
    QVERIFY2(panel.size() == QSize(120, 32) && panel.contains(icon),
        qPrintable(QStringLiteral("panel %1,%2 %3x%4")
                       .arg(panel.x())
                       .arg(panel.y())
                       .arg(panel.width())
                       .arg(panel.height())));

    // Left click: Trigger, the anchor at the icon's horizontal centre, `spacing` off the icon on
    // the side away from the panel.
    LvSystemTrayIcon::Reason reason = LvSystemTrayIcon::Unknown;
    QPoint anchor;
    QVERIFY(clickFor(1, &reason, &anchor));
    QCOMPARE(reason, LvSystemTrayIcon::Trigger);
    QCOMPARE(m_icon->side(), side);
    QCOMPARE(anchor.x(), icon.x() + icon.width() / 2);
    QCOMPARE(anchor.y(),
        side == LvSystemTrayIcon::SideBottom ? icon.y() - 10 : icon.y() + icon.height() + 10);

    // Right click: Context, and the menu opens beside the icon.
    auto *menu = qobject_cast<LvMenu *>(m_menu.get());
    QSignalSpy aboutToShow(menu, &LvMenu::aboutToShowContextMenu);
    QVERIFY(clickFor(3, &reason, &anchor));
    QCOMPARE(reason, LvSystemTrayIcon::Context);
    QTRY_VERIFY(!aboutToShow.isEmpty());
    QTRY_VERIFY(menu->popupMenu()->isVisible());
    QVERIFY(
        runProgram(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_VERIFY(!menu->popupMenu()->isVisible());

    // A message: logged and shown in the tray's balloon.
    LogCapture::clear();
    m_icon->showMessage(QStringLiteral("Monitor disconnected"));
    QVERIFY(LogCapture::contains(
        QStringLiteral("[LvSystemTrayIcon] show message Monitor disconnected")));
    QTRY_VERIFY2(TrayHost::balloonText().contains(QStringLiteral("Monitor disconnected")),
        qPrintable(TrayHost::balloonText()));
}

void TestLvSystemTrayIconHost::withoutHost()
{
    // The host goes away: no geometry, no panel. Before any click the anchor is the screen's
    // centre; a click on the icon anchors where the pointer was, said once in the log, and later
    // activations keep that place.
    QVERIFY2(m_host.start(QStringLiteral("bottom")), qPrintable(m_host.errorString()));
    makeIcon();
    QTRY_VERIFY_WITH_TIMEOUT(m_icon->geometry().isValid(), 30000);
    m_host.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!m_icon->geometry().isValid(), 30000);
    // No panel either: its reserved edge has left the work area.
    QScreen *screen = QGuiApplication::primaryScreen();
    QTRY_COMPARE_WITH_TIMEOUT(screen->availableGeometry(), screen->geometry(), 30000);
    LogCapture::clear();
    QSignalSpy activated(m_icon.get(), &LvSystemTrayIcon::trayIconActivated);
    m_icon->activate(LvSystemTrayIcon::Reposition);
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.at(0).at(1).toPoint(), m_icon->currentScreenGeometry().center().toPoint());

    const QPoint pointer(1700, 20);
    QVERIFY(runProgram(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())}));
    QTRY_COMPARE(QCursor::pos(), pointer);
    const QString logged
        = QStringLiteral("[LvSystemTrayIcon] the tray host reports no usable icon geometry");
    for (const auto reason :
        {LvSystemTrayIcon::Trigger, LvSystemTrayIcon::Context, LvSystemTrayIcon::Reposition}) {
        activated.clear();
        m_icon->activate(reason);
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(1).toPoint(), pointer);
    }
    QCOMPARE(LogCapture::count(logged), 1);
}

QTEST_MAIN(TestLvSystemTrayIconHost)
#include "tst_lvsystemtrayicon_host.moc"
