#pragma once

#include "torvel_export.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>

struct NVGpaint;

// How a fill or stroke is coloured: a solid colour, a linear, box or radial gradient, or an image
// pattern. A value type: copies share the image data and copy the paint record; a moved-from
// paint has no record and reads as transparent.
class TORVEL_EXPORT NanoPaint
{
public:
    NanoPaint(); // transparent
    NanoPaint(const QColor &color);
    NanoPaint(Qt::GlobalColor color);
    explicit NanoPaint(const NVGpaint &record);
    NanoPaint(const NanoPaint &other);
    NanoPaint(NanoPaint &&other) noexcept;
    ~NanoPaint();

    NanoPaint &operator=(const NanoPaint &other);
    NanoPaint &operator=(NanoPaint &&other) noexcept;
    void swap(NanoPaint &other) noexcept;

    // Equal when the images are equal and the records match byte for byte.
    bool operator==(const NanoPaint &other) const;
    bool operator!=(const NanoPaint &other) const { return !(*this == other); }

    // The record handed to the rasteriser; a moved-from paint answers a transparent one.
    const NVGpaint &record() const;
    QImage image() const { return m_image; }

    static NanoPaint linearGradient(
        const QColor &startColor, const QColor &endColor, const QPointF &start, const QPointF &end);
    static NanoPaint boxGradient(const QColor &innerColor, const QColor &outerColor,
        const QRectF &rect, qreal radius, qreal feather);
    static NanoPaint radialGradient(const QColor &innerColor, const QColor &outerColor,
        const QPointF &center, qreal innerRadius, qreal outerRadius);
    // An empty rectangle stands for the image's own size at the origin; angle in degrees.
    static NanoPaint imagePattern(
        const QImage &image, const QRectF &rect, qreal angle = 0, qreal alpha = 1);

private:
    NVGpaint *m_record = nullptr;
    QImage m_image;
};
