/*
 * Turns path drawing calls into scene graph geometry nodes. NanoPainter keeps state in Qt types
 * and passes it to an nvg context, whose fill and stroke callbacks reach NanoPainterPrivate with
 * flattened paths. In recording mode the callbacks copy each draw and end() replays the copies
 * into nodes; in direct mode, started with begin(oldNode), they write nodes at once. Both modes
 * reuse the old root's children and materials in order, and end() deletes the leftovers. A frame
 * is begin, state and path calls, fill or stroke, then end, which also resets the painter.
 */
#include "nanopainter.h"

#include "nanomaterial.h"
#include "nanoshape.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QtGui/private/qtriangulator_p.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

// The values equal Qt's drawing modes, so nextGeometryNode() can cast a run's mode straight to
// QSGGeometry::DrawingMode.
enum RunMode {
    Triangles = QSGGeometry::DrawTriangles, // 4
    TriangleStrip = QSGGeometry::DrawTriangleStrip, // 5
};

// One run of a recorded draw: a strip, or a triangle set with 32-bit indices.
struct VertexRun
{
    // The mode decides which lists are filled: a strip uses vertices, a triangle set uses the two
    // triangle lists.
    int mode = TriangleStrip;
    QList<NVGvertex> vertices;
    QList<qreal> triangleVertices;
    QList<quint32> triangleIndices;
};

// Everything a draw needs, held by value: the flush comes after the callback has returned, and the
// rasteriser reuses its path memory for the next path.
struct RecordedDraw
{
    QString name;
    int compositeOperation = 0;
    NVGpaint paint{};
    QImage image;
    float fringe = 0;
    float strokeWidth = 0;
    float strokeThreshold = -1;
    QList<VertexRun> runs;
};

// Which run of each path goes into a joined strip.
enum class RunKind { Fan, Fringe };

// Fan vertices cover the inside of a path; the other run holds its antialiased edge or, for a
// stroke, the stroke itself.
const NVGvertex *runOf(const NVGpath &path, RunKind kind, int *count)
{
    if (kind == RunKind::Fan) {
        *count = path.nfill;
        return path.fill;
    }
    *count = path.nstroke;
    return path.stroke;
}

// Counts the vertices writeStrip() will write, so the two must skip empty runs and join the others
// in the same way. Runs of 4 and 6 vertices need 4 + 6 + 2 = 12.
int stripLength(const NVGpath *paths, int npaths, RunKind kind)
{
    int total = 0;
    int runs = 0;
    for (int i = 0; i < npaths; i++) {
        int n = 0;
        runOf(paths[i], kind, &n);
        if (n > 0) {
            total += n;
            runs++;
        }
    }
    return runs > 0 ? total + 2 * (runs - 1) : 0;
}

// Joins the runs into one strip, two repeated vertices between runs so the joining triangles have
// no area; fans are read 0, n-1, 1, n-2, ... to draw as strips.
void writeStrip(NVGvertex *dst, const NVGpath *paths, int npaths, RunKind kind)
{
    bool first = true;
    for (int i = 0; i < npaths; i++) {
        int n = 0;
        const NVGvertex *run = runOf(paths[i], kind, &n);
        if (n <= 0)
            continue;
        // Reads a fan from both ends towards the middle. With n = 5 the order is 0, 4, 1, 3, 2,
        // which covers the same convex area as the fan.
        auto at = [&](int k) -> const NVGvertex & {
            if (kind != RunKind::Fan)
                return run[k];
            return (k % 2 == 0) ? run[k / 2] : run[n - 1 - (k - 1) / 2];
        };
        // Repeats the last vertex written and then the first of this run. The first nonempty run
        // has nothing before it, so it must not look at dst - 1.
        if (!first) {
            *dst = *(dst - 1);
            ++dst;
            *dst++ = at(0);
        }
        for (int k = 0; k < n; k++)
            *dst++ = at(k);
        first = false;
    }
}

// Compares with a relative tolerance, as QPointF values that were computed may differ in the last
// digits. If either value is zero the relative test would demand an exact match, so a small
// absolute limit is used there.
bool fuzzyPointEqual(const QPointF &a, const QPointF &b)
{
    auto same = [](qreal p, qreal q) {
        if (p == 0 || q == 0)
            return std::fabs(p - q) <= 1e-12;
        return std::fabs(p - q) * 1e12 <= std::min(std::fabs(p), std::fabs(q));
    };
    return same(a.x(), b.x()) && same(a.y(), b.y());
}

} // namespace

// Receives the rasteriser's callbacks and owns the state shared by all NanoPainter methods. A draw
// always passes through beginDraw(), one or more runs and endDraw(), whatever the mode; the mode
// decides whether a run is stored or becomes a node.
class NanoPainterPrivate
{
public:
    NanoPainterPrivate(QQuickItem *item, QSGNode *oldNode, float ratio, bool recording);
    ~NanoPainterPrivate();

