#include "kxtesting.h"
#include "lvbrightness.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvplatform.h"
#include "lvquickwindow.h"
#include "testxserver.h"
#include "xdispatch.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QRasterWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

// The dimming mask where it shows: Xvfb with openbox and the compositing manager xcompmgr. A
// click on the dimmed screen goes to the window under the mask, whatever the window manager
// would put around it.
class TestLvSoftwareDimmingCompositor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void clickGoesThrough_data();
    void clickGoesThrough();
    void cleanupTestCase();

private:
    std::unique_ptr<LvMonitorModel> m_monitor;
};

namespace {

// A plain managed window that counts the presses it gets.
class ClickTarget : public QRasterWindow
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        event->accept();
    }
};

xcb_window_t rootWindow(xcb_connection_t *connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// The child of the root that holds the window: its window manager's frame, or the window itself
// when no manager took it.
xcb_window_t topLevelOf(xcb_connection_t *connection, xcb_window_t window)
{
    const xcb_window_t root = rootWindow(connection);
    while (window != XCB_WINDOW_NONE) {
        xcb_query_tree_reply_t *tree
            = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (!tree)
            return XCB_WINDOW_NONE;
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (parent == root)
            return window;
        window = parent;
    }
    return XCB_WINDOW_NONE;
}

// The root's children from the bottom of the stack up.
QList<xcb_window_t> stacking(xcb_connection_t *connection)
{
    QList<xcb_window_t> children;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(
        connection, xcb_query_tree(connection, rootWindow(connection)), nullptr);
    if (!tree)
        return children;
    const xcb_window_t *first = xcb_query_tree_children(tree);
    children = QList<xcb_window_t>(first, first + xcb_query_tree_children_length(tree));
    free(tree);
    return children;
}

// The child of the root that the X server gives the pointer's input to.
xcb_window_t underPointer(xcb_connection_t *connection)
{
    xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(
        connection, xcb_query_pointer(connection, rootWindow(connection)), nullptr);
    const xcb_window_t child = reply ? reply->child : XCB_WINDOW_NONE;
    free(reply);
    return child;
}

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace

void TestLvSoftwareDimmingCompositor::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCOMPARE(TestXServer::kind(), QStringLiteral("xvfb-wm-cm"));
    // xcompmgr takes its selection a moment after its window shows; the mask is allowed only
    // where the selection has an owner when it is made.
    QTRY_VERIFY_WITH_TIMEOUT(LvPlatform::hasCompositingManager(), 30000);

    useSimulatedMonitors(KX_SIM_FILE);
    QCoreApplication::setOrganizationName(QStringLiteral("LumivaneTest"));
    QSettings().clear();
    QString error;
    auto *package = qobject_cast<LvPackage *>(loadKXPackage(&error));
    QVERIFY2(package, qPrintable(error));
    const MonitorInfoPtr info = simulatedMonitor(QStringLiteral("KX53N"));
    QVERIFY(info);
    m_monitor.reset(package->modelConstructor()(nullptr, info));
    QTRY_COMPARE(m_monitor->initialSyncStatus(), LvMonitorModel::InitialSyncCompleted);
    auto *brightness = m_monitor->property("brightness").value<LvBrightness *>();
    QVERIFY(brightness);
    QVERIFY(brightness->softwareDimming()->enabled());
    QVERIFY(brightness->softwareDimming()->active());
}

void TestLvSoftwareDimmingCompositor::cleanupTestCase()
{
    m_monitor.reset();
}

void TestLvSoftwareDimmingCompositor::clickGoesThrough_data()
{
    // The display brightness set one after the other; the last one dims.
    QTest::addColumn<QList<int>>("steps");
    // The mask's opacity at the last one.
    QTest::addColumn<double>("opacity");

    QTest::newRow("12") << QList<int>{12} << 0.6;
    QTest::newRow("0, the darkest") << QList<int>{0} << 0.85;
    QTest::newRow("12, closed by 50, shown again by 20") << QList<int>{12, 50, 20} << 0.35;
}

void TestLvSoftwareDimmingCompositor::clickGoesThrough()
{
    QFETCH(QList<int>, steps);
    QFETCH(double, opacity);

    auto *brightness = m_monitor->property("brightness").value<LvBrightness *>();
    LvQuickWindow *mask = brightness->softwareDimming()->maskWindow();
    QVERIFY(mask);
    // Undimmed first: the mask closed.
    brightness->setDisplayBrightness(70, false, true, true);
    QVERIFY(m_monitor->dispatch()->sync(nullptr, {}));
    QTRY_VERIFY(!mask->isVisible());

    ClickTarget target;
    target.setTitle(QStringLiteral("Below the mask"));
    target.setGeometry(200, 200, 600, 400);
    target.show();
    QVERIFY(QTest::qWaitForWindowExposed(&target));

    for (int step : std::as_const(steps)) {
        brightness->setDisplayBrightness(step, false, true, true);
        QVERIFY(m_monitor->dispatch()->sync(nullptr, {}));
    }
    QTRY_VERIFY(qAbs(mask->color().alphaF() - opacity) < 1e-3);
    QTRY_VERIFY(mask->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(mask));

    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QVERIFY(x11);
    xcb_connection_t *connection = x11->connection();
    const xcb_window_t maskTop = topLevelOf(connection, xcb_window_t(mask->winId()));
    const xcb_window_t targetTop = topLevelOf(connection, xcb_window_t(target.winId()));
    QVERIFY(maskTop != XCB_WINDOW_NONE);
    QVERIFY(targetTop != XCB_WINDOW_NONE);
    // The mask covers the window: above it, over its whole screen.
    QTRY_VERIFY(stacking(connection).indexOf(maskTop) > stacking(connection).indexOf(targetTop));
    QVERIFY(mask->geometry().contains(target.geometry()));

    const QPoint spot = target.mapToGlobal(QPoint(300, 200));
    QVERIFY(xdotool(
        {QStringLiteral("mousemove"), QString::number(spot.x()), QString::number(spot.y())}));
    // The server gives the pointer to the window below, not to the mask nor to anything the
    // window manager holds it in.
    QTRY_COMPARE(underPointer(connection), targetTop);
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QTRY_COMPARE(target.presses, 1);
    QVERIFY(mask->isVisible());
}

QTEST_MAIN(TestLvSoftwareDimmingCompositor)
#include "tst_lvsoftwaredimming_compositor.moc"
