/*
 * Checks a cubic Bézier item from its numbers up to its rendered pixels. Points go in through
 * setPoints() and come back through pointsOf(), both in the order start, end, first control,
 * second control. curveBox() then works out the extent of the same curve with QPainterPath, so a
 * drawn path that lags behind the points shows up as a different boundingRect(). Tests of scene
 * graph nodes and rendered images need an exposed window and read results only after a grab. The
 * geometry tests work on the item directly.
 */
#include "shapetesting.h"
#include "torvelcurveshape.h"

#include <QSGGeometryNode>
#include <QSignalSpy>
#include <QtQml>

#include <cmath>

// Keeps the node that the last updatePaintNode() call returned, which the scene graph otherwise
// hides. It is null before the first call and after a call that returned no node.
class TestCurve : public TorvelCurveShape
{
public:
    using TorvelCurveShape::TorvelCurveShape;
    QSGNode *root = nullptr;

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override
    {
        root = TorvelCurveShape::updatePaintNode(oldNode, data);
        return root;
    }
};

using Operation = std::function<void(TorvelCurveShape &)>;
// Lets a callable be a column type, so each data row can bring its own operation on the curve.
Q_DECLARE_METATYPE(Operation)

static QList<QPointF> pointsOf(const TorvelCurveShape &c)
{
    return {c.startPoint(), c.endPoint(), c.controlPoint1(), c.controlPoint2()};
}

// Needs four entries, as the indexes are not checked. The points change one at a time, so callers
// do this before they turn on autoNormalize or autoUpdatePoints.
static void setPoints(TorvelCurveShape &c, const QList<QPointF> &p)
{
    c.setStartPoint(p[0]);
    c.setEndPoint(p[1]);
    c.setControlPoint1(p[2]);
    c.setControlPoint2(p[3]);
}

static QRectF curveBox(const QList<QPointF> &p)
{
    QPainterPath path;
    path.moveTo(p[0]);
    // cubicTo() wants both control points before the end point, unlike the list order.
    // boundingRect() gives the extent of the curve itself, not of its control points.
    path.cubicTo(p[2], p[3], p[1]);
    return path.boundingRect();
}

class TestTorvelCurveShape : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void scaling_data();
    void scaling();
    void normalizing();
    void drawnPathFollowsThePoints();
    void buildAndCopy();
    void clearAndNodes();
    void hitTest();
    void edgeItems();
    void goldens_data();
    void goldens();
};

void TestTorvelCurveShape::initTestCase()
{
    qmlRegisterType<TorvelCurveShape>("LvTest", 1, 0, "LvCurveShape");
    const QString failure = openGLFailure();
    // A failure in initTestCase() makes Qt Test skip all the other tests, so nothing runs without
    // OpenGL.
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestTorvelCurveShape::scaling_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<qreal>("padding");
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QList<QPointF>>("expected");

    // The curve's box runs from (10, 10) to (110, 110), which is a 120 x 120 item less a padding
    // of 10 on each side.
    const QList<QPointF> square{{10, 10}, {110, 110}, {10, 110}, {110, 10}};
    // The factor compares the sizes inside the padding: (220 - 20) / (120 - 20) = 2. The height
    // stays, so y does too.
    QTest::newRow("120 x 120 to 220 x 120, padding 10: x' = (x - 10) * 2 + 10") << QSizeF(
        120, 120) << 10.0 << square << Operation([](TorvelCurveShape &c) {
        c.setAutoUpdatePoints(true);
        c.setWidth(220);
    }) << QList<QPointF>{{10, 10}, {210, 110}, {10, 110}, {210, 10}};
    QTest::newRow("resize without autoUpdatePoints: points stay")
        << QSizeF(120, 120) << 10.0 << square
        << Operation([](TorvelCurveShape &c) { c.setWidth(220); }) << square;
    // resize() scales without autoUpdatePoints. With padding 0 the scaling starts at the item's
    // origin and not at the curve's left edge, so x = 10 becomes 20 and 110 becomes 220.
    QTest::newRow("resize(200, 100) on 100 x 100: x doubled")
        << QSizeF(100, 100) << 0.0 << square
        << Operation([](TorvelCurveShape &c) { c.resize(200, 100); })
        << QList<QPointF>{{20, 10}, {220, 110}, {20, 110}, {220, 10}};
    QTest::newRow("scaleCurve(1, 1, p, p): nothing")
        << QSizeF(100, 100) << 7.0 << square
        << Operation([](TorvelCurveShape &c) { c.scaleCurve(1, 1, 7, 7); }) << square;
    // A straight horizontal curve with padding p is 2p high: widening it divides by 0 in y.
    QTest::newRow("flat curve widened: y kept, not NaN")
        << QSizeF(120, 20) << 10.0 << QList<QPointF>{{10, 10}, {110, 10}, {40, 10}, {80, 10}}
        << Operation([](TorvelCurveShape &c) {
               c.setAutoUpdatePoints(true);
               // x still scales by (220 - 20) / (120 - 20) = 2: 40 becomes (40 - 10) * 2 + 10 =
               // 70, and 80 becomes 150.
               c.setWidth(220);
           })
        << QList<QPointF>{{10, 10}, {210, 10}, {70, 10}, {150, 10}};
    // Width 0 gives no usable factor for x, while y still scales by 50 / 100, so 30 becomes 15 and
    // 60 becomes 30.
    QTest::newRow("resize of a 0-wide curve: x kept, not infinite")
        << QSizeF(0, 100) << 0.0 << QList<QPointF>{{0, 0}, {0, 100}, {0, 30}, {0, 60}}
        << Operation([](TorvelCurveShape &c) { c.resize(10, 50); })
        << QList<QPointF>{{0, 0}, {0, 50}, {0, 15}, {0, 30}};
}

