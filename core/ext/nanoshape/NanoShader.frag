#version 440

layout(location = 0) in vec2 ftcoord;
layout(location = 1) in vec2 fpos;

layout(location = 0) out vec4 fragColor;

// 192 bytes; from offset 80 the layout of NanoPaintUniforms.
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    mat3 paintMatrix;
    vec4 innerColor;
    vec4 outerColor;
    vec2 extent;
    float radius;
    float feather;
    float strokeMultiply;
    float strokeThreshold;
    int type;
    int edgeAA;
};

layout(binding = 1) uniform sampler2D tex;

float roundedBoxDistance(vec2 pt, vec2 ext, float rad)
{
    vec2 e = ext - vec2(rad, rad);
    vec2 q = abs(pt) - e;
    return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - rad;
}

void main()
{
    float alpha = qt_Opacity;
    if (edgeAA == 1) {
        float mask = min(1.0, (1.0 - abs(2.0 * ftcoord.x - 1.0)) * strokeMultiply)
            * min(1.0, ftcoord.y);
        if (mask <= strokeThreshold)
            discard;
        alpha = mask * qt_Opacity;
    }

    if (type == 1) {
        vec2 pt = (paintMatrix * vec3(fpos, 1.0)).xy;
        float d = clamp((roundedBoxDistance(pt, extent, radius) + feather * 0.5) / feather,
                        0.0, 1.0);
        fragColor = mix(innerColor, outerColor, d) * alpha;
    } else if (type == 2) {
        vec2 pt = (paintMatrix * vec3(fpos, 1.0)).xy / extent;
        fragColor = texture(tex, pt) * innerColor * alpha;
    } else {
        fragColor = innerColor * alpha;
    }
}
