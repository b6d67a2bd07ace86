/*
 * Tests a line shape from its end points through to its pixels. Each test method that needs a
 * window makes its own ShapeScene, puts a line in it either in code or from QML, and reads back
 * geometry, scene graph nodes, hit results or probed colours. The paint tests use a subclass that
 * keeps the node from the latest paint, so a scene.grab() must come before that node is inspected.
 * The edge item tests follow who owns an item attached to an end of the line and when it is
 * deleted.
 */
#include "shapetesting.h"
#include "torvellineshape.h"
#include "torvelpolygon.h"

#include <QPointer>
#include <QSGGeometryNode>
#include <QSignalSpy>
#include <QtQml>

#include <cmath>

// A line that keeps the node it hands out.
class TestLine : public TorvelLineShape
{
public:
    using TorvelLineShape::TorvelLineShape;
    // Null until the first paint, and again after a paint that yields no node. The scene graph
    // owns the node, so it must not be deleted here.
    QSGNode *root = nullptr;

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override
    {
        // The base class decides whether to reuse, rebuild or drop the old node; its answer is
        // recorded and passed on unchanged.
        root = TorvelLineShape::updatePaintNode(oldNode, data);
        return root;
    }
};

using Make = std::function<TorvelLineShape *(ShapeScene &)>;
using Operation = std::function<void(TestLine &)>;
// Both function types serve as data columns, so a row can carry the code that makes or changes its
// line.
Q_DECLARE_METATYPE(Make)
Q_DECLARE_METATYPE(Operation)

static float *firstVertex(QSGNode *root)
{
    // The root must be non-null and its first child a geometry node, because the casts check
    // nothing. The result points into the live vertex data, so a write through it changes the node
    // itself.
    auto *n = static_cast<QSGGeometryNode *>(root->firstChild());
    return static_cast<float *>(n->geometry()->vertexData());
}

class TestTorvelLineShape : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void geometry_data();
    void geometry();
    void paintUpdates_data();
    void paintUpdates();
    void hitTests();
    void edgeItems();
    void goldens_data();
    void goldens();
};

