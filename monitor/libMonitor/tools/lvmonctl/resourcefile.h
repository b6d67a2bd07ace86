#pragma once

#include <QByteArray>
#include <QString>

// A compiled resource file (rcc) from outside, read within a bound and checked before Qt sees it:
// Qt's registration from memory takes no size and follows every offset the file holds, so a file
// that points past its end would be read past its end.
class ResourceFile
{
public:
    static constexpr qint64 MaxBytes = 64 * 1024 * 1024;

    // The file's bytes, to be kept for as long as they are registered; empty with the reason when
    // the file cannot be read, is larger than MaxBytes or is no sound resource file.
    static QByteArray read(const QString &path, QString *reason);
    // Whether every offset the header and each entry reachable from the root hold stays inside
    // `data` (the names, the children, the data and its length) and every name is one rcc
    // writes (not empty, no "/"); else why not.
    static bool check(QByteArrayView data, QString *reason);
};
