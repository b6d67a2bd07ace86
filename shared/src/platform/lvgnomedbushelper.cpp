/*
 * Reads and changes panel brightness and monitor layout over the session bus, and turns desktop
 * signals into application-wide notifications. The constructor registers the D-Bus structures
 * before anything is marshalled, then subscribes to presence, wake-up and layout signals;
 * brightness changes are followed only after a separate call. The layout readers all go through
 * getCurrentState(), which makes a fresh blocking call each time, so two readings may differ.
 * Changing the layout is a read, edit and write cycle: the serial of the reading goes back with
 * the request.
 */
#include "lvgnomedbushelper.h"

#include "lvplatformnotifications.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDebug>

#include <algorithm>

Q_DECLARE_METATYPE(QList<GetCurrentState::Monitor>)
Q_DECLARE_METATYPE(QList<GetCurrentState::LogicalMonitor>)
Q_DECLARE_METATYPE(QList<ApplyMonitorsConfig::LogicalMonitor>)

namespace {

const QString powerService = QStringLiteral("org.gnome.SettingsDaemon.Power");
const QString powerPath = QStringLiteral("/org/gnome/SettingsDaemon/Power");
// Brightness is a D-Bus property, so calls go to this standard interface and the interface that
// owns the property travels as the first argument.
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString screenInterface = QStringLiteral("org.gnome.SettingsDaemon.Power.Screen");
const QString brightnessProperty = QStringLiteral("Brightness");
// Serves as both service and interface name, since the two are the same text here.
const QString displayConfigService = QStringLiteral("org.gnome.Mutter.DisplayConfig");
const QString displayConfigPath = QStringLiteral("/org/gnome/Mutter/DisplayConfig");

// A reply argument as T: read from a D-Bus stream of T's signature, taken as it is, or converted;
// anything else gives an empty T.
template <typename T>
T fromReply(const QVariant &value)
{
    // QtDBus hands over types it does not demarshal by itself, such as arrays of structures, as a
    // QDBusArgument still to be read.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        T result;
        // Extracting from a stream of another shape would give wrong fields, so the signatures
        // must be equal first. For the monitor list the expected text is
        // a((ssss)a(siiddada{sv})a{sv}), which QDBusMetaType knows only after the constructor has
        // registered the type.
        if (argument.currentSignature()
            == QLatin1String(QDBusMetaType::typeToSignature(QMetaType::fromType<T>())))
            argument >> result;
        return result;
    }
    if (value.metaType() == QMetaType::fromType<T>())
        return value.value<T>();
    // convert() changes the variant in place, so it works on a copy of the const argument.
    QVariant converted = value;
    return converted.convert(QMetaType::fromType<T>()) ? converted.value<T>() : T();
}

// The first mode marked current; null when none.
const GetCurrentState::Monitor::ModeInfo *currentMode(const GetCurrentState::Monitor &monitor)
{
    // The result points into monitor.modes, so it is valid only while the caller's list lives and
    // stays unchanged.
    for (const GetCurrentState::Monitor::ModeInfo &mode : monitor.modes) {
        // A mode without the key gives an invalid QVariant, which toBool() reads as false.
        if (mode.properties.value(QStringLiteral("is-current")).toBool())
            return &mode;
    }
    return nullptr;
}

} // namespace

