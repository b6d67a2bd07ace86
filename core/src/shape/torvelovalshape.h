#pragma once

#include "torvelsolidshape.h"

// The ellipse inscribed in the item. contains() tests the exact ellipse of the item rectangle;
// the rectangle and polygon tests use a 24-corner outline.
class TORVEL_EXPORT TorvelOvalShape : public TorvelSolidShape
{
    Q_OBJECT

public:
    explicit TorvelOvalShape(QQuickItem *parent = nullptr);

    bool contains(const QPointF &point) const override;
    QPolygonF shape() const override;

protected:
    void onPaint(NanoPainter &painter) override;
};
