/*
 * Draws small paths through NanoPainter in a real window and inspects the scene graph nodes that
 * come out: their number, materials, vertices and covered area. A test sets PaintItem::draw, calls
 * PaintWindow::render(), which repaints the item and returns once the frame is done, and then
 * reads item->root. Node pointers taken from root describe that frame; a later render may reuse,
 * change or remove them. Questions about painter state alone are put to a painter made without an
 * item.
 */
#include "nanomaterial.h"
#include "nanoshape.h"
#include "painttesting.h"

#include <QSet>

#include <cmath>

using Draw = std::function<void(NanoPainter &)>;
Q_DECLARE_METATYPE(Draw)

static const NVGvertex *vertices(QSGGeometryNode *node)
{
    // The cast is unchecked: it holds for nodes made by NanoPainter, whose vertices are NVGvertex
    // records, and not for other geometry nodes.
    return static_cast<const NVGvertex *>(node->geometry()->vertexData());
}

static NanoMaterial *materialOf(QSGGeometryNode *node)
{
    return static_cast<NanoMaterial *>(node->material());
}

// Area of what a triangle list or strip covers, degenerate joining triangles adding nothing.
static double coveredArea(QSGGeometryNode *node)
{
    const QSGGeometry *g = node->geometry();
    const NVGvertex *v = vertices(node);
    // The absolute value matters: taken in order, neighbouring triangles of a strip wind in
    // opposite directions, and signed areas would cancel out. The differences are taken in double
    // to keep float rounding out of the sum.
    auto area = [](const NVGvertex &a, const NVGvertex &b, const NVGvertex &c) {
        return std::fabs(0.5
            * ((double(b.x) - a.x) * (double(c.y) - a.y)
                - (double(c.x) - a.x) * (double(b.y) - a.y)));
    };
    double total = 0;
    if (g->drawingMode() == QSGGeometry::DrawTriangles) {
        // Triangle lists are read through 32-bit indices, so the geometry must have the unsigned
        // int index type that triangulatedFill() checks for.
        const auto *idx = g->indexDataAsUInt();
        for (int i = 0; i + 2 < g->indexCount(); i += 3)
            total += area(v[idx[i]], v[idx[i + 1]], v[idx[i + 2]]);
    } else {
        // Any other mode is taken for a strip without indices, where each vertex from the third on
        // closes a triangle with the two before it. Triangles that overlap are counted twice.
        for (int i = 2; i < g->vertexCount(); i++)
            total += area(v[i - 2], v[i - 1], v[i]);
    }
    return total;
}

class TestNanoPainter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sameNodesOnRedraw_data();
    void sameNodesOnRedraw();
    void convexFill_data();
    void convexFill();
    void triangulatedFill_data();
    void triangulatedFill();
    void strokeRunsJoined();
    void fewerRunsLeaveNoStaleChild();
    void addPolygonClosing_data();
    void addPolygonClosing();
    void dashedStroke();
    void roundedRectOrders_data();
    void roundedRectOrders();
    void capAndJoinStyles();
    void transforms_data();
    void transforms();
    void devicePixelRatio_data();
    void devicePixelRatio();
    void updateFillMaterial();
    void recordingMatchesImmediate();
};

void TestNanoPainter::initTestCase()
{
    PaintWindow w;
    // The graphics API is known for certain only after the scene graph has started, so a frame is
    // drawn before asking. A failure here keeps the other tests from running.
    w.render();
    QVERIFY2(w.isOpenGL(), "the scene graph must draw with OpenGL (Mesa's llvmpipe)");
}

void TestNanoPainter::sameNodesOnRedraw_data()
{
    QTest::addColumn<bool>("recording");
    // The two modes receive the old node at different moments: immediate painting in the
    // constructor, recording in end(). Both have to reuse it.
    QTest::newRow("immediate") << false;
    QTest::newRow("recording") << true;
}

