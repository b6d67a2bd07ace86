/*
 * Drives the drag panel by emitting the platform's drag and release signals itself, then compares
 * the panel's place, its cells, their colours and the preview window with fixed numbers. The
 * numbers depend on the output arrangement, so a test picks one or two outputs through
 * useScreens() before it builds its view, and cleanup() brings both back. A drag shows and places
 * the panel, later drags move only the highlight and the preview, and a release hides everything.
 * The same view is also tested while inactive, while being edited and while an output disappears
 * under it.
 */
#include "lvpartitionview.h"
#include "partitiontesting.h"
#include "lvplatformnotifications.h"
#include "testxserver.h"
#include "torvelrectshape.h"
#include "torvelsolidshapeborder.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Returns null when no screen has the name, which useScreens() uses to find out whether the first
// output is present.
QScreen *screenNamed(const QString &name)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

// A cell's rectangle of the screen's available area, from fractions of it.
QRectF part(QScreen *screen, const QRectF &fraction)
{
    // For an area of 1920x1080 at x 1920, the fraction (0.5, 0, 0.5, 1) gives (2880, 0, 960,
    // 1080).
    const QRectF area(screen->availableGeometry());
    return QRectF(area.x() + fraction.x() * area.width(), area.y() + fraction.y() * area.height(),
        fraction.width() * area.width(), fraction.height() * area.height());
}

// Emits what the platform layer emits while another application's window is dragged.
void drag(const QPointF &point)
{
    // The tests look at the view right after this returns, so they rely on the view handling the
    // signal directly and not through a queued connection. release() sends the same first
    // argument, as for one and the same window.
    Q_EMIT LvPlatformNotifications::instance()->activeAppDragged(4242, point);
}

void release(const QPointF &point)
{
    Q_EMIT LvPlatformNotifications::instance()->activeAppReleased(4242, point);
}

// The global point at the centre of the view's cell.
QPointF cellCentre(const LvPartitionView &view, int index)
{
    // The cell's position counts from the window's corner, since its parent is the content item,
    // as geometry() checks. With the panel at (884, 510), a cell at (168, 25) of 40x60 has its
    // centre at (1072, 565). It is worked out from the current items, so call it again after the
    // layout changes.
    const TorvelRectShape *cell = view.cellItems().at(index);
    return QPointF(view.position()) + cell->position()
        + QPointF(cell->width() / 2, cell->height() / 2);
}

// The output names as the X server reports them to Qt; the first stays on in both arrangements.
const QString First = QStringLiteral("DUMMY0");
const QString Second = QStringLiteral("DUMMY1");

} // namespace

// The drag panel on the two 1920x1080 outputs of the Xorg dummy server, fed the platform's drag
// events by the test.
class TestLvPartitionViewXorg : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void geometry_data();
    void geometry();
    void placedOncePerDrag();
    void hoverAndRelease();
    void ignored_data();
    void ignored();
    void screenRemovedDuringDrag();

private:
    // Both outputs on, or the second one off; waits until the application sees it.
    void useScreens(int count);
};

void TestLvPartitionViewXorg::initTestCase()
{
    QCOMPARE(TestXServer::kind(), QStringLiteral("xorg-dummy"));
    useScreens(2);
}

// Runs after each data row too, also after a failed one, so a test that switched the second output
// off does not affect the next.
void TestLvPartitionViewXorg::cleanup()
{
    useScreens(2);
}

void TestLvPartitionViewXorg::useScreens(int count)
{
    // Nothing is switched when the wanted arrangement is already there, which makes the calls from
    // cleanup() cheap.
    if (QGuiApplication::screens().size() == count && screenNamed(First))
        return;
    QString error;
    QVERIFY2(
        TestXServer::setSecondOutput(count == 2 ? TestXServer::RightOf : TestXServer::Off, &error),
        qPrintable(error));
    // The wait runs the event loop, through which the application learns of the changed outputs.
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::screens().size(), count, 30000);
    // The second screen may be counted before it has its final place. The global coordinates in
    // the tests need it at x 1920, right of the first.
    if (count == 2)
        QTRY_COMPARE_WITH_TIMEOUT(screenNamed(Second)->geometry().x(), 1920, 30000);
}

