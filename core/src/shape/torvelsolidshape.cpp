/*
 * Paints one outline as a fill and an optional border stroke, and answers hit tests from shape().
 * Setters and border signals only set dirty flags and schedule an update; updatePaintNode later
 * reads the flags and picks the cheapest step that will do: keep the old node, renew its
 * materials, or build the path again. Subclasses supply shape() and may replace onPaint, the
 * brushes and the virtual hit tests. The border object is made on demand, and until then the
 * stroke has width 0.
 */
#include "torvelsolidshape.h"

#include "nanopainter.h"
#include "torvelpolygon.h"
#include "torvelshape_p.h"

#include <QSGNode>

using namespace TorvelShape;

namespace {
// Must be the same in beginPath and in the material updates, which address the built path by it.
const QString PathName = QStringLiteral("shape");
}

class TorvelSolidShapePrivate : public Join, public Dash
{
public:
    TorvelSolidShapePrivate() { joinStyle = Qt::RoundJoin; }

    QColor color = Qt::white;
    TorvelSolidShapeBorder *border = nullptr;
    qreal lastBorderWidth = 0;
    // Starts at 0, which matches no positive ratio, so the first update marks the outline dirty.
    float lastDevicePixelRatio = 0;
    bool geometryDirty = true;
    bool strokeDirty = true;
    bool fillDirty = true;
};

TorvelSolidShape::TorvelSolidShape(QQuickItem *parent)
    : QQuickItem(parent), d(std::make_unique<TorvelSolidShapePrivate>())
{
    setFlag(ItemHasContents, true);
    setAntialiasing(true);
}

TorvelSolidShape::~TorvelSolidShape()
{
    // Deleted while d still exists. The border is also a child of this item, but deleting it takes
    // it off the child list, so it is not deleted twice.
    delete d->border;
    d->border = nullptr;
}

TorvelSolidShapeBorder *TorvelSolidShape::border()
{
    if (!d->border) {
        d->border = new TorvelSolidShapeBorder(this);
        connect(d->border, &TorvelSolidShapeBorder::widthChanged, this, [this]() {
            const qreal width = d->border->width();
            // The width sets the inset: going from 2 to 4 moves insetRect() from 1 to 2 inside the
            // item, so the path must be rebuilt and not just recoloured.
            if (!relativeEqual(width, d->lastBorderWidth))
                d->geometryDirty = true;
            d->strokeDirty = true;
            d->lastBorderWidth = width;
            update();
        });
        connect(d->border, &TorvelSolidShapeBorder::colorChanged, this, [this]() {
            d->strokeDirty = true;
            update();
        });
    }
    return d->border;
}

TORVEL_SHAPE_ACCESSORS(TorvelSolidShape, QColor, const QColor &, color, setColor, fillDirty)
TORVEL_SHAPE_JOIN_ACCESSORS(TorvelSolidShape)
TORVEL_SHAPE_DASH_ACCESSORS(TorvelSolidShape)

qreal TorvelSolidShape::strokeWidth() const
{
    return d->border ? d->border->width() : 0;
}

QColor TorvelSolidShape::strokeColor() const
{
    return d->border ? d->border->color() : QColor(Qt::black);
}

bool TorvelSolidShape::contains(const QPointF &point) const
{
    return shape().containsPoint(point, Qt::OddEvenFill);
}

bool TorvelSolidShape::intersectsRect(const QRectF &box) const
{
    return shape().intersects(QPolygonF(box));
}

bool TorvelSolidShape::intersectsRectFrom(QQuickItem *item, const QRectF &box) const
{
    if (item == this)
        return intersectsRect(box);
    return intersectsPolygonFrom(item, QPolygonF(box));
}

bool TorvelSolidShape::intersectsPolygon(const QPolygonF &polygon) const
{
    return shape().intersects(polygon);
}

bool TorvelSolidShape::intersectsPolygonFrom(QQuickItem *item, const QPolygonF &polygon) const
{
    return testFrom(
        this, item, polygon, [this](const QPolygonF &p) { return intersectsPolygon(p); });
}

bool TorvelSolidShape::intersectsPolygon(TorvelPolygon *polygon) const
{
    return polygon && intersectsPolygon(polygon->polygon());
}

