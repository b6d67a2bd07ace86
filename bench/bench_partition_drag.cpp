// The partition panel during a window drag, offscreen with two screens: the view's drag handler
// fed a fixed path of 1,000 pointer positions across its cells, next to the plain floor for the
// same path: a hit test of the same cell rectangles and one geometry change of a plain window
// per event.

#include "benchratio.h"
#include "lvpartitionview.h"
#include "lvplatformnotifications.h"
#include "torvelrectshape.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int PathLength = 1000;

struct Rig
{
    std::unique_ptr<LvPartitionView> view;
    std::unique_ptr<QWindow> plain;
    QList<QPointF> path;
    QList<QRectF> cells; // global

    bool open()
    {
        if (QGuiApplication::screens().size() != 2)
            return false;
        view = std::make_unique<LvPartitionView>(nullptr);
        view->setTargetScreen(QGuiApplication::screens().constFirst());
        view->setType(LvPartitionView::PartitionTypeHorizontal_2_2);
        view->setActive(true);
        Q_EMIT LvPlatformNotifications::instance()->activeAppDragged(1, QPointF(1000, 500));
        if (!view->isVisible())
            return false;
        const QPointF origin(view->position());
        for (const TorvelRectShape *cell : view->cellItems())
            cells.append(QRectF(origin + cell->position(), cell->size()));
        // Across the panel and back, up and down through both rows of cells and the margins.
        const QRectF panel(origin, QSizeF(view->size()));
        for (int i = 0; i < PathLength; ++i) {
            const double t = double(i % 500) / 500;
            const double x
                = i < 500 ? panel.left() + t * panel.width() : panel.right() - t * panel.width();
            const double y = panel.top() + double((i * 7) % 101);
            path.append(QPointF(x, y));
        }
        plain = std::make_unique<QWindow>();
        plain->setGeometry(0, 0, 200, 100);
        plain->show();
        return true;
    }
    // The windows go before the application does.
    void close()
    {
        view.reset();
        plain.reset();
    }
};

Rig &rig()
{
    static Rig r;
    return r;
}

void BM_PlainDrag(benchmark::State &state)
{
    Rig &r = rig();
    int hits = 0;
    for (auto _ : state) {
        for (const QPointF &point : std::as_const(r.path)) {
            QRectF target;
            for (const QRectF &cell : std::as_const(r.cells)) {
                if (cell.contains(point))
                    target = cell;
            }
            hits += target.isValid();
            r.plain->setGeometry(int(point.x()), int(point.y()), 200, 100);
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * PathLength);
}

void BM_ViewDrag(benchmark::State &state)
{
    Rig &r = rig();
    LvPlatformNotifications *notifications = LvPlatformNotifications::instance();
    for (auto _ : state) {
        for (const QPointF &point : std::as_const(r.path))
            Q_EMIT notifications->activeAppDragged(1, point);
    }
    state.SetItemsProcessed(state.iterations() * PathLength);
}

BENCHMARK(BM_PlainDrag)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ViewDrag)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace

int main(int argc, char **argv)
{
    // Two 1920x1080 screens side by side on the offscreen platform.
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"screens": [
        {"name": "OFF0", "x": 0, "y": 0, "width": 1920, "height": 1080,
         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "OFF1", "x": 1920, "y": 0, "width": 1920, "height": 1080,
         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    if (!rig().open()) {
        std::fprintf(stderr, "bench_partition_drag: the panel did not open on two screens\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plain = reporter.find(QStringLiteral("BM_PlainDrag")).counter("items_per_second");
    const double ours = reporter.find(QStringLiteral("BM_ViewDrag")).counter("items_per_second");
    rig().close();
    if (plain > 0) {
        std::printf("drag events per second: view %.0f, plain %.0f: ours / plain = %.2f "
                    "(goal >= 0.5)\n",
            ours, plain, ours / plain);
    }
    return 0;
}
