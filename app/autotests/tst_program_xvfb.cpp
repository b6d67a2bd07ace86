// The built program on a real X server (Xvfb, no window manager, no compositing manager), as a
// child in a private sandbox; this test program talks to the server over a connection of its own.
#include "apptesting.h"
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

// Without a compositing manager transparent pixels show black: the frameless window draws its
// page to the very corners.
void TestProgramXvfb::squareCornersWithoutCompositing()
{
    TestXClient x;
    Sandbox sandbox;
    useDisplay(sandbox, QStringLiteral("0"));
    Child child(sandbox);
    xcb_window_t window = XCB_WINDOW_NONE;
    startShown(child, x, &window);
    if (QTest::currentTestFailed())
        return;
    const QSize size = x.size(window);
    QVERIFY(size.width() > 40 && size.height() > 40);

    // The page's colour in the middle once the first frame is drawn; its border at each corner.
    const quint32 page = 0xF7F8FA;
    const quint32 border = 0xD9DCE1;
    QTRY_VERIFY_WITH_TIMEOUT(
        TestXClient::isNear(x.pixel(window, size.width() / 2, size.height() - 20), page), 30000);
    const QList<QPoint> corners{QPoint(0, 0), QPoint(size.width() - 1, 0),
        QPoint(0, size.height() - 1), QPoint(size.width() - 1, size.height() - 1)};
    for (const QPoint &corner : corners) {
        const quint32 shown = x.pixel(window, corner.x(), corner.y());
        QVERIFY2(TestXClient::isNear(shown, border),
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
