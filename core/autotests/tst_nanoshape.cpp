/*
 * Tests the path core without a graphics device: a recorder takes the place of the renderer and
 * copies the paints, widths and vertices that the core passes to its callbacks. A canvas joins one
 * recorder to one context inside an open frame; most tests set state, build a path from a short
 * text script, fill or stroke it, and compare the record with expected values. Others read the
 * stored path commands, the state stack or the result of a pure function directly. State and dash
 * settings have to be made before the fill or stroke, since the callbacks run during those calls.
 */
#include "nanoshape.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

// Everything the core hands to its renderer, copied out of the callbacks.
struct RecordedPath
{
    // Vertices in drawing order: the fill is read as a triangle fan around its first vertex, the
    // stroke as a triangle strip. A filled path can carry both, with the strip as its fringe.
    QList<NVGvertex> fill;
    QList<NVGvertex> stroke;
    bool closed = false;
};

// One fill or stroke callback with its arguments. The bounds are set for fills only and the stroke
// width for strokes only; in the other kind they stay 0.
struct RecordedCall
{
    bool isFill = false;
    NVGpaint paint{};
    float fringe = 0;
    float strokeWidth = 0;
    float bounds[4] = {};
    QList<RecordedPath> paths;
};

// Stands in for the renderer. The context carries a pointer to it as user data and hands that back
// to each callback, so it must outlive the context and must not move.
struct Recorder
{
    QList<RecordedCall> calls;
    QStringList warnings;
    int creates = 0;
    int deletes = 0;
    // Makes the create callback report failure, to test how the core gives up.
    bool failCreate = false;

    // The cast is unchecked, so the user pointer must have been set from a Recorder pointer.
    static Recorder *of(void *p) { return static_cast<Recorder *>(p); }
    // Copies the vertices themselves, not the pointers: the arrays belong to the core and can be
    // reused by its next fill or stroke, while the tests look at several calls afterwards.
    static QList<RecordedPath> copyPaths(const NVGpath *paths, int npaths)
    {
        QList<RecordedPath> out;
        for (int i = 0; i < npaths; i++) {
            RecordedPath rp;
            // A count of 0 gives an empty list, which the tests use to tell paths that drew
            // nothing.
            rp.fill = QList<NVGvertex>(paths[i].fill, paths[i].fill + paths[i].nfill);
            rp.stroke = QList<NVGvertex>(paths[i].stroke, paths[i].stroke + paths[i].nstroke);
            rp.closed = paths[i].closed;
            out.append(rp);
        }
        return out;
    }
    static int create(void *u)
    {
        Recorder::of(u)->creates++;
        // Non-zero means success to the core.
        return Recorder::of(u)->failCreate ? 0 : 1;
    }
    static void destroy(void *u) { Recorder::of(u)->deletes++; }
    static void warning(void *u, const char *message)
    {
        Recorder::of(u)->warnings.append(QString::fromUtf8(message));
    }
    static void fill(void *u, NVGpaint *paint, NVGcompositeOperationState, NVGscissor *,
        float fringe, const float *bounds, const NVGpath *paths, int npaths)
    {
        RecordedCall c;
        c.isFill = true;
        c.paint = *paint;
        c.fringe = fringe;
        // The bounds are four floats, left, top, right and bottom, passed as a bare pointer
        // without a count.
        std::copy(bounds, bounds + 4, c.bounds);
        c.paths = copyPaths(paths, npaths);
        Recorder::of(u)->calls.append(c);
    }
    static void stroke(void *u, NVGpaint *paint, NVGcompositeOperationState, NVGscissor *,
        float fringe, float strokeWidth, const NVGpath *paths, int npaths)
    {
        // The kind flag keeps its default, which marks the call as a stroke.
        RecordedCall c;
        c.paint = *paint;
        c.fringe = fringe;
        c.strokeWidth = strokeWidth;
        c.paths = copyPaths(paths, npaths);
        Recorder::of(u)->calls.append(c);
    }
};

// A context over a recorder, in a frame of the given device-pixel ratio.
class Canvas
{
public:
    // Wires the recorder into a fresh context and opens a frame of 400 x 400, so a test can draw
    // at once. The device-pixel ratio sets the fringe: at ratio 2 it is half a unit wide.
    explicit Canvas(bool edgeAntiAlias = true, float ratio = 1.0f)
    {
        // Zeroes the whole struct, so callbacks not set below are null; the tests must keep to
        // calls that need only those listed.
        NVGparams params{};
        params.userPtr = &rec;
        params.edgeAntiAlias = edgeAntiAlias ? 1 : 0;
        params.renderCreate = &Recorder::create;
        params.renderDelete = &Recorder::destroy;
        params.renderFill = &Recorder::fill;
        params.renderStroke = &Recorder::stroke;
        params.warning = &Recorder::warning;
        ctx = nvgCreateInternal(&params);
        nvgBeginFrame(ctx, 400, 400, ratio);
    }
    // The body runs before the members are destroyed, so the recorder still exists when the core
    // calls its delete callback.
    ~Canvas() { nvgDeleteInternal(ctx); }
    // A copy would delete the same context twice, and its context would still point to the
    // recorder of the first canvas.
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    // Returns the path as stored, already transformed. Each command is a number followed by its
    // values: 0 x y moves, 1 x y draws a line, 2 takes three points for a Bezier curve, 3 closes,
    // and 4 is followed by the winding.
    QList<float> commands() const
    {
        float *buf = nullptr;
        const int n = nvgInternalCommands(ctx, &buf);
        return QList<float>(buf, buf + n);
    }

    Recorder rec;
    NVGcontext *ctx = nullptr;
};

// "3", "-1.5", "pi", "-pi/2", "3pi/2", "2pi"
static float number(const QString &token)
{
    // The first group is the factor with its sign, possibly empty, and the second the divisor.
    // "3pi/2" splits into 3 and 2 and yields about 4.712.
    static const QRegularExpression piRe(QStringLiteral("^(-?[0-9.]*)pi(?:/([0-9]+))?$"));
    const auto m = piRe.match(token);
    // Anything without pi is read as a plain number; text that is not a number becomes 0 without a
    // warning.
    if (!m.hasMatch())
        return token.toFloat();
    float f = 1.0f;
    // A lone minus sign, as in "-pi/2", cannot be converted to a number, so it is taken as -1
    // here.
    if (m.captured(1) == QLatin1String("-"))
        f = -1.0f;
    else if (!m.captured(1).isEmpty())
        f = m.captured(1).toFloat();
    const float div = m.captured(2).isEmpty() ? 1.0f : m.captured(2).toFloat();
    return f * float(M_PI) / div;
}

