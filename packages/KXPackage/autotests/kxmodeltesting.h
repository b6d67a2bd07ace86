#pragma once

// Series monitor models made by the package plug-in for the tests of the desktop-facing modules
// (scaling, resolution): made, synced, and their analytics events read off the hub.

#include "eventtesting.h"
#include "kxtesting.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "xdispatch.h"

#include <QTest>

#include <memory>

// Waits until every task posted to the main thread's dispatcher so far has run.
inline bool settleMainThread()
{
    bool ran = false;
    XDispatch::main()->post(nullptr, QString(), [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; }, 30000);
}

// The package's model of the simulated monitor on `connector`, as the program makes it; null
// without such a monitor.
inline std::unique_ptr<LvMonitorModel> makeKXModel(LvPackage *package, const QString &connector)
{
    const QList<MonitorInfoPtr> monitors = simulatedMonitors();
    for (const MonitorInfoPtr &info : monitors) {
        if (info->osMonitorID() == connector)
            return std::unique_ptr<LvMonitorModel>(package->modelConstructor()(nullptr, info));
    }
    return {};
}

// The same with its initial sync done and what that handed to the main thread run.
inline std::unique_ptr<LvMonitorModel> openKXModel(LvPackage *package, const QString &connector)
{
    std::unique_ptr<LvMonitorModel> model = makeKXModel(package, connector);
    if (!model)
        return {};
    const bool synced = QTest::qWaitFor(
        [&model] { return model->initialSyncStatus() == LvMonitorModel::InitialSyncCompleted; },
        60000);
    if (!synced || !settleMainThread())
        return {};
    return model;
}

// The "adjust_resolution" events fired since the last call, as "name|trigger".
inline QStringList takeResolutionEvents(AnalyticsEvents &analytics)
{
    QStringList out;
    const QString trigger = AnalyticsEvents::dimension(LvDataCollection::CD_TRIGGER_BY);
    const QList<QVariantMap> events = analytics.take();
    for (const QVariantMap &event : events) {
        if (event.value(QStringLiteral("action")).toString() == QLatin1String("adjust_resolution"))
            out << event.value(QStringLiteral("e_n")).toString() + u'|'
                    + event.value(trigger).toString();
    }
    return out;
}
