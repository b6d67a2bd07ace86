#pragma once

#include "nanopaint.h"
#include "torvel_export.h"
#include "torvelsolidshapeborder.h"

#include <QPolygonF>
#include <QQuickItem>

#include <memory>

class NanoPainter;
class TorvelPolygon;
class TorvelSolidShapePrivate;

// Base of the filled vector shapes: one outline (shape()) filled in `color` and, when the border
// has a width and a visible colour, stroked in the border colour with the join style, miter limit
// and dash pattern (in stroke widths). A colour change alone re-applies paint to the existing
// nodes; outline, size, ratio and stroke changes rebuild them. Hit tests use shape() in item
// coordinates, the border playing no part; a null polygon answers false.
//
// Setters and hit tests on the GUI thread; updatePaintNode in the scene graph's sync step.
class TORVEL_EXPORT TorvelSolidShape : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(TorvelSolidShapeBorder *border READ border CONSTANT)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(Qt::PenJoinStyle joinStyle READ joinStyle WRITE setJoinStyle NOTIFY joinStyleChanged)
    Q_PROPERTY(qreal miterLimit READ miterLimit WRITE setMiterLimit NOTIFY miterLimitChanged)
    Q_PROPERTY(qreal dashOffset READ dashOffset WRITE setDashOffset NOTIFY dashOffsetChanged)
    Q_PROPERTY(
        QList<qreal> dashPattern READ dashPattern WRITE setDashPattern NOTIFY dashPatternChanged)

public:
    explicit TorvelSolidShape(QQuickItem *parent = nullptr);
    ~TorvelSolidShape() override;

    // Made on the first call, owned by the shape.
    TorvelSolidShapeBorder *border();
    QColor color() const;
    void setColor(const QColor &color);
    Qt::PenJoinStyle joinStyle() const;
    void setJoinStyle(Qt::PenJoinStyle style);
    qreal miterLimit() const;
    void setMiterLimit(qreal limit);
    qreal dashOffset() const;
    void setDashOffset(qreal offset);
    QList<qreal> dashPattern() const;
    void setDashPattern(const QList<qreal> &pattern);

    // The border's width and colour, without making a border: 0 and black before.
    qreal strokeWidth() const;
    QColor strokeColor() const;

    // The outline in item coordinates.
    virtual QPolygonF shape() const = 0;
    bool contains(const QPointF &point) const override; // odd-even
    Q_INVOKABLE virtual bool intersectsRect(const QRectF &box) const;
    Q_INVOKABLE virtual bool intersectsRectFrom(QQuickItem *item, const QRectF &box) const;
    virtual bool intersectsPolygon(const QPolygonF &polygon) const;
    virtual bool intersectsPolygonFrom(QQuickItem *item, const QPolygonF &polygon) const;
    Q_INVOKABLE bool intersectsPolygon(TorvelPolygon *polygon) const;
    Q_INVOKABLE bool intersectsPolygonFrom(QQuickItem *item, TorvelPolygon *polygon) const;

    virtual NanoPaint strokeBrush();
    virtual NanoPaint fillBrush();

Q_SIGNALS:
    void colorChanged();
    void joinStyleChanged();
    void miterLimitChanged();
    void dashOffsetChanged();
    void dashPatternChanged();

protected:
    // Adds the outline to the painter's current path: shape() as one closed sub-path.
    virtual void onPaint(NanoPainter &painter);

    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;

    // The outline must be rebuilt at the next update (subclass setters).
    void setGeometryDirty();
    // The item rectangle moved in by half the stroke width on every side.
    QRectF insetRect() const;

private:
    std::unique_ptr<TorvelSolidShapePrivate> const d;
};
