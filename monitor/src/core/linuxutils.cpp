/*
 * Answers questions about the desktop a Qt GUI application runs on: window system, session type,
 * screens, X11 atoms, compositing and a monitor's EDID. The EDID path depends on updateDrmHash
 * having filled the map from monitor name to DRM connector; until then getDrmName and getEdid
 * return empty results. X11 queries go through xcbConnection, and hasCompositingManager relies on
 * getX11Atom, which remembers each atom it has obtained. The map, the DRM folder, the atoms and
 * the session type are process-wide state.
 */
#include "linuxutils.h"

#include "xcompat.h"
#include "xs.h"

#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <limits>

namespace {

QHash<QString, QString> _drmHash;

// Hands out a reference, so setDrmFolder replaces the path in place and the next getEdid already
// uses it.
QString &drmFolderPath()
{
    static QString path = QStringLiteral("/sys/class/drm");
    return path;
}

// A stored connector name must stay inside the DRM folder.
bool isPlainFolderName(const QString &name)
{
    // The two dot names hold no slash and need their own tests. The empty test also catches a
    // monitor that is not in the hash, since value() then yields an empty string.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

} // namespace

bool LinuxUtils::isX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

xcb_connection_t *LinuxUtils::xcbConnection()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return nullptr;
    // Yields null when the platform is not X11, so callers must expect a null connection.
    auto *x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

wl_display *LinuxUtils::waylandDisplay()
{
    return static_cast<wl_display *>(XCompat::waylandDisplay());
}

bool LinuxUtils::getMonitorHdrEnable(const QString &)
{
    return false;
}

bool LinuxUtils::getMonitorHdr(const QString &)
{
    return false;
}

bool LinuxUtils::getMonitorAcmEnable(const QString &)
{
    return false;
}

bool LinuxUtils::getMonitorAcm(const QString &)
{
    return false;
}

void LinuxUtils::setMonitorHdr(const QString &, bool) { }

void LinuxUtils::setMonitorAcm(const QString &, bool) { }

void LinuxUtils::updateDrmHash(const QHash<QString, QString> &hash)
{
    // Replaces the whole map; monitors absent from the new hash are forgotten.
    _drmHash = hash;
}

QString LinuxUtils::getDrmName(const QString &monitorName)
{
    return _drmHash.value(monitorName);
}

QByteArray LinuxUtils::getEdid(const QString &monitorName)
{
    const QString connector = _drmHash.value(monitorName);
    if (!isPlainFolderName(connector))
        return {};
    // With the default folder, connector "card0-DP-1" leads to /sys/class/drm/card0-DP-1/edid.
    return XS::loadData(QDir(drmFolderPath()).absoluteFilePath(connector + QLatin1String("/edid")));
}

QString LinuxUtils::drmFolder()
{
    return drmFolderPath();
}

void LinuxUtils::setDrmFolder(const QString &path)
{
    drmFolderPath() = path;
}

QString LinuxUtils::modelNameParser(const QString &monitorName)
{
    // The pattern is not anchored, so text before the brand is dropped, and exactly one whitespace
    // character after it is consumed.
    static const QRegularExpression rx(
        QStringLiteral("(?:Zendrel|Kavrok)\\s(.*)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = rx.match(monitorName);
    return match.hasMatch() ? match.captured(1) : QString();
}

int LinuxUtils::desktopSession()
{
    static bool _inited = false;
    static int _session = OtherSession;
    if (_inited)
        return _session;
    const QString desktop = QString::fromLatin1(qgetenv("XDG_CURRENT_DESKTOP"));
    qInfo() << "[LinuxUtils] XDG_CURRENT_DESKTOP:" << desktop;
    // A substring test, because the variable may be a list: "ubuntu:GNOME" gives GnomeSession.
    if (desktop.contains(QLatin1String("GNOME"), Qt::CaseInsensitive))
        _session = GnomeSession;
    else if (desktop.contains(QLatin1String("KDE"), Qt::CaseInsensitive))
        _session = KdeSession;
    _inited = true;
    return _session;
}

QScreen *LinuxUtils::mapToScreen(const QString &screenName)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        if (screen->name() == screenName)
            return screen;
    }
    return nullptr;
}

bool LinuxUtils::getMirroredState(const QString &screenName, const QString &)
{
    const QScreen *named = mapToScreen(screenName);
    if (!named)
        return false;
    const QRect geometry = named->geometry();
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        // Position and size must both match: equal screens side by side, at x 0 and x 1920, are
        // not mirrored.
        if (screen != named && screen->geometry() == geometry)
            return true;
    }
    return false;
}

std::uint32_t LinuxUtils::getX11Atom(const char *name)
{
    static QHash<QString, xcb_atom_t> _recordedAtoms;
    if (!name)
        return 0;
    const QString key = QString::fromUtf8(name);
    const auto cached = _recordedAtoms.constFind(key);
    if (cached != _recordedAtoms.constEnd())
        return *cached;

    xcb_connection_t *connection = xcbConnection();
    const size_t length = qstrlen(name);
    // The request carries a 16-bit length; 65537 would wrap to 1 in the cast below.
    if (!connection || length > std::numeric_limits<uint16_t>::max())
        return 0;
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(length), name);
    if (xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr)) {
        _recordedAtoms.insert(key, reply->atom);
        std::free(reply);
    }
    // A failed reply stores nothing, so this returns XCB_ATOM_NONE and the next call asks the
    // server again.
    return _recordedAtoms.value(key, XCB_ATOM_NONE);
}

bool LinuxUtils::hasCompositingManager()
{
    if (!isX11())
        return true;
    xcb_connection_t *connection = xcbConnection();
    // The default screen is the one that DISPLAY names, as Qt chose it.
    char *host = nullptr;
    int display = 0;
    int screen = 0;
    // Zero means the parse failed. DISPLAY ":0.1" gives screen 1, hence the selection
    // _NET_WM_CM_S1.
    if (!xcb_parse_display(nullptr, &host, &display, &screen))
        screen = 0;
    std::free(host);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    const xcb_atom_t selection = getX11Atom(name.constData());
    if (!connection || selection == XCB_ATOM_NONE)
        return true;
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    // A running compositing manager owns this selection; a failed reply counts as no owner.
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}
