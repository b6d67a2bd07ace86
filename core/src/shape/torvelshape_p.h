#pragma once

// Comparisons the shape setters share.

#include <QList>
#include <QPointF>
#include <QtGlobal>

#include <cmath>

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

} // namespace TorvelShape
