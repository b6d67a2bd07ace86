#pragma once

#include "edid.h"
#include "monitorbackend.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

#include <memory>

class I2cDevice;
class I2cIo;
class VcpChannel;

// Real monitors over DDC/CI on /dev/i2c-N.
//
// Monitors come from the kernel's DRM view: every connector folder "card*-*" under the DRM
// folder whose "status" is "connected"; its DDC bus from its "ddc" link or an "i2c-N" child; its
// identity from its "edid" file. Only the buses of connected connectors are ever opened, and only
// address 0x37 (DDC/CI) is written; the EDID is read from the DRM folder, never from the bus.
// A connector without a bus (a built-in panel) is listed without DDC/CI.
//
// A bus that cannot be opened for lack of permission is logged once, with the way to get access;
// its monitor is listed without DDC/CI. Device permissions are never changed.
class MONITOR_AUTOTEST_EXPORT I2cBackend : public MonitorBackend
{
public:
    // What enumeration found on one connected connector.
    struct Connector
    {
        QString name;
        // "/dev/i2c-N", or empty without a bus.
        QString busPath;
        QByteArray edid;
        EdidIdentity identity;
        bool answered = false;
        QSharedPointer<VcpChannel> channel;
    };

    explicit I2cBackend(const QString &drmRoot = QStringLiteral("/sys/class/drm"),
        const QString &devRoot = QStringLiteral("/dev"), std::shared_ptr<I2cIo> io = {});
    ~I2cBackend() override;

    QString name() const override;
    QList<MonitorInfoPtr> enumerate() override;
    // The connected connectors, in name order; probes each bus with VCP 0xDF.
    QList<Connector> detect();

    // The time scale of the channels made from now on (1: real time).
    void setTimeScale(double scale);

    QString unansweredReason() const override;

private:
    QString m_drmRoot;
    QString m_devRoot;
    std::shared_ptr<I2cIo> m_io;
    double m_scale = 1.0;
    mutable QMutex m_mutex;
    // One channel per bus, kept across enumerations.
    QHash<QString, QSharedPointer<VcpChannel>> m_channels;
    QHash<QString, std::shared_ptr<I2cDevice>> m_devices;
    QSet<QString> m_logged;
    QString m_unanswered;
};
