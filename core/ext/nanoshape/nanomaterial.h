#pragma once

#include "torvel_export.h"

#include <QImage>
#include <QSGMaterial>
#include <QString>

#include <cstddef>

class QQuickWindow;
class QSGTexture;
struct NVGpaint;

enum NanoPaintType : qint32 {
    NanoPaintColor = 0,
    NanoPaintGradient = 1,
    NanoPaintImage = 2,
};

// The paint part of the fragment shader's uniform block, at offset 80 of its 192 bytes (after
// qt_Matrix and qt_Opacity). std140 layout: keep it in step with NanoShader.frag.
struct NanoPaintUniforms
{
    float paintMatrix[12]; // inverse paint transform, 3 columns padded to 4 floats
    float innerColor[4]; // premultiplied
    float outerColor[4]; // premultiplied
    float extent[2];
    float radius;
    float feather;
    float strokeMultiply;
    float strokeThreshold;
    qint32 type; // NanoPaintType
    qint32 edgeAA;
};
static_assert(sizeof(NanoPaintUniforms) == 112);
static_assert(offsetof(NanoPaintUniforms, innerColor) == 48);
static_assert(offsetof(NanoPaintUniforms, outerColor) == 64);
static_assert(offsetof(NanoPaintUniforms, extent) == 80);
static_assert(offsetof(NanoPaintUniforms, radius) == 88);
static_assert(offsetof(NanoPaintUniforms, feather) == 92);
static_assert(offsetof(NanoPaintUniforms, strokeMultiply) == 96);
static_assert(offsetof(NanoPaintUniforms, strokeThreshold) == 100);
static_assert(offsetof(NanoPaintUniforms, type) == 104);
static_assert(offsetof(NanoPaintUniforms, edgeAA) == 108);

// One draw's paint for the scene graph: a uniform block, a texture and a composite operation
// (the rasteriser's values 0-10). Used on the render thread of its window.
class TORVEL_EXPORT NanoMaterial : public QSGMaterial
{
public:
    static constexpr int UniformBlockSize = 192;
    static constexpr int PaintUniformsOffset = 80;

    NanoMaterial();
    ~NanoMaterial() override;
    NanoMaterial(const NanoMaterial &) = delete;
    NanoMaterial &operator=(const NanoMaterial &) = delete;

    QSGMaterialType *type() const override;
    static QSGMaterialType *materialType();
    QSGMaterialShader *createShader(QSGRendererInterface::RenderMode renderMode) const override;
    // Distinct materials never compare equal: by composite operation, then texture, then address.
    int compare(const QSGMaterial *other) const override;

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    int compositeOperation() const { return m_compositeOperation; }
    void setCompositeOperation(int op) { m_compositeOperation = op; }
    const NanoPaintUniforms &uniforms() const { return m_uniforms; }
    void setUniforms(const NanoPaintUniforms &uniforms) { m_uniforms = uniforms; }
    QSGTexture *texture() const { return m_texture; }
    bool ownsTexture() const { return m_ownsTexture; }
    QImage image() const { return m_image; }

    // Replaces the texture; the old one is deleted when owned. The same texture only updates the
    // ownership flag.
    void setTexture(QSGTexture *texture, bool owns);
    // A texture made by the window from the image; a null image, or one the window cannot make,
    // gives the window's transparent 4 x 4 fallback (shared, not owned). Render thread.
    void setImage(QQuickWindow *window, const QImage &image);

    // The paint part of `base` replaced from a paint record: premultiplied colours, extent,
    // type, radius and feather (gradients), inverse paint transform (identity when singular).
    // strokeMultiply, strokeThreshold and edgeAA stay as `base` holds them.
    static NanoPaintUniforms paintUniforms(const NanoPaintUniforms &base, const NVGpaint &paint);

    // The transparent texture images fall back to for `window`, made on first use; null when the
    // window cannot make one yet (then nothing is kept). Render thread of the window.
    static QSGTexture *fallbackTexture(QQuickWindow *window);
    // Whether the window holds a fallback texture now (any thread).
    static bool hasFallbackTexture(QQuickWindow *window);

private:
    int m_compositeOperation = 0;
    QSGTexture *m_texture = nullptr;
    QImage m_image;
    NanoPaintUniforms m_uniforms{};
    bool m_ownsTexture = false;
    QString m_name;
};
