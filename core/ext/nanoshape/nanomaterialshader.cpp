/*
 * Feeds a NanoMaterial to Qt's scene graph renderer, which calls the three update methods while
 * preparing a draw. Uniforms are copied into one buffer with the matrix at byte 0, the opacity at
 * 64 and the paint block at 80; texture and blend factors come from the material. The two methods
 * that return a bool report whether their part changed, so the renderer can leave unchanged state
 * alone.
 */
#include "nanomaterialshader.h"

#include "nanomaterial.h"

#include <QSGTexture>

#include <cstring>

NanoMaterialShader::NanoMaterialShader()
{
    // Without this flag Qt does not call updateGraphicsPipelineState(), and the composite
    // operation would have no effect.
    setFlag(QSGMaterialShader::UpdatesGraphicsPipelineState, true);
    setShaderFileName(VertexStage, QStringLiteral(":/NanoShape/NanoShader.vert.qsb"));
    setShaderFileName(FragmentStage, QStringLiteral(":/NanoShape/NanoShader.frag.qsb"));
}

bool NanoMaterialShader::updateUniformData(
    RenderState &state, QSGMaterial *newMaterial, QSGMaterial *oldMaterial)
{
    QByteArray *buf = state.uniformData();
    Q_ASSERT(buf->size() >= NanoMaterial::UniformBlockSize);
    bool changed = false;
    if (state.isMatrixDirty()) {
        const QMatrix4x4 m = state.combinedMatrix();
        std::memcpy(buf->data(), m.constData(), 64);
        changed = true;
    }
    if (state.isOpacityDirty()) {
        const float opacity = state.opacity();
        std::memcpy(buf->data() + 64, &opacity, 4);
        changed = true;
    }

    const auto *mat = static_cast<NanoMaterial *>(newMaterial);
    const auto *old = static_cast<NanoMaterial *>(oldMaterial);
    // With no old material there is nothing to compare against, so the block is written. It fills
    // bytes 80 to 191, as 80 + 112 = 192.
    if (old && std::memcmp(&old->uniforms(), &mat->uniforms(), sizeof(NanoPaintUniforms)) == 0)
        return changed;
    std::memcpy(buf->data() + NanoMaterial::PaintUniformsOffset, &mat->uniforms(),
        sizeof(NanoPaintUniforms));
    return true;
}

void NanoMaterialShader::updateSampledImage(
    RenderState &state, int binding, QSGTexture **texture, QSGMaterial *newMaterial, QSGMaterial *)
{
    if (binding != 1)
        return;
    QSGTexture *t = static_cast<NanoMaterial *>(newMaterial)->texture();
    // Pending uploads must be queued in this frame's batch before the texture is sampled.
    if (t)
        t->commitTextureOperations(state.rhi(), state.resourceUpdateBatch());
    *texture = t;
}

void NanoMaterialShader::blendFactors(
    int op, GraphicsPipelineState::BlendFactor *src, GraphicsPipelineState::BlendFactor *dst)
{
    using F = GraphicsPipelineState::BlendFactor;
    static const F table[11][2] = {
        {F::One, F::OneMinusSrcAlpha}, // source-over
        {F::DstAlpha, F::Zero}, // source-in
        {F::OneMinusDstAlpha, F::Zero}, // source-out
        {F::DstAlpha, F::OneMinusSrcAlpha}, // atop
        {F::OneMinusDstAlpha, F::One}, // destination-over
        {F::Zero, F::SrcAlpha}, // destination-in
        {F::Zero, F::OneMinusSrcAlpha}, // destination-out
        {F::OneMinusDstAlpha, F::SrcAlpha}, // destination-atop
        {F::One, F::One}, // lighter
        {F::One, F::Zero}, // copy
        {F::OneMinusDstAlpha, F::OneMinusSrcAlpha}, // xor
    };
    // The operation is the row number; 11 or -1 picks row 0.
    const int i = (op >= 0 && op <= 10) ? op : 0;
    *src = table[i][0];
    *dst = table[i][1];
}

bool NanoMaterialShader::updateGraphicsPipelineState(
    RenderState &, GraphicsPipelineState *ps, QSGMaterial *newMaterial, QSGMaterial *)
{
    GraphicsPipelineState::BlendFactor src;
    GraphicsPipelineState::BlendFactor dst;
    blendFactors(static_cast<NanoMaterial *>(newMaterial)->compositeOperation(), &src, &dst);
    // Qt 6.4 has one factor pair for colour and alpha, which is all these operations need.
    if (ps->blendEnable && ps->srcColor == src && ps->dstColor == dst)
        return false;
    // Returning true makes the renderer apply the new factors; the check above avoids that work
    // when they already match.
    ps->blendEnable = true;
    ps->srcColor = src;
    ps->dstColor = dst;
    return true;
}
