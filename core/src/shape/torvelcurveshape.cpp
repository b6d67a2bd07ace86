/*
 * Draws one cubic Bezier curve as a Qt Quick item, from a start point, an end point and two
 * control points in item coordinates. A changed point goes through updatePath, which can first
 * refit the item around the curve and then hands the new path to setPath; that marks the geometry
 * dirty, schedules a repaint and places the two edge items. updatePaintNode later uses the dirty
 * flags to choose between keeping, recolouring and rebuilding the scene graph node. Position and
 * size changes made by the item itself are bracketed by updateGuard, so that they don't come back
 * as a resize that scales the points.
 */
#include "torvelcurveshape.h"

#include "nanopainter.h"
#include "torveledgeitem_p.h"
#include "torvelshape_p.h"

#include <QPainterPathStroker>
#include <QSGNode>

using namespace TorvelShape;

namespace {
// Used both to build the path and to find it again for a change of stroke material, so the two
// places must agree.
const QString PathName = QStringLiteral("shape");

QPainterPath cubic(const QPointF &start, const QPointF &c1, const QPointF &c2, const QPointF &end)
{
    QPainterPath path;
    path.moveTo(start);
    path.cubicTo(c1, c2, end);
    return path;
}
} // namespace

// The stroke settings read in updatePaintNode come from the base classes; the curve, its fitting
// and the repaint state are kept here.
class TorvelCurveShapePrivate : public Pen, public Join, public Dash
{
public:
    QPainterPath path;
    QPointF startPoint;
    QPointF endPoint;
    QPointF controlPoint1;
    QPointF controlPoint2;
    TorvelEdgeItem startItem;
    TorvelEdgeItem endItem;
    qreal padding = 0;
    float lastDevicePixelRatio = 0;
    // A counter, so that guarded sections can nest. Above zero, normalize does nothing and
    // geometryChange leaves the points alone.
    int updateGuard = 0;
    // When set, resizing the item scales the points with it.
    bool autoUpdatePoints = false;
    // When set, updatePath refits the item's position and size to the curve.
    bool autoNormalize = false;
    // Asks for a full rebuild of the node; strokeDirty alone first tries to swap the material.
    // Both start true so that the first paint builds.
    bool geometryDirty = true;
    bool strokeDirty = true;
};

TorvelCurveShape::TorvelCurveShape(QQuickItem *parent)
    : QQuickItem(parent), d(std::make_unique<TorvelCurveShapePrivate>())
{
    // Without this flag the scene graph never calls updatePaintNode.
    setFlag(ItemHasContents, true);
    setAntialiasing(true);
}

TorvelCurveShape::TorvelCurveShape(const QPointF &startPoint, const QPointF &endPoint,
    const QPointF &controlPoint1, const QPointF &controlPoint2, QQuickItem *parent)
    : TorvelCurveShape(parent)
{
    // Stored directly, without signals: nothing can be connected to an object still being
    // constructed.
    d->startPoint = startPoint;
    d->endPoint = endPoint;
    d->controlPoint1 = controlPoint1;
    d->controlPoint2 = controlPoint2;
    // The drawn path shows the points given (not fitted).
    d->path = cubicPath();
}

// Defined here because unique_ptr needs the complete private type to delete it.
TorvelCurveShape::~TorvelCurveShape() = default;

QPainterPath TorvelCurveShape::cubicPath() const
{
    return cubic(d->startPoint, d->controlPoint1, d->controlPoint2, d->endPoint);
}

TORVEL_SHAPE_EDGE_ITEM_ACCESSORS(TorvelCurveShape)

QPointF TorvelCurveShape::startPoint() const
{
    return d->startPoint;
}

void TorvelCurveShape::setStartPoint(const QPointF &point)
{
    if (assign(this, d->startPoint, point, &TorvelCurveShape::startPointChanged))
        updatePath();
}

QPointF TorvelCurveShape::endPoint() const
{
    return d->endPoint;
}

void TorvelCurveShape::setEndPoint(const QPointF &point)
{
    if (assign(this, d->endPoint, point, &TorvelCurveShape::endPointChanged))
        updatePath();
}