void TestNanoPainter::sameNodesOnRedraw()
{
    QFETCH(bool, recording);
    PaintWindow w;
    w.item->recording = recording;
    w.item->draw = [](NanoPainter &p) {
        p.beginPath(QStringLiteral("shape"));
        p.roundedRect(10, 10, 100, 50, 8);
        p.setFillPaint(NanoPaint(Qt::red));
        p.fill();
        p.setStrokeWidth(3);
        p.stroke();
    };
    w.render();
    QSGNode *root = w.item->root;
    QVERIFY(root);
    // The item is anti-aliased by default, so the children are the fill's area, its fringe and the
    // stroke, in that order.
    QCOMPARE(root->childCount(), 3);
    QList<QSGNode *> children;
    QList<QSGMaterial *> materials;
    for (int i = 0; i < 3; i++) {
        children << root->childAtIndex(i);
        materials << geometryChild(root, i)->material();
    }
    const int paints = w.item->paints;
    w.render();
    // Shows that the second frame really repainted the item; without a repaint, unchanged pointers
    // would prove nothing.
    QCOMPARE(w.item->paints, paints + 1);
    QCOMPARE(w.item->root, root);
    QCOMPARE(root->childCount(), 3);
    for (int i = 0; i < 3; i++) {
        QCOMPARE(root->childAtIndex(i), children[i]);
        QCOMPARE(geometryChild(root, i)->material(), materials[i]);
    }
    QCOMPARE(materialOf(geometryChild(root, 2))->name(), QStringLiteral("shape_stroke"));
    // The stroke has a material of its own, which is deleted together with this node.
    QVERIFY(geometryChild(root, 2)->flags() & QSGNode::OwnsMaterial);
}

void TestNanoPainter::convexFill_data()
{
    QTest::addColumn<bool>("antialiasing");
    QTest::addColumn<int>("children");
    QTest::newRow("anti-aliased: area and fringe") << true << 2;
    QTest::newRow("aliased: area only") << false << 1;
}

void TestNanoPainter::convexFill()
{
    QFETCH(bool, antialiasing);
    QFETCH(int, children);
    PaintWindow w;
    w.item->setAntialiasing(antialiasing);
    w.item->draw = [](NanoPainter &p) {
        p.beginPath(QStringLiteral("box"));
        p.rect(20, 20, 100, 60);
        p.fill();
    };
    w.render();
    QSGNode *root = w.item->root;
    QCOMPARE(root->childCount(), children);
    QSGGeometryNode *area = geometryChild(root, 0);
    QCOMPARE(materialOf(area)->name(), QStringLiteral("box_fill"));
    QVERIFY(area->flags() & QSGNode::OwnsMaterial);
    // A convex outline needs no triangulation: its points go straight into a strip, without
    // indices.
    QCOMPARE(area->geometry()->drawingMode(), uint(QSGGeometry::DrawTriangleStrip));
    QCOMPARE(area->geometry()->indexCount(), 0);
    QCOMPARE(materialOf(area)->uniforms().edgeAA, antialiasing ? 1 : 0);
    if (antialiasing) {
        QSGGeometryNode *fringe = geometryChild(root, 1);
        // Area and fringe share one material, and the area node alone owns it. If the fringe had
        // the flag too, the material would be deleted twice.
        QCOMPARE(fringe->material(), area->material());
        QVERIFY(!(fringe->flags() & QSGNode::OwnsMaterial));
        // area inset by half a pixel, the fringe's outer half weighs in by half
        QVERIFY(std::fabs(coveredArea(area) - 99.0 * 59.0) < 1.0);
    } else {
        // Without a fringe there is no inset, so the full 6000 is covered, against 99 x 59 = 5841
        // above.
        QVERIFY(std::fabs(coveredArea(area) - 100.0 * 60.0) < 0.01);
    }
}

