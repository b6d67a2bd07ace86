#pragma once

#include "torvel_export.h"

#include <QtGlobal>

// XS: the framework's static helpers. Each group below is implemented in its own .cpp file.
class TORVEL_EXPORT XS
{
public:
    XS() = delete;

    // ---- Text, colour, time, URL and JSON helpers (xutils.cpp) ----

    // ---- Digests, files, paths and names (xutils_files.cpp) ----

    // ---- Process-wide singletons (xutils_singleton.cpp) ----

    // ---- Stored secrets and the data cipher routine (xutils_secrets.cpp) ----
};
