#version 440

layout(location = 0) in vec4 vertex;
layout(location = 1) in vec2 tcoord;

layout(location = 0) out vec2 ftcoord;
layout(location = 1) out vec2 fpos;

// Only the first 64 bytes of the block the fragment stage declares.
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
};

out gl_PerVertex { vec4 gl_Position; };

void main()
{
    ftcoord = tcoord;
    fpos = vertex.xy;
    gl_Position = qt_Matrix * vertex;
}