// Runs a script of path and state calls separated by ';', e.g. "move 0 0; line 10 0; close".
static void run(NVGcontext *ctx, const QString &script)
{
    using Args = QList<float>;
    // The functions pick their arguments by index without checking the count, so a script has to
    // give each call as many numbers as it reads. The table is built once and shared by all runs.
    static const QHash<QString, std::function<void(NVGcontext *, const Args &)>> ops = {
        {QStringLiteral("move"), [](NVGcontext *c, const Args &a) { nvgMoveTo(c, a[0], a[1]); }},
        {QStringLiteral("line"), [](NVGcontext *c, const Args &a) { nvgLineTo(c, a[0], a[1]); }},
        {QStringLiteral("bezier"),
            [](NVGcontext *c, const Args &a) {
                nvgBezierTo(c, a[0], a[1], a[2], a[3], a[4], a[5]);
            }},
        {QStringLiteral("quad"),
            [](NVGcontext *c, const Args &a) { nvgQuadTo(c, a[0], a[1], a[2], a[3]); }},
        {QStringLiteral("arc"),
            [](NVGcontext *c, const Args &a) {
                nvgArc(c, a[0], a[1], a[2], a[3], a[4], int(a[5]));
            }},
        {QStringLiteral("arcto"),
            [](NVGcontext *c, const Args &a) { nvgArcTo(c, a[0], a[1], a[2], a[3], a[4]); }},
        {QStringLiteral("rect"),
            [](NVGcontext *c, const Args &a) { nvgRect(c, a[0], a[1], a[2], a[3]); }},
        {QStringLiteral("rrect"),
            [](NVGcontext *c, const Args &a) { nvgRoundedRect(c, a[0], a[1], a[2], a[3], a[4]); }},
        {QStringLiteral("rrectv"),
            [](NVGcontext *c, const Args &a) {
                nvgRoundedRectVarying(c, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
            }},
        {QStringLiteral("circle"),
            [](NVGcontext *c, const Args &a) { nvgCircle(c, a[0], a[1], a[2]); }},
        {QStringLiteral("close"), [](NVGcontext *c, const Args &) { nvgClosePath(c); }},
        {QStringLiteral("winding"),
            [](NVGcontext *c, const Args &a) { nvgPathWinding(c, int(a[0])); }},
        {QStringLiteral("translate"),
            [](NVGcontext *c, const Args &a) { nvgTranslate(c, a[0], a[1]); }},
        {QStringLiteral("scale"), [](NVGcontext *c, const Args &a) { nvgScale(c, a[0], a[1]); }},
        {QStringLiteral("rotate"), [](NVGcontext *c, const Args &a) { nvgRotate(c, a[0]); }},
    };
    // An empty script yields no statements, which lets a test start from an empty path.
    const QStringList statements = script.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &statement : statements) {
        // Removes the blank after a semicolon; otherwise the first word would be empty and taken
        // for the name of the call.
        QStringList words = statement.simplified().split(QLatin1Char(' '));
        const QString op = words.takeFirst();
        Args args;
        for (const QString &w : std::as_const(words))
            args.append(number(w));
        // On an unknown name this leaves only the helper, not the calling test. The failure is
        // recorded, yet the test goes on with the path built so far.
        QVERIFY2(ops.contains(op), qPrintable(op));
        ops.value(op)(ctx, args);
    }
}

// Rounds to two decimals so that points can be compared as text: 3.9999 reads "4". Differences
// below about 0.005 go unnoticed.
static QString num(float v)
{
    return QString::number(qRound(double(v) * 100.0) / 100.0 + 0.0);
}

// Signed area: (0, 0), (4, 0), (0, 3) gives 6, and swapping two corners gives -6. The callers take
// the absolute value, because neighbouring triangles of a strip turn in opposite directions.
static double triangleArea(const NVGvertex &a, const NVGvertex &b, const NVGvertex &c)
{
    // Widened to double before subtracting, which keeps small triangles with large coordinates
    // from losing their area to rounding.
    return 0.5
        * ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y));
}

// Coverage the shader derives from u across a fringe: 1 in the middle, 0 on the edges.
static double coverage(const NVGvertex &v)
{
    // With v at 1, u = 0.25 gives 0.5. With v at 0 the vertex counts as fully covered whatever its
    // u.
    return 1.0 - std::fabs(2.0 * v.u - 1.0) * double(v.v);
}

// Area under a fan and a strip, each triangle weighted by the mean coverage of its corners.
static double coveredArea(const RecordedCall &call)
{
    double area = 0;
    for (const RecordedPath &p : call.paths) {
        // Adding absolute areas is right for convex outlines only; in a concave fan, triangles
        // overlap and would be counted more than once. The filled shapes measured here are convex.
        for (int i = 2; i < p.fill.size(); i++)
            area += std::fabs(triangleArea(p.fill[0], p.fill[i - 1], p.fill[i]));
        for (int i = 2; i < p.stroke.size(); i++) {
            // For a quantity that varies linearly over a triangle, area times the mean of the
            // corners is the exact integral. A fringe quad splits into triangles weighted 2/3 and
            // 1/3, so a fringe one unit wide counts as half a unit.
            const double w
                = (coverage(p.stroke[i - 2]) + coverage(p.stroke[i - 1]) + coverage(p.stroke[i]))
                / 3.0;
            area += std::fabs(triangleArea(p.stroke[i - 2], p.stroke[i - 1], p.stroke[i])) * w;
        }
    }
    return area;
}

// Tests that draw build their own canvas for each data row, so no state or recorded call carries
// over from one to the next.
class TestNanoShape : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lifecycle();
    void commands_data();
    void commands();
    void arcSegments_data();
    void arcSegments();
    void flattening_data();
    void flattening();
    void dashes_data();
    void dashes();
    void hostileStrokes_data();
    void hostileStrokes();
    void fillThenStrokeFlattensOnce();
    void strokeWidth_data();
    void strokeWidth();
    void strokeVertexCounts_data();
    void strokeVertexCounts();
    void area_data();
    void area();
    void compositeOperations_data();
    void compositeOperations();
    void hsla_data();
    void hsla();
    void linearGradientWithEqualPoints();
    void transformInverse_data();
    void transformInverse();
    void stateStack();
};

// Checks a normal life in the inner scope, then a context whose renderer refuses to start, which
// must come back as null after a single attempt.
void TestNanoShape::lifecycle()
{
    {
        Canvas canvas;
        QVERIFY(canvas.ctx);
        QCOMPARE(canvas.rec.creates, 1);
        QCOMPARE(canvas.ctx->nstates, 1);
        // These are the sizes of the buffers before anything is drawn, not the numbers of items in
        // them.
        QCOMPARE(canvas.ctx->ccommands, 256);
        QCOMPARE(canvas.ctx->cache->cpoints, 128);
        QCOMPARE(canvas.ctx->cache->cpaths, 16);
        QCOMPARE(canvas.ctx->cache->cverts, 256);
        QCOMPARE(nvgInternalParams(canvas.ctx)->userPtr, &canvas.rec);
    }
    Recorder rec;
    rec.failCreate = true;
    NVGparams params{};
    params.userPtr = &rec;
    params.renderCreate = &Recorder::create;
    params.renderDelete = &Recorder::destroy;
    QCOMPARE(nvgCreateInternal(&params), nullptr);
    QCOMPARE(rec.creates, 1);
    // Deleting a null context must be harmless, since that is what a failed creation returns.
    nvgDeleteInternal(nullptr);
}

