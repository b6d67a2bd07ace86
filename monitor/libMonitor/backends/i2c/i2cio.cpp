/*
 * Passes the I2C file calls straight to the kernel through one stateless object that all callers
 * share.
 */
#include "i2cio.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

I2cIo::~I2cIo() = default;

namespace {

class SystemI2cIo : public I2cIo
{
public:
    int open(const QString &path, int *error) override
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        // `error` is written on failure only; after a successful open it keeps the caller's value.
        if (fd < 0 && error)
            *error = errno;
        return fd;
    }
    bool setSlave(int fd, int address) override
    {
        // ioctl() is variadic, so the cast is needed to pass an argument of the width the kernel
        // reads.
        return ::ioctl(fd, I2C_SLAVE, long(address)) == 0;
    }
    qint64 read(int fd, char *data, qint64 size) override { return ::read(fd, data, size_t(size)); }
    qint64 write(int fd, const char *data, qint64 size) override
    {
        return ::write(fd, data, size_t(size));
    }
    void close(int fd) override { ::close(fd); }
};

} // namespace

std::shared_ptr<I2cIo> I2cIo::system()
{
    static const auto io = std::make_shared<SystemI2cIo>();
    return io;
}
