#pragma once

#include "monitorglobal_p.h"
#include "monitorinfo.h"

#include <QList>
#include <QString>

// Model names and serial numbers come from the monitor and later name settings groups and
// folders, so they are cleaned where they enter.
namespace MonitorIdentity {

constexpr int MaxLength = 64;

// Printable ASCII only; "/", "\\", other characters and a leading "." become "_"; trimmed; at
// most MaxLength characters. Empty when nothing printable is left.
MONITOR_AUTOTEST_EXPORT QString sanitize(const QString &text);

// Sanitises each monitor's model name and serial; nameless monitors become "Device N" (1-based,
// in list order), serial-less ones take their connector name.
MONITOR_AUTOTEST_EXPORT void finish(const QList<MonitorInfoPtr> &monitors);

} // namespace MonitorIdentity
