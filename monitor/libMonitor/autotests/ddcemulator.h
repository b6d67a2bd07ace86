#pragma once

#include "i2c/i2cio.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <functional>

// Monitors that answer DDC/CI like real ones, behind the I2C back end's file calls. Messages are
// framed here from the standard on their own, so the back end's framing is checked against them.
// Any thread.
class DdcEmulator : public I2cIo
{
public:
    struct Monitor
    {
        // Code -> {current, maximum}.
        QHash<int, std::pair<int, int>> values;
        // Codes answered with "unsupported".
        QSet<int> unsupported;
        // The next this many replies are null messages (busy).
        int busyReplies = 0;
        // The next this many messages from the host are not acknowledged.
        int nacks = 0;
        // The next this many replies carry a wrong checksum.
        int badReplies = 0;
        // No reply at all: reads fail.
        bool silent = false;
        // The bus is gone: every call fails.
        bool vanished = false;
        // Opening fails for lack of permission.
        bool denied = false;
    };

    void addMonitor(const QString &busPath, const Monitor &monitor);
    // Changes a monitor in place (its own buttons, a cable pulled).
    void change(const QString &busPath, const std::function<void(Monitor &)> &fn);
    int value(const QString &busPath, int code) const;

    // Every bus path opened, in order, and every address set.
    QStringList opened() const;
    QSet<int> addresses() const;
    // Messages written, as hex ("51820110ac").
    QStringList written() const;

    int open(const QString &path, int *error) override;
    bool setSlave(int fd, int address) override;
    qint64 read(int fd, char *data, qint64 size) override;
    qint64 write(int fd, const char *data, qint64 size) override;
    void close(int fd) override;

private:
    struct State
    {
        Monitor monitor;
        QByteArray reply;
    };

    mutable QMutex m_mutex;
    QHash<QString, State> m_buses;
    QHash<int, QString> m_fds;
    int m_nextFd = 100;
    QStringList m_opened;
    QSet<int> m_addresses;
    QStringList m_written;
};