void TestNanoPainter::triangulatedFill_data()
{
    QTest::addColumn<Draw>("draw");
    QTest::addColumn<double>("area");

    // An L shape: the 100 x 100 square lacks its lower left quarter of 50 x 50, which leaves 7500.
    QTest::newRow("concave") << Draw([](NanoPainter &p) {
        p.addPolygon(QPolygonF({{10, 10}, {110, 10}, {110, 110}, {60, 110}, {60, 60}, {10, 60}}));
        p.closePath();
    }) << 100.0 * 100 - 50 * 50;
    // markHole() applies to the sub-path added last, so it has to follow the inner rectangle
    // directly: 10000 - 1600 = 8400.
    QTest::newRow("hole cut out") << Draw([](NanoPainter &p) {
        p.rect(10, 10, 100, 100);
        p.rect(40, 40, 40, 40);
        p.markHole();
    }) << 100.0 * 100 - 40 * 40;
}

void TestNanoPainter::triangulatedFill()
{
    QFETCH(Draw, draw);
    QFETCH(double, area);
    for (const bool antialiasing : {true, false}) {
        PaintWindow w;
        w.item->setAntialiasing(antialiasing);
        w.item->draw = [&](NanoPainter &p) {
            p.beginPath(QStringLiteral("f"));
            draw(p);
            p.fill();
        };
        w.render();
        QSGNode *root = w.item->root;
        QCOMPARE(root->childCount(), antialiasing ? 2 : 1);
        QSGGeometryNode *tri = geometryChild(root, 0);
        QCOMPARE(tri->geometry()->drawingMode(), uint(QSGGeometry::DrawTriangles));
        QCOMPARE(tri->geometry()->indexType(), uint(QSGGeometry::UnsignedIntType));
        QVERIFY(tri->geometry()->indexCount() > 0);
        // These are the texture coordinates of full coverage. The inner triangles do not fade;
        // that is left to the fringe.
        for (int i = 0; i < tri->geometry()->vertexCount(); i++) {
            QCOMPARE(vertices(tri)[i].u, 0.5f);
            QCOMPARE(vertices(tri)[i].v, 1.f);
        }
        // The expected area is the same with and without anti-aliasing, so unlike a convex fill
        // this one is not inset. Half a pixel along the L's outline of 400 would take away about
        // 200, far beyond the tolerance.
        QVERIFY2(std::fabs(coveredArea(tri) - area) < 1.0,
            qPrintable(QString::number(coveredArea(tri))));
        if (antialiasing) {
            QCOMPARE(geometryChild(root, 1)->geometry()->drawingMode(),
                uint(QSGGeometry::DrawTriangleStrip));
            QCOMPARE(geometryChild(root, 1)->material(), tri->material());
        }
    }
}

void TestNanoPainter::strokeRunsJoined()
{
    PaintWindow w;
    w.item->draw = [](NanoPainter &p) {
        p.beginPath(QStringLiteral("lines"));
        for (int i = 0; i < 3; i++) {
            p.moveTo(10, 10 + 20 * i);
            p.lineTo(100, 10 + 20 * i);
        }
        p.setStrokeWidth(2);
        p.stroke();
    };
    w.render();
    QSGNode *root = w.item->root;
    // Three separate lines still make a single node, which keeps the number of draw calls down.
    QCOMPARE(root->childCount(), 1);
    QSGGeometryNode *strip = geometryChild(root, 0);
    QCOMPARE(strip->geometry()->drawingMode(), uint(QSGGeometry::DrawTriangleStrip));
    // three runs of a butt cap (4) at each end, joined by two repeated vertices each
    QCOMPARE(strip->geometry()->vertexCount(), 3 * 8 + 4);
    // The first run fills 0 to 7 and the second starts at 10. Vertices 8 and 9 lie between them,
    // and the triangles they form have no area, so the jump from line to line stays invisible.
    const NVGvertex *v = vertices(strip);
    QCOMPARE(v[8].x, v[7].x); // repeat of the run's last vertex
    QCOMPARE(v[8].y, v[7].y);
    QCOMPARE(v[9].x, v[10].x); // repeat of the next run's first
    QCOMPARE(v[9].y, v[10].y);
    // fringe included, the strip covers 90 x (2 + 1) per line minus its fading ends
    QVERIFY(coveredArea(strip) > 3 * 90 * 3.0 - 1);
    QCOMPARE(materialOf(strip)->name(), QStringLiteral("lines_stroke"));
    // stroke multiply: (width/2 + fringe/2) / fringe
    QCOMPARE(materialOf(strip)->uniforms().strokeMultiply, 1.5f);
    // With a width of 2 and a fringe of 1 the multiplier above is (1 + 0.5) / 1 = 1.5.
    QCOMPARE(materialOf(strip)->uniforms().strokeThreshold, -1.f);
}

