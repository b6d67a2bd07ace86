#pragma once

#include <QByteArray>
#include <QString>

// Crash capture of the previous run. There is none on Linux.
class XCrashDump
{
public:
    XCrashDump() = delete;

    // Main thread, once at start-up: the report of a crash of the previous run, found in the
    // crash folder, to be written into the log; empty when there is nothing to report.
    static QByteArray initialize(const QString &crashDirPath);
};
