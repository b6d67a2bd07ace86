/*
 * Drives the partition view's full-screen editor with simulated mouse input on a real window, then
 * checks the cells, the highlighted line and what is saved. init() builds a new view for each test
 * row and cleanup() drops it. openEditor() imports a layout if one is given, sets the type, starts
 * adjusting and waits for the window to fill the screen; from then on window pixels are layout
 * fractions times 1920 or 1080. A press, move and release shifts a line, and
 * finishCustomPartitions saves or drops the result. The pixel values hold for that screen size
 * alone, which initTestCase checks first.
 */
#include "lvpartitionview.h"
#include "partitiontesting.h"
#include "testxserver.h"
#include "torvellineshape.h"
#include "torvelrectshape.h"
#include "torvelsolidshapeborder.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using Type = LvPartitionView::PartitionType;

// A button of the editor, as the widget hands it over: counts the presses it gets.
class Button : public QQuickItem
{
public:
    int presses = 0;

    // A QQuickItem accepts no mouse buttons by default; without this the press would never arrive.
    Button() { setAcceptedMouseButtons(Qt::LeftButton); }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        event->accept();
    }
};

} // namespace

// The editor face maximised on a 1920x1080 screen under openbox, its lines dragged with the
// mouse.
class TestLvPartitionViewEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void dragLine_data();
    void dragLine();
    void saveTargets_data();
    void saveTargets();
    void cancelKeepsTheLayout();
    void ignoredCalls();
    void buttonsGetTheClicks();
    void resetView();

private:
    // The editor of the type over the whole screen.
    void openEditor(Type type, const QStringList &custom = {});

    std::unique_ptr<LvPartitionView> m_view;
};

void TestLvPartitionViewEditor::initTestCase()
{
    QCOMPARE(TestXServer::kind(), QStringLiteral("xvfb-wm"));
    // The whole screen must be available: a panel taking part of it would make a maximised window
    // smaller than the cells expected below.
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1920, 1080));
}

void TestLvPartitionViewEditor::init()
{
    m_view = std::make_unique<LvPartitionView>(nullptr);
    m_view->setTargetScreen(QGuiApplication::primaryScreen());
}

void TestLvPartitionViewEditor::cleanup()
{
    // Runs after a failed test as well, so its window does not stay open under the next one.
    m_view.reset();
}

// A failed check in this helper returns from the helper alone; the calling test goes on. The
// import comes before setType so that a custom type already has its layout.
void TestLvPartitionViewEditor::openEditor(Type type, const QStringList &custom)
{
    if (!custom.isEmpty())
        m_view->importCustomPartitions(type, custom);
    m_view->setType(type);
    QSignalSpy adjusting(m_view.get(), &LvPartitionView::isAdjustingChanged);
    m_view->adjustCustomPartitions();
    QCOMPARE(adjusting.size(), 1);
    QVERIFY(m_view->isAdjusting());
    QVERIFY(!(m_view->flags() & Qt::WindowTransparentForInput));
    QVERIFY(!(m_view->flags() & Qt::WindowDoesNotAcceptFocus));
    // The window manager resizes the window in its own time, and the cells follow the new size, so
    // both are waited for.
    QTRY_COMPARE_WITH_TIMEOUT(m_view->geometry(), QRect(0, 0, 1920, 1080), 30000);
    const QList<QRectF> layout = m_view->layout(type);
    QList<QRectF> expected;
    for (const QRectF &cell : layout)
        expected.append(
            QRectF(1920 * cell.x(), 1080 * cell.y(), 1920 * cell.width(), 1080 * cell.height()));
    QTRY_COMPARE_WITH_TIMEOUT(cellRects(*m_view), expected, 30000);
    for (TorvelRectShape *cell : m_view->cellItems()) {
        QCOMPARE(cell->color(), QColor::fromRgba64(0xffff, 0xffff, 0xffff, 0x9999));
        QCOMPARE(cell->border()->width(), 3.0);
    }
}

