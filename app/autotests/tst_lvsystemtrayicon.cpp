// The tray icon's placement beside the desktop's panel and its native menu declared in QML.
#include "logcapture.h"
#include "lvmenu.h"
#include "lvstartup.h"
#include "lvsystemtrayicon.h"
#include "xenvironment.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QCursor>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Links the statically built QML plugin into the test; without it the import of Lumivane in
// create() could not be resolved.
Q_IMPORT_QML_PLUGIN(LumivanePlugin)

using Side = LvSystemTrayIcon::DesktopSide;

// The placement tests feed rectangles to static functions and need neither a tray nor a panel. The
// menu tests build LvMenu objects from QML text through create() and inspect the QMenu behind
// them. Where a test has both a menu and an icon, the icon is declared later and so destroyed
// first, while its menu still exists.
class TestLvSystemTrayIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void placement_data();
    void placement();
    void placementByPanel_data();
    void placementByPanel();
    void alignmentMerge_data();
    void alignmentMerge();
    void menuEntriesInOrder();
    void menuFitsEntryShownLater();
    void popupByMode_data();
    void popupByMode();
    void trayMenuRelaysAndActivates();
    void destroyedMenuLeavesNoContextMenu();
    void showMessageLogs();

private:
    // Made in initTestCase() and shared by the tests. It must outlive the objects that create()
    // returns, which holds because the tests keep them in local variables.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> create(const QByteArray &qml);
};

// Builds an object from a QML body, putting the imports in front, and hands it to the caller. On a
// QML error it returns null after printing the reason, so callers check the cast result before
// use. Line numbers in that message count the two import lines.
std::unique_ptr<QObject> TestLvSystemTrayIcon::create(const QByteArray &qml)
{
    QQmlComponent component(m_engine.get());
    component.setData("import QtQuick\nimport Lumivane\n" + qml, QUrl());
    std::unique_ptr<QObject> object(component.create());
    if (!object)
        qWarning().noquote() << component.errorString();
    return object;
}

void TestLvSystemTrayIcon::initTestCase()
{
    // Installed before the other steps, so that the capture is in place for the whole run;
    // showMessageLogs() relies on it.
    LogCapture::install();
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    LvStartup::registerHiddenValues();
    XEnvironment::initializeSettings();
    // The engine comes last, once environment and settings are set up, and before any test calls
    // create(). The added import path lets it look for modules in the program's resources.
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:///qml"));
}