    // The context is created only if this reports success, so the stubs answer 1 although they do
    // nothing. Pixels never pass through the rasteriser: images go to NanoMaterial as QImage.
    static int renderCreate(void *) { return 1; }
    static int renderCreateTexture(void *, int, int, int, int, const unsigned char *) { return 1; }
    static int renderDeleteTexture(void *, int) { return 1; }
    static int renderUpdateTexture(void *, int, int, int, int, int, const unsigned char *)
    {
        return 1;
    }
    static int renderGetTextureSize(void *, int, int *w, int *h)
    {
        *w = 512;
        *h = 512;
        return 1;
    }
    static void renderViewport(void *, float, float, float) { }
    static void renderCancel(void *) { }
    static void renderTriangles(
        void *, NVGpaint *, NVGcompositeOperationState, NVGscissor *, const NVGvertex *, int, float)
    { }
    static void renderDelete(void *) { }
    static void warningCallback(void *, const char *message)
    {
        qWarning("[NanoPainter] %s", message);
    }
    static void flushCallback(void *u) { static_cast<NanoPainterPrivate *>(u)->renderFlush(); }
    // The composite state and the scissor are not used; the blend operation comes from the
    // compositeOperation field instead.
    static void fillCallback(void *u, NVGpaint *paint, NVGcompositeOperationState, NVGscissor *,
        float fringe, const float *bounds, const NVGpath *paths, int npaths)
    {
        static_cast<NanoPainterPrivate *>(u)->renderFill(*paint, fringe, bounds, paths, npaths);
    }
    static void strokeCallback(void *u, NVGpaint *paint, NVGcompositeOperationState, NVGscissor *,
        float fringe, float strokeWidth, const NVGpath *paths, int npaths)
    {
        static_cast<NanoPainterPrivate *>(u)->renderStroke(
            *paint, fringe, strokeWidth, paths, npaths);
    }

    void renderFlush();
    void renderFill(
        const NVGpaint &paint, float fringe, const float *bounds, const NVGpath *paths, int npaths);
    void renderConvexFill(const NVGpaint &paint, float fringe, const NVGpath *paths, int npaths);
    void renderStroke(
        const NVGpaint &paint, float fringe, float strokeWidth, const NVGpath *paths, int npaths);

    // A draw: its material, then its runs, then endMaterial (recorded in recording mode).
    void beginDraw(const QString &suffix, const NVGpaint &paint, const QImage &image, float fringe,
        float strokeWidth);
    void stripRun(const NVGpath *paths, int npaths, RunKind kind);
    void triangleRun(const QTriangleSet &set);
    void endDraw();

    void beginMaterial(const QString &name, int compositeOperation, const NVGpaint &paint,
        const QImage &image, float fringe, float strokeWidth, float strokeThreshold);
    void endMaterial();
    void nextGeometryNode(
        int mode, int vertexCount, int indexCount, const std::function<void(QSGGeometry *)> &write);
    void adoptRoot(QSGNode *node);
    void reset(QSGNode *oldNode, bool recording);
    void applyTransform();
    float ratio();

    static void convertPaint(QQuickWindow *window, NanoMaterial *material,
        NanoPaintUniforms uniforms, const NVGpaint &paint, const QImage &image);
    static bool updateMaterialByName(
        QQuickItem *item, QSGNode *root, const QString &name, const NanoPaint &paint);

    NVGcontext *context = nullptr;
    NVGparams params{};
    QQuickItem *item = nullptr;
    // Parent of the generated nodes; null until a tree is adopted or the first node is needed.
    QSGNode *root = nullptr;
    float devicePixelRatio = 0;
    bool recording = false;
    // Prefix of the material names, to which the draw adds _fill or _stroke.
    QString pathName;
    // The full transform is kept here because the global methods must append to it; the context
    // just receives the result.
    QTransform transform;
    qreal miterLimit = 10.0;
    Qt::PenCapStyle capStyle = Qt::FlatCap;
    Qt::PenJoinStyle joinStyle = Qt::MiterJoin;
    qreal strokeWidth = 1.0;
    // Kept beside the context's own copy because the nvg record has no pixels; the image of a draw
    // is read from here.
    NanoPaint strokePaint{Qt::black};
    NanoPaint fillPaint{Qt::white};
    int compositeOperation = 0;
    qreal dashOffset = 0;
    // In multiples of the stroke width, while dashArray holds the scaled lengths passed to the
    // rasteriser.
    QList<qreal> dashPattern;
    QList<float> dashArray;
    bool dashArrayStale = false;
    QList<RecordedDraw> recordedDraws;
    // Next child of the root to be overwritten. After a flush, this node and its later siblings
    // are the stale ones.
    QSGNode *nextReusableNode = nullptr;
    // Materials that no node owns at the moment, in the order of the nodes they came from.
    QList<QSGMaterial *> materialPool;
    NanoMaterial *currentMaterial = nullptr;
    // True once a node of the current draw owns the material; the later nodes of that draw share
    // it without owning it.
    bool currentMaterialTaken = false;
    // The draw being recorded, in recording mode.
    RecordedDraw *currentDraw = nullptr;
};

NanoPainterPrivate::NanoPainterPrivate(
    QQuickItem *item, QSGNode *oldNode, float ratio, bool recording)
    : item(item), root(oldNode), devicePixelRatio(ratio), recording(recording)
{
    params.userPtr = this;
    params.edgeAntiAlias = item && item->antialiasing() ? 1 : 0;
    params.renderCreate = &renderCreate;
    params.renderCreateTexture = &renderCreateTexture;
    params.renderDeleteTexture = &renderDeleteTexture;
    params.renderUpdateTexture = &renderUpdateTexture;
    params.renderGetTextureSize = &renderGetTextureSize;
    params.renderViewport = &renderViewport;
    params.renderCancel = &renderCancel;
    params.renderFlush = &flushCallback;
    params.renderFill = &fillCallback;
    params.renderStroke = &strokeCallback;
    params.renderTriangles = &renderTriangles;
    params.renderDelete = &renderDelete;
    params.warning = &warningCallback;
    // The context takes its callbacks and settings from params, so all of them have to be set
    // before this call.
    context = nvgCreateInternal(&params);

    // A ratio of about 0 asks for the item's own. The value found is kept, since ratio()
    // recalculates only when the stored one is near 0.
    if (std::fabs(devicePixelRatio) < 1e-5f)
        devicePixelRatio = (item && item->window()) ? NanoPainter::devicePixelRatio(item) : 1.0f;
    nvgBeginFrame(context, item ? float(item->width()) : 0.0f, item ? float(item->height()) : 0.0f,
        devicePixelRatio);
    adoptRoot(oldNode);
}