void TestNanoPainter::fewerRunsLeaveNoStaleChild()
{
    PaintWindow w;
    // The lambda captures this by reference, so changing it between frames changes what the next
    // repaint draws.
    bool full = true;
    w.item->draw = [&](NanoPainter &p) {
        p.beginPath(QStringLiteral("s"));
        p.rect(10, 10, 50, 50);
        if (full)
            p.fill();
        p.stroke();
    };
    w.render();
    QCOMPARE(w.item->root->childCount(), 3);
    full = false;
    w.render();
    QCOMPARE(w.item->root->childCount(), 1);
    // The stroke has moved from the third place to the first. Its name and the ownership flag
    // would give away a child that kept the fill's material or merely borrows one.
    QCOMPARE(materialOf(geometryChild(w.item->root, 0))->name(), QStringLiteral("s_stroke"));
    QVERIFY(geometryChild(w.item->root, 0)->flags() & QSGNode::OwnsMaterial);
    full = true;
    // Growing again must also work, with nodes added back behind the one that remained.
    w.render();
    QCOMPARE(w.item->root->childCount(), 3);
}

void TestNanoPainter::addPolygonClosing_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QPolygonF>("polygon");
    QTest::addColumn<bool>("closed");

    // Scaled up so that the core's own distance tolerance cannot close the path instead.
    QTest::newRow("last point 1e-13 from the first: closed")
        << 1e12 << QPolygonF({{0, 0}, {1e-10, 0}, {1e-10, 1e-10}, {0, 1e-13}}) << true;
    // The last point is about 1.41 from the first, too far to count as the same point, so the
    // outline stays open.
    QTest::newRow("last point (1, 1): line-to")
        << 1.0 << QPolygonF({{0, 0}, {100, 0}, {100, 100}, {1, 1}}) << false;
    QTest::newRow("one point: nothing") << 1.0 << QPolygonF({{5, 5}}) << false;
}

void TestNanoPainter::addPolygonClosing()
{
    QFETCH(qreal, scale);
    QFETCH(QPolygonF, polygon);
    QFETCH(bool, closed);
    PaintWindow w;
    w.item->draw = [&](NanoPainter &p) {
        p.beginPath(QStringLiteral("poly"));
        p.translate(20, 20);
        // In the first row 1e-10 becomes 100 pixels and the last point's 1e-13 becomes 0.1 pixel.
        p.scale(scale, scale);
        p.setStrokeWidth(2 / scale);
        p.addPolygon(polygon);
        p.stroke();
    };
    w.render();
    if (polygon.size() < 2) {
        // Nothing to draw may show as no root at all or as a root without children; either is
        // accepted.
        QVERIFY(!w.item->root || w.item->root->childCount() == 0);
        return;
    }
    QSGGeometryNode *strip = geometryChild(w.item->root, 0);
    QVERIFY(strip);
    // An open path has caps, whose outer vertices fade out (v = 0); a closed one has none.
    bool hasCap = false;
    for (int i = 0; i < strip->geometry()->vertexCount(); i++)
        hasCap = hasCap || vertices(strip)[i].v == 0.f;
    QCOMPARE(hasCap, !closed);
}

