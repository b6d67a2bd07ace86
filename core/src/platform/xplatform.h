#pragma once

#include "torvel_export.h"

#include <QtGlobal>

// XPlatform: static platform services. Each group below is implemented in its own .cpp file;
// Linux-specific code stays in the files whose names end in _linux.
class TORVEL_EXPORT XPlatform
{
public:
    XPlatform() = delete;

    // ---- Queries and actions (xplatform.cpp, xplatform_linux.cpp) ----

    // ---- Start-up (xplatform_startup.cpp) ----

    // ---- Application fonts (xplatform_fonts.cpp) ----

    // ---- Log archive and screenshots (xplatform_log.cpp) ----
};
