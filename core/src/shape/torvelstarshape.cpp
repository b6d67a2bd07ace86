/*
 * Both setters store the new value first, mark the geometry dirty, emit their signal and then ask
 * for an update; a value that counts as unchanged stops before any of this. shape() keeps no
 * result and builds the polygon from the current fields.
 */
#include "torvelstarshape.h"

#include "torvelpolygon.h"
#include "torvelshape_p.h"

TorvelStarShape::TorvelStarShape(QQuickItem *parent) : TorvelSolidShape(parent) { }

void TorvelStarShape::setPoints(int points)
{
    if (m_points == points)
        return;
    m_points = points;
    setGeometryDirty();
    Q_EMIT pointsChanged();
    update();
}

void TorvelStarShape::setRadiusRatio(qreal ratio)
{
    if (TorvelShape::relativeEqual(m_radiusRatio, ratio))
        return;
    m_radiusRatio = ratio;
    setGeometryDirty();
    Q_EMIT radiusRatioChanged();
    update();
}

QPolygonF TorvelStarShape::shape() const
{
    return TorvelPolygon::polygonFromStar(insetRect(), m_points, m_radiusRatio);
}