void TestTorvelLineShape::initTestCase()
{
    qmlRegisterType<TorvelLineShape>("LvTest", 1, 0, "LvLineShape");
    const QString failure = openGLFailure();
    // A failure in initTestCase makes Qt Test skip the test methods, so the missing OpenGL is
    // reported once here.
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestTorvelLineShape::geometry_data()
{
    QTest::addColumn<Make>("make");
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<bool>("left");
    QTest::addColumn<bool>("top");
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("length");

    // Rows are built before a scene exists, so they store a function that geometry() later calls
    // with its scene. The content item owns the line.
    auto code = [](QPointF s, QPointF e) {
        return Make([s, e](ShapeScene &scene) {
            auto *line = new TorvelLineShape(scene.window.contentItem());
            line->setStartPoint(s);
            line->setEndPoint(e);
            return line;
        });
    };
    // Gives null when the loaded root is not a line, which geometry() verifies. Only the pointer
    // is captured, which suffices for string literals as they last for the whole run.
    auto qml = [](const char *source) {
        return Make([source](ShapeScene &scene) {
            return qobject_cast<TorvelLineShape *>(scene.load(QByteArray(source)));
        });
    };
    // The angle is that of the vector from start to end less 90 degrees: atan2(50, 100) is 26.57,
    // which gives -63.43. Swapping the points gives -153.43 - 90 = -243.43, so the value is not
    // brought back into a range of -180 to 180.
    QTest::newRow("made in code: (10, 10) to (110, 60)")
        << code({10, 10}, {110, 60}) << QPointF(10, 10) << QPointF(110, 60)
        << QRectF(10, 10, 100, 50) << true << true << -63.43494882292201 << 111.80339887498948;
    QTest::newRow("swapped: same box, flags false")
        << code({110, 60}, {10, 10}) << QPointF(110, 60) << QPointF(10, 10)
        << QRectF(10, 10, 100, 50) << false << false << -243.43494882292202 << 111.80339887498948;
    // With both points equal, atan2(0, 0) is 0, hence -90. Equal coordinates count as left and
    // top, so both flags are true.
    QTest::newRow("zero length: angle -90")
        << code({30, 30}, {30, 30}) << QPointF(30, 30) << QPointF(30, 30) << QRectF(30, 30, 0, 0)
        << true << true << -90.0 << 0.0;
    QTest::newRow("QML box only: corners become the points")
        << qml("LvLineShape { x: 5; y: 6; width: 40; height: 30 }") << QPointF(5, 6)
        << QPointF(45, 36) << QRectF(5, 6, 40, 30) << true << true << -53.13010235415598 << 50.0;
    QTest::newRow("QML points only, horizontal: height 0")
        << qml("LvLineShape { startPoint: Qt.point(10, 20); endPoint: Qt.point(50, 20) }")
        << QPointF(10, 20) << QPointF(50, 20) << QRectF(10, 20, 40, 0) << true << true << -90.0
        << 40.0;
    // The points turn about the centre of the box, (60, 35). The start lies at (-50, -25) from it,
    // which a quarter turn makes (25, -50), hence (85, -15). The box keeps its unrotated values.
    QTest::newRow("rotation 90: both points turn")
        << qml("LvLineShape { x: 10; y: 10; width: 100; height: 50; rotation: 90 }")
        << QPointF(85, -15) << QPointF(35, 85) << QRectF(10, 10, 100, 50) << true << true
        << 26.565051177077994 << 111.80339887498948;
    QTest::newRow("autoUpdatePoints false: the box stays") << Make([](ShapeScene &scene) {
        auto *line = new TorvelLineShape(scene.window.contentItem());
        // Must come before the points are set, or the first of them would already change the box.
        line->setAutoUpdatePoints(false);
        line->setStartPoint(QPointF(10, 10));
        line->setEndPoint(QPointF(110, 60));
        return line;
    }) << QPointF(10, 10) << QPointF(110, 60) << QRectF(0, 0, 0, 0)
                                                           << true << true << -63.43494882292201
                                                           << 111.80339887498948;
}

void TestTorvelLineShape::geometry()
{
    QFETCH(Make, make);
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    QFETCH(QRectF, box);
    QFETCH(bool, left);
    QFETCH(bool, top);
    QFETCH(double, angle);
    QFETCH(double, length);

    ShapeScene scene;
    TorvelLineShape *line = make(scene);
    QVERIFY(line);
    QCOMPARE(line->startPoint(), start);
    QCOMPARE(line->endPoint(), end);
    QCOMPARE(QRectF(line->position(), line->size()), box);
    QCOMPARE(line->startIsLeft(), left);
    QCOMPARE(line->startIsTop(), top);
    // The message prints 17 digits, enough to show a deviation near the tolerance of 1e-9.
    QVERIFY2(std::fabs(line->lineAngle() - angle) < 1e-9,
        qPrintable(QString::number(line->lineAngle(), 'g', 17)));
    QVERIFY(std::fabs(line->lineLength() - length) < 1e-9);
}

void TestTorvelLineShape::paintUpdates_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<bool>("rebuilt");
    QTest::addColumn<bool>("node");

    QTest::newRow("colour alone: paint only")
        << Operation([](TestLine &l) { l.setStrokeColor(Qt::blue); }) << false << true;
    // Both diagonals fill the box (20, 20, 100, 50), so position and size are the same at the next
    // paint. A rebuild that depended on the box alone would miss the change.
    QTest::newRow("diagonal flipped in the same box") << Operation([](TestLine &l) {
        l.setStartPoint(QPointF(20, 70));
        l.setEndPoint(QPointF(120, 20));
    }) << true << true;
    QTest::newRow("width") << Operation([](TestLine &l) { l.setStrokeWidth(6); }) << true << true;
    QTest::newRow("dash") << Operation([](TestLine &l) {
        l.setDashPattern({2, 1});
    }) << true << true;
    QTest::newRow("cap") << Operation([](TestLine &l) { l.setCapStyle(Qt::RoundCap); }) << true
                         << true;
    // Scaling the parent does not by itself ask the line to repaint, hence the explicit update().
    // The row then expects new geometry for the new scale.
    QTest::newRow("a parent's scale") << Operation([](TestLine &l) {
        l.parentItem()->setScale(2);
        l.update();
    }) << true << true;
    // For the rows without a node the rebuilt value is not looked at, as paintUpdates() returns
    // before comparing it.
    QTest::newRow("width 0: no node")
        << Operation([](TestLine &l) { l.setStrokeWidth(0); }) << true << false;
    QTest::newRow("transparent: no node")
        << Operation([](TestLine &l) { l.setStrokeColor(Qt::transparent); }) << true << false;
}