QPointF TorvelCurveShape::controlPoint1() const
{
    return d->controlPoint1;
}

void TorvelCurveShape::setControlPoint1(const QPointF &point)
{
    if (assign(this, d->controlPoint1, point, &TorvelCurveShape::controlPoint1Changed))
        updatePath();
}

QPointF TorvelCurveShape::controlPoint2() const
{
    return d->controlPoint2;
}

void TorvelCurveShape::setControlPoint2(const QPointF &point)
{
    if (assign(this, d->controlPoint2, point, &TorvelCurveShape::controlPoint2Changed))
        updatePath();
}

TORVEL_SHAPE_VALUE_ACCESSORS(TorvelCurveShape, qreal, padding, setPadding)

TORVEL_SHAPE_STROKE_ACCESSORS(TorvelCurveShape)

TORVEL_SHAPE_VALUE_ACCESSORS(TorvelCurveShape, bool, autoUpdatePoints, setAutoUpdatePoints)
TORVEL_SHAPE_VALUE_ACCESSORS(TorvelCurveShape, bool, autoNormalize, setAutoNormalize)

QPainterPath TorvelCurveShape::path() const
{
    return d->path;
}

// Replaces only the drawn path and leaves the four points as they are, so the next change of a
// point overwrites it with the cubic. An equal path returns early and causes no repaint.
void TorvelCurveShape::setPath(const QPainterPath &path)
{
    if (path == d->path)
        return;
    d->path = path;
    d->geometryDirty = true;
    update();
    updateStartItem();
    updateEndItem();
}

void TorvelCurveShape::updatePath()
{
    if (d->autoNormalize)
        normalize();
    // After a refit this finds the same path and returns at once; it does the work when
    // autoNormalize is off or the guard held normalize back.
    setPath(cubicPath());
}

// Moves the points so that the curve's bounds plus padding start at (0, 0), and gives the item
// that size without moving the curve on screen. With padding 10 and bounds from (-20, 5) to (80,
// 45), o is (-30, -5), the size is 120x60, and a point at (-20, 5) becomes (10, 10).
void TorvelCurveShape::normalize()
{
    if (d->updateGuard > 0)
        return;
    d->updateGuard++;
    const qreal p = d->padding;
    // These are the bounds of the curve itself; control points may lie outside them and so outside
    // the item.
    const QRectF b = cubicPath().boundingRect();
    const QPointF o = b.topLeft() - QPointF(p, p);
    const QSizeF size = b.size() + QSizeF(2 * p, 2 * p);
    // The centre is mapped to the parent before anything moves. An item turns about its centre by
    // default, so restoring that centre keeps a rotated curve in place, which shifting the corner
    // by o would not.
    const QPointF c = mapToItem(parentItem(), o + QPointF(size.width(), size.height()) / 2);
    assign(this, d->startPoint, d->startPoint - o, &TorvelCurveShape::startPointChanged);
    assign(this, d->endPoint, d->endPoint - o, &TorvelCurveShape::endPointChanged);
    assign(this, d->controlPoint1, d->controlPoint1 - o, &TorvelCurveShape::controlPoint1Changed);
    assign(this, d->controlPoint2, d->controlPoint2 - o, &TorvelCurveShape::controlPoint2Changed);
    setPosition(c - QPointF(size.width(), size.height()) / 2);
    setSize(size);
    d->updateGuard--;
    // The drawn path follows the moved points (not fitted again).
    setPath(cubicPath());
    // Repeated here because setPath skips the edge items when the path is unchanged.
    updateStartItem();
    updateEndItem();
}