void TestTorvelCurveShape::scaling()
{
    QFETCH(QSizeF, size);
    QFETCH(qreal, padding);
    QFETCH(QList<QPointF>, points);
    QFETCH(Operation, operation);
    QFETCH(QList<QPointF>, expected);
    ShapeScene scene;
    TorvelCurveShape curve(scene.window.contentItem());
    // Size and padding come before the points, so only the operation under test can scale them.
    curve.setSize(size);
    curve.setPadding(padding);
    setPoints(curve, points);
    operation(curve);
    QCOMPARE(pointsOf(curve), expected);
    QCOMPARE(curve.boundingRect(), curveBox(expected)); // the drawn path follows
}

void TestTorvelCurveShape::normalizing()
{
    ShapeScene scene;
    TorvelCurveShape curve(scene.window.contentItem());
    curve.setPosition(QPointF(5, 5));
    setPoints(curve, {{20, 30}, {120, 80}, {40, 90}, {100, 20}});
    // Taken in the parent's coordinates, where (20, 30) in an item at (5, 5) is (25, 35).
    // Normalizing shifts the points inside the item, so the item has to move the opposite way to
    // keep this value.
    const QPointF startInParent = curve.mapToItem(curve.parentItem(), curve.startPoint());
    curve.setPadding(10);
    curve.setAutoNormalize(true);
    curve.setEndPoint(QPointF(130, 80));
    const QRectF box = curveBox(pointsOf(curve));
    QCOMPARE(box.topLeft(), QPointF(10, 10)); // the curve starts `padding` into the box
    QCOMPARE(curve.size(), box.size() + QSizeF(20, 20));
    QCOMPARE(curve.mapToItem(curve.parentItem(), curve.startPoint()), startInParent);
    QCOMPARE(curve.boundingRect(), box);
}

void TestTorvelCurveShape::drawnPathFollowsThePoints()
{
    // The constructor with points: the drawn path is the curve of those points.
    const QList<QPointF> p{{10, 10}, {90, 10}, {10, 80}, {90, 80}};
    // This shape has no parent and no window, so its path has to be there without any rendering.
    TorvelCurveShape made(p[0], p[1], p[2], p[3]);
    QCOMPARE(made.boundingRect(), curveBox(p));
    // At t = 0.5 the curve passes through (50, 62.5), 2.5 below this point.
    QVERIFY(made.contains(QPointF(50, 60)));

    // normalize on its own moves the points and the drawn path with them.
    ShapeScene scene;
    TorvelCurveShape curve(scene.window.contentItem());
    setPoints(curve, p);
    curve.setPadding(10);
    curve.normalize();
    QCOMPARE(curveBox(pointsOf(curve)).topLeft(), QPointF(10, 10));
    QCOMPARE(curve.boundingRect(), curveBox(pointsOf(curve)));
}

