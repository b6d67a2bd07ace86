#pragma once

// The test's handle on the loopback driver plug-in's controls (kvmloopbackdriver.h): loads the
// same library the platform layers open, so both see one set of links. Any thread.

#include <QByteArray>
#include <QLibrary>
#include <QList>
#include <QString>

class LoopbackKvmDriver
{
public:
    explicit LoopbackKvmDriver(const QString &path);

    bool isLoaded() const;
    void pauseReading(const QString &link, int end, bool paused);
    void scriptRead(const QString &link, int end, int result);
    void failNextWrite(const QString &link, int end);
    void drop(const QString &link);
    // A raw packet of 262128 bytes for `end` to read.
    void inject(const QString &link, int end, const QByteArray &wire);
    // The 16-byte headers of the packets `end` wrote, in order.
    QList<QByteArray> writtenHeaders(const QString &link, int end);
    int writtenCount(const QString &link, int end);
    int pendingCalls(const QString &link, int end);

private:
    QLibrary m_library;
};
