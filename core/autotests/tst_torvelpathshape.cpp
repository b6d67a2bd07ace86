/*
 * Checks a path shape's point edits and the box they give it, its resizing, its hit testing and
 * what it paints. The edit tests form a table whose rows carry a function; pointOperations builds
 * a fresh shape for each row, runs the function and compares result, signals, box and stored
 * points. Points are handed over in the parent's coordinates but stored relative to the shape's
 * own corner, so a box that grows to the left or upwards changes the earlier values. paintUpdates
 * inspects the scene graph node kept by TestPath, while goldens loads QML and checks the picture.
 */
#include "shapetesting.h"
#include "torvelpathshape.h"
#include "torvelpolygon.h"

#include <QSGGeometryNode>
#include <QtQml>

// Keeps the node that the protected paint call returns, so that a test can look into the scene
// graph after a grab.
class TestPath : public TorvelPathShape
{
public:
    using TorvelPathShape::TorvelPathShape;
    // Not owned here. It is null before the first paint and after a paint that had nothing to
    // draw, and it is up to date only once a grab has followed the latest change.
    QSGNode *root = nullptr;

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override
    {
        root = TorvelPathShape::updatePaintNode(oldNode, data);
        return root;
    }
};

using Operation = std::function<bool(TorvelPathShape &, QQuickItem *from)>;
// Lets the test table store a function as a column, so each row brings its own call.
Q_DECLARE_METATYPE(Operation)

// Records the point object's signals: A aboutToChange, C changed, N countChanged.
static QString *recordSignals(TorvelPolygon *p)
{
    // The string lives on the heap because the lambdas outlive this function. It is deleted when
    // the polygon is destroyed, so the returned pointer must not be used after that.
    auto *text = new QString;
    QObject::connect(p, &TorvelPolygon::aboutToChange, p, [text] { *text += QLatin1Char('A'); });
    QObject::connect(p, &TorvelPolygon::changed, p, [text] { *text += QLatin1Char('C'); });
    QObject::connect(p, &TorvelPolygon::countChanged, p, [text] { *text += QLatin1Char('N'); });
    QObject::connect(p, &QObject::destroyed, [text] { delete text; });
    return text;
}

class TestTorvelPathShape : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pointOperations_data();
    void pointOperations();
    void scaling();
    void hitTests();
    void paintUpdates();
    void goldens_data();
    void goldens();
};

