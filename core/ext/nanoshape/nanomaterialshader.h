#pragma once

#include "torvel_export.h"

#include <QSGMaterialShader>

// The shader program of NanoMaterial: uploads the paint block, binds the paint texture at
// binding 1 and blends by the material's composite operation.
class TORVEL_EXPORT NanoMaterialShader : public QSGMaterialShader
{
public:
    NanoMaterialShader();

    bool updateUniformData(
        RenderState &state, QSGMaterial *newMaterial, QSGMaterial *oldMaterial) override;
    void updateSampledImage(RenderState &state, int binding, QSGTexture **texture,
        QSGMaterial *newMaterial, QSGMaterial *oldMaterial) override;
    bool updateGraphicsPipelineState(RenderState &state, GraphicsPipelineState *ps,
        QSGMaterial *newMaterial, QSGMaterial *oldMaterial) override;

    // Source and destination factor of a composite operation; outside 1-10 it is source-over.
    static void blendFactors(int compositeOperation, GraphicsPipelineState::BlendFactor *src,
        GraphicsPipelineState::BlendFactor *dst);
};
