/*
 * Draws and hit-tests a run of points as an open line or, once the fill colour has some alpha, as
 * a filled polygon. The points live in one owned polygon in item coordinates, and its changed
 * signal leads to the repaint and the placing of edge items. The methods that take another item
 * map its points to the parent, then move the box and shift the stored points together, so that
 * the drawing stays where it was. Resizes from outside can scale the points instead; the guard
 * counter tells the two kinds apart.
 */
#include "torvelpathshape.h"

#include "nanopainter.h"
#include "torveledgeitem_p.h"
#include "torvelpolygon.h"
#include "torvelshape_p.h"

#include <QSGNode>

using namespace TorvelShape;

namespace {
const QString PathName = QStringLiteral("shape");
}

class TorvelPathShapePrivate : public Pen, public Join, public Dash
{
public:
    // One object from constructor to destructor: setPoints() hands over the other polygon's
    // contents and leaves this pointer alone.
    TorvelPolygon *points = nullptr;
    TorvelEdgeItem startItem;
    TorvelEdgeItem endItem;
    // Alpha 0 means not filled, which changes hit testing as well as painting.
    QColor fillColor = Qt::transparent;
    qreal padding = 0;
    float lastDevicePixelRatio = 0;
    int updateGuard = 0;
    bool autoUpdatePoints = false;
    bool geometryDirty = true;
    bool strokeDirty = true;
    bool fillDirty = true;
};

TorvelPathShape::TorvelPathShape(QQuickItem *parent)
    : QQuickItem(parent), d(std::make_unique<TorvelPathShapePrivate>())
{
    d->points = new TorvelPolygon(this);
    setFlag(ItemHasContents, true);
    setAntialiasing(true);
    // Edits made directly on the list from points() reach this handler only when the editing
    // method emits changed itself.
    connect(d->points, &TorvelPolygon::changed, this, [this] {
        Q_EMIT pointsChanged();
        d->geometryDirty = true;
        update();
        updateStartItem();
        updateEndItem();
    });
}

TorvelPathShape::~TorvelPathShape()
{
    // Deleted while `d` still exists, because the handler connected in the constructor uses it.
    delete d->points;
    d->points = nullptr;
}

TORVEL_SHAPE_EDGE_ITEM_ACCESSORS(TorvelPathShape)

QVariant TorvelPathShape::pointsData() const
{
    return QVariant::fromValue(d->points->polygon());
}

void TorvelPathShape::setPointsData(const QVariant &data)
{
    d->points->setPolygon(TorvelPolygon::polygonFromVariant(data));
}

TorvelPolygon *TorvelPathShape::points() const
{
    return d->points;
}

void TorvelPathShape::setPoints(TorvelPolygon *points)
{
    if (points)
        d->points->setPolygon(points->polygon());
}

TORVEL_SHAPE_VALUE_ACCESSORS(TorvelPathShape, qreal, padding, setPadding)

TORVEL_SHAPE_STROKE_ACCESSORS(TorvelPathShape)
TORVEL_SHAPE_ACCESSORS(TorvelPathShape, QColor, const QColor &, fillColor, setFillColor, fillDirty)

TORVEL_SHAPE_VALUE_ACCESSORS(TorvelPathShape, bool, autoUpdatePoints, setAutoUpdatePoints)

bool TorvelPathShape::filled() const
{
    return d->fillColor.alphaF() > 0;
}

bool TorvelPathShape::contains(const QPointF &point) const
{
    const QPolygonF &pts = d->points->polygon();
    // Filled shapes are hit by the odd-even rule, so an area enclosed twice counts as outside.
    // Unfilled ones are hit only near the line, through bands asked for at 30 plus the stroke
    // width.
    if (filled())
        return pts.containsPoint(point, Qt::OddEvenFill);
    return TorvelPolygon::pathIntersects(pts, 30 + d->strokeWidth,
        [&point](const QPolygonF &band) { return band.containsPoint(point, Qt::OddEvenFill); });
}

bool TorvelPathShape::intersectsRect(const QRectF &box) const
{
    return intersectsPolygon(QPolygonF(box));
}

bool TorvelPathShape::intersectsRectFrom(QQuickItem *item, const QRectF &box) const
{
    return intersectsPolygonFrom(item, QPolygonF(box));
}

