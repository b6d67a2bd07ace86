// The object-model filter over 10,000 items (`on`, `v`) in an ObjectModel, shown by a Repeater:
// re-filtering after 1 % of the items flipped `on`, and re-ordering after `v` was reversed. Next
// to it the naive way, a Repeater whose model is reassigned a JavaScript array filtered (and
// sorted) from the same items, so every delegate is rebuilt; and, for reference, a
// QSortFilterProxyModel over a list model of the same values. Prints the filter-to-reset rate
// ratios at the end; the goal for re-filtering is at least 2.

#include "benchratio.h"
#include "xqmlobjectmodelfilter.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// main() builds one QML scene that the filter and reset benchmarks share: they change item
// properties from C++ and then deliver posted events by hand, so that the resulting updates fall
// within the measured time. Flipped and reversed values carry over from one benchmark to the next,
// while the proxy benchmarks each make a model of their own. Results are looked up by benchmark
// name at the end, and the scene is deleted while the application object still exists.
constexpr int itemCount = 10000;
constexpr int flipCount = itemCount / 100;

// The aliases let C++ reach the inner objects through property(). The two sort functions follow
// different conventions: sortBy gets a less-than test returning a boolean, JavaScript's sort() a
// signed difference.
const auto scene = QByteArrayLiteral(R"(import QtQuick
import TorvelBench
Item {
    property alias source: source
    property alias filter: filter
    property alias shown: shown
    property alias rebuilt: rebuilt
    property var items: []
    ObjectModel { id: source }
    ObjectModelFilter { id: filter; model: source; filterBy: "on" }
    Item { Repeater { id: shown; model: filter } }
    Item { Repeater { id: rebuilt; delegate: Item { property var item: modelData } } }
    function resetRefilter() { rebuilt.model = items.filter(o => o.on) }
    function resetReorder() { rebuilt.model = items.filter(o => o.on).sort((a, b) => a.v - b.v) }
    function sortByValue() { filter.sortBy = (a, b) => a.v < b.v }
})");

// Members are destroyed in reverse order, so root and the objects below it go before the engine
// that created them. filter and items are plain pointers into that tree and own nothing.
struct Scene
{
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    XQmlObjectModelFilter *filter = nullptr;
    QList<QObject *> items;
    int flipStart = 0;
};

Scene *g_scene = nullptr;

void runDeferred()
{
    // main() never enters an event loop, so posted work has to be delivered here. Further rounds
    // pick up work posted while earlier work ran, and the fixed number keeps the call bounded.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents();
}

bool buildScene()
{
    g_scene = new Scene;
    // The type must be registered before the scene is compiled, because the scene imports
    // TorvelBench.
    qmlRegisterType<XQmlObjectModelFilter>("TorvelBench", 1, 0, "ObjectModelFilter");
    QQmlComponent component(&g_scene->engine);
    component.setData(scene, QUrl());
    g_scene->root.reset(component.create());
    if (!g_scene->root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return false;
    }
    g_scene->filter = g_scene->root->property("filter").value<XQmlObjectModelFilter *>();
    auto *source = g_scene->root->property("source").value<QQmlObjectModel *>();
    QQmlComponent item(&g_scene->engine);
    item.setData("import QtQuick\nItem { property bool on: true; property int v }", QUrl());
    QJSValue array = g_scene->engine.newArray(itemCount);
    for (int n = 0; n < itemCount; ++n) {
        QObject *object = item.create();
        // The root owns the item from here on. An object with a parent is also not collected by
        // the JavaScript engine, which gets a wrapper for it below.
        object->setParent(g_scene->root.get());
        object->setProperty("v", n);
        // Even items start on and odd ones off, set before the item joins the source model.
        object->setProperty("on", n % 2 == 0);
        source->append(object);
        g_scene->items.append(object);
        array.setProperty(quint32(n), g_scene->engine.toScriptValue(object));
    }
    g_scene->root->setProperty("items", QVariant::fromValue(array));
    runDeferred();
    // Half the items are on, so a working filter shows 5000 of 10000; any other count stops the
    // program before anything is measured.
    return g_scene->filter->count() == itemCount / 2;
}

// Flips `on` on the next 1 % of the items.
void flip()
{
    for (int n = 0; n < flipCount; ++n) {
        // The step of 97 spreads the flips over the list: from start 0 they hit 0, 97, 194 and so
        // on up to 9603, 100 different items. Even and odd indices alternate, so the first call
        // turns 50 items off and 50 on, and the shown count stays at 5000.
        QObject *object = g_scene->items.at((g_scene->flipStart + n * 97) % itemCount);
        object->setProperty("on", !object->property("on").toBool());
    }
    g_scene->flipStart = (g_scene->flipStart + 1) % itemCount;
}

void reverseValues()
{
    // Applying this twice restores the values: 3 becomes 9997, then 3 again. Each iteration
    // therefore has a full reversal to sort, however many have run.
    for (QObject *object : std::as_const(g_scene->items))
        object->setProperty("v", itemCount - object->property("v").toInt());
}

void filterRefilter(benchmark::State &state)
{
    // An undefined sortBy removes any sort function, so the measured pass does no ordering.
    g_scene->filter->setSortBy(QJSValue());
    runDeferred();
    for (auto _ : state) {
        flip();
        runDeferred(); // live mode: one filtering pass
    }
    state.SetItemsProcessed(state.iterations());
}