void TestTorvelCurveShape::buildAndCopy()
{
    ShapeScene scene;
    QQuickItem *source = scene.load("Item { x: 50; y: 40; width: 10; height: 10; scale: 2; "
                                    "transformOrigin: Item.TopLeft }");
    TorvelCurveShape curve(scene.window.contentItem());
    curve.setPadding(5);
    // A leftover rotation would turn the new curve away from the source's points, so building has
    // to reset it to 0.
    curve.setRotation(30);
    QSignalSpy started(&curve, &TorvelCurveShape::startPointChanged);
    QVERIFY(curve.buildCurveFrom(source, {0, 0}, {40, 20}, {10, 30}, {30, -10}));
    QCOMPARE(curve.rotation(), 0.0);
    // The points are set and also shifted to fit the padding, yet listeners hear of one change.
    QCOMPARE(started.count(), 1);
    const QPointF startInParent = curve.mapToItem(curve.parentItem(), curve.startPoint());
    QCOMPARE(startInParent, QPointF(50, 40));
    // The source's scale counts too: 50 + 2 * 40 = 130 and 40 + 2 * 20 = 80.
    QCOMPARE(curve.mapToItem(curve.parentItem(), curve.endPoint()), QPointF(130, 80));
    QCOMPARE(curveBox(pointsOf(curve)).topLeft(), QPointF(5, 5));
    QCOMPARE(curve.boundingRect(), curveBox(pointsOf(curve))); // drawn as its points say
    QVERIFY(!curve.buildCurveFrom(nullptr, {}, {}, {}, {}));

    TorvelCurveShape copy(scene.window.contentItem());
    copy.setPadding(3);
    copy.setAutoNormalize(true);
    QSignalSpy copied(&copy, &TorvelCurveShape::startPointChanged);
    QVERIFY(copy.copyCurveFrom(&curve));
    // one change from the setter, one from the single fit
    QCOMPARE(copied.count(), 2);
    // The copy is fitted to its own padding of 3, not to the source's 5. Only the offset differs,
    // so the distance from start to end is the same in both.
    QCOMPARE(curveBox(pointsOf(copy)).topLeft(), QPointF(3, 3));
    QCOMPARE(copy.endPoint() - copy.startPoint(), curve.endPoint() - curve.startPoint());
    QVERIFY(copy.autoNormalize());
    QVERIFY(!copy.copyCurveFrom(nullptr));
}

void TestTorvelCurveShape::clearAndNodes()
{
    ShapeScene scene;
    QVERIFY(scene.exposed);
    auto *curve = new TestCurve(scene.window.contentItem());
    scene.grab();
    QCOMPARE(curve->root, nullptr); // no curve yet: no node
    setPoints(*curve, {{10, 10}, {90, 60}, {10, 60}, {90, 10}});
    curve->setSize(QSizeF(100, 70));
    curve->setStrokeWidth(0);
    scene.grab();
    QVERIFY(curve->root); // a node even when nothing is stroked
    QCOMPARE(curve->root->childCount(), 0);

    curve->setStrokeWidth(3);
    scene.grab();
    QCOMPARE(curve->root->childCount(), 1);
    auto *node = static_cast<QSGGeometryNode *>(curve->root->firstChild());
    // Plants a marker in the vertex buffer. Rebuilding the geometry would overwrite it, so finding
    // it after the colour change proves that the vertices were left alone.
    static_cast<float *>(node->geometry()->vertexData())[0] = 4242.f;
    curve->setStrokeColor(Qt::red); // paint only
    scene.grab();
    QCOMPARE(static_cast<float *>(node->geometry()->vertexData())[0], 4242.f);

    QSignalSpy started(curve, &TorvelCurveShape::startPointChanged);
    curve->clear();
    QCOMPARE(curve->size(), QSizeF(0, 0));
    QCOMPARE(started.count(), 1);
    // Clearing an empty curve changes nothing, so it must not signal again.
    curve->clear();
    QCOMPARE(started.count(), 1);
    scene.grab();
    QCOMPARE(curve->root, nullptr);
}