NanoPainterPrivate::~NanoPainterPrivate()
{
    nvgDeleteInternal(context);
}

float NanoPainterPrivate::ratio()
{
    if (std::fabs(devicePixelRatio) < 1e-5f) {
        if (!item || !item->window())
            return 1.0f;
        devicePixelRatio = NanoPainter::devicePixelRatio(item);
    }
    return devicePixelRatio;
}

// Prepares an old tree for reuse. The materials move from the nodes to the pool in child order, so
// the first draw of a frame gets the first draw's material back; when its image is unchanged,
// setImage() can then keep the texture.
void NanoPainterPrivate::adoptRoot(QSGNode *node)
{
    materialPool.clear();
    root = node;
    nextReusableNode = node ? node->firstChild() : nullptr;
    for (QSGNode *child = nextReusableNode; child; child = child->nextSibling()) {
        if (child->type() != QSGNode::GeometryNodeType)
            continue;
        auto *geometryNode = static_cast<QSGGeometryNode *>(child);
        if (geometryNode->flags() & QSGNode::OwnsMaterial) {
            // With the flag still set, giving the node another material or deleting it would also
            // delete the pooled one.
            geometryNode->setFlag(QSGNode::OwnsMaterial, false);
            materialPool.append(geometryNode->material());
        }
    }
}

// Starts a new frame with default state. The fields must be put back together with the context:
// setCapStyle() and setJoinStyle() skip the nvg call when the field already has the value, so a
// field that disagrees with the context would hide a needed change.
void NanoPainterPrivate::reset(QSGNode *oldNode, bool recordingMode)
{
    params.edgeAntiAlias = item && item->antialiasing() ? 1 : 0;
    const float r = ratio();
    nvgBeginFrame(
        context, item ? float(item->width()) : 0.0f, item ? float(item->height()) : 0.0f, r);
    pathName.clear();
    nvgBeginPath(context);
    transform.reset();
    nvgResetTransform(context);
    capStyle = Qt::FlatCap;
    joinStyle = Qt::MiterJoin;
    miterLimit = 10.0;
    strokeWidth = 1.0;
    dashPattern.clear();
    dashArray.clear();
    dashArrayStale = false;
    dashOffset = 0;
    strokePaint = NanoPaint(Qt::black);
    fillPaint = NanoPaint(Qt::white);
    compositeOperation = 0;
    recordedDraws.clear();
    currentDraw = nullptr;
    recording = recordingMode;
    adoptRoot(oldNode);
}

// Passes the affine part only; the projective elements of the QTransform have no place in the six
// numbers.
void NanoPainterPrivate::applyTransform()
{
    nvgSetTransform(context, float(transform.m11()), float(transform.m12()), float(transform.m21()),
        float(transform.m22()), float(transform.dx()), float(transform.dy()));
}

// The uniforms come in by value and serve as the base, so the stroke settings and edgeAA they hold
// survive while the paint part is replaced.
void NanoPainterPrivate::convertPaint(QQuickWindow *window, NanoMaterial *material,
    NanoPaintUniforms uniforms, const NVGpaint &paint, const QImage &image)
{
    uniforms = NanoMaterial::paintUniforms(uniforms, paint);
    material->setImage(window, image);
    material->setUniforms(uniforms);
}

void NanoPainterPrivate::beginMaterial(const QString &name, int op, const NVGpaint &paint,
    const QImage &image, float fringe, float width, float threshold)
{
    // The front of the pool is the material from the same place in the previous tree, as long as
    // the sequence of draws is unchanged.
    currentMaterial = materialPool.isEmpty()
        ? new NanoMaterial
        : static_cast<NanoMaterial *>(materialPool.takeFirst());
    currentMaterialTaken = false;

    NanoPaintUniforms uniforms{};
    // Half the stroke plus half the fringe, measured in fringes: width 4 with fringe 1 gives 2.5.
    // Fills pass the fringe as width and get 1. The fringe is a divisor and must not be 0.
    uniforms.strokeMultiply = (width * 0.5f + fringe * 0.5f) / fringe;
    uniforms.strokeThreshold = threshold;
    uniforms.edgeAA = params.edgeAntiAlias;
    currentMaterial->setName(name);
    currentMaterial->setCompositeOperation(op);
    convertPaint(item ? item->window() : nullptr, currentMaterial, uniforms, paint, image);
}

void NanoPainterPrivate::endMaterial()
{
    // If no run of the draw took the material, it returns to the pool, where a later draw may use
    // it or end() deletes it.
    if (currentMaterial && !currentMaterialTaken)
        materialPool.append(currentMaterial);
    currentMaterial = nullptr;
}

