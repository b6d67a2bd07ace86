/*
 * Draws one segment and keeps two descriptions of it in step: the end points, held in parent
 * coordinates, and the item's box. A new point goes through updateGeometry() to the box; a move,
 * resize or rotation goes through updatePoints() back to the points. A shared guard counter stops
 * one direction from starting the other and holds both back while the component loads. Both
 * directions end by placing the edge items and refreshing angle and length. Painting and hit tests
 * map the points into the item's own frame first.
 */
#include "torvellineshape.h"

#include "nanopainter.h"
#include "torveledgeitem_p.h"
#include "torvelpolygon.h"
#include "torvelshape_p.h"

#include <QSGNode>

#include <cmath>

using namespace TorvelShape;

namespace {
const QString PathName = QStringLiteral("path");
constexpr qreal RadiansToDegrees = 57.29577951308232;
} // namespace

class TorvelLineShapePrivate : public Pen, public Dash
{
public:
    QPointF startPoint;
    QPointF endPoint;
    TorvelEdgeItem startItem;
    TorvelEdgeItem endItem;
    qreal lineAngle = 0;
    qreal lineLength = 0;
    float lastDevicePixelRatio = 0;
    // Above 0 while one side writes the other or the component loads. A counter, because these
    // spans can nest.
    int updateGuard = 0;
    bool autoUpdatePoints = true;
    // A box alone does not tell which diagonal the segment takes or which way it runs.
    // updateGeometry() records that here and updatePoints() reads it to pick the corners.
    bool startIsLeft = true;
    bool startIsTop = true;
    bool geometryDirty = true;
    bool strokeDirty = true;
};

TorvelLineShape::TorvelLineShape(QQuickItem *parent)
    : QQuickItem(parent), d(std::make_unique<TorvelLineShapePrivate>())
{
    setFlag(ItemHasContents, true);
    setAntialiasing(true);
    // A rotation does not reach geometryChange(), so it needs its own way into updatePoints().
    connect(this, &QQuickItem::rotationChanged, this, &TorvelLineShape::updatePoints);
}

TorvelLineShape::~TorvelLineShape() = default;

QPointF TorvelLineShape::startPoint() const
{
    return d->startPoint;
}

void TorvelLineShape::setStartPoint(const QPointF &point)
{
    if (pointEqual(d->startPoint, point))
        return;
    d->startPoint = point;
    d->geometryDirty = true;
    Q_EMIT startPointChanged();
    // Returns at once when updatePoints() is the caller, because the guard is raised then.
    updateGeometry();
    update();
}

QPointF TorvelLineShape::endPoint() const
{
    return d->endPoint;
}

void TorvelLineShape::setEndPoint(const QPointF &point)
{
    if (pointEqual(d->endPoint, point))
        return;
    d->endPoint = point;
    d->geometryDirty = true;
    Q_EMIT endPointChanged();
    updateGeometry();
    update();
}

TORVEL_SHAPE_EDGE_ITEM_ACCESSORS(TorvelLineShape)

TORVEL_SHAPE_PEN_ACCESSORS(TorvelLineShape)
TORVEL_SHAPE_DASH_ACCESSORS(TorvelLineShape)

TORVEL_SHAPE_VALUE_ACCESSORS(TorvelLineShape, bool, autoUpdatePoints, setAutoUpdatePoints)

qreal TorvelLineShape::lineAngle() const
{
    return d->lineAngle;
}

qreal TorvelLineShape::lineLength() const
{
    return d->lineLength;
}

bool TorvelLineShape::startIsLeft() const
{
    return d->startIsLeft;
}

bool TorvelLineShape::startIsTop() const
{
    return d->startIsTop;
}

void TorvelLineShape::updateGeometry()
{
    if (d->updateGuard > 0)
        return;
    if (d->autoUpdatePoints) {
        d->updateGuard++;
        // Turns the segment back by the item's rotation about its middle to get the size of the
        // unrotated box. From (0, 0) to (10, 10) at rotation 45, the ends become about (-7.07, 0)
        // and (7.07, 0), so the size is about 14.14 by 0 and the position (-2.07, 5).
        const QPointF c = (d->startPoint + d->endPoint) / 2;
        QTransform unrotate;
        unrotate.rotate(-rotation());
        unrotate.translate(-c.x(), -c.y());
        const QPointF s = unrotate.map(d->startPoint);
        const QPointF e = unrotate.map(d->endPoint);
        const QSizeF size(std::fabs(s.x() - e.x()), std::fabs(s.y() - e.y()));
        d->startIsLeft = s.x() <= e.x();
        d->startIsTop = s.y() <= e.y();
        setPosition(c - QPointF(size.width(), size.height()) / 2);
        setSize(size);
        d->updateGuard--;
    }
    updateStartItem();
    updateEndItem();
    updateLineInfo();
}

void TorvelLineShape::updatePoints()
{
    if (d->updateGuard > 0)
        return;
    if (d->autoUpdatePoints) {
        d->geometryDirty = true;
        d->updateGuard++;
        const qreal w = width();
        const qreal h = height();
        // Reads the ends back from opposite corners: in a 10 by 4 box with the start left but not
        // top, they are (0, 4) and (10, 0), then mapped to the parent. The guard covers both
        // setters, so the box is not refitted to one new and one old end.
        setStartPoint(
            mapToItem(parentItem(), QPointF(d->startIsLeft ? 0 : w, d->startIsTop ? 0 : h)));
        setEndPoint(
            mapToItem(parentItem(), QPointF(d->startIsLeft ? w : 0, d->startIsTop ? h : 0)));
        d->updateGuard--;
    }
    updateStartItem();
    updateEndItem();
    updateLineInfo();
}

