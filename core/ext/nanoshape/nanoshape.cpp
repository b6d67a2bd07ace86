/*
 * Turns drawing calls into vertices for a renderer reached through the callbacks in NVGparams.
 * Path calls append commands to the context, already transformed by the current state; nvgFill and
 * nvgStroke flatten them into the points of the path cache, work out the joins, expand the outline
 * into vertices and pass these on with the paint and scissor. The state on top of a small stack
 * supplies paint, transform, widths and dashes. nvgBeginFrame resets that stack and fits the
 * tolerances to the pixel ratio, and nvgBeginPath must separate one shape from the next, as
 * commands and flattened points stay in the context until then.
 */
#include "nanoshape.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr float Pi = 3.14159265358979323846264338327f;
constexpr float Kappa90 = 0.5522847493f; // control-point length of a quarter circle
// Starting capacities of the command, point, path and vertex arrays. Full arrays are grown with
// realloc, so a pointer into one of them holds only until the next append or expansion.
constexpr int InitCommands = 256;
constexpr int InitPoints = 128;
constexpr int InitPaths = 16;
constexpr int InitVerts = 256;
// Segments of a half circle at most; far beyond what a stroke of 200 pixels needs.
constexpr int MaxCurveDivs = 1024;
// Dashes of one path (all of its sub-paths) at most; the rest of it is stroked solid.
constexpr int MaxDashesPerPath = 10000;

float minf(float a, float b)
{
    return a < b ? a : b;
}
float maxf(float a, float b)
{
    return a > b ? a : b;
}
// A NaN fails both comparisons and comes back as it is, which is why nvgStroke tests its clamped
// width for NaN separately.
float clampf(float a, float lo, float hi)
{
    return a < lo ? lo : (a > hi ? hi : a);
}
float signf(float a)
{
    return a >= 0.0f ? 1.0f : -1.0f;
}
// The sign tells to which side a path turns between two directions. Going (0, 1) and then (1, 0)
// gives 1·1 - 0·0 = 1, which calculateJoins counts as a left turn and nvgArcTo as a clockwise arc.
float cross(float dx0, float dy0, float dx1, float dy1)
{
    return dx1 * dy0 - dx0 * dy1;
}

// Scales the vector to length 1 in place and returns the length it had. A vector of length 1e-6 or
// less stays unscaled, so a zero-length segment keeps a zero direction that later steps must cope
// with.
float normalize(float *x, float *y)
{
    const float d = std::sqrt((*x) * (*x) + (*y) * (*y));
    if (d > 1e-6f) {
        const float id = 1.0f / d;
        *x *= id;
        *y *= id;
    }
    return d;
}

// Compares squared distances and so needs no root. The test is strict: with a tolerance of 0 even
// identical points count as different.
bool ptEquals(float x1, float y1, float x2, float y2, float tol)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    return dx * dx + dy * dy < tol * tol;
}

// Returns the squared distance from (x, y) to the segment p-q, so callers compare it with a
// squared tolerance. If p and q coincide, d and t are both 0 and the result is the squared
// distance to p.
float distPtSeg(float x, float y, float px, float py, float qx, float qy)
{
    const float pqx = qx - px;
    const float pqy = qy - py;
    float dx = x - px;
    float dy = y - py;
    const float d = pqx * pqx + pqy * pqy;
    float t = pqx * dx + pqy * dy;
    if (d > 0)
        t /= d;
    t = clampf(t, 0.0f, 1.0f);
    dx = px + t * pqx - x;
    dy = py + t * pqy - y;
    return dx * dx + dy * dy;
}

// One factor for lengths that have no direction, such as stroke widths and dashes. A scale of (2,
// 4) gives (2 + 4) / 2 = 3, and a pure rotation gives 1.
float averageScale(const float *t)
{
    const float sx = std::sqrt(t[0] * t[0] + t[2] * t[2]);
    const float sy = std::sqrt(t[1] * t[1] + t[3] * t[3]);
    return (sx + sy) * 0.5f;
}

// int(value) within [lo, hi]; NaN gives lo. A cast of NaN or of a value out of range is undefined.
int boundedInt(float value, int lo, int hi)
{
    if (!(value > float(lo)))
        return lo;
    if (!(value < float(hi)))
        return hi;
    return int(value);
}

// Steps for an arc of radius r whose chords stay within about tol of the curve. With r = 10 and
// tol = 0.25, da is 2·acos(10 / 10.25), about 0.443, and a half circle needs ceil(7.1) = 8 steps.
// For a huge r the quotient rounds to 1, da becomes 0 and the bound MaxCurveDivs takes over. The
// lower bound of 2 lets callers divide by the count minus one.
int curveDivs(float r, float arc, float tol)
{
    const float da = std::acos(r / (r + tol)) * 2.0f;
    return boundedInt(std::ceil(arc / da), 2, MaxCurveDivs);
}

// Needs at least one saved state, as the index would be -1 otherwise. nvgCreateInternal and
// nvgBeginFrame push the first one and nvgRestore keeps it.
NVGstate *getState(NVGcontext *ctx)
{
    return &ctx->states[ctx->nstates - 1];
}

// A plain colour is a gradient with the same colour at both ends, so the renderer can treat it
// like other paints. The transform is the identity because position makes no difference to it.
void setPaintColor(NVGpaint *p, NVGcolor color)
{
    std::memset(p, 0, sizeof(*p));
    nvgTransformIdentity(p->xform);
    p->radius = 0.0f;
    p->feather = 1.0f;
    p->innerColor = color;
    p->outerColor = color;
}

NVGcompositeOperationState compositeOperationState(int op)
{
    int sfactor = NVG_ONE;
    int dfactor = NVG_ZERO;
    switch (op) {
    case NVG_SOURCE_OVER:
        sfactor = NVG_ONE;
        dfactor = NVG_ONE_MINUS_SRC_ALPHA;
        break;
    case NVG_SOURCE_IN:
        sfactor = NVG_DST_ALPHA;
        dfactor = NVG_ZERO;
        break;
    case NVG_SOURCE_OUT:
        sfactor = NVG_ONE_MINUS_DST_ALPHA;
        dfactor = NVG_ZERO;
        break;
    case NVG_ATOP:
        sfactor = NVG_DST_ALPHA;
        dfactor = NVG_ONE_MINUS_SRC_ALPHA;
        break;
    case NVG_DESTINATION_OVER:
        sfactor = NVG_ONE_MINUS_DST_ALPHA;
        dfactor = NVG_ONE;
        break;
    case NVG_DESTINATION_IN:
        sfactor = NVG_ZERO;
        dfactor = NVG_SRC_ALPHA;
        break;
    case NVG_DESTINATION_OUT:
        sfactor = NVG_ZERO;
        dfactor = NVG_ONE_MINUS_SRC_ALPHA;
        break;
    case NVG_DESTINATION_ATOP:
        sfactor = NVG_ONE_MINUS_DST_ALPHA;
        dfactor = NVG_SRC_ALPHA;
        break;
    case NVG_LIGHTER:
        sfactor = NVG_ONE;
        dfactor = NVG_ONE;
        break;
    case NVG_COPY:
        sfactor = NVG_ONE;
        dfactor = NVG_ZERO;
        break;
    case NVG_XOR:
        sfactor = NVG_ONE_MINUS_DST_ALPHA;
        dfactor = NVG_ONE_MINUS_SRC_ALPHA;
        break;
    default:
        break;
    }
    return {sfactor, dfactor, sfactor, dfactor};
}

// Gives a cache with all three arrays or null, freeing whatever was obtained if one allocation
// fails. The arrays start uninitialised; addPath and addPoint clear each element as they take it.
NVGpathCache *allocPathCache()
{
    auto *c = static_cast<NVGpathCache *>(std::calloc(1, sizeof(NVGpathCache)));
    if (!c)
        return nullptr;
    c->points = static_cast<NVGpoint *>(std::malloc(sizeof(NVGpoint) * InitPoints));
    c->paths = static_cast<NVGpath *>(std::malloc(sizeof(NVGpath) * InitPaths));
    c->verts = static_cast<NVGvertex *>(std::malloc(sizeof(NVGvertex) * InitVerts));
    if (!c->points || !c->paths || !c->verts) {
        std::free(c->points);
        std::free(c->paths);
        std::free(c->verts);
        std::free(c);
        return nullptr;
    }
    c->cpoints = InitPoints;
    c->cpaths = InitPaths;
    c->cverts = InitVerts;
    return c;
}

void deletePathCache(NVGpathCache *c)
{
    if (!c)
        return;
    std::free(c->points);
    std::free(c->paths);
    std::free(c->verts);
    std::free(c);
}

// Starts with the minimum above the maximum, so that the first point flattenPaths meets replaces
// both.
void resetBounds(NVGpathCache *c)
{
    c->bounds[0] = c->bounds[1] = 1e6f;
    c->bounds[2] = c->bounds[3] = -1e6f;
}

// Adds one run of commands, which may hold several, and transforms its coordinates in place within
// vals. Because the stored values are final, a later change of the transform affects only commands
// appended after it. If the array can't grow, the whole run is dropped and the path stays as it
// was.
void appendCommands(NVGcontext *ctx, float *vals, int nvals)
{
    NVGstate *state = getState(ctx);
    if (ctx->ncommands + nvals > ctx->ccommands) {
        // Growth by half the old capacity keeps repeated appends cheap: 250 values in use, 13 more
        // and a capacity of 256 give 250 + 13 + 128 = 391.
        const int ccommands = ctx->ncommands + nvals + ctx->ccommands / 2;
        auto *commands
            = static_cast<float *>(std::realloc(ctx->commands, sizeof(float) * size_t(ccommands)));
        if (!commands)
            return;
        ctx->commands = commands;
        ctx->ccommands = ccommands;
    }

    // The position is taken before the transform below overwrites vals, since nvgQuadTo and
    // nvgArcTo continue from it in the caller's coordinates. A close or winding command carries no
    // point and leaves it alone.
    const int first = int(vals[0]);
    if (first != NVG_CLOSE && first != NVG_WINDING) {
        ctx->commandx = vals[nvals - 2];
        ctx->commandy = vals[nvals - 1];
    }

    // The step widths 3, 7, 1 and 2 are the sizes of the commands in floats. flattenPaths walks
    // the stored array with the same widths, so a new command has to be added in both places.
    int i = 0;
    while (i < nvals) {
        switch (int(vals[i])) {
        case NVG_MOVETO:
        case NVG_LINETO:
            nvgTransformPoint(&vals[i + 1], &vals[i + 2], state->xform, vals[i + 1], vals[i + 2]);
            i += 3;
            break;
        case NVG_BEZIERTO:
            nvgTransformPoint(&vals[i + 1], &vals[i + 2], state->xform, vals[i + 1], vals[i + 2]);
            nvgTransformPoint(&vals[i + 3], &vals[i + 4], state->xform, vals[i + 3], vals[i + 4]);
            nvgTransformPoint(&vals[i + 5], &vals[i + 6], state->xform, vals[i + 5], vals[i + 6]);
            i += 7;
            break;
        case NVG_CLOSE:
            i += 1;
            break;
        case NVG_WINDING:
            i += 2;
            break;
        default:
            i += 1;
        }
    }

    std::memcpy(&ctx->commands[ctx->ncommands], vals, size_t(nvals) * sizeof(float));
    ctx->ncommands += nvals;
}

void clearPathCache(NVGcontext *ctx)
{
    ctx->cache->npoints = 0;
    ctx->cache->npaths = 0;
}

NVGpath *lastPath(NVGcontext *ctx)
{
    return ctx->cache->npaths > 0 ? &ctx->cache->paths[ctx->cache->npaths - 1] : nullptr;
}