void TestLvPartitionViewXorg::geometry_data()
{
    // Each screen is an 80x60 box in the panel, with 24 pixels beside and between the boxes: 24 +
    // 80 + 24 = 128 wide for one screen, 24 + 80 + 24 + 80 + 24 = 232 for two. The target screen's
    // box is divided by the layout, so halves are 40 wide and thirds 80 / 3; another screen's box
    // is a single cell for its whole area.
    QTest::addColumn<int>("screens");
    QTest::addColumn<QString>("target"); // empty: no target screen
    QTest::addColumn<int>("type");
    QTest::addColumn<QSize>("panel");
    QTest::addColumn<QList<QRectF>>("cells");
    // Per cell index: the screen it stands for (-1: an index that fits no cell) and the part of
    // that screen's available area.
    QTest::addColumn<QList<int>>("globalScreens");
    // A -1 stands at the index just past the last cell, and its part is left empty because it is
    // not read.
    QTest::addColumn<QList<QRectF>>("globalParts");

    const QRectF whole(0, 0, 1, 1);
    const QRectF left(0, 0, 0.5, 1);
    const QRectF right(0.5, 0, 0.5, 1);
    QTest::newRow("one screen, halves")
        << 1 << First << int(LvPartitionView::PartitionTypeHorizontal_1_1) << QSize(128, 101)
        << QList<QRectF>{{24, 25, 40, 60}, {64, 25, 40, 60}} << QList<int>{0, 0, -1}
        << QList<QRectF>{left, right, {}};
    QTest::newRow("two screens, the second halved")
        << 2 << Second << int(LvPartitionView::PartitionTypeHorizontal_1_1) << QSize(232, 101)
        << QList<QRectF>{{24, 25, 80, 60}, {128, 25, 40, 60}, {168, 25, 40, 60}}
        << QList<int>{0, 1, 1, -1} << QList<QRectF>{whole, left, right, {}};
    QTest::newRow("two screens, the first in fourths")
        << 2 << First << int(LvPartitionView::PartitionTypeHorizontal_2_2) << QSize(232, 101)
        << QList<QRectF>{{24, 25, 40, 30}, {24, 55, 40, 30}, {64, 25, 40, 30}, {64, 55, 40, 30},
               {128, 25, 80, 60}}
        << QList<int>{0, 0, 0, 0, 1, -1}
        << QList<QRectF>{{0, 0, 0.5, 0.5}, {0, 0.5, 0.5, 0.5}, {0.5, 0, 0.5, 0.5},
               {0.5, 0.5, 0.5, 0.5}, whole, {}};
    QTest::newRow("two screens, thirds")
        << 2 << Second << int(LvPartitionView::PartitionTypeHorizontal_1_1_1) << QSize(232, 101)
        << QList<QRectF>{{24, 25, 80, 60}, {128, 25, 80.0 / 3, 60},
               {128 + 80.0 / 3, 25, 80.0 / 3, 60}, {128 + 160.0 / 3, 25, 80.0 / 3, 60}}
        << QList<int>{0, 1, 1, 1}
        << QList<QRectF>{
               whole, {0, 0, 1.0 / 3, 1}, {1.0 / 3, 0, 1.0 / 3, 1}, {2.0 / 3, 0, 1.0 / 3, 1}};
    // Without a target no box is divided, so the chosen type has no effect on the cells.
    QTest::newRow("no target screen")
        << 2 << QString() << int(LvPartitionView::PartitionTypeHorizontal_1_1) << QSize(232, 101)
        << QList<QRectF>{{24, 25, 80, 60}, {128, 25, 80, 60}} << QList<int>{0, 1, -1}
        << QList<QRectF>{whole, whole, {}};
    // The target screen contributes no cell here, so index 0 already belongs to the second screen.
    QTest::newRow("custom type without cells")
        << 2 << First << int(LvPartitionView::PartitionTypeCustom_1) << QSize(232, 101)
        << QList<QRectF>{{128, 25, 80, 60}} << QList<int>{1, -1} << QList<QRectF>{whole, {}};
}

