#pragma once

// Immediate-mode vector path rasteriser: paths in, anti-aliased triangle runs out.
//
// The core has no back end of its own: everything it draws leaves through the renderer table
// (NVGparams) that its caller fills in. Per flattened path it hands out a triangle fan of fill
// vertices and a triangle strip of fringe or stroke vertices; u runs across a stroke (0 and 1 on
// its edges, 0.5 in the middle), v is 1 on the solid part and 0 at the outer end of a fringe.
//
// All functions are plain C++ with C-style buffers, kept for the context's life: after the first
// frames a frame allocates nothing but the fresh path cache of a dashed stroke. A context is not
// thread-safe; use it from one thread at a time.

#include <cstddef>

enum NVGwinding {
    NVG_CCW = 1, // solid shapes
    NVG_CW = 2, // holes
};

enum NVGsolidity {
    NVG_SOLID = 1,
    NVG_HOLE = 2,
};

enum NVGlineCap {
    NVG_BUTT = 0,
    NVG_ROUND = 1,
    NVG_SQUARE = 2,
    NVG_BEVEL = 3,
    NVG_MITER = 4,
};

enum NVGblendFactor {
    NVG_ZERO = 1 << 0,
    NVG_ONE = 1 << 1,
    NVG_SRC_COLOR = 1 << 2,
    NVG_ONE_MINUS_SRC_COLOR = 1 << 3,
    NVG_DST_COLOR = 1 << 4,
    NVG_ONE_MINUS_DST_COLOR = 1 << 5,
    NVG_SRC_ALPHA = 1 << 6,
    NVG_ONE_MINUS_SRC_ALPHA = 1 << 7,
    NVG_DST_ALPHA = 1 << 8,
    NVG_ONE_MINUS_DST_ALPHA = 1 << 9,
    NVG_SRC_ALPHA_SATURATE = 1 << 10,
};

enum NVGcompositeOperation {
    NVG_SOURCE_OVER = 0,
    NVG_SOURCE_IN,
    NVG_SOURCE_OUT,
    NVG_ATOP,
    NVG_DESTINATION_OVER,
    NVG_DESTINATION_IN,
    NVG_DESTINATION_OUT,
    NVG_DESTINATION_ATOP,
    NVG_LIGHTER,
    NVG_COPY,
    NVG_XOR,
};

enum NVGtexture {
    NVG_TEXTURE_RGBA = 2,
};

enum NVGcommands {
    NVG_MOVETO = 0,
    NVG_LINETO = 1,
    NVG_BEZIERTO = 2,
    NVG_CLOSE = 3,
    NVG_WINDING = 4,
};

enum NVGpointFlags {
    NVG_PT_CORNER = 0x01,
    NVG_PT_LEFT = 0x02,
    NVG_PT_BEVEL = 0x04,
    NVG_PR_INNERBEVEL = 0x08,
};

enum {
    NVG_MAX_STATES = 32,
};

struct NVGcolor
{
    float r, g, b, a;
};

// Compared byte for byte by the painter's paint value: keep the layout.
struct NVGpaint
{
    float xform[6];
    float extent[2];
    float radius;
    float feather;
    NVGcolor innerColor;
    NVGcolor outerColor;
    int image;
};
static_assert(sizeof(NVGpaint) == 76, "NVGpaint must stay 76 bytes");

struct NVGvertex
{
    float x, y, u, v;
};
static_assert(sizeof(NVGvertex) == 16, "NVGvertex must stay 16 bytes");

struct NVGcompositeOperationState
{
    int srcRGB;
    int dstRGB;
    int srcAlpha;
    int dstAlpha;
};

struct NVGscissor
{
    float xform[6];
    float extent[2]; // -1, -1: no scissor
};

struct NVGpath
{
    int first;
    int count;
    unsigned char closed;
    int nbevel;
    NVGvertex *fill;
    int nfill;
    NVGvertex *stroke;
    int nstroke;
    int winding;
    int convex;
};

struct NVGpoint
{
    float x, y;
    float dx, dy;
    float len;
    float dmx, dmy;
    unsigned char flags;
};

struct NVGpathCache
{
    NVGpoint *points;
    int npoints;
    int cpoints;
    NVGpath *paths;
    int npaths;
    int cpaths;
    NVGvertex *verts;
    int nverts;
    int cverts;
    float bounds[4];
    int dashed;
};

struct NVGstate
{
    NVGcompositeOperationState compositeOperation;
    int shapeAntiAlias;
    NVGpaint fill;
    NVGpaint stroke;
    float strokeWidth;
    float miterLimit;
    int lineJoin;
    int lineCap;
    float alpha;
    float xform[6];
    NVGscissor scissor;
    const float *dashArray; // the caller's array, not copied
    int dashCount;
    float dashOffset;
};