// Supplies the node for one run, overwriting the next old child or appending a new one. The write
// callback runs after the buffers have their new size and must fill them completely, because
// allocate() does not keep the old contents.
void NanoPainterPrivate::nextGeometryNode(
    int mode, int vertexCount, int indexCount, const std::function<void(QSGGeometry *)> &write)
{
    if (!root)
        root = new QSGNode;

    QSGGeometryNode *node = nullptr;
    QSGGeometry *geometry = nullptr;
    if (nextReusableNode) {
        node = static_cast<QSGGeometryNode *>(nextReusableNode);
        node->setMaterial(currentMaterial);
        geometry = node->geometry();
        nextReusableNode = nextReusableNode->nextSibling();
        geometry->allocate(vertexCount, indexCount);
    } else {
        // The four floats of TexturedPoint2D match x, y, u and v of NVGvertex, which lets runs be
        // copied in directly. Strips get the 32-bit index type as well, so that their nodes can
        // hold a triangle set in a later frame.
        geometry = new QSGGeometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), vertexCount,
            indexCount, QSGGeometry::UnsignedIntType);
        geometry->setVertexDataPattern(QSGGeometry::StaticPattern);
        geometry->setIndexDataPattern(QSGGeometry::StaticPattern);
        node = new QSGGeometryNode;
        node->setFlags(QSGNode::OwnedByParent | QSGNode::OwnsGeometry);
        node->setGeometry(geometry);
        node->setMaterial(currentMaterial);
        root->appendChildNode(node);
    }

    // Set on each use, since a reused node may have held the other kind of run before.
    geometry->setDrawingMode(QSGGeometry::DrawingMode(mode));
    geometry->markVertexDataDirty();
    if (indexCount > 0)
        geometry->markIndexDataDirty();
    write(geometry);

    // Only the first node of a draw owns the shared material; with two owners it would be deleted
    // twice.
    node->setFlag(QSGNode::OwnsMaterial, !currentMaterialTaken);
    node->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
    currentMaterialTaken = true;
}

void NanoPainterPrivate::beginDraw(
    const QString &suffix, const NVGpaint &paint, const QImage &image, float fringe, float width)
{
    // This name is what updateFillMaterial() and updateStrokeMaterial() search for later.
    const QString name = pathName + suffix;
    if (recording) {
        RecordedDraw draw;
        draw.name = name;
        draw.compositeOperation = compositeOperation;
        draw.paint = paint;
        draw.image = image;
        draw.fringe = fringe;
        draw.strokeWidth = width;
        draw.strokeThreshold = -1;
        recordedDraws.append(draw);
        // The pointer refers into the list and would dangle after another append; endDraw() clears
        // it before the next draw is added.
        currentDraw = &recordedDraws.last();
        return;
    }
    beginMaterial(name, compositeOperation, paint, image, fringe, width, -1);
}

void NanoPainterPrivate::endDraw()
{
    if (recording) {
        currentDraw = nullptr;
        return;
    }
    endMaterial();
}

void NanoPainterPrivate::stripRun(const NVGpath *paths, int npaths, RunKind kind)
{
    const int count = stripLength(paths, npaths, kind);
    if (recording) {
        VertexRun run;
        run.mode = TriangleStrip;
        // The strip is written into the run's own storage, so nothing points at the rasteriser's
        // paths once the callback returns.
        run.vertices.resize(count);
        writeStrip(run.vertices.data(), paths, npaths, kind);
        currentDraw->runs.append(run);
        return;
    }
    // In direct mode the same strip is written straight into the node's vertex buffer, without a
    // copy in between.
    nextGeometryNode(TriangleStrip, count, 0, [&](QSGGeometry *g) {
        writeStrip(static_cast<NVGvertex *>(g->vertexData()), paths, npaths, kind);
    });
}

// The triangulator may deliver 16-bit or 32-bit indices, but the nodes use 32-bit ones, so the
// short form is widened one by one.
static QList<quint32> indices32(const QVertexIndexVector &indices)
{
    QList<quint32> out(indices.size());
    if (indices.type() == QVertexIndexVector::UnsignedInt) {
        std::memcpy(out.data(), indices.data(), sizeof(quint32) * size_t(indices.size()));
    } else {
        const auto *in = static_cast<const quint16 *>(indices.data());
        for (int i = 0; i < indices.size(); i++)
            out[i] = in[i];
    }
    return out;
}

static void writeTriangles(
    QSGGeometry *g, const QList<qreal> &vertices, const QList<quint32> &indices)
{
    auto *v = static_cast<NVGvertex *>(g->vertexData());
    // Takes the coordinates in pairs. The texture coordinate (0.5, 1) is the one the rasteriser
    // gives to the inside of a fill, so these triangles are fully covered.
    for (qsizetype i = 0; i + 1 < vertices.size(); i += 2)
        *v++ = {float(vertices[i]), float(vertices[i + 1]), 0.5f, 1.0f};
    std::memcpy(g->indexData(), indices.constData(), sizeof(quint32) * size_t(indices.size()));
}

void NanoPainterPrivate::triangleRun(const QTriangleSet &set)
{
    VertexRun run;
    run.mode = Triangles;
    run.triangleVertices = set.vertices;
    run.triangleIndices = indices32(set.indices);
    if (recording) {
        currentDraw->runs.append(run);
        return;
    }
    nextGeometryNode(Triangles, int(run.triangleVertices.size() / 2),
        int(run.triangleIndices.size()),
        [&](QSGGeometry *g) { writeTriangles(g, run.triangleVertices, run.triangleIndices); });
}

// Draws the inside and, with antialiasing, the edge as two strips of one draw, so both share a
// material.
void NanoPainterPrivate::renderConvexFill(
    const NVGpaint &paint, float fringe, const NVGpath *paths, int npaths)
{
    beginDraw(QStringLiteral("_fill"), paint, fillPaint.image(), fringe, fringe);
    stripRun(paths, npaths, RunKind::Fan);
    if (params.edgeAntiAlias)
        stripRun(paths, npaths, RunKind::Fringe);
    endDraw();
}