void TestLvPartitionViewXorg::geometry()
{
    QFETCH(int, screens);
    QFETCH(QString, target);
    QFETCH(int, type);
    QFETCH(QSize, panel);
    QFETCH(QList<QRectF>, cells);
    QFETCH(QList<int>, globalScreens);
    QFETCH(QList<QRectF>, globalParts);

    // The outputs are set before the view exists, so its first layout is made for the right number
    // of screens.
    useScreens(screens);
    LvPartitionView view(nullptr);
    if (!target.isEmpty())
        view.setTargetScreen(screenNamed(target));
    view.setType(LvPartitionView::PartitionType(type));
    QCOMPARE(view.size(), panel);
    QCOMPARE(cellRects(view), cells);
    for (TorvelRectShape *cell : view.cellItems()) {
        QCOMPARE(cell->color(), QColor(Qt::transparent));
        QCOMPARE(cell->border()->color(), QColor::fromRgba64(0, 0, 0, 0xd9d9));
        QCOMPARE(cell->border()->width(), 2.0);
        QCOMPARE(cell->joinStyle(), Qt::MiterJoin);
        QCOMPARE(cell->parentItem(), view.contentItem());
    }
    // The numbers in globalScreens are positions in this list, so the rows expect the first output
    // at 0 and the second at 1.
    const QList<QScreen *> all = QGuiApplication::screens();
    for (int i = 0; i < globalScreens.size(); ++i) {
        if (globalScreens.at(i) < 0) {
            const QByteArray warning
                = "Unable to get geometry with incorrect partitionIndex: " + QByteArray::number(i);
            // Has to be announced before the call that warns. Qt Test also fails the row if the
            // message never comes, so the warning itself is checked, with its index.
            QTest::ignoreMessage(QtWarningMsg, warning.constData());
            QCOMPARE(view.getGlobalGeometry(i), QRectF());
        } else {
            QCOMPARE(
                view.getGlobalGeometry(i), part(all.at(globalScreens.at(i)), globalParts.at(i)));
        }
    }
}

void TestLvPartitionViewXorg::placedOncePerDrag()
{
    useScreens(1);
    LvPartitionView view(nullptr);
    view.setTargetScreen(screenNamed(First));
    view.setActive(true);
    QCOMPARE(view.width(), 128);
    // The panel is centred under the pointer, 10 pixels below it: 500.7 - 64 = 436.7 and 300.6 +
    // 10 = 310.6. The fractions are there to show that the position is cut to (436, 310) and not
    // rounded to (437, 311).
    drag(QPointF(500.7, 300.6));
    QVERIFY(view.isVisible());
    QCOMPARE(view.position(), QPoint(436, 310));
    QCOMPARE(view.visibility(), QWindow::Windowed);
    // The pointer above the panel: not inside it.
    QCOMPARE(view.containsMouse(), false);
    // This point lies within the panel, which covers x 436 to 564 and y 310 to 411, so only the
    // hover state changes and the panel stays.
    drag(QPointF(520, 340));
    QCOMPARE(view.position(), QPoint(436, 310));
    QCOMPARE(view.containsMouse(), true);
    release(QPointF(520, 340));
    QVERIFY(!view.isVisible());
    // The next drag places it anew.
    drag(QPointF(900, 700));
    QCOMPARE(view.position(), QPoint(836, 710));
    release(QPointF(900, 700));
}

void TestLvPartitionViewXorg::hoverAndRelease()
{
    LvPartitionView view(nullptr);
    view.setTargetScreen(screenNamed(Second));
    view.setActive(true);
    const QColor theme(200, 30, 40);
    QSignalSpy themeSpy(&view, &LvPartitionView::themeColorChanged);
    view.setThemeColor(theme);
    // Setting the same colour again must not emit a second signal.
    view.setThemeColor(theme);
    QCOMPARE(themeSpy.size(), 1);
    // Created before the first drag, so the count further down covers the whole sequence.
    QSignalSpy containsSpy(&view, &LvPartitionView::containsMouseChanged);
    LvQuickWindow *preview = view.previewWindow();
    QCOMPARE(preview->color(), QColor::fromRgba64(0, 0, 0, 0x8080));

    drag(QPointF(1000, 500));
    // The panel is 232 wide with two screens, so its left edge is at 1000 - 116 = 884.
    QCOMPARE(view.position(), QPoint(884, 510));
    QVERIFY(!preview->isVisible());

    // One entry per cell: the first screen as a whole, then the two halves of the second.
    const QList<QColor> none(3, QColor(Qt::transparent));
    const auto fills = [&view] {
        QList<QColor> colors;
        for (const TorvelRectShape *cell : view.cellItems())
            colors.append(cell->color());
        return colors;
    };
    // One pointer position and what it should lead to: the index of the cell filled with the theme
    // colour, or -1, and the area the preview covers. An empty target means a hidden preview.
    struct Step
    {
        int cell; // -1: inside the panel, outside every cell; -2: outside the panel
        int hovered;
        QRectF target;
    };
    const QRectF secondRight = part(screenNamed(Second), QRectF(0.5, 0, 0.5, 1));
    const QRectF first = part(screenNamed(First), QRectF(0, 0, 1, 1));
    const QList<Step> steps{{2, 2, secondRight}, {0, 0, first}, {-1, -1, {}}, {-2, -1, {}}};
    for (const Step &step : steps) {
        QPointF point;
        if (step.cell >= 0)
            point = cellCentre(view, step.cell);
        else if (step.cell == -1)
            point = QPointF(view.position()) + QPointF(5, 5);
        else
            point = QPointF(view.position()) - QPointF(5, 5);
        drag(point);
        QCOMPARE(view.position(), QPoint(884, 510));
        QCOMPARE(view.containsMouse(), step.cell != -2);
        QList<QColor> expected = none;
        if (step.hovered >= 0)
            expected[step.hovered] = theme;
        QCOMPARE(fills(), expected);
        QCOMPARE(preview->isVisible(), step.target.isValid());
        if (step.target.isValid())
            QCOMPARE(preview->geometry(), step.target.toRect());
    }
    // One change on entering at the first step and one on leaving at the last. Moving between
    // cells or onto the margin must not emit.
    QCOMPARE(containsSpy.size(), 2);

    // Enters a cell again, so that the release has a highlight, a preview and a hover state to
    // clear.
    drag(cellCentre(view, 1));
    QVERIFY(preview->isVisible());
    QVERIFY(view.containsMouse());
    release(cellCentre(view, 1));
    QCOMPARE(fills(), none);
    QVERIFY(!view.containsMouse());
    QVERIFY(!preview->isVisible());
    QVERIFY(!view.isVisible());
}

