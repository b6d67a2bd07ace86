/*
 * Recognises a built-in panel by eDP or LVDS in its connector name; a null monitor is not built
 * in.
 */
#include "lvplatform.h"

#include "MonitorInfo.h"

bool LvPlatform::isBuiltInMonitor(const QSharedPointer<MonitorInfo> &monitor)
{
    if (!monitor)
        return false;
    const QString connector = monitor->osMonitorID();
    return connector.contains(QLatin1String("eDP")) || connector.contains(QLatin1String("LVDS"));
}
