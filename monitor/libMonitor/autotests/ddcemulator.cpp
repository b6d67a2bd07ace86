/*
 * Plays the monitors' side of DDC/CI in memory. Opening a path hands out a descriptor for its bus,
 * a valid request written to it leaves a reply on that bus, and a later read fetches the reply,
 * altered by whatever faults the test has set. Calls are logged before they can fail, so tests can
 * count failed attempts too. One mutex guards the buses, the descriptors and the logs.
 */
#include "ddcemulator.h"

#include <cerrno>
#include <cstring>

namespace {

// XOR of the seed and all bytes. Seed 0x6E over 51 82 01 10 gives 0xAC for a request; replies use
// seed 0x50.
quint8 checksum(quint8 seed, const QByteArray &bytes)
{
    for (const char b : bytes)
        seed ^= quint8(b);
    return seed;
}

} // namespace

void DdcEmulator::addMonitor(const QString &busPath, const Monitor &monitor)
{
    QMutexLocker lock(&m_mutex);
    m_buses[busPath].monitor = monitor;
}

void DdcEmulator::change(const QString &busPath, const std::function<void(Monitor &)> &fn)
{
    QMutexLocker lock(&m_mutex);
    // Runs with the mutex held, and QMutex is not recursive: fn must not call the emulator, or it
    // deadlocks. A path not yet known gets a default monitor.
    fn(m_buses[busPath].monitor);
}

int DdcEmulator::value(const QString &busPath, int code) const
{
    QMutexLocker lock(&m_mutex);
    // An unknown bus or code gives -1.
    return m_buses.value(busPath).monitor.values.value(code, {-1, -1}).first;
}

QStringList DdcEmulator::opened() const
{
    QMutexLocker lock(&m_mutex);
    return m_opened;
}

QSet<int> DdcEmulator::addresses() const
{
    QMutexLocker lock(&m_mutex);
    return m_addresses;
}

QStringList DdcEmulator::written() const
{
    QMutexLocker lock(&m_mutex);
    return m_written;
}

int DdcEmulator::open(const QString &path, int *error)
{
    QMutexLocker lock(&m_mutex);
    m_opened.append(path);
    const auto it = m_buses.constFind(path);
    if (it == m_buses.constEnd() || it->monitor.vanished) {
        *error = ENOENT;
        return -1;
    }
    if (it->monitor.denied) {
        *error = EACCES;
        return -1;
    }
    m_fds.insert(m_nextFd, path);
    // Descriptors count up from 100 and are not reused, so a closed one stays invalid.
    return m_nextFd++;
}

bool DdcEmulator::setSlave(int fd, int address)
{
    QMutexLocker lock(&m_mutex);
    m_addresses.insert(address);
    return m_fds.contains(fd);
}

qint64 DdcEmulator::write(int fd, const char *data, qint64 size)
{
    QMutexLocker lock(&m_mutex);
    const QByteArray message(data, size);
    m_written.append(QString::fromLatin1(message.toHex()));
    if (!m_fds.contains(fd)) {
        errno = EBADF;
        return -1;
    }
    State &bus = m_buses[m_fds.value(fd)];
    if (bus.monitor.vanished) {
        errno = ENXIO;
        return -1;
    }
    if (bus.monitor.nacks > 0) {
        --bus.monitor.nacks;
        errno = EREMOTEIO;
        return -1;
    }
    // Host 0x51, length, payload, checksum over the display's address 0x6E and all before.
    if (size < 3 || quint8(message.at(0)) != 0x51
        || quint8(message.back()) != checksum(0x6E, message.chopped(1))) {
        return size; // a monitor ignores what it cannot read
    }
    // The low seven bits of the second byte are the payload length: 51 82 01 10 ac has length 2
    // and payload 01 10.
    const QByteArray payload = message.mid(2, quint8(message.at(1)) & 0x7F);
    Monitor &m = bus.monitor;
    if (payload.size() == 2 && payload.at(0) == 0x01) {
        const int code = quint8(payload.at(1));
        const bool known = m.values.contains(code) && !m.unsupported.contains(code);
        const auto [current, maximum] = m.values.value(code);
        QByteArray reply = QByteArray::fromHex("6e8802");
        reply.append(char(known ? 0x00 : 0x01));
        reply.append(char(code));
        reply.append(char(0x00));
        // Maximum first, then current, each high byte first: 70 of 100 becomes 00 64 00 46. An
        // unsupported code sends zeros.
        for (const int word : {known ? maximum : 0, known ? current : 0}) {
            reply.append(char(word >> 8));
            reply.append(char(word & 0xFF));
        }
        reply.append(char(checksum(0x50, reply)));
        // Kept until the next valid get request on this bus, so repeated reads see the same reply.
        bus.reply = reply;
    } else if (payload.size() == 4 && payload.at(0) == 0x03) {
        // A write to an unsupported code is still acknowledged, but changes nothing. The value is
        // not limited to the maximum.
        const int code = quint8(payload.at(1));
        if (m.values.contains(code) && !m.unsupported.contains(code))
            m.values[code].first = quint8(payload.at(2)) << 8 | quint8(payload.at(3));
    }
    return size;
}

qint64 DdcEmulator::read(int fd, char *data, qint64 size)
{
    QMutexLocker lock(&m_mutex);
    if (!m_fds.contains(fd)) {
        errno = EBADF;
        return -1;
    }
    State &bus = m_buses[m_fds.value(fd)];
    if (bus.monitor.vanished || bus.monitor.silent) {
        errno = EIO;
        return -1;
    }
    // Faults alter this copy, so the stored reply stays intact. Busy replies are used up before
    // bad ones.
    QByteArray reply = bus.reply;
    if (bus.monitor.busyReplies > 0) {
        --bus.monitor.busyReplies;
        reply = QByteArray::fromHex("6e80be");
    } else if (bus.monitor.badReplies > 0 && !reply.isEmpty()) {
        --bus.monitor.badReplies;
        reply.back() = char(reply.back() ^ 0x01);
    }
    // Pads with zeros or cuts to exactly size bytes, so the copy below fills the caller's buffer
    // and does not overrun it.
    reply = reply.leftJustified(size, char(0), true);
    memcpy(data, reply.constData(), size_t(reply.size()));
    return reply.size();
}

void DdcEmulator::close(int fd)
{
    QMutexLocker lock(&m_mutex);
    m_fds.remove(fd);
}
