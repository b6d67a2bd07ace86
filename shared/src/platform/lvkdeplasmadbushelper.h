#pragma once

#include "lvdbushelper.h"

#include <QByteArrayList>
#include <QHash>
#include <QVariantHash>

#include <functional>

/*
 * KDE Plasma's desktop services on the session bus: the built-in panel's brightness (power
 * management), the display configuration (KScreen back end), and the screen-saver, brightness and
 * scale-setting signals turned into LvPlatformNotifications signals. Lives in the main thread;
 * the reads and writes may be called from any thread and block it until the desktop answered.
 */
class LVSHARED_EXPORT LvKdePlasmaDBusHelper : public LvDBusHelper
{
    Q_OBJECT

public:
    // What kconfig's "ConfigChanged" carries (a{saay}): group name to the changed key names.
    using ConfigChanges = QHash<QString, QByteArrayList>;

    explicit LvKdePlasmaDBusHelper(QObject *parent = nullptr);
    ~LvKdePlasmaDBusHelper() override;

    // Follows the power-management daemon's brightness changes (systemBrightnessChanged).
    void registerBrightnessChangeNotifications();
    // The panel brightness and its maximum, in the daemon's units; 0 on failure, *ok (when
    // given) false then.
    int getBrightness(bool *ok = nullptr);
    int getBrightnessMax(bool *ok = nullptr);
    void setBrightness(int value);
    // Reads the display configuration, lets `edit` change it, and writes it back; nothing is
    // written when it cannot be read.
    void setOutputRotation(const std::function<void(QVariantHash &)> &edit);

private Q_SLOTS:
    void onActiveChanged(bool status);
    void onBrightnessChanged(int value);
    void onConfigChanged(const QHash<QString, QList<QByteArray>> &configs);

private:
    int readBrightness(const QString &method, const char *failure, bool *ok);

    Q_DISABLE_COPY_MOVE(LvKdePlasmaDBusHelper)
};