// The renderer table; userPtr is handed back to every callback.
struct NVGparams
{
    void *userPtr;
    int edgeAntiAlias;
    int (*renderCreate)(void *uptr);
    int (*renderCreateTexture)(
        void *uptr, int type, int w, int h, int imageFlags, const unsigned char *data);
    int (*renderDeleteTexture)(void *uptr, int image);
    int (*renderUpdateTexture)(
        void *uptr, int image, int x, int y, int w, int h, const unsigned char *data);
    int (*renderGetTextureSize)(void *uptr, int image, int *w, int *h);
    void (*renderViewport)(void *uptr, float width, float height, float devicePixelRatio);
    void (*renderCancel)(void *uptr);
    void (*renderFlush)(void *uptr);
    void (*renderFill)(void *uptr, NVGpaint *paint, NVGcompositeOperationState compositeOperation,
        NVGscissor *scissor, float fringe, const float *bounds, const NVGpath *paths, int npaths);
    void (*renderStroke)(void *uptr, NVGpaint *paint, NVGcompositeOperationState compositeOperation,
        NVGscissor *scissor, float fringe, float strokeWidth, const NVGpath *paths, int npaths);
    // Never called by this core.
    void (*renderTriangles)(void *uptr, NVGpaint *paint,
        NVGcompositeOperationState compositeOperation, NVGscissor *scissor, const NVGvertex *verts,
        int nverts, float fringe);
    void (*renderDelete)(void *uptr);
    // A message about input the core could not draw as asked; may be null.
    void (*warning)(void *uptr, const char *message);
};

struct NVGcontext
{
    NVGparams params;
    float *commands;
    int ccommands;
    int ncommands;
    float commandx, commandy; // last command point, user space
    NVGstate states[NVG_MAX_STATES];
    int nstates;
    NVGpathCache *cache;
    float tessTol;
    float distTol;
    float fringeWidth;
    float devicePxRatio;
    int drawCallCount;
    int fillTriCount;
    int strokeTriCount;
    int dashCapWarned; // the dash cap is reported once per context
};

// Lifecycle
NVGcontext *nvgCreateInternal(NVGparams *params);
void nvgDeleteInternal(NVGcontext *ctx);
NVGparams *nvgInternalParams(NVGcontext *ctx);
// The raw command buffer; valid until the next command is appended or the path begun anew.
int nvgInternalCommands(NVGcontext *ctx, float **commands);

// Frames
void nvgBeginFrame(NVGcontext *ctx, float windowWidth, float windowHeight, float devicePixelRatio);
void nvgCancelFrame(NVGcontext *ctx);
void nvgEndFrame(NVGcontext *ctx);

// Colours
NVGcolor nvgRGB(unsigned char r, unsigned char g, unsigned char b);
NVGcolor nvgRGBf(float r, float g, float b);
NVGcolor nvgRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
NVGcolor nvgRGBAf(float r, float g, float b, float a);
NVGcolor nvgLerpRGBA(NVGcolor c0, NVGcolor c1, float u);
NVGcolor nvgTransRGBA(NVGcolor c0, unsigned char a);
NVGcolor nvgTransRGBAf(NVGcolor c0, float a);
NVGcolor nvgHSL(float h, float s, float l);
NVGcolor nvgHSLA(float h, float s, float l, unsigned char a);

// State stack and render styles
void nvgSave(NVGcontext *ctx);
void nvgRestore(NVGcontext *ctx);
void nvgReset(NVGcontext *ctx);
void nvgShapeAntiAlias(NVGcontext *ctx, int enabled);
void nvgStrokeColor(NVGcontext *ctx, NVGcolor color);
void nvgStrokePaint(NVGcontext *ctx, NVGpaint paint);
void nvgFillColor(NVGcontext *ctx, NVGcolor color);
void nvgFillPaint(NVGcontext *ctx, NVGpaint paint);
void nvgMiterLimit(NVGcontext *ctx, float limit);
void nvgStrokeWidth(NVGcontext *ctx, float size);
void nvgLineCap(NVGcontext *ctx, int cap);
void nvgLineJoin(NVGcontext *ctx, int join);
void nvgGlobalAlpha(NVGcontext *ctx, float alpha);
void nvgGlobalCompositeOperation(NVGcontext *ctx, int op);
void nvgGlobalCompositeBlendFunc(NVGcontext *ctx, int sfactor, int dfactor);
void nvgGlobalCompositeBlendFuncSeparate(
    NVGcontext *ctx, int srcRGB, int dstRGB, int srcAlpha, int dstAlpha);

