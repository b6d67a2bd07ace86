// One path tessellated into triangles per iteration: the rasteriser core (with its anti-aliasing
// fringe) next to what Qt Quick Shapes' geometry renderer runs for the same job: qTriangulate for
// fills, QTriangulatingStroker (after QDashedStrokeProcessor for dashes) for strokes.

#include "benchratio.h"
#include "nanoshape.h"

#include <QPainterPath>
#include <QPen>
#include <QtGui/private/qtriangulatingstroker_p.h>
#include <QtGui/private/qtriangulator_p.h>
#include <QtGui/private/qvectorpath_p.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Reaches the render callbacks as their first argument, through params.userPtr. They only add up
// vertices and draw nothing, so the time measured is that of the tessellation.
struct Counter
{
    long long vertices = 0;
};

// A filled path brings two lists: the fill itself and, in nstroke, the anti-aliasing fringe around
// it. Both count as output.
void countFill(void *u, NVGpaint *, NVGcompositeOperationState, NVGscissor *, float, const float *,
    const NVGpath *paths, int npaths)
{
    for (int i = 0; i < npaths; i++)
        static_cast<Counter *>(u)->vertices += paths[i].nfill + paths[i].nstroke;
}

void countStroke(void *u, NVGpaint *, NVGcompositeOperationState, NVGscissor *, float, float,
    const NVGpath *paths, int npaths)
{
    for (int i = 0; i < npaths; i++)
        static_cast<Counter *>(u)->vertices += paths[i].nstroke;
}

// The shapes, as point lists shared by both sides.
std::vector<QPointF> starPoints()
{
    // Ten corners 36 degrees apart, by turns at radius 100 and 40 around (150, 150). i = 0 points
    // straight up, to (150, 50); i = 1 is an inner corner near (173.5, 117.6).
    std::vector<QPointF> pts;
    for (int i = 0; i < 10; i++) {
        const double r = (i % 2) ? 40.0 : 100.0;
        const double a = -M_PI / 2 + i * M_PI / 5;
        pts.emplace_back(150 + r * std::cos(a), 150 + r * std::sin(a));
    }
    return pts;
}

std::vector<QPointF> polylinePoints()
{
    // A sine wave with a zigzag of 6 up and down on it: y is 194 at i = 0 and about 210 at i = 1.
    // The zigzag is steeper than the wave, so the line turns at each inner point and the stroker
    // has a join to make there.
    std::vector<QPointF> pts;
    for (int i = 0; i < 1000; i++)
        pts.emplace_back(i * 0.8, 200 + 80 * std::sin(i * 0.05) + ((i % 2) ? 6 : -6));
    return pts;
}

// The order carries meaning: caseName() indexes its table by it, main loops from the first to the
// last, and the goal is chosen by c <= FillCircle. A new fill belongs before the strokes.
enum Case { FillRRect, FillCircle, StrokeRRect, StrokeStar, StrokePolyline, StrokePolylineDash };

const char *caseName(int c)
{
    static const char *names[] = {"fill_rrect", "fill_circle", "stroke_rrect", "stroke_star",
        "stroke_polyline", "stroke_polyline_dash"};
    // No range check: a case added to the enum needs its name at the same position in the table.
    return names[c];
}

