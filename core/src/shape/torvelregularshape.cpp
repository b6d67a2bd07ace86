/*
 * Supplies the solid-shape base with a regular polygon as outline, computed afresh from the inset
 * rectangle and corner count on each call.
 */
#include "torvelregularshape.h"

#include "torvelpolygon.h"

TorvelRegularShape::TorvelRegularShape(QQuickItem *parent) : TorvelSolidShape(parent) { }

void TorvelRegularShape::setPoints(int points)
{
    if (m_points == points)
        return;
    m_points = points;
    setGeometryDirty();
    Q_EMIT pointsChanged();
    update();
}

QPolygonF TorvelRegularShape::shape() const
{
    return TorvelPolygon::polygonFromRegular(insetRect(), m_points);
}
