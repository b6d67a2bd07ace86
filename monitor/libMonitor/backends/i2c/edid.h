#pragma once

#include "monitorglobal_p.h"

#include <QByteArray>
#include <QString>

// What a monitor's EDID says about who it is. Only the 128-byte base block is read.
struct EdidIdentity
{
    // False for a short block, a wrong header or a bad checksum: nothing else is set.
    bool valid = false;
    // Three letters, as "ZDR".
    QString manufacturer;
    int productCode = 0;
    // The 0xFC descriptor; empty without one.
    QString name;
    // The 0xFF descriptor, else the numeric serial when not 0; empty without either.
    QString serial;

    MONITOR_AUTOTEST_EXPORT static EdidIdentity parse(const QByteArray &edid);
};