bool TorvelSolidShape::intersectsPolygonFrom(QQuickItem *item, TorvelPolygon *polygon) const
{
    return polygon && intersectsPolygonFrom(item, polygon->polygon());
}

NanoPaint TorvelSolidShape::strokeBrush()
{
    return NanoPaint(strokeColor());
}

NanoPaint TorvelSolidShape::fillBrush()
{
    return NanoPaint(d->color);
}

void TorvelSolidShape::onPaint(NanoPainter &painter)
{
    const QPolygonF outline = shape();
    painter.addPolygon(outline);
    // A polygon made from a rectangle already ends on its first point; an open one is closed here.
    // The empty check comes first because first() needs an element.
    if (!outline.isEmpty() && !(outline.first() == outline.last()))
        painter.closePath();
}

void TorvelSolidShape::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    if (!sizeEqual(newGeometry.width(), oldGeometry.width())
        || !sizeEqual(newGeometry.height(), oldGeometry.height()))
        d->geometryDirty = true;
    QQuickItem::geometryChange(newGeometry, oldGeometry);
}

void TorvelSolidShape::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (rebuildsOn(change))
        d->geometryDirty = true;
    QQuickItem::itemChange(change, value);
}

// Only sets the flag; the caller must also call update() to get a repaint.
void TorvelSolidShape::setGeometryDirty()
{
    d->geometryDirty = true;
}

QRectF TorvelSolidShape::insetRect() const
{
    // Half the stroke lies on each side of the outline. A 100 by 40 item with stroke width 4 gives
    // a 96 by 36 rectangle at (2, 2).
    const qreal h = strokeWidth() / 2;
    return QRectF(h, h, width() - 2 * h, height() - 2 * h);
}

QSGNode *TorvelSolidShape::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    const float ratio = NanoPainter::devicePixelRatio(this);
    const bool empty = width() <= 0 || height() <= 0;
    bool rebuild = false;
    if (!ratioEqual(ratio, d->lastDevicePixelRatio)) {
        d->geometryDirty = true;
        d->lastDevicePixelRatio = ratio;
    } else if (!d->geometryDirty && !d->strokeDirty && !d->fillDirty) {
        if (oldNode)
            return oldNode;
        if (empty)
            return nullptr;
        // Nothing is dirty, but there is no node to keep either, so the path is built from
        // scratch.
        rebuild = true;
    }

    if (!rebuild) {
        if (empty) {
            // Returning null leaves the old node for this method to delete. The dirty flags stay
            // set, so the shape is rebuilt once it has a size again.
            delete oldNode;
            return nullptr;
        }
        if (oldNode && !d->geometryDirty) {
            bool ran = false;
            bool found = true;
            if (d->strokeDirty && d->border) {
                d->strokeDirty = false;
                found = NanoPainter::updateStrokeMaterial(this, oldNode, PathName, strokeBrush());
                ran = true;
            }
            if (d->fillDirty) {
                d->fillDirty = false;
                const bool fill
                    = NanoPainter::updateFillMaterial(this, oldNode, PathName, fillBrush());
                found = found && fill;
                ran = true;
            }
            // A material update that reports false falls through to the full rebuild.
            if (!ran || found)
                return oldNode;
        }
    }

    d->geometryDirty = false;
    d->strokeDirty = false;
    d->fillDirty = false;
    NanoPainter painter(this, oldNode, ratio);
    painter.beginPath(PathName);
    painter.setMiterLimit(d->miterLimit);
    painter.setJoinStyle(d->joinStyle);
    painter.setStrokeWidth(strokeWidth());
    onPaint(painter);
    // The test reads color, not fillBrush(), so an override's paint is used only while color has
    // some opacity.
    if (d->color.alphaF() > 0) {
        painter.setFillPaint(fillBrush());
        painter.fill();
    }
    const QColor stroke = strokeColor();
    if (strokeWidth() > 0 && stroke.alphaF() > 0) {
        painter.setStrokePaint(strokeBrush());
        painter.setDashOffset(d->dashOffset);
        painter.setDashPattern(d->dashPattern);
        painter.stroke();
    }
    return painter.end();
}