// Chooses between two ways to fill. Convex outlines wound counter-clockwise are drawn directly
// from their fans; one concave path or one hole sends the whole fill through Qt's triangulator.
void NanoPainterPrivate::renderFill(
    const NVGpaint &paint, float fringe, const float *, const NVGpath *paths, int npaths)
{
    if (npaths <= 0)
        return;

    bool convex = true;
    for (int i = 0; i < npaths; i++) {
        // A path without fill vertices has no say in the choice.
        if (paths[i].nfill > 0 && (!paths[i].convex || paths[i].winding != NVG_CCW))
            convex = false;
    }
    if (convex) {
        renderConvexFill(paint, fringe, paths, npaths);
        return;
    }

    // The outline from the commands, holes cut out, for Qt's triangulator.
    float *commands = nullptr;
    const int ncommands = nvgInternalCommands(context, &commands);
    QPainterPath result;
    QPainterPath current;
    bool hole = false;
    // Settles a finished subpath. A hole is cut from the shapes collected before it, so an outer
    // rectangle has to come before the inner one marked as its hole.
    auto flush = [&]() {
        if (current.isEmpty())
            return;
        if (hole)
            result = result.subtracted(current);
        else
            result.addPath(current);
    };
    int i = 0;
    while (i < ncommands) {
        // Each command is a code followed by its numbers, so the index moves by 3 for a move or
        // line, 7 for a curve, 1 for a close and 2 for a winding.
        switch (int(commands[i])) {
        case NVG_MOVETO:
            flush();
            current = QPainterPath();
            current.moveTo(commands[i + 1], commands[i + 2]);
            hole = false;
            i += 3;
            break;
        case NVG_LINETO:
            current.lineTo(commands[i + 1], commands[i + 2]);
            i += 3;
            break;
        case NVG_BEZIERTO:
            current.cubicTo(commands[i + 1], commands[i + 2], commands[i + 3], commands[i + 4],
                commands[i + 5], commands[i + 6]);
            i += 7;
            break;
        case NVG_CLOSE:
            current.closeSubpath();
            i += 1;
            break;
        case NVG_WINDING:
            // The winding follows the points of its subpath, which is why the subpath is added or
            // subtracted only at the next move or at the end.
            hole = int(commands[i + 1]) == NVG_CW;
            i += 2;
            break;
        // An unknown code still advances the index, so the loop ends.
        default:
            i += 1;
        }
    }
    // No move follows the last subpath, so it has to be settled here.
    flush();

    // The commands already hold transformed points, hence the identity matrix. The last argument
    // permits 32-bit indices for shapes with many vertices.
    const QTriangleSet set = qTriangulate(result, QTransform(), 1, true);
    beginDraw(QStringLiteral("_fill"), paint, fillPaint.image(), fringe, fringe);
    triangleRun(set);
    // The triangles cover the inside without smoothing; the soft edge still comes from the
    // rasteriser's own fringe.
    if (params.edgeAntiAlias)
        stripRun(paths, npaths, RunKind::Fringe);
    endDraw();
}

void NanoPainterPrivate::renderStroke(
    const NVGpaint &paint, float fringe, float width, const NVGpath *paths, int npaths)
{
    if (npaths <= 0)
        return;
    beginDraw(QStringLiteral("_stroke"), paint, strokePaint.image(), fringe, width);
    stripRun(paths, npaths, RunKind::Fringe);
    endDraw();
}

// Replays the recorded draws in order, so later draws stay on top. nvgEndFrame() triggers it; in
// direct mode the list is empty and nothing happens.
void NanoPainterPrivate::renderFlush()
{
    // The list is emptied before the replay, so a second flush would not draw the same content
    // again.
    const QList<RecordedDraw> draws = std::move(recordedDraws);
    recordedDraws.clear();
    currentDraw = nullptr;
    for (const RecordedDraw &draw : draws) {
        if (draw.runs.isEmpty())
            continue;
        beginMaterial(draw.name, draw.compositeOperation, draw.paint, draw.image, draw.fringe,
            draw.strokeWidth, draw.strokeThreshold);
        for (const VertexRun &run : draw.runs) {
            if (run.mode == Triangles) {
                nextGeometryNode(Triangles, int(run.triangleVertices.size() / 2),
                    int(run.triangleIndices.size()), [&](QSGGeometry *g) {
                        writeTriangles(g, run.triangleVertices, run.triangleIndices);
                    });
            } else {
                nextGeometryNode(TriangleStrip, int(run.vertices.size()), 0, [&](QSGGeometry *g) {
                    std::memcpy(g->vertexData(), run.vertices.constData(),
                        sizeof(NVGvertex) * size_t(run.vertices.size()));
                });
            }
        }
        endMaterial();
    }
}

// Recolours a finished tree without touching its geometry. The first material with the name is
// changed once, then each node that shares it is marked dirty. Returns false if there is no window
// or no such name.
bool NanoPainterPrivate::updateMaterialByName(
    QQuickItem *item, QSGNode *root, const QString &name, const NanoPaint &paint)
{
    if (!root || !item || !item->window())
        return false;
    NanoMaterial *material = nullptr;
    for (QSGNode *child = root->firstChild(); child; child = child->nextSibling()) {
        if (child->type() != QSGNode::GeometryNodeType)
            continue;
        auto *node = static_cast<QSGGeometryNode *>(child);
        auto *m = node->material();
        if (!material) {
            // The type is checked before the cast, since name() exists only on a NanoMaterial.
            if (m && m->type() == NanoMaterial::materialType()
                && static_cast<NanoMaterial *>(m)->name() == name) {
                material = static_cast<NanoMaterial *>(m);
                // The material's present uniforms are the base, so the stroke multiplier,
                // threshold and edgeAA of the original draw stay.
                convertPaint(
                    item->window(), material, material->uniforms(), paint.record(), paint.image());
            } else {
                continue;
            }
        }
        if (m == material)
            node->markDirty(QSGNode::DirtyMaterial);
    }
    return material != nullptr;
}

