/*
 * Checks the solid shapes from three sides: when a property change makes onPaint() run again and
 * which scene graph nodes result, what the hit tests answer, and which colours reach the window.
 * The table-driven tests come in pairs, where the _data() function fills rows and the function of
 * the same name builds a fresh ShapeScene for each row and runs it. Rows carry lambdas as well as
 * values, so a new case is normally a new row rather than new test code. Node checks need a grab()
 * after each change, since updatePaintNode() runs as part of drawing a frame and not inside a
 * setter.
 */
#include "nanomaterial.h"
#include "nanopainter.h"
#include "shapetesting.h"
#include "torvelovalshape.h"
#include "torvelpolygon.h"
#include "torvelrectshape.h"
#include "torvelregularshape.h"
#include "torvelstarshape.h"

#include <QSGGeometryNode>
#include <QSignalSpy>
#include <QtQml>

// A rectangle that counts its rebuilds (onPaint) and keeps the node it hands out.
class CountingRect : public TorvelRectShape
{
public:
    explicit CountingRect(QQuickItem *parent = nullptr) : TorvelRectShape(parent) { }
    // Goes up once per onPaint(), so it tells a geometry rebuild from a frame that reused or
    // merely repainted the existing nodes.
    int rebuilds = 0;
    // Borrowed from the scene graph, which owns the node. It is refreshed on each
    // updatePaintNode() and becomes null when the base class returns no node, so read it after a
    // grab() and not across one.
    QSGNode *root = nullptr;

protected:
    void onPaint(NanoPainter &painter) override
    {
        rebuilds++;
        TorvelRectShape::onPaint(painter);
    }
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override
    {
        root = TorvelRectShape::updatePaintNode(oldNode, data);
        return root;
    }
};

using Operation = std::function<void(CountingRect &)>;
// QTest keeps table cells as QVariant, so addColumn() and QFETCH need the std::function type
// declared as a metatype.
Q_DECLARE_METATYPE(Operation)

// "name:kind" per child, e.g. "shape_fill:5 shape_fill:5 shape_stroke:5".
static QString describe(QSGNode *root)
{
    // A null root is a legitimate result, not an error: the row that sets the width to 0 expects
    // this text.
    if (!root)
        return QStringLiteral("null");
    QStringList parts;
    for (int i = 0; i < root->childCount(); i++) {
        // Both casts are unchecked, so each direct child must be a geometry node carrying a
        // NanoMaterial. A shape that adds another kind of child node breaks this helper and
        // innerColor().
        auto *n = static_cast<QSGGeometryNode *>(root->childAtIndex(i));
        // The number is the node's QSGGeometry drawing mode; 5 is DrawTriangleStrip.
        parts << static_cast<NanoMaterial *>(n->material())->name() + QLatin1Char(':')
                + QString::number(n->geometry()->drawingMode());
    }
    return parts.join(QLatin1Char(' '));
}

// Returns the colour of the first child whose material has this name, so of two "shape_fill" nodes
// the second is not looked at. An invalid QColor means a null root or no such node, which
// dirtyFlags() uses to prove that a fill is absent.
static QColor innerColor(QSGNode *root, const QString &name)
{
    for (int i = 0; root && i < root->childCount(); i++) {
        auto *n = static_cast<QSGGeometryNode *>(root->childAtIndex(i));
        auto *m = static_cast<NanoMaterial *>(n->material());
        // The uniforms hold floats, yet callers compare the result exactly with a QColor. That
        // works because the colours compared here have channels of 0 or 1, which convert without
        // rounding.
        if (m->name() == name)
            return QColor::fromRgbF(m->uniforms().innerColor[0], m->uniforms().innerColor[1],
                m->uniforms().innerColor[2], m->uniforms().innerColor[3]);
    }
    return QColor();
}

class TestTorvelSolidShape : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void dirtyFlags_data();
    void dirtyFlags();
    void borderFromQml();
    void setters();
    void hitTests_data();
    void hitTests();
    void goldens_data();
    void goldens();
    void resetCorner();
};

