#pragma once

#include "monitorglobal_p.h"
#include "monitorinfo.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

class VcpChannel;

// What a back end keeps in a MonitorInfo for the monitor it found.
class MonitorHandle
{
public:
    // The monitor's channel; null for a monitor that does not answer over DDC/CI.
    QSharedPointer<VcpChannel> channel;
    // The Qt screen that shows this monitor when the back end knows it better than the
    // connector does; empty: the screen named like the connector.
    QString screenName;
};

// A source of monitors: enumerates them and gives each one channel. Back ends are process-wide
// (one channel per physical monitor, however many managers and models use it); every method may
// be called from any thread.
class MONITOR_AUTOTEST_EXPORT MonitorBackend
{
public:
    virtual ~MonitorBackend();

    virtual QString name() const = 0;
    // The connected monitors, with raw identities (MonitorIdentity cleans them) and handles.
    virtual QList<MonitorInfoPtr> enumerate() = 0;
    // Why the last enumeration found no monitor that answers over DDC/CI, in plain words for
    // the user (the missing I2C devices, a bus the user may not open, ...); empty when one
    // answered or the back end cannot tell.
    virtual QString unansweredReason() const;

    // The channel of an enumerated monitor; null without one.
    static QSharedPointer<VcpChannel> channelOf(const MonitorInfo *info);

    // The real DDC/CI back end when this build has one, else null.
    static QSharedPointer<MonitorBackend> real();
    // Replaces the real back end (a test seam: a fixture DRM folder and an emulated bus); null
    // restores the built-in one.
    static void setReal(const QSharedPointer<MonitorBackend> &backend);

    // The time scale of simulated monitors: LUMIVANE_SIM_TIME_SCALE when set to a number from 0
    // to VcpChannel::MaxTimeScale, else `fallback` (the sim file's own); a value that is no such
    // number is warned about.
    static double simTimeScale(double fallback);
};
