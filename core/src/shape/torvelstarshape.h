#pragma once

#include "torvelsolidshape.h"

// A star of `points` outer points (at least 3) inscribed in the inset rectangle, an inner point
// between each pair at `radiusRatio` of the radii.
class TORVEL_EXPORT TorvelStarShape : public TorvelSolidShape
{
    Q_OBJECT
    Q_PROPERTY(int points READ points WRITE setPoints NOTIFY pointsChanged)
    Q_PROPERTY(qreal radiusRatio READ radiusRatio WRITE setRadiusRatio NOTIFY radiusRatioChanged)

public:
    explicit TorvelStarShape(QQuickItem *parent = nullptr);

    int points() const { return m_points; }
    void setPoints(int points);
    qreal radiusRatio() const { return m_radiusRatio; }
    void setRadiusRatio(qreal ratio);

    QPolygonF shape() const override;

Q_SIGNALS:
    void pointsChanged();
    void radiusRatioChanged();

private:
    int m_points = 5;
    qreal m_radiusRatio = 0.5;
};