void TestNanoShape::commands_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<float>>("expected");

    // The rectangle runs from its top left corner down first, (1, 2), (1, 6), (4, 6), (4, 2), and
    // then closes. That direction is part of what the rows below pin down.
    const QList<float> rect = {0, 1, 2, 1, 1, 6, 1, 4, 6, 1, 4, 2, 3};
    QTest::newRow("rect") << "rect 1 2 3 4" << rect;
    QTest::newRow("rounded rect, radii all below 0.1: plain rect")
        << "rrectv 1 2 3 4 0.09 0 0.05 -3" << rect;
    // The distance of a curve's control points from the corner, as a share of the radius: 1 minus
    // 0.5522848, the usual constant for drawing a quarter circle as a Bezier curve.
    const float k = 0.4477152f;
    // 10 x 4: every radius limited to 5 across and 2 down
    QTest::newRow("rounded rect, radii limited to half the size")
        << "rrectv 0 0 10 4 100 100 100 100"
        << QList<float>{0, 0, 2, 1, 0, 2, 2, 0, 4 - 2 * k, 5 * k, 4, 5, 4, 1, 5, 4, 2, 10 - 5 * k,
               4, 10, 4 - 2 * k, 10, 2, 1, 10, 2, 2, 10, 2 * k, 10 - 5 * k, 0, 5, 0, 1, 5, 0, 2,
               5 * k, 0, 0, 2 * k, 0, 2, 3};
    // Negative width: corners mirrored, the path runs from the right edge.
    QTest::newRow("rounded rect, negative width")
        << "rrectv 10 0 -10 4 1 1 1 1"
        << QList<float>{0, 10, 1, 1, 10, 3, 2, 10, 4 - k, 10 - k, 4, 9, 4, 1, 1, 4, 2, k, 4, 0,
               4 - k, 0, 3, 1, 0, 1, 2, 0, k, k, 0, 1, 0, 1, 9, 0, 2, 10 - k, 0, 10, k, 10, 1, 3};
    // Each control point lies two thirds of the way from an end to the quadratic one: from (0, 0)
    // towards (3, 3) gives (2, 2), and from (6, 0) gives (4, 2).
    QTest::newRow("quad to: control points at 2/3")
        << "move 0 0; quad 3 3 6 0" << QList<float>{0, 0, 0, 2, 2, 2, 4, 2, 6, 0};
    // The scale applies before the translation set earlier: 1 x 2 + 10 = 12 and 1 x 2 + 20 = 22.
    // Later changes of the transform therefore leave stored points alone.
    QTest::newRow("points stored transformed")
        << "translate 10 20; scale 2 2; move 1 1; line 3 0" << QList<float>{0, 12, 22, 1, 16, 20};
    QTest::newRow("arc to on an empty buffer: nothing") << "arcto 5 0 10 0 3" << QList<float>{};
    QTest::newRow("arc to with collinear points: line to the middle")
        << "move 0 0; arcto 5 0 10 0 3" << QList<float>{0, 0, 0, 1, 5, 0};
    QTest::newRow("arc to with a radius below the tolerance: line")
        << "move 0 0; arcto 5 0 5 5 0.001" << QList<float>{0, 0, 0, 1, 5, 0};
    // The curve must start from (3, 0), not from the closing point (0, 0): its first control point
    // is then (3, 2), where the wrong start would give (2, 2).
    QTest::newRow("close and winding keep the last point for quad")
        << "move 0 0; line 3 0; close; winding 2; quad 3 3 6 0"
        << QList<float>{0, 0, 0, 1, 3, 0, 3, 4, 2, 2, 3, 2, 4, 2, 6, 0};
}

void TestNanoShape::commands()
{
    QFETCH(QString, script);
    QFETCH(QList<float>, expected);
    Canvas canvas;
    nvgBeginPath(canvas.ctx);
    run(canvas.ctx, script);
    const QList<float> actual = canvas.commands();
    // Comes before the loop, which uses one index for both lists.
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < actual.size(); i++) {
        // The tolerance absorbs float rounding in the transformed points and in the shortened
        // curve constant.
        if (std::fabs(actual[i] - expected[i]) > 1e-4f)
            QFAIL(qPrintable(QStringLiteral("value %1: %2, expected %3")
                                 .arg(i)
                                 .arg(double(actual[i]))
                                 .arg(double(expected[i]))));
    }
}

// In the direction column 2 is clockwise and 1 counter-clockwise. The sweep is the signed angle
// the arc must really cover, and the segments are the curves it is split into, one for each
// quarter turn begun.
void TestNanoShape::arcSegments_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<float>("a0");
    QTest::addColumn<float>("a1");
    QTest::addColumn<int>("dir");
    QTest::addColumn<float>("sweep");
    QTest::addColumn<int>("segments");

    const float pi = float(M_PI);
    QTest::newRow("cw quarter") << QString() << 0.f << pi / 2 << 2 << pi / 2 << 1;
    QTest::newRow("cw half") << QString() << 0.f << pi << 2 << pi << 2;
    // From pi/2 to 0 is -pi/2, the wrong sign for clockwise; a full turn is added, which leaves
    // 3pi/2 and three curves.
    QTest::newRow("cw backwards: goes the long way")
        << QString() << pi / 2 << 0.f << 2 << 1.5f * pi << 3;
    QTest::newRow("cw beyond a full turn: one turn")
        << QString() << 0.f << 3 * pi << 2 << 2 * pi << 4;
    QTest::newRow("cw tiny: one segment") << QString() << 0.f << 0.1f << 2 << 0.1f << 1;
    QTest::newRow("ccw quarter backwards") << QString() << 0.f << -pi / 2 << 1 << -pi / 2 << 1;
    // The mirror case: pi/2 is positive, so a full turn is subtracted, giving -3pi/2.
    QTest::newRow("ccw forwards: goes the long way")
        << QString() << 0.f << pi / 2 << 1 << -1.5f * pi << 3;
    QTest::newRow("ccw full turn") << QString() << 0.f << -2 * pi << 1 << -2 * pi << 4;
    QTest::newRow("after a point: starts with a line")
        << QStringLiteral("move 0 0") << 0.f << pi << 2 << pi << 2;
}

// Checks the stored curves against the circle itself instead of fixed numbers: each must end on it
// at an evenly spaced angle and pass through it halfway.
void TestNanoShape::arcSegments()
{
    QFETCH(QString, before);
    QFETCH(float, a0);
    QFETCH(float, a1);
    QFETCH(int, dir);
    QFETCH(float, sweep);
    QFETCH(int, segments);

    const float cx = 50, cy = 40, r = 20;
    Canvas canvas;
    nvgBeginPath(canvas.ctx);
    run(canvas.ctx, before);
    // Commands made before the arc are cut off, so the indices below count from the arc's own
    // first command.
    const int skip = canvas.commands().size();
    nvgArc(canvas.ctx, cx, cy, r, a0, a1, dir);
    const QList<float> c = canvas.commands().mid(skip);

    // One move or line takes 3 values and each curve 7, so a half circle of two curves takes 17.
    QCOMPARE(c.size(), 3 + 7 * segments);
    // An arc opens a path with a move, but joins an existing one with a line from its last point.
    QCOMPARE(c[0], before.isEmpty() ? 0.f : 1.f);
    QCOMPARE(c[1], cx + r * std::cos(a0));
    QCOMPARE(c[2], cy + r * std::sin(a0));
    auto bezierAt = [](float p0, float c1, float c2, float p1, float t) {
        const float m = 1 - t;
        return m * m * m * p0 + 3 * m * m * t * c1 + 3 * m * t * t * c2 + t * t * t * p1;
    };
    // A curve command does not store its start, so the end of the command before it is carried
    // along.
    float px = c[1], py = c[2];
    for (int i = 0; i < segments; i++) {
        // Behind the command number come the two control points at 1 to 4 and the end point at 5
        // and 6.
        const float *b = &c[3 + 7 * i];
        QCOMPARE(b[0], 2.f);
        const float end = a0 + sweep * float(i + 1) / float(segments);
        QVERIFY(std::fabs(b[5] - (cx + r * std::cos(end))) < 1e-3f);
        QVERIFY(std::fabs(b[6] - (cy + r * std::sin(end))) < 1e-3f);
        // The curve's middle lies on the circle, on the side the sweep says.
        const float mid = a0 + sweep * (float(i) + 0.5f) / float(segments);
        const float mx = bezierAt(px, b[1], b[3], b[5], 0.5f);
        const float my = bezierAt(py, b[2], b[4], b[6], 0.5f);
        // The middle is what tells a short arc from the long way round, since both share their end
        // points.
        QVERIFY2(
            std::fabs(mx - (cx + r * std::cos(mid))) < r * 1e-3f, qPrintable(QString::number(i)));
        QVERIFY2(
            std::fabs(my - (cy + r * std::sin(mid))) < r * 1e-3f, qPrintable(QString::number(i)));
        px = b[5];
        py = b[6];
    }
}