// Starts a sub-path at the end of the shared point array. The points of one path lie next to each
// other from `first` on, so only the latest path can still take points. The default winding marks
// it as solid.
void addPath(NVGcontext *ctx)
{
    NVGpathCache *c = ctx->cache;
    if (c->npaths + 1 > c->cpaths) {
        const int cpaths = c->npaths + 1 + c->cpaths / 2;
        auto *paths
            = static_cast<NVGpath *>(std::realloc(c->paths, sizeof(NVGpath) * size_t(cpaths)));
        if (!paths)
            return;
        c->paths = paths;
        c->cpaths = cpaths;
    }
    NVGpath *path = &c->paths[c->npaths];
    std::memset(path, 0, sizeof(*path));
    path->first = c->npoints;
    path->winding = NVG_CCW;
    c->npaths++;
}

NVGpoint *lastPoint(NVGcontext *ctx)
{
    return ctx->cache->npoints > 0 ? &ctx->cache->points[ctx->cache->npoints - 1] : nullptr;
}

// Appends a point to the latest path and does nothing when there is none, so a line before the
// first move is lost.
void addPoint(NVGcontext *ctx, float x, float y, int flags)
{
    NVGpath *path = lastPath(ctx);
    if (!path)
        return;
    NVGpathCache *c = ctx->cache;

    // A point within distTol of the previous one is merged into it, with the flags combined so
    // that a corner stays a corner. Near-zero segments would give joins without a usable
    // direction. The check on path->count keeps a new path from merging with the last point of the
    // one before.
    if (path->count > 0 && c->npoints > 0) {
        NVGpoint *pt = lastPoint(ctx);
        if (ptEquals(pt->x, pt->y, x, y, ctx->distTol)) {
            pt->flags |= (unsigned char)flags;
            return;
        }
    }

    if (c->npoints + 1 > c->cpoints) {
        const int cpoints = c->npoints + 1 + c->cpoints / 2;
        auto *points
            = static_cast<NVGpoint *>(std::realloc(c->points, sizeof(NVGpoint) * size_t(cpoints)));
        if (!points)
            return;
        c->points = points;
        c->cpoints = cpoints;
    }

    NVGpoint *pt = &c->points[c->npoints];
    std::memset(pt, 0, sizeof(*pt));
    pt->x = x;
    pt->y = y;
    pt->flags = (unsigned char)flags;
    c->npoints++;
    path->count++;
}

// Marks just the latest sub-path. The closing segment needs no extra point, as later loops run
// from the last point back to the first.
void closePath(NVGcontext *ctx)
{
    if (NVGpath *path = lastPath(ctx))
        path->closed = 1;
}

// Records the wanted direction only; flattenPaths reverses the points afterwards if they run the
// other way.
void pathWinding(NVGcontext *ctx, int winding)
{
    if (NVGpath *path = lastPath(ctx))
        path->winding = winding;
}

// Signed area as a fan of triangles around the first point, positive for NVG_CCW. A 10 by 10
// square walked (0,0), (0,10), (10,10), (10,0) adds 100 + 100 and gives 100 after halving. Walked
// the other way it gives -100.
float polyArea(const NVGpoint *pts, int npts)
{
    float area = 0;
    for (int i = 2; i < npts; i++) {
        const NVGpoint *a = &pts[0];
        const NVGpoint *b = &pts[i - 1];
        const NVGpoint *c = &pts[i];
        area += (c->x - a->x) * (b->y - a->y) - (b->x - a->x) * (c->y - a->y);
    }
    return area * 0.5f;
}

void polyReverse(NVGpoint *pts, int npts)
{
    int i = 0;
    int j = npts - 1;
    while (i < j) {
        const NVGpoint tmp = pts[i];
        pts[i] = pts[j];
        pts[j] = tmp;
        i++;
        j--;
    }
}

// Writes one vertex and returns the next slot, without a bounds check: the totals counted in
// expandStroke and expandFill must cover each call. Here u runs across the outline from side to
// side, and v drops to 0 at the outer edge of flat caps.
NVGvertex *vset(NVGvertex *vtx, float x, float y, float u, float v)
{
    vtx->x = x;
    vtx->y = y;
    vtx->u = u;
    vtx->v = v;
    return vtx + 1;
}

// Halves the curve until a piece is flat enough and then adds its end point; the start is expected
// to be in the cache already. The depth limit lets one curve give 2^10 = 1024 points at most.
void tesselateBezier(NVGcontext *ctx, float x1, float y1, float x2, float y2, float x3, float y3,
    float x4, float y4, int level, int type)
{
    if (level > 10)
        return;

    // d2 and d3 are the distances of the control points from the chord, each times the chord's
    // length. The length cancels out in the test below: with a tessTol of 0.25 the two distances
    // must add up to less than 0.5. When start and end coincide both sides are 0 and the strict
    // comparison forces a split, so a loop isn't mistaken for a point.
    const float dx = x4 - x1;
    const float dy = y4 - y1;
    const float d2 = std::fabs((x2 - x4) * dy - (y2 - y4) * dx);
    const float d3 = std::fabs((x3 - x4) * dy - (y3 - y4) * dx);

    if ((d2 + d3) * (d2 + d3) < ctx->tessTol * (dx * dx + dy * dy)) {
        addPoint(ctx, x4, y4, type);
        return;
    }

    // de Casteljau split at t = 0.5
    const float x12 = (x1 + x2) * 0.5f;
    const float y12 = (y1 + y2) * 0.5f;
    const float x23 = (x2 + x3) * 0.5f;
    const float y23 = (y2 + y3) * 0.5f;
    const float x34 = (x3 + x4) * 0.5f;
    const float y34 = (y3 + y4) * 0.5f;
    const float x123 = (x12 + x23) * 0.5f;
    const float y123 = (y12 + y23) * 0.5f;
    const float x234 = (x23 + x34) * 0.5f;
    const float y234 = (y23 + y34) * 0.5f;
    const float x1234 = (x123 + x234) * 0.5f;
    const float y1234 = (y123 + y234) * 0.5f;

    // Only the second half ends where the original curve ends, so it alone inherits `type`. The
    // points in between get no corner flag and are joined smoothly whatever the line join is.
    tesselateBezier(ctx, x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1, 0);
    tesselateBezier(ctx, x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1, type);
}

// Cuts every cached path into one open path per visible dash. Returns without change when the
// pattern draws solid (no dashes, a negative or non-finite length or offset). The paths are cut
// into MaxDashesPerPath dashes in all at most, the rest stroked solid; so is the rest of a path
// where the cuts stop advancing.
void dashPaths(NVGcontext *ctx)
{
    NVGstate *state = getState(ctx);
    const float *dashes = state->dashArray;
    const int ndashes = state->dashCount;
    if (!dashes || ndashes <= 0)
        return;

    float sum = 0;
    for (int i = 0; i < ndashes; i++) {
        // A negative length would keep the phase search below running for ever: stroke solid.
        if (dashes[i] < 0.0f || !std::isfinite(dashes[i]))
            return;
        sum += dashes[i];
    }
    // An odd pattern swaps dashes and gaps on its second round, so the full period is two rounds:
    // a single length of 3 repeats after 6, as 3 on and 3 off.
    if (ndashes & 1)
        sum *= 2.0f;
    // Finite lengths may still add up to infinity, and the phase search then never ends.
    if (!std::isfinite(sum) || !std::isfinite(state->dashOffset))
        return;

    // Phase from the offset; with sum 0 the remainder is NaN and no boundary is ever found.
    float offset = std::fmod(state->dashOffset, sum);
    if (offset < 0.0f)
        offset += sum;
    // Walks the offset into the pattern to find where paths begin. For lengths 4 and 2 and an
    // offset of 5, one step takes off 4 and leaves 1 in the second entry, so a path starts in a
    // gap with 2 - 1 = 1 still to go.
    int startIndex = 0;
    bool startOn = true;
    while (offset > dashes[startIndex]) {
        offset -= dashes[startIndex];
        startIndex = (startIndex + 1) % ndashes;
        startOn = !startOn;
    }

    // The points are already transformed while the dash lengths are not, so the lengths are scaled
    // the way nvgStroke scales the width.
    const float scale = averageScale(state->xform);

    // The dashes go into a new cache while the old one is still being read, and the old one is
    // freed at the end. If the new cache can't be had, the old one stays in place and the stroke
    // comes out solid.
    NVGpathCache *old = ctx->cache;
    NVGpathCache *cache = allocPathCache();
    if (!cache)
        return;
    cache->dashed = 1;
    ctx->cache = cache;

    int made = 0;
    // Whether a further dash would pass the cap; reported once per context.
    const auto capped = [ctx, &made] {
        if (made < MaxDashesPerPath)
            return false;
        if (!ctx->dashCapWarned) {
            ctx->dashCapWarned = 1;
            if (ctx->params.warning)
                ctx->params.warning(ctx->params.userPtr,
                    "dashed stroke of over 10000 dashes: the rest drawn solid");
        }
        return true;
    };
    for (int p = 0; p < old->npaths; p++) {
        const NVGpath *path = &old->paths[p];
        if (path->count <= 0)
            continue;
        const NVGpoint *pts = &old->points[path->first];
        // The phase starts afresh for each sub-path; it doesn't run on from the one before.
        int index = startIndex;
        bool on = startOn;
        float remaining = (dashes[index] - offset) * scale;
        float walked = 0;
        // A sub-path past the cap is stroked solid whole.
        if (capped()) {
            on = true;
            remaining = std::numeric_limits<float>::infinity();
        } else if (on) {
            made++;
        }
        // Cuts in a row that left the point where it was; a whole turn of the pattern of them
        // (a transform that scales every length to zero) will never advance.
        int stalled = 0;

        // When the path starts in a gap, this sub-path gets no more than its start point.
        // flattenPaths later sees its first and last point coincide and brings its count to 0, so
        // nothing is drawn for it.
        addPath(ctx);
        float px = pts[0].x;
        float py = pts[0].y;
        addPoint(ctx, px, py, NVG_PT_CORNER);

        // A closed path has one more segment, back to its first point, which the modulo below
        // reaches.
        const int nvisit = path->count + (path->closed ? 1 : 0);
        for (int k = 1; k < nvisit; k++) {
            const NVGpoint *next = &pts[k % path->count];
            for (;;) {
                const float dx = next->x - px;
                const float dy = next->y - py;
                const float len = std::sqrt(dx * dx + dy * dy);
                // The next boundary lies inside this segment, so it is cut there and the rest is
                // looked at again. With lengths 4 and 2 a segment of 10 is cut at 4 and at 6; the
                // remaining 4 isn't longer than the next dash and ends it, which leaves dashes 0
                // to 4 and 6 to 10.
                if (walked + len > remaining) {
                    const float t = (remaining - walked) / len;
                    const float bx = px + dx * t;
                    const float by = py + dy * t;
                    if (walked == 0.0f && remaining > 0.0f && bx == px && by == py) {
                        // A dash below float precision here: take the segment whole rather
                        // than loop without progress.
                        walked += len;
                        if (on)
                            addPoint(ctx, next->x, next->y, NVG_PT_CORNER);
                        px = next->x;
                        py = next->y;
                        break;
                    }
                    stalled = bx == px && by == py ? stalled + 1 : 0;
                    if ((!on && capped()) || stalled > 2 * ndashes) {
                        // Solid from here to the end of the path: no further cut.
                        if (!on)
                            addPath(ctx);
                        addPoint(ctx, bx, by, NVG_PT_CORNER);
                        on = true;
                        remaining = std::numeric_limits<float>::infinity();
                        walked = 0;
                        px = bx;
                        py = by;
                        continue;
                    }
                    if (!on) {
                        addPath(ctx);
                        made++;
                    }
                    addPoint(ctx, bx, by, NVG_PT_CORNER);
                    on = !on;
                    index = (index + 1) % ndashes;
                    remaining = dashes[index] * scale;
                    walked = 0;
                    px = bx;
                    py = by;
                } else {
                    // The boundary is not reached yet. The distance carries over into the next
                    // segment, so a dash bends around a corner and keeps that corner as a point of
                    // its own.
                    walked += len;
                    if (on)
                        addPoint(ctx, next->x, next->y, NVG_PT_CORNER);
                    px = next->x;
                    py = next->y;
                    break;
                }
            }
        }
    }

    deletePathCache(old);
}

