#pragma once

// One eye-care module on a simulated monitor of the series' fixture (time scale 0), set up as the
// series model sets it up, with the monitor's wire and the module's events to read.

#include "eventtesting.h"
#include "lvmodelmoduleinterface.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvsynctasks.h"
#include "lvvcpnode.h"
#include "monitortesting.h"
#include "teststrings.h"
#include "xdispatch.h"

#include <QFile>
#include <QPluginLoader>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>

// Loads the series package, whose plug-in holds the model schemas; null and a failed check
// otherwise.
inline QObject *loadSeriesSchemas()
{
    static QPluginLoader loader{QStringLiteral(KX_PACKAGE_FILE)};
    QObject *instance = loader.instance();
    if (!instance)
        qWarning().noquote() << loader.errorString();
    return instance;
}

// The bytes of a fixture of the test's data folder.
inline QByteArray fixture(const QString &name)
{
    QFile file(qEnvironmentVariable("LV_TEST_DATA_DIR") + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

template <typename Module>
struct EyeCareRig
{
    // The sync loop's state outlives the model, whose end drops the loop's queued pass.
    std::atomic_bool loopStop{false};
    std::atomic_int loopPasses{0};
    std::function<void()> loopPass;

    std::unique_ptr<LvMonitorModel> model;
    Module *module = nullptr;
    QSharedPointer<VcpChannel> channel;
    SimMonitor *sim = nullptr;

    // The model over `connector`, the module made (by `make` when it needs other modules, which
    // `make` creates first), every module given the schema extension (`ext`, else the model's
    // own), the force-sync pairs wired and the settings loaded.
    EyeCareRig(const SimMonitors &sims, const QString &connector, const QByteArray &ext = {},
        const std::function<Module *(LvMonitorModel *)> &make = {})
    {
        model = std::make_unique<LvMonitorModel>(nullptr, sims.info(connector));
        if (make) {
            module = make(model.get());
        } else {
            if constexpr (std::is_constructible_v<Module, LvMonitorModel *>)
                module = new Module(model.get());
        }
        const QList<LvModelModuleInterface *> modules = model->modules();
        if (ext.isEmpty()) {
            model->readModuleSchemaExt();
        } else {
            for (LvModelModuleInterface *m : modules)
                m->readSchemaExt(ext);
        }
        model->initForceSyncConnections();
        for (LvModelModuleInterface *m : modules)
            m->loadSettings();
        channel = sims.tracedChannel(connector);
        sim = sims.monitor(connector);
    }

    // Waits for every task queued on the monitor before now, and the ones they queue in front.
    void settle() const
    {
        // A task that runs while has() looks is not queued any more: one barrier more waits for it.
        // The barrier is a task of its own, not the queue's idle test: that test is ordered
        // against a running task by a recursive mutex inside Qt, which ThreadSanitizer cannot
        // see.
        const auto barrier = [] {};
        do {
            QVERIFY(model->dispatch()->sync(nullptr, barrier));
        } while (model->dispatch()->has(module, QString()));
        QVERIFY(model->dispatch()->sync(nullptr, barrier));
    }
    QString wire() const { return SimMonitors::wire(channel->trace(), model.get()); }
    void clearWire() const { channel->clearTrace(); }

    // One periodic pass of the module on the monitor's queue; whether it had a batch.
    bool sync(bool firstTime = false) const
    {
        model->setFirstTimeConnected(firstTime);
        bool batched = false;
        model->dispatch()->post(nullptr, QString(), [this, &batched] {
            if (LvSyncTasks *batch = module->syncPeriodically()) {
                batched = true;
                batch->start();
                delete batch;
            }
        });
        settle();
        model->setFirstTimeConnected(false);
        return batched;
    }

    // Runs the periodic pass again and again on the monitor's queue, as a busy periodic sync
    // would, until stopSyncLoop; then settles.
    void startSyncLoop()
    {
        loopPass = [this] {
            if (LvSyncTasks *batch = module->syncPeriodically()) {
                batch->start();
                delete batch;
            }
            ++loopPasses;
            if (!loopStop)
                model->dispatch()->post(nullptr, QString(), loopPass);
        };
        model->dispatch()->post(nullptr, QString(), loopPass);
    }
    void stopSyncLoop()
    {
        loopStop = true;
        settle();
    }

    // The colour mode of `name` selected through the model, as the user does, and its write done.
    bool selectColorMode(const QString &name) const
    {
        LvVCPNode *node = model->getColorModeByName(name);
        if (!node)
            return false;
        model->setColorMode(node);
        settle();
        return model->colorMode() == node;
    }

    // The module's settings key as stored: "<model>/<serial>/<section>/<key>".
    QString settingKey(const QString &key) const
    {
        return QStringLiteral("%1/%2/%3/%4")
            .arg(model->modelName(), model->serialNumber(), module->settingSection(), key);
    }
};

// Stores a module setting of the monitor on `connector` as the program keeps it
// ("<model>/<serial>/<section>/<key>"), before the monitor's model is made.
inline void storeModuleSetting(const SimMonitors &sims, const QString &connector,
    const QString &section, const QString &key, const QVariant &value)
{
    const MonitorInfoPtr info = sims.info(connector);
    QSettings().setValue(
        QStringLiteral("%1/%2/%3/%4").arg(info->modelName(), info->serialNumber(), section, key),
        value);
}

// The rig's module setting as text; empty when nothing is stored.
template <typename Module>
QString storedText(const EyeCareRig<Module> &r, const QString &key)
{
    return QSettings().value(r.settingKey(key)).toString();
}

// The series' own model of `connector`, as the program makes it, once its initial sync ended;
// null when that failed.
inline std::unique_ptr<LvMonitorModel> openSeriesModel(
    const SimMonitors &sims, const QString &connector)
{
    auto *package = qobject_cast<LvPackage *>(loadSeriesSchemas());
    if (!package)
        return {};
    std::unique_ptr<LvMonitorModel> monitor(
        package->modelConstructor()(nullptr, sims.info(connector)));
    const bool synced = QTest::qWaitFor(
        [&monitor] { return monitor->initialSyncStatus() == LvMonitorModel::InitialSyncCompleted; },
        30000);
    return synced ? std::move(monitor) : nullptr;
}

// The class names of the model's modules, in the order they were made.
inline QStringList moduleClassNames(const LvMonitorModel &monitor)
{
    QStringList names;
    const QList<LvModelModuleInterface *> modules = monitor.modules();
    for (const LvModelModuleInterface *module : modules)
        names << QString::fromLatin1(module->metaObject()->className());
    return names;
}

// Whether the series package's QML module refuses to create `type` as an internal class.
inline bool isInternalQmlType(const QByteArray &type)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import KXPackage\n" + type + " {}\n", QUrl());
    if (component.create())
        return false;
    return component.errorString().contains(QLatin1String("Internal class"));
}

// The monitor's own values of `codes`; a value of -1 makes the next read of that code fail
// instead.
inline void setOnMonitor(SimMonitor *sim, const QList<int> &codes, const QList<int> &values)
{
    for (qsizetype i = 0; i < codes.size(); ++i) {
        if (values.at(i) < 0)
            sim->failNext(codes.at(i), false, 1);
        else
            sim->setValue(codes.at(i), values.at(i));
    }
}

// Queues one periodic pass of `module` on the model's queue, as the periodic sync runs it.
inline void postBatch(const LvMonitorModel &model, LvModelModuleInterface *module)
{
    model.dispatch()->post(nullptr, QString(), [module] {
        if (std::unique_ptr<LvSyncTasks> batch{module->syncPeriodically()})
            batch->start();
    });
}

// Waits for every task of the model's queue, and for the ones those queue behind them (a forced
// re-read that a change signal asks for).
inline bool settleQueue(const LvMonitorModel &model)
{
    for (int i = 0; i < 3; ++i) {
        if (!model.dispatch()->sync(nullptr, [] {}))
            return false;
    }
    return true;
}

// The picture module of a series model with software dimming switched off, so that the
// brightness it shows is the monitor's own; null when that failed.
inline LvModelModuleInterface *plainPicture(const LvMonitorModel &monitor)
{
    auto *picture = monitor.property("brightness").value<LvModelModuleInterface *>();
    QObject *dimming = picture ? picture->property("softwareDimming").value<QObject *>() : nullptr;
    return dimming && dimming->setProperty("enabled", false) ? picture : nullptr;
}

// A schema extension of the given (category, value) rows.
inline QByteArray schemaExt(const QList<std::pair<QString, QString>> &rows)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VCPTree>\n    <VCPList>\n";
    for (const auto &[category, value] : rows) {
        xml += QStringLiteral(
            "        <VCPcode Type=\"%1\" Name=\"%1\" Category=\"%1\" Value=\"%2\"/>\n")
                   .arg(category, value)
                   .toUtf8();
    }
    return xml + "    </VCPList>\n</VCPTree>\n";
}

