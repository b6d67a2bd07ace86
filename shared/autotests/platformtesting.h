#pragma once

// Shared by the platform tests: stand-in programs on PATH, child processes of the test program
// (the desktop session is read once per process), and GNOME display states for the fake
// compositor, offscreen screens named after connectors.

#include "gnomedisplayconfig.h"
#include "monitorinfo.h"
#include "testdbusservice.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QVariantList>

#include <memory>

namespace PlatformTesting {

// A stand-in program: records its name and arguments, one a line, into $LV_STUB_RECORD and
// prints the file $LV_STUB_OUTPUT when that is set.
inline bool writeStub(const QString &folder, const QString &name)
{
    QFile stub(folder + QLatin1Char('/') + name);
    if (!stub.open(QIODevice::WriteOnly))
        return false;
    stub.write("#!/bin/sh\n"
               "if [ -n \"$LV_STUB_RECORD\" ]; then\n"
               "    printf '%s\\n' \"${0##*/}\" \"$@\" > \"$LV_STUB_RECORD.part\"\n"
               "    mv \"$LV_STUB_RECORD.part\" \"$LV_STUB_RECORD\"\n"
               "fi\n"
               "[ -n \"$LV_STUB_OUTPUT\" ] && cat \"$LV_STUB_OUTPUT\"\n"
               "exit 0\n");
    stub.close();
    return stub.setPermissions(stub.permissions() | QFileDevice::ExeOwner);
}

inline QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

struct ChildResult
{
    bool finished = false;
    int exitCode = -1;
    QString output; // stdout
    QString log; // stderr
};

// Runs this test program again with the arguments, on the desktop, with the environment changes;
// waits for it to end.
inline ChildResult runChild(const QStringList &arguments, const QString &desktop,
    const QProcessEnvironment &changes = QProcessEnvironment())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
    environment.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    const QStringList keys = changes.keys();
    for (const QString &key : keys)
        environment.insert(key, changes.value(key));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    ChildResult result;
    result.finished = child.waitForFinished(120000);
    result.exitCode = child.exitCode();
    result.output = QString::fromUtf8(child.readAllStandardOutput());
    result.log = QString::fromUtf8(child.readAllStandardError());
    return result;
}

// A monitor with the connector name; "null" stands for no monitor.
inline MonitorInfoPtr monitorNamed(const QString &connector)
{
    if (connector == QLatin1String("null"))
        return {};
    auto monitor = MonitorInfoPtr::create();
    monitor->setOsMonitorID(connector);
    return monitor;
}

// ---- Fake desktop services ----

// The brightness services the desktop helpers talk to: GNOME's settings daemon and KDE Plasma's
// power management.
inline std::unique_ptr<TestDBusService> gnomePowerService()
{
    return std::make_unique<TestDBusService>(QStringLiteral("org.gnome.SettingsDaemon.Power"),
        QStringLiteral("/org/gnome/SettingsDaemon/Power"));
}

inline std::unique_ptr<TestDBusService> kdePowerService()
{
    return std::make_unique<TestDBusService>(QStringLiteral("org.kde.Solid.PowerManagement"),
        QStringLiteral("/org/kde/Solid/PowerManagement/Actions/BrightnessControl"));
}

// ---- Values as the bus delivered them ----

// A value as the bus delivered it, written out with the D-Bus signature of every level, so two
// deliveries compare equal only when their types and values are.
inline QString describe(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return QStringLiteral("v(") + describe(value.value<QDBusVariant>().variant())
            + QLatin1Char(')');
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return QString::fromLatin1(value.typeName()) + QLatin1Char(':') + value.toString();
    const QDBusArgument argument = value.value<QDBusArgument>();
    QString text = argument.currentSignature() + QLatin1Char('[');
    switch (argument.currentType()) {
    case QDBusArgument::MapType:
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            text += describe(argument.asVariant()) + QLatin1Char('=')
                + describe(argument.asVariant()) + QLatin1Char(';');
            argument.endMapEntry();
        }
        argument.endMap();
        break;
    case QDBusArgument::ArrayType:
        argument.beginArray();
        while (!argument.atEnd())
            text += describe(argument.asVariant()) + QLatin1Char(';');
        argument.endArray();
        break;
    case QDBusArgument::StructureType:
        argument.beginStructure();
        while (!argument.atEnd())
            text += describe(argument.asVariant()) + QLatin1Char(';');
        argument.endStructure();
        break;
    default:
        text += describe(argument.asVariant());
        break;
    }
    return text + QLatin1Char(']');
}

