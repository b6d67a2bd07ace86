#pragma once

#include <QIODevice>
#include <QString>

// A device that delivers as a pipe or a socket does: a part at a time, and nothing between two
// parts until waitForReadyRead() is called.
class ChunkedDevice : public QIODevice
{
public:
    ChunkedDevice(const QByteArray &data, qsizetype part) : m_data(data), m_part(part)
    {
        m_released = qMin(m_data.size(), m_part);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        return m_released - m_read + QIODevice::bytesAvailable();
    }
    bool waitForReadyRead(int msecs) override
    {
        Q_UNUSED(msecs)
        if (m_released >= m_data.size())
            return false;
        m_released = qMin(m_data.size(), m_released + m_part);
        ++m_waits;
        Q_EMIT readyRead();
        return true;
    }
    // How often a reader had to wait for the next part.
    int waits() const { return m_waits; }
    // Reads fail once `offset` bytes have been read, with `reason`, as a disk or a seal does.
    void failAt(qsizetype offset, const QString &reason)
    {
        m_failAt = offset;
        m_reason = reason;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_failAt >= 0 && m_read >= m_failAt) {
            setErrorString(m_reason);
            return -1;
        }
        if (m_failAt >= 0)
            maxSize = qMin<qint64>(maxSize, m_failAt - m_read);
        if (m_read >= m_data.size())
            return -1;
        const qint64 size = qMin<qint64>(maxSize, m_released - m_read);
        memcpy(data, m_data.constData() + m_read, size_t(size));
        m_read += size;
        return size;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qsizetype m_part = 0;
    qsizetype m_released = 0;
    qsizetype m_read = 0;
    int m_waits = 0;
    qsizetype m_failAt = -1;
    QString m_reason;
};
