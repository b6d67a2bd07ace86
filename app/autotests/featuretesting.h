#pragma once

// Series monitor models made by the package plug-in over simulated monitors, for the tests of the
// features that span monitors: made and synced as the program makes them, their wires traced.

#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "monitortesting.h"
#include "xdispatch.h"

#include <QCoreApplication>
#include <QPluginLoader>
#include <QTest>

#include <map>
#include <memory>

class SimModels
{
public:
    // The series package, loaded once per process; null when it does not load.
    static LvPackage *package()
    {
        static QPluginLoader loader{QStringLiteral(KX_PACKAGE_FILE)};
        auto *package = qobject_cast<LvPackage *>(loader.instance());
        if (!package)
            qWarning("%s", qPrintable(loader.errorString()));
        return package;
    }

    // Over the fixture `file` of LV_TEST_DATA_DIR.
    explicit SimModels(const QString &file) : m_sims(std::make_unique<SimMonitors>(file)) { }
    ~SimModels() { clear(); }

    // The package's model of `connector`, synced, its periodic sync stopped, its wire traced;
    // "built-in" gives a model without monitor on "eDP-1", as the built-in package's are. Null
    // when it cannot be made. `construct` makes it instead of the series package.
    LvMonitorModel *open(
        const QString &connector, LvPackagesInterface::ModelConstructor construct = {})
    {
        if (connector == QLatin1String("built-in")) {
            auto model = std::make_unique<LvMonitorModel>(QStringLiteral("eDP"), true, nullptr);
            return keep(connector, std::move(model));
        }
        LvPackage *kx = package();
        const MonitorInfoPtr info = m_sims->info(connector);
        if (!construct && kx)
            construct = kx->modelConstructor();
        if (!construct || !info)
            return nullptr;
        LvMonitorModel::setDelayScale(0);
        std::unique_ptr<LvMonitorModel> model(construct(nullptr, info));
        LvMonitorModel::setDelayScale(1);
        const bool synced = QTest::qWaitFor(
            [&model] { return model->initialSyncStatus() == LvMonitorModel::InitialSyncCompleted; },
            60000);
        if (!synced)
            return nullptr;
        // Periodic walks would add their reads.
        do {
            model->dispatch()->remove(model.get(), QStringLiteral("syncMonitorPeriodically"));
            model->dispatch()->sync(nullptr, {});
        } while (model->dispatch()->has(model.get(), QString()));
        QCoreApplication::processEvents();
        m_channels[connector] = m_sims->tracedChannel(connector);
        return keep(connector, std::move(model));
    }
    // All of them in order; empty when one cannot be made.
    QList<LvMonitorModel *> open(const QStringList &connectors)
    {
        QList<LvMonitorModel *> models;
        for (const QString &connector : connectors) {
            LvMonitorModel *model = open(connector);
            if (!model)
                return {};
            models << model;
        }
        return models;
    }
    LvMonitorModel *model(const QString &connector) const
    {
        const auto it = m_models.find(connector);
        return it == m_models.end() ? nullptr : it->second.get();
    }
    void remove(const QString &connector) { m_models.erase(connector); }
    // Real time (1) or none (0) on the wires of the monitors opened so far.
    void setTimeScale(double scale)
    {
        for (const auto &[connector, channel] : m_channels) {
            if (channel)
                channel->setTimeScale(scale);
        }
    }
    // The simulated monitor behind `connector`.
    SimMonitor *sim(const QString &connector) const { return m_sims->monitor(connector); }
    void clear()
    {
        m_models.clear();
        m_channels.clear();
    }

    // Runs what the monitors' queues and the main thread hold until nothing moves.
    bool settle()
    {
        for (int round = 0; round < 3; ++round) {
            for (const auto &[connector, model] : m_models) {
                if (model && !model->dispatch()->sync(nullptr, {}))
                    return false;
            }
            QCoreApplication::processEvents();
        }
        return true;
    }
    // The writes on `connector`'s wire since the last call, as "w12=70".
    QStringList writes(const QString &connector)
    {
        QStringList out;
        const QSharedPointer<VcpChannel> channel = m_channels[connector];
        if (!channel)
            return out;
        const QList<VcpChannel::TraceEntry> trace = channel->trace();
        for (const VcpChannel::TraceEntry &e : trace) {
            if (e.write)
                out << QStringLiteral("w%1=%2").arg(e.code, 2, 16, QLatin1Char('0')).arg(e.value);
        }
        channel->clearTrace();
        return out;
    }

    static QStringList connectors(const QList<LvMonitorModel *> &models)
    {
        QStringList out;
        for (LvMonitorModel *model : models)
            out << model->handler()->osMonitorID();
        return out;
    }

private:
    LvMonitorModel *keep(const QString &connector, std::unique_ptr<LvMonitorModel> model)
    {
        LvMonitorModel *out = model.get();
        m_models[connector] = std::move(model);
        return out;
    }

    std::unique_ptr<SimMonitors> m_sims;
    std::map<QString, std::unique_ptr<LvMonitorModel>> m_models;
    std::map<QString, QSharedPointer<VcpChannel>> m_channels;
};
