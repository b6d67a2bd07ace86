/*
 * Checks sticky and maximized windows under a running window manager, where the outcome depends on
 * the manager's reaction and not just on what the application writes. Requests go to the manager
 * through the root window, and the tests then poll the server or Qt until the expected state
 * appears, because the manager answers in its own time.
 */
#include "lvplatform.h"
#include "lvquickwindow.h"
#include "testxserver.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// The connection belongs to Qt: it is valid only while the application object exists and must not
// be closed here.
xcb_connection_t *connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_window_t root()
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

xcb_atom_t atom(const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection(), xcb_intern_atom(connection(), 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

int currentDesktop()
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection(),
        xcb_get_property(
            connection(), 0, root(), atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    // The -1 stands for a property that is missing or of another type, so polling for desktop 0
    // cannot succeed before the manager has published a value.
    int desktop = -1;
    if (reply && xcb_get_property_value_length(reply) == 4)
        desktop = int(*static_cast<const quint32 *>(xcb_get_property_value(reply)));
    std::free(reply);
    return desktop;
}

// Asks the window manager to show the desktop, as a pager would.
void switchToDesktop(quint32 desktop)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = root();
    event.type = atom("_NET_CURRENT_DESKTOP");
    event.data.data32[0] = desktop;
    // The two masks direct the event to clients that selected them on the root, which is how a
    // window manager listens. Nothing waits for a reply, so callers have to poll currentDesktop()
    // before relying on the switch.
    xcb_send_event(connection(), 0, root(),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char *>(&event));
    xcb_flush(connection());
}

// True while the window and every ancestor (the manager's frame) are mapped.
bool viewable(xcb_window_t window)
{
    xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
        connection(), xcb_get_window_attributes(connection(), window), nullptr);
    // A failed request, for example for a window that no longer exists, counts as not viewable.
    const bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return result;
}

} // namespace

// With openbox managing the windows.
class TestLvPlatformWindowWm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(TestXServer::kind(), QStringLiteral("xvfb-wm")); }

    // The manager owns a mapped window's desktop: it follows only when asked.
    void stickyAcrossDesktops()
    {
        // The starting desktop is fixed first, so that the window opens on 0 and the later switch
        // to 1 really leaves it.
        switchToDesktop(0);
        QTRY_COMPARE_WITH_TIMEOUT(currentDesktop(), 0, 30000);
        QQuickWindow window;
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        const xcb_window_t id = xcb_window_t(window.winId());
        QTRY_VERIFY_WITH_TIMEOUT(viewable(id), 30000);

        LvPlatform::setWindowJoinActiveSpaces(&window, true);
        switchToDesktop(1);
        QTRY_COMPARE_WITH_TIMEOUT(currentDesktop(), 1, 30000);
        // The window opened on desktop 0, so being viewable on 1 shows that the manager keeps it
        // on both.
        QVERIFY(viewable(id));

        LvPlatform::setWindowJoinActiveSpaces(&window, false);
        // Desktop 1 is still shown. Switching off assigns the window to desktop 0, so it drops out
        // of view here and comes back with the switch below.
        QTRY_VERIFY_WITH_TIMEOUT(!viewable(id), 30000);
        switchToDesktop(0);
        QTRY_VERIFY_WITH_TIMEOUT(viewable(id), 30000);
    }

    void maximizedDialog()
    {
        LvQuickWindow window;
        const Qt::WindowFlags flags = Qt::Dialog | Qt::FramelessWindowHint;
        window.setFlags(flags);
        window.resize(300, 200);
        window.enterMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        // Entering the maximized state must leave both the dialog type and the frameless hint as
        // they were set.
        QCOMPARE(window.flags(), flags);
        QTRY_VERIFY_WITH_TIMEOUT(window.windowStates().testFlag(Qt::WindowMaximized), 30000);
        // The state flag and the new geometry can arrive separately, so each is polled. Only the
        // size is compared, not the position.
        QTRY_COMPARE_WITH_TIMEOUT(
            window.geometry().size(), window.screen()->availableGeometry().size(), 30000);
    }
};

int main(int argc, char *argv[])
{
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    TestLvPlatformWindowWm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvplatform_window_wm.moc"