// What every eye-care module test does first: its own settings, the series' schemas, the
// analytics hub.
inline bool startEyeCareTest(const QString &name, AnalyticsEvents &analytics)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Zendrel"));
    QCoreApplication::setApplicationName(name);
    QStandardPaths::setTestModeEnabled(true);
    return loadSeriesSchemas() && analytics.start();
}

// The analytics events fired before this call, as "action|name|trigger|parameters".
inline QStringList takeEvents(AnalyticsEvents &analytics)
{
    QStringList out;
    const QString trigger = AnalyticsEvents::dimension(LvDataCollection::CD_TRIGGER_BY);
    const QString parameters = AnalyticsEvents::dimension(LvDataCollection::CD_PARAMETER_1);
    for (const QVariantMap &event : analytics.take()) {
        out << QStringList{event.value(QStringLiteral("action")).toString(),
            event.value(QStringLiteral("e_n")).toString(), event.value(trigger).toString(),
            event.value(parameters).toString()}
                   .join(u'|');
    }
    return out;
}

// Before each test: the series' simulated monitors afresh, no settings, no events.
inline void resetEyeCareTest(std::unique_ptr<SimMonitors> &sims, AnalyticsEvents &analytics)
{
    sims = std::make_unique<SimMonitors>(QStringLiteral(KX_SIM_FILE));
    clearSettings();
    takeEvents(analytics);
}
