/*
 * Asks the X server for the rectangle of the panel that holds the tray. The owner of the tray
 * selection is tried first, by way of its top-level window; if that is not a shown panel, the dock
 * windows in the window manager's client list are compared. Measuring and comparing is done in X
 * pixels, and only the result is converted to device-independent ones. Without an X11 connection,
 * a screen or a match the result is a null rectangle.
 */
#include "lvtraypanel.h"

#include "lvxcbreply.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <vector>

namespace {

// Deduces T from the reply, so calls need not name it. A failed request gives a null reply, which
// has to be tested before use.
template <typename T>
LvXcbReply<T> reply(T *pointer)
{
    return LvXcbReply<T>(pointer);
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // The 1 asks for an existing atom only: a name that nobody has registered gives XCB_ATOM_NONE,
    // for which values returns nothing.
    const auto answer = reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(qstrlen(name)), name), nullptr));
    return answer ? answer->atom : XCB_ATOM_NONE;
}

// The 32-bit values of the window's property; empty when it has none.
std::vector<quint32> values(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE)
        return {};
    const auto answer = reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr));
    // A property that the window does not have is answered with format 0, not with a null reply.
    if (!answer || answer->format != 32)
        return {};
    const auto *data = static_cast<const quint32 *>(xcb_get_property_value(answer.get()));
    // The length is in bytes: 16 bytes are 4 values.
    return std::vector<quint32>(data, data + xcb_get_property_value_length(answer.get()) / 4);
}

bool viewable(xcb_connection_t *connection, xcb_window_t window)
{
    const auto answer = reply(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    return answer && answer->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The window's place on the root, in X pixels; null when it cannot be read.
QRect onRoot(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window)
{
    const auto geometry
        = reply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    // The geometry's own x and y are relative to the parent, which may be a frame, so the corner
    // is translated to the root and only the size is taken from the geometry.
    const auto origin = reply(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr));
    if (!geometry || !origin)
        return {};
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

// The child of the root that holds the window (its frame under a reparenting window manager).
xcb_window_t topLevel(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window)
{
    // Each step is a round trip, and windows may vanish meanwhile. A failed query or more than 32
    // levels gives no window, and find goes on to the docks.
    for (int depth = 0; depth < 32 && window != XCB_WINDOW_NONE; ++depth) {
        const auto tree
            = reply(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!tree)
            return XCB_WINDOW_NONE;
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
    return XCB_WINDOW_NONE;
}

} // namespace

QRect LvTrayPanel::find(const QScreen *screen)
{
    const auto *x11
        = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || !screen)
        return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The rectangles are in X pixels; the panel in device-independent ones.
    const qreal ratio = screen->devicePixelRatio();
    const QPointF origin = screen->geometry().topLeft();
    // The top left corner is the same in both systems and only the size is scaled: at ratio 2, a
    // 1920 by 1080 screen at (1920, 0) covers 3840 by 2160 X pixels from there.
    const QRect screenArea = QRectF(origin, QSizeF(screen->geometry().size()) * ratio).toRect();
    // The reverse, about the same corner: on that screen an X rectangle at x 2920, 200 wide,
    // becomes x 2420, 100 wide.
    const auto toScreen = [&](const QRect &rect) {
        return QRectF(
            origin + (QPointF(rect.topLeft()) - origin) / ratio, QSizeF(rect.size()) / ratio)
            .toRect();
    };
    // A panel stands on the screen and is thicker than a line.
    const auto shownPanel = [&](xcb_window_t window, QRect *rect) {
        if (!viewable(connection, window))
            return false;
        *rect = onRoot(connection, root, window);
        // A place that could not be read is a null rectangle and fails here too. The limit is in X
        // pixels: 1920 by 4 is refused.
        return rect->intersects(screenArea) && qMin(rect->width(), rect->height()) >= 8;
    };

    const auto selection = reply(xcb_get_selection_owner_reply(connection,
        xcb_get_selection_owner(connection, atom(connection, "_NET_SYSTEM_TRAY_S0")), nullptr));
    if (selection && selection->owner != XCB_WINDOW_NONE) {
        QRect rect;
        // The owner may be a hidden or tiny helper window instead of the panel; shownPanel then
        // refuses it and the docks are searched.
        const xcb_window_t tray = topLevel(connection, root, selection->owner);
        if (tray != XCB_WINDOW_NONE && shownPanel(tray, &rect))
            return toScreen(rect);
    }

    const xcb_atom_t windowType = atom(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dock = atom(connection, "_NET_WM_WINDOW_TYPE_DOCK");
    const xcb_atom_t partialStrut = atom(connection, "_NET_WM_STRUT_PARTIAL");
    const xcb_atom_t strut = atom(connection, "_NET_WM_STRUT");
    const std::vector<quint32> clients
        = values(connection, root, atom(connection, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    // The clients' types asked for all at once: one round trip, not one per window.
    std::vector<xcb_get_property_cookie_t> typeCookies;
    typeCookies.reserve(clients.size());
    for (const quint32 client : clients) {
        typeCookies.push_back(
            xcb_get_property(connection, 0, client, windowType, XCB_ATOM_ATOM, 0, 32));
    }
    QRect best;
    bool bestReserves = false;
    for (size_t i = 0; i < clients.size(); ++i) {
        const xcb_window_t client = clients[i];
        // Taken before any continue, since each request sent above has a reply to collect.
        const auto types = reply(xcb_get_property_reply(connection, typeCookies[i], nullptr));
        const auto *atoms = types && types->format == 32
            ? static_cast<const xcb_atom_t *>(xcb_get_property_value(types.get()))
            : nullptr;
        // Without a usable reply the count is 0, and the find below compares null with null, which
        // skips the client.
        const int count = atoms ? xcb_get_property_value_length(types.get()) / 4 : 0;
        QRect rect;
        if (std::find(atoms, atoms + count, dock) == atoms + count || !shownPanel(client, &rect))
            continue;
        std::vector<quint32> reserved = values(connection, client, partialStrut, XCB_ATOM_CARDINAL);
        if (reserved.empty())
            reserved = values(connection, client, strut, XCB_ATOM_CARDINAL);
        // In both properties the first four values are the widths reserved at the left, right, top
        // and bottom; the partial form adds ranges along the edges, which reserve nothing
        // themselves.
        const bool reserves = reserved.size() >= 4
            && std::any_of(reserved.begin(), reserved.begin() + 4, [](quint32 v) { return v > 0; });
        const int length = qMax(rect.width(), rect.height());
        // Reserving space outweighs length: an 800 long panel that reserves beats a 1920 long dock
        // that does not. Among equals the longer wins, and a tie keeps the earlier one.
        if (best.isNull() || (reserves && !bestReserves)
            || (reserves == bestReserves && length > qMax(best.width(), best.height()))) {
            best = rect;
            bestReserves = reserves;
        }
    }
    return best.isNull() ? QRect() : toScreen(best);
}
