/*
 * Keeps a history of the top-level windows shown on the X server, built from the events the root
 * window reports about its children. update() empties the event queue into handle(), called by a
 * socket notifier and by showings(). handle() keeps the last known place of each window, and
 * mapped() begins a new showing when one appears. m_current leads from a window now shown to its
 * index in m_showings; entries there are not removed, so an index stays right.
 */
#include "testxwindowlog.h"

#include "lvxcbreply.h"

#include <QSocketNotifier>
#include <QStringList>

#include <cstdlib>
#include <memory>
#include <utility>

namespace { } // namespace

TestXWindowLog::TestXWindowLog() : m_connection(xcb_connect(nullptr, nullptr))
{
    if (xcb_connection_has_error(m_connection))
        return;
    // Fetched before an event is handled, as pidOf() and titleOf() need these atoms.
    m_pid = atom("_NET_WM_PID");
    m_name = atom("_NET_WM_NAME");
    m_utf8 = atom("UTF8_STRING");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    // Watched first, then read: no window made in between is missed.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, root, XCB_CW_EVENT_MASK, &mask);
    LvXcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, root), nullptr));
    if (!tree)
        return;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    // Windows that exist already get a place but no showing, even if they are on the screen: a
    // showing begins with a map event.
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t window = children[i];
        LvXcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        LvXcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        // The window was destroyed after the tree was read.
        if (!geometry || !attributes)
            continue;
        m_places.insert(window, QRect(geometry->x, geometry->y, geometry->width, geometry->height));
        m_overrideRedirect.insert(window, attributes->override_redirect);
    }
    // Set only now, so isValid() stays false when the tree could not be read. It has to come
    // before update(), which does nothing without it, and handle() compares events with it.
    m_root = root;
    m_notifier = new QSocketNotifier(
        qintptr(xcb_get_file_descriptor(m_connection)), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TestXWindowLog::update);
    // While waiting for the replies above, xcb may have read events into its own queue. The
    // notifier watches only the socket and would not fire for those.
    update();
}

TestXWindowLog::~TestXWindowLog()
{
    // The notifier goes first, since disconnecting closes the descriptor it watches.
    delete m_notifier;
    xcb_disconnect(m_connection);
}

bool TestXWindowLog::isValid() const
{
    return m_root != XCB_WINDOW_NONE;
}

void TestXWindowLog::update()
{
    if (!isValid())
        return;
    while (const LvXcbReply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)})
        handle(event.get());
}

void TestXWindowLog::handle(const xcb_generic_event_t *event)
{
    // The top bit marks events sent by a client; they are handled like the server's own.
    switch (event->response_type & 0x7f) {
    case XCB_CREATE_NOTIFY: {
        const auto *created = reinterpret_cast<const xcb_create_notify_event_t *>(event);
        if (created->parent != m_root)
            return;
        m_places.insert(
            created->window, QRect(created->x, created->y, created->width, created->height));
        m_overrideRedirect.insert(created->window, created->override_redirect);
        return;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto *configured = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        if (configured->event != m_root)
            return;
        const QRect place(configured->x, configured->y, configured->width, configured->height);
        m_places.insert(configured->window, place);
        const auto current = m_current.constFind(configured->window);
        // A window that is not shown only has its place updated, for mapped() to start from later.
        if (current != m_current.constEnd()) {
            QList<QRect> &places = m_showings[*current].places;
            // A change of stacking order also sends this event with the place unchanged, so only a
            // different place is added. The list is not empty here, because mapped() puts a first
            // place into each showing.
            if (places.constLast() != place)
                places.append(place);
        }
        return;
    }
    case XCB_MAP_NOTIFY: {
        const auto *shown = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        // Override-redirect windows, such as menus and tooltips, get no showing.
        if (shown->event == m_root && !shown->override_redirect)
            mapped(shown->window);
        return;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto *hidden = reinterpret_cast<const xcb_unmap_notify_event_t *>(event);
        if (hidden->event != m_root)
            return;
        const auto current = m_current.constFind(hidden->window);
        if (current != m_current.constEnd()) {
            // The showing stays in the history, marked as ended; only the link from the window
            // goes. If the window is shown again, that makes a new entry.
            m_showings[*current].mapped = false;
            m_current.erase(current);
        }
        return;
    }
    case XCB_REPARENT_NOTIFY: {
        // A window taken into another (a frame, a tray) is no top-level window any more.
        const auto *moved = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        if (moved->event == m_root && moved->parent != m_root) {
            m_places.remove(moved->window);
            m_current.remove(moved->window);
        } else if (moved->event == m_root) {
            // The event tells no size. The empty rectangle makes mapped() ask the server for the
            // geometry, unless a configure event fills in the place first.
            m_places.insert(moved->window, QRect(moved->x, moved->y, 0, 0));
            m_overrideRedirect.insert(moved->window, moved->override_redirect);
        }
        return;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *destroyed = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        // The server may see the same id again for a new window, so nothing known about the old
        // one may stay behind.
        m_places.remove(destroyed->window);
        m_overrideRedirect.remove(destroyed->window);
        const auto current = m_current.constFind(destroyed->window);
        if (current != m_current.constEnd()) {
            m_showings[*current].mapped = false;
            m_current.erase(current);
        }
        return;
    }
    default:
        return;
    }
}

