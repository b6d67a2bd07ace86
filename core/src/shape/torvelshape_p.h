#pragma once

// Comparisons, setter steps, hit-test mapping, and the stroke and fill values with their
// accessors, which the shape classes share.

#include "torvelpolygon.h"

#include <QColor>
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

// The values the shapes draw with, and their defaults. A shape's Private class derives from the
// parts it has, so the accessor macros below reach them as d-><name>.

// The pen of the stroked shapes (line, curve, path).
struct Pen
{
    QColor strokeColor = Qt::black;
    qreal strokeWidth = 1.0;
    Qt::PenCapStyle capStyle = Qt::FlatCap;
};

// How stroke segments meet (curve, path, the solid shapes).
struct Join
{
    Qt::PenJoinStyle joinStyle = Qt::MiterJoin;
    qreal miterLimit = 2.0;
};

// The dashes of the stroke (every shape).
struct Dash
{
    qreal dashOffset = 0;
    QList<qreal> dashPattern;
};

} // namespace TorvelShape

// The out-of-line getter of the value d-><name> of `Class`.
#define TORVEL_SHAPE_GETTER(Class, Type, name)                                                     \
    Type Class::name() const                                                                       \
    {                                                                                              \
        return d->name;                                                                            \
    }

// The getter and setter of a value that is not drawn: the setter stores a changed value and emits
// <name>Changed().
#define TORVEL_SHAPE_VALUE_ACCESSORS(Class, Type, name, setName)                                   \
    TORVEL_SHAPE_GETTER(Class, Type, name)                                                         \
    void Class::setName(Type value)                                                                \
    {                                                                                              \
        TorvelShape::assign(this, d->name, value, &Class::name##Changed);                          \
    }

// The getter and setter of a drawn value: the setter stores a changed value, sets d-><dirty>,
// emits <name>Changed(), repaints and then runs `then`; an unchanged value does nothing.
#define TORVEL_SHAPE_ACCESSORS_THEN(Class, Type, Arg, name, setName, dirty, then)                  \
    TORVEL_SHAPE_GETTER(Class, Type, name)                                                         \
    void Class::setName(Arg value)                                                                 \
    {                                                                                              \
        if (TorvelShape::assignAndUpdate(this, d->name, value, d->dirty, &Class::name##Changed)) { \
            then                                                                                   \
        }                                                                                          \
    }
#define TORVEL_SHAPE_ACCESSORS(Class, Type, Arg, name, setName, dirty)                             \
    TORVEL_SHAPE_ACCESSORS_THEN(Class, Type, Arg, name, setName, dirty, )

// The accessors of TorvelShape::Pen. Cap style and width change the outline (d->geometryDirty),
// the colour only the paint (d->strokeDirty); a new width also moves the edge items.
#define TORVEL_SHAPE_PEN_ACCESSORS(Class)                                                          \
    TORVEL_SHAPE_ACCESSORS(                                                                        \
        Class, Qt::PenCapStyle, Qt::PenCapStyle, capStyle, setCapStyle, geometryDirty)             \
    TORVEL_SHAPE_ACCESSORS(                                                                        \
        Class, QColor, const QColor &, strokeColor, setStrokeColor, strokeDirty)                   \
    TORVEL_SHAPE_ACCESSORS_THEN(                                                                   \
        Class, qreal, qreal, strokeWidth, setStrokeWidth, geometryDirty, updateStartItem();        \
        updateEndItem();)

// The accessors of TorvelShape::Join; both change the outline.
#define TORVEL_SHAPE_JOIN_ACCESSORS(Class)                                                         \
    TORVEL_SHAPE_ACCESSORS(                                                                        \
        Class, Qt::PenJoinStyle, Qt::PenJoinStyle, joinStyle, setJoinStyle, geometryDirty)         \
    TORVEL_SHAPE_ACCESSORS(Class, qreal, qreal, miterLimit, setMiterLimit, geometryDirty)

// The accessors of TorvelShape::Dash; both change the outline.
#define TORVEL_SHAPE_DASH_ACCESSORS(Class)                                                         \
    TORVEL_SHAPE_ACCESSORS(Class, qreal, qreal, dashOffset, setDashOffset, geometryDirty)          \
    TORVEL_SHAPE_ACCESSORS(                                                                        \
        Class, QList<qreal>, const QList<qreal> &, dashPattern, setDashPattern, geometryDirty)

// Pen, join and dash accessors together.
#define TORVEL_SHAPE_STROKE_ACCESSORS(Class)                                                       \
    TORVEL_SHAPE_PEN_ACCESSORS(Class)                                                              \
    TORVEL_SHAPE_JOIN_ACCESSORS(Class)                                                             \
    TORVEL_SHAPE_DASH_ACCESSORS(Class)
