#version 440

// A rounded rectangle filled with one colour whose edge fades out over the glow radius. The
// rectangle sits glowRadius inside the drawn area on every side.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 areaSize;
    float glowRadius;
    float spread;
    float cornerRadius;
    vec4 color;
};

void main()
{
    vec2 p = qt_TexCoord0 * areaSize - areaSize * 0.5;
    vec2 halfRect = max(areaSize * 0.5 - vec2(glowRadius), vec2(0.0));
    float r = min(cornerRadius, min(halfRect.x, halfRect.y));
    vec2 q = abs(p) - (halfRect - vec2(r));
    float dist = length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0) - r;
    // Solid up to the spread part of the radius, then a smooth fall to nothing.
    float solid = clamp(spread, 0.0, 1.0) * glowRadius;
    float alpha = dist <= 0.0 ? 1.0 : 1.0 - smoothstep(solid, max(glowRadius, solid + 0.0001), dist);
    fragColor = color * alpha * qt_Opacity;
}
