/*
 * Brings the Linux platform layer up and down and holds what lasts in between: the screen
 * connections, the RandR event filter and the helper for the desktop session. init() fills these
 * on the main thread and leaves alone what is already there; destroy() empties them, so that a
 * later init() starts afresh. The helpers are handed out as plain pointers, null before init(),
 * after destroy() and on other desktops. The key, cursor and window-layer functions do nothing
 * here or return neutral values.
 */
#include "lvplatform.h"

#include "linuxutils.h"
#include "lvgnomedbushelper.h"
#include "lvkdeplasmadbushelper.h"
#include "lvplatform_p.h"
#include "lvplatformlinuxeventfilter.h"
#include "lvplatformnotifications.h"

#include <QDebug>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <atomic>

namespace {

// Written by init() and destroy() on the main thread; the helpers are read from any thread.
LvPlatformLinuxEventFilter *randrFilter = nullptr;
// At most one of the two is set: init() makes a helper only while both are null.
std::atomic<LvGnomeDBusHelper *> gnome{nullptr};
std::atomic<LvKdePlasmaDBusHelper *> kde{nullptr};
QMetaObject::Connection screenAdded;
QMetaObject::Connection screenRemoved;

void reportMonitorCount()
{
    Q_EMIT LvPlatformNotifications::instance()->monitorCountChanged();
}

// The X server gives RandR its event numbers at run time, counted from this base. 0 stands for no
// X11, no connection or no RandR.
quint8 randrFirstEvent()
{
    if (!LinuxUtils::isX11())
        return 0;
    xcb_connection_t *connection = LinuxUtils::xcbConnection();
    if (!connection)
        return 0;
    // The reply belongs to xcb's cache and must not be freed here.
    const xcb_query_extension_reply_t *randr = xcb_get_extension_data(connection, &xcb_randr_id);
    return randr && randr->present ? randr->first_event : 0;
}

} // namespace

LvGnomeDBusHelper *LvPlatformPrivate::gnomeHelper()
{
    return gnome.load();
}

LvKdePlasmaDBusHelper *LvPlatformPrivate::kdeHelper()
{
    return kde.load();
}

void LvPlatformPrivate::startDesktopSettings(
    const QString &gnomePanel, const QString &kdeModule, const char *unsupported)
{
    switch (LinuxUtils::desktopSession()) {
    case LinuxUtils::GnomeSession:
        // Detached, so the settings program outlives this process; the warning tells only that it
        // could not be launched.
        if (!QProcess::startDetached(QStringLiteral("gnome-control-center"), {gnomePanel}))
            qWarning("[LvPlatform] gnome-control-center not available");
        break;
    case LinuxUtils::KdeSession:
        if (!QProcess::startDetached(QStringLiteral("systemsettings"), {kdeModule}))
            qWarning("[LvPlatform] system settings not available");
        break;
    default:
        qWarning("%s", unsupported);
        break;
    }
}

void LvPlatform::init(AudioStart audio)
{
    // Set before the start below, which clears it; stopPulseAudio() uses it to recognise an end
    // that comes before a postponed start.
    LvPlatformPrivate::setAudioStartLeft(audio == AudioStart::Later);
    if (audio == AudioStart::Now)
        startPulseAudio();

    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    // The stored connection also marks an earlier init(): connecting twice would report each
    // screen twice.
    if (application && !screenAdded) {
        screenAdded = QObject::connect(application, &QGuiApplication::screenAdded, application,
            [](QScreen *) { reportMonitorCount(); });
        screenRemoved = QObject::connect(application, &QGuiApplication::screenRemoved, application,
            [](QScreen *) { reportMonitorCount(); });
    }

    if (!randrFilter)
        randrFilter = new LvPlatformLinuxEventFilter(randrFirstEvent());
    if (QCoreApplication *core = QCoreApplication::instance())
        core->installNativeEventFilter(randrFilter);

    // One helper for the run; the session does not change.
    switch (LinuxUtils::desktopSession()) {
    case LinuxUtils::GnomeSession:
        if (!gnome.load() && !kde.load())
            gnome.store(new LvGnomeDBusHelper());
        break;
    case LinuxUtils::KdeSession:
        if (!gnome.load() && !kde.load())
            kde.store(new LvKdePlasmaDBusHelper());
        break;
    default:
        break;
    }
}

void LvPlatform::destroy()
{
    stopPulseAudio();

    QObject::disconnect(screenAdded);
    QObject::disconnect(screenRemoved);
    screenAdded = {};
    screenRemoved = {};

    if (randrFilter) {
        // The filter has to leave the application before it is deleted, or the next native event
        // would reach freed memory.
        if (QCoreApplication *core = QCoreApplication::instance())
            core->removeNativeEventFilter(randrFilter);
        delete randrFilter;
        randrFilter = nullptr;
    }

    // Swapped for null first, so that later callers find no helper; the object itself is deleted
    // from the event loop.
    if (LvGnomeDBusHelper *helper = gnome.exchange(nullptr))
        helper->deleteLater();
    if (LvKdePlasmaDBusHelper *helper = kde.exchange(nullptr))
        helper->deleteLater();
}

void LvPlatform::ensureEventPermissions() { }

void LvPlatform::registerKeyEventHandler(const KeyEventHandler &) { }

void LvPlatform::listenKeyEvents(KeyCategory) { }

void LvPlatform::unlistenKeyEvents(KeyCategory) { }

bool LvPlatform::isKeyEventListened(KeyCategory)
{
    return false;
}

void LvPlatform::simulateCopy() { }

void LvPlatform::simulatePaste() { }

void LvPlatform::hideCursor() { }

void LvPlatform::showCursor() { }

void LvPlatform::reloadCursor() { }

void LvPlatform::destroyCursor() { }

bool LvPlatform::openFocusAssist()
{
    return false;
}

void LvPlatform::openFullDiskAccessSettings() { }

bool LvPlatform::isFullDiskAccessGranted()
{
    return false;
}

void LvPlatform::setWindowLayer(QQuickWindow *, int) { }

QRect LvPlatform::hiddenIconGeometry()
{
    return {};
}

QRect LvPlatform::taskBarGeometry()
{
    return {};
}

void LvPlatform::forceUpdateGuiDpi() { }