void TestNanoPainter::dashedStroke()
{
    PaintWindow w;
    // Without a fringe the strip ends exactly where a dash ends, so its x values can be compared
    // directly.
    w.item->setAntialiasing(false);
    w.item->draw = [](NanoPainter &p) {
        p.beginPath(QStringLiteral("dash"));
        p.moveTo(0, 50);
        p.lineTo(30, 50);
        p.setStrokeWidth(3);
        // Pattern and offset count in stroke widths: at width 3, {2, 1} means 6 on and 3 off, and
        // an offset of 1 means 3.
        p.setDashPattern({2, 1});
        p.setDashOffset(1);
        p.stroke();
    };
    w.render();
    QSGGeometryNode *strip = geometryChild(w.item->root, 0);
    QVERIFY(strip);
    // 6 on, 3 off, starting 3 into the first dash: 0-3, 6-12, 15-21, 24-30
    QSet<int> xs;
    // Rounding to hundredths gives whole numbers a set can hold, and vertices at the same x fall
    // together, leaving the two ends of each dash.
    for (int i = 0; i < strip->geometry()->vertexCount(); i++)
        xs.insert(qRound(vertices(strip)[i].x * 100));
    QCOMPARE(xs, QSet<int>({0, 300, 600, 1200, 1500, 2100, 2400, 3000}));
    // The dashes are 3 + 6 + 6 + 6 = 21 long and 3 wide.
    QVERIFY(std::fabs(coveredArea(strip) - 21.0 * 3) < 0.01);
}

void TestNanoPainter::roundedRectOrders_data()
{
    QTest::addColumn<bool>("rectOverload");
    QTest::addColumn<QList<qreal>>("cornerRadii"); // top-left, top-right, bottom-right, bottom-left

    // Both overloads are called with 10, 20, 30, 40 and differ in the last two: the rectangle form
    // goes round the corners clockwise, the number form takes bottom-left before bottom-right.
    QTest::newRow("rect overload: tl, tr, br, bl") << true << QList<qreal>{10, 20, 30, 40};
    QTest::newRow("numbers: tl, tr, bl, br") << false << QList<qreal>{10, 20, 40, 30};
}

void TestNanoPainter::roundedRectOrders()
{
    QFETCH(bool, rectOverload);
    QFETCH(QList<qreal>, cornerRadii);
    PaintWindow w;
    w.item->setAntialiasing(false);
    w.item->draw = [&](NanoPainter &p) {
        p.beginPath(QStringLiteral("r"));
        if (rectOverload)
            p.roundedRect(QRectF(0, 0, 160, 160), 10, 20, 30, 40);
        else
            p.roundedRect(0, 0, 160, 160, 10, 20, 30, 40);
        p.fill();
    };
    w.render();
    QSGGeometryNode *area = geometryChild(w.item->root, 0);
    const QPointF corners[] = {{0, 0}, {160, 0}, {160, 160}, {0, 160}};
    // the curve passes the corner at r (sqrt 2 - 1), through a flattened point
    for (int c = 0; c < 4; c++) {
        // The vertex closest to the corner stands for the middle of its arc; the initial value
        // only has to exceed real distances.
        double nearest = 1e9;
        for (int i = 0; i < area->geometry()->vertexCount(); i++) {
            const NVGvertex &v = vertices(area)[i];
            nearest = std::min(nearest, std::hypot(v.x - corners[c].x(), v.y - corners[c].y()));
        }
        // Solves that distance for the radius: a corner of radius 40 is passed at about 16.57, and
        // 16.57 / 0.4142 gives 40 again.
        const double radius = nearest / (M_SQRT2 - 1);
        QVERIFY2(std::fabs(radius - cornerRadii[c]) < 0.5,
            qPrintable(QStringLiteral("corner %1: radius %2").arg(c).arg(radius)));
    }
}

