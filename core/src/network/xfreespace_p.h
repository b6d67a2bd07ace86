#pragma once

// The free-space check before a download, shared by the file download and the application update.

#include <QDebug>
#include <QStorageInfo>
#include <QString>

#include <functional>

namespace XFreeSpace {

// The free bytes on the volume that holds the folder, -1 when the volume does not say.
inline qint64 onVolumeOf(const QString &folder)
{
    const QStorageInfo storage(folder); // a new object reads the volume afresh
    return storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
}

// Whether `bytes` fit on the folder's volume. `read` gives the free bytes (-1: unknown); when they
// are fewer, `required` runs (a listener may free space at once) and they are read again.
// `available` gets the last amount read.
inline bool fits(const QString &folder, qint64 bytes,
    const std::function<qint64(const QString &folder)> &read, const std::function<void()> &required,
    qint64 &available)
{
    available = read(folder);
    if (available >= 0 && available < bytes) {
        required();
        available = read(folder);
    }
    // A volume that does not say (a container, a chroot) is not short: a write error will tell.
    if (available < 0) {
        qInfo().noquote() << "[SKIP] free space unknown, not checked:" << folder;
        return true;
    }
    return available >= bytes;
}

// The failure text of a volume that is short.
inline QString shortage(qint64 bytes, qint64 available)
{
    return QStringLiteral("free space required: %1, available: %2").arg(bytes).arg(available);
}

} // namespace XFreeSpace