void BM_Core(benchmark::State &state, int c)
{
    Counter counter;
    NVGparams params{};
    params.userPtr = &counter;
    params.edgeAntiAlias = 1;
    params.renderFill = &countFill;
    params.renderStroke = &countStroke;
    NVGcontext *ctx = nvgCreateInternal(&params);
    // One frame spans all iterations; nvgBeginPath drops the previous shape each time. The pixel
    // ratio of 1 keeps the sizes below in pixels.
    nvgBeginFrame(ctx, 1000, 1000, 1);
    const std::vector<QPointF> star = starPoints();
    const std::vector<QPointF> polyline = polylinePoints();
    // Lengths in pixels, for the stroke width of 3 set below: 6 drawn, 3 left out. They have to
    // change along with that width.
    static const float dashes[] = {2 * 3, 1 * 3}; // {2, 1} in stroke widths

    for (auto _ : state) {
        nvgBeginPath(ctx);
        switch (c) {
        case FillRRect:
        case StrokeRRect:
            nvgRoundedRect(ctx, 10, 10, 308, 76, 20);
            break;
        case FillCircle:
            nvgCircle(ctx, 150, 150, 100);
            break;
        case StrokeStar:
            nvgMoveTo(ctx, float(star[0].x()), float(star[0].y()));
            for (size_t i = 1; i < star.size(); i++)
                nvgLineTo(ctx, float(star[i].x()), float(star[i].y()));
            nvgClosePath(ctx);
            break;
        case StrokePolyline:
        case StrokePolylineDash:
            nvgMoveTo(ctx, float(polyline[0].x()), float(polyline[0].y()));
            for (size_t i = 1; i < polyline.size(); i++)
                nvgLineTo(ctx, float(polyline[i].x()), float(polyline[i].y()));
            break;
        }
        switch (c) {
        case FillRRect:
        case FillCircle:
            nvgFill(ctx);
            break;
        case StrokeRRect:
            nvgStrokeWidth(ctx, 0.5f);
            nvgStroke(ctx);
            break;
        case StrokeStar:
            nvgStrokeWidth(ctx, 2);
            nvgStroke(ctx);
            break;
        case StrokePolyline:
        case StrokePolylineDash:
            nvgStrokeWidth(ctx, 3);
            nvgLineJoin(ctx, NVG_ROUND);
            // A null pointer with a count of 0 asks for the solid line, so both polyline cases
            // share this branch.
            nvgDashArray(
                ctx, c == StrokePolylineDash ? dashes : nullptr, c == StrokePolylineDash ? 2 : 0);
            nvgStroke(ctx);
            break;
        }
    }
    nvgDeleteInternal(ctx);
    state.SetItemsProcessed(state.iterations());
    // The sum runs over all iterations; divided by their number it is the vertices of one shape,
    // to be read next to Qt's count.
    state.counters["vertices"] = benchmark::Counter(
        double(counter.vertices) / double(state.iterations()), benchmark::Counter::kDefaults);
}

