/*
 * Looks at other processes' windows through an xcb connection of its own. The constructor fetches
 * the root window and the atoms that the other methods need; m_root stays unset when the
 * connection fails, and isValid() reports just that. The queries send a request and wait for its
 * reply, and a null reply becomes the method's "nothing" value. ping() and answered() work as a
 * pair through a serial number and do not wait for the other process.
 */
#include "testxclient.h"

#include "lvxcbreply.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace { } // namespace

// A null name makes xcb read DISPLAY. xcb_connect() returns an object even when it fails, so the
// destructor disconnects in both cases.
TestXClient::TestXClient(const QByteArray &display)
    : m_connection(xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr))
{
    if (xcb_connection_has_error(m_connection))
        return;
    // The root of the first screen; a screen number in the display name is not asked for.
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    // Qt sends a ping's answer to the root window, to those who watch its structure.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Event masks are kept per client, so this does not disturb what a window manager has selected
    // on the root.
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    m_pid = atom("_NET_WM_PID");
    m_protocols = atom("WM_PROTOCOLS");
    m_ping = atom("_NET_WM_PING");
    xcb_flush(m_connection);
}

TestXClient::~TestXClient()
{
    xcb_disconnect(m_connection);
}

bool TestXClient::isValid() const
{
    return m_root != XCB_WINDOW_NONE;
}

// Goes through the root's children in the order the server lists them and returns the first match.
// Each child costs further round trips, so the windows can change while the search runs.
xcb_window_t TestXClient::findWindow(qint64 pid, const QByteArray &title)
{
    LvXcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree)
        return XCB_WINDOW_NONE;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t window = children[i];
        LvXcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        // A window destroyed since the tree was read gives a null reply and is passed over.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        if (cardinal(window, m_pid) == quint32(pid) && name(window) == title)
            return window;
    }
    return XCB_WINDOW_NONE;
}

int TestXClient::windowCount(qint64 pid)
{
    LvXcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree)
        return 0;
    int count = 0;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        // cardinal() gives 0 for a window without the property, so `pid` has to be a real process
        // id: 0 would count the windows that name no process.
        if (cardinal(children[i], m_pid) == quint32(pid))
            ++count;
    }
    return count;
}

void TestXClient::ping(xcb_window_t window)
{
    xcb_client_message_event_t event;
    // The whole 32-byte event is sent, so the fields not set below must hold zero rather than
    // stray stack content.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = m_protocols;
    event.data.data32[0] = m_ping;
    // The serial travels where the protocol has a timestamp, and the answer brings it back
    // unchanged. The first ping carries 1.
    event.data.data32[1] = ++m_serial;
    event.data.data32[2] = window;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xcb_send_event(
        m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(m_connection);
}

bool TestXClient::answered()
{
    // Takes what has arrived without blocking, so a caller has to ask repeatedly until the answer
    // is there.
    while (LvXcbReply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)}) {
        // The top bit marks an event that a client sent, as a ping's answer is; it is masked off
        // to compare the type alone.
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
            continue;
        const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event.get());
        if (message->window == m_root && message->data.data32[0] == m_ping)
            m_answered = message->data.data32[1];
    }
    // Only the latest ping counts: after pings 1 and 2, an answer carrying 1 still gives false,
    // one carrying 2 gives true. Before the first ping both are 0 and the result is true.
    return m_answered == m_serial;
}

quint32 TestXClient::pixel(xcb_window_t window, int x, int y)
{
    LvXcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(m_connection,
        xcb_get_image(
            m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x), int16_t(y), 1, 1, ~0u),
        nullptr));
    // A colour built below has a zero top byte, so 0xFFFFFFFF cannot be mistaken for one.
    if (!image || xcb_get_image_data_length(image.get()) < 4)
        return 0xFFFFFFFF;
    const uint8_t *data = xcb_get_image_data(image.get());
    // The bytes come blue, green, red, unused: 30 20 10 00 in hexadecimal gives 0x102030.
    return (quint32(data[2]) << 16) | (quint32(data[1]) << 8) | quint32(data[0]);
}

QList<quint32> TestXClient::screen(const QRect &rect)
{
    LvXcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(rect.x()),
            int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
        nullptr));
    // For 1920x1080 this is 2073600 pixels, so 8294400 bytes are expected. The pixel at column x
    // and row y of the rectangle lands at index y * width + x.
    const qsizetype count = qsizetype(rect.width()) * rect.height();
    // Four bytes a pixel: the X server's 24-bit depth.
    if (!image || xcb_get_image_data_length(image.get()) < count * 4)
        return {};
    const uint8_t *data = xcb_get_image_data(image.get());
    QList<quint32> colours(count);
    for (qsizetype i = 0; i < count; ++i) {
        const uint8_t *pixel = data + i * 4;
        colours[i] = (quint32(pixel[2]) << 16) | (quint32(pixel[1]) << 8) | quint32(pixel[0]);
    }
    return colours;
}

QSize TestXClient::size(xcb_window_t window)
{
    LvXcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    return geometry ? QSize(geometry->width, geometry->height) : QSize();
}

QRect TestXClient::geometry(xcb_window_t window)
{
    LvXcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    // The geometry reply's position is relative to the parent, which may be a window manager's
    // frame, so the window's own 0,0 is translated to the root instead.
    LvXcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
    if (!geometry || !origin)
        return QRect();
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

bool TestXClient::isNear(quint32 a, quint32 b)
{
    // Takes blue, green and red in turn: 0x102030 and 0x182838 differ by 8 in each and are near,
    // 0x102030 and 0x192030 differ by 9 in red and are not. The top byte is not compared, so
    // pixel()'s 0xFFFFFFFF passes for white.
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8)
            return false;
    }
    return true;
}

bool TestXClient::standInForCompositingManager()
{
    const xcb_atom_t selection = atom("_NET_WM_CM_S0");
    if (!isValid() || selection == XCB_ATOM_NONE)
        return false;
    // A selection is owned through a window; this one is input-only and never mapped, so nothing
    // shows on the screen.
    const xcb_window_t window = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(m_connection, window, selection, XCB_CURRENT_TIME);
    // Answered after the requests before it: the selection is owned by then.
    LvXcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, selection), nullptr));
    return owner && owner->owner == window;
}

xcb_atom_t TestXClient::atom(const char *atomName)
{
    // The 0 lets the server create an atom that does not exist yet, so XCB_ATOM_NONE means that
    // the request failed.
    LvXcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection,
        xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(atomName)), atomName), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

quint32 TestXClient::cardinal(xcb_window_t window, xcb_atom_t property)
{
    LvXcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // One 32-bit unit was asked for. A missing property, or one of another type, comes back with
    // no value and so gives 0.
    if (!reply || xcb_get_property_value_length(reply.get()) != 4)
        return 0;
    return *static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
}

QByteArray TestXClient::name(xcb_window_t window)
{
    // The length counts units of four bytes, so at most 256 bytes of the title are read;
    // findWindow() cannot match a longer one.
    LvXcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 64), nullptr));
    if (!reply)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
        xcb_get_property_value_length(reply.get()));
}