// ---- NanoPainter ---------------------------------------------------------------------------

NanoPainter::NanoPainter(QQuickItem *item, QSGNode *oldNode, float devicePixelRatio)
    : d(std::make_unique<NanoPainterPrivate>(item, oldNode, devicePixelRatio, false))
{ }

NanoPainter::NanoPainter(QQuickItem *item, float devicePixelRatio)
    : d(std::make_unique<NanoPainterPrivate>(item, nullptr, devicePixelRatio, true))
{ }

// Defined here, where NanoPainterPrivate is a complete type, as the smart pointer has to delete
// it.
NanoPainter::~NanoPainter() = default;

void NanoPainter::begin()
{
    // Without an old root the painter records; the old tree is then given to end().
    d->reset(nullptr, true);
}

void NanoPainter::begin(QSGNode *oldNode)
{
    d->reset(oldNode, false);
}

// Finishes the frame and returns the tree, which belongs to the caller from then on. Without an
// item or window nothing is flushed or reset, and the old node comes back unchanged.
QSGNode *NanoPainter::end(QSGNode *oldNode)
{
    if (!d->item || !d->item->window())
        return oldNode;

    // A recording builds its nodes during nvgEndFrame(), so the old tree must be adopted before
    // that. In direct mode the nodes already exist, and an old tree other than the current root
    // has been replaced and is deleted.
    if (d->recording)
        d->adoptRoot(oldNode);
    else if (oldNode && oldNode != d->root)
        delete oldNode;

    nvgEndFrame(d->context);

    QSGNode *root = d->root;
    QSGNode *stale = d->nextReusableNode;
    while (stale) {
        // The sibling is read first, because the node is gone after the delete.
        QSGNode *next = stale->nextSibling();
        root->removeChildNode(stale);
        delete stale;
        stale = next;
    }
    d->nextReusableNode = nullptr;
    // Deleting the stale nodes did not free their materials, as adoptRoot() had moved those to the
    // pool. They go after the nodes that still pointed at them.
    qDeleteAll(d->materialPool);
    d->materialPool.clear();

    // Lets go of the root, so that the next frame cannot write into a tree the caller now holds.
    d->reset(nullptr, true);
    return root;
}

int NanoPainter::compositeOperation() const
{
    return d->compositeOperation;
}

void NanoPainter::setCompositeOperation(int op)
{
    // The field decides the blending of the material; it is read when a draw begins, so a change
    // affects the fills and strokes that follow.
    d->compositeOperation = op;
    nvgGlobalCompositeOperation(d->context, op);
}

qreal NanoPainter::miterLimit() const
{
    return d->miterLimit;
}

void NanoPainter::setMiterLimit(qreal limit)
{
    d->miterLimit = limit;
    nvgMiterLimit(d->context, float(limit));
}

Qt::PenCapStyle NanoPainter::capStyle() const
{
    return d->capStyle;
}

void NanoPainter::setCapStyle(Qt::PenCapStyle style)
{
    if (d->capStyle == style)
        return;
    d->capStyle = style;
    // Any style other than square or round becomes a butt cap.
    nvgLineCap(d->context,
        style == Qt::SquareCap      ? NVG_SQUARE
            : style == Qt::RoundCap ? NVG_ROUND
                                    : NVG_BUTT);
}

Qt::PenJoinStyle NanoPainter::joinStyle() const
{
    return d->joinStyle;
}

void NanoPainter::setJoinStyle(Qt::PenJoinStyle style)
{
    if (d->joinStyle == style)
        return;
    d->joinStyle = style;
    // Any style other than bevel or round becomes a miter join.
    nvgLineJoin(d->context,
        style == Qt::BevelJoin       ? NVG_BEVEL
            : style == Qt::RoundJoin ? NVG_ROUND
                                     : NVG_MITER);
}

qreal NanoPainter::strokeWidth() const
{
    return d->strokeWidth;
}

void NanoPainter::setStrokeWidth(qreal width)
{
    d->strokeWidth = width;
    nvgStrokeWidth(d->context, float(width));
    // Dash lengths are multiples of the width, so they must be scaled again before the next
    // stroke.
    d->dashArrayStale = true;
}

QList<qreal> NanoPainter::dashPattern() const
{
    return d->dashPattern;
}

void NanoPainter::setDashPattern(const QList<qreal> &pattern)
{
    d->dashPattern = pattern;
    d->dashArrayStale = true;
}

qreal NanoPainter::dashOffset() const
{
    return d->dashOffset;
}

void NanoPainter::setDashOffset(qreal offset)
{
    d->dashOffset = offset;
}

NanoPaint NanoPainter::strokePaint() const
{
    return d->strokePaint;
}

void NanoPainter::setStrokePaint(const NanoPaint &paint)
{
    d->strokePaint = paint;
    // The rasteriser combines the paint with the transform in force at this call, so a later
    // transform does not move a gradient already set.
    nvgStrokePaint(d->context, paint.record());
}

NanoPaint NanoPainter::fillPaint() const
{
    return d->fillPaint;
}

void NanoPainter::setFillPaint(const NanoPaint &paint)
{
    d->fillPaint = paint;
    nvgFillPaint(d->context, paint.record());
}

