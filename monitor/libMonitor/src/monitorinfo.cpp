/*
 * Stores the description of one monitor behind a private object: setters fill it, and later code
 * reads it back. The accessors copy values in and out with no lock, so setting and reading one
 * info from two threads needs ordering from outside.
 */
#include "monitorinfo.h"

#include "monitorbackend.h"

class MonitorInfoPrivate
{
public:
    QString modelName;
    QString osMonitorID;
    QString serialNumber;
    QByteArray edid;
    bool ddcSupported = false;
    QString backendName;
    // Shared ownership: a caller that took the handle keeps it alive even after the info is gone.
    QSharedPointer<MonitorHandle> handle;
};

MonitorInfo::MonitorInfo() : d(std::make_unique<MonitorInfoPrivate>()) { }

// Defined here, where MonitorInfoPrivate is complete, as its unique_ptr needs to delete it.
MonitorInfo::~MonitorInfo() = default;

QString MonitorInfo::modelName() const
{
    return d->modelName;
}

QString MonitorInfo::osMonitorID() const
{
    return d->osMonitorID;
}

QString MonitorInfo::serialNumber() const
{
    return d->serialNumber;
}

QByteArray MonitorInfo::edid() const
{
    return d->edid;
}

bool MonitorInfo::isDdcSupported() const
{
    return d->ddcSupported;
}

QString MonitorInfo::backendName() const
{
    return d->backendName;
}

QSharedPointer<MonitorHandle> MonitorInfo::handle() const
{
    return d->handle;
}

void MonitorInfo::setModelName(const QString &name)
{
    d->modelName = name;
}

void MonitorInfo::setOsMonitorID(const QString &connector)
{
    d->osMonitorID = connector;
}

void MonitorInfo::setSerialNumber(const QString &serial)
{
    d->serialNumber = serial;
}

void MonitorInfo::setEdid(const QByteArray &edid)
{
    d->edid = edid;
}

void MonitorInfo::setDdcSupported(bool supported)
{
    d->ddcSupported = supported;
}

void MonitorInfo::setBackendName(const QString &name)
{
    d->backendName = name;
}

void MonitorInfo::setHandle(const QSharedPointer<MonitorHandle> &handle)
{
    d->handle = handle;
}