LvGnomeDBusHelper::LvGnomeDBusHelper(QObject *parent) : LvDBusHelper(parent)
{
    // Arrays need their element types too, so the inner structures come first.
    qDBusRegisterMetaType<GetCurrentState::Monitor::ModeInfo>();
    qDBusRegisterMetaType<GetCurrentState::LogicalMonitor::Info>();
    qDBusRegisterMetaType<GetCurrentState::Monitor>();
    // The list's signature is built from its element's, and fromReply() compares against it;
    // registered before its element, the list would have no signature to use.
    qDBusRegisterMetaType<QList<GetCurrentState::Monitor>>();
    qDBusRegisterMetaType<GetCurrentState::LogicalMonitor>();
    qDBusRegisterMetaType<QList<GetCurrentState::LogicalMonitor>>();
    qDBusRegisterMetaType<ApplyMonitorsConfig::LogicalMonitor::Info>();
    qDBusRegisterMetaType<ApplyMonitorsConfig::LogicalMonitor>();
    qDBusRegisterMetaType<QList<ApplyMonitorsConfig::LogicalMonitor>>();

    // Only the services' owners may report a lock, an unlock or a layout change.
    connectSignal(QStringLiteral("org.gnome.SessionManager"),
        QStringLiteral("/org/gnome/SessionManager/Presence"),
        QStringLiteral("org.gnome.SessionManager.Presence"), QStringLiteral("StatusChanged"), this,
        SLOT(onStatusChanged(uint)));
    connectSignal(QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"),
        QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("WakeUpScreen"), this,
        SLOT(onWakeUpScreen()));
    // Goes straight to the notifications object, with no handler of this class in between.
    connectSignal(displayConfigService, displayConfigPath, displayConfigService,
        QStringLiteral("MonitorsChanged"), LvPlatformNotifications::instance(),
        SLOT(screenGeometryChanged()));
}

LvGnomeDBusHelper::~LvGnomeDBusHelper() = default;

void LvGnomeDBusHelper::registerBrightnessChangeNotifications()
{
    // PropertiesChanged is shared by every interface on this path, which is why
    // onBrightnessChanged() filters by interface and property.
    connectSignal(powerService, powerPath, propertiesInterface, QStringLiteral("PropertiesChanged"),
        this, SLOT(onBrightnessChanged(QString, QVariantHash, QStringList)));
}

int LvGnomeDBusHelper::getBrightness(bool *ok)
{
    QDBusMessage message
        = createMethodCall(powerService, powerPath, propertiesInterface, QStringLiteral("Get"));
    message << screenInterface << brightnessProperty;
    const QDBusMessage reply = callMethod(message);
    const bool answered = isReply(reply, 1);
    // A brightness of 0 can be a real reading, so only this flag tells it from a failure.
    if (ok)
        *ok = answered;
    if (!answered) {
        qWarning("[LvGnomeDBusHelper] failed to get brightness");
        return 0;
    }
    // Get returns its value wrapped in a D-Bus variant, so the QDBusVariant is opened before the
    // number is read.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toInt();
}

void LvGnomeDBusHelper::setBrightness(int value)
{
    QDBusMessage message
        = createMethodCall(powerService, powerPath, propertiesInterface, QStringLiteral("Set"));
    // Set expects the signature ssv: the QDBusVariant makes the last argument a variant, and
    // qint32 makes its content a D-Bus int32.
    message << screenInterface << brightnessProperty
            << QVariant::fromValue(QDBusVariant(QVariant::fromValue<qint32>(value)));
    callMethod(message);
}

bool LvGnomeDBusHelper::getCurrentState(uint &serial, QList<GetCurrentState::Monitor> &monitors,
    QList<GetCurrentState::LogicalMonitor> &logicalMonitors, QVariantMap &properties)
{
    const QDBusMessage reply = callMethod(createMethodCall(displayConfigService, displayConfigPath,
        displayConfigService, QStringLiteral("GetCurrentState")));
    // The reply must carry exactly serial, monitors, logical monitors and properties. Checking
    // before the first assignment keeps the caller's variables untouched on failure.
    if (!isReply(reply, 4)) {
        qWarning("[LvGnomeDBusHelper] failed to get current state");
        return false;
    }
    const QVariantList arguments = reply.arguments();
    // The compositor's number for this state; ApplyMonitorsConfig wants it back so that a request
    // built on an outdated state can be refused.
    serial = arguments.at(0).toUInt();
    monitors = fromReply<QList<GetCurrentState::Monitor>>(arguments.at(1));
    logicalMonitors = fromReply<QList<GetCurrentState::LogicalMonitor>>(arguments.at(2));
    properties = fromReply<QVariantMap>(arguments.at(3));
    return true;
}