// Expected paths are written as "closed" or "open" followed by their points, with a bar between
// sub-paths.
void TestNanoShape::flattening_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");

    // The lone point is first and last at once, so it counts as returning to the start and is
    // dropped.
    QTest::newRow("lone move-to: closed, no points") << "move 5 5"
                                                     << "closed";
    QTest::newRow("end within tolerance of the start: closed, last point dropped")
        << "move 0 0; line 10 10; line 10 0; line 0.001 0"
        << "closed 0,0 10,10 10,0";
    // The sign here is opposite to that of triangleArea(): these three points count as +50 in the
    // core and -50 in that helper.
    QTest::newRow("solid, positive area: order kept") << "move 0 0; line 10 10; line 10 0; close"
                                                      << "closed 0,0 10,10 10,0";
    QTest::newRow("solid, negative area: reversed") << "move 0 0; line 10 0; line 10 10; close"
                                                    << "closed 10,10 10,0 0,0";
    // The winding comes after the close because it applies to the sub-path built last. A hole has
    // to run against solid paths, so the order that a solid keeps is turned round here.
    QTest::newRow("hole, positive area: reversed")
        << "move 0 0; line 10 10; line 10 0; close; winding 2"
        << "closed 10,0 10,10 0,0";
    QTest::newRow("hole, negative area: order kept")
        << "move 0 0; line 10 0; line 10 10; close; winding 2"
        << "closed 0,0 10,0 10,10";
    // Two points enclose no area, so there is no direction to correct.
    QTest::newRow("two points: never reversed") << "move 10 0; line 0 0"
                                                << "open 10,0 0,0";
    QTest::newRow("points within tolerance merge") << "move 0 0; line 0.001 0; line 10 0"
                                                   << "open 0,0 10,0";
    QTest::newRow("line without a move: nothing") << "line 5 5"
                                                  << "";
    QTest::newRow("bezier without a point: nothing") << "bezier 1 1 2 2 3 3"
                                                     << "";
    // All control points lie on the line, so the curve is flat enough without being split.
    QTest::newRow("straight bezier: its end point only") << "move 0 0; bezier 1 0 2 0 3 0"
                                                         << "open 0,0 3,0";
    QTest::newRow("two sub-paths") << "move 0 0; line 1 0; move 5 5; line 5 6"
                                   << "open 0,0 1,0 | open 5,5 5,6";
}

// Reads the flattening back through a fill, where each vertex is one remaining point in its final
// order.
void TestNanoShape::flattening()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);

    Canvas canvas(false); // without fringe the fill vertices are the flattened points
    nvgBeginPath(canvas.ctx);
    run(canvas.ctx, script);
    nvgFill(canvas.ctx);
    QCOMPARE(canvas.rec.calls.size(), 1);
    QStringList paths;
    for (const RecordedPath &p : std::as_const(canvas.rec.calls[0].paths)) {
        QStringList words{p.closed ? QStringLiteral("closed") : QStringLiteral("open")};
        for (const NVGvertex &v : p.fill)
            words << num(v.x) + QLatin1Char(',') + num(v.y);
        // A strip beside the fill would mean that a fringe was made, and then the fan's points
        // would no longer be the flattened ones.
        QVERIFY(p.stroke.isEmpty());
        paths << words.join(QLatin1Char(' '));
    }
    QCOMPARE(paths.join(QLatin1String(" | ")), expected);
}

// Each dash is written as start>end in device coordinates, in the order drawn.
void TestNanoShape::dashes_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<float>>("pattern");
    QTest::addColumn<float>("offset");
    QTest::addColumn<QString>("expected");

    const QString line = QStringLiteral("move 0 0; line 20 0");
    QTest::newRow("{4}: 4 on, 4 off")
        << line << QList<float>{4} << 0.f << "0,0>4,0 8,0>12,0 16,0>20,0";
    // One cycle is 8 long; an offset of 6 starts 2 into the gap, so 2 of it remain before the
    // first dash.
    QTest::newRow("{4} offset 6: a gap of 2 first")
        << line << QList<float>{4} << 6.f << "2,0>6,0 10,0>14,0 18,0>20,0";
    // A negative offset is brought into the cycle: -1 + 8 = 7, which leaves 1 of the gap.
    QTest::newRow("{4} offset -1: as offset 7")
        << line << QList<float>{4} << -1.f << "1,0>5,0 9,0>13,0 17,0>20,0";
    // {3, 1, 2} acts as 3 on, 1 off, 2 on, 3 off, 1 on, 2 off, a cycle of 12. The line ends at 20,
    // in the gap that begins at 18.
    QTest::newRow("odd count: repeats with on and off swapped")
        << line << QList<float>{3, 1, 2} << 0.f << "0,0>3,0 4,0>6,0 9,0>10,0 12,0>15,0 16,0>18,0";
    QTest::newRow("pattern restarts on each sub-path")
        << "move 0 0; line 10 0; move 0 5; line 10 5" << QList<float>{4, 2} << 0.f
        << "0,0>4,0 6,0>10,0 0,5>4,5 6,5>10,5";
    // The first dash covers 30 of the 40 units and ends at (0, 10), the gap leads to (0, 5), and
    // the second dash needs the closing side to reach (0, 0). That one has only two points, so it
    // keeps its direction.
    QTest::newRow("closed path walked back to its first point")
        << "move 0 0; line 10 0; line 10 10; line 0 10; close" << QList<float>{30, 5} << 0.f
        << "0,10>0,0 0,5>0,0"; // the first dash turns counter-clockwise, as every solid path
    // A dash of 2 becomes 4 on the device and the line of 10 becomes 20, so three dashes fit, as
    // in the first row.
    QTest::newRow("lengths in user space, scaled to the device")
        << "scale 2 2; move 0 0; line 10 0" << QList<float>{2} << 0.f
        << "0,0>4,0 8,0>12,0 16,0>20,0";
    QTest::newRow("sum 0: solid") << line << QList<float>{0, 0} << 1.f << "0,0>20,0";
    QTest::newRow("a negative length: solid") << line << QList<float>{4, -1} << 0.f << "0,0>20,0";
    QTest::newRow("negative lengths that never end the phase search: solid")
        << line << QList<float>{-1, -1} << 0.5f << "0,0>20,0";
}

