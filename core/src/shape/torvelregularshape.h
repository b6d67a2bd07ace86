#pragma once

#include "torvelsolidshape.h"

// A regular polygon of `points` corners (at least 3) inscribed in the inset rectangle, the first
// corner at the top.
class TORVEL_EXPORT TorvelRegularShape : public TorvelSolidShape
{
    Q_OBJECT
    Q_PROPERTY(int points READ points WRITE setPoints NOTIFY pointsChanged)

public:
    explicit TorvelRegularShape(QQuickItem *parent = nullptr);

    int points() const { return m_points; }
    void setPoints(int points);

    QPolygonF shape() const override;

Q_SIGNALS:
    void pointsChanged();

private:
    int m_points = 5;
};