// Dashes, in user-space units. The array is not copied: keep it alive while the state is used.
// A count of 0 turns dashing off; a pattern with a negative or non-finite length (or sum), or a
// non-finite offset, strokes solid. One path gets 10000 dashes at most, then the rest of it is
// solid (reported once per context through the warning callback).
void nvgDashArray(NVGcontext *ctx, const float *dashes, int count);
void nvgDashOffset(NVGcontext *ctx, float offset);

// Transforms of the current state; each premultiplies (applies in local coordinates first).
void nvgResetTransform(NVGcontext *ctx);
void nvgSetTransform(NVGcontext *ctx, float a, float b, float c, float d, float e, float f);
void nvgTransform(NVGcontext *ctx, float a, float b, float c, float d, float e, float f);
void nvgTranslate(NVGcontext *ctx, float x, float y);
void nvgRotate(NVGcontext *ctx, float angle);
void nvgSkewX(NVGcontext *ctx, float angle);
void nvgSkewY(NVGcontext *ctx, float angle);
void nvgScale(NVGcontext *ctx, float x, float y);
void nvgCurrentTransform(NVGcontext *ctx, float *xform);

// Helpers on 6-float transforms [a b c d e f]: x' = a x + c y + e, y' = b x + d y + f.
void nvgTransformIdentity(float *dst);
void nvgTransformTranslate(float *dst, float tx, float ty);
void nvgTransformScale(float *dst, float sx, float sy);
void nvgTransformRotate(float *dst, float a);
void nvgTransformSkewX(float *dst, float a);
void nvgTransformSkewY(float *dst, float a);
void nvgTransformMultiply(float *dst, const float *src); // dst = dst * src (src applied last)
void nvgTransformPremultiply(float *dst, const float *src); // dst = src * dst
int nvgTransformInverse(float *dst, const float *src); // 0 and identity when near-singular
void nvgTransformPoint(float *dstx, float *dsty, const float *xform, float srcx, float srcy);
float nvgDegToRad(float deg);
float nvgRadToDeg(float rad);

// Images: forwarded to the renderer.
int nvgCreateImageRGBA(NVGcontext *ctx, int w, int h, int imageFlags, const unsigned char *data);
void nvgUpdateImage(NVGcontext *ctx, int image, const unsigned char *data);
void nvgImageSize(NVGcontext *ctx, int image, int *w, int *h);
void nvgDeleteImage(NVGcontext *ctx, int image);

// Paints
NVGpaint nvgLinearGradient(
    NVGcontext *ctx, float sx, float sy, float ex, float ey, NVGcolor icol, NVGcolor ocol);
NVGpaint nvgBoxGradient(NVGcontext *ctx, float x, float y, float w, float h, float r, float f,
    NVGcolor icol, NVGcolor ocol);
NVGpaint nvgRadialGradient(
    NVGcontext *ctx, float cx, float cy, float inr, float outr, NVGcolor icol, NVGcolor ocol);
NVGpaint nvgImagePattern(
    NVGcontext *ctx, float ox, float oy, float ex, float ey, float angle, int image, float alpha);

// Scissor (carried to the callbacks)
void nvgScissor(NVGcontext *ctx, float x, float y, float w, float h);
void nvgIntersectScissor(NVGcontext *ctx, float x, float y, float w, float h);
void nvgResetScissor(NVGcontext *ctx);

// Paths
void nvgBeginPath(NVGcontext *ctx);
void nvgMoveTo(NVGcontext *ctx, float x, float y);
void nvgLineTo(NVGcontext *ctx, float x, float y);
void nvgBezierTo(NVGcontext *ctx, float c1x, float c1y, float c2x, float c2y, float x, float y);
void nvgQuadTo(NVGcontext *ctx, float cx, float cy, float x, float y);
void nvgArcTo(NVGcontext *ctx, float x1, float y1, float x2, float y2, float radius);
void nvgClosePath(NVGcontext *ctx);
void nvgPathWinding(NVGcontext *ctx, int dir);
void nvgArc(NVGcontext *ctx, float cx, float cy, float r, float a0, float a1, int dir);
void nvgRect(NVGcontext *ctx, float x, float y, float w, float h);
void nvgRoundedRect(NVGcontext *ctx, float x, float y, float w, float h, float r);
void nvgRoundedRectVarying(NVGcontext *ctx, float x, float y, float w, float h, float radTopLeft,
    float radTopRight, float radBottomRight, float radBottomLeft);
void nvgEllipse(NVGcontext *ctx, float cx, float cy, float rx, float ry);
void nvgCircle(NVGcontext *ctx, float cx, float cy, float r);
void nvgFill(NVGcontext *ctx);
void nvgStroke(NVGcontext *ctx);

void nvgDebugDumpPathCache(NVGcontext *ctx);