// Each row gives the icon, the work area of a 1920x1080 screen, the spacing, the alignment and the
// previous side, then the expected side and anchor. The anchor lies off the icon's inner edge by
// the spacing; along the panel the alignment picks the point on the icon.
void TestLvSystemTrayIcon::placement_data()
{
    QTest::addColumn<QRect>("icon");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<double>("spacing");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<Side>("before");
    QTest::addColumn<Side>("side");
    QTest::addColumn<QPoint>("anchor");

    const QRect screen(0, 0, 1920, 1080);
    const QRect bottomPanel(0, 0, 1920, 1040);
    const QRect topPanel(0, 32, 1920, 1048);
    const QRect icon(1800, 1050, 24, 24);
    const int centre = Qt::AlignCenter;
    const int hcentre = Qt::AlignHCenter;

    // Without an icon there is nothing to measure from: the anchor is 1920 / 2, 1080 / 2, and the
    // side passed in comes back unchanged.
    QTest::newRow("no icon geometry: screen centre, side kept")
        << QRect() << bottomPanel << 10.0 << centre << Side::SideLeft << Side::SideLeft
        << QPoint(960, 540);
    QTest::newRow("icon one pixel high counts as none")
        << QRect(1800, 1050, 24, 0) << bottomPanel << 10.0 << centre << Side::SideUnknown
        << Side::SideUnknown << QPoint(960, 540);
    // Down the screen the anchor is the icon's top less the spacing, 1050 - 10 = 1040. Across it
    // is the icon's centre, 1800 + 24 / 2 = 1812.
    QTest::newRow("panel at the bottom, horizontal centre")
        << icon << bottomPanel << 10.0 << hcentre << Side::SideUnknown << Side::SideBottom
        << QPoint(1812, 1040);
    QTest::newRow("panel at the bottom, left")
        << icon << bottomPanel << 10.0 << int(Qt::AlignLeft) << Side::SideUnknown
        << Side::SideBottom << QPoint(1800, 1040);
    // The right edge is x plus width, 1800 + 24 = 1824, and not QRect::right(), which would be
    // 1823.
    QTest::newRow("panel at the bottom, right")
        << icon << bottomPanel << 10.0 << int(Qt::AlignRight) << Side::SideUnknown
        << Side::SideBottom << QPoint(1824, 1040);
    // Below a top panel the distance counts from the icon's lower edge: 4 + 24 + 10 = 38.
    QTest::newRow("panel at the top 32 high")
        << QRect(1800, 4, 24, 24) << topPanel << 10.0 << hcentre << Side::SideUnknown
        << Side::SideTop << QPoint(1812, 38);
    // The odd height tests the rounding: 500 + 25 / 2 = 512.5 becomes 512. Across, the anchor is 4
    // + 24 + 6 = 34.
    QTest::newRow("panel on the left, vertical centre")
        << QRect(4, 500, 24, 25) << QRect(40, 0, 1880, 1080) << 6.0 << int(Qt::AlignVCenter)
        << Side::SideUnknown << Side::SideLeft << QPoint(34, 512);
    // For a panel at the side the vertical part of the alignment counts: bottom gives 500 + 24 =
    // 524, and x is 1890 - 6 = 1884.
    QTest::newRow("panel on the right, bottom is the lower edge")
        << QRect(1890, 500, 24, 24) << QRect(0, 0, 1880, 1080) << 6.0 << int(Qt::AlignBottom)
        << Side::SideUnknown << Side::SideRight << QPoint(1884, 524);
    // A panel that reserves no space: the edge nearest to the icon holds it.
    QTest::newRow("no strut, icon by the bottom edge")
        << icon << screen << 10.0 << centre << Side::SideUnknown << Side::SideBottom
        << QPoint(1812, 1040);
    // The icon is one pixel from the top and, as 1897 + 22 = 1919, one pixel from the right edge.
    // The tie goes to the top, so y is 1 + 24 + 10 = 35.
    QTest::newRow("no strut, trayer's default at the top right: a corner counts as the top")
        << QRect(1897, 1, 22, 24) << screen << 10.0 << centre << Side::SideUnknown << Side::SideTop
        << QPoint(1908, 35);
    // The previous side is the bottom here, to show that a side found from the icon replaces it.
    QTest::newRow("no strut, icon by the left edge")
        << QRect(2, 500, 24, 24) << screen << 10.0 << centre << Side::SideBottom << Side::SideLeft
        << QPoint(36, 512);
    QTest::newRow("no strut, icon by the right edge, bottom is the lower edge")
        << QRect(1894, 500, 24, 24) << screen << 10.0 << int(Qt::AlignBottom) << Side::SideUnknown
        << Side::SideRight << QPoint(1884, 524);
    // The cut applies to the resulting coordinate: 1050 - 2.7 = 1047.3 becomes 1047, whereas
    // cutting the spacing first would give 1048.
    QTest::newRow("fractional spacing is cut towards zero")
        << icon << bottomPanel << 2.7 << hcentre << Side::SideUnknown << Side::SideBottom
        << QPoint(1812, 1047);
}

// Runs one row; the screen is fixed at 1920x1080, which the expected numbers depend on. The
// alignment travels through the table as an int and is turned back into flags here.
void TestLvSystemTrayIcon::placement()
{
    QFETCH(QRect, icon);
    QFETCH(QRect, available);
    QFETCH(double, spacing);
    QFETCH(int, alignment);
    QFETCH(Side, before);
    QFETCH(Side, side);
    QFETCH(QPoint, anchor);

    const LvSystemTrayIcon::Placement placement = LvSystemTrayIcon::place(
        icon, QRectF(0, 0, 1920, 1080), available, spacing, Qt::Alignment(alignment), before);
    QCOMPARE(placement.side, side);
    QCOMPARE(placement.anchor, anchor);
}

