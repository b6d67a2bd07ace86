/*
 * Puts two hints on X11 windows, showing on every desktop and blur behind the window, and works
 * out the usable area of a screen. Both hint setters go through setHint and differ only in the map
 * and the apply function they hand it. A visible window gets the hint at once, and again at each
 * later show, until the hint is switched off or the window is destroyed. Without an X connection
 * the hints are skipped and the work area is the one Qt reports.
 */
#include "linuxutils.h"
#include "lvplatform.h"
#include "lvxcbreply.h"

#include <QHash>
#include <QQuickWindow>
#include <QScreen>

#include <xcb/xcb.h>

#include <limits>

namespace {

// The re-application of one hint per window while it is switched on. A destroyed window leaves
// its map, so that a new window at the same address does not count as switched on.
struct Subscription
{
    QMetaObject::Connection visibility;
    QMetaObject::Connection destroyed;
};
using WindowMap = QHash<QQuickWindow *, Subscription>;

// A function-local static gives the map a fixed address, which setHint relies on: its destroyed
// handler keeps a reference to the map.
WindowMap &stickyWindows()
{
    static WindowMap windows;
    return windows;
}

WindowMap &blurWindows()
{
    static WindowMap windows;
    return windows;
}

// Takes the first screen of the connection setup. Callers check the connection for null first.
xcb_window_t rootOf(xcb_connection_t *connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// A window manager owns these properties of a mapped window and ignores the client's writes:
// it has to be asked through the root.
void askWindowManager(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t type,
    std::initializer_list<quint32> data)
{
    // Zeroed first, because the message carries five 32-bit words and the callers here fill only
    // two or four of them.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    int i = 0;
    for (quint32 value : data)
        event.data.data32[i++] = value;
    xcb_send_event(connection, 0, rootOf(connection),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char *>(&event));
}

// The desktop number and the sticky state are handled one after the other, so a missing state atom
// still leaves the desktop request done.
void applySticky(xcb_window_t window, bool on, bool mapped)
{
    xcb_connection_t *connection = LinuxUtils::xcbConnection();
    if (!connection)
        return;
    constexpr quint32 allDesktops = 0xFFFFFFFF;
    constexpr quint32 fromApplication = 1;
    const quint32 desktopValue = on ? allDesktops : 0;
    if (const xcb_atom_t desktop = LinuxUtils::getX11Atom("_NET_WM_DESKTOP")) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL,
            32, 1, &desktopValue);
        if (mapped)
            askWindowManager(connection, window, desktop, {desktopValue, fromApplication});
        // xcb only queues requests; flushing here sends them even if one of the returns below is
        // taken.
        xcb_flush(connection);
    }
    const xcb_atom_t state = LinuxUtils::getX11Atom("_NET_WM_STATE");
    if (!state)
        return;
    const xcb_atom_t sticky = LinuxUtils::getX11Atom("_NET_WM_STATE_STICKY");
    if (!sticky)
        return;
    if (on) {
        // Prepending keeps the states already listed. Repeated shows can list the atom more than
        // once, so the removal below drops every match.
        xcb_change_property(
            connection, XCB_PROP_MODE_PREPEND, window, state, XCB_ATOM_ATOM, 32, 1, &sticky);
    } else {
        // X cannot remove a single element from a property, so the list is read, filtered and
        // written back. With 12 bytes holding three atoms, one of them sticky, count is 3, kept
        // has 2 and the property is rewritten; if nothing matched, it is left alone.
        const LvXcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection,
            xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 100), nullptr));
        const xcb_get_property_reply_t *property = reply.get();
        const int count = property ? xcb_get_property_value_length(property) / 4 : 0;
        if (count > 0) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(property));
            QList<xcb_atom_t> kept;
            for (int i = 0; i < count; ++i) {
                if (atoms[i] != sticky)
                    kept << atoms[i];
            }
            if (kept.size() < count)
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM,
                    32, quint32(kept.size()), kept.constData());
        }
    }
    if (mapped) {
        constexpr quint32 remove = 0;
        constexpr quint32 add = 1;
        // The word order is set by EWMH: action, first state, second state (0 for none), source of
        // the request.
        askWindowManager(
            connection, window, state, {on ? add : remove, sticky, 0, fromApplication});
    }
    xcb_flush(connection);
}

// Sets two independent properties, each only if its atom is known. Switching off writes 0 to the
// first and deletes the second.
void applyBlur(xcb_window_t window, bool on)
{
    xcb_connection_t *connection = LinuxUtils::xcbConnection();
    if (!connection)
        return;
    if (const xcb_atom_t region = LinuxUtils::getX11Atom("_KDE_NET_WM_BLUR_BEHIND_REGION")) {
        const quint32 value = on ? 1 : 0;
        xcb_change_property(
            connection, XCB_PROP_MODE_REPLACE, window, region, XCB_ATOM_CARDINAL, 32, 1, &value);
        xcb_flush(connection);
    }
    if (const xcb_atom_t hints = LinuxUtils::getX11Atom("_MUTTER_HINTS")) {
        static const QByteArray blur("blur-provider=sigma:60,brightness:0.9");
        if (on)
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, hints, XCB_ATOM_STRING,
                8, quint32(blur.size()), blur.constData());
        else
            xcb_delete_property(connection, window, hints);
        xcb_flush(connection);
    }
}