void filterReorder(benchmark::State &state)
{
    // The sort function is set and its first pass delivered before the loop, which leaves just the
    // re-ordering to be timed.
    QMetaObject::invokeMethod(g_scene->root.get(), "sortByValue");
    runDeferred();
    for (auto _ : state) {
        reverseValues();
        g_scene->filter->update();
        runDeferred();
    }
    state.SetItemsProcessed(state.iterations());
    // The filter is shared, so the sort function must not stay behind for the benchmarks that
    // follow.
    g_scene->filter->setSortBy(QJSValue());
    runDeferred();
}

void resetRefilter(benchmark::State &state)
{
    for (auto _ : state) {
        flip();
        // The root lives in this thread, so the call is direct and the new array is assigned
        // before the events are delivered.
        QMetaObject::invokeMethod(g_scene->root.get(), "resetRefilter");
        runDeferred();
    }
    state.SetItemsProcessed(state.iterations());
}

void resetReorder(benchmark::State &state)
{
    for (auto _ : state) {
        reverseValues();
        QMetaObject::invokeMethod(g_scene->root.get(), "resetReorder");
        runDeferred();
    }
    state.SetItemsProcessed(state.iterations());
}

// The same values in a list model, filtered on `on` and sorted on `v` by a proxy.
class ValueProxy : public QSortFilterProxyModel
{
protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        // Qt::UserRole holds the item's on and Qt::UserRole + 1 its v, as ProxyScene stores them.
        return sourceModel()->index(row, 0, parent).data(Qt::UserRole).toBool();
    }
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override
    {
        return left.data(Qt::UserRole + 1).toInt() < right.data(Qt::UserRole + 1).toInt();
    }
};

struct ProxyScene
{
    QStandardItemModel model;
    ValueProxy proxy;
    int flipStart = 0;

    ProxyScene()
    {
        for (int n = 0; n < itemCount; ++n) {
            auto *item = new QStandardItem;
            item->setData(n % 2 == 0, Qt::UserRole);
            item->setData(n, Qt::UserRole + 1);
            model.appendRow(item);
        }
        // Attached after the model is filled, so the proxy does not have to handle 10000 separate
        // row insertions. The model owns the items appended to it.
        proxy.setSourceModel(&model);
    }
};

void proxyRefilter(benchmark::State &state)
{
    ProxyScene scene;
    for (auto _ : state) {
        for (int n = 0; n < flipCount; ++n) {
            QStandardItem *item = scene.model.item((scene.flipStart + n * 97) % itemCount);
            // Each setData() announces its change at once, so the proxy handles the flips one by
            // one rather than in a single pass. The indices follow the same pattern as flip().
            item->setData(!item->data(Qt::UserRole).toBool(), Qt::UserRole);
        }
        scene.flipStart = (scene.flipStart + 1) % itemCount;
        benchmark::DoNotOptimize(scene.proxy.rowCount());
    }
    state.SetItemsProcessed(state.iterations());
}

void proxyReorder(benchmark::State &state)
{
    ProxyScene scene;
    // Without a sort column the proxy would keep the source order and lessThan() would not be
    // used.
    scene.proxy.sort(0);
    for (auto _ : state) {
        for (int n = 0; n < itemCount; ++n) {
            QStandardItem *item = scene.model.item(n);
            item->setData(itemCount - item->data(Qt::UserRole + 1).toInt(), Qt::UserRole + 1);
        }
        scene.proxy.invalidate();
        // The proxy builds its row mapping on demand; asking for the row count brings the
        // filtering and sorting after invalidate() into the measured time.
        benchmark::DoNotOptimize(scene.proxy.rowCount());
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// main() puts these names together from a prefix and "refilter" or "reorder", so both places must
// change together.
BENCHMARK(filterRefilter)->Name("filter/refilter")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(filterReorder)->Name("filter/reorder")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(resetRefilter)->Name("reset/refilter")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(resetReorder)->Name("reset/reorder")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(proxyRefilter)->Name("proxy/refilter")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(proxyReorder)->Name("proxy/reorder")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    // The platform plugin is chosen when QGuiApplication is constructed, so this must come first;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!buildScene()) {
        std::fprintf(stderr, "the scene did not build\n");
        return 1;
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    for (const char *operation : {"refilter", "reorder"}) {
        const double filter
            = reporter.find(QStringLiteral("filter/%1").arg(QLatin1String(operation))).time;
        const double reset
            = reporter.find(QStringLiteral("reset/%1").arg(QLatin1String(operation))).time;
        const double proxy
            = reporter.find(QStringLiteral("proxy/%1").arg(QLatin1String(operation))).time;
        // The proxy figure is for reference and takes no part in the ratio, so it is not checked
        // here.
        if (filter > 0 && reset > 0) {
            // A rate is the inverse of a time, hence reset over filter: 2 ms against 10 ms for the
            // reset gives 5.00x.
            std::printf("%s: filter %.2f ms, reset %.2f ms, proxy %.2f ms; filter rate %.2fx the "
                        "reset's\n",
                operation, filter, reset, proxy, reset / filter);
        }
    }
    // The QML engine and its items must go before the application object, which is destroyed when
    // main() returns.
    delete g_scene;
    benchmark::Shutdown();
    return 0;
}
