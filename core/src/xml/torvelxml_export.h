#pragma once

#include <QtCore/qcompilerdetection.h>

// The library is static: the framework links it and exports its classes; the monitor-access
// library links it too and hides its own copy (--exclude-libs).
#define TORVELXML_EXPORT Q_DECL_EXPORT