// Detects a rebuild by spoiling one vertex value: it survives a paint that reuses the geometry and
// is overwritten by one that fills it anew.
void TestTorvelLineShape::paintUpdates()
{
    QFETCH(Operation, operation);
    QFETCH(bool, rebuilt);
    QFETCH(bool, node);
    ShapeScene scene(200, 120);
    QVERIFY(scene.exposed);
    // Gives the line a parent of its own, whose scale an operation can change without touching the
    // content item. Being declared after the scene, it is destroyed first and takes the line with
    // it.
    QQuickItem holder(scene.window.contentItem());
    auto *line = new TestLine(&holder);
    line->setStartPoint(QPointF(20, 20));
    line->setEndPoint(QPointF(120, 70));
    line->setStrokeWidth(4);
    scene.grab();
    QVERIFY(line->root);
    // firstVertex() relies on this child being there.
    QCOMPARE(line->root->childCount(), 1);
    const float sentinel = 12345.f;
    // Written after the first grab, which creates the node, and before the operation, so that only
    // the second grab can replace it.
    firstVertex(line->root)[0] = sentinel;

    operation(*line);
    scene.grab();
    if (!node) {
        QVERIFY(!line->root);
        return;
    }
    QVERIFY(line->root);
    QCOMPARE(firstVertex(line->root)[0] == sentinel, !rebuilt);
}

void TestTorvelLineShape::hitTests()
{
    ShapeScene scene;
    auto *line = new TorvelLineShape(scene.window.contentItem());
    line->setStartPoint(QPointF(0, 50));
    line->setEndPoint(QPointF(100, 50));
    line->setStrokeWidth(2);
    // item coordinates: the segment runs (0, 0) to (100, 0); the band reaches 16 out
    QVERIFY(line->contains(QPointF(50, 15.9)));
    // The line is only 2 wide, so a hit depends on the wider band: 15.9 is in and 16.1 is out,
    // both sideways and past the ends.
    QVERIFY(!line->contains(QPointF(50, 16.1)));
    QVERIFY(line->contains(QPointF(115.9, 0)));
    QVERIFY(!line->contains(QPointF(116.1, 0)));
    const QRectF box(50, 10, 5, 5);
    // The box covers y from 10 to 15, inside the band. The one starting at y 17 below lies just
    // beyond it.
    QVERIFY(line->intersectsRect(box));
    QCOMPARE(line->intersectsRectFrom(line, box), line->intersectsRect(box));
    QVERIFY(!line->intersectsRect(QRectF(50, 17, 5, 5)));
    // from the content item the same box lies 50 higher: far from the band
    QVERIFY(!line->intersectsRectFrom(scene.window.contentItem(), box));
    // The line's item starts at y 50, so this box covers y from -10 to -5 in its coordinates,
    // within the band.
    QVERIFY(line->intersectsRectFrom(scene.window.contentItem(), QRectF(50, 40, 5, 5)));
    // The cast gives the null pointer its type; a null polygon must count as no intersection.
    QVERIFY(!line->intersectsPolygon(static_cast<TorvelPolygon *>(nullptr)));

    line->setEndPoint(QPointF(0, 50)); // zero length: a square of side 32 around the point
    QCOMPARE(line->lineLength(), 0.0);
    // This corner is about 22.5 from the point, so a circle of radius 16 would leave it out; only
    // a square takes it in.
    QVERIFY(line->contains(QPointF(15.9, -15.9)));
    QVERIFY(!line->contains(QPointF(16.1, 0)));
}