void TestLvPartitionViewEditor::dragLine_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("custom"); // stored as the first custom layout
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("move");
    QTest::addColumn<QLineF>("line"); // picked up; null: none
    QTest::addColumn<QList<double>>("range"); // lower, upper
    QTest::addColumn<QList<QRectF>>("cells"); // after the release

    const int halves = LvPartitionView::PartitionTypeHorizontal_1_1;
    const int fourths = LvPartitionView::PartitionTypeHorizontal_2_2;
    const int custom = LvPartitionView::PartitionTypeCustom_1;
    // The drag keeps cells at least 100 wide, so the line at 960 can go from 0 + 100 to 1920 - 100
    // = 1820. The press is 40 away from it, and the release at 50 is held at 100.
    QTest::newRow("halves, pressed near the line, released far left")
        << halves << QStringList() << QPoint(1000, 500) << QPoint(50, 500)
        << QLineF(960, 0, 960, 1080) << QList<double>{100, 1820}
        << QList<QRectF>{{0, 0, 100, 1080}, {100, 0, 1820, 1080}};
    QTest::newRow("halves, released far right")
        << halves << QStringList() << QPoint(920, 100) << QPoint(1900, 100)
        << QLineF(960, 0, 960, 1080) << QList<double>{100, 1820}
        << QList<QRectF>{{0, 0, 1820, 1080}, {1820, 0, 100, 1080}};
    // 40 pixels away was near enough in the rows above; 51 is too far, so nothing is picked up and
    // the cells stay.
    QTest::newRow("halves, pressed 51 away")
        << halves << QStringList() << QPoint(1011, 500) << QPoint(50, 500) << QLineF()
        << QList<double>() << QList<QRectF>{{0, 0, 960, 1080}, {960, 0, 960, 1080}};
    QTest::newRow("fourths, the vertical line moves all four")
        << fourths << QStringList() << QPoint(1000, 300) << QPoint(1200, 300)
        << QLineF(960, 0, 960, 1080) << QList<double>{100, 1820}
        << QList<QRectF>{
               {0, 0, 1200, 540}, {0, 540, 1200, 540}, {1200, 0, 720, 540}, {1200, 540, 720, 540}};
    QTest::newRow("fourths, the horizontal line moves all four")
        << fourths << QStringList() << QPoint(300, 560) << QPoint(300, 700)
        << QLineF(0, 540, 1920, 540) << QList<double>{100, 980}
        << QList<QRectF>{
               {0, 0, 960, 700}, {0, 700, 960, 380}, {960, 0, 960, 700}, {960, 700, 960, 380}};
    // In pixels the rows are 270, 540 and 270 high. The full-width row in the middle parts the
    // line at x 960 into two runs, from 0 to 270 and from 810 to 1080; dragging the upper one
    // leaves the lower pair at 960.
    const QStringList middleRow{u"0,0,0.5,0.25"_qs, u"0.5,0,0.5,0.25"_qs, u"0,0.25,1,0.5"_qs,
        u"0,0.75,0.5,0.25"_qs, u"0.5,0.75,0.5,0.25"_qs};
    QTest::newRow("a full-width middle row: the upper run alone")
        << custom << middleRow << QPoint(1000, 100) << QPoint(1100, 100) << QLineF(960, 0, 960, 270)
        << QList<double>{100, 1820}
        << QList<QRectF>{{0, 0, 1100, 270}, {1100, 0, 820, 270}, {0, 270, 1920, 540},
               {0, 810, 960, 270}, {960, 810, 960, 270}};
    // Two cells of 96 beside the line: no position leaves both 100 wide.
    QTest::newRow("no room beside the line: refused")
        << custom << QStringList{u"0,0,0.05,1"_qs, u"0.05,0,0.05,1"_qs, u"0.1,0,0.9,1"_qs}
        << QPoint(100, 500) << QPoint(150, 500) << QLineF() << QList<double>{100, 92}
        << QList<QRectF>{{0, 0, 96, 1080}, {96, 0, 96, 1080}, {192, 0, 1728, 1080}};
}