void TestNanoPainter::capAndJoinStyles()
{
    // State can be read without an item or a window when the ratio is given as a number.
    NanoPainter p(nullptr, 1.0f);
    QCOMPARE(p.capStyle(), Qt::FlatCap);
    QCOMPARE(p.joinStyle(), Qt::MiterJoin);
    QCOMPARE(p.strokeWidth(), 1.0);
    QCOMPARE(p.miterLimit(), 10.0);
    QVERIFY(p.strokePaint() == NanoPaint(Qt::black));
    QVERIFY(p.fillPaint() == NanoPaint(Qt::white));

    // Widths of the stroke strip show the caps: square reaches half a width past the end.
    auto extent = [](Qt::PenCapStyle cap) {
        PaintWindow w;
        w.item->setAntialiasing(false);
        w.item->draw = [cap](NanoPainter &p) {
            p.beginPath(QStringLiteral("l"));
            p.moveTo(50, 50);
            p.lineTo(100, 50);
            p.setStrokeWidth(10);
            p.setCapStyle(cap);
            p.stroke();
        };
        w.render();
        QSGGeometryNode *strip = geometryChild(w.item->root, 0);
        float maxX = 0;
        for (int i = 0; i < strip->geometry()->vertexCount(); i++)
            maxX = std::max(maxX, vertices(strip)[i].x);
        return maxX;
    };
    // Half the width of 10 is added to the end at x = 100.
    QCOMPARE(extent(Qt::SquareCap), 105.f);
    QCOMPARE(extent(Qt::FlatCap), 100.f);
    const float round = extent(Qt::RoundCap); // a half circle of 6 segments
    // A flattened arc need not have a vertex exactly at its tip, so its reach is checked as a
    // range just below 105.
    QVERIFY(round > 104.5f && round < 105.01f);
    // This value is a bit mask rather than a cap style, which makes it a handy unknown value.
    QCOMPARE(extent(Qt::MPenCapStyle), 100.f); // anything else is butt
}

void TestNanoPainter::transforms_data()
{
    QTest::addColumn<Draw>("operations");
    QTest::addColumn<QPointF>("mapped"); // where (1, 2) lands

    // A quarter turn takes (1, 2) to (-2, 1), and the translation then moves it to (8, 1).
    QTest::newRow("translate, then rotate: rotation first (local)") << Draw([](NanoPainter &p) {
        p.translate(10, 0);
        p.rotate(90);
    }) << QPointF(8, 1);
    // Here the point is moved to (11, 2) first and then turned, giving (-2, 11).
    QTest::newRow("translate, then global rotate: rotation last") << Draw([](NanoPainter &p) {
        p.translate(10, 0);
        p.globalRotate(90);
    }) << QPointF(-2, 11);
    // Local: scaled to (2, 6), then moved by 1. The global row below moves to (2, 3) first and
    // scales that to (4, 9).
    QTest::newRow("translate, then scale (local)") << Draw([](NanoPainter &p) {
        p.translate(1, 1);
        p.scale(2, 3);
    }) << QPointF(3, 7);
    QTest::newRow("translate, then global scale") << Draw([](NanoPainter &p) {
        p.translate(1, 1);
        p.globalScale(2, 3);
    }) << QPointF(4, 9);
    QTest::newRow("skewX 45: a shear")
        << Draw([](NanoPainter &p) { p.skewX(45); }) << QPointF(3, 2);
    QTest::newRow("skewY 45: a shear")
        << Draw([](NanoPainter &p) { p.skewY(45); }) << QPointF(1, 3);
    QTest::newRow("rotate, then global translate") << Draw([](NanoPainter &p) {
        p.rotate(90);
        p.globalTranslate(5, 5);
    }) << QPointF(3, 6);
    // Scaled to (2, 4), then sheared by tan 45 = 1: x becomes 2 + 4 = 6.
    QTest::newRow("global skewX after a scale") << Draw([](NanoPainter &p) {
        p.scale(2, 2);
        p.globalSkewX(45);
    }) << QPointF(6, 4);
    QTest::newRow("reset") << Draw([](NanoPainter &p) {
        p.scale(2, 2);
        p.resetTransform();
    }) << QPointF(1, 2);
}