void TestTorvelLineShape::edgeItems()
{
    ShapeScene scene;
    auto *line = new TorvelLineShape(scene.window.contentItem());
    line->setStartPoint(QPointF(10, 10));
    line->setEndPoint(QPointF(110, 60));
    // The line is both visual and object parent here, which later decides that the item is
    // deleted. QPointer turns null on deletion, so the test can watch for it.
    QPointer<QQuickItem> owned = new QQuickItem(line);
    owned->setSize(QSizeF(10, 6));
    QSignalSpy changed(line, &TorvelLineShape::startItemChanged);
    line->setStartItem(owned);
    // Setting the same item again must not emit the signal a second time.
    line->setStartItem(owned);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(owned->parentItem(), line);
    QCOMPARE(owned->position(), QPointF(-5, -3)); // centred on the start (0, 0) in the line
    // The item is turned by the line's angle: the direction from start to end less 90 degrees.
    QVERIFY(std::fabs(owned->rotation() - (std::atan2(50.0, 100.0) * 180 / M_PI - 90)) < 1e-9);
    owned->setWidth(20); // a size change re-centres it
    QCOMPARE(owned->position(), QPointF(-10, -3));

    QQuickItem foreign;
    foreign.setSize(QSizeF(4, 4));
    line->setEndItem(&foreign);
    // The end is (100, 50) in the line's coordinates; half of 4 x 4 is taken off to centre the
    // item.
    QCOMPARE(foreign.position(), QPointF(98, 48));
    line->setStrokeWidth(3);

    line->setStartItem(nullptr);
    QCOMPARE(owned->parentItem(), nullptr);
    // deleteLater() only posts an event, so it is delivered here by its type instead of waiting
    // for an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(owned.isNull()); // the line was its parent: deleted later
    line->setEndItem(nullptr);
    // Had the line scheduled the stack item for deletion too, it would happen here, before the
    // check below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(foreign.parentItem(), nullptr); // owned elsewhere: only detached
}

void TestTorvelLineShape::goldens_data()
{
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<QByteArrayList>("probes");

    // The lines reach 4 to either side of their centre. At x 27, 3 before the start, the flat cap
    // leaves white while square and round caps are dark. (27, 61) is 5 away from (30, 65), outside
    // the round cap, though a square one would reach that far.
    QTest::newRow("line_caps") << QByteArray(
        "Item { LvLineShape { startPoint: Qt.point(30, 15); endPoint: Qt.point(90, 15); "
        "lineWidth: 8; capStyle: Qt.FlatCap }\n"
        "LvLineShape { startPoint: Qt.point(30, 40); endPoint: Qt.point(90, 40); "
        "lineWidth: 8; capStyle: Qt.SquareCap }\n"
        "LvLineShape { startPoint: Qt.point(30, 65); endPoint: Qt.point(90, 65); "
        "lineWidth: 8; capStyle: Qt.RoundCap } }")
                               << QByteArrayList{"60,15=dark", "60,20=white", "27,15=white",
                                      "27,40=dark", "27,65=dark", "27,61=white"};
    // Counted in line widths of 4, dashes are 12 long, gaps 8, and the offset is 4. The first dash
    // thus ends at 18 and the next runs from 26 to 38, so 20 is white; without the offset it would
    // be dark.
    QTest::newRow("line_dashed_3_2_offset_1")
        << QByteArray("LvLineShape { startPoint: Qt.point(10, 40); endPoint: Qt.point(110, 40); "
                      "lineWidth: 4; dashPattern: [3, 2]; dashOffset: 1 }")
        << QByteArrayList{"12,40=dark", "20,40=white", "30,40=dark", "10,45=white"};
    // The centre (60, 40) stays put under rotation, so the line still crosses it, while the start
    // turns away from (20, 20).
    QTest::newRow("line_rotated") << QByteArray(
        "LvLineShape { x: 20; y: 20; width: 80; height: 40; rotation: 30; lineWidth: 3 }")
                                  << QByteArrayList{"60,40=dark", "20,20=white"};
    // The items are centred on the end points and cover the line there; (60, 40) is the midpoint,
    // where only the line is seen.
    QTest::newRow("line_edge_items_on_a_diagonal")
        << QByteArray("LvLineShape { startPoint: Qt.point(20, 15); endPoint: Qt.point(100, 65); "
                      "lineWidth: 2; startItem: Rectangle { width: 10; height: 10; color: 'red' }\n"
                      "endItem: Rectangle { width: 10; height: 10; color: 'blue' } }")
        << QByteArrayList{"20,15=red", "100,65=blue", "60,40=dark"};
}

void TestTorvelLineShape::goldens()
{
    QFETCH(QByteArray, qml);
    QFETCH(QByteArrayList, probes);
    ShapeScene scene;
    QVERIFY(scene.exposed);
    QVERIFY(scene.load(qml));
    // The row's name is passed on to checkScene(), so renaming a row changes what that function
    // receives.
    const QString failure = checkScene(scene, probes, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QTEST_MAIN(TestTorvelLineShape)
#include "tst_torvellineshape.moc"
