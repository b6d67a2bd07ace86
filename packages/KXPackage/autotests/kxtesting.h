#pragma once

// The package tests load the package plug-in as the program does, so that its resources (model
// schemas among them) are registered before any monitor model is built.

#include "monitorinfo.h"
#include "monitormanager.h"

#include <QPluginLoader>
#include <QString>

inline QObject *loadKXPackage(QString *error)
{
    static QPluginLoader loader{QStringLiteral(KX_PACKAGE_FILE)};
    QObject *instance = loader.instance();
    if (!instance)
        *error = loader.errorString();
    return instance;
}

// Points the monitor-access layer at the simulated monitors of `simFile` at time scale 0, as the
// test's environment does under CTest, so that a test run by hand finds the same monitors. Call
// before the first simulatedMonitor.
inline void useSimulatedMonitors(const char *simFile)
{
    qputenv("LUMIVANE_MONITOR_BACKEND", "sim");
    qputenv("LUMIVANE_MONITOR_SIM", simFile);
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
}

// The simulated monitors of data/kx_sim.json (the test's environment or useSimulatedMonitors names
// it): one per model of the series, time scale 0.
inline QList<MonitorInfoPtr> simulatedMonitors()
{
    MonitorManager manager;
    manager.updateMonitorModel();
    return manager.getMonitorHandlers();
}

inline MonitorInfoPtr simulatedMonitor(const QString &model)
{
    static const QList<MonitorInfoPtr> monitors = simulatedMonitors();
    for (const MonitorInfoPtr &info : monitors) {
        if (info->modelName() == model)
            return info;
    }
    return {};
}
