// The built program on a real X server (Xvfb, no window manager, no compositing manager), as a
// child in a private sandbox; this test program talks to the server over a connection of its own.
#include "apptesting.h"

#include <QFileInfo>
#include <QTest>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/types.h>

using AppTesting::Child;
using AppTesting::Sandbox;

namespace {

const QString program = QStringLiteral(LV_PROGRAM);
const auto woken = QStringLiteral("[GUI] triggered from other instance");
const auto modelsBuilt = QStringLiteral("[LvContext] setCurrentMonitorModel:");

struct Free
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

// The test's own X connection: finds the program's window, pings it, reads its pixels.
class XClient
{
public:
    XClient() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // Qt sends a ping's answer to the root window, to those who watch its structure.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        m_pid = atom("_NET_WM_PID");
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        xcb_flush(m_connection);
    }
    ~XClient() { xcb_disconnect(m_connection); }
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;

    bool isValid() const { return m_root != XCB_WINDOW_NONE; }

    // The shown top-level window of the process named "Lumivane 2"; none while there is none.
    xcb_window_t findWindow(qint64 pid)
    {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
        if (!tree)
            return XCB_WINDOW_NONE;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const xcb_window_t window = children[i];
            Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            if (cardinal(window, m_pid) == quint32(pid) && name(window) == "Lumivane 2")
                return window;
        }
        return XCB_WINDOW_NONE;
    }

    // Sends a _NET_WM_PING with a fresh serial; answered() tells when its answer came back.
    void ping(xcb_window_t window)
    {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = m_protocols;
        event.data.data32[0] = m_ping;
        event.data.data32[1] = ++m_serial;
        event.data.data32[2] = window;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
            reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }
    bool answered()
    {
        while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)}) {
            if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
                continue;
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event.get());
            if (message->window == m_root && message->data.data32[0] == m_ping)
                m_answered = message->data.data32[1];
        }
        return m_answered == m_serial;
    }

    // The colour of one pixel of the window as the screen shows it, 0xRRGGBB.
    quint32 pixel(xcb_window_t window, int x, int y)
    {
        Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(m_connection,
            xcb_get_image(
                m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x), int16_t(y), 1, 1, ~0u),
            nullptr));
        if (!image || xcb_get_image_data_length(image.get()) < 4)
            return 0xFFFFFFFF;
        const uint8_t *data = xcb_get_image_data(image.get());
        return (quint32(data[2]) << 16) | (quint32(data[1]) << 8) | quint32(data[0]);
    }

    QSize size(xcb_window_t window)
    {
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        return geometry ? QSize(geometry->width, geometry->height) : QSize();
    }

private:
    xcb_atom_t atom(const char *atomName)
    {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection,
            xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(atomName)), atomName), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    quint32 cardinal(xcb_window_t window, xcb_atom_t property)
    {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (!reply || xcb_get_property_value_length(reply.get()) != 4)
            return 0;
        return *static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    }
    QByteArray name(xcb_window_t window)
    {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 64),
            nullptr));
        if (!reply)
            return {};
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
            xcb_get_property_value_length(reply.get()));
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_pid = XCB_ATOM_NONE;
    xcb_atom_t m_protocols = XCB_ATOM_NONE;
    xcb_atom_t m_ping = XCB_ATOM_NONE;
    quint32 m_serial = 0;
    quint32 m_answered = 0;
};

bool near(quint32 a, quint32 b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8)
            return false;
    }
    return true;
}

// The program on this X server with the shipped simulated monitors at the given time scale.
void useDisplay(Sandbox &sandbox, const QString &timeScale)
{
    sandbox.setVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    sandbox.setVariable(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    sandbox.setVariable(QStringLiteral("LUMIVANE_SIM_TIME_SCALE"), timeScale);
}

} // namespace

class TestProgramXvfb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startupAnswersWhileMonitorsAreRead();
    void squareCornersWithoutCompositing();
};

// The first start reads each monitor's firmware and panel name over DDC/CI. Here the simulated
// monitors answer ten times slower than at real pacing, so that the reads outlast the window's
// start by seconds: while they run, the window answers pings and a second start wakes it, and
// a SIGTERM still ends it in order.
void TestProgramXvfb::startupAnswersWhileMonitorsAreRead()
{
    XClient x;
    QVERIFY(x.isValid());
    Sandbox sandbox;
    useDisplay(sandbox, QStringLiteral("10"));
    Child first(sandbox);
    first.start(program);
    QVERIFY(first.waitStarted());
    xcb_window_t window = XCB_WINDOW_NONE;
    QTRY_VERIFY_WITH_TIMEOUT((window = x.findWindow(first.processId())) != XCB_WINDOW_NONE, 60000);

    for (int round = 0; round < 3; ++round) {
        x.ping(window);
        QTRY_VERIFY_WITH_TIMEOUT(x.answered(), 30000);
    }
    Child second(sandbox);
    second.start(program);
    QCOMPARE(second.finish(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(first.countInError(woken), 1, 30000);
    x.ping(window);
    QTRY_VERIFY_WITH_TIMEOUT(x.answered(), 30000);
    // All of that while the monitors were still being read.
    QVERIFY2(first.countInError(modelsBuilt) == 0, qPrintable(first.standardError()));

    QCOMPARE(::kill(pid_t(first.processId()), SIGTERM), 0);
    QCOMPARE(first.finish(), 0);
    QVERIFY(!QFileInfo::exists(sandbox.lockPath()));
}

// Without a compositing manager transparent pixels show black: the frameless window draws its
// page to the very corners.
void TestProgramXvfb::squareCornersWithoutCompositing()
{
    XClient x;
    QVERIFY(x.isValid());
    Sandbox sandbox;
    useDisplay(sandbox, QStringLiteral("0"));
    Child child(sandbox);
    child.start(program);
    QVERIFY(child.waitStarted());
    xcb_window_t window = XCB_WINDOW_NONE;
    QTRY_VERIFY_WITH_TIMEOUT((window = x.findWindow(child.processId())) != XCB_WINDOW_NONE, 60000);
    const QSize size = x.size(window);
    QVERIFY(size.width() > 40 && size.height() > 40);

    // The page's colour in the middle once the first frame is drawn; its border at each corner.
    const quint32 page = 0xF7F8FA;
    const quint32 border = 0xD9DCE1;
    QTRY_VERIFY_WITH_TIMEOUT(
        near(x.pixel(window, size.width() / 2, size.height() - 20), page), 30000);
    const QList<QPoint> corners{QPoint(0, 0), QPoint(size.width() - 1, 0),
        QPoint(0, size.height() - 1), QPoint(size.width() - 1, size.height() - 1)};
    for (const QPoint &corner : corners) {
        const quint32 shown = x.pixel(window, corner.x(), corner.y());
        QVERIFY2(near(shown, border),
            qPrintable(QStringLiteral("corner %1,%2 shows %3")
                           .arg(corner.x())
                           .arg(corner.y())
                           .arg(shown, 6, 16, QLatin1Char('0'))));
    }
    QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
    QCOMPARE(child.finish(), 0);
}

QTEST_GUILESS_MAIN(TestProgramXvfb)
#include "tst_program_xvfb.moc"