void TestNanoPainter::transforms()
{
    QFETCH(Draw, operations);
    QFETCH(QPointF, mapped);
    NanoPainter painter(nullptr, 1.0f);
    operations(painter);
    const QPointF actual = painter.transform().map(QPointF(1, 2));
    QVERIFY2(std::fabs(actual.x() - mapped.x()) < 1e-9 && std::fabs(actual.y() - mapped.y()) < 1e-9,
        qPrintable(QStringLiteral("(%1, %2)").arg(actual.x()).arg(actual.y())));

    // The rasteriser draws through the same transform.
    PaintWindow w;
    w.item->setAntialiasing(false);
    w.item->draw = [&](NanoPainter &p) {
        // The operations come before the points so that they apply to them.
        operations(p);
        p.beginPath(QStringLiteral("t"));
        p.moveTo(1, 2);
        p.lineTo(1, 2.5);
        p.stroke();
    };
    w.render();
    auto *strip = geometryChild(w.item->root, 0);
    QVERIFY(strip);
    // The first two vertices lie on either side of the line's start, so their midpoint is where
    // (1, 2) was drawn. Vertices are floats, hence a wider tolerance than for transform() above.
    const NVGvertex &v0 = vertices(strip)[0];
    const NVGvertex &v1 = vertices(strip)[1];
    QVERIFY(std::fabs((v0.x + v1.x) / 2 - mapped.x()) < 1e-3);
    QVERIFY(std::fabs((v0.y + v1.y) / 2 - mapped.y()) < 1e-3);
}

void TestNanoPainter::devicePixelRatio_data()
{
    QTest::addColumn<qreal>("parentScale");
    QTest::addColumn<qreal>("itemScale");
    QTest::addColumn<float>("ratio");

    // The product 0.25 is raised to the lower limit of 0.5.
    QTest::newRow("scaled 0.25: at least 0.5") << 1.0 << 0.25 << 0.5f;
    QTest::newRow("scaled 2") << 1.0 << 2.0 << 2.f;
    QTest::newRow("parent 2, item 0.75") << 2.0 << 0.75 << 1.5f;
}

void TestNanoPainter::devicePixelRatio()
{
    QFETCH(qreal, parentScale);
    QFETCH(qreal, itemScale);
    QFETCH(float, ratio);
    QCOMPARE(NanoPainter::devicePixelRatio(nullptr), 1.f);
    PaintWindow w;
    // The expected ratios come from the item scales alone, which holds only if the window itself
    // has a ratio of 1.
    QCOMPARE(w.window.effectiveDevicePixelRatio(), 1.0);
    // Declared after the window and before the child, so destruction runs from the child up to the
    // window.
    QQuickItem parent(w.window.contentItem());
    parent.setScale(parentScale);
    PaintItem item(&parent);
    item.setScale(itemScale);
    QCOMPARE(NanoPainter::devicePixelRatio(&item), ratio);
    // An item outside a window gets 1, like a null item.
    PaintItem loose;
    QCOMPARE(NanoPainter::devicePixelRatio(&loose), 1.f);
    // A ratio of 0 makes the painter work it out from the item.
    NanoPainter painter(&item, 0.0f);
    QCOMPARE(painter.devicePixelRatio(), ratio);
}