// Makes a full state reading per call. Monitors that mirror each other sit in one logical monitor
// and so give the same scale. The result 0 stands for both a failed reading and an unknown
// connector, so check it before dividing by it.
double LvGnomeDBusHelper::getMonitorScale(const QString &connector)
{
    uint serial = 0;
    QList<GetCurrentState::Monitor> monitors;
    QList<GetCurrentState::LogicalMonitor> logicalMonitors;
    QVariantMap properties;
    if (!getCurrentState(serial, monitors, logicalMonitors, properties))
        return 0;
    for (const GetCurrentState::LogicalMonitor &logical : std::as_const(logicalMonitors)) {
        for (const GetCurrentState::LogicalMonitor::Info &info : logical.monitors) {
            if (info.connector == connector)
                return logical.scale;
        }
    }
    return 0;
}

QList<double> LvGnomeDBusHelper::getSupportedScales(const QString &connector)
{
    uint serial = 0;
    QList<GetCurrentState::Monitor> monitors;
    QList<GetCurrentState::LogicalMonitor> logicalMonitors;
    QVariantMap properties;
    if (!getCurrentState(serial, monitors, logicalMonitors, properties))
        return {};
    return supportedScales(monitors, properties, connector);
}

QList<double> LvGnomeDBusHelper::supportedScales(const QList<GetCurrentState::Monitor> &monitors,
    const QVariantMap &properties, const QString &connector)
{
    // A missing key counts as false, so each monitor then has its own scale and the mode's list is
    // returned in the order received. When the key is true, the connector plays no part in the
    // result.
    if (!properties.value(QStringLiteral("global-scale-required")).toBool()) {
        for (const GetCurrentState::Monitor &monitor : std::as_const(monitors)) {
            if (monitor.connector != connector)
                continue;
            if (const GetCurrentState::Monitor::ModeInfo *mode = currentMode(monitor))
                return mode->supportedScales;
        }
        return {};
    }

    // One scale for the whole desktop: what every current mode allows.
    QList<double> common;
    for (const GetCurrentState::Monitor &monitor : std::as_const(monitors)) {
        const GetCurrentState::Monitor::ModeInfo *mode = currentMode(monitor);
        // A monitor without a current mode, for example one switched off, places no limit on the
        // common scale.
        if (!mode)
            continue;
        QList<double> scales = mode->supportedScales;
        // Sorting is needed twice: std::unique() drops only neighbouring duplicates, and
        // std::set_intersection() needs both ranges sorted. For example 2, 1, 1.5, 1 becomes 1, 1,
        // 1.5, 2 and then 1, 1.5, 2; with a second monitor allowing 1 and 2, the intersection is
        // 1, 2.
        std::sort(scales.begin(), scales.end());
        scales.resize(std::unique(scales.begin(), scales.end()) - scales.begin());
        if (common.isEmpty()) {
            common = scales;
        } else {
            QList<double> both;
            std::set_intersection(common.cbegin(), common.cend(), scales.cbegin(), scales.cend(),
                std::back_inserter(both));
            common = both;
        }
    }
    return common;
}

