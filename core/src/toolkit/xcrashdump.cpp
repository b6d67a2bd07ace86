/*
 * Gives a null report whatever folder is passed.
 */
#include "xcrashdump.h"

QByteArray XCrashDump::initialize(const QString &crashDirPath)
{
    Q_UNUSED(crashDirPath)
    return QByteArray();
}
