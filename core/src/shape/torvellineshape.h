#pragma once

#include "torvel_export.h"

#include <QColor>
#include <QPolygonF>
#include <QQuickItem>

#include <memory>

class TorvelPolygon;
class TorvelLineShapePrivate;

// One straight stroked segment from startPoint to endPoint, both in the parent item's
// coordinates. The item keeps its box fitted to the segment (in its unrotated frame, centred on
// the segment's middle) and, with autoUpdatePoints, the points follow the box when it is moved,
// resized or rotated. Edge items are placed on the ends, turned along the segment. Hit tests use
// a band 30 wider than the stroke; a null polygon answers false.
//
// GUI thread; updatePaintNode in the scene graph's sync step.
class TORVEL_EXPORT TorvelLineShape : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QPointF startPoint READ startPoint WRITE setStartPoint NOTIFY startPointChanged)
    Q_PROPERTY(QPointF endPoint READ endPoint WRITE setEndPoint NOTIFY endPointChanged)
    Q_PROPERTY(QQuickItem *startItem READ startItem WRITE setStartItem NOTIFY startItemChanged)
    Q_PROPERTY(QQuickItem *endItem READ endItem WRITE setEndItem NOTIFY endItemChanged)
    Q_PROPERTY(Qt::PenCapStyle capStyle READ capStyle WRITE setCapStyle NOTIFY capStyleChanged)
    Q_PROPERTY(qreal lineWidth READ strokeWidth WRITE setStrokeWidth NOTIFY strokeWidthChanged)
    Q_PROPERTY(qreal lineAngle READ lineAngle NOTIFY lineAngleChanged)
    Q_PROPERTY(qreal lineLength READ lineLength NOTIFY lineLengthChanged)
    Q_PROPERTY(QColor color READ strokeColor WRITE setStrokeColor NOTIFY strokeColorChanged)
    Q_PROPERTY(qreal dashOffset READ dashOffset WRITE setDashOffset NOTIFY dashOffsetChanged)
    Q_PROPERTY(
        QList<qreal> dashPattern READ dashPattern WRITE setDashPattern NOTIFY dashPatternChanged)
    Q_PROPERTY(bool autoUpdatePoints READ autoUpdatePoints WRITE setAutoUpdatePoints NOTIFY
            autoUpdatePointsChanged)

public:
    enum CapStyle {
        FlatCap = Qt::FlatCap,
        SquareCap = Qt::SquareCap,
        RoundCap = Qt::RoundCap,
    };
    Q_ENUM(CapStyle)

    explicit TorvelLineShape(QQuickItem *parent = nullptr);
    ~TorvelLineShape() override;

    QPointF startPoint() const;
    void setStartPoint(const QPointF &point);
    QPointF endPoint() const;
    void setEndPoint(const QPointF &point);
    QQuickItem *startItem() const;
    void setStartItem(QQuickItem *item);
    QQuickItem *endItem() const;
    void setEndItem(QQuickItem *item);
    Qt::PenCapStyle capStyle() const;
    void setCapStyle(Qt::PenCapStyle style);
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
    qreal lineAngle() const; // degrees; pointing down is 0, pointing right -90
    qreal lineLength() const;
    // Where the start point lies on the unrotated box.
    bool startIsLeft() const;
    bool startIsTop() const;

    bool contains(const QPointF &point) const override;
    Q_INVOKABLE bool intersectsRect(const QRectF &box) const;
    Q_INVOKABLE bool intersectsRectFrom(QQuickItem *item, const QRectF &box) const;
    bool intersectsPolygon(const QPolygonF &polygon) const;
    bool intersectsPolygonFrom(QQuickItem *item, const QPolygonF &polygon) const;
    Q_INVOKABLE bool intersectsPolygon(TorvelPolygon *polygon) const;
    Q_INVOKABLE bool intersectsPolygonFrom(QQuickItem *item, TorvelPolygon *polygon) const;

Q_SIGNALS:
    void startPointChanged();
    void endPointChanged();
    void startItemChanged();
    void endItemChanged();
    void capStyleChanged();
    void strokeColorChanged();
    void strokeWidthChanged();
    void dashOffsetChanged();
    void dashPatternChanged();
    void lineAngleChanged();
    void lineLengthChanged();
    void autoUpdatePointsChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void classBegin() override;
    void componentComplete() override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;

private:
    void updateGeometry();
    void updatePoints();
    void updateLineInfo();
    void updateStartItem();
    void updateEndItem();
    QPolygonF band() const;

    std::unique_ptr<TorvelLineShapePrivate> const d;
};