// Uses the same coordinates, radii and widths as BM_Core, and builds its path inside the loop as
// that does, so both times include it. The strokers stay outside and are reused, like the core's
// context.
void BM_Qt(benchmark::State &state, int c)
{
    const std::vector<QPointF> star = starPoints();
    const std::vector<QPointF> polyline = polylinePoints();
    QTriangulatingStroker stroker;
    QDashedStrokeProcessor dashStroker;
    // Holds every shape whole (the polyline ends at x = 799.2), so that clipping does not spare Qt
    // any work.
    const QRectF clip(0, 0, 1000, 1000);
    long long vertices = 0;

    for (auto _ : state) {
        QPainterPath path;
        switch (c) {
        case FillRRect:
        case StrokeRRect:
            path.addRoundedRect(QRectF(10, 10, 308, 76), 20, 20);
            break;
        case FillCircle:
            path.addEllipse(QPointF(150, 150), 100, 100);
            break;
        case StrokeStar:
            path.moveTo(star[0]);
            for (size_t i = 1; i < star.size(); i++)
                path.lineTo(star[i]);
            path.closeSubpath();
            break;
        case StrokePolyline:
        case StrokePolylineDash:
            path.moveTo(polyline[0]);
            for (size_t i = 1; i < polyline.size(); i++)
                path.lineTo(polyline[i]);
            break;
        }
        switch (c) {
        case FillRRect:
        case FillCircle: {
            // The vertices are a flat list of x and y values, hence the half; the same goes for
            // vertexCount() of the stroker below.
            const QTriangleSet ts = qTriangulate(path, QTransform(), 1, true);
            vertices += ts.vertices.size() / 2;
            break;
        }
        case StrokeRRect:
        case StrokeStar:
        case StrokePolyline: {
            // Has to match the widths BM_Core sets: 0.5 for the rectangle, 2 for the star, 3 for
            // the polyline.
            const qreal width = c == StrokeRRect ? 0.5 : (c == StrokeStar ? 2 : 3);
            QPen pen(Qt::black, width, Qt::SolidLine, Qt::FlatCap,
                c == StrokePolyline ? Qt::RoundJoin : Qt::MiterJoin);
            stroker.process(qtVectorPathForPath(path), pen, clip, QPainter::Antialiasing);
            vertices += stroker.vertexCount() / 2;
            break;
        }
        case StrokePolylineDash: {
            QPen pen(Qt::black, 3, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
            // Qt takes dashes in pen widths: {2, 1} at width 3 is 6 drawn and 3 left out, the
            // lengths BM_Core passes in pixels.
            pen.setDashPattern({2, 1});
            dashStroker.process(qtVectorPathForPath(path), pen, clip, QPainter::Antialiasing);
            // Only points into the dash processor's buffers and copies nothing, so the stroker
            // must be done with it before the next dashStroker.process().
            const QVectorPath dashed(
                dashStroker.points(), dashStroker.elementCount(), dashStroker.elementTypes(), 0);
            stroker.process(dashed, pen, clip, QPainter::Antialiasing);
            vertices += stroker.vertexCount() / 2;
            break;
        }
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["vertices"] = benchmark::Counter(
        double(vertices) / double(state.iterations()), benchmark::Counter::kDefaults);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Registers the two sides of a case one after the other, so that they also run close together.
    // The temporary string lives until the call returns, and the library keeps its own copy of the
    // name.
    for (int c = FillRRect; c <= StrokePolylineDash; c++) {
        benchmark::RegisterBenchmark((std::string("BM_Core_") + caseName(c)).c_str(), BM_Core, c)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(3);
        benchmark::RegisterBenchmark((std::string("BM_Qt_") + caseName(c)).c_str(), BM_Qt, c)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(3);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Ratio = Qt's time / the core's time: above 1 the core is faster.
    double logSum = 0;
    int n = 0;
    std::printf("\ncase                    core us    qt us   ratio   goal\n");
    for (int c = FillRRect; c <= StrokePolylineDash; c++) {
        // The slash ends the name, which goes on with the repetition count: without it
        // "stroke_polyline" is also the beginning of "stroke_polyline_dash".
        const double core
            = reporter.find(QStringLiteral("BM_Core_%1/").arg(QLatin1String(caseName(c)))).time;
        const double qt
            = reporter.find(QStringLiteral("BM_Qt_%1/").arg(QLatin1String(caseName(c)))).time;
        // A case that lacks a figure on either side, for instance one left out by a benchmark
        // filter, gets no row and no part in the mean.
        if (core <= 0 || qt <= 0)
            continue;
        const double ratio = qt / core;
        // Fills must be twice as fast as Qt, strokes may be somewhat slower. With 5 us for the
        // core and 8 us for Qt the ratio is 1.60: met for a stroke, missed for a fill.
        const double goal = c <= FillCircle ? 2.0 : 0.8;
        std::printf("%-22s %8.2f %8.2f %7.2f %6.1f %s\n", caseName(c), core, qt, ratio, goal,
            ratio >= goal ? "met" : "MISSED");
        // Summed as logarithms for the geometric mean, in which a gain and an equal loss cancel
        // out: ratios of 2 and 0.5 give 1.00, where a plain average would give 1.25.
        logSum += std::log(ratio);
        n++;
    }
    if (n > 0)
        std::printf("geometric mean of the ratios: %.2f\n", std::exp(logSum / n));
    benchmark::Shutdown();
    return 0;
}
