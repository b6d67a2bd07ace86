/*
 * Checks LinuxUtils against a running X server: session detection, screen lookup by name, atom
 * interning and the query for a compositing manager. The QGuiApplication in main has to exist
 * before the tests run, as the screens they look up belong to it. Where a result must hold for the
 * whole server and not just for the application, a test opens a second xcb connection and compares
 * notes with that client.
 */
#include "linuxutils.h"
#include "testxserver.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QUuid>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// QVERIFY and QCOMPARE return from the test on failure, so the connection is closed by its owner's
// destructor. xcb_connect returns an object even when it fails, and that one has to be
// disconnected too.
struct XcbDisconnect
{
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

} // namespace

// Run by run-with-xserver.sh on Xvfb: one output, "screen".
class TestLinuxUtilsXvfb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // When initTestCase fails, Qt Test runs none of the test functions, so the fixed geometry
    // below is not checked against another kind of server.
    void initTestCase() { QCOMPARE(TestXServer::kind(), QStringLiteral("xvfb")); }

    void x11Session()
    {
        QVERIFY(LinuxUtils::isX11());
        QVERIFY(LinuxUtils::xcbConnection());
        QVERIFY(!LinuxUtils::waylandDisplay());
        QVERIFY(LinuxUtils::mapToScreen(QStringLiteral("screen")));
        QCOMPARE(
            LinuxUtils::mapToScreen(QStringLiteral("screen"))->geometry(), QRect(0, 0, 1920, 1080));
        // The lookup is case-sensitive: "Screen" is not "screen".
        QVERIFY(!LinuxUtils::mapToScreen(QStringLiteral("Screen")));
        // An output is not its own mirror, although both names give the same geometry.
        QVERIFY(!LinuxUtils::getMirroredState(QStringLiteral("screen"), QStringLiteral("screen")));
    }

    void predefinedAtoms_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<uint>("atom");
        // Predefined atoms have fixed numbers in the X11 protocol, so the xcb constants can serve
        // as expected values.
        QTest::newRow("WM_NAME") << QByteArrayLiteral("WM_NAME") << uint(XCB_ATOM_WM_NAME);
        QTest::newRow("STRING") << QByteArrayLiteral("STRING") << uint(XCB_ATOM_STRING);
        QTest::newRow("CARDINAL") << QByteArrayLiteral("CARDINAL") << uint(XCB_ATOM_CARDINAL);
    }

    void predefinedAtoms()
    {
        QFETCH(QByteArray, name);
        QFETCH(uint, atom);
        QCOMPARE(uint(LinuxUtils::getX11Atom(name.constData())), atom);
    }

    // A name the server has never seen is created, and a second client sees the same atom.
    void freshAtomIsInterned()
    {
        // A new UUID for each run, since an atom stays known to the server after the client that
        // created it has gone. Id128 gives bare hex digits without braces or dashes.
        const QByteArray name = "_LV_TEST_" + QUuid::createUuid().toByteArray(QUuid::Id128);
        const uint atom = LinuxUtils::getX11Atom(name.constData());
        QVERIFY(atom != XCB_ATOM_NONE);
        QCOMPARE(uint(LinuxUtils::getX11Atom(name.constData())), atom);

        XcbConnection other(xcb_connect(nullptr, nullptr));
        QVERIFY(!xcb_connection_has_error(other.get()));
        // only_if_exists set: the atom must already be there.
        const xcb_intern_atom_cookie_t cookie
            = xcb_intern_atom(other.get(), 1, uint16_t(name.size()), name.constData());
        xcb_intern_atom_reply_t *interned = xcb_intern_atom_reply(other.get(), cookie, nullptr);
        QVERIFY(interned);
        const uint otherAtom = interned->atom;
        std::free(interned);
        QCOMPARE(otherAtom, atom);

        xcb_get_atom_name_reply_t *named
            = xcb_get_atom_name_reply(other.get(), xcb_get_atom_name(other.get(), atom), nullptr);
        QVERIFY(named);
        // The name in the reply is not null-terminated, so its length is passed along. QByteArray
        // copies the bytes before the reply is freed.
        const QByteArray backName(
            xcb_get_atom_name_name(named), xcb_get_atom_name_name_length(named));
        std::free(named);
        QCOMPARE(backName, name);
    }

    // Another client standing in for a compositing manager: it owns the selection while its
    // window lives, as a real one does while it runs.
    void compositingManagerFollowsTheSelection()
    {
        QVERIFY(!LinuxUtils::hasCompositingManager());

        XcbConnection manager(xcb_connect(nullptr, nullptr));
        QVERIFY(!xcb_connection_has_error(manager.get()));
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(manager.get())).data;
        const xcb_window_t window = xcb_generate_id(manager.get());
        xcb_create_window(manager.get(), XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        // Atoms are server-wide, so one obtained through LinuxUtils is valid on the manager's
        // connection as well.
        const xcb_atom_t selection = LinuxUtils::getX11Atom("_NET_WM_CM_S0");
        QVERIFY(selection != XCB_ATOM_NONE);
        xcb_set_selection_owner(manager.get(), window, selection, XCB_CURRENT_TIME);
        // A round trip: the server has handled the requests once its reply is here.
        const auto roundTrip = [&manager] {
            std::free(xcb_get_input_focus_reply(
                manager.get(), xcb_get_input_focus(manager.get()), nullptr));
        };
        // xcb only queues requests. Without this wait the query below, sent on another connection,
        // could reach the server before the selection has an owner.
        roundTrip();
        QVERIFY(LinuxUtils::hasCompositingManager());

        // The selection goes with the owner's window.
        xcb_destroy_window(manager.get(), window);
        roundTrip();
        QVERIFY(!LinuxUtils::hasCompositingManager());
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    TestLinuxUtilsXvfb test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_linuxutils_xvfb.moc"