// Turns the stroke vertices back into dashes by taking the middle between the two sides at either
// end.
void TestNanoShape::dashes()
{
    QFETCH(QString, script);
    QFETCH(QList<float>, pattern);
    QFETCH(float, offset);
    QFETCH(QString, expected);

    Canvas canvas(false);
    NVGcontext *ctx = canvas.ctx;
    nvgStrokeWidth(ctx, 1);
    // A butt cap adds no length; with another cap the ends found below would lie beyond the dash.
    nvgLineCap(ctx, NVG_BUTT);
    // The context keeps this pointer instead of a copy, so the list has to live until the stroke
    // is done.
    nvgDashArray(ctx, pattern.constData(), int(pattern.size()));
    nvgDashOffset(ctx, offset);
    nvgBeginPath(ctx);
    run(ctx, script);
    nvgStroke(ctx);

    QCOMPARE(canvas.rec.calls.size(), 1);
    // Without fringe a butt cap pair sits on the dash's end points.
    QStringList dashes;
    for (const RecordedPath &p : std::as_const(canvas.rec.calls[0].paths)) {
        // Paths that produced no stroke vertices are not dashes and are left out of the text.
        if (p.stroke.isEmpty())
            continue;
        QVERIFY(!p.closed);
        const int n = int(p.stroke.size());
        auto mid = [](const NVGvertex &a, const NVGvertex &b) -> QString {
            return num((a.x + b.x) / 2) + QLatin1Char(',') + num((a.y + b.y) / 2);
        };
        // The first two vertices are the left and right side of the start, the last two those of
        // the end.
        dashes << mid(p.stroke[0], p.stroke[1]) + QLatin1Char('>')
                + mid(p.stroke[n - 1], p.stroke[n - 2]);
    }
    QCOMPARE(dashes.join(QLatin1Char(' ')), expected);
}

// Patterns, offsets and scales that could make a simple dash loop run without end. Each row gives
// the number of paths that must be drawn per stroke, where 1 means a solid line, and the warnings
// expected in total.
void TestNanoShape::hostileStrokes_data()
{
    // Each stroke must end, and soon: the test's CTest timeout is the bound on time.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<float>>("pattern");
    QTest::addColumn<float>("offset");
    QTest::addColumn<float>("ratio");
    QTest::addColumn<int>("dashes");
    QTest::addColumn<int>("warnings");

    const QString line = QStringLiteral("move 0 0; line 20 0");
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The largest float is about 3.4e38, so the sum of two lengths of 3e38 overflows although each
    // is finite.
    QTest::newRow("finite lengths summing to infinity, negative offset: solid")
        << line << QList<float>{3e38f, 3e38f} << -1.f << 1.f << 1 << 0;
    // An odd pattern is gone through twice to make up a cycle, and 2 x 2e38 is too large for a
    // float.
    QTest::newRow("one length summing to infinity when doubled: solid")
        << line << QList<float>{2e38f} << 0.f << 1.f << 1 << 0;
    QTest::newRow("infinite length: solid") << line << QList<float>{inf, 2} << 0.f << 1.f << 1 << 0;
    QTest::newRow("NaN length: solid") << line << QList<float>{4, nan} << 0.f << 1.f << 1 << 0;
    QTest::newRow("infinite offset: solid") << line << QList<float>{4} << -inf << 1.f << 1 << 0;
    QTest::newRow("NaN offset: solid") << line << QList<float>{4} << nan << 1.f << 1 << 0;
    // The line was stored before the scale and stays 20 long, while the dash lengths shrink to 0,
    // so walking the pattern would make no progress.
    QTest::newRow("path scaled to zero after it was built: solid")
        << line + QStringLiteral("; scale 0 0") << QList<float>{4} << 0.f << 1.f << 1 << 0;
    // Dashes shorter than the point tolerance leave no stroke of their own.
    QTest::newRow("a billion dashes below the tolerance: one warning, the rest solid")
        << QStringLiteral("move 0 0; line 1000000 0") << QList<float>{1e-3f, 1e-3f} << 0.f << 1.f
        << 1 << 1;
    // After 10000 dashes the rest of the line is drawn in one piece, which makes 10001.
    QTest::newRow("a million dashes: 10000, then solid")
        << QStringLiteral("move 0 0; line 1000000 0") << QList<float>{0.5f, 0.5f} << 0.f << 1.f
        << 10001 << 1;
    // Each line alone would need 15000 dashes. The first uses up the limit and adds its solid
    // rest, the second is solid from the start: 10000 + 1 + 1.
    QTest::newRow("the cap counts the sub-paths together")
        << QStringLiteral("move 0 0; line 15000 0; move 0 5; line 15000 5") << QList<float>{0.5f}
        << 0.f << 1.f << 10002 << 1;
    // The last dash runs from 9999 to 9999.5 and is number 10000, so the limit is reached but not
    // passed and there is no warning.
    QTest::newRow("10000 dashes: no cap") << QStringLiteral("move 0 0; line 9999.5 0")
                                          << QList<float>{0.5f} << 0.f << 1.f << 10000 << 0;
    // A ratio of 0 would make the fringe infinite when dividing by it. Three dashes of 4 on a line
    // of 20 show that drawing goes on normally.
    QTest::newRow("device pixel ratio 0: as 1") << line << QList<float>{4} << 0.f << 0.f << 3 << 0;
    QTest::newRow("device pixel ratio NaN: as 1")
        << line << QList<float>{4} << 0.f << nan << 3 << 0;
}

// Round caps and joins are chosen because the number of their segments is calculated from the
// width and ratio, so bad values would show there too.
void TestNanoShape::hostileStrokes()
{
    QFETCH(QString, script);
    QFETCH(QList<float>, pattern);
    QFETCH(float, offset);
    QFETCH(float, ratio);
    QFETCH(int, dashes);
    QFETCH(int, warnings);

    Canvas canvas(true, ratio);
    NVGcontext *ctx = canvas.ctx;
    nvgLineCap(ctx, NVG_ROUND);
    nvgLineJoin(ctx, NVG_ROUND);
    nvgDashArray(ctx, pattern.constData(), int(pattern.size()));
    nvgDashOffset(ctx, offset);
    nvgBeginPath(ctx);
    run(ctx, script);
    // Twice: the second stroke of the context says nothing new.
    nvgStroke(ctx);
    // The expected number of warnings is for both strokes together, so a warning repeated by this
    // call fails the test.
    nvgStroke(ctx);

    QCOMPARE(canvas.rec.calls.size(), 2);
    for (const RecordedCall &call : std::as_const(canvas.rec.calls)) {
        // Checked on its own as well as through the vertices, because the renderer also receives
        // the fringe as a separate value.
        QVERIFY(std::isfinite(call.fringe) && call.fringe > 0);
        QVERIFY(std::isfinite(call.strokeWidth));
        int drawn = 0;
        for (const RecordedPath &p : call.paths) {
            if (p.stroke.isEmpty())
                continue;
            drawn++;
            for (const NVGvertex &v : p.stroke)
                QVERIFY(std::isfinite(v.x) && std::isfinite(v.y));
        }
        // Holds for both strokes, so the count of dashes must start again with each one.
        QCOMPARE(drawn, dashes);
    }
    QCOMPARE(canvas.rec.warnings.size(), warnings);
}