void TestLvPartitionViewXorg::ignored_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("editing");
    QTest::newRow("inactive") << false << false;
    QTest::newRow("editing") << true << true;
}

void TestLvPartitionViewXorg::ignored()
{
    QFETCH(bool, active);
    QFETCH(bool, editing);

    LvPartitionView view(nullptr);
    view.setTargetScreen(screenNamed(First));
    view.setActive(active);
    if (editing) {
        view.adjustCustomPartitions();
        // Editing shows the window, so its geometry is recorded only once it is on screen;
        // otherwise a late placement could be taken for an effect of the drag.
        QVERIFY(QTest::qWaitForWindowExposed(&view, 30000));
    }
    const QRect before = view.geometry();
    const QPointF inside = cellCentre(view, 0);
    drag(inside);
    // Visible only because of editing: the inactive view must stay hidden, and the edited one must
    // neither hide nor move.
    QCOMPARE(view.isVisible(), editing);
    QCOMPARE(view.geometry(), before);
    QVERIFY(!view.previewWindow()->isVisible());
    QVERIFY(!view.containsMouse());
    // Rules out the hover fill alone and leaves open what other colour a cell has while it is
    // edited.
    for (const TorvelRectShape *cell : view.cellItems())
        QVERIFY(cell->color() != view.themeColor());
    // A release closes nothing it did not open.
    release(inside);
    QCOMPARE(view.isVisible(), editing);
    if (editing)
        view.finishCustomPartitions(false);
}

void TestLvPartitionViewXorg::screenRemovedDuringDrag()
{
    LvPartitionView view(nullptr);
    view.setTargetScreen(screenNamed(First));
    view.setActive(true);
    drag(QPointF(1000, 500));
    QVERIFY(view.isVisible());
    QCOMPARE(view.size(), QSize(232, 101));
    // Two halves of the target screen and one cell for the other screen.
    QCOMPARE(view.cellItems().size(), 3);

    useScreens(1);
    // The view may follow the screen change a little later than the application's screen list, so
    // its size and cells are waited for.
    QTRY_COMPARE_WITH_TIMEOUT(view.size(), QSize(128, 101), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(
        cellRects(view), (QList<QRectF>{{24, 25, 40, 60}, {64, 25, 40, 60}}), 30000);
    // The drag goes on with the new cells.
    drag(cellCentre(view, 1));
    QVERIFY(view.previewWindow()->isVisible());
    // With one screen left, index 1 is the right half of the first screen; a list of cells kept
    // from before the change would give a wrong area.
    QCOMPARE(view.previewWindow()->geometry(),
        part(screenNamed(First), QRectF(0.5, 0, 0.5, 1)).toRect());

    useScreens(2);
    QTRY_COMPARE_WITH_TIMEOUT(view.size(), QSize(232, 101), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(view.cellItems().size(), 3, 30000);
    // Index 2 exists again only because the second screen is back. The release must still end the
    // drag that began before both changes.
    release(cellCentre(view, 2));
    QVERIFY(!view.isVisible());
}

int main(int argc, char *argv[])
{
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    // The tests hide and destroy their windows again and again; without this, closing the last one
    // could make the application quit in the middle of a wait.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    TestLvPartitionViewXorg test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvpartitionview_xorg.moc"
