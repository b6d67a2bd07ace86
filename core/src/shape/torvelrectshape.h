#pragma once

#include "torvelsolidshape.h"

class TorvelRectShapePrivate;

// A rectangle with a common corner radius and four optional corner radii (+infinity: unset, the
// corner reads `radius`). The default join is bevel.
//
// The two bottom radii are drawn crossed, on purpose: `bottomLeftRadius` rounds the bottom-right
// corner on screen and `bottomRightRadius` the bottom-left one. The system's QML relies on it
// (a segment rounded on its left sets topLeftRadius and bottomRightRadius); keep it.
class TORVEL_EXPORT TorvelRectShape : public TorvelSolidShape
{
    Q_OBJECT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(qreal topLeftRadius READ topLeftRadius WRITE setTopLeftRadius RESET
            resetTopLeftRadius NOTIFY topLeftRadiusChanged)
    Q_PROPERTY(qreal topRightRadius READ topRightRadius WRITE setTopRightRadius RESET
            resetTopRightRadius NOTIFY topRightRadiusChanged)
    Q_PROPERTY(qreal bottomLeftRadius READ bottomLeftRadius WRITE setBottomLeftRadius RESET
            resetBottomLeftRadius NOTIFY bottomLeftRadiusChanged)
    Q_PROPERTY(qreal bottomRightRadius READ bottomRightRadius WRITE setBottomRightRadius RESET
            resetBottomRightRadius NOTIFY bottomRightRadiusChanged)

public:
    explicit TorvelRectShape(QQuickItem *parent = nullptr);
    ~TorvelRectShape() override;

    qreal radius() const;
    void setRadius(qreal radius);
    qreal topLeftRadius() const;
    void setTopLeftRadius(qreal radius);
    void resetTopLeftRadius();
    qreal topRightRadius() const;
    void setTopRightRadius(qreal radius);
    void resetTopRightRadius();
    qreal bottomLeftRadius() const;
    void setBottomLeftRadius(qreal radius);
    void resetBottomLeftRadius();
    qreal bottomRightRadius() const;
    void setBottomRightRadius(qreal radius);
    void resetBottomRightRadius();

    // The item rectangle, corners not rounded.
    QPolygonF shape() const override;
    Q_INVOKABLE bool intersectsRect(const QRectF &box) const override;
    Q_INVOKABLE bool intersectsRectFrom(QQuickItem *item, const QRectF &box) const override;

Q_SIGNALS:
    void radiusChanged();
    void topLeftRadiusChanged();
    void topRightRadiusChanged();
    void bottomLeftRadiusChanged();
    void bottomRightRadiusChanged();

protected:
    void onPaint(NanoPainter &painter) override;

private:
    void setCorner(qreal &stored, qreal value, void (TorvelRectShape::*changed)());
    void resetCorner(qreal &stored, void (TorvelRectShape::*changed)());

    std::unique_ptr<TorvelRectShapePrivate> const d;
};
