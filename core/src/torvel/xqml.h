#pragma once

#include "torvel_export.h"

#include <QVariant>

// XQml: static helpers between QML values and the rest of the system.
class TORVEL_EXPORT XQml
{
public:
    XQml() = delete;

    // A value that holds a QML script value becomes that value's plain form (its own conversion
    // to QVariant); any other value is returned unchanged. Any thread that may read the value.
    static QVariant unwrapValue(const QVariant &value);
};
