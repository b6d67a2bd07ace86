#pragma once

#include "nanopaint.h"
#include "torvel_export.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <memory>

class QQuickItem;
class QSGNode;
class NanoPainterPrivate;

// A Qt-style painter for QQuickItem::updatePaintNode: paths in item coordinates become scene-graph
// geometry nodes under one root. Every fill gives one or two nodes (area and, with the item's
// anti-aliasing, its fringe), every stroke one; the nodes of one draw share a NanoMaterial named
// after the path with "_fill" or "_stroke" appended. The previous root's children are reused in
// order, so a redraw of the same structure keeps its nodes and materials.
//
// Immediate mode builds nodes as paths are drawn, over the old node given at construction or
// begin(oldNode); recording mode keeps the draws and builds them in end(oldNode). Dash patterns
// and offsets are in stroke widths. Used on the render thread during the sync step; one painter
// per thread.
class TORVEL_EXPORT NanoPainter
{
public:
    // Immediate mode over `oldNode` (may be null). A ratio of 0 is computed from the item.
    NanoPainter(QQuickItem *item, QSGNode *oldNode, float devicePixelRatio = 0.0f);
    // Recording mode; the old node goes to end().
    NanoPainter(QQuickItem *item, float devicePixelRatio);
    ~NanoPainter();
    NanoPainter(const NanoPainter &) = delete;
    NanoPainter &operator=(const NanoPainter &) = delete;

    void begin(); // recording mode
    void begin(QSGNode *oldNode); // immediate mode
    // The root to hand back from updatePaintNode; unused old children and materials are deleted.
    // Without a window the given node comes back untouched. Restarts in recording mode.
    QSGNode *end(QSGNode *oldNode = nullptr);

    int compositeOperation() const;
    void setCompositeOperation(int op);
    qreal miterLimit() const;
    void setMiterLimit(qreal limit);
    Qt::PenCapStyle capStyle() const;
    void setCapStyle(Qt::PenCapStyle style);
    Qt::PenJoinStyle joinStyle() const;
    void setJoinStyle(Qt::PenJoinStyle style);
    qreal strokeWidth() const;
    void setStrokeWidth(qreal width);
    QList<qreal> dashPattern() const;
    void setDashPattern(const QList<qreal> &pattern);
    qreal dashOffset() const;
    void setDashOffset(qreal offset);
    NanoPaint strokePaint() const;
    void setStrokePaint(const NanoPaint &paint);
    NanoPaint fillPaint() const;
    void setFillPaint(const NanoPaint &paint);

    QTransform transform() const;
    void setTransform(const QTransform &transform);
    void resetTransform();
    // Local operations: applied before the current transform.
    void translate(qreal dx, qreal dy);
    void scale(qreal sx, qreal sy);
    void rotate(qreal degrees);
    void shear(qreal sh, qreal sv);
    void skewX(qreal degrees);
    void skewY(qreal degrees);
    // Global operations: applied after the current transform.
    void globalTranslate(qreal dx, qreal dy);
    void globalRotate(qreal degrees);
    void globalScale(qreal sx, qreal sy);
    void globalSkewX(qreal degrees);
    void globalSkewY(qreal degrees);
    void globalShear(qreal sh, qreal sv);

    void beginPath(const QString &name = QString());
    void moveTo(qreal x, qreal y);
    void moveTo(const QPointF &p);
    void lineTo(qreal x, qreal y);
    void lineTo(const QPointF &p);
    void bezierTo(qreal c1x, qreal c1y, qreal c2x, qreal c2y, qreal x, qreal y);
    void bezierTo(const QPointF &c1, const QPointF &c2, const QPointF &p);
    void quadTo(qreal cx, qreal cy, qreal x, qreal y);
    void quadTo(const QPointF &c, const QPointF &p);
    void arcTo(qreal x1, qreal y1, qreal x2, qreal y2, qreal radius);
    void arcTo(const QPointF &p1, const QPointF &p2, qreal radius);
    void closePath();
    void markHole(); // the current sub-path is cut out of fills
    // Angles in degrees.
    void arc(qreal cx, qreal cy, qreal r, qreal a0, qreal a1, bool clockwise);
    void arc(const QPointF &center, qreal r, qreal a0, qreal a1, bool clockwise);
    void rect(qreal x, qreal y, qreal w, qreal h);
    void rect(const QRectF &rect);
    void roundedRect(qreal x, qreal y, qreal w, qreal h, qreal radius);
    void roundedRect(const QRectF &rect, qreal radius);
    // Radii in the order top-left, top-right, bottom-left, bottom-right.
    void roundedRect(qreal x, qreal y, qreal w, qreal h, qreal topLeft, qreal topRight,
        qreal bottomLeft, qreal bottomRight);
    // Radii in the order top-left, top-right, bottom-right, bottom-left.
    void roundedRect(
        const QRectF &rect, qreal topLeft, qreal topRight, qreal bottomRight, qreal bottomLeft);
    void ellipse(qreal cx, qreal cy, qreal rx, qreal ry);
    void ellipse(const QRectF &rect);
    void circle(qreal cx, qreal cy, qreal r);
    void circle(const QPointF &center, qreal r);
    // Closed when the first and last points are equal (fuzzily); nothing below 2 points.
    void addPolygon(const QPolygonF &polygon);
    void addPath(const QPainterPath &path);

    void fill();
    void stroke();

    // The window's effective ratio times the scale of the item and its ancestors, at least 0.5;
    // 1 without an item or window.
    static float devicePixelRatio(QQuickItem *item);
    float devicePixelRatio();

    // A new paint for the nodes of `pathName` under `root` without rebuilding their geometry;
    // false without a window or a node of that path.
    static bool updateStrokeMaterial(
        QQuickItem *item, QSGNode *root, const QString &pathName, const NanoPaint &paint);
    static bool updateFillMaterial(
        QQuickItem *item, QSGNode *root, const QString &pathName, const NanoPaint &paint);

private:
    std::unique_ptr<NanoPainterPrivate> const d;
};