QTransform NanoPainter::transform() const
{
    return d->transform;
}

void NanoPainter::setTransform(const QTransform &transform)
{
    d->transform = transform;
    d->applyTransform();
}

void NanoPainter::resetTransform()
{
    d->transform.reset();
    nvgResetTransform(d->context);
}

// The local methods act before the existing transform, in the item's already transformed
// coordinates. After scale(2, 2), translate(10, 0) moves the origin to x = 20.
void NanoPainter::translate(qreal dx, qreal dy)
{
    d->transform.translate(dx, dy);
    d->applyTransform();
}

void NanoPainter::scale(qreal sx, qreal sy)
{
    d->transform.scale(sx, sy);
    d->applyTransform();
}

void NanoPainter::rotate(qreal degrees)
{
    d->transform.rotate(degrees);
    d->applyTransform();
}

void NanoPainter::shear(qreal sh, qreal sv)
{
    d->transform.shear(sh, sv);
    d->applyTransform();
}

void NanoPainter::skewX(qreal degrees)
{
    // At 45 degrees the factor is 1, so the point (0, 10) moves to (10, 10).
    shear(std::tan(degrees * M_PI / 180.0), 0);
}

void NanoPainter::skewY(qreal degrees)
{
    shear(0, std::tan(degrees * M_PI / 180.0));
}

// The global methods multiply on the right and so act after the existing transform. After scale(2,
// 2), globalTranslate(10, 0) moves the origin to x = 10, not 20.
void NanoPainter::globalTranslate(qreal dx, qreal dy)
{
    d->transform = d->transform * QTransform::fromTranslate(dx, dy);
    d->applyTransform();
}

void NanoPainter::globalRotate(qreal degrees)
{
    d->transform = d->transform * QTransform().rotate(degrees);
    d->applyTransform();
}

void NanoPainter::globalScale(qreal sx, qreal sy)
{
    d->transform = d->transform * QTransform::fromScale(sx, sy);
    d->applyTransform();
}

void NanoPainter::globalSkewX(qreal degrees)
{
    globalShear(std::tan(degrees * M_PI / 180.0), 0);
}

void NanoPainter::globalSkewY(qreal degrees)
{
    globalShear(0, std::tan(degrees * M_PI / 180.0));
}

void NanoPainter::globalShear(qreal sh, qreal sv)
{
    d->transform = d->transform * QTransform().shear(sh, sv);
    d->applyTransform();
}

void NanoPainter::beginPath(const QString &name)
{
    // The name applies to the fills and strokes up to the next beginPath(), so a path needs its
    // own name if its material is to be updated later.
    d->pathName = name;
    nvgBeginPath(d->context);
}

void NanoPainter::moveTo(qreal x, qreal y)
{
    nvgMoveTo(d->context, float(x), float(y));
}

void NanoPainter::moveTo(const QPointF &p)
{
    moveTo(p.x(), p.y());
}

void NanoPainter::lineTo(qreal x, qreal y)
{
    nvgLineTo(d->context, float(x), float(y));
}

void NanoPainter::lineTo(const QPointF &p)
{
    lineTo(p.x(), p.y());
}

void NanoPainter::bezierTo(qreal c1x, qreal c1y, qreal c2x, qreal c2y, qreal x, qreal y)
{
    nvgBezierTo(d->context, float(c1x), float(c1y), float(c2x), float(c2y), float(x), float(y));
}

void NanoPainter::bezierTo(const QPointF &c1, const QPointF &c2, const QPointF &p)
{
    bezierTo(c1.x(), c1.y(), c2.x(), c2.y(), p.x(), p.y());
}

void NanoPainter::quadTo(qreal cx, qreal cy, qreal x, qreal y)
{
    nvgQuadTo(d->context, float(cx), float(cy), float(x), float(y));
}

void NanoPainter::quadTo(const QPointF &c, const QPointF &p)
{
    quadTo(c.x(), c.y(), p.x(), p.y());
}

void NanoPainter::arcTo(qreal x1, qreal y1, qreal x2, qreal y2, qreal radius)
{
    nvgArcTo(d->context, float(x1), float(y1), float(x2), float(y2), float(radius));
}

void NanoPainter::arcTo(const QPointF &p1, const QPointF &p2, qreal radius)
{
    arcTo(p1.x(), p1.y(), p2.x(), p2.y(), radius);
}

void NanoPainter::closePath()
{
    nvgClosePath(d->context);
}

// Applies to the subpath drawn last, so call it after that subpath's points. It also makes
// renderFill() take the triangulator route.
void NanoPainter::markHole()
{
    nvgPathWinding(d->context, NVG_CW);
}

void NanoPainter::arc(qreal cx, qreal cy, qreal r, qreal a0, qreal a1, bool clockwise)
{
    // Adding 1 to the flag gives the rasteriser's direction values: false becomes 1 (NVG_CCW) and
    // true becomes 2 (NVG_CW). Angles arrive in degrees.
    nvgArc(d->context, float(cx), float(cy), float(r), nvgDegToRad(float(a0)),
        nvgDegToRad(float(a1)), int(clockwise) + 1);
}

void NanoPainter::arc(const QPointF &center, qreal r, qreal a0, qreal a1, bool clockwise)
{
    arc(center.x(), center.y(), r, a0, a1, clockwise);
}

void NanoPainter::rect(qreal x, qreal y, qreal w, qreal h)
{
    nvgRect(d->context, float(x), float(y), float(w), float(h));
}

void NanoPainter::rect(const QRectF &r)
{
    rect(r.x(), r.y(), r.width(), r.height());
}