// Placement without an icon geometry: the panel's rectangle or, failing that, the strip between
// screen and work area gives the side. The anchor keeps 10 pixels from the panel's inner edge.
// Along the panel it follows a click that falls inside it, otherwise it takes the right or lower
// end.
void TestLvSystemTrayIcon::placementByPanel_data()
{
    QTest::addColumn<QRect>("panel");
    QTest::addColumn<QRect>("available");
    // A click's place; (-1, -1) for none.
    QTest::addColumn<QPoint>("click");
    QTest::addColumn<bool>("placed");
    QTest::addColumn<Side>("side");
    QTest::addColumn<QPoint>("anchor");

    const QRect screen(0, 0, 1920, 1080);
    const QRect topPanel(0, 0, 1920, 31);
    const QRect belowTop(0, 31, 1920, 1049);
    const QPoint none(-1, -1);

    // The panel ends at y 31, so the anchor is 31 + 10 = 41, at the panel's right end, x 1920.
    QTest::newRow("panel at the top, no click yet: its right end, below it")
        << topPanel << belowTop << none << true << Side::SideTop << QPoint(1920, 41);
    QTest::newRow("a click on the icon in the panel: along the panel there")
        << topPanel << belowTop << QPoint(1800, 15) << true << Side::SideTop << QPoint(1800, 41);
    QTest::newRow("a click outside the panel is not on the icon: its right end")
        << topPanel << belowTop << QPoint(900, 500) << true << Side::SideTop << QPoint(1920, 41);
    QTest::newRow("panel at the bottom") << QRect(0, 1049, 1920, 31) << QRect(0, 0, 1920, 1049)
                                         << none << true << Side::SideBottom << QPoint(1920, 1039);
    // The work area stops at 1040, so the strip from there to 1080 acts as the panel. The click at
    // y 1060 lies inside it and gives x 1700, and y is 1040 - 10 = 1030.
    QTest::newRow("no panel window: the strip the work area leaves out at the bottom")
        << QRect() << QRect(0, 0, 1920, 1040) << QPoint(1700, 1060) << true << Side::SideBottom
        << QPoint(1700, 1030);
    QTest::newRow("no panel window: the strip on the right, its lower end")
        << QRect() << QRect(0, 0, 1880, 1080) << none << true << Side::SideRight
        << QPoint(1870, 1080);
    // The work area equals the screen, so the side can come only from the panel's own rectangle: x
    // is 48 + 10 = 58.
    QTest::newRow("a panel on the left that reserves nothing: its lower end")
        << QRect(0, 0, 48, 1080) << screen << none << true << Side::SideLeft << QPoint(58, 1080);
    // The dock spans only y 300 to 700, and the click at 420 is within it, so the anchor keeps
    // that height; x is 1880 - 10 = 1870.
    QTest::newRow("a short dock at the right edge, clicked")
        << QRect(1880, 300, 40, 400) << screen << QPoint(1900, 420) << true << Side::SideRight
        << QPoint(1870, 420);
    QTest::newRow("neither a panel nor a work area that tells an edge: not placed")
        << QRect() << screen << QPoint(1800, 15) << false << Side::SideUnknown << QPoint();
}

void TestLvSystemTrayIcon::placementByPanel()
{
    QFETCH(QRect, panel);
    QFETCH(QRect, available);
    QFETCH(QPoint, click);
    QFETCH(bool, placed);
    QFETCH(Side, side);
    QFETCH(QPoint, anchor);

    // The table marks a missing click by negative coordinates; the function under test takes an
    // empty optional for it.
    const std::optional<QPoint> clicked
        = click.x() >= 0 ? std::optional<QPoint>(click) : std::nullopt;
    const std::optional<LvSystemTrayIcon::Placement> placement
        = LvSystemTrayIcon::placeByPanel(panel, QRectF(0, 0, 1920, 1080), available, 10.0, clicked);
    QCOMPARE(placement.has_value(), placed);
    // An unplaced row has no side or anchor to compare, and reading the empty optional would be
    // undefined.
    if (!placed)
        return;
    QCOMPARE(placement->side, side);
    QCOMPARE(placement->anchor, anchor);
}

