#pragma once

#include "nanopaint.h"
#include "torvel_export.h"
#include "torvelpolygon.h"

#include <QColor>
#include <QPolygonF>
#include <QQuickItem>

#include <memory>

class NanoPainter;
class TorvelPathShapePrivate;

// A polyline, or with a visible fill colour a closed filled polygon, through the points of the
// shape's own TorvelPolygon (item coordinates). The point operations (…From) take points in any
// item's coordinates and grow the box to enclose them plus `padding`, earlier points keeping
// their place in the parent; edits made directly on the point object repaint but leave the box.
// A null item, polygon or written `points` object changes nothing and answers false.
//
// GUI thread; updatePaintNode in the scene graph's sync step.
class TORVEL_EXPORT TorvelPathShape : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *startItem READ startItem WRITE setStartItem NOTIFY startItemChanged)
    Q_PROPERTY(QQuickItem *endItem READ endItem WRITE setEndItem NOTIFY endItemChanged)
    Q_PROPERTY(QVariant pointsData READ pointsData WRITE setPointsData NOTIFY pointsChanged)
    Q_PROPERTY(TorvelPolygon *points READ points WRITE setPoints NOTIFY pointsChanged)
    Q_PROPERTY(qreal padding READ padding WRITE setPadding NOTIFY paddingChanged)
    Q_PROPERTY(Qt::PenCapStyle capStyle READ capStyle WRITE setCapStyle NOTIFY capStyleChanged)
    Q_PROPERTY(Qt::PenJoinStyle joinStyle READ joinStyle WRITE setJoinStyle NOTIFY joinStyleChanged)
    Q_PROPERTY(qreal miterLimit READ miterLimit WRITE setMiterLimit NOTIFY miterLimitChanged)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY strokeWidthChanged)
    Q_PROPERTY(QColor strokeColor READ strokeColor WRITE setStrokeColor NOTIFY strokeColorChanged)
    Q_PROPERTY(qreal dashOffset READ dashOffset WRITE setDashOffset NOTIFY dashOffsetChanged)
    Q_PROPERTY(
        QList<qreal> dashPattern READ dashPattern WRITE setDashPattern NOTIFY dashPatternChanged)
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY fillColorChanged)
    Q_PROPERTY(bool autoUpdatePoints READ autoUpdatePoints WRITE setAutoUpdatePoints NOTIFY
            autoUpdatePointsChanged)

public:
    explicit TorvelPathShape(QQuickItem *parent = nullptr);
    ~TorvelPathShape() override;

    QQuickItem *startItem() const;
    void setStartItem(QQuickItem *item);
    QQuickItem *endItem() const;
    void setEndItem(QQuickItem *item);
    QVariant pointsData() const;
    void setPointsData(const QVariant &data);
    TorvelPolygon *points() const;
    void setPoints(TorvelPolygon *points); // copies the points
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
    QColor fillColor() const;
    void setFillColor(const QColor &color);
    bool autoUpdatePoints() const;
    void setAutoUpdatePoints(bool enabled);

    bool contains(const QPointF &point) const override;
    Q_INVOKABLE bool intersectsRect(const QRectF &box) const;
    Q_INVOKABLE bool intersectsRectFrom(QQuickItem *item, const QRectF &box) const;
    bool intersectsPolygon(const QPolygonF &polygon) const;
    bool intersectsPolygonFrom(QQuickItem *item, const QPolygonF &polygon) const;
    Q_INVOKABLE bool intersectsPolygon(TorvelPolygon *polygon) const;
    Q_INVOKABLE bool intersectsPolygonFrom(QQuickItem *item, TorvelPolygon *polygon) const;

    Q_INVOKABLE bool addPolygonFrom(QQuickItem *item, const QPolygonF &polygon);
    // Replaces n points from pos (negative pos: the end; negative n: 0); false when pos + n is
    // beyond the count or nothing would change.
    Q_INVOKABLE bool replacePolygonFrom(QQuickItem *item, int pos, int n, const QPolygonF &polygon);
    Q_INVOKABLE bool setPolygonFrom(QQuickItem *item, const QPolygonF &points);
    Q_INVOKABLE bool addPointFrom(QQuickItem *item, const QPointF &pos);
    Q_INVOKABLE void simplifyPoints(qreal threshold = 0.001);
    Q_INVOKABLE void clearPoints();

    virtual NanoPaint strokeBrush();
    virtual NanoPaint fillBrush();

Q_SIGNALS:
    void startItemChanged();
    void endItemChanged();
    void pointsChanged();
    void paddingChanged();
    void capStyleChanged();
    void joinStyleChanged();
    void miterLimitChanged();
    void strokeColorChanged();
    void strokeWidthChanged();
    void dashOffsetChanged();
    void dashPatternChanged();
    void fillColorChanged();
    void autoUpdatePointsChanged();

protected:
    // Adds the points as one sub-path.
    virtual void onPaint(NanoPainter &painter);

    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void classBegin() override;
    void componentComplete() override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;

private:
    void updateStartItem();
    void updateEndItem();
    bool filled() const;
    void setOwnGeometry(const QPointF &position, const QSizeF &size);

    std::unique_ptr<TorvelPathShapePrivate> const d;
};