// Builds the cached points, their directions and the bounds from the commands. A solid result is
// reused, so a fill followed by a solid stroke flattens once; a dashed stroke, or any draw after
// one, starts again from the commands. A path therefore has to be complete before its first fill
// or stroke.
void flattenPaths(NVGcontext *ctx, bool dashed)
{
    NVGpathCache *cache = ctx->cache;

    if (cache->npaths > 0) {
        if (!dashed && !cache->dashed)
            return;
        clearPathCache(ctx);
    }
    cache->dashed = 0;
    resetBounds(cache);

    int i = 0;
    while (i < ctx->ncommands) {
        switch (int(ctx->commands[i])) {
        case NVG_MOVETO: {
            const float *p = &ctx->commands[i + 1];
            addPath(ctx);
            addPoint(ctx, p[0], p[1], NVG_PT_CORNER);
            i += 3;
            break;
        }
        case NVG_LINETO: {
            const float *p = &ctx->commands[i + 1];
            addPoint(ctx, p[0], p[1], NVG_PT_CORNER);
            i += 3;
            break;
        }
        case NVG_BEZIERTO: {
            // The curve starts at the last cached point. Its coordinates are passed by value,
            // which matters because addPoint may move the array while the curve is being split.
            const NVGpoint *last = lastPoint(ctx);
            if (last) {
                const float *cp1 = &ctx->commands[i + 1];
                const float *cp2 = &ctx->commands[i + 3];
                const float *p = &ctx->commands[i + 5];
                tesselateBezier(ctx, last->x, last->y, cp1[0], cp1[1], cp2[0], cp2[1], p[0], p[1],
                    0, NVG_PT_CORNER);
            }
            i += 7;
            break;
        }
        case NVG_CLOSE:
            closePath(ctx);
            i++;
            break;
        case NVG_WINDING:
            pathWinding(ctx, int(ctx->commands[i + 1]));
            i += 2;
            break;
        default:
            i++;
        }
    }

    if (dashed) {
        dashPaths(ctx);
        // dashPaths may have replaced and freed the cache, so the local pointer has to be read
        // again.
        cache = ctx->cache;
        resetBounds(cache);
    }

    for (int j = 0; j < cache->npaths; j++) {
        NVGpath *path = &cache->paths[j];
        if (path->count <= 0)
            continue;
        NVGpoint *pts = &cache->points[path->first];

        NVGpoint *p0 = &pts[path->count - 1];
        NVGpoint *p1 = &pts[0];
        // A path that returns to its start is closed even without a close command. The duplicate
        // end point goes, as it would give a segment without length and a bad join there.
        if (ptEquals(p0->x, p0->y, p1->x, p1->y, ctx->distTol)) {
            path->count--;
            p0 = &pts[path->count - 1];
            path->closed = 1;
        }

        // Gives solid paths a positive area and holes a negative one, however they were drawn. The
        // normals in calculateJoins then point into the painted area for both, which expandFill
        // relies on for its inset.
        if (path->count > 2) {
            const float area = polyArea(pts, path->count);
            if (path->winding == NVG_CCW && area < 0.0f)
                polyReverse(pts, path->count);
            if (path->winding == NVG_CW && area > 0.0f)
                polyReverse(pts, path->count);
        }

        // Each point stores the unit direction and length of the segment that leaves it, the last
        // point that of the segment back to the first. The bounds cover the points themselves,
        // without any stroke width.
        for (int k = 0; k < path->count; k++) {
            p0->dx = p1->x - p0->x;
            p0->dy = p1->y - p0->y;
            p0->len = normalize(&p0->dx, &p0->dy);
            cache->bounds[0] = minf(cache->bounds[0], p0->x);
            cache->bounds[1] = minf(cache->bounds[1], p0->y);
            cache->bounds[2] = maxf(cache->bounds[2], p0->x);
            cache->bounds[3] = maxf(cache->bounds[3], p0->y);
            p0 = p1++;
        }
    }
}

// Works out for each point the offset direction and the kind of join, and counts the joins that
// need extra vertices. Must run after flattenPaths and before any vertices are counted; w is the
// offset distance in the same units as the points. It can run again on the same points for another
// width.
void calculateJoins(NVGcontext *ctx, float w, int lineJoin, float miterLimit)
{
    NVGpathCache *cache = ctx->cache;
    const float iw = w > 0.0f ? 1.0f / w : 0.0f;

    for (int i = 0; i < cache->npaths; i++) {
        NVGpath *path = &cache->paths[i];
        path->nbevel = 0;
        if (path->count <= 0) {
            path->convex = 0;
            continue;
        }
        NVGpoint *pts = &cache->points[path->first];
        NVGpoint *p0 = &pts[path->count - 1];
        NVGpoint *p1 = &pts[0];
        int nleft = 0;

        for (int j = 0; j < path->count; j++) {
            const float dlx0 = p0->dy;
            const float dly0 = -p0->dx;
            const float dlx1 = p1->dy;
            const float dly1 = -p1->dx;
            p1->dmx = (dlx0 + dlx1) * 0.5f;
            p1->dmy = (dly0 + dly1) * 0.5f;
            const float dmr2 = p1->dmx * p1->dmx + p1->dmy * p1->dmy;
            // Dividing the averaged normal by its squared length makes it reach the miter corner.
            // At a right angle the normals (1, 0) and (0, -1) average to (0.5, -0.5) with a
            // squared length of 0.5, so dm becomes (1, -1), a distance of 1 from both edges. The
            // cap of 600 keeps near-reversals from shooting far away.
            if (dmr2 > 1e-6f) {
                const float scale = minf(600.0f, 1.0f / dmr2);
                p1->dmx *= scale;
                p1->dmy *= scale;
            }

            // Flags from an earlier fill or stroke of the same points are cleared; only the corner
            // mark belongs to the path itself.
            p1->flags = (p1->flags & NVG_PT_CORNER) ? NVG_PT_CORNER : 0;

            if (cross(p0->dx, p0->dy, p1->dx, p1->dy) > 0.0f) {
                nleft++;
                p1->flags |= NVG_PT_LEFT;
            }

            // On the inside of a turn the miter point may lie beyond the shorter neighbouring
            // segment and would fold the outline over. With w = 1, a right angle and a segment of
            // length 1, the limit is 1.01 and 0.5·1.02 is below 1, so the inside is bevelled; with
            // a length of 10 it isn't.
            const float limit = maxf(1.01f, minf(p0->len, p1->len) * iw);
            if (dmr2 * limit * limit < 1.0f)
                p1->flags |= NVG_PR_INNERBEVEL;

            if (p1->flags & NVG_PT_CORNER) {
                // Round joins get the bevel flag too: it says that a join needs extra vertices,
                // and expandStroke then picks the shape by lineJoin. A miter falls back to a bevel
                // when its length, relative to the offset, exceeds miterLimit.
                if (dmr2 * miterLimit * miterLimit < 1.0f || lineJoin == NVG_BEVEL
                    || lineJoin == NVG_ROUND)
                    p1->flags |= NVG_PT_BEVEL;
            }

            if (p1->flags & (NVG_PT_BEVEL | NVG_PR_INNERBEVEL))
                path->nbevel++;

            p0 = p1++;
        }

        // Convex means that each point turns left. A hole runs the other way and so doesn't count
        // as convex, nor does an outline with a straight-on point.
        path->convex = (nleft == path->count) ? 1 : 0;
    }
}

// Hands out the one vertex buffer of the cache, rounded up to a multiple of 256: a request for 300
// gives 512. The next expansion overwrites or moves it, so the fill and stroke pointers in the
// paths hold only until then. On failure the old buffer stays valid and null is returned.
NVGvertex *allocTempVerts(NVGcontext *ctx, int nverts)
{
    NVGpathCache *c = ctx->cache;
    if (nverts > c->cverts) {
        const int cverts = (nverts + 0xff) & ~0xff;
        auto *verts
            = static_cast<NVGvertex *>(std::realloc(c->verts, sizeof(NVGvertex) * size_t(cverts)));
        if (!verts)
            return nullptr;
        c->verts = verts;
        c->cverts = cverts;
    }
    return c->verts;
}

// Gives the two offset points on one side of a join. With a bevel each follows the normal of its
// own segment; without one both are the same miter point. A negative w selects the right side.
void chooseBevel(bool bevel, const NVGpoint *p0, const NVGpoint *p1, float w, float *x0, float *y0,
    float *x1, float *y1)
{
    if (bevel) {
        *x0 = p1->x + p0->dy * w;
        *y0 = p1->y - p0->dx * w;
        *x1 = p1->x + p1->dy * w;
        *y1 = p1->y - p1->dx * w;
    } else {
        *x0 = p1->x + p1->dmx * w;
        *y0 = p1->y + p1->dmy * w;
        *x1 = p1->x + p1->dmx * w;
        *y1 = p1->y + p1->dmy * w;
    }
}

// Steps of a round join: the unit vectors at angles a0 + i/(n-1)·sweep, where a0 is the angle of
// (x0, y0) and the sweep runs to the angle of (x1, y1), brought into (-2π, 0] when `clockwise`
// and into [0, 2π) otherwise. The vectors are rotated on step by step: one sine and cosine per
// join instead of one per vertex.
struct JoinArc
{
    JoinArc(float x0, float y0, float x1, float y1, bool clockwise, int ncap)
    {
        // The squared length is about 1 for a normal and 0 for a segment without direction, so 0.5
        // merely tells the two apart.
        if (x0 * x0 + y0 * y0 < 0.5f) { // a zero direction: its angle as atan2 gives it
            const float a = std::atan2(y0, x0);
            x0 = std::cos(a);
            y0 = std::sin(a);
        }
        // The angle from the first vector to the second, taken from their cross and dot products,
        // lies between -π and π. One full turn more or less brings it to the wanted side.
        float sweep = std::atan2(x0 * y1 - y0 * x1, x0 * x1 + y0 * y1);
        if (clockwise && sweep > 0.0f)
            sweep -= Pi * 2;
        if (!clockwise && sweep < 0.0f)
            sweep += Pi * 2;
        // A half turn takes ncap steps and a smaller sweep its share: a quarter turn with ncap = 9
        // gives ceil(4.5) = 5 vectors, 22.5 degrees apart. The lower bound of 2 keeps the division
        // below from being by 0, and the upper bound keeps the join within the vertices
        // expandStroke counted.
        n = boundedInt(std::ceil((std::fabs(sweep) / Pi) * float(ncap)), 2, ncap);
        const float step = sweep / float(n - 1);
        stepCos = std::cos(step);
        stepSin = std::sin(step);
        c = x0;
        s = y0;
    }
    void next()
    {
        // Rotates the vector by one step. The new cosine waits in nc because the sine still needs
        // the old one.
        const float nc = c * stepCos - s * stepSin;
        s = c * stepSin + s * stepCos;
        c = nc;
    }
    int n;
    float c, s;
    float stepCos, stepSin;
};