void TestNanoPainter::updateFillMaterial()
{
    PaintWindow w;
    w.item->draw = [](NanoPainter &p) {
        p.beginPath(QStringLiteral("shape"));
        p.circle(60, 60, 40);
        p.setFillPaint(NanoPaint(Qt::red));
        p.fill();
    };
    w.render();
    QSGNode *root = w.item->root;
    QCOMPARE(root->childCount(), 2);
    QSGGeometryNode *area = geometryChild(root, 0);
    QSGGeometryNode *fringe = geometryChild(root, 1);
    // A deep copy, since the update could write into the same vertex buffer and the comparison
    // would then see no difference.
    const QByteArray before(static_cast<const char *>(area->geometry()->vertexData()),
        area->geometry()->vertexCount() * int(sizeof(NVGvertex)));

    // Each of these must be refused: a name not painted, a stroke where there is just a fill, no
    // root, and an item without a window.
    QVERIFY(!NanoPainter::updateFillMaterial(w.item, root, QStringLiteral("other"), Qt::blue));
    QVERIFY(!NanoPainter::updateStrokeMaterial(w.item, root, QStringLiteral("shape"), Qt::blue));
    QVERIFY(!NanoPainter::updateFillMaterial(w.item, nullptr, QStringLiteral("shape"), Qt::blue));
    PaintItem loose;
    QVERIFY(!NanoPainter::updateFillMaterial(&loose, root, QStringLiteral("shape"), Qt::blue));
    const float strokeMultiply = materialOf(area)->uniforms().strokeMultiply;

    QVERIFY(NanoPainter::updateFillMaterial(w.item, root, QStringLiteral("shape"), Qt::blue));
    for (QSGGeometryNode *n : {area, fringe}) {
        const NanoPaintUniforms &u = materialOf(n)->uniforms();
        // The paint's colours are replaced, while the stroke multiplier and the edge flag, which
        // belong to the geometry, stay as they were.
        QCOMPARE(QList<float>(u.innerColor, u.innerColor + 4), QList<float>({0, 0, 1, 1}));
        QCOMPARE(u.strokeMultiply, strokeMultiply);
        QCOMPARE(u.edgeAA, 1);
    }
    const QByteArray after(static_cast<const char *>(area->geometry()->vertexData()),
        area->geometry()->vertexCount() * int(sizeof(NVGvertex)));
    // Identical bytes show that a change of colour does not build the shape anew.
    QCOMPARE(after, before);

    // and the window draws it blue
    const QImage frame = w.window.grabWindow();
    // The frame is grabbed directly, not with render(): that would call update() on the item, and
    // draw would paint the circle red again.
    QCOMPARE(frame.pixelColor(60, 60), QColor(Qt::blue));
}

void TestNanoPainter::recordingMatchesImmediate()
{
    auto scene = [](NanoPainter &p) {
        p.beginPath(QStringLiteral("a"));
        p.rect(10, 10, 50, 50);
        p.rect(20, 20, 10, 10);
        p.markHole();
        p.fill();
        p.setStrokeWidth(4);
        p.setDashPattern({3, 1});
        p.stroke();
        p.beginPath(QStringLiteral("b"));
        p.circle(100, 100, 30);
        p.fill();
    };
    // Indexed by the bool: 0 holds the immediate nodes, 1 the recorded ones.
    QList<QByteArray> dumps[2];
    for (const bool recording : {false, true}) {
        PaintWindow w;
        w.item->recording = recording;
        w.item->draw = scene;
        w.render();
        QSGNode *root = w.item->root;
        for (int i = 0; i < root->childCount(); i++) {
            QSGGeometryNode *n = geometryChild(root, i);
            QByteArray dump = materialOf(n)->name().toUtf8() + ':'
                + QByteArray::number(n->geometry()->drawingMode()) + ':';
            // Vertices are compared byte by byte, so the two modes must compute the very same
            // floats, not merely close ones. Indices are not part of the dump.
            dump += QByteArray(static_cast<const char *>(n->geometry()->vertexData()),
                n->geometry()->vertexCount() * int(sizeof(NVGvertex)));
            dumps[recording].append(dump);
        }
    }
    QCOMPARE(dumps[0].size(), 5); // fill of a: triangles + fringe, stroke, fill of b + fringe
    QCOMPARE(dumps[1], dumps[0]);
}

QTEST_MAIN(TestNanoPainter)
#include "tst_nanopainter.moc"