void TestLvSystemTrayIcon::alignmentMerge_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("expected");

    QTest::newRow("horizontal alone keeps the vertical part")
        << int(Qt::AlignLeft | Qt::AlignTop) << int(Qt::AlignHCenter)
        << int(Qt::AlignHCenter | Qt::AlignTop);
    QTest::newRow("vertical alone keeps the horizontal part")
        << int(Qt::AlignRight | Qt::AlignTop) << int(Qt::AlignBottom)
        << int(Qt::AlignRight | Qt::AlignBottom);
    QTest::newRow("both parts replace both")
        << int(Qt::AlignLeft | Qt::AlignTop) << int(Qt::AlignCenter) << int(Qt::AlignCenter);
}

// Setting an alignment replaces only the axes that the new value names. Left and top followed by a
// horizontal centre thus gives horizontal centre and top.
void TestLvSystemTrayIcon::alignmentMerge()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, expected);

    LvSystemTrayIcon icon;
    QCOMPARE(icon.alignment(), Qt::AlignCenter);
    icon.setAlignment(Qt::Alignment(first));
    // Attached after the first change, so that it counts the second one alone: one signal, even in
    // the row where both axes change.
    QSignalSpy changed(&icon, &LvSystemTrayIcon::alignmentChanged);
    icon.setAlignment(Qt::Alignment(second));
    QCOMPARE(icon.alignment(), Qt::Alignment(expected));
    QCOMPARE(changed.count(), 1);
}

void TestLvSystemTrayIcon::menuEntriesInOrder()
{
    // The submenu sits between plain entries, so a wrong order of the two kinds would show up in
    // the list.
    std::unique_ptr<QObject> object = create(R"(
LvMenu {
    title: "top"
    LvMenuItem { text: "Open" }
    LvMenuItem { text: "Settings" }
    LvMenu { title: "More"; LvMenuItem { text: "About" } }
    LvMenuItem { text: "Quit" }
}
)");
    auto *menu = qobject_cast<LvMenu *>(object.get());
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("top"));
    QVERIFY(!menu->isVisible());

    // The QML children appear as actions of the native menu, and a nested LvMenu as an action that
    // carries a menu of its own. The prefix added below tells the two apart.
    const QList<QAction *> actions = menu->popupMenu()->actions();
    QStringList texts;
    for (QAction *action : actions)
        texts << (action->menu() ? QStringLiteral("menu:") : QString()) + action->text();
    QCOMPARE(texts,
        QStringList({QStringLiteral("Open"), QStringLiteral("Settings"),
            QStringLiteral("menu:More"), QStringLiteral("Quit")}));
    QCOMPARE(actions.at(2)->menu()->actions().size(), 1);
    // The size is known although the menu has not been shown yet.
    QCOMPARE(menu->size(), QSizeF(menu->popupMenu()->sizeHint()));

    // Entries added later are not taken.
    QAction late(QStringLiteral("late"), menu);
    // A QAction that merely has the menu as its parent leaves the four entries as they are. It is
    // destroyed at the end of this function before the menu, so the parent never deletes it.
    QCOMPARE(menu->popupMenu()->actions().size(), 4);
}