// Starts from the complete current layout because the request describes every logical monitor, not
// just a difference. An edit that changes one monitor thus leaves the others as they were read.
// Nothing is sent if the state cannot be read.
void LvGnomeDBusHelper::applyMonitorsConfig(const MonitorsConfigEdit &edit)
{
    uint serial = 0;
    QList<GetCurrentState::Monitor> monitors;
    QList<GetCurrentState::LogicalMonitor> logicalMonitors;
    QVariantMap properties;
    if (!getCurrentState(serial, monitors, logicalMonitors, properties))
        return;
    QDBusMessage message = createMethodCall(displayConfigService, displayConfigPath,
        displayConfigService, QStringLiteral("ApplyMonitorsConfig"));

    QList<ApplyMonitorsConfig::LogicalMonitor> request;
    for (const GetCurrentState::LogicalMonitor &logical : std::as_const(logicalMonitors)) {
        ApplyMonitorsConfig::LogicalMonitor requested;
        requested.x = logical.x;
        requested.y = logical.y;
        requested.scale = logical.scale;
        requested.transform = logical.transform;
        requested.primary = logical.primary;
        for (const GetCurrentState::LogicalMonitor::Info &info : logical.monitors) {
            ApplyMonitorsConfig::LogicalMonitor::Info monitorInfo;
            monitorInfo.connector = info.connector;
            // The logical monitor's Info has no mode, so the mode is looked up in the physical
            // monitor with the same connector.
            const auto physical = std::find_if(
                monitors.cbegin(), monitors.cend(), [&](const GetCurrentState::Monitor &monitor) {
                    return monitor.connector == info.connector;
                });
            if (physical != monitors.cend()) {
                for (const GetCurrentState::Monitor::ModeInfo &mode : physical->modes) {
                    if (mode.properties.value(QStringLiteral("is-current")).toBool())
                        monitorInfo.modeId = mode.id;
                }
                const auto underscanning
                    = physical->properties.constFind(QStringLiteral("is-underscanning"));
                // Copied only if the state reports it, so a monitor without the property is not
                // sent a made-up value.
                if (underscanning != physical->properties.cend())
                    monitorInfo.properties.insert(
                        QStringLiteral("enable_underscanning"), *underscanning);
            }
            requested.monitors << monitorInfo;
        }
        request << requested;
    }

    // Runs after the request is filled and before the properties are read below, so a layout mode
    // changed in properties is the one sent. The monitors are passed as const, for looking up
    // modes and scales. An empty function leaves the layout as read.
    if (edit)
        edit(request, properties, monitors);

    QVariantMap requestProperties;
    const QString layoutMode = QStringLiteral("layout-mode");
    // The layout mode is sent only when the compositor says it can be changed; otherwise the
    // property map goes out empty.
    if (properties.value(QStringLiteral("supports-changing-layout-mode")).toBool()
        && properties.contains(layoutMode))
        requestProperties.insert(layoutMode, properties.value(layoutMode));

    // Marshalled here: QDBus may free the message, and a copy of the layout in it, on its own
    // thread, where the layout's copy would be destroyed unordered with its building here.
    QDBusArgument layout;
    layout << request;
    constexpr uint persistentMethod = 2;
    // The order is fixed by the method's signature: serial, method, logical monitors, properties.
    // The serial is that of the reading above, whatever the edit did.
    message << serial << persistentMethod << QVariant::fromValue(layout) << requestProperties;
    // The reply is not passed on, so callers learn of a refusal only from the warning that
    // callMethod() logs.
    callMethod(message);
}

void LvGnomeDBusHelper::onStatusChanged(uint status)
{
    // 3: the session became idle, which counts as locked.
    if (status == 3)
        Q_EMIT LvPlatformNotifications::instance()->systemLocked();
}

void LvGnomeDBusHelper::onWakeUpScreen()
{
    Q_EMIT LvPlatformNotifications::instance()->systemUnLocked();
}

// Checks the interface as well as the property, because other interfaces on the path send the same
// signal. The notification carries no value; getBrightness() gives the new one.
void LvGnomeDBusHelper::onBrightnessChanged(const QString &interfaceName,
    const QVariantHash &changedProperties, const QStringList &invalidatedProperties)
{
    Q_UNUSED(invalidatedProperties)
    if (interfaceName == screenInterface && changedProperties.contains(brightnessProperty))
        Q_EMIT LvPlatformNotifications::instance()->systemBrightnessChanged();
}
