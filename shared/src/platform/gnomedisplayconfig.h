/*
 * Plain value types for reading the compositor's display state and for sending a layout back, with
 * the stream operators that QtDBus uses to marshal them. The two namespaces differ in direction:
 * the state lists modes with all their details, while a request names a monitor by connector and a
 * mode by its id. Members stand in the order of the D-Bus signatures, so a member moved, added or
 * retyped needs its operators changed with it. The defaulted comparisons go member by member, so
 * two scales are equal only when the doubles match exactly.
 */
#pragma once

#include "lvshared_export.h"

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

// The data of the GNOME compositor's display configuration ("org.gnome.Mutter.DisplayConfig"),
// with D-Bus operators that follow the field order.

namespace GetCurrentState {

// One physical monitor: D-Bus ((ssss)a(siiddada{sv})a{sv}).
struct Monitor
{
    // One mode: D-Bus (siiddada{sv}); "is-current" in properties marks the running mode.
    struct ModeInfo
    {
        // A request refers to the mode by this id, copied into modeId, not by size and refresh
        // rate.
        QString id;
        int width = 0;
        int height = 0;
        double refreshRate = 0;
        double preferredScale = 0;
        // No order is assumed: LvGnomeDBusHelper::supportedScales() sorts a copy before it
        // compares the lists of several monitors.
        QList<double> supportedScales;
        QVariantMap properties;
        friend bool operator==(const ModeInfo &, const ModeInfo &) = default;
    };

    // Links the two lists of a state: a logical monitor's Info is matched to its physical Monitor
    // by connector alone.
    QString connector;
    QString vendor;
    QString product;
    QString serial;
    QList<ModeInfo> modes;
    QVariantMap properties;
    friend bool operator==(const Monitor &, const Monitor &) = default;
};

// One logical monitor: D-Bus (iiduba(ssss)a{sv}).
struct LogicalMonitor
{
    // A monitor shown by the logical monitor: D-Bus (ssss).
    struct Info
    {
        QString connector;
        QString vendor;
        QString product;
        QString serial;
        friend bool operator==(const Info &, const Info &) = default;
    };

    int x = 0;
    int y = 0;
    // Belongs to the logical monitor as a whole, so all monitors listed in it share one scale.
    double scale = 0;
    uint transform = 0; // 0 none; 1, 2, 3: 90, 180, 270 degrees
    bool primary = false;
    QList<Info> monitors;
    QVariantMap properties;
    friend bool operator==(const LogicalMonitor &, const LogicalMonitor &) = default;
};

} // namespace GetCurrentState

namespace ApplyMonitorsConfig {

// One requested logical monitor: D-Bus (iiduba(ssa{sv})).
struct LogicalMonitor
{
    // One monitor of it: D-Bus (ssa{sv}).
    struct Info
    {
        QString connector;
        QString modeId;
        QVariantMap properties;
        friend bool operator==(const Info &, const Info &) = default;
    };

    // The members up to primary repeat those of GetCurrentState::LogicalMonitor, so a layout is
    // copied over one by one.
    int x = 0;
    int y = 0;
    double scale = 0;
    uint transform = 0;
    bool primary = false;
    QList<Info> monitors;
    friend bool operator==(const LogicalMonitor &, const LogicalMonitor &) = default;
};

} // namespace ApplyMonitorsConfig

// Declared at global scope because the macro specialises a template of Qt's.
Q_DECLARE_METATYPE(GetCurrentState::Monitor::ModeInfo)
Q_DECLARE_METATYPE(GetCurrentState::Monitor)
Q_DECLARE_METATYPE(GetCurrentState::LogicalMonitor::Info)
Q_DECLARE_METATYPE(GetCurrentState::LogicalMonitor)
Q_DECLARE_METATYPE(ApplyMonitorsConfig::LogicalMonitor::Info)
Q_DECLARE_METATYPE(ApplyMonitorsConfig::LogicalMonitor)

LVSHARED_EXPORT QDBusArgument &operator<<(
    QDBusArgument &argument, const GetCurrentState::Monitor::ModeInfo &mode);
// Reading takes a const argument although each extraction moves the read position on, so members
// must be read once each and in the sender's order.
LVSHARED_EXPORT const QDBusArgument &operator>>(
    const QDBusArgument &argument, GetCurrentState::Monitor::ModeInfo &mode);
LVSHARED_EXPORT QDBusArgument &operator<<(
    QDBusArgument &argument, const GetCurrentState::Monitor &monitor);
LVSHARED_EXPORT const QDBusArgument &operator>>(
    const QDBusArgument &argument, GetCurrentState::Monitor &monitor);
LVSHARED_EXPORT QDBusArgument &operator<<(
    QDBusArgument &argument, const GetCurrentState::LogicalMonitor::Info &info);
LVSHARED_EXPORT const QDBusArgument &operator>>(
    const QDBusArgument &argument, GetCurrentState::LogicalMonitor::Info &info);
LVSHARED_EXPORT QDBusArgument &operator<<(
    QDBusArgument &argument, const GetCurrentState::LogicalMonitor &monitor);
LVSHARED_EXPORT const QDBusArgument &operator>>(
    const QDBusArgument &argument, GetCurrentState::LogicalMonitor &monitor);
LVSHARED_EXPORT QDBusArgument &operator<<(
    QDBusArgument &argument, const ApplyMonitorsConfig::LogicalMonitor::Info &info);
LVSHARED_EXPORT const QDBusArgument &operator>>(
    const QDBusArgument &argument, ApplyMonitorsConfig::LogicalMonitor::Info &info);
LVSHARED_EXPORT QDBusArgument &operator<<(
    QDBusArgument &argument, const ApplyMonitorsConfig::LogicalMonitor &monitor);
LVSHARED_EXPORT const QDBusArgument &operator>>(
    const QDBusArgument &argument, ApplyMonitorsConfig::LogicalMonitor &monitor);