// Takes points in the coordinates of the given item and lays this item around them in its own
// parent. A null item returns false and changes nothing.
bool TorvelCurveShape::buildCurveFrom(QQuickItem *item, const QPointF &startPoint,
    const QPointF &endPoint, const QPointF &controlPoint1, const QPointF &controlPoint2)
{
    if (!item)
        return false;
    // Rotation is cleared because the parent coordinates are turned into local ones by a shift
    // alone.
    setRotation(0);
    QQuickItem *parent = parentItem();
    const QPointF s = item->mapToItem(parent, startPoint);
    const QPointF e = item->mapToItem(parent, endPoint);
    const QPointF c1 = item->mapToItem(parent, controlPoint1);
    const QPointF c2 = item->mapToItem(parent, controlPoint2);
    const qreal p = d->padding;
    const QRectF b = cubic(s, c1, c2, e).boundingRect();
    const QPointF o = b.topLeft() - QPointF(p, p);
    const QSizeF size = b.size() + QSizeF(2 * p, 2 * p);
    // All four points are stored before the first signal, so no listener sees a half-built curve,
    // and no setter refits the item in between. With padding 5 and bounds starting at (100, 50), a
    // start at (100, 50) is stored as (5, 5).
    d->startPoint = s - o;
    d->endPoint = e - o;
    d->controlPoint1 = c1 - o;
    d->controlPoint2 = c2 - o;
    Q_EMIT startPointChanged();
    Q_EMIT endPointChanged();
    Q_EMIT controlPoint1Changed();
    Q_EMIT controlPoint2Changed();
    d->updateGuard++;
    setPosition(o);
    setSize(size);
    d->updateGuard--;
    setPath(cubicPath());
    return true;
}

bool TorvelCurveShape::copyCurveFrom(TorvelCurveShape *other)
{
    if (!other)
        return false;
    if (d->autoNormalize) {
        // With refitting on, each setter would shift the points already copied while the rest
        // still arrive in the other curve's coordinates. It is held off until all four are in,
        // then updatePath fits once.
        d->autoNormalize = false;
        setStartPoint(other->startPoint());
        setEndPoint(other->endPoint());
        setControlPoint1(other->controlPoint1());
        setControlPoint2(other->controlPoint2());
        d->autoNormalize = true;
        updatePath();
    } else {
        setStartPoint(other->startPoint());
        setEndPoint(other->endPoint());
        setControlPoint1(other->controlPoint1());
        setControlPoint2(other->controlPoint2());
    }
    return true;
}

// Scales the points about the padded corner, so that the padding itself isn't stretched. With both
// paddings 10 and sx 2, x = 10 stays at 10 and x = 60 becomes (60 - 10) * 2 + 10 = 110.
void TorvelCurveShape::scaleCurve(qreal sx, qreal sy, qreal oldPadding, qreal newPadding)
{
    if (d->path.isEmpty())
        return;
    if (relativeEqual(sx, 1) && relativeEqual(sy, 1) && relativeEqual(oldPadding, newPadding))
        return;
    auto scaled = [&](const QPointF &p) {
        return QPointF(
            (p.x() - oldPadding) * sx + newPadding, (p.y() - oldPadding) * sy + newPadding);
    };
    setStartPoint(scaled(d->startPoint));
    setEndPoint(scaled(d->endPoint));
    setControlPoint1(scaled(d->controlPoint1));
    setControlPoint2(scaled(d->controlPoint2));
}

// Passes zero padding, so the points scale about the item's origin; the item's size isn't set here
// directly.
void TorvelCurveShape::resize(qreal w, qreal h)
{
    scaleCurve(scaleFactor(w, width()), scaleFactor(h, height()), 0, 0);
}

QRectF TorvelCurveShape::boundingRect() const
{
    return d->path.boundingRect();
}

void TorvelCurveShape::clear()
{
    if (d->path.isEmpty())
        return;
    setStartPoint(QPointF());
    setEndPoint(QPointF());
    setControlPoint1(QPointF());
    setControlPoint2(QPointF());
    // With an empty path, the next updatePaintNode deletes the node.
    d->path.clear();
    d->geometryDirty = true;
    update();
    d->updateGuard++;
    setSize(QSizeF(0, 0));
    d->updateGuard--;
}

// Hit-tests a band along the curve instead of the item's rectangle: a stroke width of 4 gives a
// band 34 wide, 17 to either side.
bool TorvelCurveShape::contains(const QPointF &point) const
{
    QPainterPathStroker stroker;
    stroker.setWidth(30 + d->strokeWidth);
    return stroker.createStroke(d->path).contains(point);
}

