#include "lvpartitionview.h"
#include "lvplatformnotifications.h"
#include "lvplatformprogram.h"
#include "testwindowsprocess.h"
#include "testxclient.h"
#include "testxserver.h"
#include "torvelrectshape.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool movePointer(const QPoint &point)
{
    return xdotool(
        {u"mousemove"_qs, u"--sync"_qs, QString::number(point.x()), QString::number(point.y())});
}

// Another application: lvtestwindows with one window.
struct OtherApplication : TestWindowsProcess
{
    bool start() { return TestWindowsProcess::start(QStringLiteral(LV_TEST_WINDOWS)); }
};

} // namespace

// The whole snap under openbox: another application's window dragged with the left button held,
// the platform layer reporting the drag, the panel under the pointer and the window moved into
// the cell it is released over. Openbox reports a window's place to other clients only at the end
// of its own interactive move, so the test moves the window beside the pointer itself, through the
// window manager, as a desktop that reports the moves does.
class TestLvPartitionViewWm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void snap_data();
    void snap();

private:
    OtherApplication m_other;
    TestXClient m_x;
    std::unique_ptr<LvPartitionView> m_view;
    bool m_held = false;
};

void TestLvPartitionViewWm::initTestCase()
{
    QCOMPARE(TestXServer::kind(), QStringLiteral("xvfb-wm"));
    QVERIFY(m_x.isValid());
    QVERIFY(m_other.start());
    QVERIFY(xdotool({u"windowactivate"_qs, u"--sync"_qs, QString::number(m_other.window)}));
    QSignalSpy changed(
        LvPlatformNotifications::instance(), &LvPlatformNotifications::activeAppChanged);
    QTest::ignoreMessage(QtInfoMsg, "[WnckBridging] gdk backend checked");
    LvPlatformProgram::instance()->listenActiveApp();
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 30000);
    QCOMPARE(changed.last().at(0).toInt(), m_other.pid);

    m_view = std::make_unique<LvPartitionView>(nullptr);
    m_view->setTargetScreen(QGuiApplication::primaryScreen());
    m_view->setActive(true);
    QCOMPARE(m_view->size(), QSize(128, 101));
}

void TestLvPartitionViewWm::cleanup()
{
    // A failed case must not leave the button held for the next one.
    if (m_held)
        xdotool({u"mouseup"_qs, u"1"_qs});
    m_held = false;
}

void TestLvPartitionViewWm::snap_data()
{
    QTest::addColumn<int>("cell"); // -1: released away from the panel
    QTest::newRow("released over the right half") << 1;
    QTest::newRow("released outside every cell") << -1;
}

void TestLvPartitionViewWm::snap()
{
    QFETCH(int, cell);
    const QString window = QString::number(m_other.window);
    QVERIFY(xdotool({u"windowmove"_qs, u"--sync"_qs, window, u"300"_qs, u"300"_qs}));
    QVERIFY(xdotool({u"windowactivate"_qs, u"--sync"_qs, window}));
    const QPoint grab = m_x.geometry(m_other.window).center();

    QSignalSpy dragged(
        LvPlatformNotifications::instance(), &LvPlatformNotifications::activeAppDragged);
    QSignalSpy released(
        LvPlatformNotifications::instance(), &LvPlatformNotifications::activeAppReleased);
    QVERIFY(movePointer(grab));
    QVERIFY(xdotool({u"mousedown"_qs, u"1"_qs}));
    m_held = true;
    // The hand moves the pointer and the window follows it, as under a window manager that
    // reports the window's new place while it moves.
    const auto dragTo = [&](const QPoint &pointer) {
        const int before = int(dragged.size());
        const QPoint delta = pointer - grab;
        QVERIFY(movePointer(pointer));
        QVERIFY(xdotool({u"windowmove"_qs, u"--sync"_qs, window, QString::number(300 + delta.x()),
            QString::number(300 + delta.y())}));
        QTRY_VERIFY_WITH_TIMEOUT(dragged.size() > before, 30000);
        QCOMPARE(dragged.last().at(0).toInt(), m_other.pid);
        QCOMPARE(dragged.last().at(1).toPointF(), QPointF(pointer));
    };
    dragTo(grab + QPoint(20, 15));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_view->isVisible());
    QCOMPARE(m_view->position(), grab + QPoint(20 - 64, 15 + 10));

    QRect expected;
    if (cell >= 0) {
        const TorvelRectShape *item = m_view->cellItems().at(cell);
        const QPoint centre = m_view->position()
            + (item->position() + QPointF(item->width() / 2, item->height() / 2)).toPoint();
        expected = m_view->getGlobalGeometry(cell).toRect();
        dragTo(centre);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_view->previewWindow()->isVisible());
        QCOMPARE(m_view->previewWindow()->geometry(), expected);
        QVERIFY(m_view->containsMouse());
    } else {
        dragTo(m_view->position() + QPoint(m_view->width() + 200, -150));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!m_view->containsMouse());
        QVERIFY(!m_view->previewWindow()->isVisible());
    }
    QCOMPARE(m_view->position(), grab + QPoint(20 - 64, 15 + 10));
    const QRect beforeRelease = m_x.geometry(m_other.window);

    QVERIFY(xdotool({u"mouseup"_qs, u"1"_qs}));
    m_held = false;
    QTRY_COMPARE_WITH_TIMEOUT(released.size(), 1, 30000);
    QCOMPARE(released.first().at(0).toInt(), m_other.pid);
    QVERIFY(!m_view->isVisible());
    QVERIFY(!m_view->previewWindow()->isVisible());
    QVERIFY(!m_view->containsMouse());
    if (cell >= 0) {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(expected,
            QRect(area.x() + area.width() / 2, area.y(), area.width() / 2, area.height()));
        QTRY_COMPARE_WITH_TIMEOUT(m_x.geometry(m_other.window), expected, 30000);
    } else {
        // A round trip through the window manager: an activation it answers.
        QVERIFY(xdotool({u"windowactivate"_qs, u"--sync"_qs, window}));
        QCOMPARE(m_x.geometry(m_other.window), beforeRelease);
    }
}

int main(int argc, char *argv[])
{
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    TestLvPartitionViewWm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvpartitionview_wm.moc"
