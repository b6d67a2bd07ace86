/*
 * Carries DDC/CI requests and replies over one descriptor that is opened when first needed. A read
 * takes two steps, beginRead() to send the request and readVcp() to fetch the reply, while a write
 * is a single send. A failed transfer closes the descriptor so that the next send opens it afresh,
 * and m_retry records whether another try is worthwhile.
 */
#include "i2cdevice.h"

#include "ddcci.h"
#include "i2cio.h"

I2cDevice::I2cDevice(std::shared_ptr<I2cIo> io, const QString &busPath)
    : m_io(std::move(io)), m_busPath(busPath)
{ }

I2cDevice::~I2cDevice()
{
    drop();
}

bool I2cDevice::open(int *error)
{
    if (m_fd >= 0)
        return true;
    int err = 0;
    const int fd = m_io->open(m_busPath, &err);
    if (fd < 0) {
        if (error)
            *error = err;
        return false;
    }
    // The descriptor is kept in m_fd only once the address is set, so m_fd >= 0 implies a bus
    // ready for use.
    if (!m_io->setSlave(fd, DdcCi::Address)) {
        m_io->close(fd);
        if (error)
            *error = 0;
        return false;
    }
    m_fd = fd;
    return true;
}

bool I2cDevice::ensureOpen()
{
    return open(nullptr);
}

void I2cDevice::drop()
{
    if (m_fd >= 0)
        m_io->close(m_fd);
    m_fd = -1;
}

bool I2cDevice::send(const QByteArray &message)
{
    m_retry = false;
    if (!ensureOpen())
        return false;
    if (m_io->write(m_fd, message.constData(), message.size()) != message.size()) {
        // Not acknowledged: the bus is opened again for the next try.
        drop();
        m_retry = true;
        return false;
    }
    return true;
}

bool I2cDevice::beginRead(int code)
{
    return send(DdcCi::getVcpRequest(code));
}

bool I2cDevice::readVcp(int code, int *current, int *maximum)
{
    m_retry = false;
    // Does not reopen the bus: a fresh descriptor would have no request of ours to answer.
    if (m_fd < 0)
        return false;
    char buffer[DdcCi::GetVcpReplyLength] = {};
    const qint64 got = m_io->read(m_fd, buffer, sizeof buffer);
    if (got < 0) {
        drop();
        m_retry = true;
        return false;
    }
    const QByteArray reply(buffer, got);
    switch (DdcCi::parseGetVcpReply(reply, code, current, maximum)) {
    case DdcCi::Reply::Ok:
        return true;
    // The monitor did answer, so m_retry stays false and the code is not asked for again.
    case DdcCi::Reply::Unsupported:
        return false;
    // The transfer itself worked, so the descriptor stays open for the retry.
    case DdcCi::Reply::Busy:
    case DdcCi::Reply::Invalid:
        m_retry = true;
        return false;
    }
    return false;
}

bool I2cDevice::writeVcp(int code, int value)
{
    return send(DdcCi::setVcpRequest(code, value));
}
