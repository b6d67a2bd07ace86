#pragma once

#include "torvel_export.h"

#include <QJSValue>
#include <QObject>
#include <QPolygonF>
#include <QRectF>
#include <QVariant>

#include <functional>
#include <memory>

class QQuickItem;
class TorvelPolygonPrivate;

// A polygon shared by QML and native code: one QPolygonF with signals for bindings, edits,
// queries, transforms, boolean operations and factories for common outlines. Points compare
// fuzzily (QPointF equality). aboutToChange comes before any change of the points, changed after
// it, countChanged after changed when the number of points changed.
//
// Arguments that are null (another polygon, an item) or indexes out of range change nothing, emit
// nothing and answer false, (0, 0), an empty polygon or null. Polygons returned to QML belong to
// the given parent, or to the QML engine without one. GUI thread.
class TORVEL_EXPORT TorvelPolygon : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QVariant data READ data WRITE setData NOTIFY changed)

public:
    explicit TorvelPolygon(QObject *parent = nullptr);
    // The rectangle's five points, the first repeated at the end.
    explicit TorvelPolygon(const QRectF &rect, QObject *parent = nullptr);
    explicit TorvelPolygon(const QList<QPointF> &points, QObject *parent = nullptr);
    explicit TorvelPolygon(QList<QPointF> &&points, QObject *parent = nullptr);
    ~TorvelPolygon() override;

    int count() const;
    QVariant data() const;
    void setData(const QVariant &value);

    const QPolygonF &polygon() const;
    // The points for in-place edits by native code, which emits the signals itself.
    QPolygonF &points();
    void setPolygon(const QPolygonF &points);

    Q_INVOKABLE QPointF get(int index) const;
    Q_INVOKABLE QPointF at(int index) const;
    QPointF operator[](int index) const;
    Q_INVOKABLE void set(int index, const QPointF &pos);
    Q_INVOKABLE void set(int index, double x, double y);
    Q_INVOKABLE bool contains(const QPointF &pos) const;
    Q_INVOKABLE bool contains(double x, double y) const;
    Q_INVOKABLE int indexOf(const QPointF &pos, int from = 0) const;
    Q_INVOKABLE int indexOf(double x, double y, int from = 0) const;
    Q_INVOKABLE int lastIndexOf(const QPointF &pos, int from = -1) const;
    Q_INVOKABLE int lastIndexOf(double x, double y, int from = -1) const;
    Q_INVOKABLE QRectF boundingRect() const;
    Q_INVOKABLE QPointF takeAt(int index);
    Q_INVOKABLE void append(const QPointF &pos);
    Q_INVOKABLE void append(double x, double y);
    // False, and no change, outside 0..count.
    Q_INVOKABLE bool insert(int index, const QPointF &pos);
    Q_INVOKABLE bool insert(int index, double x, double y);
    Q_INVOKABLE bool removeAt(int index);
    Q_INVOKABLE bool removeOne(const QPointF &pos);
    Q_INVOKABLE bool removeOne(double x, double y);
    Q_INVOKABLE bool move(int from, int to);
    Q_INVOKABLE void simplify(double threshold = 0.001);
    Q_INVOKABLE void clear();
    Q_INVOKABLE bool isClosed() const;
    Q_INVOKABLE void makeClosed();

    Q_INVOKABLE bool intersectsPoint(const QPointF &pos) const;
    Q_INVOKABLE bool intersectsPoint(double x, double y) const;
    Q_INVOKABLE bool intersectsLine(
        const QPointF &lineStart, const QPointF &lineEnd, double lineWidth) const;
    Q_INVOKABLE bool intersectsRect(const QRectF &rect) const;
    Q_INVOKABLE bool intersectsPolygon(TorvelPolygon *poly) const;
    Q_INVOKABLE bool intersectsPath(TorvelPolygon *path, double lineWidth) const;

    Q_INVOKABLE void translate(const QPointF &offset);
    Q_INVOKABLE void translate(double dx, double dy);
    Q_INVOKABLE void scale(double sx, double sy, double oldPadding = 0, double newPadding = 0);
    Q_INVOKABLE TorvelPolygon *translated(const QPointF &offset, QObject *parent = nullptr) const;
    Q_INVOKABLE TorvelPolygon *translated(double dx, double dy, QObject *parent = nullptr) const;
    Q_INVOKABLE TorvelPolygon *scaled(double sx, double sy, double oldPadding = 0,
        double newPadding = 0, QObject *parent = nullptr) const;
    Q_INVOKABLE TorvelPolygon *united(TorvelPolygon *poly, QObject *parent = nullptr) const;
    Q_INVOKABLE TorvelPolygon *intersected(TorvelPolygon *poly, QObject *parent = nullptr) const;
    Q_INVOKABLE TorvelPolygon *subtracted(TorvelPolygon *poly, QObject *parent = nullptr) const;

    Q_INVOKABLE void makeRect(const QRectF &rect);
    Q_INVOKABLE void makeConvex(const QRectF &rect, int points);
    Q_INVOKABLE void makeStar(const QRectF &rect, int points, double radiusRatio = 0.5);
    Q_INVOKABLE void makeOval(const QRectF &rect, int steps = 24);
    Q_INVOKABLE void makeLine(const QPointF &lineStart, const QPointF &lineEnd, double lineWidth);
    Q_INVOKABLE TorvelPolygon *clone(QObject *parent = nullptr) const;

    // callback(x, y, index) for each point.
    Q_INVOKABLE void forEach(const QJSValue &callback) const;
    // Each point becomes callback(x, y, index) (a result that is no point gives (0, 0)).
    Q_INVOKABLE void mapEach(const QJSValue &callback);
    Q_INVOKABLE void mapFromItemToItem(QQuickItem *from, QQuickItem *to);
    Q_INVOKABLE void mapFromItemToScene(QQuickItem *from);
    Q_INVOKABLE void mapFromSceneToItem(QQuickItem *to);

    void forEach(const std::function<void(QPointF, int)> &function) const;
    // Nothing when empty; otherwise aboutToChange, the function edits each point, changed.
    void mapEach(const std::function<void(QPointF &, int)> &function);

    // Four corners of a band of the given width around the segment, reaching half the width
    // beyond each end; a square around p1 when both ends are equal. Not closed.
    static QPolygonF polygonFromLine(const QPointF &p1, const QPointF &p2, double width);
    // At least 3 corners on the ellipse in rect, the first at the top, clockwise on screen.
    static QPolygonF polygonFromRegular(const QRectF &rect, int points);
    static QPolygonF polygonFromOval(const QRectF &rect, int steps = 24); // at least 8 corners
    static QPolygonF polygonFromStar(const QRectF &rect, int points, double radiusRatio = 0.5);
    // Every point becomes (p - oldPadding) * (sx, sy) + newPadding.
    static void scale(
        QPolygonF &polygon, double sx, double sy, double oldPadding = 0, double newPadding = 0);
    static QPolygonF scaled(const QPolygonF &polygon, double sx, double sy, double oldPadding = 0,
        double newPadding = 0);
    static QPolygonF simplifyPolygon(const QPolygonF &polygon, double threshold = 0.001);
    static QPolygonF &makeClosed(QPolygonF &polygon);
    static QPolygonF mapPolygon(
        const QPolygonF &polygon, const std::function<QPointF(const QPointF &, int)> &function);
    // True once `accept` takes the band of one segment, in order; false below 2 points.
    static bool pathIntersects(const QPolygonF &path, double lineWidth,
        const std::function<bool(const QPolygonF &)> &accept);
    // A TorvelPolygon, a QPolygonF, a QList<QPointF>, a list of points or of numbers x0, y0, ...
    static QPolygonF polygonFromVariant(const QVariant &value);

Q_SIGNALS:
    void aboutToChange();
    void changed();
    void countChanged();

private:
    TorvelPolygon *make(const QPolygonF &points, QObject *parent) const;
    void replaceAll(const std::function<QPointF(const QPointF &)> &map);

    std::unique_ptr<TorvelPolygonPrivate> const d;
};
