/*
 * Checks the window and screen functions of LvPlatform against a real X server, by reading back
 * the properties and messages they leave there. The test drives the application through Qt, pushes
 * its requests out with syncApplication(), and then looks at the result over a separate connection
 * held by XClient. That order matters, because X keeps requests in order only within one
 * connection. Work area rows go the other way: the test writes a root window property and compares
 * what LvPlatform computes from it. The same executable also serves as a child process that prints
 * one work area, for the case that needs another scale factor.
 */
#include "lvplatform.h"
#include "platformtesting.h"
#include "testxserver.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

using namespace PlatformTesting;

namespace {

const char childOption[] = "--work-area";
constexpr quint32 allDesktops = 0xFFFFFFFF;

// A second client of the test's X server, for reading back what the application wrote.
class XClient
{
public:
    // xcb_connect() returns a connection object even on failure and keeps the error inside it, so
    // the destructor can disconnect unconditionally and isValid() has to ask for the error. The
    // null arguments take the display from the environment.
    XClient() : m_connection(xcb_connect(nullptr, nullptr)) { }
    ~XClient() { xcb_disconnect(m_connection); }
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;

    bool isValid() const { return !xcb_connection_has_error(m_connection); }
    xcb_connection_t *connection() const { return m_connection; }
    xcb_window_t root() const
    {
        return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }

    xcb_atom_t atom(const char *name) const
    {
        // The 0 means the atom is created if the server does not know it yet, so a name nobody has
        // used still gives a valid atom. XCB_ATOM_NONE is left for a failed request.
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    // The property's type name and bytes; an empty type when the window has none.
    QPair<QByteArray, QByteArray> property(xcb_window_t window, const char *name) const
    {
        // The length is counted in 32-bit units, so at most 4096 bytes come back and anything
        // longer is cut. The first 0 keeps the property in place after reading.
        xcb_get_property_reply_t *reply = xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, window, atom(name), XCB_ATOM_ANY, 0, 1024), nullptr);
        QPair<QByteArray, QByteArray> result;
        if (reply && reply->type != XCB_ATOM_NONE) {
            result.first = atomName(reply->type);
            result.second = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                xcb_get_property_value_length(reply));
        }
        std::free(reply);
        return result;
    }

    // Reads the property as 32-bit items. The integer division drops an incomplete last item, and
    // a missing property gives an empty list, the same result as a property with no items; use
    // property() to tell the two apart by type.
    QList<quint32> values(xcb_window_t window, const char *name) const
    {
        const QByteArray bytes = property(window, name).second;
        QList<quint32> result(bytes.size() / 4);
        memcpy(result.data(), bytes.constData(), size_t(result.size()) * 4);
        return result;
    }

    void write(xcb_window_t window, const char *name, xcb_atom_t type, const QList<quint32> &data)
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom(name), type, 32,
            quint32(data.size()), data.constData());
        // xcb only queues the change. The round trip makes it visible to the application's
        // connection before the caller goes on.
        sync();
    }

    void remove(xcb_window_t window, const char *name)
    {
        xcb_delete_property(m_connection, window, atom(name));
        sync();
    }

    // Returns once the server handled every request sent before.
    void sync() const
    {
        // The focus itself is of no interest. The request is cheap and has a reply, and the server
        // answers a connection's requests in order, so the reply proves that the earlier ones were
        // handled.
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    QByteArray atomName(xcb_atom_t atom) const
    {
        xcb_get_atom_name_reply_t *reply
            = xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, atom), nullptr);
        QByteArray name;
        if (reply)
            name = QByteArray(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
        std::free(reply);
        return name;
    }

private:
    xcb_connection_t *m_connection;
};

// The application's requests reach the server before the next step of the test.
void syncApplication()
{
    // This has to be Qt's own connection: a round trip on an XClient says nothing about requests
    // still waiting in the application's buffer. The interface exists only on the X11 platform.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

int countOf(const QList<quint32> &values, quint32 value)
{
    return int(values.count(value));
}

// Flattens each rectangle to x, y, width, height, the layout used for the work area property:
// QRect(0, 64, 1920, 1016) becomes 0, 64, 1920, 1016.
QList<quint32> rectangles(std::initializer_list<QRect> list)
{
    QList<quint32> values;
    for (const QRect &rect : list)
        values << quint32(rect.x()) << quint32(rect.y()) << quint32(rect.width())
               << quint32(rect.height());
    return values;
}

} // namespace

// The connection m_x lives as long as the test object, so root window properties written through
// it carry over from one test function to the next unless they are replaced or removed.
class TestLvPlatformWindow : public QObject
{
    Q_OBJECT