namespace {

// The room between the right end of the menu's text and the menu's right edge, in pixels of the
// grabbed image; -1 without text.
int textRoomOnRight(QMenu *menu)
{
    // grab() renders the menu into an image without opening it on the screen.
    const QImage shot = menu->grab().toImage();
    if (shot.isNull())
        return -1;
    // The text's pixels: far from the panel's colour just inside its top edge.
    const QColor background = shot.pixelColor(shot.width() / 2, 2);
    int right = -1;
    // Three pixels are left out on each side, so that the menu's frame is not taken for text.
    for (int y = 3; y < shot.height() - 3; ++y) {
        for (int x = 3; x < shot.width() - 3; ++x) {
            // The differences of the three channels are added up and must exceed 200, which passes
            // over faint edges of smoothed glyphs. On white, a grey of 180 gives 3 * 75 = 225 and
            // counts, while 190 gives 195 and does not.
            const QColor c = shot.pixelColor(x, y);
            if (qAbs(c.red() - background.red()) + qAbs(c.green() - background.green())
                    + qAbs(c.blue() - background.blue())
                > 200)
                right = qMax(right, x);
        }
    }
    // Pixels are numbered from 0: in an image 200 wide with text up to column 179, 20 columns
    // remain.
    return right < 0 ? -1 : shot.width() - 1 - right;
}

} // namespace

// The tray menu shows "Minimize" instead of "Open" while the window is up: the longer entry,
// shown after the menu was built, gets the room of a menu built with it.
void TestLvSystemTrayIcon::menuFitsEntryShownLater()
{
    std::unique_ptr<QObject> object = create(R"(
LvMenu {
    LvMenuItem { text: "Open Lumivane 2" }
    LvMenuItem { text: "Minimize Lumivane 2"; visible: false }
    LvMenuItem { text: "Quit Lumivane 2" }
}
)");
    // The reference has the same three entries, but the longer one is visible from the start, so
    // its layout is what the changed menu has to reach.
    std::unique_ptr<QObject> built = create(R"(
LvMenu {
    LvMenuItem { text: "Open Lumivane 2"; visible: false }
    LvMenuItem { text: "Minimize Lumivane 2" }
    LvMenuItem { text: "Quit Lumivane 2" }
}
)");
    auto *menu = qobject_cast<LvMenu *>(object.get());
    auto *reference = qobject_cast<LvMenu *>(built.get());
    QVERIFY(menu && reference);
    const QList<QAction *> actions = menu->popupMenu()->actions();
    QCOMPARE(actions.size(), 3);
    // Visibility is switched on the native actions themselves. From here on both menus show the
    // same two entries.
    actions.at(0)->setVisible(false);
    actions.at(1)->setVisible(true);

    // This compares the actual sizes and not the size hints, so the menu must have been resized
    // when its entries changed, without being opened.
    QCOMPARE(menu->popupMenu()->size(), reference->popupMenu()->size());
    QCOMPARE(menu->size(), QSizeF(menu->popupMenu()->size()));
    const int room = textRoomOnRight(menu->popupMenu());
    // Checked first, because two menus without text would both give -1 and compare as equal.
    QVERIFY2(room >= 0, "no text drawn");
    QCOMPARE(room, textRoomOnRight(reference->popupMenu()));
}

void TestLvSystemTrayIcon::popupByMode_data()
{
    QTest::addColumn<bool>("trayMode");
    QTest::addColumn<bool>("nativeShown");

    QTest::newRow("own menu: opens the native menu") << false << true;
    QTest::newRow("tray menu: the desktop opens it") << true << false;
}

// popup() and hide() keep the LvMenu's own visible state in both modes; only the opening of the
// native menu depends on the mode.
void TestLvSystemTrayIcon::popupByMode()
{
    QFETCH(bool, trayMode);
    QFETCH(bool, nativeShown);

    std::unique_ptr<QObject> object = create("LvMenu { LvMenuItem { text: \"Open\" } }");
    auto *menu = qobject_cast<LvMenu *>(object.get());
    QVERIFY(menu);
    LvSystemTrayIcon icon;
    // Giving the menu to an icon is what switches it to tray mode.
    if (trayMode)
        icon.setMenu(menu);
    QCOMPARE(menu->isTrayMode(), trayMode);

    menu->popup(QPoint(100, 100));
    // Visible in tray mode as well, although the native menu stays closed there.
    QVERIFY(menu->isVisible());
    QCOMPARE(menu->popupMenu()->isVisible(), nativeShown);
    menu->hide();
    QVERIFY(!menu->isVisible());
    QVERIFY(!menu->popupMenu()->isVisible());
}

