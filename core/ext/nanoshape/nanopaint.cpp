/*
 * Builds the rasteriser's paint records from Qt colours, points and rectangles and gives them
 * value semantics. A paint owns a record on the heap and a QImage: the record carries colours and
 * geometry, the QImage carries the pixels. The static factories fill a record through the nvg
 * functions, and record() hands it out by reference.
 */
#include "nanopaint.h"

#include "nanoshape.h"

#include <cstring>
#include <utility>

namespace {

NVGcolor toColor(const QColor &c)
{
    return nvgRGBAf(float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF()));
}

NVGpaint *solid(const QColor &color)
{
    auto *p = new NVGpaint;
    // Zeroed first so that fields not set below, the image handle among them, are equal in all
    // solid paints; operator== compares raw bytes.
    std::memset(p, 0, sizeof(NVGpaint));
    nvgTransformIdentity(p->xform);
    p->feather = 1.0f;
    p->innerColor = p->outerColor = toColor(color);
    return p;
}

} // namespace

NanoPaint::NanoPaint() : NanoPaint(QColor(Qt::transparent)) { }

NanoPaint::NanoPaint(const QColor &color) : m_record(solid(color)) { }

NanoPaint::NanoPaint(Qt::GlobalColor color) : NanoPaint(QColor(color)) { }

NanoPaint::NanoPaint(const NVGpaint &record) : m_record(new NVGpaint(record)) { }

NanoPaint::NanoPaint(const NanoPaint &other)
    : m_record(other.m_record ? new NVGpaint(*other.m_record) : nullptr), m_image(other.m_image)
{ }

NanoPaint::NanoPaint(NanoPaint &&other) noexcept
    : m_record(std::exchange(other.m_record, nullptr)), m_image(std::move(other.m_image))
{ }

NanoPaint::~NanoPaint()
{
    delete m_record;
}

NanoPaint &NanoPaint::operator=(const NanoPaint &other)
{
    if (this != &other) {
        // Copying before the swap leaves this paint unchanged if an allocation throws.
        NanoPaint copy(other);
        swap(copy);
    }
    return *this;
}

NanoPaint &NanoPaint::operator=(NanoPaint &&other) noexcept
{
    // The old record is deleted with the local; on self-assignment the swap puts the paint's own
    // record back.
    NanoPaint moved(std::move(other));
    swap(moved);
    return *this;
}

void NanoPaint::swap(NanoPaint &other) noexcept
{
    std::swap(m_record, other.m_record);
    m_image.swap(other.m_image);
}

bool NanoPaint::operator==(const NanoPaint &other) const
{
    if (this == &other)
        return true;
    if (m_image != other.m_image)
        return false;
    // Keeps a null pointer away from memcmp: a paint without a record matches only another one
    // without.
    if (!m_record || !other.m_record)
        return m_record == other.m_record;
    return std::memcmp(m_record, other.m_record, sizeof(NVGpaint)) == 0;
}

const NVGpaint &NanoPaint::record() const
{
    // Kept on the heap and not deleted, so the reference stays valid even while statics are being
    // destroyed.
    static const NVGpaint *const transparent = solid(QColor(Qt::transparent));
    return m_record ? *m_record : *transparent;
}

NanoPaint NanoPaint::linearGradient(
    const QColor &startColor, const QColor &endColor, const QPointF &start, const QPointF &end)
{
    return NanoPaint(nvgLinearGradient(nullptr, float(start.x()), float(start.y()), float(end.x()),
        float(end.y()), toColor(startColor), toColor(endColor)));
}

NanoPaint NanoPaint::boxGradient(const QColor &innerColor, const QColor &outerColor,
    const QRectF &rect, qreal radius, qreal feather)
{
    return NanoPaint(nvgBoxGradient(nullptr, float(rect.x()), float(rect.y()), float(rect.width()),
        float(rect.height()), float(radius), float(feather), toColor(innerColor),
        toColor(outerColor)));
}

NanoPaint NanoPaint::radialGradient(const QColor &innerColor, const QColor &outerColor,
    const QPointF &center, qreal innerRadius, qreal outerRadius)
{
    return NanoPaint(nvgRadialGradient(nullptr, float(center.x()), float(center.y()),
        float(innerRadius), float(outerRadius), toColor(innerColor), toColor(outerColor)));
}

NanoPaint NanoPaint::imagePattern(const QImage &image, const QRectF &rect, qreal angle, qreal alpha)
{
    QRectF r = rect;
    // Written as !(x > 0) so that NaN takes this branch too. A 64 x 32 image then gets the
    // rectangle (0, 0, 64, 32).
    if (!(r.width() > 0) || !(r.height() > 0))
        r = QRectF(0, 0, image.width(), image.height());
    // The handle 1 only has to be nonzero: it makes NanoMaterial::paintUniforms() choose the image
    // type.
    NanoPaint paint(nvgImagePattern(nullptr, float(r.x()), float(r.y()), float(r.width()),
        float(r.height()), nvgDegToRad(float(angle)), 1, float(alpha)));
    paint.m_image = image;
    return paint;
}