void TorvelLineShape::updateLineInfo()
{
    if (d->updateGuard > 0)
        return;
    const QPointF delta = d->endPoint - d->startPoint;
    // A delta of (3, 4) gives 53.13 - 90 = -36.87 degrees and length 5. Equal points give -90 and
    // length 0.
    const qreal angle = std::atan2(delta.y(), delta.x()) * RadiansToDegrees - 90;
    const qreal length = std::hypot(delta.x(), delta.y());
    if (!relativeEqual(angle, d->lineAngle)) {
        d->lineAngle = angle;
        Q_EMIT lineAngleChanged();
    }
    if (!relativeEqual(length, d->lineLength)) {
        d->lineLength = length;
        Q_EMIT lineLengthChanged();
    }
}

void TorvelLineShape::updateStartItem()
{
    if (d->updateGuard > 0 || !d->startItem.item())
        return;
    // The edge item is a child of this shape, so it is placed in the shape's coordinates, not the
    // parent's. The direction runs from its own end towards the other one, hence the opposite
    // signs in the two methods.
    const QPointF s = mapFromItem(parentItem(), d->startPoint);
    const QPointF e = mapFromItem(parentItem(), d->endPoint);
    d->startItem.place(s, e - s);
}

void TorvelLineShape::updateEndItem()
{
    if (d->updateGuard > 0 || !d->endItem.item())
        return;
    const QPointF s = mapFromItem(parentItem(), d->startPoint);
    const QPointF e = mapFromItem(parentItem(), d->endPoint);
    d->endItem.place(e, s - e);
}

QPolygonF TorvelLineShape::band() const
{
    // Every hit test here goes through this band; a stroke width of 2 asks for 32.
    return TorvelPolygon::polygonFromLine(mapFromItem(parentItem(), d->startPoint),
        mapFromItem(parentItem(), d->endPoint), 30 + d->strokeWidth);
}

bool TorvelLineShape::contains(const QPointF &point) const
{
    return band().containsPoint(point, Qt::OddEvenFill);
}

bool TorvelLineShape::intersectsRect(const QRectF &box) const
{
    return band().intersects(QPolygonF(box));
}

bool TorvelLineShape::intersectsRectFrom(QQuickItem *item, const QRectF &box) const
{
    if (item == this)
        return intersectsRect(box);
    return intersectsPolygonFrom(item, QPolygonF(box));
}

bool TorvelLineShape::intersectsPolygon(const QPolygonF &polygon) const
{
    return band().intersects(polygon);
}

bool TorvelLineShape::intersectsPolygonFrom(QQuickItem *item, const QPolygonF &polygon) const
{
    return testFrom(
        this, item, polygon, [this](const QPolygonF &p) { return intersectsPolygon(p); });
}

bool TorvelLineShape::intersectsPolygon(TorvelPolygon *polygon) const
{
    return polygon && intersectsPolygon(polygon->polygon());
}

bool TorvelLineShape::intersectsPolygonFrom(QQuickItem *item, TorvelPolygon *polygon) const
{
    return polygon && intersectsPolygonFrom(item, polygon->polygon());
}

void TorvelLineShape::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (rebuildsOn(change))
        d->geometryDirty = true;
    QQuickItem::itemChange(change, value);
}

void TorvelLineShape::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    updatePoints();
}

void TorvelLineShape::classBegin()
{
    QQuickItem::classBegin();
    // Points, size and rotation arrive one at a time during loading; reacting to each would derive
    // one side from a half-set other side.
    d->updateGuard++;
}

void TorvelLineShape::componentComplete()
{
    QQuickItem::componentComplete();
    d->updateGuard--;
    // Equal points mean that no segment was given, so the box supplies it: a 100 by 50 box gives
    // its top left and bottom right corners. Otherwise the points decide the box.
    if (pointEqual(d->startPoint, d->endPoint))
        updatePoints();
    else
        updateGeometry();
}

QSGNode *TorvelLineShape::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    const float ratio = NanoPainter::devicePixelRatio(this);
    const bool ratioChanged = !ratioEqual(ratio, d->lastDevicePixelRatio);
    if (ratioChanged) {
        d->geometryDirty = true;
        d->lastDevicePixelRatio = ratio;
    } else if (oldNode && !d->geometryDirty && !d->strokeDirty) {
        return oldNode;
    }

    // Nothing visible to draw. A node that is not returned must be deleted here, and without an
    // old node the next visible paint takes the full rebuild below.
    if (std::fabs(d->strokeWidth) <= 1e-12 || d->strokeColor.alphaF() <= 0) {
        delete oldNode;
        return nullptr;
    }

    // With unchanged geometry a new paint on the existing node may do; if the update answers
    // false, the rebuild below follows.
    if (oldNode && !d->geometryDirty) {
        d->strokeDirty = false;
        if (NanoPainter::updateStrokeMaterial(this, oldNode, PathName, NanoPaint(d->strokeColor)))
            return oldNode;
    }

    d->geometryDirty = false;
    d->strokeDirty = false;
    NanoPainter painter(this, oldNode, ratio);
    painter.beginPath(PathName);
    painter.setStrokeWidth(d->strokeWidth);
    painter.setStrokePaint(NanoPaint(d->strokeColor));
    painter.setDashOffset(d->dashOffset);
    painter.setDashPattern(d->dashPattern);
    painter.setCapStyle(d->capStyle);
    painter.moveTo(mapFromItem(parentItem(), d->startPoint));
    painter.lineTo(mapFromItem(parentItem(), d->endPoint));
    painter.stroke();
    return painter.end();
}