    XClient m_x;

private Q_SLOTS:
    // A failed check here makes Qt Test skip the test functions, so none of them runs on another
    // kind of server or with a broken connection.
    void initTestCase()
    {
        QCOMPARE(TestXServer::kind(), QStringLiteral("xvfb"));
        QVERIFY(m_x.isValid());
        QCOMPARE(int(LvPlatform::windowFlags), 3);
    }

    void stickyWhileHidden()
    {
        QQuickWindow window;
        window.resize(200, 100);
        // winId() creates the native window without mapping it, which gives the test an id to
        // inspect while the window is still hidden.
        const xcb_window_t id = xcb_window_t(window.winId());
        const xcb_atom_t sticky = m_x.atom("_NET_WM_STATE_STICKY");
        LvPlatform::setWindowJoinActiveSpaces(&window, true);
        // The repeated call must not count twice: after the first show the list may hold the
        // sticky atom once only.
        LvPlatform::setWindowJoinActiveSpaces(&window, true);
        syncApplication();
        QCOMPARE(m_x.property(id, "_NET_WM_DESKTOP").first, QByteArray());
        QCOMPARE(countOf(m_x.values(id, "_NET_WM_STATE"), sticky), 0);

        window.show();
        // The macro runs the event loop between attempts, so the application can finish showing
        // the window while the server is polled.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_x.values(id, "_NET_WM_DESKTOP"), QList<quint32>{allDesktops}, 30000);
        QCOMPARE(m_x.property(id, "_NET_WM_DESKTOP").first, QByteArray("CARDINAL"));
        syncApplication();
        const QList<quint32> state = m_x.values(id, "_NET_WM_STATE");
        QCOMPARE(countOf(state, sticky), 1);
        // The count check above returns from the test on failure, so the list is known to have a
        // first item here.
        QCOMPARE(state.constFirst(), sticky);
        QCOMPARE(m_x.property(id, "_NET_WM_STATE").first, QByteArray("ATOM"));

        window.hide();
        window.show();
        // The window is still switched on, and showing it again is expected to put another sticky
        // atom into the list, raising the count from 1 to 2. Switching off therefore has to deal
        // with duplicates.
        QTRY_COMPARE_WITH_TIMEOUT(countOf(m_x.values(id, "_NET_WM_STATE"), sticky), 2, 30000);

        // Off takes every sticky state out and keeps the others in order.
        const xcb_atom_t above = m_x.atom("_NET_WM_STATE_ABOVE");
        const xcb_atom_t below = m_x.atom("_NET_WM_STATE_BELOW");
        m_x.write(id, "_NET_WM_STATE", XCB_ATOM_ATOM, {above, sticky, below, sticky});
        LvPlatform::setWindowJoinActiveSpaces(&window, false);
        syncApplication();
        QCOMPARE(m_x.values(id, "_NET_WM_STATE"), (QList<quint32>{above, below}));
        QCOMPARE(m_x.values(id, "_NET_WM_DESKTOP"), QList<quint32>{0});

        // Off for a window that is not switched on writes nothing.
        m_x.write(id, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, {7});
        // The 7 is a marker. The window was switched off above, so a second switch-off that still
        // wrote would replace it with 0.
        LvPlatform::setWindowJoinActiveSpaces(&window, false);
        syncApplication();
        QCOMPARE(m_x.values(id, "_NET_WM_DESKTOP"), QList<quint32>{7});
    }

    // A state list without the sticky atom is left alone: no PropertyNotify for it.
    void offWithoutStickyWritesNoState()
    {
        QQuickWindow window;
        window.resize(200, 100);
        window.show();
        const xcb_window_t id = xcb_window_t(window.winId());
        LvPlatform::setWindowJoinActiveSpaces(&window, true);
        syncApplication();
        const xcb_atom_t above = m_x.atom("_NET_WM_STATE_ABOVE");
        const xcb_atom_t below = m_x.atom("_NET_WM_STATE_BELOW");
        // Replaces the list before the watcher subscribes, so this write does not show up among
        // the recorded changes.
        m_x.write(id, "_NET_WM_STATE", XCB_ATOM_ATOM, {above, below});

        // Event selection belongs to one connection, so a separate client gets just the events
        // chosen here. The sync puts the selection in force before the application is told to
        // switch off.
        XClient watcher;
        const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(watcher.connection(), id, XCB_CW_EVENT_MASK, &mask);
        watcher.sync();
        LvPlatform::setWindowJoinActiveSpaces(&window, false);
        syncApplication();
        // The marker is written after the application's requests were handled, so its event comes
        // last. The loop relies on it to end, since xcb_wait_for_event() blocks when nothing more
        // arrives.
        m_x.write(id, "LV_TEST_MARKER", XCB_ATOM_CARDINAL, {1});
        QList<QByteArray> changed;
        while (!changed.contains("LV_TEST_MARKER")) {
            xcb_generic_event_t *event = xcb_wait_for_event(watcher.connection());
            QVERIFY(event);
            // The top bit only tells that an event was sent by another client, so it is masked off
            // before comparing the type.
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
                changed << watcher.atomName(
                    reinterpret_cast<xcb_property_notify_event_t *>(event)->atom);
            std::free(event);
        }
        QCOMPARE(changed, (QList<QByteArray>{"_NET_WM_DESKTOP", "LV_TEST_MARKER"}));
        QCOMPARE(m_x.values(id, "_NET_WM_STATE"), (QList<quint32>{above, below}));
    }