bool TorvelPathShape::intersectsPolygon(const QPolygonF &polygon) const
{
    const QPolygonF &pts = d->points->polygon();
    if (filled())
        return pts.intersects(polygon);
    return TorvelPolygon::pathIntersects(pts, 30 + d->strokeWidth,
        [&polygon](const QPolygonF &band) { return band.intersects(polygon); });
}

bool TorvelPathShape::intersectsPolygonFrom(QQuickItem *item, const QPolygonF &polygon) const
{
    return testFrom(
        this, item, polygon, [this](const QPolygonF &p) { return intersectsPolygon(p); });
}

bool TorvelPathShape::intersectsPolygon(TorvelPolygon *polygon) const
{
    return polygon && intersectsPolygon(polygon->polygon());
}

bool TorvelPathShape::intersectsPolygonFrom(QQuickItem *item, TorvelPolygon *polygon) const
{
    return polygon && intersectsPolygonFrom(item, polygon->polygon());
}

void TorvelPathShape::setOwnGeometry(const QPointF &position, const QSizeF &size)
{
    // Callers have already brought the points in line with the new box. The guard makes
    // geometryChange() return early, so autoUpdatePoints does not scale them on top of that.
    d->updateGuard++;
    setPosition(position);
    setSize(size);
    d->updateGuard--;
}

bool TorvelPathShape::addPointFrom(QQuickItem *item, const QPointF &pos)
{
    if (!item)
        return false;
    const qreal p = d->padding;
    // This is the stored list itself, so the signals around the edits are emitted by hand.
    QPolygonF &pts = d->points->points();
    Q_EMIT d->points->aboutToChange();
    const QPointF mapped = item->mapToItem(parentItem(), pos);
    // The first point sits at (p, p) inside the box: with padding 5 and a mapped point of (100,
    // 50) the item goes to (95, 45) with size 10 by 10. With padding 0 the size is 1 by 1, not
    // empty. The rotation is reset because the arithmetic below takes item coordinates as parent
    // coordinates minus the position.
    if (pts.isEmpty()) {
        setRotation(0);
        setPosition(mapped - QPointF(p, p));
        const qreal s = std::max(2 * p, qreal(1));
        setSize(QSizeF(s, s));
        d->points->append(QPointF(p, p));
        return true;
    }
    // Grows the box without its padding, in parent coordinates. Continuing the example, adding
    // (130, 40) gives x 100 to 130 and y 40 to 50, so the origin is (95, 35) and the size 40 by
    // 20. The old point moves from (5, 5) to (5, 15) and the new one is stored as (35, 5).
    const qreal minX = std::min(x() + p, mapped.x());
    const qreal minY = std::min(y() + p, mapped.y());
    const qreal maxX = std::max(mapped.x(), x() + width() - p);
    const qreal maxY = std::max(mapped.y(), y() + height() - p);
    const QPointF origin(minX - p, minY - p);
    // Has to come before setOwnGeometry(), as the shift is measured from the old position.
    if (!pointEqual(position(), origin))
        pts.translate(position() - origin);
    pts.append(mapped - origin);
    setOwnGeometry(origin, QSizeF(maxX - minX + 2 * p, maxY - minY + 2 * p));
    // Emitted once points and box agree, so handlers never see one without the other.
    Q_EMIT d->points->changed();
    Q_EMIT d->points->countChanged();
    return true;
}

