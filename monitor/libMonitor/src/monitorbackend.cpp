#include "monitorbackend.h"

#include "vcpchannel.h"

#include "i2c/i2cbackend.h"

#include <QMutex>

MonitorBackend::~MonitorBackend() = default;

QSharedPointer<VcpChannel> MonitorBackend::channelOf(const MonitorInfo *info)
{
    if (!info)
        return {};
    const QSharedPointer<MonitorHandle> handle = info->handle();
    return handle ? handle->channel : QSharedPointer<VcpChannel>();
}

namespace {

struct RealBackend
{
    QMutex mutex;
    QSharedPointer<MonitorBackend> replacement;
};

RealBackend &realBackend()
{
    static RealBackend r;
    return r;
}

} // namespace

QSharedPointer<MonitorBackend> MonitorBackend::real()
{
    RealBackend &r = realBackend();
    QMutexLocker lock(&r.mutex);
    if (r.replacement)
        return r.replacement;
#ifdef Q_OS_LINUX
    static const QSharedPointer<MonitorBackend> i2c(new I2cBackend);
    return i2c;
#else
    return {};
#endif
}

void MonitorBackend::setReal(const QSharedPointer<MonitorBackend> &backend)
{
    RealBackend &r = realBackend();
    QMutexLocker lock(&r.mutex);
    r.replacement = backend;
}

double MonitorBackend::simTimeScale(double fallback)
{
    bool ok = false;
    const double scale = qEnvironmentVariable("LUMIVANE_SIM_TIME_SCALE").toDouble(&ok);
    return ok && scale >= 0 && scale <= VcpChannel::MaxTimeScale ? scale : fallback;
}