void TestNanoShape::fillThenStrokeFlattensOnce()
{
    Canvas canvas(false);
    NVGcontext *ctx = canvas.ctx;
    nvgBeginPath(ctx);
    nvgRect(ctx, 0, 0, 10, 10);
    nvgFill(ctx);
    // Move a corner behind the core's back: a stroke that reuses the flattened path misses it,
    // a dashed stroke flattens anew and sees it.
    float *commands = nullptr;
    nvgInternalCommands(ctx, &commands);
    // The rectangle begins with a move of 3 values; at 3 stands the line command, at 4 its x and
    // at 5 its y. The corner (0, 10) becomes (0, 30).
    commands[5] = 30; // the y of the second point
    nvgStroke(ctx);
    // Longer than the whole outline, so the stroke still looks unbroken; its purpose is to make
    // the core flatten the path for dashing.
    static const float pattern[] = {1000};
    nvgDashArray(ctx, pattern, 1);
    nvgStroke(ctx);
    QCOMPARE(canvas.rec.calls.size(), 3);
    QCOMPARE(canvas.rec.calls[0].bounds[3], 10.f);
    auto maxY = [](const RecordedCall &call) {
        float m = -1e9f;
        for (const RecordedPath &p : call.paths)
            for (const NVGvertex &v : p.stroke)
                m = std::max(m, v.y);
        return m;
    };
    // The unmoved edge at y = 10 plus half the default width of 1. Had the core read the changed
    // command, the value would be about 30.
    QCOMPARE(maxY(canvas.rec.calls[1]), 10.5f);
    QVERIFY(maxY(canvas.rec.calls[2]) > 29.f);
}

// Gives the width and alpha that must reach the renderer after the transform, the limits and the
// device-pixel ratio have been applied.
void TestNanoShape::strokeWidth_data()
{
    QTest::addColumn<float>("width");
    QTest::addColumn<float>("scale");
    QTest::addColumn<float>("ratio");
    QTest::addColumn<float>("globalAlpha");
    QTest::addColumn<float>("expectedWidth");
    QTest::addColumn<float>("expectedAlpha");

    // A line thinner than the fringe is drawn one fringe wide and faded by the square of the
    // ratio: (0.5 / 1) squared is 0.25.
    QTest::newRow("0.5 device pixels: 1 wide, alpha x 0.25")
        << 0.5f << 1.f << 1.f << 1.f << 1.f << 0.25f;
    QTest::newRow("2 pixels: as given") << 2.f << 1.f << 1.f << 1.f << 2.f << 1.f;
    QTest::newRow("above 200: 200") << 300.f << 1.f << 1.f << 1.f << 200.f << 1.f;
    // The limit applies after scaling: 100 x 3 = 300 is cut to 200, though the width that was set
    // is below the limit.
    QTest::newRow("scaled above 200: 200") << 100.f << 3.f << 1.f << 1.f << 200.f << 1.f;
    QTest::newRow("scaled by the transform") << 10.f << 0.5f << 1.f << 1.f << 5.f << 1.f;
    // The fringe is 0.5 here, so a width of 0.25 is half of it and fades just as 0.5 does at ratio
    // 1.
    QTest::newRow("ratio 2: half the fringe") << 0.25f << 1.f << 2.f << 1.f << 0.5f << 0.25f;
    QTest::newRow("global alpha") << 2.f << 1.f << 1.f << 0.5f << 2.f << 0.5f;
    QTest::newRow("zero width: a fringe wide, invisible") << 0.f << 1.f << 1.f << 1.f << 1.f << 0.f;
    QTest::newRow("not a number: as zero")
        << std::numeric_limits<float>::quiet_NaN() << 1.f << 1.f << 1.f << 1.f << 0.f;
}

// Checks the width twice, as the number passed to the renderer and as the real extent of the
// vertices, since the two could drift apart.
void TestNanoShape::strokeWidth()
{
    QFETCH(float, width);
    QFETCH(float, scale);
    QFETCH(float, ratio);
    QFETCH(float, globalAlpha);
    QFETCH(float, expectedWidth);
    QFETCH(float, expectedAlpha);

    Canvas canvas(true, ratio);
    NVGcontext *ctx = canvas.ctx;
    nvgScale(ctx, scale, scale);
    nvgStrokeWidth(ctx, width);
    nvgGlobalAlpha(ctx, globalAlpha);
    nvgStrokeColor(ctx, nvgRGBAf(1, 0, 0, 1));
    nvgBeginPath(ctx);
    nvgMoveTo(ctx, 0, 0);
    nvgLineTo(ctx, 50, 0);
    nvgStroke(ctx);
    QCOMPARE(canvas.rec.calls.size(), 1);
    const RecordedCall &call = canvas.rec.calls[0];
    QCOMPARE(call.strokeWidth, expectedWidth);
    QCOMPARE(call.fringe, 1.f / ratio);
    QCOMPARE(call.paint.innerColor.a, expectedAlpha);
    // Both colours of the paint must fade; a plain colour is a paint whose inner and outer colours
    // are equal.
    QCOMPARE(call.paint.outerColor.a, expectedAlpha);
    QCOMPARE(call.paint.innerColor.r, 1.f);
    // The stroke is drawn as wide as reported: its half width plus half a fringe either side.
    float maxY = 0;
    for (const NVGvertex &v : call.paths[0].stroke)
        maxY = std::max(maxY, v.y);
    // The line lies on y = 0, so the largest y is the reach to one side: for width 2 at ratio 1
    // that is 1 + 0.5 = 1.5.
    QCOMPARE(maxY, expectedWidth / 2 + call.fringe / 2);
}

// The expected sums are start cap + inner corner + end cap for open paths, and corners + 2 for
// closed ones. Caps are 0 butt, 1 round and 2 square; joins are 1 round, 3 bevel and 4 miter.
void TestNanoShape::strokeVertexCounts_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("join");
    QTest::addColumn<int>("expected");

    // Width 10 with a fringe of 1: a half circle has 6 segments.
    const QString right = QStringLiteral("move 0 0; line 50 0; line 50 50");
    const QString left = QStringLiteral("move 0 0; line 50 0; line 50 -50");
    const QString square = QStringLiteral("move 0 0; line 40 0; line 40 40; line 0 40; close");
    // A butt cap takes two pairs of vertices, one of them for its fringe, and a mitred corner a
    // single pair.
    QTest::newRow("butt caps, miter join") << right << 0 << 4 << 4 + 2 + 4;
    QTest::newRow("square caps, miter join") << right << 2 << 4 << 4 + 2 + 4;
    // Six segments need 6 pairs of vertices, and the pair where the cap meets the line makes 14.
    QTest::newRow("round caps, miter join") << right << 1 << 4 << 14 + 2 + 14;
    // Only the pair of the corner is left, so an unknown cap must not be taken for a butt cap.
    QTest::newRow("unknown cap: none") << right << 7 << 4 << 2;
    // Left and right turns have separate rows because the inner and outer side change places; the
    // number of vertices has to stay the same.
    QTest::newRow("bevel join, right turn") << right << 0 << 3 << 4 + 8 + 4;
    QTest::newRow("bevel join, left turn") << left << 0 << 3 << 4 + 8 + 4;
    QTest::newRow("round join, right turn") << right << 0 << 1 << 4 + 10 + 4;
    QTest::newRow("round join, left turn") << left << 0 << 1 << 4 + 10 + 4;
    // Four corners of one pair each, and the first pair again to close the strip. A closed path
    // has no caps, so the cap setting in the next two rows makes no difference.
    QTest::newRow("closed, miter") << square << 0 << 4 << 4 * 2 + 2;
    QTest::newRow("closed, bevel") << square << 1 << 3 << 4 * 8 + 2;
    QTest::newRow("closed, round") << square << 1 << 1 << 4 * 10 + 2;
    // The line turns back almost on itself, and a mitred tip would be about 100 times the line
    // width, far beyond the limit of 10.
    QTest::newRow("miter beyond its limit: bevelled")
        << "move 0 0; line 50 0; line 0 1" << 0 << 4 << 4 + 8 + 4;
}