bool TorvelPathShape::replacePolygonFrom(QQuickItem *item, int pos, int n, const QPolygonF &polygon)
{
    if (!item)
        return false;
    QPolygonF &pts = d->points->points();
    const int count = int(pts.size());
    // A negative position means the end and a negative count removes nothing. A range past the
    // end, or a call with nothing to remove or add, is refused before any signal or change.
    if (pos < 0)
        pos = count;
    if (n < 0)
        n = 0;
    if (pos + n > count || (polygon.isEmpty() && n == 0))
        return false;

    const qreal p = d->padding;
    QQuickItem *parent = parentItem();
    Q_EMIT d->points->aboutToChange();

    // Mapped before the box or rotation changes: `item` may be this shape or a child of it, and
    // the result would then shift.
    QPolygonF mapped;
    mapped.reserve(polygon.size());
    for (const QPointF &point : polygon)
        mapped.append(item->mapToItem(parent, point));

    qreal minX = 0, minY = 0, maxX = 0, maxY = 0;
    auto startAt = [&](const QPointF &point) {
        minX = maxX = point.x();
        minY = maxY = point.y();
    };
    // Removed points may have been what stretched the box, so it is measured again from those that
    // remain. Without a removal the current box less its padding is a good enough start.
    if (n > 0) {
        pts.remove(pos, n);
        if (!pts.isEmpty()) {
            const QRectF box = pts.boundingRect().translated(position());
            minX = box.left();
            minY = box.top();
            maxX = box.right();
            maxY = box.bottom();
        } else if (!mapped.isEmpty()) {
            startAt(mapped.first());
            setRotation(0);
        } else {
            // Every point removed and none to add: end as clearPoints does.
            setOwnGeometry(position(), QSizeF(0, 0));
            Q_EMIT d->points->changed();
            Q_EMIT d->points->countChanged();
            return true;
        }
    } else if (!pts.isEmpty()) {
        minX = x() + p;
        minY = y() + p;
        maxX = x() + width() - p;
        maxY = y() + height() - p;
    } else {
        // first() is valid here: an empty polygon with nothing to remove was refused above.
        startAt(mapped.first());
        setRotation(0);
    }

    for (const QPointF &point : std::as_const(mapped)) {
        minX = std::min(minX, point.x());
        minY = std::min(minY, point.y());
        maxX = std::max(maxX, point.x());
        maxY = std::max(maxY, point.y());
    }
    const QPointF origin(minX - p, minY - p);
    // Old points are shifted before the new ones go in, since those are already measured from the
    // new origin.
    if (!pointEqual(position(), origin))
        pts.translate(position() - origin);
    for (qsizetype i = 0; i < mapped.size(); i++)
        pts.insert(pos + i, mapped.at(i) - origin);
    setOwnGeometry(origin, QSizeF(maxX - minX + 2 * p, maxY - minY + 2 * p));
    Q_EMIT d->points->changed();
    Q_EMIT d->points->countChanged();
    return true;
}

bool TorvelPathShape::addPolygonFrom(QQuickItem *item, const QPolygonF &polygon)
{
    return replacePolygonFrom(item, d->points->count(), 0, polygon);
}

bool TorvelPathShape::setPolygonFrom(QQuickItem *item, const QPolygonF &points)
{
    if (!item)
        return false;
    // The null check comes first, so a refused call keeps the old points. An empty polygon,
    // however, clears the shape and still answers false.
    clearPoints();
    return addPolygonFrom(item, points);
}

void TorvelPathShape::simplifyPoints(qreal threshold)
{
    d->points->simplify(threshold);
}

void TorvelPathShape::clearPoints()
{
    if (d->points->count() == 0)
        return;
    d->points->clear();
    setOwnGeometry(position(), QSizeF(0, 0));
}

NanoPaint TorvelPathShape::strokeBrush()
{
    return NanoPaint(d->strokeColor);
}

NanoPaint TorvelPathShape::fillBrush()
{
    return NanoPaint(d->fillColor);
}

void TorvelPathShape::onPaint(NanoPainter &painter)
{
    // Adds only the outline; updatePaintNode() has begun the path and fills and strokes it
    // afterwards.
    painter.addPolygon(d->points->polygon());
}

void TorvelPathShape::updateStartItem()
{
    QQuickItem *item = d->startItem.item();
    if (!item)
        return;
    const QPolygonF &pts = d->points->polygon();
    // One point gives no direction, so the item is hidden; place() shows it again once there are
    // two.
    if (pts.size() < 2) {
        item->setVisible(false);
        return;
    }
    d->startItem.place(pts.at(0), pts.at(1) - pts.at(0));
}

void TorvelPathShape::updateEndItem()
{
    QQuickItem *item = d->endItem.item();
    if (!item)
        return;
    const QPolygonF &pts = d->points->polygon();
    const qsizetype n = pts.size();
    if (n < 2) {
        item->setVisible(false);
        return;
    }
    // The direction runs from the last point back to the one before it, mirroring the start item.
    d->endItem.place(pts.at(n - 1), pts.at(n - 2) - pts.at(n - 1));
}

