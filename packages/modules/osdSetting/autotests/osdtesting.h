#pragma once

// The on-screen-menu module on a simulated monitor: the series' KX53N and KX57PW with their
// shipped definition files, or the fixture model OSDFIX of the test's own sim file.

#include "eyecaretesting.h"
#include "lvosdsetting.h"

#include <QSettings>

using OsdRig = EyeCareRig<LvOsdSetting>;

inline const QString kx51n = QStringLiteral("DP-1");
inline const QString kx53n = QStringLiteral("DP-2");
inline const QString kx57pw = QStringLiteral("DP-5");
// The fixture model, on the test's own sim file.
inline const QString osdFix = QStringLiteral("DP-1");

inline QString osdSimFile()
{
    return qEnvironmentVariable("LV_TEST_DATA_DIR") + QStringLiteral("/osd_sim.json");
}

// The function of the module's property `property`; null when the file does not list it.
inline LvOsdFunction *osdFunction(const LvOsdSetting *module, const char *property)
{
    return module->property(property).value<LvOsdFunction *>();
}

// The function's value as stored, "-" when there is none.
inline QString storedOsd(const OsdRig &r, const QString &name)
{
    const QVariant value = QSettings().value(r.settingKey(name));
    return value.isValid() ? value.toString() : QStringLiteral("-");
}

// Stores a function's value for the monitor before its model is made.
inline void storeOsd(
    const SimMonitors &sims, const QString &connector, const QString &name, const QVariant &value)
{
    const MonitorInfoPtr info = sims.info(connector);
    QSettings().setValue(
        QStringLiteral("%1/%2/OsdSetting/%3").arg(info->modelName(), info->serialNumber(), name),
        value);
}

// The function's value as QML reads it: "true"/"false" or the entry name.
inline QString osdValue(const LvOsdFunction *function)
{
    const QVariant state = function->property("state");
    return state.isValid() ? state.toString() : function->property("currentValue").toString();
}
