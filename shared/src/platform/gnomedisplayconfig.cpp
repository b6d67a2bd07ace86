/*
 * Converts the monitor structures of GNOME's display configuration between C++ and D-Bus, for
 * reading the current state and for applying a new layout. Each type has a writer and a reader
 * that must name the same fields in the same order, because D-Bus structures carry no field names.
 * The operators nest: streaming a monitor's list uses the operator of its element type.
 */
#include "gnomedisplayconfig.h"

QDBusArgument &operator<<(QDBusArgument &argument, const GetCurrentState::Monitor::ModeInfo &mode)
{
    argument.beginStructure();
    // Order and C++ types of these fields together form the D-Bus signature. A changed type breaks
    // the match with the service, while two swapped fields of one type would go unnoticed and give
    // wrong values.
    argument << mode.id << mode.width << mode.height << mode.refreshRate << mode.preferredScale
             << mode.supportedScales << mode.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(
    const QDBusArgument &argument, GetCurrentState::Monitor::ModeInfo &mode)
{
    argument.beginStructure();
    argument >> mode.id >> mode.width >> mode.height >> mode.refreshRate >> mode.preferredScale
        >> mode.supportedScales >> mode.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const GetCurrentState::Monitor &monitor)
{
    argument.beginStructure();
    // The four identifying strings form a structure of their own inside the monitor's. Written
    // flat, they would give another signature.
    argument.beginStructure();
    argument << monitor.connector << monitor.vendor << monitor.product << monitor.serial;
    argument.endStructure();
    argument << monitor.modes << monitor.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, GetCurrentState::Monitor &monitor)
{
    argument.beginStructure();
    // Enters the inner structure as the writer does; it must be closed before the modes are read,
    // or the reader would still stand among the four strings.
    argument.beginStructure();
    argument >> monitor.connector >> monitor.vendor >> monitor.product >> monitor.serial;
    argument.endStructure();
    argument >> monitor.modes >> monitor.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(
    QDBusArgument &argument, const GetCurrentState::LogicalMonitor::Info &info)
{
    argument.beginStructure();
    // The same four strings as the inner structure of GetCurrentState::Monitor, so a logical
    // monitor's entry can be matched to its physical monitor.
    argument << info.connector << info.vendor << info.product << info.serial;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(
    const QDBusArgument &argument, GetCurrentState::LogicalMonitor::Info &info)
{
    argument.beginStructure();
    argument >> info.connector >> info.vendor >> info.product >> info.serial;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const GetCurrentState::LogicalMonitor &monitor)
{
    argument.beginStructure();
    argument << monitor.x << monitor.y << monitor.scale << monitor.transform << monitor.primary
             << monitor.monitors << monitor.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(
    const QDBusArgument &argument, GetCurrentState::LogicalMonitor &monitor)
{
    argument.beginStructure();
    // The monitors list is read element by element through the Info reader above.
    argument >> monitor.x >> monitor.y >> monitor.scale >> monitor.transform >> monitor.primary
        >> monitor.monitors >> monitor.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(
    QDBusArgument &argument, const ApplyMonitorsConfig::LogicalMonitor::Info &info)
{
    argument.beginStructure();
    // When applying, the connector alone names the monitor, and the mode is chosen by its id, not
    // by size and rate.
    argument << info.connector << info.modeId << info.properties;
    argument.endStructure();
    return argument;
}

// Qt's D-Bus type registration needs both directions, so the reader must exist even for a type
// that is only sent.
const QDBusArgument &operator>>(
    const QDBusArgument &argument, ApplyMonitorsConfig::LogicalMonitor::Info &info)
{
    argument.beginStructure();
    argument >> info.connector >> info.modeId >> info.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(
    QDBusArgument &argument, const ApplyMonitorsConfig::LogicalMonitor &monitor)
{
    argument.beginStructure();
    // Ends with the monitors list: unlike GetCurrentState::LogicalMonitor there are no properties
    // here, and the two types cannot stand in for each other on the bus.
    argument << monitor.x << monitor.y << monitor.scale << monitor.transform << monitor.primary
             << monitor.monitors;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(
    const QDBusArgument &argument, ApplyMonitorsConfig::LogicalMonitor &monitor)
{
    argument.beginStructure();
    argument >> monitor.x >> monitor.y >> monitor.scale >> monitor.transform >> monitor.primary
        >> monitor.monitors;
    argument.endStructure();
    return argument;
}
