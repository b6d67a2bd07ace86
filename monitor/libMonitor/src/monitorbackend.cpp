/*
 * Holds what the back ends share: access to a monitor's channel through its handle, the
 * process-wide choice of the real back end, and the time scale of simulated monitors. The choice
 * sits in one function-local object behind a mutex, so real and setReal can run on different
 * threads. A replacement wins over the built-in back end, which on Linux is made when first
 * needed.
 */
#include "monitorbackend.h"

#include "vcpchannel.h"

#include "i2c/i2cbackend.h"

#include <QDebug>
#include <QMutex>

#include <cmath>

MonitorBackend::~MonitorBackend() = default;

QString MonitorBackend::unansweredReason() const
{
    return {};
}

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
    // Constructed under the lock and then kept, so callers share one instance.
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
    const QString text = qEnvironmentVariable("LUMIVANE_SIM_TIME_SCALE");
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const double scale = text.toDouble(&ok);
    // NaN parses as a number but fails both comparisons, so it ends in the warning like other bad
    // text.
    if (ok && scale >= 0 && scale <= VcpChannel::MaxTimeScale)
        return scale;
    // A mistyped scale would otherwise run at a speed nobody asked for without a word.
    qWarning().noquote() << "[MonitorBackend] LUMIVANE_SIM_TIME_SCALE is not a number from 0 to"
                         << VcpChannel::MaxTimeScale << "- the sim file's scale is used:" << text;
    return fallback;
}
