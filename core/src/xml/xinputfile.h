#pragma once

#include "torvelxml_export.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

/*
 * A file from outside the program opened for reading, the one way every reader of such files
 * opens them. A path that is not a regular file (a FIFO would wait for a writer, a device would
 * never end) is refused before it is read. A Qt resource (":/...") is unpacked here, within the
 * bound, to the length it really unpacks to, not to the length its header claims; one that does
 * not unpack is refused and logged, once for each path. Any thread.
 */
struct TORVELXML_EXPORT XInputFile
{
    enum class Status { Open, Absent, Refused };

    static constexpr qint64 MaxResourceBytes = 64 * 1024 * 1024;

    // `maxBytes` bounds what a resource unpacks to; a file is read within its reader's own bound.
    static XInputFile open(const QString &path, qint64 maxBytes = MaxResourceBytes);

    // What the open device holds, read to its end: more than `maxBytes` is refused (the status
    // becomes Refused, the reason "larger than N bytes") and gives nothing; a file's size is looked
    // at before anything is read. Nothing when it is not open.
    QByteArray readAll(qint64 maxBytes);

    Status status = Status::Absent;
    // Open for reading when the status is Open, else null.
    std::unique_ptr<QIODevice> device;
    // Why it is absent (the system's reason) or refused ("is not a regular file").
    QString reason;
};