void TestNanoShape::strokeVertexCounts()
{
    QFETCH(QString, script);
    QFETCH(int, cap);
    QFETCH(int, join);
    QFETCH(int, expected);

    Canvas canvas;
    NVGcontext *ctx = canvas.ctx;
    nvgStrokeWidth(ctx, 10);
    nvgLineCap(ctx, cap);
    nvgLineJoin(ctx, join);
    nvgBeginPath(ctx);
    run(ctx, script);
    nvgStroke(ctx);
    QCOMPARE(canvas.rec.calls.size(), 1);
    QCOMPARE(canvas.rec.calls[0].paths.size(), 1);
    QCOMPARE(canvas.rec.calls[0].paths[0].stroke.size(), expected);
    // A stroke delivers its vertices in the strip alone.
    QVERIFY(canvas.rec.calls[0].paths[0].fill.isEmpty());
}

// Compares what is really covered with the area known from geometry, so errors in shape show up
// that a count of vertices would miss.
void TestNanoShape::area_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("stroke");
    QTest::addColumn<bool>("antialias");
    QTest::addColumn<double>("expected");

    const double pi = M_PI;
    QTest::newRow("rect") << "rect 10 10 308 76" << false << false << 308.0 * 76;
    // The fringe must not change the size of the shape: what the fan loses by drawing back from
    // the edge, the weighted fringe has to give back.
    QTest::newRow("rect, fringe weighted") << "rect 10 10 308 76" << false << true << 308.0 * 76;
    QTest::newRow("circle") << "circle 150 150 100" << false << false << pi * 100 * 100;
    QTest::newRow("circle, fringe weighted")
        << "circle 150 150 100" << false << true << pi * 100 * 100;
    // Each corner loses the part of a radius-sized square outside its quarter circle. Together
    // that is (4 - pi) x 20 x 20, about 343, from 23408.
    QTest::newRow("rounded rect") << "rrect 10 10 308 76 20" << false << false
                                  << 308.0 * 76 - (4 - pi) * 400;
    QTest::newRow("rounded rect, fringe weighted")
        << "rrect 10 10 308 76 20" << false << true << 308.0 * 76 - (4 - pi) * 400;
    QTest::newRow("straight stroke") << "move 10 10; line 110 10" << true << false << 100.0 * 4;
    // Rotation keeps length and width, so the area must still be 400 although no side follows an
    // axis any more.
    QTest::newRow("rotated stroke")
        << "rotate 0.5; move 10 10; line 110 10" << true << false << 100.0 * 4;
}

void TestNanoShape::area()
{
    QFETCH(QString, script);
    QFETCH(bool, stroke);
    QFETCH(bool, antialias);
    QFETCH(double, expected);

    Canvas canvas;
    NVGcontext *ctx = canvas.ctx;
    // Turns the fringe off for this state only; the context itself was created with edge
    // anti-aliasing.
    nvgShapeAntiAlias(ctx, antialias ? 1 : 0);
    nvgStrokeWidth(ctx, 4);
    nvgBeginPath(ctx);
    run(ctx, script);
    if (stroke)
        nvgStroke(ctx);
    else
        nvgFill(ctx);
    QCOMPARE(canvas.rec.calls.size(), 1);
    const double actual = coveredArea(canvas.rec.calls[0]);
    // One per cent leaves room for flattening: the polygon that replaces a circle is slightly
    // smaller, and for radius 100 about 314 of 31416 may be missing.
    QVERIFY2(std::fabs(actual - expected) < expected * 0.01,
        qPrintable(QStringLiteral("%1, expected %2").arg(actual).arg(expected)));
}

// Lists the source and destination factors for each operation. The last two rows show that 2 is
// the factor one and 1 is zero.
void TestNanoShape::compositeOperations_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("src");
    QTest::addColumn<int>("dst");

    QTest::newRow("0 source-over") << 0 << 2 << 128;
    QTest::newRow("1 source-in") << 1 << 256 << 1;
    QTest::newRow("2 source-out") << 2 << 512 << 1;
    QTest::newRow("3 atop") << 3 << 256 << 128;
    QTest::newRow("4 destination-over") << 4 << 512 << 2;
    QTest::newRow("5 destination-in") << 5 << 1 << 64;
    QTest::newRow("6 destination-out") << 6 << 1 << 128;
    QTest::newRow("7 destination-atop") << 7 << 512 << 64;
    QTest::newRow("8 lighter") << 8 << 2 << 2;
    QTest::newRow("9 copy") << 9 << 2 << 1;
    QTest::newRow("10 xor") << 10 << 512 << 128;
    // Numbers outside the known range, above or below, give the same factors as copy instead of
    // leaving the state unset.
    QTest::newRow("11: one, zero") << 11 << 2 << 1;
    QTest::newRow("-1: one, zero") << -1 << 2 << 1;
}

void TestNanoShape::compositeOperations()
{
    QFETCH(int, op);
    QFETCH(int, src);
    QFETCH(int, dst);
    Canvas canvas;
    nvgGlobalCompositeOperation(canvas.ctx, op);
    // Nothing has been saved, so the current state is the first on the stack.
    const NVGcompositeOperationState s = canvas.ctx->states[0].compositeOperation;
    QCOMPARE(s.srcRGB, src);
    QCOMPARE(s.dstRGB, dst);
    // The same pair must apply to alpha, as this call does not set separate factors for it.
    QCOMPARE(s.srcAlpha, src);
    QCOMPARE(s.dstAlpha, dst);
}

// Hue is measured in turns, so 0 is red, 1/3 green and 2/3 blue. Alpha is given from 0 to 255,
// while the result runs from 0 to 1.
void TestNanoShape::hsla_data()
{
    QTest::addColumn<float>("h");
    QTest::addColumn<float>("s");
    QTest::addColumn<float>("l");
    QTest::addColumn<int>("a");
    QTest::addColumn<QList<float>>("rgba");

    QTest::newRow("grey") << 0.f << 0.f << 0.5f << 255 << QList<float>{0.5f, 0.5f, 0.5f, 1};
    QTest::newRow("red") << 0.f << 1.f << 0.5f << 255 << QList<float>{1, 0, 0, 1};
    QTest::newRow("green") << 1.f / 3 << 1.f << 0.5f << 255 << QList<float>{0, 1, 0, 1};
    // -2/3 + 1 = 1/3, the same hue as in the row above.
    QTest::newRow("negative hue wraps: green")
        << -2.f / 3 << 1.f << 0.5f << 255 << QList<float>{0, 1, 0, 1};
    QTest::newRow("hue above 1 wraps: blue")
        << 5.f / 3 << 1.f << 0.5f << 255 << QList<float>{0, 0, 1, 1};
    // l + s - ls = 0.75 + 1 - 0.75 = 1 is the upper value and 2l - 1 = 0.5 the lower. Red takes
    // the upper one and the other two channels the lower.
    QTest::newRow("light: m2 from l + s - ls")
        << 0.f << 1.f << 0.75f << 255 << QList<float>{1, 0.5f, 0.5f, 1};
    // Saturation is cut to 1 and lightness to 0, which makes any hue black; alpha passes through
    // unchanged.
    QTest::newRow("clamped saturation and lightness: black")
        << 0.2f << 2.f << -1.f << 128 << QList<float>{0, 0, 0, 128 / 255.f};
}