// The map as the fake receives it from a plain client: what a faithful sender delivers.
inline QVariant deliveredByPlainClient(TestDBusService *fake, const QVariantMap &value)
{
    fake->setReply(QStringLiteral("echo"), {});
    fake->clearCalls();
    QDBusMessage echo = QDBusMessage::createMethodCall(
        fake->service(), fake->path(), QStringLiteral("org.lumivane.Test"), QStringLiteral("echo"));
    echo << value;
    QDBusConnection::sessionBus().call(echo);
    const QList<QDBusMessage> echoed = fake->calls(QStringLiteral("echo"));
    return echoed.size() == 1 ? echoed.constFirst().arguments().value(0) : QVariant();
}

// The entries of a delivered map, described and sorted: a hash sends them in any order.
inline QStringList describeEntries(const QVariant &value)
{
    QStringList lines;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginMap();
    while (!argument.atEnd()) {
        argument.beginMapEntry();
        lines << describe(argument.asVariant()) + QLatin1Char('=') + describe(argument.asVariant());
        argument.endMapEntry();
    }
    argument.endMap();
    lines.sort();
    return lines;
}

// ---- GNOME display states ----

inline GetCurrentState::Monitor::ModeInfo mode(
    const QString &id, const QList<double> &scales, bool current)
{
    GetCurrentState::Monitor::ModeInfo info;
    info.id = id;
    info.width = 1920;
    info.height = 1080;
    info.refreshRate = 60.0;
    info.preferredScale = 1.0;
    info.supportedScales = scales;
    if (current)
        info.properties.insert(QStringLiteral("is-current"), true);
    info.properties.insert(QStringLiteral("is-preferred"), !current);
    return info;
}

inline GetCurrentState::Monitor monitor(
    const QString &connector, const QList<GetCurrentState::Monitor::ModeInfo> &modes)
{
    GetCurrentState::Monitor result;
    result.connector = connector;
    result.vendor = QStringLiteral("ZDL");
    result.product = QStringLiteral("Zendrel X1");
    result.serial = QStringLiteral("0x0001");
    result.modes = modes;
    result.properties.insert(QStringLiteral("display-name"), QStringLiteral("Zendrel 27\""));
    return result;
}

inline GetCurrentState::LogicalMonitor logical(
    int x, double scale, uint transform, const QStringList &connectors)
{
    GetCurrentState::LogicalMonitor result;
    result.x = x;
    result.scale = scale;
    result.transform = transform;
    result.primary = x == 0;
    for (const QString &connector : connectors)
        result.monitors << GetCurrentState::LogicalMonitor::Info{connector, QStringLiteral("ZDL"),
            QStringLiteral("Zendrel X1"), QStringLiteral("0x0001")};
    result.properties.insert(QStringLiteral("presentation"), false);
    return result;
}

inline QVariantList stateReply(uint serial, const QList<GetCurrentState::Monitor> &monitors,
    const QList<GetCurrentState::LogicalMonitor> &logicals, const QVariantMap &properties)
{
    return {serial, QVariant::fromValue(monitors), QVariant::fromValue(logicals), properties};
}

// The scale of `connector`'s logical monitor in each configuration the fake was asked to apply.
inline QList<double> appliedScales(const TestDBusService &compositor, const QString &connector)
{
    QList<double> scales;
    const QList<QDBusMessage> calls = compositor.calls(QStringLiteral("ApplyMonitorsConfig"));
    for (const QDBusMessage &call : calls) {
        QList<ApplyMonitorsConfig::LogicalMonitor> request;
        call.arguments().at(2).value<QDBusArgument>() >> request;
        for (const ApplyMonitorsConfig::LogicalMonitor &logical : std::as_const(request)) {
            for (const auto &info : logical.monitors) {
                if (info.connector == connector)
                    scales << logical.scale;
            }
        }
    }
    return scales;
}

// ---- Offscreen screens ----

struct OffscreenScreen
{
    const char *name; // the connector's
    int x;
    int width;
    int height;
};

// Makes this process's platform offscreen with these screens, described in `file`; before the
// application object. False when the file cannot be written.
inline bool useOffscreenScreens(const QString &file, const QList<OffscreenScreen> &screens)
{
    QJsonArray described;
    for (const OffscreenScreen &screen : screens) {
        described.append(QJsonObject{{QStringLiteral("name"), QString::fromLatin1(screen.name)},
            {QStringLiteral("x"), screen.x}, {QStringLiteral("y"), 0},
            {QStringLiteral("width"), screen.width}, {QStringLiteral("height"), screen.height},
            {QStringLiteral("logicalDpi"), 96}, {QStringLiteral("logicalBaseDpi"), 96},
            {QStringLiteral("dpr"), 1}});
    }
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(QJsonDocument(QJsonObject{{QStringLiteral("screens"), described}}).toJson());
    out.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + file.toLocal8Bit());
    return true;
}

} // namespace PlatformTesting