void TestTorvelPathShape::initTestCase()
{
    // Must run before the golden rows load, as their QML creates LvPathShape by this name.
    qmlRegisterType<TorvelPathShape>("LvTest", 1, 0, "LvPathShape");
    // A text here means there is no usable OpenGL. A failure in initTestCase makes QtTest skip the
    // remaining test functions.
    const QString failure = openGLFailure();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestTorvelPathShape::pointOperations_data()
{
    QTest::addColumn<qreal>("padding");
    QTest::addColumn<QPolygonF>("initial"); // added point by point, in the parent's coordinates
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<bool>("result");
    // Covers the operation alone; adding the initial points is not recorded.
    QTest::addColumn<QString>("signals");
    QTest::addColumn<QRectF>("box");
    // Relative to the top left corner of the box, padding included.
    QTest::addColumn<QPolygonF>("points");

    // `from` sits at (0, 0) with scale 1: its coordinates are the parent's.
    QTest::newRow("first point: a 1 x 1 box at it, point (0, 0)")
        << 0.0 << QPolygonF() << Operation([](TorvelPathShape &s, QQuickItem *from) {
               return s.addPointFrom(from, QPointF(30, 40));
           })
        << true << "AACN" << QRectF(30, 40, 1, 1) << QPolygonF(QList<QPointF>{{0, 0}});
    // The padding surrounds the point on both sides: 30 - 5 = 25 and 40 - 5 = 35 give the corner,
    // 2 * 5 the size. Without padding, the row above expects 1 x 1 and not an empty box.
    QTest::newRow("first point with padding 5: a 10 x 10 box")
        << 5.0 << QPolygonF() << Operation([](TorvelPathShape &s, QQuickItem *from) {
               return s.addPointFrom(from, QPointF(30, 40));
           })
        << true << "AACN" << QRectF(25, 35, 10, 10) << QPolygonF(QList<QPointF>{{5, 5}});
    // The corner goes from (30, 40) to (10, 20), so the old (0, 0) must become (20, 20) to stay in
    // place on screen. Shift and append are reported as one change.
    QTest::newRow("a point left and above: earlier points shift")
        << 0.0 << QPolygonF(QList<QPointF>{{30, 40}, {50, 60}})
        << Operation([](TorvelPathShape &s, QQuickItem *from) {
               return s.addPointFrom(from, QPointF(10, 20));
           })
        << true << "ACN" << QRectF(10, 20, 40, 40)
        << QPolygonF(QList<QPointF>{{20, 20}, {40, 40}, {0, 0}});
    QTest::newRow("a point inside: box and points stay")
        << 0.0 << QPolygonF(QList<QPointF>{{30, 40}, {50, 60}})
        << Operation([](TorvelPathShape &s, QQuickItem *from) {
               return s.addPointFrom(from, QPointF(40, 45));
           })
        << true << "ACN" << QRectF(30, 40, 20, 20)
        << QPolygonF(QList<QPointF>{{0, 0}, {20, 20}, {10, 5}});
    // Position 1 plus 2 points is 3, more than the count of 2. The call is refused as a whole: the
    // one point that could be replaced stays too.
    QTest::newRow("replace beyond the count: nothing")
        << 0.0 << QPolygonF(QList<QPointF>{{30, 40}, {50, 60}})
        << Operation([](TorvelPathShape &s, QQuickItem *from) {
               return s.replacePolygonFrom(from, 1, 2, QPolygonF(QList<QPointF>{{0, 0}}));
           })
        << false << "" << QRectF(30, 40, 20, 20) << QPolygonF(QList<QPointF>{{0, 0}, {20, 20}});
    QTest::newRow("replace at a negative pos: appended")
        << 0.0 << QPolygonF(QList<QPointF>{{30, 40}, {50, 60}})
        << Operation([](TorvelPathShape &s, QQuickItem *from) {
               return s.replacePolygonFrom(from, -1, 0, QPolygonF(QList<QPointF>{{70, 60}}));
           })
        << true << "ACN" << QRectF(30, 40, 40, 20)
        << QPolygonF(QList<QPointF>{{0, 0}, {20, 20}, {40, 20}});
    // The negative n removes nothing, so (40, 40) goes in before index 1 as (40 - 30, 40 - 40) =
    // (10, 0).
    QTest::newRow("replace with a negative n: inserted")
        << 0.0 << QPolygonF(QList<QPointF>{{30, 40}, {50, 60}})
        << Operation([](TorvelPathShape &s, QQuickItem *from) {
               return s.replacePolygonFrom(from, 1, -3, QPolygonF(QList<QPointF>{{40, 40}}));
           })
        << true << "ACN" << QRectF(30, 40, 20, 20)
        << QPolygonF(QList<QPointF>{{0, 0}, {10, 0}, {20, 20}});
    QTest::newRow("replace with nothing and n 0: nothing")
        << 0.0 << QPolygonF(QList<QPointF>{{30, 40}, {50, 60}})
        << Operation([](TorvelPathShape &s, QQuickItem *from) {
               return s.replacePolygonFrom(from, 0, 0, QPolygonF());
           })
        << false << "" << QRectF(30, 40, 20, 20) << QPolygonF(QList<QPointF>{{0, 0}, {20, 20}});
    // The box spans x 30 to 90 and y 40 to 60, and the new point becomes (90 - 30, 50 - 40) = (60,
    // 10).
    QTest::newRow("replace one point: the box from the rest and the new")
        << 0.0 << QPolygonF(QList<QPointF>{{30, 40}, {50, 60}, {60, 40}})
        << Operation([](TorvelPathShape &s, QQuickItem *from) {
               return s.replacePolygonFrom(from, 2, 1, QPolygonF(QList<QPointF>{{90, 50}}));
           })
        << true << "ACN" << QRectF(30, 40, 60, 20)
        << QPolygonF(QList<QPointF>{{0, 0}, {20, 20}, {60, 10}});
    // The shape keeps its position and shrinks to size 0, the same outcome as the clearPoints row.
    QTest::newRow("remove every point with an empty polygon: as clearPoints")
        << 0.0 << QPolygonF(QList<QPointF>{{30, 40}, {50, 60}})
        << Operation([](TorvelPathShape &s, QQuickItem *from) {
               return s.replacePolygonFrom(from, 0, 2, QPolygonF());
           })
        << true << "ACN" << QRectF(30, 40, 0, 0) << QPolygonF();
    // Two changes are reported, one for clearing and one for adding. The new points span x 100 to
    // 110 and y 90 to 100; padding 2 makes that a 14 x 14 box at (98, 88), in which (100, 100) is
    // (2, 12).
    QTest::newRow("setPolygonFrom: cleared, then the new polygon alone")
        << 2.0 << QPolygonF(QList<QPointF>{{30, 40}, {50, 60}})
        << Operation([](TorvelPathShape &s, QQuickItem *from) {
               return s.setPolygonFrom(from, QPolygonF(QList<QPointF>{{100, 100}, {110, 90}}));
           })
        << true << "ACNACN" << QRectF(98, 88, 14, 14)
        << QPolygonF(QList<QPointF>{{2, 12}, {12, 2}});
    QTest::newRow("clearPoints") << 0.0 << QPolygonF(QList<QPointF>{{30, 40}, {50, 60}})
                                 << Operation([](TorvelPathShape &s, QQuickItem *) {
                                        s.clearPoints();
                                        return true;
                                    })
                                 << true << "ACN" << QRectF(30, 40, 0, 0) << QPolygonF();
    QTest::newRow("a null item: nothing")
        << 0.0 << QPolygonF(QList<QPointF>{{30, 40}, {50, 60}})
        << Operation([](TorvelPathShape &s, QQuickItem *) {
               // The chain stops at the first true, so a false result proves that all three calls
               // returned false.
               return s.addPointFrom(nullptr, QPointF(1, 1))
                   || s.addPolygonFrom(nullptr, QPolygonF(QList<QPointF>{{1, 1}}))
                   || s.setPolygonFrom(nullptr, QPolygonF(QList<QPointF>{{1, 1}}));
           })
        << false << "" << QRectF(30, 40, 20, 20) << QPolygonF(QList<QPointF>{{0, 0}, {20, 20}});
    QTest::newRow("points written: copied, the box stays")
        << 0.0 << QPolygonF(QList<QPointF>{{30, 40}, {50, 60}})
        << Operation([](TorvelPathShape &s, QQuickItem *) {
               // The shape must copy these points, since other is gone when the lambda ends. The
               // null that follows must change nothing: a single ACN is expected and the three
               // points remain.
               TorvelPolygon other(QList<QPointF>{{1, 2}, {3, 4}, {5, 6}});
               s.setPoints(&other);
               s.setPoints(nullptr);
               return s.points() != &other;
           })
        << true << "ACN" << QRectF(30, 40, 20, 20)
        << QPolygonF(QList<QPointF>{{1, 2}, {3, 4}, {5, 6}});
}

void TestTorvelPathShape::pointOperations()
{
    QFETCH(qreal, padding);
    QFETCH(QPolygonF, initial);
    QFETCH(Operation, operation);
    QFETCH(bool, result);
    // A variable with this name needs Qt's keyword macros switched off (QT_NO_KEYWORDS), as
    // signals is otherwise a macro.
    QFETCH(QString, signals);
    QFETCH(QRectF, box);
    QFETCH(QPolygonF, points);

    // Declared before the shape, so the shape is destroyed first, while the window it sits in
    // still exists.
    ShapeScene scene;
    QQuickItem *from = scene.load("Item { width: 10; height: 10 }");
    TorvelPathShape shape(scene.window.contentItem());
    shape.setPadding(padding);
    for (const QPointF &p : initial)
        QVERIFY(shape.addPointFrom(from, p));
    // Attached after the setup, so that the log holds nothing but the signals of the operation.
    QString *log = recordSignals(shape.points());
    QCOMPARE(operation(shape, from), result);
    QCOMPARE(*log, signals);
    QCOMPARE(QRectF(shape.position(), shape.size()), box);
    QCOMPARE(shape.points()->polygon(), points);
}

void TestTorvelPathShape::scaling()
{
    ShapeScene scene;
    QQuickItem *from = scene.load("Item {}");
    TorvelPathShape shape(scene.window.contentItem());
    shape.setPadding(5);
    // The points span 100 x 50; padding 5 on each side gives 110 x 60.
    QVERIFY(shape.addPolygonFrom(from, QPolygonF(QList<QPointF>{{0, 0}, {100, 50}, {50, 10}})));
    QCOMPARE(shape.size(), QSizeF(110, 60));
    shape.setAutoUpdatePoints(true);
    // Padding is not scaled: the inner width goes from 100 to 200, a factor of 2. The stored x of
    // 55 becomes 5 + 50 * 2 = 105, and y is untouched.
    shape.setWidth(210);
    QCOMPARE(shape.points()->polygon(), QPolygonF(QList<QPointF>{{5, 5}, {205, 55}, {105, 15}}));

    // A straight horizontal path with padding 5 is 10 high: widening it keeps y (no 0 / 0).
    TorvelPathShape flat(scene.window.contentItem());
    flat.setPadding(5);
    // Switched on before the points are added, unlike above: the box growing around new points
    // must not itself scale them.
    flat.setAutoUpdatePoints(true);
    QVERIFY(flat.addPolygonFrom(from, QPolygonF(QList<QPointF>{{0, 0}, {100, 0}})));
    flat.setSize(QSizeF(210, 10));
    QCOMPARE(flat.points()->polygon(), QPolygonF(QList<QPointF>{{5, 5}, {205, 5}}));
}

void TestTorvelPathShape::hitTests()
{
    ShapeScene scene;
    QQuickItem *from = scene.load("Item {}");
    TorvelPathShape shape(scene.window.contentItem());
    shape.setStrokeWidth(2);
    QVERIFY(shape.addPolygonFrom(from, QPolygonF(QList<QPointF>{{0, 0}, {100, 0}, {100, 100}})));
    // unfilled: a band of 32 around each segment
    QVERIFY(shape.contains(QPointF(50, 15.9)));
    // Half of the 32 lies on either side of the segment, so 15.9 away hits and 16.1 away misses.
    QVERIFY(!shape.contains(QPointF(50, 16.1)));
    QVERIFY(shape.contains(QPointF(84.5, 50))); // near the second segment
    // The nearest segment is 50 away, but the diagonal from (100, 100) back to (0, 0) is only
    // about 7 away. The miss therefore also shows that an unfilled path has no closing edge.
    QVERIFY(!shape.contains(QPointF(40, 50))); // inside the triangle, far from both segments
    // The rectangle starts at y 10, within the 16 that the band reaches; the next one starts at y
    // 30.
    QVERIFY(shape.intersectsRect(QRectF(40, 10, 5, 5)));
    QVERIFY(!shape.intersectsRect(QRectF(40, 30, 5, 5)));
    // filled: the area, closing edge included; near a segment but outside: no
    shape.setFillColor(Qt::red);
    QVERIFY(shape.contains(QPointF(70, 30)));
    // Only 5 from the first segment, so it would hit if the band still counted once there is a
    // fill.
    QVERIFY(!shape.contains(QPointF(50, -5)));
    QVERIFY(shape.intersectsRect(QRectF(40, 30, 5, 5)));
    // The cast picks the version that takes a pointer. A null polygon hits nothing.
    QVERIFY(!shape.intersectsPolygon(static_cast<TorvelPolygon *>(nullptr)));
    // Mapping from the shape to itself changes no coordinates, so the answer must equal that of
    // the direct call above.
    QCOMPARE(shape.intersectsRectFrom(&shape, QRectF(40, 30, 5, 5)), true);
}

void TestTorvelPathShape::paintUpdates()
{
    ShapeScene scene(200, 160);
    // The grabs below need a window that is really shown, or there would be no paint to inspect.
    QVERIFY(scene.exposed);
    QQuickItem *from = scene.load("Item {}");
    auto *shape = new TestPath(scene.window.contentItem());
    shape->setStrokeWidth(3);
    QVERIFY(shape->addPointFrom(from, QPointF(20, 20)));
    // Property changes reach the nodes at the next paint only, so a grab comes before each look at
    // root.
    scene.grab();
    QCOMPARE(shape->root, nullptr); // one point: nothing
    QVERIFY(shape->addPointFrom(from, QPointF(120, 80)));
    scene.grab();
    QVERIFY(shape->root);
    QCOMPARE(shape->root->childCount(), 1);
    // Looks the vertices up afresh on each call, because a rebuild may replace the nodes and leave
    // a kept pointer dangling. It needs a non-null root whose first child is a geometry node.
    auto vertex = [&] {
        auto *n = static_cast<QSGGeometryNode *>(shape->root->firstChild());
        return static_cast<float *>(n->geometry()->vertexData());
    };
    // A marker that no real vertex here would have: if it survives a paint, the geometry was
    // reused; if it is gone, the vertices were made anew.
    vertex()[0] = 777.f;
    shape->setStrokeColor(Qt::red); // paint only
    scene.grab();
    QCOMPARE(vertex()[0], 777.f);

    shape->setStrokeColor(Qt::transparent); // the stroke node stays, now invisible
    scene.grab();
    shape->setFillColor(Qt::blue); // a fill the old node lacks: rebuilt, closed and filled
    scene.grab();
    // The counts in this test add up as one child for a stroke and two for a fill, so both
    // together give three.
    QCOMPARE(shape->root->childCount(), 2);
    shape->setStrokeColor(Qt::black); // no stroke node since the rebuild: rebuilt again
    scene.grab();
    QCOMPARE(shape->root->childCount(), 3);
    QVERIFY(vertex()[0] != 777.f);
}

void TestTorvelPathShape::goldens_data()
{
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<QByteArrayList>("probes");

    // Six points as x, y pairs. There is no semicolon at the end, so each row adds one before its
    // own properties.
    const QByteArray zigzag = "pointsData: [10, 60, 30, 15, 50, 60, 70, 15, 90, 60, 110, 15]; "
                              "strokeWidth: 6; width: 120; height: 80";
    QTest::newRow("path_zigzag_miter_limit_2")
        << "LvPathShape { " + zigzag + "; joinStyle: Qt.MiterJoin; miterLimit: 2 }"
        << QByteArrayList{"20,37=dark", "5,5=white"};
    // (20, 37) is on the middle of the first segment. (100, 19) lies on the line from the last
    // point (110, 15) back to (10, 60), where y is 19.5 at x 100; it stays white as long as
    // nothing closes the path.
    QTest::newRow("path_zigzag_bevel") << "LvPathShape { " + zigzag + "; joinStyle: Qt.BevelJoin }"
                                       << QByteArrayList{"20,37=dark", "100,19=white"};
    QTest::newRow("path_zigzag_round") << "LvPathShape { " + zigzag + "; joinStyle: Qt.RoundJoin }"
                                       << QByteArrayList{"20,37=dark"};
    // With a fill the closing edge is stroked as well, so the pixel that was white in the bevel
    // row is now dark.
    QTest::newRow("path_filled_closing_edge")
        << "LvPathShape { " + zigzag + "; joinStyle: Qt.BevelJoin; fillColor: 'red' }"
        << QByteArrayList{"100,19=dark", "60,70=white"};
    // The path crosses itself at (60, 40), leaving one triangle on the left and one on the right.
    // The red probes are inside them, the white ones in the gaps above and below the crossing.
    QTest::newRow("path_self_crossing_filled")
        << QByteArray(
               "LvPathShape { pointsData: [10, 10, 110, 70, 110, 10, 10, 70]; strokeWidth: 2; "
               "fillColor: 'red'; width: 120; height: 80 }")
        << QByteArrayList{"25,40=red", "95,40=red", "60,15=white", "60,65=white"};
}

void TestTorvelPathShape::goldens()
{
    QFETCH(QByteArray, qml);
    QFETCH(QByteArrayList, probes);
    ShapeScene scene;
    QVERIFY(scene.exposed);
    QVERIFY(scene.load(qml));
    // The row's name goes along with the check, so renaming a row changes what checkScene
    // receives. An empty text means success.
    const QString failure = checkScene(scene, probes, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QTEST_MAIN(TestTorvelPathShape)
#include "tst_torvelpathshape.moc"
