/*
 * Checks which window flags LvQuickWindow ends up with and how it reacts when the screen geometry
 * is reported as changed. The tests emit that notice themselves through notify() and wait until
 * CountingWindow has counted the delayed call. Before that they move the window to a place unlike
 * the screen, so that a full-screen window put back and another one left alone can be told apart.
 */
#include "lvplatformnotifications.h"
#include "lvquickwindow.h"
#include "testxserver.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// Counts the re-applications and where they ran, then does what the base does.
class CountingWindow : public LvQuickWindow
{
public:
    // Raised before the base does its work, but the tests read it between turns of the event loop,
    // when that work is done.
    int calls = 0;
    // The thread of the last call; it has to be the one the window lives in.
    QThread *thread = nullptr;

    void onScreenGeometryChanged() override
    {
        ++calls;
        thread = QThread::currentThread();
        LvQuickWindow::onScreenGeometryChanged();
    }
};

// Emits in whichever thread calls it, which noticeFromAnotherThread() makes use of.
void notify()
{
    Q_EMIT LvPlatformNotifications::instance()->screenGeometryChanged();
}

// Differs from the screen in both position and size.
const QRect elsewhere(10, 20, 300, 200);

} // namespace

class TestLvQuickWindow : public QObject
{
    Q_OBJECT