using Apply = void (*)(QQuickWindow *, bool);

// The map entry is what marks a hint as on, so switching off a window that has no entry sends
// nothing.
void setHint(WindowMap &windows, QQuickWindow *window, bool on, Apply apply)
{
    if (!window)
        return;
    if (on) {
        if (window->isVisible() && LinuxUtils::isX11())
            apply(window, true);
        // A repeated "on" applies the hint again but must not connect again, or each show would
        // run the handler twice.
        if (windows.contains(window))
            return;
        Subscription subscription;
        subscription.visibility = QObject::connect(
            window, &QWindow::visibleChanged, window, [window, apply](bool shown) {
                if (shown && LinuxUtils::isX11())
                    apply(window, true);
            });
        subscription.destroyed = QObject::connect(
            window, &QObject::destroyed, window, [&windows, window] { windows.remove(window); });
        windows.insert(window, subscription);
        return;
    }
    const auto found = windows.constFind(window);
    if (found == windows.cend())
        return;
    // Disconnect before erasing, since the connection handles live in the entry that goes away.
    QObject::disconnect(found->visibility);
    QObject::disconnect(found->destroyed);
    windows.erase(found);
    // There is no visibility check here, so a hidden window loses the hint as well.
    if (LinuxUtils::isX11())
        apply(window, false);
}

} // namespace

const Qt::WindowFlags LvPlatform::windowFlags = Qt::Dialog;

void LvPlatform::setWindowJoinActiveSpaces(QQuickWindow *window, bool on)
{
    setHint(stickyWindows(), window, on, [](QQuickWindow *target, bool enable) {
        applySticky(xcb_window_t(target->winId()), enable, target->isVisible());
    });
}

void LvPlatform::setWindowBackgroundBlur(QQuickWindow *window, bool on)
{
    setHint(blurWindows(), window, on, [](QQuickWindow *target, bool enable) {
        applyBlur(xcb_window_t(target->winId()), enable);
    });
}

bool LvPlatform::hasCompositingManager()
{
    return LinuxUtils::hasCompositingManager();
}

// Starts from Qt's available geometry and narrows it by the work areas published on the root
// window. An unknown screen gives an empty rectangle, which nothing below can enlarge.
QRect LvPlatform::getWorkArea(const QString &screenName)
{
    const QScreen *screen = LinuxUtils::mapToScreen(screenName);
    QRect area = screen ? screen->availableGeometry() : QRect();
    xcb_connection_t *connection = LinuxUtils::isX11() ? LinuxUtils::xcbConnection() : nullptr;
    if (!connection)
        return area;
    const xcb_atom_t workAreas = LinuxUtils::getX11Atom("_GTK_WORKAREAS_D0");
    if (!workAreas)
        return area;
    const LvXcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, rootOf(connection), workAreas, XCB_ATOM_CARDINAL, 0,
            std::numeric_limits<uint32_t>::max() / 4),
        nullptr));
    const xcb_get_property_reply_t *property = reply.get();
    // A property that does not exist comes back with format 0 and ends here too.
    if (!property || property->format != 32)
        return area;
    const auto *values = static_cast<const quint32 *>(xcb_get_property_value(property));
    // Each rectangle is four 32-bit values, 16 bytes, so 48 bytes make three rectangles.
    const int rectangles = xcb_get_property_value_length(property) / 16;
    // The rectangles are in X pixels; the area in device-independent ones.
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    const QPointF origin = screen ? QPointF(screen->geometry().topLeft()) : QPointF();
    for (int i = 0; i < rectangles; ++i) {
        const qint32 x = qint32(values[4 * i]);
        const qint32 y = qint32(values[4 * i + 1]);
        const qint32 width = qint32(values[4 * i + 2]);
        const qint32 height = qint32(values[4 * i + 3]);
        if (width < 1 || height < 1)
            continue;
        // Distances from the screen's origin are scaled, not the origin itself. With origin x 1920
        // and ratio 2, an X position of 2120 becomes 1920 + 200 / 2 = 2020.
        const QPointF topLeft = origin + (QPointF(x, y) - origin) / ratio;
        const QRect rectangle = QRectF(topLeft, QSizeF(width / ratio, height / ratio)).toRect();
        // Rectangles of other screens do not overlap and are passed over. An area of 1920x1080 at
        // (0, 0) met by 1920x1048 at (0, 32) shrinks to the latter, while one starting at x 1920
        // changes nothing.
        if (area.intersects(rectangle))
            area = area.intersected(rectangle);
    }
    return area;
}
