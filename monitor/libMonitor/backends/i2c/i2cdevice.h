#pragma once

#include "monitorglobal_p.h"
#include "vcpdevice.h"

#include <QString>

#include <memory>

class I2cIo;

// One monitor on /dev/i2c-N, spoken to at address 0x37 only. It only moves DDC/CI messages; the
// channel paces them. The bus is opened on first use and again after an error.
class MONITOR_AUTOTEST_EXPORT I2cDevice : public VcpDevice
{
public:
    I2cDevice(std::shared_ptr<I2cIo> io, const QString &busPath);
    ~I2cDevice() override;

    QString busPath() const { return m_busPath; }
    // Opens the bus now; false with the errno value in `error`.
    bool open(int *error);

    bool beginRead(int code) override;
    bool readVcp(int code, int *current, int *maximum) override;
    bool writeVcp(int code, int value) override;
    int readTries() const override { return 3; }
    int writeTries() const override { return 2; }
    bool shouldRetry() const override { return m_retry; }

private:
    bool ensureOpen();
    bool send(const QByteArray &message);
    void drop();

    std::shared_ptr<I2cIo> m_io;
    QString m_busPath;
    // Used under the channel's bus only.
    int m_fd = -1;
    bool m_retry = false;
};
