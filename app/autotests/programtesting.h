#pragma once

// What the tests of the built program share beyond apptesting.h: its stored settings and consent,
// the main window that its probe file (LUMIVANE_UI_PROBE) describes and what the simulated
// monitors hold (LUMIVANE_SIM_STATE).

#include "apptesting.h"
#include "xsettingsformat.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QSettings>
#include <QStringList>

namespace ProgramTesting {

// The sealed settings file as the program reads it; empty when it does not read.
inline QSettings::SettingsMap storedSettings(const QString &path)
{
    QSettings::SettingsMap map;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !XSettingsFormat::read(file, map))
        return {};
    return map;
}

// The licence and privacy notice agreed and a guest stored, as after a first start, by the
// context helper: the program then builds its monitor models without asking. False when the
// helper failed.
inline bool storeConsent(AppTesting::Sandbox &sandbox, const QString &contextHelper)
{
    AppTesting::Child helper(sandbox);
    helper.start(contextHelper,
        {QStringLiteral("eulaVersion:uint=1"), QStringLiteral("gdprVersion:uint=1"),
            QStringLiteral("membership:uint=1")});
    return helper.finish() == 0;
}

// A start that no platform can take: exit code 1 and `error` as all of stderr, in at most three
// lines, nothing on stdout and no lock left.
inline void verifyRefused(
    AppTesting::Child &child, const AppTesting::Sandbox &sandbox, const QString &error)
{
    const int code = child.finish(30000);
    const QString terminal = child.standardError();
    QVERIFY2(code == 1, qPrintable(QString::number(code) + u'\n' + terminal));
    QCOMPARE(terminal, error);
    QVERIFY(terminal.count(u'\n') <= 3);
    QCOMPARE(child.standardOutput(), QString());
    QVERIFY(!QFileInfo::exists(sandbox.lockPath()));
}

inline QRect rectOf(const QJsonObject &object)
{
    return QRect(object.value(QLatin1String("x")).toInt(), object.value(QLatin1String("y")).toInt(),
        object.value(QLatin1String("width")).toInt(),
        object.value(QLatin1String("height")).toInt());
}

// The shown windows as the probe file describes them.
inline QJsonArray probedWindows(const QString &probePath)
{
    QFile file(probePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll())
        .object()
        .value(QLatin1String("windows"))
        .toArray();
}

// The shown main window (the window with a page) as the probe file describes it; empty when none.
inline QJsonObject probedMainWindow(const QString &probePath)
{
    const QJsonArray windows = probedWindows(probePath);
    for (const QJsonValue &value : windows) {
        const QJsonObject window = value.toObject();
        if (window.contains(QLatin1String("page")))
            return window;
    }
    return {};
}

// The shown window of that title as the probe file describes it; empty when none.
inline QJsonObject probedWindow(const QString &probePath, const QString &title)
{
    const QJsonArray windows = probedWindows(probePath);
    for (const QJsonValue &value : windows) {
        const QJsonObject window = value.toObject();
        if (window.value(QLatin1String("title")).toString() == title)
            return window;
    }
    return {};
}

// The first enabled item of the window whose `key` (type, kind, objectName) is `value`.
inline QJsonObject probedItem(const QJsonObject &window, const QString &key, const QString &value)
{
    const QJsonArray items = window.value(QLatin1String("items")).toArray();
    for (const QJsonValue &item : items) {
        if (item.toObject().value(key).toString() == value
            && item.toObject().value(QLatin1String("enabled")).toBool(true))
            return item.toObject();
    }
    return {};
}

// The brightness (VCP 0x10) of each simulated monitor, as the monitors write their state.
inline QList<int> simulatedBrightness(const QString &statePath)
{
    QList<int> values;
    QFile file(statePath);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    const QJsonArray monitors = QJsonDocument::fromJson(file.readAll())
                                    .object()
                                    .value(QLatin1String("monitors"))
                                    .toArray();
    for (const QJsonValue &monitor : monitors) {
        const QJsonObject vcp = monitor.toObject().value(QLatin1String("vcp")).toObject();
        int value = -1;
        for (auto it = vcp.begin(); it != vcp.end(); ++it) {
            bool ok = false;
            if (it.key().toInt(&ok, 16) == 0x10 && ok)
                value = it.value().isArray() ? it.value().toArray().at(0).toInt()
                                             : it.value().toInt();
        }
        values.append(value);
    }
    return values;
}

} // namespace ProgramTesting
