// The built program on a real X server (Xvfb, no window manager, no compositing manager), as a
// child in a private sandbox; this test program talks to the server over a connection of its own.
#include "apptesting.h"
#include "testpulseserver.h"
#include "testxclient.h"

#include <QFileInfo>
#include <QTest>

#include <csignal>

#include <sys/types.h>

using AppTesting::Child;
using AppTesting::Sandbox;

namespace {

const QString program = QStringLiteral(LV_PROGRAM);
const auto woken = QStringLiteral("[GUI] triggered from other instance");
const auto modelsBuilt = QStringLiteral("[LvContext] setCurrentMonitorModel:");
const QByteArray title = QByteArrayLiteral("Lumivane 2");
const auto firstFrame = QStringLiteral("[UI] first frame drawn");
const auto pulseConnected = QStringLiteral("[LvPlatform] pa_context inited");
const auto gtkStarted = QStringLiteral("[WnckBridging] gdk backend checked");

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
    void desktopServicesAfterFirstFrame();

private:
    // Starts the program and waits until its window is shown; *window gets it.
    void startShown(Child &child, TestXClient &x, xcb_window_t *window);
};

void TestProgramXvfb::startShown(Child &child, TestXClient &x, xcb_window_t *window)
{
    QVERIFY(x.isValid());
    child.start(program);
    QVERIFY(child.waitStarted());
    *window = XCB_WINDOW_NONE;
    QTRY_VERIFY_WITH_TIMEOUT(
        (*window = x.findWindow(child.processId(), title)) != XCB_WINDOW_NONE, 60000);
}

// The first start reads each monitor's firmware and panel name over DDC/CI. Here the simulated
// monitors answer ten times slower than at real pacing, so that the reads outlast the window's
// start by seconds: while they run, the window answers pings and a second start wakes it, and
// a SIGTERM still ends it in order.
void TestProgramXvfb::startupAnswersWhileMonitorsAreRead()
{
    TestXClient x;
    Sandbox sandbox;
    useDisplay(sandbox, QStringLiteral("10"));
    Child first(sandbox);
    xcb_window_t window = XCB_WINDOW_NONE;
    startShown(first, x, &window);
    if (QTest::currentTestFailed())
        return;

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

// The sound server and GTK's active-window tracking are not waited for before the first window
// draws: both start after its first frame, also when the windows take seconds to load on a busy
// machine.
void TestProgramXvfb::desktopServicesAfterFirstFrame()
{
    TestPulseServer pulse;
    QVERIFY2(pulse.start(), qPrintable(pulse.errorString()));
    TestXClient x;
    Sandbox sandbox;
    useDisplay(sandbox, QStringLiteral("0"));
    sandbox.setVariable(QStringLiteral("PULSE_SERVER"), pulse.serverAddress());
    Child child(sandbox);
    xcb_window_t window = XCB_WINDOW_NONE;
    startShown(child, x, &window);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(child.countInError(firstFrame) == 1
            && child.countInError(pulseConnected) == 1 && child.countInError(gtkStarted) == 1,
        60000);
    const QString log = child.standardError();
    const qsizetype frame = log.indexOf(firstFrame);
    QVERIFY2(frame >= 0, qPrintable(log));
    QVERIFY2(frame < log.indexOf(pulseConnected), qPrintable(log));
    QVERIFY2(frame < log.indexOf(gtkStarted), qPrintable(log));

    QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
    QCOMPARE(child.finish(), 0);
}

QTEST_GUILESS_MAIN(TestProgramXvfb)
#include "tst_program_xvfb.moc"
