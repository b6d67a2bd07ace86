#pragma once

#include "monitor_export.h"

#include <QByteArray>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

#include <memory>

class MonitorHandle;
class MonitorInfoPrivate;

// The identity of one connected monitor, as one enumeration found it. The back end fills it in;
// once the enumeration hands it out it does not change, so it may be read from any thread.
//
// Model name and serial number are sanitised where they enter (printable ASCII, no path
// separators, no leading dot, at most 64 characters): they name settings groups and folders.
// A monitor without a model name is "Device N" (1-based, in enumeration order); one without a
// serial number gets its connector name.
class MONITOR_EXPORT MonitorInfo
{
public:
    MonitorInfo();
    ~MonitorInfo();

    QString modelName() const;
    // The connector ("DP-1", "eDP-1"), equal to the Qt screen name of the monitor.
    QString osMonitorID() const;
    QString serialNumber() const;
    // The monitor's EDID as read; empty when none was available.
    QByteArray edid() const;
    // True when the monitor answered over DDC/CI at enumeration.
    bool isDdcSupported() const;
    // The name of the back end that found the monitor ("sim", "i2c").
    QString backendName() const;

    // The back end's handle of this monitor: opaque outside the library.
    QSharedPointer<MonitorHandle> handle() const;

    void setModelName(const QString &name);
    void setOsMonitorID(const QString &connector);
    void setSerialNumber(const QString &serial);
    void setEdid(const QByteArray &edid);
    void setDdcSupported(bool supported);
    void setBackendName(const QString &name);
    void setHandle(const QSharedPointer<MonitorHandle> &handle);

private:
    Q_DISABLE_COPY_MOVE(MonitorInfo)
    std::unique_ptr<MonitorInfoPrivate> const d;
};

using MonitorInfoPtr = QSharedPointer<MonitorInfo>;

Q_DECLARE_METATYPE(MonitorInfoPtr)
