/*
 * Answers questions about the machine, its network interfaces and its screens, and moves windows
 * in and out of full screen. Two choices outlive the process through QSettings: the network
 * interface under "nic" and the preferred screen under "screen". Both are stored by name and
 * looked up again at each use, because the hardware may have gone in the meantime. A missing
 * screen falls back to the primary one, a missing interface to a new scan whose result replaces
 * the stored name.
 */
#include "xplatform.h"

#include "xenvironment.h"
#include "xplatform_p.h"
#include "xplatformnotifications.h"
#include "xs.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QMap>
#include <QNetworkInterface>
#include <QScreen>
#include <QSettings>
#include <QSysInfo>

#include <atomic>

namespace {

// Relaxed order is enough in the two accessors, because the flag stands alone and publishes no
// other data.
std::atomic<bool> autoRecover{false};

const auto screenKey = QLatin1String("screen");
const auto nicKey = QLatin1String("nic");

} // namespace

void XPlatformPrivate::setAutoRecoverFlag(bool on)
{
    autoRecover.store(on, std::memory_order_relaxed);
}

bool XPlatform::isAutoRecoverEnabled()
{
    return autoRecover.load(std::memory_order_relaxed);
}

QString XPlatform::platform()
{
    static const QString name = QSysInfo::kernelType().toLower();
    return name;
}

QString XPlatform::applicationDirPath()
{
    return QCoreApplication::applicationDirPath();
}

QString XPlatform::applicationResPath(const QString &name)
{
    if (name.isEmpty())
        return applicationDirPath();
    // cleanPath() folds "..", so "../share" gives a folder beside the executable's.
    return QDir::cleanPath(applicationDirPath() + QLatin1Char('/') + name);
}

QString XPlatform::applicationFile(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

XPlatformNotifications *XPlatform::notifications()
{
    return XS::singleton<XPlatformNotifications>();
}

QString XPlatform::deviceRegion()
{
    return QLocale().nativeTerritoryName();
}

QString XPlatform::deviceCpuArch()
{
    return QSysInfo::currentCpuArchitecture();
}

QString XPlatform::machineName()
{
    const QString host = QSysInfo::machineHostName();
    // "localhost" tells no machine from another, so maker and model stand in; trimmed() drops the
    // space when one of them is empty.
    if (host == QLatin1String("localhost"))
        return QString(deviceManufacturer() + QLatin1Char(' ') + deviceModel()).trimmed();
    // Six is the length of ".local": "studio.local" becomes "studio".
    if (host.endsWith(QLatin1String(".local")))
        return host.chopped(6);
    return host;
}

QString XPlatform::chooseStableNetworkInterface(const QList<NetworkInterfaceInfo> &interfaces)
{
    // Sorted by score, so the last entry is the best one.
    QMap<int, QString> candidates;
    for (const NetworkInterfaceInfo &info : interfaces) {
        if (!info.valid || info.loopback)
            continue;
        const QString name = info.name.toLower();
        const QString label = info.humanReadableName.toLower();
        // Subtracting the count keeps the earlier of two equal interfaces ahead.
        int score = info.hardwareAddress.isEmpty() ? 0 : 10000;
        // Two wired interfaces with addresses score 11000 and 10999, and a wireless one after them
        // 10000 - 2 + 900 = 10898. A wired one without an address stays near 1000, so having an
        // address outweighs the kind.
        score -= int(candidates.size());
        if (name.startsWith(QLatin1String("eth")) || name.startsWith(QLatin1String("en"))
            || label.contains(QLatin1String("ether")) || label.contains(QLatin1String("pcie"))) {
            score += 1000;
        } else if (name.startsWith(QLatin1String("wlan")) || label.contains(QLatin1String("wifi"))
            || label.contains(QLatin1String("wi-fi"))
            || label.contains(QLatin1String("wireless"))) {
            score += 900;
        }
        candidates.insert(score, name);
    }
    return candidates.isEmpty() ? QString() : candidates.last();
}

QNetworkInterface XPlatform::stableNetworkInterface()
{
    // No application name is given, so the value belongs to the organisation and its programs
    // share one choice.
    QSettings settings(
        QSettings::NativeFormat, QSettings::UserScope, QCoreApplication::organizationName());
    const QString stored = settings.value(nicKey).toString();
    if (!stored.isEmpty()) {
        const QNetworkInterface interface = QNetworkInterface::interfaceFromName(stored);
        // A stored name whose interface is gone gives an invalid object; the scan below then picks
        // and stores another.
        if (interface.isValid())
            return interface;
    }

    QList<NetworkInterfaceInfo> infos;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        infos.append({interface.name(), interface.humanReadableName(), interface.hardwareAddress(),
            interface.isValid(), interface.flags().testFlag(QNetworkInterface::IsLoopBack)});
    }
    const QString chosen = chooseStableNetworkInterface(infos);
    // Nothing is stored here, so a later call scans again and can find an interface that came up
    // since.
    if (chosen.isEmpty())
        return QNetworkInterface();
    settings.setValue(nicKey, chosen);
    return QNetworkInterface::interfaceFromName(chosen);
}

QScreen *XPlatform::qtScreen(const QString &name)
{
    const auto screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        if (screen->name() == name)
            return screen;
    }
    // Also reached with an empty name, which is what preferredScreen() passes before a choice was
    // stored.
    return QGuiApplication::primaryScreen();
}

QStringList XPlatform::qtScreenNames()
{
    QStringList names;
    const auto screens = QGuiApplication::screens();
    for (const QScreen *screen : screens)
        names.append(screen->name());
    return names;
}

QStringList XPlatform::screenNames()
{
    return qtScreenNames();
}

QScreen *XPlatform::preferredScreen()
{
    return qtScreen(QSettings().value(screenKey).toString());
}

QString XPlatform::preferredScreenName()
{
    const QScreen *screen = preferredScreen();
    return screen ? screen->name() : QString();
}

void XPlatform::setPreferredScreen(const QString &name)
{
    QSettings settings;
    settings.setValue(screenKey, name);
    XEnvironment::saveSettings(settings);
}

void XPlatform::enterFullScreen(QWindow *window)
{
    if (!window)
        return;
    // Without any screen the window system picks one.
    if (QScreen *screen = preferredScreen()) {
        // The window has to be on the chosen screen before showFullScreen(), which fills the
        // screen it is on.
        window->setScreen(screen);
        window->setGeometry(screen->geometry());
    }
    window->showFullScreen();
}

void XPlatform::exitFullScreen(QWindow *window, QWindow::Visibility visibility)
{
    // Full screen as the state to return to would be no exit, so the window is left as it is.
    if (!window || visibility == QWindow::FullScreen)
        return;
    if (visibility == QWindow::Windowed || visibility == QWindow::Maximized) {
        // A window left covering the whole screen would hide the panels once windowed.
        const QScreen *screen = window->screen();
        if (screen && window->geometry() == screen->geometry())
            window->setGeometry(screen->availableGeometry());
    }
    window->setVisibility(visibility);
}

void XPlatform::requestActivate(QWindow *window)
{
    if (!window)
        return;
    // raise() changes the stacking order and requestActivate() asks for keyboard focus; neither
    // implies the other.
    window->raise();
    window->requestActivate();
}