void NanoPainter::roundedRect(qreal x, qreal y, qreal w, qreal h, qreal radius)
{
    nvgRoundedRect(d->context, float(x), float(y), float(w), float(h), float(radius));
}

void NanoPainter::roundedRect(const QRectF &r, qreal radius)
{
    roundedRect(r.x(), r.y(), r.width(), r.height(), radius);
}

void NanoPainter::roundedRect(qreal x, qreal y, qreal w, qreal h, qreal topLeft, qreal topRight,
    qreal bottomLeft, qreal bottomRight)
{
    nvgRoundedRectVarying(d->context, float(x), float(y), float(w), float(h), float(topLeft),
        float(topRight), float(bottomRight), float(bottomLeft));
}

void NanoPainter::roundedRect(
    const QRectF &r, qreal topLeft, qreal topRight, qreal bottomRight, qreal bottomLeft)
{
    nvgRoundedRectVarying(d->context, float(r.x()), float(r.y()), float(r.width()),
        float(r.height()), float(topLeft), float(topRight), float(bottomRight), float(bottomLeft));
}

void NanoPainter::ellipse(qreal cx, qreal cy, qreal rx, qreal ry)
{
    nvgEllipse(d->context, float(cx), float(cy), float(rx), float(ry));
}

void NanoPainter::ellipse(const QRectF &r)
{
    // The rasteriser wants a centre and radii, so the rectangle (0, 0, 20, 10) becomes centre (10,
    // 5) with radii 10 and 5.
    ellipse(r.center().x(), r.center().y(), r.width() / 2, r.height() / 2);
}

void NanoPainter::circle(qreal cx, qreal cy, qreal r)
{
    nvgCircle(d->context, float(cx), float(cy), float(r));
}

void NanoPainter::circle(const QPointF &center, qreal r)
{
    circle(center.x(), center.y(), r);
}

// Adds the points as one subpath; fewer than two points add nothing.
void NanoPainter::addPolygon(const QPolygonF &polygon)
{
    const qsizetype n = polygon.size();
    if (n < 2)
        return;
    moveTo(polygon.first());
    for (qsizetype i = 1; i < n - 1; i++)
        lineTo(polygon.at(i));
    // A last point equal to the first closes the path instead of adding a line of no length. The
    // points (0,0), (10,0), (10,10), (0,0) give a move, two lines and a close; without the
    // repeated point the path stays open.
    if (fuzzyPointEqual(polygon.first(), polygon.last()))
        closePath();
    else
        lineTo(polygon.last());
}

void NanoPainter::addPath(const QPainterPath &path)
{
    const int n = path.elementCount();
    for (int i = 0; i < n; i++) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            moveTo(e.x, e.y);
            break;
        case QPainterPath::LineToElement:
            lineTo(e.x, e.y);
            break;
        case QPainterPath::CurveToElement:
            // Qt stores a cubic curve as three elements: the first control point here, then the
            // second control point and the end point as data elements. A curve cut short by the
            // end of the path is left out.
            if (i + 2 < n) {
                const QPainterPath::Element c2 = path.elementAt(i + 1);
                const QPainterPath::Element p = path.elementAt(i + 2);
                bezierTo(e.x, e.y, c2.x, c2.y, p.x, p.y);
            }
            // Skips the two data elements just used; the loop itself steps over the first.
            i += 2;
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
}

void NanoPainter::fill()
{
    nvgFill(d->context);
}

void NanoPainter::stroke()
{
    // Scaling waits until a stroke needs it, so width and pattern can be set in either order.
    // Pattern {3, 1} with width 2 gives lengths of 6 and 2.
    if (d->dashArrayStale) {
        d->dashArray.clear();
        d->dashArray.reserve(d->dashPattern.size());
        for (qreal v : std::as_const(d->dashPattern))
            d->dashArray.append(float(v * d->strokeWidth));
        d->dashArrayStale = false;
        nvgDashArray(d->context, d->dashArray.constData(), int(d->dashArray.size()));
    }
    // The offset is in stroke widths too and is scaled for each stroke: 1.5 at width 2 becomes 3.
    nvgDashOffset(d->context, float(d->dashOffset * d->strokeWidth));
    nvgStroke(d->context);
}

float NanoPainter::devicePixelRatio(QQuickItem *item)
{
    if (!item || !item->window())
        return 1.0f;
    qreal ratio = item->window()->effectiveDevicePixelRatio();
    // The scales of the item and all its ancestors multiply the window's ratio, so curves are
    // flattened for the size seen on screen. Ratio 2 with scales 0.5 and 0.2 gives 0.2, which is
    // raised to the lower limit of 0.5.
    for (QQuickItem *i = item; i; i = i->parentItem())
        ratio *= i->scale();
    return ratio < 0.5 ? 0.5f : float(ratio);
}

float NanoPainter::devicePixelRatio()
{
    return d->ratio();
}

bool NanoPainter::updateStrokeMaterial(
    QQuickItem *item, QSGNode *root, const QString &pathName, const NanoPaint &paint)
{
    // The suffix has to match the one renderStroke() gives to its draw, or the material is not
    // found.
    return NanoPainterPrivate::updateMaterialByName(
        item, root, pathName + QStringLiteral("_stroke"), paint);
}

bool NanoPainter::updateFillMaterial(
    QQuickItem *item, QSGNode *root, const QString &pathName, const NanoPaint &paint)
{
    // This suffix is used by both fill routes, so the lookup works for convex and triangulated
    // shapes alike.
    return NanoPainterPrivate::updateMaterialByName(
        item, root, pathName + QStringLiteral("_fill"), paint);
}
