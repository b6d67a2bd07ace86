#include "lvplatform.h"
#include "lvplatformlinuxeventfilter.h"
#include "lvplatformnotifications.h"
#include "lvquickwindow.h"
#include "testxserver.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// Handlers capture the test function's locals by reference; each test waits for what they
// record before it returns, and its objects go with it.
// clazy:excludeall=lambda-in-connect

namespace {

class CountingWindow : public LvQuickWindow
{
public:
    // What called the last re-application: the screen's own signal, or a delayed timer.
    QObject *lastCaller = nullptr;

    void onScreenGeometryChanged() override
    {
        lastCaller = sender();
        LvQuickWindow::onScreenGeometryChanged();
    }
};

QScreen *screenNamed(const QString &name)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

xcb_connection_t *applicationConnection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

} // namespace

// Two outputs of the Xorg dummy; the RandR event filter reports their layout changes.
class TestLvQuickWindowXorg : public QObject
{
    Q_OBJECT

    std::unique_ptr<LvPlatformLinuxEventFilter> m_filter;

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(TestXServer::kind(), QStringLiteral("xorg-dummy"));
        const xcb_query_extension_reply_t *randr
            = xcb_get_extension_data(applicationConnection(), &xcb_randr_id);
        QVERIFY(randr && randr->present);
        m_filter = std::make_unique<LvPlatformLinuxEventFilter>(randr->first_event);
        qGuiApp->installNativeEventFilter(m_filter.get());
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::screens().size(), 2, 30000);
    }

    // A visible overlay on DUMMY1 follows it below DUMMY0; with the screen's own signal
    // followed too, the next change reaches the window at once.
    void fullScreenFollowsItsScreen()
    {
        CountingWindow window;
        QScreen *second = screenNamed(QStringLiteral("DUMMY1"));
        QVERIFY(second);
        window.setScreen(second);
        window.enterFullScreen(true);
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QCOMPARE(window.geometry(), QRect(1920, 0, 1920, 1080));

        QString error;
        QVERIFY2(TestXServer::setSecondOutput(TestXServer::Below, &error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(window.geometry(), QRect(0, 1080, 1920, 1080), 30000);
        QVERIFY(window.isVisible());

        window.updateScreenConnections();
        QScreen *current = window.screen();
        QCOMPARE(current->name(), QStringLiteral("DUMMY1"));
        // Delayed re-applications of the first change may still be pending, so the count of
        // calls says nothing; the caller seen from inside the screen's signal does.
        bool changed = false;
        QObject *callerAtChange = nullptr;
        connect(current, &QScreen::geometryChanged, &window, [&] {
            changed = true;
            callerAtChange = window.lastCaller;
        });
        QVERIFY2(TestXServer::setSecondOutput(TestXServer::RightOf, &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(changed, 30000);
        QCOMPARE(callerAtChange, current);
        QTRY_COMPARE_WITH_TIMEOUT(window.geometry(), QRect(1920, 0, 1920, 1080), 30000);
    }

    // Each monitor's work-area rectangle cuts its own screen only.
    void workAreaPerMonitor()
    {
        QTRY_COMPARE_WITH_TIMEOUT(
            screenNamed(QStringLiteral("DUMMY1"))->geometry(), QRect(1920, 0, 1920, 1080), 30000);
        xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(connection));
        const char name[] = "_GTK_WORKAREAS_D0";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        QVERIFY(atom);
        const quint32 areas[] = {0, 32, 1920, 1048, 1920, 32, 1920, 1048};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
            xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root, atom->atom,
            XCB_ATOM_CARDINAL, 32, 8, areas);
        std::free(atom);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        xcb_disconnect(connection);
        QCOMPARE(LvPlatform::getWorkArea(QStringLiteral("DUMMY0")), QRect(0, 32, 1920, 1048));
        QCOMPARE(LvPlatform::getWorkArea(QStringLiteral("DUMMY1")), QRect(1920, 32, 1920, 1048));
    }

    void cleanupTestCase() { qGuiApp->removeNativeEventFilter(m_filter.get()); }
};

int main(int argc, char *argv[])
{
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    TestLvQuickWindowXorg test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvquickwindow_xorg.moc"
