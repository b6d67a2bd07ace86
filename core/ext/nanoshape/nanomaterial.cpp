/*
 * Holds what one draw needs for rendering: paint uniforms, a texture and a composite operation. A
 * paint record goes through paintUniforms() into the uniform block, while its image goes through
 * setImage() into a texture that the material either owns or borrows. The borrowed fallback
 * textures sit in one map for the whole process, keyed by window and guarded by a mutex. An entry
 * lasts until its window invalidates the scene graph, when the connected handler takes it out and
 * deletes the texture.
 */
#include "nanomaterial.h"

#include "nanomaterialshader.h"
#include "nanoshape.h"

#include <QHash>
#include <QMutex>
#include <QQuickWindow>
#include <QSGTexture>

#include <cstring>

namespace {

// One transparent texture per window, dropped when the window's scene graph goes away.
struct FallbackEntry
{
    QSGTexture *texture = nullptr;
    QMetaObject::Connection connection;
};

struct FallbackMap
{
    QMutex mutex;
    QHash<QQuickWindow *, FallbackEntry> entries;
};

FallbackMap &fallbackMap()
{
    static FallbackMap map;
    return map;
}

// White at alpha 0.5 becomes (0.5, 0.5, 0.5, 0.5).
void premultiplied(float *out, const NVGcolor &c)
{
    out[0] = c.r * c.a;
    out[1] = c.g * c.a;
    out[2] = c.b * c.a;
    out[3] = c.a;
}

} // namespace

NanoMaterial::NanoMaterial()
{
    setFlag(QSGMaterial::Blending, true);
}

NanoMaterial::~NanoMaterial()
{
    if (m_ownsTexture)
        delete m_texture;
}

QSGMaterialType *NanoMaterial::materialType()
{
    // Qt tells material types apart by the address of this object, so all instances have to share
    // it.
    static QSGMaterialType type;
    return &type;
}

QSGMaterialType *NanoMaterial::type() const
{
    return materialType();
}

QSGMaterialShader *NanoMaterial::createShader(QSGRendererInterface::RenderMode) const
{
    return new NanoMaterialShader;
}

int NanoMaterial::compare(const QSGMaterial *other) const
{
    if (!other)
        return 1;
    if (other == this)
        return 0;
    const auto *o = static_cast<const NanoMaterial *>(other);
    if (m_compositeOperation != o->m_compositeOperation)
        return m_compositeOperation < o->m_compositeOperation ? -1 : 1;
    if (m_texture == o->m_texture)
        return this < o ? -1 : 1;
    return m_texture < o->m_texture ? -1 : 1;
}

void NanoMaterial::setTexture(QSGTexture *texture, bool owns)
{
    if (texture == m_texture) {
        m_ownsTexture = owns;
        return;
    }
    if (m_ownsTexture)
        delete m_texture;
    m_texture = texture;
    m_ownsTexture = owns;
    // The remembered image no longer describes the texture, so a later setImage() must not match
    // against it.
    m_image = QImage();
}

void NanoMaterial::setImage(QQuickWindow *window, const QImage &image)
{
    if (m_texture && m_image == image)
        return;
    if (!image.isNull() && window) {
        if (QSGTexture *texture = window->createTextureFromImage(image)) {
            setTexture(texture, true);
            // Stored after setTexture(), which clears m_image.
            m_image = image;
            return;
        }
    }
    setTexture(fallbackTexture(window), false);
    m_image = QImage();
}

QSGTexture *NanoMaterial::fallbackTexture(QQuickWindow *window)
{
    if (!window)
        return nullptr;
    FallbackMap &map = fallbackMap();
    QMutexLocker lock(&map.mutex);
    const auto it = map.entries.constFind(window);
    if (it != map.entries.constEnd())
        return it->texture;

    QImage transparent(4, 4, QImage::Format_RGBA8888_Premultiplied);
    transparent.fill(Qt::transparent);
    QSGTexture *texture = window->createTextureFromImage(transparent);
    if (!texture)
        return nullptr;

    FallbackEntry entry;
    entry.texture = texture;
    // A direct connection runs the handler at once on the emitting thread, while the texture can
    // still be released there; a queued one would come too late.
    entry.connection = QObject::connect(
        window, &QQuickWindow::sceneGraphInvalidated, window,
        [window]() {
            FallbackMap &map = fallbackMap();
            FallbackEntry gone;
            {
                // The lock covers the map alone; the texture is deleted after it is released.
                QMutexLocker lock(&map.mutex);
                gone = map.entries.take(window);
            }
            QObject::disconnect(gone.connection);
            delete gone.texture;
        },
        Qt::DirectConnection);
    map.entries.insert(window, entry);
    return texture;
}

bool NanoMaterial::hasFallbackTexture(QQuickWindow *window)
{
    FallbackMap &map = fallbackMap();
    QMutexLocker lock(&map.mutex);
    return map.entries.contains(window);
}

NanoPaintUniforms NanoMaterial::paintUniforms(const NanoPaintUniforms &base, const NVGpaint &paint)
{
    NanoPaintUniforms u = base;
    premultiplied(u.innerColor, paint.innerColor);
    premultiplied(u.outerColor, paint.outerColor);
    u.extent[0] = paint.extent[0];
    u.extent[1] = paint.extent[1];

    if (paint.image != 0) {
        u.type = NanoPaintImage;
    } else {
        u.radius = paint.radius;
        u.feather = paint.feather;
        // Compared after premultiplying, so two fully transparent colours with different RGB
        // values count as one solid paint.
        u.type = std::memcmp(u.innerColor, u.outerColor, sizeof(u.innerColor)) == 0
            ? NanoPaintColor
            : NanoPaintGradient;
    }

    float inv[6];
    nvgTransformInverse(inv, paint.xform); // identity when singular
    // Three columns, each padded to four floats. A paint moved by (10, 20) has the inverse offset
    // (-10, -20), which gives the third column (-10, -20, 1, 0).
    const float matrix[12] = {inv[0], inv[1], 0, 0, inv[2], inv[3], 0, 0, inv[4], inv[5], 1, 0};
    std::memcpy(u.paintMatrix, matrix, sizeof(matrix));
    return u;
}
