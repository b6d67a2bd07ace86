// The tray icon's current screen on a real X server with two outputs (DUMMY0 at 0,0 and DUMMY1
// at 1920,0): the screen it follows goes, the primary one takes its place.
#include "logcapture.h"
#include "lvsystemtrayicon.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

bool xrandr(const QStringList &arguments)
{
    // waitForFinished() is also false when xrandr cannot be started or runs longer than 30 s, and
    // the exit code only means something after a normal exit, hence the three checks in this
    // order.
    QProcess process;
    process.start(QStringLiteral("xrandr"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

QString screenName(QScreen *screen)
{
    // A null screen gives an empty name, so a comparison made while the screens change fails or is
    // retried instead of crashing.
    return screen ? screen->name() : QString();
}

} // namespace

class TestLvSystemTrayIconScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void removedScreenFallsBackToPrimary();
};

void TestLvSystemTrayIconScreens::initTestCase()
{
    LogCapture::install();
}

void TestLvSystemTrayIconScreens::removedScreenFallsBackToPrimary()
{
    // DUMMY1 has to be primary before the icon is made: the icon starts on the primary screen, and
    // that is the output switched off below.
    QVERIFY(xrandr(
        {QStringLiteral("--output"), QStringLiteral("DUMMY1"), QStringLiteral("--primary")}));
    // The end of xrandr does not mean that Qt has handled the change yet, so the primary screen is
    // polled.
    QTRY_COMPARE_WITH_TIMEOUT(
        screenName(QGuiApplication::primaryScreen()), QStringLiteral("DUMMY1"), 30000);

    LvSystemTrayIcon icon;
    QCOMPARE(screenName(icon.currentScreen()), QStringLiteral("DUMMY1"));
    QCOMPARE(icon.currentScreenGeometry(), QRectF(1920, 0, 1920, 1080));
    QSignalSpy screenChanged(&icon, &LvSystemTrayIcon::currentScreenChanged);
    QSignalSpy geometryChanged(&icon, &LvSystemTrayIcon::currentScreenGeometryChanged);
    // Drops what was logged while the icon was made, so the messages checked below can only come
    // from the removal.
    LogCapture::clear();

    QVERIFY(
        xrandr({QStringLiteral("--output"), QStringLiteral("DUMMY1"), QStringLiteral("--off")}));
    QTRY_COMPARE_WITH_TIMEOUT(screenChanged.count(), 1, 30000);
    QCOMPARE(screenName(icon.currentScreen()), QStringLiteral("DUMMY0"));
    QCOMPARE(icon.currentScreenGeometry(), QRectF(0, 0, 1920, 1080));
    // The number of geometry signals is left open; only the screen change is counted exactly.
    QVERIFY(geometryChanged.count() >= 1);
    QVERIFY(LogCapture::contains(QStringLiteral(
        "[LvSystemTrayIcon] monitored screen removed, fall back to primary screen")));
    QVERIFY(LogCapture::contains(QStringLiteral("[LvSystemTrayIcon] current screen changed")));
}

QTEST_MAIN(TestLvSystemTrayIconScreens)
#include "tst_lvsystemtrayicon_screens.moc"