// The QML snippets below need these registrations before the first load. The border type is
// anonymous, so QML can set "border.width" on a shape but cannot create a border by itself. A
// failure text from openGLFailure() ends the run here, as QTest skips the test functions when
// initTestCase() fails.
void TestTorvelSolidShape::initTestCase()
{
    qmlRegisterType<TorvelRectShape>("LvTest", 1, 0, "LvRectShape");
    qmlRegisterType<TorvelOvalShape>("LvTest", 1, 0, "LvOvalShape");
    qmlRegisterType<TorvelRegularShape>("LvTest", 1, 0, "LvRegularShape");
    qmlRegisterType<TorvelStarShape>("LvTest", 1, 0, "LvStarShape");
    qmlRegisterAnonymousType<TorvelSolidShapeBorder>("LvTest", 1);
    const QString failure = openGLFailure();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// Each row is applied in two steps: "setup" runs before the first frame, whose nodes must read as
// "before", and "operation" runs between the first and second frame, whose nodes must read as
// "after". "rebuild" says whether the second frame may call onPaint() again.
void TestTorvelSolidShape::dirtyFlags_data()
{
    QTest::addColumn<Operation>("setup");
    QTest::addColumn<QString>("before");
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<bool>("rebuild");
    QTest::addColumn<QString>("after");

    const Operation none = [](CountingRect &) {};
    // The full picture of a red rectangle with a 2 wide border: two fill nodes followed by one
    // stroke node. Order counts, as describe() joins the children in tree order.
    const QString full = QStringLiteral("shape_fill:5 shape_fill:5 shape_stroke:5");
    QTest::newRow("colour alone: the fill node gets the new paint")
        << none << full << Operation([](CountingRect &r) { r.setColor(Qt::blue); }) << false
        << full;
    QTest::newRow("the same colour: nothing")
        << none << full << Operation([](CountingRect &r) { r.setColor(Qt::red); }) << false << full;
    QTest::newRow("border colour alone: no rebuild")
        << none << full << Operation([](CountingRect &r) { r.border()->setColor(Qt::green); })
        << false << full;
    // The border is already 2 wide here, but a transparent colour leaves out the stroke node.
    // Going opaque therefore needs new geometry, unlike the plain colour change in the row above.
    QTest::newRow("border transparent to opaque: rebuilt with a stroke")
        << Operation([](CountingRect &r) { r.border()->setColor(Qt::transparent); })
        << "shape_fill:5 shape_fill:5"
        << Operation([](CountingRect &r) { r.border()->setColor(Qt::black); }) << true << full;
    QTest::newRow("border width: rebuilt")
        << none << full << Operation([](CountingRect &r) { r.border()->setWidth(3); }) << true
        << full;
    QTest::newRow("join style: rebuilt")
        << none << full << Operation([](CountingRect &r) { r.setJoinStyle(Qt::MiterJoin); }) << true
        << full;
    QTest::newRow("dash pattern: rebuilt") << none << full << Operation([](CountingRect &r) {
        r.setDashPattern({2, 1});
    }) << true << full;
    QTest::newRow("move without resize: nothing")
        << none << full << Operation([](CountingRect &r) { r.setPosition(QPointF(40, 30)); })
        << false << full;
    QTest::newRow("resize: rebuilt")
        << none << full << Operation([](CountingRect &r) { r.setWidth(120); }) << true << full;
    // The scale changes on the parent, not on the shape, so the row asks for the shape's next
    // update itself. The rebuild then has to come from the shape noticing the new scale.
    QTest::newRow("a parent's scale: rebuilt") << none << full << Operation([](CountingRect &r) {
        r.parentItem()->setScale(0.5);
        r.update(); // rebuilt at the next update
    }) << true << full;
    // "rebuild" is false although the picture changes: the node is dropped without a call to
    // onPaint(), so the count stays at 1.
    QTest::newRow("width 0: the node goes")
        << none << full << Operation([](CountingRect &r) { r.setWidth(0); }) << false << "null";
    // Here and in the next row the interesting part is the setup. The empty operation adds a
    // second frame, which must neither rebuild nor bring the missing geometry back.
    QTest::newRow("transparent fill: no fill geometry")
        << Operation([](CountingRect &r) { r.setColor(Qt::transparent); }) << "shape_stroke:5"
        << none << false << "shape_stroke:5";
    QTest::newRow("border width 0: no stroke geometry")
        << Operation([](CountingRect &r) { r.border()->setWidth(0); })
        << "shape_fill:5 shape_fill:5" << none << false << "shape_fill:5 shape_fill:5";
}

void TestTorvelSolidShape::dirtyFlags()
{
    QFETCH(Operation, setup);
    QFETCH(QString, before);
    QFETCH(Operation, operation);
    QFETCH(bool, rebuild);
    QFETCH(QString, after);

    ShapeScene scene(200, 160);
    QVERIFY(scene.exposed);
    // Declared after the scene so that it is destroyed first, taking rect with it, while the
    // window still exists. In the other order the window would go first and try to delete an item
    // that lives on the stack.
    QQuickItem holder(scene.window.contentItem());
    auto *rect = new CountingRect(&holder);
    rect->setPosition(QPointF(10, 10));
    rect->setSize(QSizeF(100, 50));
    rect->setColor(Qt::red);
    rect->border()->setWidth(2);
    // Runs after the common values, so a row's setup can override them, for instance the border
    // width of 2.
    setup(*rect);
    scene.grab();
    // The many setter calls above must collapse into one rebuild at the first frame.
    QCOMPARE(rect->rebuilds, 1);
    QCOMPARE(describe(rect->root), before);
    // Remembers the node addresses, because equal descriptions alone would not show whether the
    // second frame kept the nodes or replaced them with similar ones.
    QList<QSGNode *> nodes;
    for (int i = 0; rect->root && i < rect->root->childCount(); i++)
        nodes << rect->root->childAtIndex(i);

    operation(*rect);
    scene.grab();
    QCOMPARE(rect->rebuilds, rebuild ? 2 : 1);
    QCOMPARE(describe(rect->root), after);
    // Without a rebuild the nodes must be the same objects carrying the current colours. The
    // "null" case is left out because there is no root to look into.
    if (!rebuild && after != QLatin1String("null")) {
        for (int i = 0; i < nodes.size(); i++)
            QCOMPARE(rect->root->childAtIndex(i), nodes[i]);
        // A fill node has to exist exactly when the fill has some alpha; for the transparent row
        // innerColor() finds none and returns an invalid colour.
        QCOMPARE(innerColor(rect->root, QStringLiteral("shape_fill")).isValid(),
            rect->color().alpha() > 0);
        if (rect->color().alpha() > 0)
            QCOMPARE(innerColor(rect->root, QStringLiteral("shape_fill")), rect->color());
        if (rect->strokeWidth() > 0)
            QCOMPARE(innerColor(rect->root, QStringLiteral("shape_stroke")), rect->strokeColor());
    }
}

// Naming "border" in QML creates the border object, even with width 0, while a shape made in C++
// goes without one until it is asked for.
void TestTorvelSolidShape::borderFromQml()
{
    ShapeScene scene;
    QQuickItem *item = scene.load("LvRectShape { width: 20; height: 20; border.width: 0 }");
    QVERIFY(item);
    QVERIFY(item->findChild<TorvelSolidShapeBorder *>());
    QCOMPARE(static_cast<TorvelSolidShape *>(item)->strokeWidth(), 0.0);

    TorvelRectShape plain;
    // These two getters run before the findChild() check on purpose: they must answer with
    // defaults without creating a border object as a side effect.
    QCOMPARE(plain.strokeWidth(), 0.0);
    QCOMPARE(plain.strokeColor(), QColor(Qt::black));
    QVERIFY(!plain.findChild<TorvelSolidShapeBorder *>());
    QCOMPARE(plain.joinStyle(), Qt::BevelJoin);
    QCOMPARE(plain.color(), QColor(Qt::white));
    QCOMPARE(plain.miterLimit(), 2.0);
    QVERIFY(plain.antialiasing());
    QVERIFY(plain.flags() & QQuickItem::ItemHasContents);
    // The oval's default join differs from the rectangle's bevel, so the default cannot simply
    // move into one shared place.
    QCOMPARE(TorvelOvalShape().joinStyle(), Qt::RoundJoin);
}

void TestTorvelSolidShape::setters()
{
    TorvelRectShape rect;
    QSignalSpy radius(&rect, &TorvelRectShape::radiusChanged);
    QSignalSpy topLeft(&rect, &TorvelRectShape::topLeftRadiusChanged);
    // The second call differs from 8 by a relative 1.25e-15. It is a distinct double, but close
    // enough to count as unchanged, hence one signal.
    rect.setRadius(8);
    rect.setRadius(8 + 1e-14); // relatively equal
    QCOMPARE(radius.count(), 1);
    QCOMPARE(topLeft.count(), 0); // unset corners read the new radius, but do not signal
    QCOMPARE(rect.topLeftRadius(), 8.0);
    // An explicit 0 is a value of its own and wins over the general radius of 8; it does not mean
    // "unset".
    rect.setTopLeftRadius(0);
    QCOMPARE(rect.topLeftRadius(), 0.0);
    // The first reset signals and the second finds nothing to undo. With the signal from setting 0
    // that makes 2, and the corner reads the general radius again.
    rect.resetTopLeftRadius();
    rect.resetTopLeftRadius();
    QCOMPARE(topLeft.count(), 2);
    QCOMPARE(rect.topLeftRadius(), 8.0);
    rect.setTopLeftRadius(-std::numeric_limits<qreal>::infinity()); // infinite either way: unset
    QCOMPARE(rect.topLeftRadius(), 8.0);

    QSignalSpy dashes(&rect, &TorvelSolidShape::dashPatternChanged);
    rect.setDashPattern({1, 2});
    rect.setDashPattern({1, 2});
    // The first {1, 2} signals and its repetition does not. Both NaN patterns do, since the
    // comparison finds them different even from each other, which gives 3.
    rect.setDashPattern({1, qQNaN()});
    rect.setDashPattern({1, qQNaN()}); // NaN never equals
    QCOMPARE(dashes.count(), 3);

    TorvelSolidShapeBorder border;
    QSignalSpy width(&border, &TorvelSolidShapeBorder::widthChanged);
    // A new border is already 0 wide, so this call stays silent and the single signal belongs to
    // the next one.
    border.setWidth(0);
    border.setWidth(1e-300); // from 0 is always a change
    QCOMPARE(width.count(), 1);

    TorvelStarShape star;
    QSignalSpy ratio(&star, &TorvelStarShape::radiusRatioChanged);
    // One signal for two calls means that 0.5 is the starting ratio and setting it changes
    // nothing.
    star.setRadiusRatio(0.5);
    star.setRadiusRatio(0.25);
    QCOMPARE(ratio.count(), 1);
}

using HitTest = std::function<bool(TorvelSolidShape *, QQuickItem *other)>;
Q_DECLARE_METATYPE(HitTest)

void TestTorvelSolidShape::hitTests_data()
{
    // "qml" is loaded as the shape, then "test" gets that shape and a second item and its result
    // must equal "expected". A row may combine several queries in its lambda when only their
    // combination proves the point.
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<HitTest>("test");
    QTest::addColumn<bool>("expected");

    // The shapes sit at (20, 10), 100 x 50; `other` sits at (0, 0).
    const QByteArray rect = "LvRectShape { x: 20; y: 10; width: 100; height: 50; radius: 20 }";
    const QByteArray oval = "LvOvalShape { x: 20; y: 10; width: 100; height: 50 }";
    // contains() takes the item's own coordinates, so (1, 1) is just inside the top left corner.
    // With radius 20 it lies about 26.9 from the corner's centre at (20, 20), outside the drawn
    // shape, and still counts as contained.
    QTest::newRow("rect contains its corner point (corners not rounded)")
        << rect
        << HitTest([](TorvelSolidShape *s, QQuickItem *) { return s->contains(QPointF(1, 1)); })
        << true;
    QTest::newRow("rect does not contain a point right of it")
        << rect
        << HitTest([](TorvelSolidShape *s, QQuickItem *) { return s->contains(QPointF(101, 1)); })
        << false;
    QTest::newRow("rect intersects an overlapping box")
        << rect << HitTest([](TorvelSolidShape *s, QQuickItem *) {
               // The box spans 90 to 110 by 40 to 60 and shares the 10 x 10 area at the bottom
               // right corner with the 100 x 50 shape.
               return s->intersectsRect(QRectF(90, 40, 20, 20));
           })
        << true;
    QTest::newRow("rect from itself = intersectsRect")
        << rect << HitTest([](TorvelSolidShape *s, QQuickItem *) {
               return s->intersectsRectFrom(s, QRectF(90, 40, 20, 20));
           })
        << true;
    // Mapping subtracts the shape's position (20, 10). The first box becomes (-20, -10, 15, 15)
    // and ends left of the shape; the second becomes (90, 40, 15, 15) and overlaps its bottom
    // right corner.
    QTest::newRow("rect from another item: the box mapped")
        << rect << HitTest([](TorvelSolidShape *s, QQuickItem *other) {
               // (0, 0, 15, 15) in `other` lies left of the shape; (110, 50, 15, 15) overlaps it
               return !s->intersectsRectFrom(other, QRectF(0, 0, 15, 15))
                   && s->intersectsRectFrom(other, QRectF(110, 50, 15, 15));
           })
        << true;
    QTest::newRow("polygon from another item")
        << rect << HitTest([](TorvelSolidShape *s, QQuickItem *other) {
               // left of the shape in `other`, inside it when read in the shape's own coordinates
               TorvelPolygon p(QRectF(0, 0, 10, 10));
               // Mapped from `other` the polygon starts at (-20, -10) and misses; unmapped it
               // covers the shape's first 10 x 10 units. Asking both ways proves that the mapping
               // happens, and only in the From variant.
               return !s->intersectsPolygonFrom(other, &p) && s->intersectsPolygon(&p);
           })
        << true;
    QTest::newRow("a null polygon: false")
        << rect << HitTest([](TorvelSolidShape *s, QQuickItem *other) {
               return s->intersectsPolygon(static_cast<TorvelPolygon *>(nullptr))
                   || s->intersectsPolygonFrom(other, static_cast<TorvelPolygon *>(nullptr));
           })
        << false;
    // With centre (50, 25) and radii 50 and 25, the point (50, 0) gives exactly 1 in the ellipse
    // equation, so the comparison has to include equality.
    QTest::newRow("oval contains its exact boundary")
        << oval
        << HitTest([](TorvelSolidShape *s, QQuickItem *) { return s->contains(QPointF(50, 0)); })
        << true;
    QTest::newRow("oval: just outside the boundary")
        << oval << HitTest([](TorvelSolidShape *s, QQuickItem *) {
               return s->contains(QPointF(50, -0.01));
           })
        << false;
    // (2, 2) gives 0.9216 + 0.8464 = 1.768 in the ellipse equation, well above 1, although it is
    // inside the bounding box.
    QTest::newRow("oval: the corner is outside")
        << oval
        << HitTest([](TorvelSolidShape *s, QQuickItem *) { return s->contains(QPointF(2, 2)); })
        << false;
    // Inside the ellipse but between two corners of the 24-gon that the rectangle test uses.
    QTest::newRow("oval's intersectsRect goes by the 24-corner outline")
        << QByteArray("LvOvalShape { width: 100; height: 100 }")
        << HitTest([](TorvelSolidShape *s, QQuickItem *) {
               // Corners of a 24-gon are 15 degrees apart, so 7.5 degrees from the top one is the
               // middle of an edge. The edge is there about 49.57 from the centre and the ellipse
               // 50, so a point at 49.8 falls between them. The 0.1 wide box reaches inwards to
               // about 49.73 and stays clear of the edge.
               const double a = (-90 + 7.5) * M_PI / 180;
               const QPointF p(50 + 49.8 * std::cos(a), 50 + 49.8 * std::sin(a));
               return s->contains(p)
                   && !s->intersectsRect(QRectF(p - QPointF(0.05, 0.05), QSizeF(0.1, 0.1)));
           })
        << true;
    QTest::newRow("star contains its centre (odd-even)")
        << QByteArray("LvStarShape { width: 100; height: 100 }")
        << HitTest([](TorvelSolidShape *s, QQuickItem *) { return s->contains(QPointF(50, 50)); })
        << true;
}

void TestTorvelSolidShape::hitTests()
{
    QFETCH(QByteArray, qml);
    QFETCH(HitTest, test);
    QFETCH(bool, expected);
    ShapeScene scene(200, 100);
    QQuickItem *other = scene.load("Item { x: 0; y: 0; width: 10; height: 10 }");
    auto *shape = qobject_cast<TorvelSolidShape *>(scene.load(qml));
    // Guards the lambdas, which use both pointers unchecked; the cast gives null when the QML
    // fails to load or is no solid shape.
    QVERIFY(shape && other);
    QCOMPARE(test(shape, other), expected);
}

void TestTorvelSolidShape::goldens_data()
{
    // goldens() also passes the row's name to checkScene(), so it is more than a label in the test
    // output.
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<QByteArrayList>("probes"); // "x,y=colour", window coordinates

    // The circle has its centre at (40, 40) and radius 30. (12, 12) is about 39.6 away and shows
    // the background, while (40, 11) lies just inside the top.
    QTest::newRow("rect_radius_half_side_circle")
        << QByteArray(
               "LvRectShape { x: 10; y: 10; width: 60; height: 60; radius: 30; color: 'red' }")
        << QByteArrayList{"40,40=red", "12,12=white", "40,11=red", "68,68=white"};
    QTest::newRow("rect_top_left_radius_0_on_radius_8")
        << QByteArray(
               "LvRectShape { x: 10; y: 10; width: 60; height: 40; radius: 8; topLeftRadius: 0; "
               "color: 'red' }")
        << QByteArrayList{"10,10=red", "69,10=white", "10,49=white", "69,49=white"};
    QTest::newRow("rect_bottom_left_radius_5_rounds_bottom_right") << QByteArray(
        "LvRectShape { x: 10; y: 10; width: 60; height: 40; bottomLeftRadius: 5; color: 'red' }")
                                                                   << QByteArrayList{"69,49=white",
                                                                          "10,49=red", "10,10=red",
                                                                          "69,10=red"};
    QTest::newRow("rect_bottom_right_radius_5_rounds_bottom_left") << QByteArray(
        "LvRectShape { x: 10; y: 10; width: 60; height: 40; bottomRightRadius: 5; color: 'red' }")
                                                                   << QByteArrayList{"10,49=white",
                                                                          "69,49=red"};
    QTest::newRow("rect_both_bottom_radii_5")
        << QByteArray("LvRectShape { x: 10; y: 10; width: 60; height: 40; bottomLeftRadius: 5; "
                      "bottomRightRadius: 5; color: 'red' }")
        << QByteArrayList{"10,49=white", "69,49=white", "10,10=red", "69,10=red"};
    // NaN and negative radii give square corners. They do not count as unset, or the top corners
    // would be rounded by 10 like the bottom ones.
    QTest::newRow("rect_nan_and_negative_radii_square")
        << QByteArray(
               "LvRectShape { x: 10; y: 10; width: 60; height: 40; radius: 10; topLeftRadius: NaN; "
               "topRightRadius: -3; color: 'red' }")
        << QByteArrayList{"10,10=red", "69,10=red", "10,49=white", "69,49=white"};
    // A radius of 30 does not fit a height of 40, where 20 is the most that two corners can share.
    // The middle of the left edge at (10, 30) must still carry the border.
    QTest::newRow("rect_100x40_radius_30_border_2")
        << QByteArray(
               "LvRectShape { x: 10; y: 10; width: 100; height: 40; radius: 30; color: 'red'; "
               "border.width: 2; border.color: 'black' }")
        << QByteArrayList{"60,30=red", "60,10=dark", "10,10=white", "10,30=dark"};
    QTest::newRow("rect_border_half") << QByteArray(
        "LvRectShape { x: 10; y: 10; width: 60; height: 40; color: 'red'; border.width: 0.5; "
        "border.color: 'black' }") << QByteArrayList{"40,30=red", "9,30=white"};
    QTest::newRow("oval_with_border")
        << QByteArray(
               "LvOvalShape { x: 10; y: 10; width: 80; height: 50; color: 'red'; border.width: 3; "
               "border.color: 'black' }")
        << QByteArrayList{"50,35=red", "11,11=white", "50,11=dark", "11,35=dark"};
    // Two points cannot enclose an area, so the shape falls back to a triangle. Inscribed in the
    // circle of radius 30 around (40, 40), its base is at y = 55, which leaves (40, 62) white.
    QTest::newRow("regular_points_2_triangle")
        << QByteArray(
               "LvRegularShape { x: 10; y: 10; width: 60; height: 60; points: 2; color: 'red' }")
        << QByteArrayList{"40,45=red", "40,62=white", "12,40=white"};
    QTest::newRow("star_radius_ratio_1_decagon") << QByteArray(
        "LvStarShape { x: 10; y: 10; width: 60; height: 60; radiusRatio: 1; color: 'red' }")
                                                 << QByteArrayList{"40,40=red", "40,13=red"};
    // With ratio 0 the inner corners meet at the centre and no area is left to fill, so the border
    // alone draws five spokes. (40, 25) is on the upward spoke and (25, 25) lies between two of
    // them.
    QTest::newRow("star_radius_ratio_0_spokes")
        << QByteArray(
               "LvStarShape { x: 10; y: 10; width: 60; height: 60; radiusRatio: 0; color: 'red'; "
               "border.width: 2; border.color: 'black' }")
        << QByteArrayList{"40,40=dark", "40,25=dark", "25,25=white"};
    // Dash lengths count in border widths: 3 and 2 times 2 pixels make dashes of 6 and gaps of 4.
    // Down the left edge from y = 10 this gives a dash to 16, a gap to 20 and a dash to 26, as
    // probed. The gap shows the white background, not the red fill.
    QTest::newRow("rect_dashed_border")
        << QByteArray(
               "LvRectShape { x: 10; y: 10; width: 60; height: 40; color: 'red'; border.width: 2; "
               "border.color: 'black'; dashPattern: [3, 2] }")
        << QByteArrayList{"10,13=dark", "10,19=white", "10,23=dark", "40,30=red"};
}

void TestTorvelSolidShape::goldens()
{
    QFETCH(QByteArray, qml);
    QFETCH(QByteArrayList, probes);
    ShapeScene scene;
    QVERIFY(scene.exposed);
    QVERIFY(scene.load(qml));
    const QString failure = checkScene(scene, probes, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// Changes the corner on a live, already drawn item, which the golden rows cannot do as each draws
// a new one. The same pixel turns from red to white, so the reset has to trigger a redraw by
// itself and fall back to the radius of 8.
void TestTorvelSolidShape::resetCorner()
{
    ShapeScene scene;
    QVERIFY(scene.exposed);
    auto *rect = qobject_cast<TorvelRectShape *>(
        scene.load("LvRectShape { x: 10; y: 10; width: 60; height: 40; radius: 8; topLeftRadius: "
                   "0; color: 'red' }"));
    QVERIFY(rect);
    QVERIFY(probeMatches(scene.grab().pixel(10, 10), QStringLiteral("red")));
    rect->resetTopLeftRadius();
    QVERIFY(probeMatches(scene.grab().pixel(10, 10), QStringLiteral("white")));
}

// Supplies main() with the application object that windows need. The moc include below belongs to
// it, because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestTorvelSolidShape)
#include "tst_torvelsolidshape.moc"
