#pragma once

#include "torvel_export.h"

namespace XPlatformPrivate {

// The auto-recover flag comes from the start-up option "app.slave": the process then runs under a
// supervisor that starts it again when it ends with exit code 777. Main thread, during start-up.
TORVEL_EXPORT void setAutoRecoverFlag(bool on);

} // namespace XPlatformPrivate