    QRect screenGeometry() const { return QGuiApplication::primaryScreen()->geometry(); }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(TestXServer::kind(), QStringLiteral("xvfb"));
        LvQuickWindow window;
        QCOMPARE(window.metaObject()->className(), "LvQuickWindow");
    }

    // "argument" is one flag if "single" is set, else the whole new set; "on" is read only in the
    // first case. "after" is the complete result, so an extra or lost bit fails the row.
    void flags_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("single"); // setWindowFlag, else setWindowFlags
        QTest::addColumn<int>("argument");
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("after");
        const int window = Qt::Window;
        const int transparent = Qt::WindowTransparentForInput;
        const int noFocus = Qt::WindowDoesNotAcceptFocus;
        const int frameless = Qt::FramelessWindowHint;
        QTest::newRow("transparent and frameless: no focus either")
            << window << false << (window | transparent | frameless) << true
            << (window | transparent | frameless | noFocus);
        QTest::newRow("no focus given alone stays")
            << window << false << (window | noFocus) << true << (window | noFocus);
        QTest::newRow("transparency off clears the focus refusal set with it")
            << (window | transparent | noFocus) << true << transparent << false << window;
        // The window does not keep track of who set the focus refusal: one that was there without
        // transparency is cleared as well.
        QTest::newRow("transparency off clears a focus refusal set before")
            << (window | noFocus) << true << transparent << false << window;
        QTest::newRow("transparency on")
            << window << true << transparent << true << (window | transparent | noFocus);
        QTest::newRow("focus refusal off leaves transparency")
            << (window | transparent | noFocus) << true << noFocus << false
            << (window | transparent);
        // Changing an unrelated flag must leave the pair of transparency and focus refusal alone.
        QTest::newRow("another flag alone") << (window | transparent | noFocus) << true << frameless
                                            << true << (window | transparent | noFocus | frameless);
    }

    void flags()
    {
        QFETCH(int, before);
        QFETCH(bool, single);
        QFETCH(int, argument);
        QFETCH(bool, on);
        QFETCH(int, after);
        LvQuickWindow window;
        window.setFlags(Qt::WindowFlags(before));
        if (single)
            window.setWindowFlag(Qt::WindowType(argument), on);
        else
            window.setWindowFlags(Qt::WindowFlags(argument));
        QCOMPARE(int(window.flags()), after);
    }

    void maximizedKeepsTypeBits()
    {
        LvQuickWindow window;
        // Qt::Dialog consists of several bits, Qt::Window among them, so the whole value is
        // compared to catch a type cut down to a plain window.
        const Qt::WindowFlags flags = Qt::Dialog | Qt::FramelessWindowHint;
        window.setFlags(flags);
        window.enterMaximized();
        QCOMPARE(window.flags(), flags);
        QVERIFY(window.windowStates().testFlag(Qt::WindowMaximized));
        QVERIFY(window.isVisible());
    }

    // Every notice schedules its own call; none runs before the event loop turns.
    void oneCallPerNotice()
    {
        CountingWindow window;
        notify();
        notify();
        notify();
        // Still 0, because the event loop has not turned since the notices. The 3 reached below
        // shows that they are not merged into one call.
        QCOMPARE(window.calls, 0);
        QTRY_COMPARE_WITH_TIMEOUT(window.calls, 3, 30000);
        QCOMPARE(window.thread, QThread::currentThread());
    }

    void noticeFromAnotherThread()
    {
        CountingWindow window;
        std::unique_ptr<QThread> worker(QThread::create(notify));
        worker->start();
        // This wait blocks the window's thread without running its events, so the call can happen
        // only in the loop below.
        QVERIFY(worker->wait(30000));
        QTRY_COMPARE_WITH_TIMEOUT(window.calls, 1, 30000);
        QCOMPARE(window.thread, QThread::currentThread());
    }

    void visibleFullScreenShownAgain()
    {
        CountingWindow window;
        window.enterFullScreen(true);
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QCOMPARE(window.geometry(), screenGeometry());
        window.setGeometry(elsewhere);
        // Waits until the move is settled; otherwise the final check could pass on the old
        // full-screen geometry.
        QTRY_COMPARE_WITH_TIMEOUT(window.geometry(), elsewhere, 30000);
        // Created after the first showing, so it records only what the notice causes.
        QSignalSpy visibility(&window, &QWindow::visibleChanged);
        notify();
        QTRY_COMPARE_WITH_TIMEOUT(window.calls, 1, 30000);
        // One hiding and one showing: the window is taken down and shown again, not just resized.
        QCOMPARE(visibility.size(), 2);
        QCOMPARE(visibility.at(0).at(0).toBool(), false);
        QCOMPARE(visibility.at(1).at(0).toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(window.geometry(), screenGeometry(), 30000);
    }

    void hiddenFullScreenStaysHidden()
    {
        CountingWindow window;
        // With false the window becomes full screen without being shown.
        window.enterFullScreen(false);
        QVERIFY(!window.isVisible());
        window.setGeometry(elsewhere);
        notify();
        QTRY_COMPARE_WITH_TIMEOUT(window.calls, 1, 30000);
        QVERIFY(!window.isVisible());
        // The geometry is renewed even though the window stays hidden.
        QCOMPARE(window.geometry(), screenGeometry());
    }

    void untouched_data()
    {
        QTest::addColumn<bool>("maximized");
        QTest::newRow("hidden maximized window") << true;
        QTest::newRow("plain window") << false;
    }

    void untouched()
    {
        QFETCH(bool, maximized);
        CountingWindow window;
        if (maximized) {
            window.enterMaximized();
            // enterMaximized() shows the window, and this case needs a hidden one.
            window.hide();
        }
        window.setGeometry(elsewhere);
        const Qt::WindowStates states = window.windowStates();
        notify();
        // Once the call is counted, the unchanged values below mean that it left the window alone,
        // not that it has yet to run.
        QTRY_COMPARE_WITH_TIMEOUT(window.calls, 1, 30000);
        QVERIFY(!window.isVisible());
        QCOMPARE(window.geometry(), elsewhere);
        QCOMPARE(window.windowStates(), states);
    }
};

int main(int argc, char *argv[])
{
    // Set before any Quick window exists, as the backend is chosen once; the software one needs no
    // OpenGL.
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    // Tests hide and destroy their last visible window, which must not make the application quit
    // while others still wait in the event loop.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    TestLvQuickWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvquickwindow.moc"