void TorvelCurveShape::updateStartItem()
{
    // The direction is the straight line towards the other end, not the curve's tangent: for (0,
    // 0) to (100, 0) the start item gets (100, 0) and the end item (-100, 0).
    d->startItem.place(d->startPoint, d->endPoint - d->startPoint);
}

void TorvelCurveShape::updateEndItem()
{
    d->endItem.place(d->endPoint, d->startPoint - d->endPoint);
}

void TorvelCurveShape::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (rebuildsOn(change))
        d->geometryDirty = true;
    QQuickItem::itemChange(change, value);
}

void TorvelCurveShape::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // An empty old or new size gives no usable ratio, and a raised guard means the item is sizing
    // itself or is still being loaded from QML.
    if (newGeometry.width() <= 0 || newGeometry.height() <= 0 || oldGeometry.width() <= 0
        || oldGeometry.height() <= 0 || d->updateGuard > 0 || d->path.isEmpty())
        return;
    if (sizeEqual(newGeometry.width(), oldGeometry.width())
        && sizeEqual(newGeometry.height(), oldGeometry.height()))
        return;
    d->geometryDirty = true;
    if (d->autoUpdatePoints) {
        const qreal p = d->padding;
        scaleCurve(scaleFactor(newGeometry.width() - 2 * p, oldGeometry.width() - 2 * p),
            scaleFactor(newGeometry.height() - 2 * p, oldGeometry.height() - 2 * p), p, p);
    }
}

void TorvelCurveShape::classBegin()
{
    QQuickItem::classBegin();
    // Held until componentComplete, so that sizes and points assigned by QML one after another
    // neither scale nor refit a half-configured curve. The two calls must stay paired.
    d->updateGuard++;
}

void TorvelCurveShape::componentComplete()
{
    QQuickItem::componentComplete();
    d->updateGuard--;
}

// Runs on the render thread while the GUI thread is blocked, which is why it may read and reset
// the shared state without a lock.
QSGNode *TorvelCurveShape::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    const float ratio = NanoPainter::devicePixelRatio(this);
    bool rebuild = false;
    if (!ratioEqual(ratio, d->lastDevicePixelRatio)) {
        d->geometryDirty = true;
        d->lastDevicePixelRatio = ratio;
    } else if (!d->geometryDirty && !d->strokeDirty) {
        if (oldNode || d->path.isEmpty())
            return oldNode;
        // Nothing is dirty, yet there is a curve and no node, so one has to be built from scratch.
        rebuild = true;
    }

    if (!rebuild) {
        if (d->path.isEmpty()) {
            // When null is returned, the old node is this method's to delete.
            delete oldNode;
            return nullptr;
        }
        if (oldNode && !d->geometryDirty) {
            d->strokeDirty = false;
            // If only the stroke changed, a new material on the existing node saves rebuilding the
            // geometry; when that fails, control falls through to the full rebuild.
            if (NanoPainter::updateStrokeMaterial(
                    this, oldNode, PathName, NanoPaint(d->strokeColor)))
                return oldNode;
        }
    }

    d->geometryDirty = false;
    d->strokeDirty = false;
    NanoPainter painter(this, oldNode, ratio);
    painter.beginPath(PathName);
    painter.setMiterLimit(d->miterLimit);
    painter.setJoinStyle(d->joinStyle);
    painter.setCapStyle(d->capStyle);
    painter.setStrokeWidth(d->strokeWidth);
    painter.addPath(d->path);
    if (d->strokeWidth > 0 && d->strokeColor.alphaF() > 0) {
        painter.setStrokePaint(NanoPaint(d->strokeColor));
        painter.setDashOffset(d->dashOffset);
        painter.setDashPattern(d->dashPattern);
        painter.stroke();
    }
    QSGNode *root = painter.end();
    // A node even when nothing is stroked, as long as there is a curve.
    return root ? root : new QSGNode;
}
