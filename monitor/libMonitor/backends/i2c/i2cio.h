#pragma once

#include "monitorglobal_p.h"

#include <QString>
#include <QtGlobal>

#include <memory>

// The file calls of the I2C back end, so tests can put an emulated monitor behind them.
// Implementations must allow calls from any thread on different descriptors.
class MONITOR_AUTOTEST_EXPORT I2cIo
{
public:
    virtual ~I2cIo();

    // A descriptor, or -1 with `error` set to the errno value.
    virtual int open(const QString &path, int *error) = 0;
    // Addresses `address` (7-bit) with the following reads and writes.
    virtual bool setSlave(int fd, int address) = 0;
    virtual qint64 read(int fd, char *data, qint64 size) = 0;
    virtual qint64 write(int fd, const char *data, qint64 size) = 0;
    virtual void close(int fd) = 0;

    // The kernel's i2c-dev interface.
    static std::shared_ptr<I2cIo> system();
};
