/*
 * Hits are tested on the exact ellipse, while painting uses the inset rectangle.
 */
#include "torvelovalshape.h"

#include "nanopainter.h"
#include "torvelpolygon.h"

TorvelOvalShape::TorvelOvalShape(QQuickItem *parent) : TorvelSolidShape(parent) { }

bool TorvelOvalShape::contains(const QPointF &point) const
{
    const qreal a = width() / 2;
    const qreal b = height() / 2;
    // Also keeps the divisions below off zero.
    if (a <= 0 || b <= 0)
        return false;
    const qreal x = point.x() - a;
    const qreal y = point.y() - b;
    // In a 20 by 10 item, (16, 8) gives 0.36 + 0.36 = 0.72, a hit.
    return x * x / (a * a) + y * y / (b * b) <= 1;
}

QPolygonF TorvelOvalShape::shape() const
{
    return TorvelPolygon::polygonFromOval(boundingRect(), 24);
}

void TorvelOvalShape::onPaint(NanoPainter &painter)
{
    painter.ellipse(insetRect());
}
