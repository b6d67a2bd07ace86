/*
 * Draws a rectangle whose corners take their own radius or fall back to a common one. Radii are
 * stored raw: the fallback is applied on reading and the limit of half the shorter side only in
 * painting, so a later resize starts from the full values. Setters store, mark the base's outline
 * dirty, signal and then schedule an update; the base's paint step later calls onPaint for the
 * path. Hit tests use the plain rectangle, so a point in a rounded-off corner still counts as
 * inside.
 */
#include "torvelrectshape.h"

#include "nanopainter.h"
#include "torvelshape_p.h"

#include <cmath>
#include <limits>

using namespace TorvelShape;

namespace {
constexpr qreal Unset = std::numeric_limits<qreal>::infinity();
}

class TorvelRectShapePrivate
{
public:
    qreal radius = 0;
    qreal topLeft = Unset;
    qreal topRight = Unset;
    qreal bottomLeft = Unset;
    qreal bottomRight = Unset;

    // Infinity means unset, so an explicit 0 keeps a corner square. With radius 8 and topLeft 0,
    // the top left reads 0 and the other unset corners 8.
    qreal read(qreal corner) const { return std::isinf(corner) ? radius : corner; }
};

TorvelRectShape::TorvelRectShape(QQuickItem *parent)
    : TorvelSolidShape(parent), d(std::make_unique<TorvelRectShapePrivate>())
{
    setJoinStyle(Qt::BevelJoin);
}

// Defined here because destroying the unique_ptr needs the complete private class, which the
// header only declares.
TorvelRectShape::~TorvelRectShape() = default;

qreal TorvelRectShape::radius() const
{
    return d->radius;
}

void TorvelRectShape::setRadius(qreal radius)
{
    if (relativeEqual(d->radius, radius))
        return;
    d->radius = radius;
    setGeometryDirty();
    Q_EMIT radiusChanged();
    update();
}

qreal TorvelRectShape::topLeftRadius() const
{
    return d->read(d->topLeft);
}

qreal TorvelRectShape::topRightRadius() const
{
    return d->read(d->topRight);
}

qreal TorvelRectShape::bottomLeftRadius() const
{
    return d->read(d->bottomLeft);
}

qreal TorvelRectShape::bottomRightRadius() const
{
    return d->read(d->bottomRight);
}

// The stored raw value (possibly +infinity) is compared; only the corner's own signal goes out.
void TorvelRectShape::setCorner(qreal &stored, qreal value, void (TorvelRectShape::*changed)())
{
    if (relativeEqual(stored, value))
        return;
    stored = value;
    // Needed besides update(): with no dirty flag set, the base's paint step keeps the old node.
    setGeometryDirty();
    Q_EMIT(this->*changed)();
    update();
}

void TorvelRectShape::resetCorner(qreal &stored, void (TorvelRectShape::*changed)())
{
    if (std::isinf(stored))
        return;
    stored = Unset;
    setGeometryDirty();
    Q_EMIT(this->*changed)();
    update();
}

void TorvelRectShape::setTopLeftRadius(qreal radius)
{
    setCorner(d->topLeft, radius, &TorvelRectShape::topLeftRadiusChanged);
}

void TorvelRectShape::resetTopLeftRadius()
{
    resetCorner(d->topLeft, &TorvelRectShape::topLeftRadiusChanged);
}

void TorvelRectShape::setTopRightRadius(qreal radius)
{
    setCorner(d->topRight, radius, &TorvelRectShape::topRightRadiusChanged);
}

void TorvelRectShape::resetTopRightRadius()
{
    resetCorner(d->topRight, &TorvelRectShape::topRightRadiusChanged);
}

void TorvelRectShape::setBottomLeftRadius(qreal radius)
{
    setCorner(d->bottomLeft, radius, &TorvelRectShape::bottomLeftRadiusChanged);
}

void TorvelRectShape::resetBottomLeftRadius()
{
    resetCorner(d->bottomLeft, &TorvelRectShape::bottomLeftRadiusChanged);
}

void TorvelRectShape::setBottomRightRadius(qreal radius)
{
    setCorner(d->bottomRight, radius, &TorvelRectShape::bottomRightRadiusChanged);
}

void TorvelRectShape::resetBottomRightRadius()
{
    resetCorner(d->bottomRight, &TorvelRectShape::bottomRightRadiusChanged);
}

QPolygonF TorvelRectShape::shape() const
{
    return QPolygonF(boundingRect());
}

bool TorvelRectShape::intersectsRect(const QRectF &box) const
{
    return boundingRect().intersects(box);
}

bool TorvelRectShape::intersectsRectFrom(QQuickItem *item, const QRectF &box) const
{
    // In the shape's own coordinates the box stays upright and a rectangle test is enough; from
    // another item it may arrive rotated, so it is mapped as a polygon.
    if (item == this)
        return intersectsRect(box);
    return intersectsPolygonFrom(item, QPolygonF(box));
}

void TorvelRectShape::onPaint(NanoPainter &painter)
{
    const QRectF r = insetRect();
    // In a 100 by 40 item m is 20, so a radius of 30 is drawn as 20 and one of 8 stays 8.
    const qreal m = std::min(width() * 0.5, height() * 0.5);
    auto clamp = [m](qreal corner) {
        if (!(corner > 0)) // 0, negative, NaN: a square corner
            return qreal(0);
        return std::min(m, corner);
    };
    const qreal tl = clamp(topLeftRadius());
    const qreal tr = clamp(topRightRadius());
    const qreal bl = clamp(bottomLeftRadius());
    const qreal br = clamp(bottomRightRadius());
    if (tl <= 1e-12 && tr <= 1e-12 && bl <= 1e-12 && br <= 1e-12) {
        painter.rect(r);
        return;
    }
    // The rectangle form hands the radii on in the rasteriser's order (tl, tr, br, bl): the
    // bottom two come out crossed, as the class comment says.
    painter.roundedRect(r, tl, tr, bl, br);
}