void TestTorvelCurveShape::hitTest()
{
    TorvelCurveShape curve({0, 50}, {200, 50}, {50, 50}, {150, 50});
    curve.setStrokeWidth(4);
    // The curve is a straight line at y = 50. With a stroke of 4 the hit area ends about 17 from
    // its centre, far beyond the 2 that are painted.
    QVERIFY(curve.contains(QPointF(100, 50 + 16.9)));
    QVERIFY(!curve.contains(QPointF(100, 50 + 17.1)));
}

void TestTorvelCurveShape::edgeItems()
{
    TorvelCurveShape curve(QPointF(0, 0), QPointF(100, 50), QPointF(30, 0), QPointF(70, 50));
    QQuickItem start;
    start.setSize(QSizeF(10, 6));
    QQuickItem end;
    end.setSize(QSizeF(4, 4));
    QSignalSpy changed(&curve, &TorvelCurveShape::endItemChanged);
    curve.setStartItem(&start);
    curve.setEndItem(&end);
    curve.setEndItem(&end);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(start.parentItem(), &curve);
    // Each end's item is centred on its point and turned along the chord, away from the other end.
    QCOMPARE(start.position(), QPointF(-5, -3));
    // Half the item's size is taken off the point: 100 - 4 / 2 = 98 and 50 - 4 / 2 = 48.
    QCOMPARE(end.position(), QPointF(98, 48));
    // The chord's angle is about 26.6 degrees, so the rotation is about -63.4. An unrotated item's
    // top faces -90 degrees, and taking off 90 more makes that top face away from the other end.
    const qreal toEnd = std::atan2(50.0, 100.0) * 180 / M_PI - 90;
    QVERIFY(std::fabs(start.rotation() - toEnd) < 1e-9);
    QVERIFY(std::fabs(end.rotation() - (std::atan2(-50.0, -100.0) * 180 / M_PI - 90)) < 1e-9);

    curve.setEndPoint(QPointF(200, 50)); // the end item moves, the start item turns
    QCOMPARE(end.position(), QPointF(198, 48));
    QCOMPARE(start.position(), QPointF(-5, -3));
    QVERIFY(std::fabs(start.rotation() - (std::atan2(50.0, 200.0) * 180 / M_PI - 90)) < 1e-9);

    // Letting go of an item also removes it from the curve's child items.
    curve.setStartItem(nullptr);
    curve.setEndItem(nullptr);
    QCOMPARE(start.parentItem(), nullptr);
    QCOMPARE(end.parentItem(), nullptr);
}

void TestTorvelCurveShape::goldens_data()
{
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<QByteArrayList>("probes");

    // The closing brace is left out so that each row can add properties before it ends the object.
    const QByteArray s = "LvCurveShape { width: 120; height: 80; startPoint: Qt.point(15, 65); "
                         "endPoint: Qt.point(105, 15); controlPoint1: Qt.point(110, 75); "
                         "controlPoint2: Qt.point(10, 5); strokeWidth: 6; capStyle: Qt.RoundCap";
    // (60, 40) is the curve's point at t = 0.5. (13, 65) lies 2 to the left of the start, which
    // only a cap reaching past the end can paint; the round one has a radius of 3.
    QTest::newRow("curve_s_round_caps")
        << s + " }" << QByteArrayList{"60,40=dark", "13,65=dark", "5,5=white"};
    QTest::newRow("curve_s_dashed") << s + "; dashPattern: [2, 1] }" << QByteArrayList{"5,5=white"};
}

void TestTorvelCurveShape::goldens()
{
    QFETCH(QByteArray, qml);
    QFETCH(QByteArrayList, probes);
    ShapeScene scene;
    QVERIFY(scene.exposed);
    QVERIFY(scene.load(qml));
    // The row's tag is passed on as the scene's name, so renaming a row changes what checkScene()
    // is given.
    const QString failure = checkScene(scene, probes, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QTEST_MAIN(TestTorvelCurveShape)
#include "tst_torvelcurveshape.moc"