void TorvelPathShape::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (rebuildsOn(change))
        d->geometryDirty = true;
    QQuickItem::itemChange(change, value);
}

void TorvelPathShape::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A size of 0 on either side gives no usable ratio, and guarded changes come from this class
    // or from loading.
    if (newGeometry.width() <= 0 || newGeometry.height() <= 0 || oldGeometry.width() <= 0
        || oldGeometry.height() <= 0 || d->updateGuard > 0 || d->points->count() == 0)
        return;
    if (sizeEqual(newGeometry.width(), oldGeometry.width())
        && sizeEqual(newGeometry.height(), oldGeometry.height()))
        return;
    d->geometryDirty = true;
    if (d->autoUpdatePoints) {
        // The padding keeps its width and only the part inside it scales: from width 50 to 90 with
        // padding 5, the factor is taken from 80 and 40. The fixed point is (p, p).
        const qreal p = d->padding;
        d->points->scale(scaleFactor(newGeometry.width() - 2 * p, oldGeometry.width() - 2 * p),
            scaleFactor(newGeometry.height() - 2 * p, oldGeometry.height() - 2 * p), p, p);
    }
}

void TorvelPathShape::classBegin()
{
    QQuickItem::classBegin();
    // Keeps a width or height assigned during loading from scaling points that were set before it.
    d->updateGuard++;
}

void TorvelPathShape::componentComplete()
{
    QQuickItem::componentComplete();
    d->updateGuard--;
}

QSGNode *TorvelPathShape::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    const float ratio = NanoPainter::devicePixelRatio(this);
    if (!ratioEqual(ratio, d->lastDevicePixelRatio)) {
        d->geometryDirty = true;
        d->lastDevicePixelRatio = ratio;
    }
    const bool drawable = d->points->count() > 1;
    // The dirty flags stay set, so the shape is built once it has two points.
    auto drop = [&]() -> QSGNode * {
        delete oldNode;
        return nullptr;
    };

    // Past this point the nodes are rebuilt: a colour change alone re-applies paint first.
    if (d->geometryDirty) {
        if (!drawable)
            return drop();
    } else if (d->strokeDirty) {
        if (!drawable)
            return drop();
        if (oldNode) {
            d->strokeDirty = false;
            // Both paints are tried even if the first answers false, and the node is kept only if
            // each one succeeded; otherwise the rebuild below replaces it.
            bool found = NanoPainter::updateStrokeMaterial(this, oldNode, PathName, strokeBrush());
            if (d->fillDirty) {
                d->fillDirty = false;
                const bool fill
                    = NanoPainter::updateFillMaterial(this, oldNode, PathName, fillBrush());
                found = found && fill;
            }
            if (found)
                return oldNode;
        }
    } else if (d->fillDirty) {
        if (!drawable)
            return drop();
        if (oldNode) {
            d->fillDirty = false;
            if (NanoPainter::updateFillMaterial(this, oldNode, PathName, fillBrush()))
                return oldNode;
        }
    } else {
        // Nothing changed, but there may be no node yet, in which case a drawable shape is still
        // built.
        if (oldNode)
            return oldNode;
        if (!drawable)
            return nullptr;
    }

    d->geometryDirty = false;
    d->strokeDirty = false;
    d->fillDirty = false;
    NanoPainter painter(this, oldNode, ratio);
    painter.beginPath(PathName);
    painter.setMiterLimit(d->miterLimit);
    painter.setJoinStyle(d->joinStyle);
    painter.setCapStyle(d->capStyle);
    painter.setStrokeWidth(d->strokeWidth);
    onPaint(painter);
    if (filled()) {
        const QPolygonF &pts = d->points->polygon();
        // Closing lets the stroke follow the last edge too. first() and last() are valid because
        // every way here has checked for at least two points.
        if (!pointEqual(pts.first(), pts.last()))
            painter.closePath();
        painter.setFillPaint(fillBrush());
        painter.fill();
    }
    // Comes after the fill so that the stroke lies on top of it.
    if (d->strokeWidth > 0 && d->strokeColor.alphaF() > 0) {
        painter.setStrokePaint(strokeBrush());
        painter.setDashOffset(d->dashOffset);
        painter.setDashPattern(d->dashPattern);
        painter.stroke();
    }
    return painter.end();
}
