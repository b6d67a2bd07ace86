#pragma once

#include "monitor_export.h"

// Internal classes the test programs reach; hidden from everyone else in a build without tests.
#ifdef LV_MONITOR_AUTOTEST_EXPORT
#define MONITOR_AUTOTEST_EXPORT MONITOR_EXPORT
#else
#define MONITOR_AUTOTEST_EXPORT
#endif