void TestLvPartitionViewEditor::dragLine()
{
    QFETCH(int, type);
    QFETCH(QStringList, custom);
    QFETCH(QPoint, press);
    QFETCH(QPoint, move);
    QFETCH(QLineF, line);
    QFETCH(QList<double>, range);
    QFETCH(QList<QRectF>, cells);

    openEditor(Type(type), custom);
    // Asks the view for the limits before the mouse is used. In the last row the line at 96 gets
    // lower 0 + 100 = 100 and upper 192 - 100 = 92: a range with no room in it, so the press below
    // must not pick the line up.
    if (!range.isEmpty()) {
        const QLineF near = m_view->nearestMovableLine(press);
        LvPartitionView::AdjustRange bounds;
        m_view->updateAdjustRange(near, bounds);
        QCOMPARE(bounds.lower, range.at(0));
        QCOMPARE(bounds.upper, range.at(1));
    }
    QSignalSpy adjusted(m_view.get(), &LvPartitionView::isAdjustedChanged);
    TorvelLineShape *item = m_view->lineItem();
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, press);
    QCOMPARE(item->isVisible(), !line.isNull());
    if (!line.isNull()) {
        // The highlight lies on the line itself and not under the pointer: a press at 1000 shows
        // it at 960.
        QCOMPARE(QLineF(item->startPoint(), item->endPoint()), line);
        QCOMPARE(item->strokeColor(), QColor(9, 123, 248));
        QCOMPARE(item->strokeWidth(), 6.0);
    }
    QTest::mouseMove(m_view.get(), move);
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, move);
    QVERIFY(!item->isVisible());
    QCOMPARE(cellRects(*m_view), cells);
    QCOMPARE(m_view->isAdjusted(), !line.isNull());
    QCOMPARE(adjusted.size(), line.isNull() ? 0 : 1);
    // 96 and not 100, because the row without room keeps its two cells of 96.
    for (const QRectF &cell : std::as_const(cells))
        QVERIFY(cell.width() >= 96 && cell.height() >= 96);
}

void TestLvPartitionViewEditor::saveTargets_data()
{
    // The first free custom type is taken, Custom_1 before Custom_2. With both in use, Custom_2 is
    // overwritten.
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<int>("saved");
    QTest::newRow("none stored") << QList<int>() << int(LvPartitionView::PartitionTypeCustom_1);
    QTest::newRow("the first stored") << QList<int>{LvPartitionView::PartitionTypeCustom_1}
                                      << int(LvPartitionView::PartitionTypeCustom_2);
    QTest::newRow("the second stored") << QList<int>{LvPartitionView::PartitionTypeCustom_2}
                                       << int(LvPartitionView::PartitionTypeCustom_1);
    QTest::newRow("both stored: the second overwritten") << QList<int>{
        LvPartitionView::PartitionTypeCustom_1,
        LvPartitionView::PartitionTypeCustom_2} << int(LvPartitionView::PartitionTypeCustom_2);
}

void TestLvPartitionViewEditor::saveTargets()
{
    QFETCH(QList<int>, stored);
    QFETCH(int, saved);

    // The stored layout is one whole-screen cell, so a type that was overwritten can be told apart
    // by the two cells saved later.
    for (int type : std::as_const(stored))
        m_view->importCustomPartitions(Type(type), {u"0,0,1,1"_qs});
    openEditor(LvPartitionView::PartitionTypeHorizontal_1_1);
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, QPoint(1000, 500));
    QTest::mouseMove(m_view.get(), QPoint(50, 500));
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, QPoint(50, 500));

    QSignalSpy changed(m_view.get(), &LvPartitionView::customPartitionsChanged);
    QSignalSpy available(m_view.get(), &LvPartitionView::availableTypesChanged);
    // ignoreMessage also demands the message: the test fails if it does not come. It has to be set
    // before the call.
    QTest::ignoreMessage(QtInfoMsg, "[LvPartitionView] finishCustomPartitions: true");
    m_view->finishCustomPartitions(true);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).value<Type>(), Type(saved));
    QCOMPARE(LvPartitionView::stringListToFractions(changed.at(0).at(1).toStringList()),
        (QList<QRectF>{{0, 0, 100.0 / 1920, 1}, {100.0 / 1920, 0, 1820.0 / 1920, 1}}));
    // Emitted also when both were stored and the set of types stays the same.
    QCOMPARE(available.size(), 1);
    QCOMPARE(m_view->layout(Type(saved)),
        (QList<QRectF>{{0, 0, 100.0 / 1920, 1}, {100.0 / 1920, 0, 1820.0 / 1920, 1}}));
    QVERIFY(m_view->availableTypes().contains(Type(saved)));
    QVERIFY(!m_view->isAdjusting());
    QVERIFY(!m_view->isVisible());
    QVERIFY(m_view->flags() & Qt::WindowTransparentForInput);
    QCOMPARE(m_view->type(), LvPartitionView::PartitionTypeHorizontal_1_1);
    // Back to the panel's size and cells.
    QTRY_COMPARE_WITH_TIMEOUT(m_view->size(), QSize(128, 101), 30000);
    // In the panel the cells fill 80 by 60 pixels from 24,25: each half is 40 wide, so the second
    // starts at 64.
    QTRY_COMPARE_WITH_TIMEOUT(
        cellRects(*m_view), (QList<QRectF>{{24, 25, 40, 60}, {64, 25, 40, 60}}), 30000);
    for (TorvelRectShape *cell : m_view->cellItems())
        QCOMPARE(cell->border()->width(), 2.0);
}