void TestNanoShape::hsla()
{
    QFETCH(float, h);
    QFETCH(float, s);
    QFETCH(float, l);
    QFETCH(int, a);
    QFETCH(QList<float>, rgba);
    const NVGcolor c = nvgHSLA(h, s, l, (unsigned char)a);
    const float actual[] = {c.r, c.g, c.b, c.a};
    for (int i = 0; i < 4; i++)
        QVERIFY2(std::fabs(actual[i] - rgba[i]) < 1e-4f,
            qPrintable(QStringLiteral("channel %1: %2").arg(i).arg(double(actual[i]))));
}

void TestNanoShape::linearGradientWithEqualPoints()
{
    // The null context shows that the gradient is calculated from its arguments alone.
    const NVGpaint p = nvgLinearGradient(nullptr, 3, 4, 3, 4, nvgRGBf(1, 0, 0), nvgRGBf(0, 0, 1));
    // Equal points have no direction, so the gradient falls back to running down the y axis. Its
    // origin is moved back by 1e5 from the start point, which makes 4 - 1e5.
    const float xform[] = {1, 0, 0, 1, 3, 4 - 1e5f};
    for (int i = 0; i < 6; i++)
        QCOMPARE(p.xform[i], xform[i]);
    QCOMPARE(p.extent[0], 1e5f);
    QCOMPARE(p.extent[1], 1e5f);
    // The feather is the distance between the points but at least 1, so a distance of 0 cannot
    // lead to a division by zero later.
    QCOMPARE(p.feather, 1.f);
    QCOMPARE(p.radius, 0.f);
    QCOMPARE(p.image, 0);

    // The distance is 50 and the direction (0.6, 0.8). Half the distance, 25, is added to the
    // large extent, so the soft edge spans exactly the two points.
    const NVGpaint q = nvgLinearGradient(nullptr, 0, 0, 30, 40, nvgRGBf(1, 0, 0), nvgRGBf(0, 0, 1));
    QCOMPARE(q.feather, 50.f);
    QCOMPARE(q.extent[1], 1e5f + 25.f);
    QCOMPARE(q.xform[0], 0.8f); // (uy, -ux, ux, uy)
    QCOMPARE(q.xform[1], -0.6f);
}

// The six values map x to t0 x + t2 y + t4 and y to t1 x + t3 y + t5. Whether a matrix can be
// inverted depends on t0 t3 - t2 t1.
void TestNanoShape::transformInverse_data()
{
    QTest::addColumn<QList<float>>("t");
    QTest::addColumn<int>("result");

    QTest::newRow("determinant 1e-7: identity") << QList<float>{1e-7f, 0, 0, 1, 5, 5} << 0;
    // The size of the determinant counts, not its sign: 0 x 0 - 1 x 1e-7 is negative and just as
    // close to zero.
    QTest::newRow("determinant -1e-7: identity") << QList<float>{0, 1e-7f, 1, 0, 5, 5} << 0;
    QTest::newRow("determinant 2e-6: inverted") << QList<float>{2e-6f, 0, 0, 1, 0, 0} << 1;
    // The determinant is 0 x 0 - (-3) x 2 = 6. The point (3, -4) goes to (19, 5), and the inverse
    // has to bring it back.
    QTest::newRow("rotated, scaled, moved") << QList<float>{0, 2, -3, 0, 7, -1} << 1;
}

void TestNanoShape::transformInverse()
{
    QFETCH(QList<float>, t);
    QFETCH(int, result);
    // Filled with 9 so that a result left unwritten cannot pass for the identity.
    float inv[6] = {9, 9, 9, 9, 9, 9};
    QCOMPARE(nvgTransformInverse(inv, t.constData()), result);
    if (result == 0) {
        const float identity[] = {1, 0, 0, 1, 0, 0};
        for (int i = 0; i < 6; i++)
            QCOMPARE(inv[i], identity[i]);
        // A matrix that counts as singular has no way back, so there is no round trip to check.
        return;
    }
    // inverse after t maps points back
    const float points[][2] = {{0, 0}, {3, -4}, {100, 20}};
    for (const auto &p : points) {
        float x, y, bx, by;
        nvgTransformPoint(&x, &y, t.constData(), p[0], p[1]);
        nvgTransformPoint(&bx, &by, inv, x, y);
        // The tolerance grows with the coordinate, from 0.001 near zero to 0.1 at 100, as float
        // rounding does.
        QVERIFY(std::fabs(bx - p[0]) < 1e-3f * std::max(1.f, std::fabs(p[0])));
        QVERIFY(std::fabs(by - p[1]) < 1e-3f * std::max(1.f, std::fabs(p[1])));
    }
}

void TestNanoShape::stateStack()
{
    Canvas canvas;
    NVGcontext *ctx = canvas.ctx;
    // The stack starts with one state, so 31 saves fill it and the last nine find no room.
    for (int i = 1; i <= 40; i++) {
        nvgSave(ctx);
        nvgStrokeWidth(ctx, float(i));
    }
    QCOMPARE(ctx->nstates, 32);
    // Saves beyond the 32nd did nothing: the top state took every later width.
    QCOMPARE(ctx->states[31].strokeWidth, 40.f);
    // Set after the 30th save and then covered by the next one, so later widths must not have
    // reached it.
    QCOMPARE(ctx->states[30].strokeWidth, 30.f);
    // More restores than there are saved states: the surplus ones must leave the first state in
    // place.
    for (int i = 0; i < 40; i++)
        nvgRestore(ctx);
    QCOMPARE(ctx->nstates, 1);
    QCOMPARE(ctx->states[0].strokeWidth, 1.f);

    // A saved state keeps the caller's dash array pointer, not a copy.
    static const float pattern[] = {1, 2};
    nvgDashArray(ctx, pattern, 2);
    // The new state starts as a copy of the one below, including its dash pointer.
    nvgSave(ctx);
    QCOMPARE(ctx->states[1].dashArray, pattern);
    // Resets the top state to the defaults without taking it off the stack, so the checks still
    // read the second entry.
    nvgReset(ctx);
    QCOMPARE(ctx->states[1].dashArray, nullptr);
    QCOMPARE(ctx->states[1].lineJoin, int(NVG_MITER));
    QCOMPARE(ctx->states[1].miterLimit, 10.f);
    // A negative extent means that no scissor is set.
    QCOMPARE(ctx->states[1].scissor.extent[0], -1.f);
    QCOMPARE(ctx->states[1].fill.innerColor.a, 1.f);
    QCOMPARE(ctx->states[1].stroke.innerColor.r, 0.f);
}

// Needs no window or display, because drawing ends at the recorder.
QTEST_GUILESS_MAIN(TestNanoShape)
#include "tst_nanoshape.moc"
