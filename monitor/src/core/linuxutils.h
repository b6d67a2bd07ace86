#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>

class QScreen;
struct xcb_connection_t;
struct wl_display;

/*
 * Static answers about the Linux graphical session: X11 or Wayland, the xcb connection and atoms,
 * the desktop, screens by name, DRM connector names and EDID.
 *
 * Compiled into each deliverable with its own statics and never exported. GUI thread only: the
 * caches (atoms, DRM map, desktop session) are not guarded.
 */
class LinuxUtils
{
public:
    LinuxUtils() = delete;

    // Desktop session values of desktopSession().
    enum Session {
        OtherSession = 0,
        GnomeSession = 1,
        KdeSession = 2,
    };

    // True when the Qt platform name is exactly "xcb".
    static bool isX11();
    // The application's X11 connection; null without an X11 GUI application.
    static xcb_connection_t *xcbConnection();
    // The application's Wayland display; null without a Wayland GUI application.
    static wl_display *waylandDisplay();

    // HDR and colour management are not reachable on Linux: false, and the setters do nothing.
    static bool getMonitorHdrEnable(const QString &monitorName);
    static bool getMonitorHdr(const QString &monitorName);
    static bool getMonitorAcmEnable(const QString &monitorName);
    static bool getMonitorAcm(const QString &monitorName);
    static void setMonitorHdr(const QString &monitorName, bool enable);
    static void setMonitorAcm(const QString &monitorName, bool enable);

    // Replaces the map from a monitor's name to its DRM connector folder name.
    static void updateDrmHash(const QHash<QString, QString> &hash);
    // The connector folder name stored for the monitor; empty when none.
    static QString getDrmName(const QString &monitorName);
    // The connector's "edid" file as read, unvalidated; empty when the monitor has no connector,
    // the stored name is not one plain folder name, or the file is missing or unreadable.
    static QByteArray getEdid(const QString &monitorName);
    // The folder holding the DRM connectors, "/sys/class/drm" unless a test points it elsewhere.
    static QString drmFolder();
    static void setDrmFolder(const QString &path);

    // Everything after the brand word and one whitespace character; empty without a brand word.
    static QString modelNameParser(const QString &monitorName);

    // The desktop from "XDG_CURRENT_DESKTOP" (a Session value), read and logged once per process.
    static int desktopSession();

    // The first screen whose name equals the text exactly; null when none.
    static QScreen *mapToScreen(const QString &screenName);
    // True when the named screen exists and another screen has the same geometry.
    static bool getMirroredState(const QString &screenName, const QString &unused = QString());

    // The X11 atom of the name, interned (created when missing) on first request and cached;
    // 0 without an X11 connection or when the request failed (a later call tries again).
    static std::uint32_t getX11Atom(const char *name);
    // Whether translucent windows blend with what lies behind them: on X11 only while a
    // compositing manager owns the selection "_NET_WM_CM_S<n>" of the default screen n (without
    // one, transparent pixels show black); true elsewhere (Wayland always composites).
    static bool hasCompositingManager();
};