void TestXWindowLog::mapped(xcb_window_t window)
{
    // Checks the flag noted at creation, at a reparenting to the root or in the constructor's
    // reading; a window not in the table counts as an ordinary one.
    if (m_overrideRedirect.value(window))
        return;
    Showing showing;
    showing.mapped = true;
    // The place the events told, which a later move does not change.
    QRect place = m_places.value(window);
    // Empty for a window that was not recorded or came back to the root without a size. If the
    // server cannot tell either, the empty place is recorded, so that the showing still has a
    // first one.
    if (place.isEmpty()) {
        LvXcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        if (geometry)
            place = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
    }
    showing.places.append(place);
    // Under a window manager the mapped window may be a frame, so process and title come from the
    // client inside it. They are read once, now; a later change of title does not reach this
    // showing.
    const xcb_window_t inside = client(window);
    if (inside != XCB_WINDOW_NONE) {
        showing.pid = pidOf(inside);
        showing.title = titleOf(inside);
    }
    // The size before appending is the index the new entry will get: with three showings stored, 3
    // is noted and the entry lands at index 3. Appending first would make the link point past the
    // end.
    m_current.insert(window, m_showings.size());
    m_showings.append(showing);
}

// Searches depth first for a window that names its process, starting with the given window itself.
// A window at depth 3 is still checked, but its children are not, which bounds the number of round
// trips.
xcb_window_t TestXWindowLog::client(xcb_window_t window, int depth)
{
    if (pidOf(window) != 0)
        return window;
    if (depth >= 3)
        return XCB_WINDOW_NONE;
    LvXcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
    if (!tree)
        return XCB_WINDOW_NONE;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t found = client(children[i], depth + 1);
        if (found != XCB_WINDOW_NONE)
            return found;
    }
    return XCB_WINDOW_NONE;
}

quint32 TestXWindowLog::pidOf(xcb_window_t window)
{
    LvXcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 0, window, m_pid, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // A missing property has format 0, and one of another type comes without a value; both give 0,
    // which client() takes as "names no process".
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return 0;
    return *static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
}

QString TestXWindowLog::titleOf(xcb_window_t window)
{
    // The UTF-8 name is tried first, then the older WM_NAME. An empty or missing first one falls
    // through to the second.
    const std::pair<xcb_atom_t, xcb_atom_t> names[]
        = {{m_name, m_utf8}, {XCB_ATOM_WM_NAME, XCB_ATOM_STRING}};
    for (const auto &[property, type] : names) {
        // 1024 units of four bytes: at most 4096 bytes of the title are read.
        LvXcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, window, property, type, 0, 1024), nullptr));
        if (reply && reply->format == 8 && xcb_get_property_value_length(reply.get()) > 0) {
            return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply.get())),
                xcb_get_property_value_length(reply.get()));
        }
    }
    return {};
}

xcb_atom_t TestXWindowLog::atom(const char *name)
{
    LvXcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

QList<TestXWindowLog::Showing> TestXWindowLog::showings(qint64 pid, const QString &title)
{
    // Takes in events that have arrived while the event loop was not running, so a test need not
    // spin it before asking.
    update();
    QList<Showing> out;
    for (const Showing &showing : std::as_const(m_showings)) {
        // An empty title matches all showings of the process. The result holds copies in the order
        // the windows appeared, which later events do not change.
        if (showing.pid == quint32(pid) && (title.isEmpty() || showing.title == title))
            out << showing;
    }
    return out;
}

// A window shown at 0,0 with size 100x50 and then moved to 10,0 gives "0,0 100x50 -> 10,0 100x50".
QString TestXWindowLog::placesText(const Showing &showing)
{
    QStringList out;
    for (const QRect &place : showing.places)
        out << rectText(place);
    return out.join(QStringLiteral(" -> "));
}

QString TestXWindowLog::rectText(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}
