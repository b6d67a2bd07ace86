#pragma once

// Comparisons, setter steps and hit-test mapping the shape classes share.

#include "torvelpolygon.h"

#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QQuickItem>
#include <QtGlobal>

#include <cmath>
#include <type_traits>

namespace TorvelShape {

// Equal when |a - b| x 1e12 <= min(|a|, |b|): 0 equals only 0, NaN equals nothing.
inline bool relativeEqual(qreal a, qreal b)
{
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

// A size: within 1e-12 when either is 0, else the relative comparison.
inline bool sizeEqual(qreal a, qreal b)
{
    if (a == 0 || b == 0)
        return std::fabs(a - b) <= 1e-12;
    return relativeEqual(a, b);
}

// Device-pixel ratios: differ when |a - b| x 1e5 > min(|a|, |b|).
inline bool ratioEqual(float a, float b)
{
    return !(std::fabs(a - b) * 100000.0f > std::min(std::fabs(a), std::fabs(b)));
}

// Equal length and equal elements; a NaN element never equals.
inline bool listEqual(const QList<qreal> &a, const QList<qreal> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); i++) {
        if (!(a.at(i) == b.at(i)))
            return false;
    }
    return true;
}

// Points coordinate by coordinate, as sizes.
inline bool pointEqual(const QPointF &a, const QPointF &b)
{
    return sizeEqual(a.x(), b.x()) && sizeEqual(a.y(), b.y());
}

// A scale factor new / old; an old size that is not above 0 keeps the coordinate (factor 1).
inline qreal scaleFactor(qreal newSize, qreal oldSize)
{
    return oldSize > 0 ? newSize / oldSize : 1.0;
}

// Item changes after which the painted nodes must be rebuilt.
inline bool rebuildsOn(QQuickItem::ItemChange change)
{
    return change == QQuickItem::ItemSceneChange || change == QQuickItem::ItemAntialiasingHasChanged
        || change == QQuickItem::ItemDevicePixelRatioHasChanged;
}

// How the setters decide a value is unchanged.
inline bool same(qreal a, qreal b)
{
    return relativeEqual(a, b);
}

inline bool same(const QPointF &a, const QPointF &b)
{
    return pointEqual(a, b);
}

inline bool same(const QList<qreal> &a, const QList<qreal> &b)
{
    return listEqual(a, b);
}

template <typename T>
bool same(const T &a, const T &b)
{
    return a == b;
}

// Stores a changed value and emits `changed`; false when unchanged.
template <typename Item, typename T>
bool assign(Item *item, T &stored, const std::type_identity_t<T> &value, void (Item::*changed)())
{
    if (same(stored, value))
        return false;
    stored = value;
    Q_EMIT(item->*changed)();
    return true;
}

// As assign, marking `dirty` before the signal and scheduling a repaint after it.
template <typename Item, typename T>
bool assignAndUpdate(Item *item, T &stored, const std::type_identity_t<T> &value, bool &dirty,
    void (Item::*changed)())
{
    if (same(stored, value))
        return false;
    stored = value;
    dirty = true;
    Q_EMIT(item->*changed)();
    item->update();
    return true;
}

// `test` on `polygon` given in `item`'s coordinates, mapped into `shape`'s: `item` == `shape`
// tests it as it is, a null item answers false.
template <typename Test>
bool testFrom(const QQuickItem *shape, QQuickItem *item, const QPolygonF &polygon, Test test)
{
    if (item == shape)
        return test(polygon);
    if (!item)
        return false;
    return test(TorvelPolygon::mapPolygon(
        polygon, [shape, item](const QPointF &p, int) { return shape->mapFromItem(item, p); }));
}

} // namespace TorvelShape