    // A window manager ignores a mapped window's own writes: it is asked through the root.
    void windowManagerAsked()
    {
        // Plays the window manager by selecting substructure redirection on the root, which the
        // server grants to one client at a time. xcb_request_check() waits for the outcome, so the
        // selection is settled before the window is shown.
        XClient manager;
        const quint32 mask
            = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_void_cookie_t cookie = xcb_change_window_attributes_checked(
            manager.connection(), manager.root(), XCB_CW_EVENT_MASK, &mask);
        std::free(xcb_request_check(manager.connection(), cookie));

        QQuickWindow window;
        window.resize(200, 100);
        // With redirection in force the server passes the map request to the manager client, and
        // nothing here carries it out. The test therefore does not wait for the window to be
        // exposed.
        window.show();
        const xcb_window_t id = xcb_window_t(window.winId());
        LvPlatform::setWindowJoinActiveSpaces(&window, true);
        LvPlatform::setWindowJoinActiveSpaces(&window, false);
        // Both round trips are needed, in this order. The first has the server process the
        // application's messages; the second brings the resulting events into the manager's queue,
        // which the loop below reads without waiting.
        syncApplication();
        manager.sync();

        // Qt asks for its own states too; only the desktop and the sticky state count here.
        const xcb_atom_t desktop = manager.atom("_NET_WM_DESKTOP");
        const xcb_atom_t state = manager.atom("_NET_WM_STATE");
        const xcb_atom_t sticky = manager.atom("_NET_WM_STATE_STICKY");
        QStringList messages;
        while (xcb_generic_event_t *event = xcb_poll_for_event(manager.connection())) {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->window == id) {
                // For the desktop message the first value is the desktop, printed in hexadecimal.
                // For the state message the first value is the action, 1 to add and 0 to remove,
                // and the second is the state concerned.
                if (message->type == desktop)
                    messages << QStringLiteral("_NET_WM_DESKTOP %1 ")
                                    .arg(message->data.data32[0], 0, 16);
                else if (message->type == state && message->data.data32[1] == sticky)
                    messages << QStringLiteral("_NET_WM_STATE %1 _NET_WM_STATE_STICKY")
                                    .arg(message->data.data32[0]);
            }
            std::free(event);
        }
        QCOMPARE(messages,
            (QStringList{QStringLiteral("_NET_WM_DESKTOP ffffffff "),
                QStringLiteral("_NET_WM_STATE 1 _NET_WM_STATE_STICKY"),
                QStringLiteral("_NET_WM_DESKTOP 0 "),
                QStringLiteral("_NET_WM_STATE 0 _NET_WM_STATE_STICKY")}));
    }

    // A destroyed window leaves the map: a new one at the same address starts switched off.
    void destroyedWindowForgotten()
    {
        // Constructing both windows in one buffer guarantees the equal address, which two heap
        // allocations would not. The objects must be ended by explicit destructor calls, since
        // delete may not be used on this memory.
        alignas(QQuickWindow) unsigned char storage[sizeof(QQuickWindow)];
        auto *first = new (storage) QQuickWindow;
        LvPlatform::setWindowJoinActiveSpaces(first, true);
        first->~QQuickWindow();

        auto *second = new (storage) QQuickWindow;
        QCOMPARE(static_cast<void *>(second), static_cast<void *>(first));
        second->resize(200, 100);
        LvPlatform::setWindowJoinActiveSpaces(second, true);
        second->show();
        const xcb_window_t id = xcb_window_t(second->winId());
        // Reaching all desktops shows that the call for the second window took effect instead of
        // passing for a repeat of the first window's.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_x.values(id, "_NET_WM_DESKTOP"), QList<quint32>{allDesktops}, 30000);
        LvPlatform::setWindowJoinActiveSpaces(second, false);
        second->~QQuickWindow();
    }

    void blur()
    {
        QQuickWindow window;
        window.resize(200, 100);
        window.show();
        const xcb_window_t id = xcb_window_t(window.winId());
        LvPlatform::setWindowBackgroundBlur(&window, true);
        syncApplication();
        // The expected bytes are the 32-bit value 1 in little-endian order. The explicit length is
        // needed because the zero bytes would otherwise end the string.
        QCOMPARE(m_x.property(id, "_KDE_NET_WM_BLUR_BEHIND_REGION"),
            qMakePair(QByteArray("CARDINAL"), QByteArray("\x01\x00\x00\x00", 4)));
        QCOMPARE(m_x.property(id, "_MUTTER_HINTS"),
            qMakePair(QByteArray("STRING"), QByteArray("blur-provider=sigma:60,brightness:0.9")));

        LvPlatform::setWindowBackgroundBlur(&window, false);
        syncApplication();
        // Switching off treats the two properties differently: the region stays with the value 0,
        // while the hints are removed altogether.
        QCOMPARE(m_x.property(id, "_KDE_NET_WM_BLUR_BEHIND_REGION"),
            qMakePair(QByteArray("CARDINAL"), QByteArray(4, '\0')));
        QCOMPARE(m_x.property(id, "_MUTTER_HINTS").first, QByteArray());
    }

    void workArea_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QList<quint32>>("property"); // empty: none
        QTest::addColumn<QRect>("area");
        const QString xvfb = QStringLiteral("screen");
        const QRect full(0, 0, 1920, 1080);
        QTest::newRow("no property") << xvfb << QList<quint32>() << full;
        QTest::newRow("a top bar")
            << xvfb << rectangles({QRect(0, 64, 1920, 1016)}) << QRect(0, 64, 1920, 1016);
        // The full screen is cut by the first rectangle to 0, 64, 1920, 1016, and that by the
        // second to a width of 1900. The top edge stays at 64 although the second rectangle starts
        // at 0.
        QTest::newRow("two rectangles cut in turn")
            << xvfb << rectangles({QRect(0, 64, 1920, 1016), QRect(0, 0, 1900, 1080)})
            << QRect(0, 64, 1900, 1016);
        // An empty rectangle, or one beyond the screen as in the next row, must not shrink the
        // area to nothing; the full screen is kept.
        QTest::newRow("zero width skipped") << xvfb << rectangles({QRect(0, 64, 0, 1016)}) << full;
        QTest::newRow("not intersecting") << xvfb << rectangles({QRect(3000, 0, 100, 100)}) << full;
        // Five values make 20 bytes: one full group of four and a single leftover 5.
        QTest::newRow("20 bytes: the partial group ignored")
            << xvfb << (rectangles({QRect(0, 64, 1920, 1016)}) << 5u) << QRect(0, 64, 1920, 1016);
        // The property is valid here, so the null rectangle comes from the screen name alone.
        QTest::newRow("unknown name")
            << QStringLiteral("DUMMY7") << rectangles({QRect(0, 64, 1920, 1016)}) << QRect();
    }

    void workArea()
    {
        QFETCH(QString, screen);
        QFETCH(QList<quint32>, property);
        QFETCH(QRect, area);
        if (property.isEmpty())
            m_x.remove(m_x.root(), "_GTK_WORKAREAS_D0");
        else
            m_x.write(m_x.root(), "_GTK_WORKAREAS_D0", XCB_ATOM_CARDINAL, property);
        QCOMPARE(LvPlatform::getWorkArea(screen), area);
    }

    // X pixels become device-independent ones: the bar is not cut twice.
    void workAreaAtScaleFactorTwo()
    {
        // Qt reads the scale factor when the application starts, so a child process is needed. It
        // prints its area in halved units: 64 becomes 32, 1920 becomes 960 and 1016 becomes 508.
        m_x.write(m_x.root(), "_GTK_WORKAREAS_D0", XCB_ATOM_CARDINAL,
            rectangles({QRect(0, 64, 1920, 1016)}));
        QProcessEnvironment changes;
        changes.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        const ChildResult child
            = runChild({QString::fromLatin1(childOption)}, QStringLiteral("X-Test"), changes);
        QVERIFY(child.finished);
        QCOMPARE(child.exitCode, 0);
        QCOMPARE(child.output.trimmed(), QStringLiteral("0 32 960 508"));
        m_x.remove(m_x.root(), "_GTK_WORKAREAS_D0");
    }
};

int main(int argc, char *argv[])
{
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The option has to be handled before qExec(), which would reject it as unknown. The four
    // printed numbers are what workAreaAtScaleFactorTwo() compares.
    if (argc == 2 && qstrcmp(argv[1], childOption) == 0) {
        const QRect area = LvPlatform::getWorkArea(QStringLiteral("screen"));
        std::printf("%d %d %d %d\n", area.x(), area.y(), area.width(), area.height());
        return 0;
    }
    TestLvPlatformWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvplatform_window.moc"