void TestLvPartitionViewEditor::cancelKeepsTheLayout()
{
    openEditor(LvPartitionView::PartitionTypeHorizontal_1_1);
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, QPoint(1000, 500));
    QTest::mouseMove(m_view.get(), QPoint(400, 500));
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, QPoint(400, 500));
    QVERIFY(m_view->isAdjusted());
    QSignalSpy changed(m_view.get(), &LvPartitionView::customPartitionsChanged);
    const QList<Type> types = m_view->availableTypes();
    m_view->finishCustomPartitions(false);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(m_view->availableTypes(), types);
    // The drag moved cells in the window; the layout behind them is still the built-in one.
    QCOMPARE(m_view->layout(LvPartitionView::PartitionTypeHorizontal_1_1),
        LvPartitionView::builtInLayout(LvPartitionView::PartitionTypeHorizontal_1_1));
    QVERIFY(!m_view->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(
        cellRects(*m_view), (QList<QRectF>{{24, 25, 40, 60}, {64, 25, 40, 60}}), 30000);
}

void TestLvPartitionViewEditor::ignoredCalls()
{
    QSignalSpy removed(m_view.get(), &LvPartitionView::customPartitionsRemoved);
    QSignalSpy available(m_view.get(), &LvPartitionView::availableTypesChanged);
    // A built-in layout cannot be removed: the call ends without a signal.
    m_view->removeCustomPartitions(LvPartitionView::PartitionTypeHorizontal_2_2);
    QCOMPARE(removed.size(), 0);
    QCOMPARE(available.size(), 0);
    m_view->setType(LvPartitionView::PartitionTypeNone);
    m_view->adjustCustomPartitions();
    QVERIFY(!m_view->isAdjusting());
    QVERIFY(!m_view->isVisible());

    // A stored custom layout removed: gone from the map, the type back to halves.
    m_view->importCustomPartitions(LvPartitionView::PartitionTypeCustom_2, {u"0,0,1,1"_qs});
    m_view->setType(LvPartitionView::PartitionTypeCustom_2);
    QTest::ignoreMessage(QtInfoMsg,
        "[LvPartitionView] removeCustomPartition: LvPartitionView::PartitionTypeCustom_2");
    m_view->removeCustomPartitions(LvPartitionView::PartitionTypeCustom_2);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(available.size(), 1);
    QVERIFY(!m_view->availableTypes().contains(LvPartitionView::PartitionTypeCustom_2));
    QCOMPARE(m_view->type(), LvPartitionView::PartitionTypeHorizontal_1_1);
}

void TestLvPartitionViewEditor::buttonsGetTheClicks()
{
    auto *button = new Button;
    // The button covers x 900 to 1020 and y 400 to 440, so the press at 960,420 hits it and the
    // line together.
    button->setPosition(QPointF(900, 400));
    button->setSize(QSizeF(120, 40));
    // The view becomes the QObject parent and so deletes the button with itself; its content item
    // becomes the visual parent, which puts the button in the window.
    m_view->initView({button});
    QCOMPARE(button->parent(), m_view.get());
    QCOMPARE(button->parentItem(), m_view->contentItem());
    openEditor(LvPartitionView::PartitionTypeHorizontal_1_1);
    // On the line: the line is picked up and the button still gets the press.
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, QPoint(960, 420));
    QVERIFY(m_view->lineItem()->isVisible());
    QCOMPARE(button->presses, 1);
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, QPoint(960, 420));
}

void TestLvPartitionViewEditor::resetView()
{
    QPointer<QQuickItem> item = new QQuickItem;
    m_view->initView({item.data()});
    openEditor(LvPartitionView::PartitionTypeHorizontal_1_1);
    // The view lets the item go at once, hidden and without a parent, but deletes it later: a
    // QPointer turns null when that happens, and the QTRY check runs the event loop for it.
    m_view->resetView();
    QVERIFY(!m_view->isAdjusting());
    QVERIFY(m_view->overlayItems().isEmpty());
    QVERIFY(item);
    QVERIFY(!item->isVisible());
    QCOMPARE(item->parent(), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!item, 30000);
}

int main(int argc, char *argv[])
{
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    // By default Qt quits once the last window closes, and these tests close their one window
    // again and again.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    TestLvPartitionViewEditor test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvpartitionview_editor.moc"
