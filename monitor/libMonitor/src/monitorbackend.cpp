#include "monitorbackend.h"

#include "vcpchannel.h"

MonitorBackend::~MonitorBackend() = default;

QSharedPointer<VcpChannel> MonitorBackend::channelOf(const MonitorInfo *info)
{
    if (!info)
        return {};
    const QSharedPointer<MonitorHandle> handle = info->handle();
    return handle ? handle->channel : QSharedPointer<VcpChannel>();
}

QSharedPointer<MonitorBackend> MonitorBackend::real()
{
    return {};
}

double MonitorBackend::simTimeScale(double fallback)
{
    bool ok = false;
    const double scale = qEnvironmentVariable("LUMIVANE_SIM_TIME_SCALE").toDouble(&ok);
    return ok && scale >= 0 ? scale : fallback;
}
