#pragma once

#include "torvel_export.h"

#include <QColor>
#include <QPainterPath>
#include <QQuickItem>

#include <memory>

class TorvelCurveShapePrivate;

// One stroked cubic Bezier curve, its four points in the item's own coordinates. The box can be
// fitted to the curve plus `padding` (normalize, or every change with autoNormalize), the curve
// built from another item's points, copied and scaled, and scaled with the box
// (autoUpdatePoints). Edge items are placed on the ends along the chord. A null curve or item
// argument changes nothing and answers false.
//
// GUI thread; updatePaintNode in the scene graph's sync step.
class TORVEL_EXPORT TorvelCurveShape : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *startItem READ startItem WRITE setStartItem NOTIFY startItemChanged)
    Q_PROPERTY(QQuickItem *endItem READ endItem WRITE setEndItem NOTIFY endItemChanged)
    Q_PROPERTY(QPointF startPoint READ startPoint WRITE setStartPoint NOTIFY startPointChanged)
    Q_PROPERTY(QPointF endPoint READ endPoint WRITE setEndPoint NOTIFY endPointChanged)
    Q_PROPERTY(
        QPointF controlPoint1 READ controlPoint1 WRITE setControlPoint1 NOTIFY controlPoint1Changed)
    Q_PROPERTY(
        QPointF controlPoint2 READ controlPoint2 WRITE setControlPoint2 NOTIFY controlPoint2Changed)
    Q_PROPERTY(qreal padding READ padding WRITE setPadding NOTIFY paddingChanged)
    Q_PROPERTY(Qt::PenCapStyle capStyle READ capStyle WRITE setCapStyle NOTIFY capStyleChanged)
    Q_PROPERTY(Qt::PenJoinStyle joinStyle READ joinStyle WRITE setJoinStyle NOTIFY joinStyleChanged)
    Q_PROPERTY(qreal miterLimit READ miterLimit WRITE setMiterLimit NOTIFY miterLimitChanged)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY strokeWidthChanged)
    Q_PROPERTY(QColor strokeColor READ strokeColor WRITE setStrokeColor NOTIFY strokeColorChanged)
    Q_PROPERTY(qreal dashOffset READ dashOffset WRITE setDashOffset NOTIFY dashOffsetChanged)
    Q_PROPERTY(
        QList<qreal> dashPattern READ dashPattern WRITE setDashPattern NOTIFY dashPatternChanged)
    Q_PROPERTY(bool autoUpdatePoints READ autoUpdatePoints WRITE setAutoUpdatePoints NOTIFY
            autoUpdatePointsChanged)
    Q_PROPERTY(
        bool autoNormalize READ autoNormalize WRITE setAutoNormalize NOTIFY autoNormalizeChanged)

public:
    explicit TorvelCurveShape(QQuickItem *parent = nullptr);
    TorvelCurveShape(const QPointF &startPoint, const QPointF &endPoint,
        const QPointF &controlPoint1, const QPointF &controlPoint2, QQuickItem *parent = nullptr);
    ~TorvelCurveShape() override;

    QQuickItem *startItem() const;
    void setStartItem(QQuickItem *item);
    QQuickItem *endItem() const;
    void setEndItem(QQuickItem *item);
    QPointF startPoint() const;
    void setStartPoint(const QPointF &point);
    QPointF endPoint() const;
    void setEndPoint(const QPointF &point);
    QPointF controlPoint1() const;
    void setControlPoint1(const QPointF &point);
    QPointF controlPoint2() const;
    void setControlPoint2(const QPointF &point);
    qreal padding() const;
    void setPadding(qreal padding);
    Qt::PenCapStyle capStyle() const;
    void setCapStyle(Qt::PenCapStyle style);
    Qt::PenJoinStyle joinStyle() const;
    void setJoinStyle(Qt::PenJoinStyle style);
    qreal miterLimit() const;
    void setMiterLimit(qreal limit);
    qreal strokeWidth() const;
    void setStrokeWidth(qreal width);
    QColor strokeColor() const;
    void setStrokeColor(const QColor &color);
    qreal dashOffset() const;
    void setDashOffset(qreal offset);
    QList<qreal> dashPattern() const;
    void setDashPattern(const QList<qreal> &pattern);
    bool autoUpdatePoints() const;
    void setAutoUpdatePoints(bool enabled);
    bool autoNormalize() const;
    void setAutoNormalize(bool enabled);

    QPainterPath path() const; // the drawn path
    void setPath(const QPainterPath &path);
    void updatePath();
    // Each point becomes (p - oldPadding) * (sx, sy) + newPadding through its setter.
    void scaleCurve(qreal sx, qreal sy, qreal oldPadding = 0, qreal newPadding = 0);

    // The drawn path's bounding rectangle.
    Q_INVOKABLE QRectF boundingRect() const override;
    Q_INVOKABLE void clear();
    Q_INVOKABLE bool copyCurveFrom(TorvelCurveShape *other);
    Q_INVOKABLE bool buildCurveFrom(QQuickItem *item, const QPointF &startPoint,
        const QPointF &endPoint, const QPointF &controlPoint1, const QPointF &controlPoint2);
    // Scales the points by width / the item's width and height / its height (a size that is not
    // above 0 keeps that coordinate); the item's size stays.
    Q_INVOKABLE void resize(qreal width, qreal height);
    // Fits the box to the curve plus the padding, the curve keeping its place in the parent.
    Q_INVOKABLE void normalize();

    bool contains(const QPointF &point) const override;

Q_SIGNALS:
    void startItemChanged();
    void endItemChanged();
    void startPointChanged();
    void endPointChanged();
    void controlPoint1Changed();
    void controlPoint2Changed();
    void paddingChanged();
    void capStyleChanged();
    void joinStyleChanged();
    void miterLimitChanged();
    void strokeColorChanged();
    void strokeWidthChanged();
    void dashOffsetChanged();
    void dashPatternChanged();
    void autoUpdatePointsChanged();
    void autoNormalizeChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void classBegin() override;
    void componentComplete() override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;

private:
    void updateStartItem();
    void updateEndItem();
    QPainterPath cubicPath() const;

    std::unique_ptr<TorvelCurveShapePrivate> const d;
};