// Follows the relay from the native menu's aboutToShow, through the LvMenu's
// aboutToShowContextMenu, to the icon's trayIconActivated.
void TestLvSystemTrayIcon::trayMenuRelaysAndActivates()
{
    std::unique_ptr<QObject> object = create("LvMenu { LvMenuItem { text: \"Open\" } }");
    auto *menu = qobject_cast<LvMenu *>(object.get());
    QVERIFY(menu);
    LvSystemTrayIcon icon;
    icon.setMenu(menu);
    QCOMPARE(icon.contextMenu(), menu->popupMenu());

    // Moves the pointer to a distinctive place, so that the anchor does not match by being zero.
    // The check below compares with the cursor's real position, which also holds where the
    // platform does not move the pointer.
    QCursor::setPos(123, 45);
    QSignalSpy activated(&icon, &LvSystemTrayIcon::trayIconActivated);
    QSignalSpy shown(menu, &LvMenu::aboutToShowContextMenu);
    // Emitting the signal by hand plays the desktop's part, since in tray mode the program does
    // not open the menu itself.
    Q_EMIT menu->popupMenu()->aboutToShow();
    QCOMPARE(shown.count(), 1);
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.at(0).at(0).value<LvSystemTrayIcon::Reason>(), LvSystemTrayIcon::Context);
    // No tray host reports the icon's geometry here: the anchor is where the pointer clicked.
    QCOMPARE(activated.at(0).at(1).toPoint(), QCursor::pos());

    // Out of the tray the relay stops.
    icon.setMenu(nullptr);
    QVERIFY(!menu->isTrayMode());
    QVERIFY(!icon.contextMenu());
    // Nothing may arrive any more, so both counts keep the value 1 from the first emission.
    Q_EMIT menu->popupMenu()->aboutToShow();
    QCOMPARE(shown.count(), 1);
    QCOMPARE(activated.count(), 1);
}

// The icon does not own its menu, so the menu can be destroyed while still set. The icon must then
// forget it, along with the native context menu.
void TestLvSystemTrayIcon::destroyedMenuLeavesNoContextMenu()
{
    std::unique_ptr<QObject> first = create("LvMenu { LvMenuItem { text: \"Open\" } }");
    std::unique_ptr<QObject> second = create("LvMenu { LvMenuItem { text: \"Quit\" } }");
    LvSystemTrayIcon icon;
    icon.setMenu(qobject_cast<LvMenu *>(first.get()));
    QSignalSpy changed(&icon, &LvSystemTrayIcon::menuChanged);

    first.reset();
    QVERIFY(!icon.menu());
    QVERIFY(!icon.contextMenu());
    // The destruction alone must announce the change, exactly once, without a call to setMenu().
    QCOMPARE(changed.count(), 1);

    // The icon must not touch the destroyed menu when it takes the next one.
    auto *next = qobject_cast<LvMenu *>(second.get());
    icon.setMenu(next);
    QCOMPARE(icon.menu(), next);
    QCOMPARE(icon.contextMenu(), next->popupMenu());
    QVERIFY(next->isTrayMode());
}

void TestLvSystemTrayIcon::showMessageLogs()
{
    LvSystemTrayIcon icon;
    // Drops what earlier tests logged, so that the match can come only from the call below.
    LogCapture::clear();
    icon.showMessage(QStringLiteral("Monitor disconnected"));
    QVERIFY(LogCapture::contains(
        QStringLiteral("[LvSystemTrayIcon] show message Monitor disconnected")));
}

// The menus are widgets, so the test needs a QApplication, which this macro creates when the
// widgets module is in use.
QTEST_MAIN(TestLvSystemTrayIcon)
#include "tst_lvsystemtrayicon.moc"