// Writes a join as part of a triangle strip: a pair at the end of the incoming segment, a fan
// about the point on the outside of the turn, and a pair at the start of the outgoing one. That
// makes 2·n + 4 vertices with n at most ncap, the amount expandStroke counts per such join.
NVGvertex *roundJoin(NVGvertex *dst, const NVGpoint *p0, const NVGpoint *p1, float lw, float rw,
    float lu, float ru, int ncap)
{
    const float dlx0 = p0->dy;
    const float dly0 = -p0->dx;
    const float dlx1 = p1->dy;
    const float dly1 = -p1->dx;
    const bool inner = p1->flags & NVG_PR_INNERBEVEL;

    if (p1->flags & NVG_PT_LEFT) {
        float lx0, ly0, lx1, ly1;
        chooseBevel(inner, p0, p1, lw, &lx0, &ly0, &lx1, &ly1);

        dst = vset(dst, lx0, ly0, lu, 1);
        dst = vset(dst, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);

        // The turn goes left, so the open wedge is on the right. The arc runs between the negated
        // normals, and the centre repeated in each pair turns the strip into a fan.
        JoinArc arc(-dlx0, -dly0, -dlx1, -dly1, true, ncap);
        for (int i = 0; i < arc.n; i++, arc.next()) {
            dst = vset(dst, p1->x, p1->y, 0.5f, 1);
            dst = vset(dst, p1->x + arc.c * rw, p1->y + arc.s * rw, ru, 1);
        }

        dst = vset(dst, lx1, ly1, lu, 1);
        dst = vset(dst, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
    } else {
        float rx0, ry0, rx1, ry1;
        chooseBevel(inner, p0, p1, -rw, &rx0, &ry0, &rx1, &ry1);

        dst = vset(dst, p1->x + dlx0 * rw, p1->y + dly0 * rw, lu, 1);
        dst = vset(dst, rx0, ry0, ru, 1);

        JoinArc arc(dlx0, dly0, dlx1, dly1, false, ncap);
        for (int i = 0; i < arc.n; i++, arc.next()) {
            dst = vset(dst, p1->x + arc.c * lw, p1->y + arc.s * lw, lu, 1);
            dst = vset(dst, p1->x, p1->y, 0.5f, 1);
        }

        // Left then right, as every other pair of the strip.
        dst = vset(dst, p1->x + dlx1 * rw, p1->y + dly1 * rw, lu, 1);
        dst = vset(dst, rx1, ry1, ru, 1);
    }
    return dst;
}

// Writes a join with a flat or mitered outside, up to 10 vertices, which is the nbevel·5 pairs in
// the vertex counts. It is used for strokes without round joins and for the fringe of fills.
NVGvertex *bevelJoin(
    NVGvertex *dst, const NVGpoint *p0, const NVGpoint *p1, float lw, float rw, float lu, float ru)
{
    const float dlx0 = p0->dy;
    const float dly0 = -p0->dx;
    const float dlx1 = p1->dy;
    const float dly1 = -p1->dx;
    const bool inner = p1->flags & NVG_PR_INNERBEVEL;

    if (p1->flags & NVG_PT_LEFT) {
        float lx0, ly0, lx1, ly1;
        chooseBevel(inner, p0, p1, lw, &lx0, &ly0, &lx1, &ly1);

        dst = vset(dst, lx0, ly0, lu, 1);
        dst = vset(dst, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);

        if (p1->flags & NVG_PT_BEVEL) {
            dst = vset(dst, lx0, ly0, lu, 1);
            dst = vset(dst, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
            dst = vset(dst, lx1, ly1, lu, 1);
            dst = vset(dst, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
        } else {
            // Only the inside of the turn is bevelled here, so the outside still reaches its miter
            // point. The centre and the repeated vertices give triangles without area that keep
            // the strip in order while it fills both halves of the corner.
            const float rx0 = p1->x - p1->dmx * rw;
            const float ry0 = p1->y - p1->dmy * rw;
            dst = vset(dst, p1->x, p1->y, 0.5f, 1);
            dst = vset(dst, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
            dst = vset(dst, rx0, ry0, ru, 1);
            dst = vset(dst, rx0, ry0, ru, 1);
            dst = vset(dst, p1->x, p1->y, 0.5f, 1);
            dst = vset(dst, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
        }

        dst = vset(dst, lx1, ly1, lu, 1);
        dst = vset(dst, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
    } else {
        float rx0, ry0, rx1, ry1;
        chooseBevel(inner, p0, p1, -rw, &rx0, &ry0, &rx1, &ry1);

        dst = vset(dst, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
        dst = vset(dst, rx0, ry0, ru, 1);

        if (p1->flags & NVG_PT_BEVEL) {
            dst = vset(dst, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
            dst = vset(dst, rx0, ry0, ru, 1);
            dst = vset(dst, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
            dst = vset(dst, rx1, ry1, ru, 1);
        } else {
            const float lx0 = p1->x + p1->dmx * lw;
            const float ly0 = p1->y + p1->dmy * lw;
            dst = vset(dst, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
            dst = vset(dst, p1->x, p1->y, 0.5f, 1);
            dst = vset(dst, lx0, ly0, lu, 1);
            dst = vset(dst, lx0, ly0, lu, 1);
            dst = vset(dst, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
            dst = vset(dst, p1->x, p1->y, 0.5f, 1);
        }

        dst = vset(dst, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
        dst = vset(dst, rx1, ry1, ru, 1);
    }
    return dst;
}

// Starts a strip with two rows: an outer one moved by aa with v = 0 and a full one with v = 1. A
// butt cap passes d = -aa/2, which puts the rows half a fringe to either side of the end point. A
// square cap passes w - aa: for a width of 10 and a fringe of 1, w is 5.5 and the rows lie 4.5 and
// 5.5 out, around the true edge at 5.
NVGvertex *buttCapStart(NVGvertex *dst, const NVGpoint *p, float dx, float dy, float w, float d,
    float aa, float u0, float u1)
{
    const float px = p->x - dx * d;
    const float py = p->y - dy * d;
    const float dlx = dy;
    const float dly = -dx;
    dst = vset(dst, px + dlx * w - dx * aa, py + dly * w - dy * aa, u0, 0);
    dst = vset(dst, px - dlx * w - dx * aa, py - dly * w - dy * aa, u1, 0);
    dst = vset(dst, px + dlx * w, py + dly * w, u0, 1);
    dst = vset(dst, px - dlx * w, py - dly * w, u1, 1);
    return dst;
}

// Mirrors buttCapStart for the end of a path: the full row comes first here, because the strip
// arrives from the segment.
NVGvertex *buttCapEnd(NVGvertex *dst, const NVGpoint *p, float dx, float dy, float w, float d,
    float aa, float u0, float u1)
{
    const float px = p->x + dx * d;
    const float py = p->y + dy * d;
    const float dlx = dy;
    const float dly = -dx;
    dst = vset(dst, px + dlx * w, py + dly * w, u0, 1);
    dst = vset(dst, px - dlx * w, py - dly * w, u1, 1);
    dst = vset(dst, px + dlx * w + dx * aa, py + dly * w + dy * aa, u0, 0);
    dst = vset(dst, px - dlx * w + dx * aa, py - dly * w + dy * aa, u1, 0);
    return dst;
}

// Fans a half circle from one side to the other behind the first point, then writes the pair the
// first segment continues from. It takes 2·ncap + 2 vertices, and ncap must be at least 2 for the
// angle step.
NVGvertex *roundCapStart(
    NVGvertex *dst, const NVGpoint *p, float dx, float dy, float w, int ncap, float u0, float u1)
{
    const float px = p->x;
    const float py = p->y;
    const float dlx = dy;
    const float dly = -dx;
    for (int i = 0; i < ncap; i++) {
        const float a = float(i) / float(ncap - 1) * Pi;
        const float ax = std::cos(a) * w;
        const float ay = std::sin(a) * w;
        dst = vset(dst, px - dlx * ax - dx * ay, py - dly * ax - dy * ay, u0, 1);
        dst = vset(dst, px, py, 0.5f, 1);
    }
    dst = vset(dst, px + dlx * w, py + dly * w, u0, 1);
    dst = vset(dst, px - dlx * w, py - dly * w, u1, 1);
    return dst;
}

// The counterpart at the last point, with the closing pair first and the half circle ahead of the
// direction of travel.
NVGvertex *roundCapEnd(
    NVGvertex *dst, const NVGpoint *p, float dx, float dy, float w, int ncap, float u0, float u1)
{
    const float px = p->x;
    const float py = p->y;
    const float dlx = dy;
    const float dly = -dx;
    dst = vset(dst, px + dlx * w, py + dly * w, u0, 1);
    dst = vset(dst, px - dlx * w, py - dly * w, u1, 1);
    for (int i = 0; i < ncap; i++) {
        const float a = float(i) / float(ncap - 1) * Pi;
        const float ax = std::cos(a) * w;
        const float ay = std::sin(a) * w;
        dst = vset(dst, px, py, 0.5f, 1);
        dst = vset(dst, px - dlx * ax + dx * ay, py - dly * ax + dy * ay, u0, 1);
    }
    return dst;
}

// Turns each cached path into one triangle strip, where w is half the stroke width and a fringe of
// 0 means no anti-aliasing. Needs flattened paths. Returns false without touching the vertex
// pointers of the paths if the buffer can't be had.
bool expandStroke(
    NVGcontext *ctx, float w, float fringe, int lineCap, int lineJoin, float miterLimit)
{
    NVGpathCache *cache = ctx->cache;
    const float aa = fringe;
    float u0 = 0.0f;
    float u1 = 1.0f;
    const int ncap = curveDivs(w, Pi, ctx->tessTol); // segments of a half circle

    // The outline grows by half a fringe on each side, so the soft edge is centred on the true
    // one. Without a fringe both sides share u = 0.5, the value used at the centre line, and
    // nothing varies across the stroke.
    w += aa * 0.5f;
    if (aa == 0.0f) {
        u0 = 0.5f;
        u1 = 0.5f;
    }

    calculateJoins(ctx, w, lineJoin, miterLimit);

    // Counts the most vertices that can be written, so the buffer is obtained once and pointers
    // stored in the paths stay valid while later paths are filled in. A closed square with plain
    // miters takes (4 + 0 + 1)·2 = 10: a pair per corner and one to close the strip. A change to a
    // join or cap has to be matched here.
    int cverts = 0;
    for (int i = 0; i < cache->npaths; i++) {
        const NVGpath *path = &cache->paths[i];
        const bool loop = path->closed;
        if (lineJoin == NVG_ROUND)
            cverts += (path->count + path->nbevel * (ncap + 2) + 1) * 2;
        else
            cverts += (path->count + path->nbevel * 5 + 1) * 2;
        if (!loop) {
            if (lineCap == NVG_ROUND)
                cverts += (ncap * 2 + 2) * 2;
            else
                cverts += (3 + 3) * 2;
        }
    }

    NVGvertex *verts = allocTempVerts(ctx, cverts);
    if (!verts)
        return false;

    for (int i = 0; i < cache->npaths; i++) {
        NVGpath *path = &cache->paths[i];
        NVGpoint *pts = &cache->points[path->first];
        path->fill = nullptr;
        path->nfill = 0;
        path->stroke = verts;
        path->nstroke = 0;
        if (path->count <= 0)
            continue;

        // A closed path gets a join at each of its points, starting from the segment that leads
        // into the first. An open one is joined only at its inner points, and caps take care of
        // the two ends.
        const bool loop = path->closed;
        NVGvertex *dst = verts;
        const NVGpoint *p0;
        const NVGpoint *p1;
        int s, e;
        if (loop) {
            p0 = &pts[path->count - 1];
            p1 = &pts[0];
            s = 0;
            e = path->count;
        } else {
            p0 = &pts[0];
            p1 = &pts[1];
            s = 1;
            e = path->count - 1;
        }

        if (!loop) {
            float dx = p1->x - p0->x;
            float dy = p1->y - p0->y;
            normalize(&dx, &dy);
            if (lineCap == NVG_BUTT)
                dst = buttCapStart(dst, p0, dx, dy, w, -aa * 0.5f, aa, u0, u1);
            else if (lineCap == NVG_SQUARE)
                dst = buttCapStart(dst, p0, dx, dy, w, w - aa, aa, u0, u1);
            else if (lineCap == NVG_ROUND)
                dst = roundCapStart(dst, p0, dx, dy, w, ncap, u0, u1);
        }

        for (int j = s; j < e; j++) {
            if (p1->flags & (NVG_PT_BEVEL | NVG_PR_INNERBEVEL)) {
                if (lineJoin == NVG_ROUND)
                    dst = roundJoin(dst, p0, p1, w, w, u0, u1, ncap);
                else
                    dst = bevelJoin(dst, p0, p1, w, w, u0, u1);
            } else {
                dst = vset(dst, p1->x + p1->dmx * w, p1->y + p1->dmy * w, u0, 1);
                dst = vset(dst, p1->x - p1->dmx * w, p1->y - p1->dmy * w, u1, 1);
            }
            p0 = p1++;
        }

        // Repeating the first pair closes the strip; `verts` still points at the start of this
        // path. In an open path p1 has arrived at the last point by now.
        if (loop) {
            dst = vset(dst, verts[0].x, verts[0].y, u0, 1);
            dst = vset(dst, verts[1].x, verts[1].y, u1, 1);
        } else {
            float dx = p1->x - p0->x;
            float dy = p1->y - p0->y;
            normalize(&dx, &dy);
            if (lineCap == NVG_BUTT)
                dst = buttCapEnd(dst, p1, dx, dy, w, -aa * 0.5f, aa, u0, u1);
            else if (lineCap == NVG_SQUARE)
                dst = buttCapEnd(dst, p1, dx, dy, w, w - aa, aa, u0, u1);
            else if (lineCap == NVG_ROUND)
                dst = roundCapEnd(dst, p1, dx, dy, w, ncap, u0, u1);
        }

        path->nstroke = int(dst - verts);
        verts = dst;
    }
    return true;
}

// Expands each cached path into its interior vertices and, when w is above 0, a strip along the
// edge that fades it out. The closed mark plays no part, so open paths are filled as if closed.
// Returns false if the vertex buffer can't be had.
bool expandFill(NVGcontext *ctx, float w, int lineJoin, float miterLimit)
{
    NVGpathCache *cache = ctx->cache;
    const float aa = ctx->fringeWidth;
    const bool fringe = w > 0.0f;

    calculateJoins(ctx, w, lineJoin, miterLimit);

    int cverts = 0;
    for (int i = 0; i < cache->npaths; i++) {
        const NVGpath *path = &cache->paths[i];
        cverts += path->count + path->nbevel + 1;
        if (fringe)
            cverts += (path->count + path->nbevel * 5 + 1) * 2;
    }

    NVGvertex *verts = allocTempVerts(ctx, cverts);
    if (!verts)
        return false;

    // Several paths may overlap or cut holes, so only a single convex path takes the simpler
    // route.
    const bool convex = cache->npaths == 1 && cache->paths[0].convex;

    for (int i = 0; i < cache->npaths; i++) {
        NVGpath *path = &cache->paths[i];
        NVGpoint *pts = &cache->points[path->first];
        const float woff = 0.5f * aa;
        NVGvertex *dst = verts;
        path->fill = dst;
        path->nfill = 0;
        path->stroke = nullptr;
        path->nstroke = 0;
        if (path->count <= 0)
            continue;

        // The interior is pulled in by half a fringe, since flattenPaths made the normals point
        // into the painted side. Without a fringe the points are used as they are.
        if (fringe) {
            const NVGpoint *p0 = &pts[path->count - 1];
            const NVGpoint *p1 = &pts[0];
            for (int j = 0; j < path->count; j++) {
                if (p1->flags & NVG_PT_BEVEL) {
                    const float dlx0 = p0->dy;
                    const float dly0 = -p0->dx;
                    const float dlx1 = p1->dy;
                    const float dly1 = -p1->dx;
                    // A left turn has the painted side on its inside, where the two offset edges
                    // meet in one point. Otherwise the corner is cut and needs a vertex for each
                    // segment.
                    if (p1->flags & NVG_PT_LEFT) {
                        dst = vset(dst, p1->x + p1->dmx * woff, p1->y + p1->dmy * woff, 0.5f, 1);
                    } else {
                        dst = vset(dst, p1->x + dlx0 * woff, p1->y + dly0 * woff, 0.5f, 1);
                        dst = vset(dst, p1->x + dlx1 * woff, p1->y + dly1 * woff, 0.5f, 1);
                    }
                } else {
                    dst = vset(dst, p1->x + p1->dmx * woff, p1->y + p1->dmy * woff, 0.5f, 1);
                }
                p0 = p1++;
            }
        } else {
            for (int j = 0; j < path->count; j++)
                dst = vset(dst, pts[j].x, pts[j].y, 0.5f, 1);
        }

        path->nfill = int(dst - verts);
        verts = dst;

        if (fringe) {
            // The strip reaches 1.5 fringes inward and 0.5 outward. Its middle, u = 0.5, is then
            // half a fringe inside the outline, exactly where the interior ends.
            float lw = w + woff;
            const float rw = w - woff;
            float lu = 0;
            const float ru = 1;
            dst = verts;
            path->stroke = dst;

            // A convex shape draws only the outer half of the fringe: it needs no stencil.
            if (convex) {
                lw = woff;
                lu = 0.5f;
            }

            const NVGpoint *p0 = &pts[path->count - 1];
            const NVGpoint *p1 = &pts[0];
            for (int j = 0; j < path->count; j++) {
                if (p1->flags & (NVG_PT_BEVEL | NVG_PR_INNERBEVEL)) {
                    dst = bevelJoin(dst, p0, p1, lw, rw, lu, ru);
                } else {
                    dst = vset(dst, p1->x + p1->dmx * lw, p1->y + p1->dmy * lw, lu, 1);
                    dst = vset(dst, p1->x - p1->dmx * rw, p1->y - p1->dmy * rw, ru, 1);
                }
                p0 = p1++;
            }

            dst = vset(dst, verts[0].x, verts[0].y, lu, 1);
            dst = vset(dst, verts[1].x, verts[1].y, ru, 1);

            path->nstroke = int(dst - verts);
            verts = dst;
        }
    }
    return true;
}

// One colour channel of an HSL colour for a hue in turns. A single wrap is enough because nvgHSLA
// passes values between -1/3 and 4/3. The channel rises from m1 to m2 over the first sixth, stays
// there until one half, and falls back by two thirds.
float hue(float h, float m1, float m2)
{
    if (h < 0)
        h += 1;
    if (h > 1)
        h -= 1;
    if (h < 1.0f / 6.0f)
        return m1 + (m2 - m1) * h * 6.0f;
    if (h < 3.0f / 6.0f)
        return m2;
    if (h < 4.0f / 6.0f)
        return m1 + (m2 - m1) * (2.0f / 3.0f - h) * 6.0f;
    return m1;
}

// Writes the overlap as x, y, width and height. Rectangles that don't meet give a size of 0
// instead of a negative one, which matters because a negative scissor extent stands for no
// scissor.
void isectRects(
    float *dst, float ax, float ay, float aw, float ah, float bx, float by, float bw, float bh)
{
    const float minx = maxf(ax, bx);
    const float miny = maxf(ay, by);
    const float maxx = minf(ax + aw, bx + bw);
    const float maxy = minf(ay + ah, by + bh);
    dst[0] = minx;
    dst[1] = miny;
    dst[2] = maxf(0.0f, maxx - minx);
    dst[3] = maxf(0.0f, maxy - miny);
}

} // namespace

// ---- lifecycle -----------------------------------------------------------------------------

NVGcontext *nvgCreateInternal(NVGparams *params)
{
    auto *ctx = static_cast<NVGcontext *>(std::calloc(1, sizeof(NVGcontext)));
    if (!ctx)
        return nullptr;

    // The parameters are copied, so the caller's struct may go away; userPtr is kept as a plain
    // pointer. A callback left null is skipped wherever it would be used.
    ctx->params = *params;
    ctx->commands = static_cast<float *>(std::malloc(sizeof(float) * InitCommands));
    if (!ctx->commands)
        goto error;
    ctx->ncommands = 0;
    ctx->ccommands = InitCommands;

    ctx->cache = allocPathCache();
    if (!ctx->cache)
        goto error;

    // The first save makes the stack non-empty, which nvgReset needs before it can write to the
    // top state.
    nvgSave(ctx);
    nvgReset(ctx);

    ctx->tessTol = 0.25f;
    ctx->distTol = 0.01f;
    ctx->fringeWidth = 1.0f;
    ctx->devicePxRatio = 1.0f;

    if (ctx->params.renderCreate && ctx->params.renderCreate(ctx->params.userPtr) == 0)
        goto error;

    return ctx;

error:
    // The renderer was not made, so its delete callback is not called.
    std::free(ctx->commands);
    deletePathCache(ctx->cache);
    std::free(ctx);
    return nullptr;
}

void nvgDeleteInternal(NVGcontext *ctx)
{
    if (!ctx)
        return;
    std::free(ctx->commands);
    deletePathCache(ctx->cache);
    if (ctx->params.renderDelete)
        ctx->params.renderDelete(ctx->params.userPtr);
    std::free(ctx);
}

NVGparams *nvgInternalParams(NVGcontext *ctx)
{
    return &ctx->params;
}

// Lends out the command array, whose coordinates are already transformed, and returns its length
// in floats. The pointer may go stale with the next path call.
int nvgInternalCommands(NVGcontext *ctx, float **commands)
{
    if (commands)
        *commands = ctx->commands;
    return ctx->ncommands;
}

void nvgBeginFrame(NVGcontext *ctx, float windowWidth, float windowHeight, float devicePixelRatio)
{
    // Every tolerance is divided by the ratio.
    if (!(devicePixelRatio > 0.0f) || !std::isfinite(devicePixelRatio))
        devicePixelRatio = 1.0f;
    // Empties the stack first, so saves left open in the last frame don't pile up. With no state
    // to copy, the new one holds nothing useful until nvgReset fills it.
    ctx->nstates = 0;
    nvgSave(ctx);
    nvgReset(ctx);

    // Keeps the tolerances constant in device pixels: at a ratio of 2 the fringe is 0.5 units wide
    // and points merge within 0.005.
    ctx->tessTol = 0.25f / devicePixelRatio;
    ctx->distTol = 0.01f / devicePixelRatio;
    ctx->fringeWidth = 1.0f / devicePixelRatio;
    ctx->devicePxRatio = devicePixelRatio;

    if (ctx->params.renderViewport)
        ctx->params.renderViewport(
            ctx->params.userPtr, windowWidth, windowHeight, devicePixelRatio);

    ctx->drawCallCount = 0;
    ctx->fillTriCount = 0;
    ctx->strokeTriCount = 0;
}

void nvgCancelFrame(NVGcontext *ctx)
{
    if (ctx->params.renderCancel)
        ctx->params.renderCancel(ctx->params.userPtr);
}

void nvgEndFrame(NVGcontext *ctx)
{
    if (ctx->params.renderFlush)
        ctx->params.renderFlush(ctx->params.userPtr);
}

// ---- colours -------------------------------------------------------------------------------

NVGcolor nvgRGB(unsigned char r, unsigned char g, unsigned char b)
{
    return nvgRGBA(r, g, b, 255);
}

NVGcolor nvgRGBf(float r, float g, float b)
{
    return nvgRGBAf(r, g, b, 1.0f);
}

NVGcolor nvgRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

NVGcolor nvgRGBAf(float r, float g, float b, float a)
{
    return {r, g, b, a};
}

NVGcolor nvgTransRGBA(NVGcolor c, unsigned char a)
{
    c.a = a / 255.0f;
    return c;
}

NVGcolor nvgTransRGBAf(NVGcolor c, float a)
{
    c.a = a;
    return c;
}

NVGcolor nvgLerpRGBA(NVGcolor c0, NVGcolor c1, float u)
{
    u = clampf(u, 0.0f, 1.0f);
    const float oneminu = 1.0f - u;
    return {c0.r * oneminu + c1.r * u, c0.g * oneminu + c1.g * u, c0.b * oneminu + c1.b * u,
        c0.a * oneminu + c1.a * u};
}

NVGcolor nvgHSL(float h, float s, float l)
{
    return nvgHSLA(h, s, l, 255);
}

// Hue is a fraction of a full turn and wraps around, so -0.25 is the same as 0.75. The channels
// are the hue curve read a third of a turn apart: for h = 0, s = 1 and l = 0.5, m2 is 1 and m1 is
// 0, which gives red.
NVGcolor nvgHSLA(float h, float s, float l, unsigned char a)
{
    h = std::fmod(h, 1.0f);
    if (h < 0.0f)
        h += 1.0f;
    s = clampf(s, 0.0f, 1.0f);
    l = clampf(l, 0.0f, 1.0f);
    const float m2 = l <= 0.5f ? (l * (1 + s)) : (l + s - l * s);
    const float m1 = 2 * l - m2;
    NVGcolor col;
    col.r = clampf(hue(h + 1.0f / 3.0f, m1, m2), 0.0f, 1.0f);
    col.g = clampf(hue(h, m1, m2), 0.0f, 1.0f);
    col.b = clampf(hue(h - 1.0f / 3.0f, m1, m2), 0.0f, 1.0f);
    col.a = a / 255.0f;
    return col;
}

// ---- transforms ----------------------------------------------------------------------------

void nvgTransformIdentity(float *t)
{
    t[0] = 1.0f;
    t[1] = 0.0f;
    t[2] = 0.0f;
    t[3] = 1.0f;
    t[4] = 0.0f;
    t[5] = 0.0f;
}

void nvgTransformTranslate(float *t, float tx, float ty)
{
    nvgTransformIdentity(t);
    t[4] = tx;
    t[5] = ty;
}

void nvgTransformScale(float *t, float sx, float sy)
{
    nvgTransformIdentity(t);
    t[0] = sx;
    t[3] = sy;
}

void nvgTransformRotate(float *t, float a)
{
    const float cs = std::cos(a);
    const float sn = std::sin(a);
    t[0] = cs;
    t[1] = sn;
    t[2] = -sn;
    t[3] = cs;
    t[4] = 0.0f;
    t[5] = 0.0f;
}

void nvgTransformSkewX(float *t, float a)
{
    nvgTransformIdentity(t);
    t[2] = std::tan(a);
}

void nvgTransformSkewY(float *t, float a)
{
    nvgTransformIdentity(t);
    t[1] = std::tan(a);
}

// Makes t the transform that applies t first and s second. Three results wait in locals because
// the lines after them still need the old values of t. The two arrays must not be the same one, as
// s is read while t is being written.
void nvgTransformMultiply(float *t, const float *s)
{
    const float t0 = t[0] * s[0] + t[1] * s[2];
    const float t2 = t[2] * s[0] + t[3] * s[2];
    const float t4 = t[4] * s[0] + t[5] * s[2] + s[4];
    t[1] = t[0] * s[1] + t[1] * s[3];
    t[3] = t[2] * s[1] + t[3] * s[3];
    t[5] = t[4] * s[1] + t[5] * s[3] + s[5];
    t[0] = t0;
    t[2] = t2;
    t[4] = t4;
}

// Makes t apply s first and the old t second, which is what the local operations such as
// nvgTranslate need. After a scale by 2, a translation by 10 takes x = 1 to (1 + 10)·2 = 22.
void nvgTransformPremultiply(float *t, const float *s)
{
    float s2[6];
    std::memcpy(s2, s, sizeof(float) * 6);
    nvgTransformMultiply(s2, t);
    std::memcpy(t, s2, sizeof(float) * 6);
}

// Returns 0 and the identity when the determinant is too close to 0, which a uniform scale below
// about 0.001 already is. The products are taken in double because large translations would lose
// digits in float. inv must be a different array from t.
int nvgTransformInverse(float *inv, const float *t)
{
    const double det = double(t[0]) * t[3] - double(t[2]) * t[1];
    if (det > -1e-6 && det < 1e-6) {
        nvgTransformIdentity(inv);
        return 0;
    }
    const double invdet = 1.0 / det;
    inv[0] = float(t[3] * invdet);
    inv[2] = float(-t[2] * invdet);
    inv[4] = float((double(t[2]) * t[5] - double(t[3]) * t[4]) * invdet);
    inv[1] = float(-t[1] * invdet);
    inv[3] = float(t[0] * invdet);
    inv[5] = float((double(t[1]) * t[4] - double(t[0]) * t[5]) * invdet);
    return 1;
}

// The source comes in by value, so the results may be written over the same coordinates, as
// appendCommands does.
void nvgTransformPoint(float *dx, float *dy, const float *t, float sx, float sy)
{
    *dx = sx * t[0] + sy * t[2] + t[4];
    *dy = sx * t[1] + sy * t[3] + t[5];
}

float nvgDegToRad(float deg)
{
    return deg / 180.0f * Pi;
}

float nvgRadToDeg(float rad)
{
    return rad / Pi * 180.0f;
}

// ---- state ---------------------------------------------------------------------------------

void nvgSave(NVGcontext *ctx)
{
    // With a full stack the save does nothing, and the matching restore would then take off an
    // outer level, so nesting has to stay below NVG_MAX_STATES. The copy is shallow: saved states
    // share the same dash array.
    if (ctx->nstates >= NVG_MAX_STATES)
        return;
    if (ctx->nstates > 0)
        std::memcpy(&ctx->states[ctx->nstates], &ctx->states[ctx->nstates - 1], sizeof(NVGstate));
    ctx->nstates++;
}

void nvgRestore(NVGcontext *ctx)
{
    // The last state is kept, since getState relies on there being one.
    if (ctx->nstates <= 1)
        return;
    ctx->nstates--;
}

void nvgReset(NVGcontext *ctx)
{
    NVGstate *state = getState(ctx);
    std::memset(state, 0, sizeof(*state));

    setPaintColor(&state->fill, nvgRGBA(255, 255, 255, 255));
    setPaintColor(&state->stroke, nvgRGBA(0, 0, 0, 255));
    state->compositeOperation = compositeOperationState(NVG_SOURCE_OVER);
    state->shapeAntiAlias = 1;
    state->strokeWidth = 1.0f;
    state->miterLimit = 10.0f;
    state->lineCap = NVG_BUTT;
    state->lineJoin = NVG_MITER;
    state->alpha = 1.0f;
    nvgTransformIdentity(state->xform);

    // A negative extent means no scissor; nvgIntersectScissor tests for it.
    state->scissor.extent[0] = -1.0f;
    state->scissor.extent[1] = -1.0f;

    state->dashArray = nullptr;
    state->dashCount = 0;
    state->dashOffset = 0.0f;
}

void nvgShapeAntiAlias(NVGcontext *ctx, int enabled)
{
    getState(ctx)->shapeAntiAlias = enabled;
}

void nvgStrokeWidth(NVGcontext *ctx, float width)
{
    getState(ctx)->strokeWidth = width;
}

void nvgMiterLimit(NVGcontext *ctx, float limit)
{
    getState(ctx)->miterLimit = limit;
}

void nvgLineCap(NVGcontext *ctx, int cap)
{
    getState(ctx)->lineCap = cap;
}

void nvgLineJoin(NVGcontext *ctx, int join)
{
    getState(ctx)->lineJoin = join;
}

void nvgGlobalAlpha(NVGcontext *ctx, float alpha)
{
    getState(ctx)->alpha = alpha;
}

// Stores the pointer and copies nothing, so the array has to live until the strokes that use it
// are drawn or the pattern is replaced. A count of 0 or less switches dashes off.
void nvgDashArray(NVGcontext *ctx, const float *dashes, int count)
{
    NVGstate *state = getState(ctx);
    state->dashArray = count > 0 ? dashes : nullptr;
    state->dashCount = count > 0 ? count : 0;
}

void nvgDashOffset(NVGcontext *ctx, float offset)
{
    getState(ctx)->dashOffset = offset;
}

void nvgTransform(NVGcontext *ctx, float a, float b, float c, float d, float e, float f)
{
    const float t[6] = {a, b, c, d, e, f};
    nvgTransformPremultiply(getState(ctx)->xform, t);
}

void nvgResetTransform(NVGcontext *ctx)
{
    nvgTransformIdentity(getState(ctx)->xform);
}

void nvgSetTransform(NVGcontext *ctx, float a, float b, float c, float d, float e, float f)
{
    float *t = getState(ctx)->xform;
    t[0] = a;
    t[1] = b;
    t[2] = c;
    t[3] = d;
    t[4] = e;
    t[5] = f;
}

void nvgTranslate(NVGcontext *ctx, float x, float y)
{
    float t[6];
    nvgTransformTranslate(t, x, y);
    nvgTransformPremultiply(getState(ctx)->xform, t);
}

void nvgRotate(NVGcontext *ctx, float angle)
{
    float t[6];
    nvgTransformRotate(t, angle);
    nvgTransformPremultiply(getState(ctx)->xform, t);
}

void nvgSkewX(NVGcontext *ctx, float angle)
{
    float t[6];
    nvgTransformSkewX(t, angle);
    nvgTransformPremultiply(getState(ctx)->xform, t);
}

void nvgSkewY(NVGcontext *ctx, float angle)
{
    float t[6];
    nvgTransformSkewY(t, angle);
    nvgTransformPremultiply(getState(ctx)->xform, t);
}

void nvgScale(NVGcontext *ctx, float x, float y)
{
    float t[6];
    nvgTransformScale(t, x, y);
    nvgTransformPremultiply(getState(ctx)->xform, t);
}

void nvgCurrentTransform(NVGcontext *ctx, float *xform)
{
    if (!xform)
        return;
    std::memcpy(xform, getState(ctx)->xform, sizeof(float) * 6);
}

void nvgStrokeColor(NVGcontext *ctx, NVGcolor color)
{
    setPaintColor(&getState(ctx)->stroke, color);
}

// The paint is fixed in place by the transform in force now, so changes to the transform after
// this call move the path but not the paint. nvgFillPaint works the same way.
void nvgStrokePaint(NVGcontext *ctx, NVGpaint paint)
{
    NVGstate *state = getState(ctx);
    state->stroke = paint;
    nvgTransformMultiply(state->stroke.xform, state->xform);
}

void nvgFillColor(NVGcontext *ctx, NVGcolor color)
{
    setPaintColor(&getState(ctx)->fill, color);
}

void nvgFillPaint(NVGcontext *ctx, NVGpaint paint)
{
    NVGstate *state = getState(ctx);
    state->fill = paint;
    nvgTransformMultiply(state->fill.xform, state->xform);
}

void nvgGlobalCompositeOperation(NVGcontext *ctx, int op)
{
    getState(ctx)->compositeOperation = compositeOperationState(op);
}

void nvgGlobalCompositeBlendFunc(NVGcontext *ctx, int sfactor, int dfactor)
{
    nvgGlobalCompositeBlendFuncSeparate(ctx, sfactor, dfactor, sfactor, dfactor);
}

void nvgGlobalCompositeBlendFuncSeparate(
    NVGcontext *ctx, int srcRGB, int dstRGB, int srcAlpha, int dstAlpha)
{
    getState(ctx)->compositeOperation = {srcRGB, dstRGB, srcAlpha, dstAlpha};
}

// ---- images --------------------------------------------------------------------------------

int nvgCreateImageRGBA(NVGcontext *ctx, int w, int h, int imageFlags, const unsigned char *data)
{
    if (!ctx->params.renderCreateTexture)
        return 0;
    return ctx->params.renderCreateTexture(
        ctx->params.userPtr, NVG_TEXTURE_RGBA, w, h, imageFlags, data);
}

void nvgUpdateImage(NVGcontext *ctx, int image, const unsigned char *data)
{
    // Replaces the whole image, with its size asked from the renderer. The size stays 0 by 0 if
    // the renderer has no callback for it.
    int w = 0;
    int h = 0;
    if (ctx->params.renderGetTextureSize)
        ctx->params.renderGetTextureSize(ctx->params.userPtr, image, &w, &h);
    if (ctx->params.renderUpdateTexture)
        ctx->params.renderUpdateTexture(ctx->params.userPtr, image, 0, 0, w, h, data);
}

void nvgImageSize(NVGcontext *ctx, int image, int *w, int *h)
{
    if (ctx->params.renderGetTextureSize)
        ctx->params.renderGetTextureSize(ctx->params.userPtr, image, w, h);
}

void nvgDeleteImage(NVGcontext *ctx, int image)
{
    if (ctx->params.renderDeleteTexture)
        ctx->params.renderDeleteTexture(ctx->params.userPtr, image);
}

// ---- paints --------------------------------------------------------------------------------

NVGpaint nvgLinearGradient(
    NVGcontext *, float sx, float sy, float ex, float ey, NVGcolor icol, NVGcolor ocol)
{
    NVGpaint p;
    std::memset(&p, 0, sizeof(p));
    // A linear gradient is one edge of a huge box whose softened border is the ramp. The box's
    // centre lies `large` behind the start and its half height is large + d/2, so the edge falls
    // midway between start and end. For a distance of 100 it is at 50 and the feather of 100 spans
    // 0 to 100.
    constexpr float large = 1e5f;

    float dx = ex - sx;
    float dy = ey - sy;
    const float d = std::sqrt(dx * dx + dy * dy);
    // Points that nearly coincide have no direction, so straight down is used. The feather is kept
    // at 1 or more for the same case.
    if (d > 0.0001f) {
        dx /= d;
        dy /= d;
    } else {
        dx = 0;
        dy = 1;
    }

    p.xform[0] = dy;
    p.xform[1] = -dx;
    p.xform[2] = dx;
    p.xform[3] = dy;
    p.xform[4] = sx - dx * large;
    p.xform[5] = sy - dy * large;
    p.extent[0] = large;
    p.extent[1] = large + d * 0.5f;
    p.radius = 0.0f;
    p.feather = maxf(1.0f, d);
    p.innerColor = icol;
    p.outerColor = ocol;
    return p;
}

NVGpaint nvgRadialGradient(
    NVGcontext *, float cx, float cy, float inr, float outr, NVGcolor icol, NVGcolor ocol)
{
    NVGpaint p;
    std::memset(&p, 0, sizeof(p));
    // Uses a box whose half size equals its corner radius, which is a circle. Radii of 10 and 30
    // give r = 20 and a feather of 20, so the ramp reaches from 10 to 30.
    const float r = (inr + outr) * 0.5f;
    const float f = outr - inr;
    nvgTransformIdentity(p.xform);
    p.xform[4] = cx;
    p.xform[5] = cy;
    p.extent[0] = r;
    p.extent[1] = r;
    p.radius = r;
    p.feather = maxf(1.0f, f);
    p.innerColor = icol;
    p.outerColor = ocol;
    return p;
}

NVGpaint nvgBoxGradient(NVGcontext *, float x, float y, float w, float h, float r, float f,
    NVGcolor icol, NVGcolor ocol)
{
    NVGpaint p;
    std::memset(&p, 0, sizeof(p));
    nvgTransformIdentity(p.xform);
    // The transform moves to the middle of the box and the extents are half sizes. nvgImagePattern
    // differs: its extents are the full size and its origin is the point given.
    p.xform[4] = x + w * 0.5f;
    p.xform[5] = y + h * 0.5f;
    p.extent[0] = w * 0.5f;
    p.extent[1] = h * 0.5f;
    p.radius = r;
    p.feather = maxf(1.0f, f);
    p.innerColor = icol;
    p.outerColor = ocol;
    return p;
}

NVGpaint nvgImagePattern(
    NVGcontext *, float cx, float cy, float w, float h, float angle, int image, float alpha)
{
    NVGpaint p;
    std::memset(&p, 0, sizeof(p));
    // Rotation comes first because it clears the translation. The angle is in radians and turns
    // about (cx, cy). The opacity travels as the alpha of a white tint in both colours.
    nvgTransformRotate(p.xform, angle);
    p.xform[4] = cx;
    p.xform[5] = cy;
    p.extent[0] = w;
    p.extent[1] = h;
    p.image = image;
    p.innerColor = p.outerColor = nvgRGBAf(1, 1, 1, alpha);
    return p;
}

// ---- scissor -------------------------------------------------------------------------------

void nvgScissor(NVGcontext *ctx, float x, float y, float w, float h)
{
    // The scissor is stored as a centre and half sizes under the transform in force now, so it
    // stays put when the transform changes afterwards. Negative sizes become 0, which leaves an
    // empty area and can't be taken for a switched-off scissor.
    NVGstate *state = getState(ctx);
    w = maxf(0.0f, w);
    h = maxf(0.0f, h);
    nvgTransformIdentity(state->scissor.xform);
    state->scissor.xform[4] = x + w * 0.5f;
    state->scissor.xform[5] = y + h * 0.5f;
    nvgTransformMultiply(state->scissor.xform, state->xform);
    state->scissor.extent[0] = w * 0.5f;
    state->scissor.extent[1] = h * 0.5f;
}

void nvgIntersectScissor(NVGcontext *ctx, float x, float y, float w, float h)
{
    NVGstate *state = getState(ctx);
    if (state->scissor.extent[0] < 0) {
        nvgScissor(ctx, x, y, w, h);
        return;
    }

    // The old scissor in the current space, as an axis-aligned rectangle.
    float pxform[6];
    float invxform[6];
    std::memcpy(pxform, state->scissor.xform, sizeof(float) * 6);
    const float ex = state->scissor.extent[0];
    const float ey = state->scissor.extent[1];
    // Moves the old scissor from the coordinates it is stored in back into the current ones, so
    // that both rectangles can be compared.
    nvgTransformInverse(invxform, state->xform);
    nvgTransformMultiply(pxform, invxform);
    // Half sizes of the upright box around the old scissor. Without relative rotation it is exact;
    // a half size of 10 by 10 turned by 45 degrees gives 10·0.707 + 10·0.707, about 14.1, so the
    // result may then be larger than the true overlap.
    const float tex = ex * std::fabs(pxform[0]) + ey * std::fabs(pxform[2]);
    const float tey = ex * std::fabs(pxform[1]) + ey * std::fabs(pxform[3]);

    float rect[4];
    isectRects(rect, pxform[4] - tex, pxform[5] - tey, tex * 2, tey * 2, x, y, w, h);
    nvgScissor(ctx, rect[0], rect[1], rect[2], rect[3]);
}

void nvgResetScissor(NVGcontext *ctx)
{
    NVGstate *state = getState(ctx);
    std::memset(state->scissor.xform, 0, sizeof(state->scissor.xform));
    state->scissor.extent[0] = -1.0f;
    state->scissor.extent[1] = -1.0f;
}

// ---- paths ---------------------------------------------------------------------------------

void nvgBeginPath(NVGcontext *ctx)
{
    // Both have to go: leftover points would make flattenPaths reuse the old shape instead of
    // reading the new commands.
    ctx->ncommands = 0;
    clearPathCache(ctx);
}

void nvgMoveTo(NVGcontext *ctx, float x, float y)
{
    float vals[] = {float(NVG_MOVETO), x, y};
    appendCommands(ctx, vals, 3);
}

void nvgLineTo(NVGcontext *ctx, float x, float y)
{
    float vals[] = {float(NVG_LINETO), x, y};
    appendCommands(ctx, vals, 3);
}

void nvgBezierTo(NVGcontext *ctx, float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    float vals[] = {float(NVG_BEZIERTO), c1x, c1y, c2x, c2y, x, y};
    appendCommands(ctx, vals, 7);
}

// Raises the quadratic curve to an equal cubic one by placing each control point two thirds of the
// way from its end to the single control point. From (0, 0) by (30, 60) to (60, 0) these are (20,
// 40) and (40, 40).
void nvgQuadTo(NVGcontext *ctx, float cx, float cy, float x, float y)
{
    const float x0 = ctx->commandx;
    const float y0 = ctx->commandy;
    float vals[] = {float(NVG_BEZIERTO), x0 + 2.0f / 3.0f * (cx - x0), y0 + 2.0f / 3.0f * (cy - y0),
        x + 2.0f / 3.0f * (cx - x), y + 2.0f / 3.0f * (cy - y), x, y};
    appendCommands(ctx, vals, 7);
}

// Rounds the corner at (x1, y1) between the current position and (x2, y2) with an arc that touches
// both legs; nvgArc then draws the straight line up to it. Without a current position nothing
// happens.
void nvgArcTo(NVGcontext *ctx, float x1, float y1, float x2, float y2, float radius)
{
    if (ctx->ncommands == 0)
        return;

    const float x0 = ctx->commandx;
    const float y0 = ctx->commandy;
    const float tol = ctx->distTol;

    // Cases with no corner to round: coinciding points, three points in a line or a radius near 0.
    // A plain line to the corner keeps the path connected. The tolerance is squared because
    // distPtSeg returns a squared distance.
    if (ptEquals(x0, y0, x1, y1, tol) || ptEquals(x1, y1, x2, y2, tol)
        || distPtSeg(x1, y1, x0, y0, x2, y2) < tol * tol || radius < tol) {
        nvgLineTo(ctx, x1, y1);
        return;
    }

    float dx0 = x0 - x1;
    float dy0 = y0 - y1;
    float dx1 = x2 - x1;
    float dy1 = y2 - y1;
    normalize(&dx0, &dy0);
    normalize(&dx1, &dy1);
    // a is the angle between the legs and d the distance from the corner to the points of contact;
    // at a right angle tan(a/2) is 1 and d equals the radius. Almost straight legs make d grow
    // without bound, so past 10000 a line is drawn.
    const float a = std::acos(dx0 * dx1 + dy0 * dy1);
    const float d = radius / std::tan(a / 2.0f);

    if (d > 10000.0f) {
        nvgLineTo(ctx, x1, y1);
        return;
    }

    float cx, cy, a0, a1;
    int dir;
    // The side of the turn decides where the centre lies and which way the arc runs. From (0, 0)
    // by (100, 0) to (100, 100) with a radius of 10 the cross product is 1, the centre is (90,
    // 10), and the arc goes from (90, 0) to (100, 10).
    if (cross(dx0, dy0, dx1, dy1) > 0.0f) {
        cx = x1 + dx0 * d + dy0 * radius;
        cy = y1 + dy0 * d + -dx0 * radius;
        a0 = std::atan2(dx0, -dy0);
        a1 = std::atan2(-dx1, dy1);
        dir = NVG_CW;
    } else {
        cx = x1 + dx0 * d + -dy0 * radius;
        cy = y1 + dy0 * d + dx0 * radius;
        a0 = std::atan2(-dx0, dy0);
        a1 = std::atan2(dx1, -dy1);
        dir = NVG_CCW;
    }
    nvgArc(ctx, cx, cy, radius, a0, a1, dir);
}

void nvgClosePath(NVGcontext *ctx)
{
    float vals[] = {float(NVG_CLOSE)};
    appendCommands(ctx, vals, 1);
}

void nvgPathWinding(NVGcontext *ctx, int dir)
{
    float vals[] = {float(NVG_WINDING), float(dir)};
    appendCommands(ctx, vals, 2);
}

void nvgArc(NVGcontext *ctx, float cx, float cy, float r, float a0, float a1, int dir)
{
    // An arc within a path is joined to it by a line, while the first command of a path has to be
    // a move.
    const int move = ctx->ncommands > 0 ? NVG_LINETO : NVG_MOVETO;

    // Brings the sweep into the wanted direction, positive for NVG_CW and negative otherwise, and
    // limits it to one full turn. Going clockwise from 90 degrees to 0 gives -90, which becomes
    // 270.
    float da = a1 - a0;
    if (dir == NVG_CW) {
        if (std::fabs(da) >= Pi * 2) {
            da = Pi * 2;
        } else {
            while (da < 0.0f)
                da += Pi * 2;
        }
    } else {
        if (std::fabs(da) >= Pi * 2) {
            da = -Pi * 2;
        } else {
            while (da > 0.0f)
                da -= Pi * 2;
        }
    }

    // About one curve per quarter turn, rounded: 270 degrees give int(3.5) = 3. The upper bound
    // matches the size of vals below, which has room for a move and five curves.
    const int ndivs = boundedInt(std::fabs(da) / (Pi * 0.5f) + 0.5f, 1, 5);
    const float hda = (da / float(ndivs)) / 2.0f;
    // Length of the control arms relative to the radius. For a quarter turn hda is 45 degrees and
    // the result 0.5523, the value of Kappa90. Its sign follows the direction, so the arms point
    // along the way the arc is drawn.
    float kappa = std::fabs(4.0f / 3.0f * (1.0f - std::cos(hda)) / std::sin(hda));
    if (dir == NVG_CCW)
        kappa = -kappa;

    float vals[3 + 5 * 7];
    int nvals = 0;
    float px = 0, py = 0, ptanx = 0, ptany = 0;
    for (int i = 0; i <= ndivs; i++) {
        const float a = a0 + da * (float(i) / float(ndivs));
        const float dx = std::cos(a);
        const float dy = std::sin(a);
        const float x = cx + dx * r;
        const float y = cy + dy * r;
        // The tangent at this point serves twice: subtracted for the curve that ends here and kept
        // in ptanx and ptany for the one that starts here.
        const float tanx = -dy * r * kappa;
        const float tany = dx * r * kappa;

        if (i == 0) {
            vals[nvals++] = float(move);
            vals[nvals++] = x;
            vals[nvals++] = y;
        } else {
            vals[nvals++] = float(NVG_BEZIERTO);
            vals[nvals++] = px + ptanx;
            vals[nvals++] = py + ptany;
            vals[nvals++] = x - tanx;
            vals[nvals++] = y - tany;
            vals[nvals++] = x;
            vals[nvals++] = y;
        }
        px = x;
        py = y;
        ptanx = tanx;
        ptany = tany;
    }

    appendCommands(ctx, vals, nvals);
}

void nvgRect(NVGcontext *ctx, float x, float y, float w, float h)
{
    // With positive sizes the corners are walked in the order that gives a positive area in
    // polyArea, so flattenPaths needn't reverse them.
    float vals[] = {float(NVG_MOVETO), x, y, float(NVG_LINETO), x, y + h, float(NVG_LINETO), x + w,
        y + h, float(NVG_LINETO), x + w, y, float(NVG_CLOSE)};
    appendCommands(ctx, vals, 13);
}

void nvgRoundedRect(NVGcontext *ctx, float x, float y, float w, float h, float r)
{
    nvgRoundedRectVarying(ctx, x, y, w, h, r, r, r, r);
}

void nvgRoundedRectVarying(NVGcontext *ctx, float x, float y, float w, float h, float radTopLeft,
    float radTopRight, float radBottomRight, float radBottomLeft)
{
    // Corners this small would cost curves without being seen. A single larger radius is enough to
    // take the long way.
    if (radTopLeft < 0.1f && radTopRight < 0.1f && radBottomRight < 0.1f && radBottomLeft < 0.1f) {
        nvgRect(ctx, x, y, w, h);
        return;
    }

    // Each radius is limited to half the width and half the height separately, so a corner may
    // become elliptical: a radius of 20 on a 100 by 20 rectangle gives 20 across and 10 down. The
    // signs of w and h carry over, which keeps the corners inside when a size is negative.
    const float halfw = std::fabs(w) * 0.5f;
    const float halfh = std::fabs(h) * 0.5f;
    const float sx = signf(w);
    const float sy = signf(h);
    const float rxBL = minf(radBottomLeft, halfw) * sx;
    const float ryBL = minf(radBottomLeft, halfh) * sy;
    const float rxBR = minf(radBottomRight, halfw) * sx;
    const float ryBR = minf(radBottomRight, halfh) * sy;
    const float rxTR = minf(radTopRight, halfw) * sx;
    const float ryTR = minf(radTopRight, halfh) * sy;
    const float rxTL = minf(radTopLeft, halfw) * sx;
    const float ryTL = minf(radTopLeft, halfh) * sy;
    constexpr float k = 1.0f - Kappa90; // 0.4477152

    // clang-format off
    float vals[] = {
        float(NVG_MOVETO), x, y + ryTL,
        float(NVG_LINETO), x, y + h - ryBL,
        float(NVG_BEZIERTO), x, y + h - ryBL * k, x + rxBL * k, y + h, x + rxBL, y + h,
        float(NVG_LINETO), x + w - rxBR, y + h,
        float(NVG_BEZIERTO), x + w - rxBR * k, y + h, x + w, y + h - ryBR * k, x + w, y + h - ryBR,
        float(NVG_LINETO), x + w, y + ryTR,
        float(NVG_BEZIERTO), x + w, y + ryTR * k, x + w - rxTR * k, y, x + w - rxTR, y,
        float(NVG_LINETO), x + rxTL, y,
        float(NVG_BEZIERTO), x + rxTL * k, y, x, y + ryTL * k, x, y + ryTL,
        float(NVG_CLOSE),
    };
    // clang-format on
    appendCommands(ctx, vals, int(sizeof(vals) / sizeof(vals[0])));
}

void nvgEllipse(NVGcontext *ctx, float cx, float cy, float rx, float ry)
{
    // Control arms for four quarter curves, scaled per axis. The walk starts at the left and has
    // the same winding as nvgRect for positive radii.
    const float kx = rx * Kappa90;
    const float ky = ry * Kappa90;
    // clang-format off
    float vals[] = {
        float(NVG_MOVETO), cx - rx, cy,
        float(NVG_BEZIERTO), cx - rx, cy + ky, cx - kx, cy + ry, cx, cy + ry,
        float(NVG_BEZIERTO), cx + kx, cy + ry, cx + rx, cy + ky, cx + rx, cy,
        float(NVG_BEZIERTO), cx + rx, cy - ky, cx + kx, cy - ry, cx, cy - ry,
        float(NVG_BEZIERTO), cx - kx, cy - ry, cx - rx, cy - ky, cx - rx, cy,
        float(NVG_CLOSE),
    };
    // clang-format on
    appendCommands(ctx, vals, int(sizeof(vals) / sizeof(vals[0])));
}

void nvgCircle(NVGcontext *ctx, float cx, float cy, float r)
{
    nvgEllipse(ctx, cx, cy, r, r);
}

void nvgFill(NVGcontext *ctx)
{
    NVGstate *state = getState(ctx);
    // A copy, so that the alpha applied below doesn't build up in the state from one fill to the
    // next.
    NVGpaint fillPaint = state->fill;

    flattenPaths(ctx, false);
    // Anti-aliasing needs both the renderer's flag and the state's. Fills use miters with a limit
    // of 2.4 whatever line join is set: a corner is cut when the squared length of its averaged
    // normals is below 1 / 5.76, about 0.17. If the vertices can't be allocated, the fill is
    // skipped.
    const bool aa = ctx->params.edgeAntiAlias && state->shapeAntiAlias;
    if (!expandFill(ctx, aa ? ctx->fringeWidth : 0.0f, NVG_MITER, 2.4f))
        return;

    fillPaint.innerColor.a *= state->alpha;
    fillPaint.outerColor.a *= state->alpha;

    NVGpathCache *cache = ctx->cache;
    if (ctx->params.renderFill)
        ctx->params.renderFill(ctx->params.userPtr, &fillPaint, state->compositeOperation,
            &state->scissor, ctx->fringeWidth, cache->bounds, cache->paths, cache->npaths);

    for (int i = 0; i < cache->npaths; i++) {
        const NVGpath *path = &cache->paths[i];
        ctx->fillTriCount += path->nfill - 2;
        ctx->fillTriCount += path->nstroke - 2;
        ctx->drawCallCount += 2;
    }
}

void nvgStroke(NVGcontext *ctx)
{
    NVGstate *state = getState(ctx);
    // The path is already in transformed units, so the width has to follow. A width of 2 under a
    // scale of (2, 4) is drawn 6 wide at every angle, since one average is used for both axes.
    const float scale = averageScale(state->xform);
    float strokeWidth = clampf(state->strokeWidth * scale, 0.0f, 200.0f);
    if (std::isnan(strokeWidth))
        strokeWidth = 0.0f;
    NVGpaint strokePaint = state->stroke;

    if (strokeWidth < ctx->fringeWidth) {
        // Thinner than a pixel: draw a pixel wide and fade instead.
        const float alpha = clampf(strokeWidth / ctx->fringeWidth, 0.0f, 1.0f);
        // The opacity falls with the square of the width: half a fringe wide gives 0.5·0.5 = 0.25
        // of the alpha.
        strokePaint.innerColor.a *= alpha * alpha;
        strokePaint.outerColor.a *= alpha * alpha;
        strokeWidth = ctx->fringeWidth;
    }

    strokePaint.innerColor.a *= state->alpha;
    strokePaint.outerColor.a *= state->alpha;

    // Any dash count forces a new flattening, even if dashPaths then finds the pattern to be
    // solid.
    flattenPaths(ctx, state->dashCount > 0);

    const bool aa = ctx->params.edgeAntiAlias && state->shapeAntiAlias;
    if (!expandStroke(ctx, strokeWidth * 0.5f, aa ? ctx->fringeWidth : 0.0f, state->lineCap,
            state->lineJoin, state->miterLimit))
        return;

    NVGpathCache *cache = ctx->cache;
    if (ctx->params.renderStroke)
        ctx->params.renderStroke(ctx->params.userPtr, &strokePaint, state->compositeOperation,
            &state->scissor, ctx->fringeWidth, strokeWidth, cache->paths, cache->npaths);

    for (int i = 0; i < cache->npaths; i++) {
        ctx->strokeTriCount += cache->paths[i].nstroke - 2;
        ctx->drawCallCount++;
    }
}

void nvgDebugDumpPathCache(NVGcontext *ctx)
{
    // Prints the vertices of the latest expansion. A stroke clears the fill pointers of its paths,
    // so after nvgStroke only strips are listed.
    const NVGpathCache *cache = ctx->cache;
    std::printf("Dumping %d cached paths\n", cache->npaths);
    for (int i = 0; i < cache->npaths; i++) {
        const NVGpath *path = &cache->paths[i];
        std::printf(" - Path %d\n", i);
        if (path->nfill) {
            std::printf("   - fill: %d\n", path->nfill);
            for (int j = 0; j < path->nfill; j++)
                std::printf("%f\t%f\n", double(path->fill[j].x), double(path->fill[j].y));
        }
        if (path->nstroke) {
            std::printf("   - stroke: %d\n", path->nstroke);
            for (int j = 0; j < path->nstroke; j++)
                std::printf("%f\t%f\n", double(path->stroke[j].x), double(path->stroke[j].y));
        }
    }
}
