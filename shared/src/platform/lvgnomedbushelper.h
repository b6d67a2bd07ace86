#pragma once

#include "gnomedisplayconfig.h"
#include "lvdbushelper.h"

#include <QStringList>
#include <QVariantHash>

#include <functional>

/*
 * GNOME's desktop services on the session bus: the built-in panel's brightness (settings daemon),
 * the display configuration (compositor), and the presence, screen-saver and layout signals turned
 * into LvPlatformNotifications signals. Lives in the main thread; the reads and writes may be
 * called from any thread and block it until the desktop answered. Nothing is cached.
 */
class LVSHARED_EXPORT LvGnomeDBusHelper : public LvDBusHelper
{
    Q_OBJECT

public:
    // The request, the state's properties (the request's are taken from them) and the physical
    // monitors of the same reading.
    using MonitorsConfigEdit = std::function<void(QList<ApplyMonitorsConfig::LogicalMonitor> &,
        QVariantMap &, const QList<GetCurrentState::Monitor> &)>;

    explicit LvGnomeDBusHelper(QObject *parent = nullptr);
    ~LvGnomeDBusHelper() override;

    // Follows the settings daemon's brightness changes (systemBrightnessChanged).
    void registerBrightnessChangeNotifications();
    // The panel brightness in percent; 0 on failure, *ok (when given) false then.
    int getBrightness(bool *ok = nullptr);
    void setBrightness(int value);

    // The compositor's whole state; false, with the outputs untouched, when it cannot be read.
    bool getCurrentState(uint &serial, QList<GetCurrentState::Monitor> &monitors,
        QList<GetCurrentState::LogicalMonitor> &logicalMonitors, QVariantMap &properties);
    // The scale of the first logical monitor that shows the connector; 0 when none.
    double getMonitorScale(const QString &connector);
    // The scales the connector may take: those of its current mode, or, when the desktop needs
    // one scale for all, the sorted scales every monitor's current mode allows.
    QList<double> getSupportedScales(const QString &connector);
    // The same, from a state already read.
    static QList<double> supportedScales(const QList<GetCurrentState::Monitor> &monitors,
        const QVariantMap &properties, const QString &connector);
    // Rebuilds the current layout as a request, lets `edit` change it, and applies it for good.
    void applyMonitorsConfig(const MonitorsConfigEdit &edit);

private Q_SLOTS:
    void onStatusChanged(uint status);
    void onWakeUpScreen();
    void onBrightnessChanged(const QString &interfaceName, const QVariantHash &changedProperties,
        const QStringList &invalidatedProperties);

private:
    Q_DISABLE_COPY_MOVE(LvGnomeDBusHelper)
};
