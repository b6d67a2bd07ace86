/*
 * Checks screen lookup and mirroring on a live X server by moving, mirroring and switching off the
 * second output. A change reaches Qt as events, some time after the request returns, so the slots
 * poll until the screens show it before they check anything else. init() restores the side-by-side
 * layout before each row, which lets a slot leave the outputs in any state.
 */
#include "linuxutils.h"
#include "testxserver.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

// Run by run-with-xserver.sh on the Xorg dummy server: DUMMY0 at 0,0 and DUMMY1 at 1920,0.
class TestLinuxUtilsXorg : public QObject
{
    Q_OBJECT

    static QRect geometryOf(const QString &name)
    {
        // A missing screen gives a null rectangle, so polling can go on while an output is absent.
        const QScreen *screen = LinuxUtils::mapToScreen(name);
        return screen ? screen->geometry() : QRect();
    }

    // Returns the outcome for the caller to verify, since QVERIFY leaves a function without a
    // value and cannot be used here.
    static bool setSecondOutput(TestXServer::SecondOutput state)
    {
        QString error;
        if (!TestXServer::setSecondOutput(state, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure in this slot keeps Qt Test from running the others, so the layout is not
        // changed on another kind of server.
        QCOMPARE(TestXServer::kind(), QStringLiteral("xorg-dummy"));
        QVERIFY(LinuxUtils::isX11());
        // A round trip: Qt's request for RandR events has reached the server before any change.
        xcb_connection_t *connection = LinuxUtils::xcbConnection();
        QVERIFY(connection);
        // The server handles one connection's requests in order, so this reply means the earlier
        // ones are done. The caller owns the reply; free() accepts null.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    void init()
    {
        QVERIFY(setSecondOutput(TestXServer::RightOf));
        QTRY_COMPARE_WITH_TIMEOUT(
            geometryOf(QStringLiteral("DUMMY1")), QRect(1920, 0, 1920, 1080), 30000);
        QCOMPARE(geometryOf(QStringLiteral("DUMMY0")), QRect(0, 0, 1920, 1080));
    }

    void mapToScreen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry"); // null: no screen
        QTest::newRow("DUMMY0") << QStringLiteral("DUMMY0") << QRect(0, 0, 1920, 1080);
        QTest::newRow("DUMMY1") << QStringLiteral("DUMMY1") << QRect(1920, 0, 1920, 1080);
        QTest::newRow("case differs") << QStringLiteral("dummy1") << QRect();
        QTest::newRow("output without a screen") << QStringLiteral("DUMMY7") << QRect();
        QTest::newRow("empty") << QString() << QRect();
    }

    void mapToScreen()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QScreen *screen = LinuxUtils::mapToScreen(name);
        // Leaves before the checks below, which would dereference a null screen.
        if (geometry.isNull()) {
            QVERIFY(!screen);
            return;
        }
        QVERIFY(screen);
        QCOMPARE(screen->name(), name);
        QCOMPARE(screen->geometry(), geometry);
        QVERIFY(QGuiApplication::screens().contains(screen));
    }

    void mirroredState()
    {
        const QString first = QStringLiteral("DUMMY0");
        const QString second = QStringLiteral("DUMMY1");
        QVERIFY(!LinuxUtils::getMirroredState(first, second));
        QVERIFY(!LinuxUtils::getMirroredState(second, first));

        QVERIFY(setSecondOutput(TestXServer::Mirrored));
        // At 0,0 with equal size, DUMMY1 now covers the same rectangle as DUMMY0.
        QTRY_COMPARE_WITH_TIMEOUT(geometryOf(second), QRect(0, 0, 1920, 1080), 30000);
        QCOMPARE(QGuiApplication::screens().size(), 2);
        // The second argument does not pick the twin: empty or unknown, the answer is true. The
        // first must match exactly, case included, as the two checks after these show.
        QVERIFY(LinuxUtils::getMirroredState(first, QString()));
        QVERIFY(LinuxUtils::getMirroredState(second, QStringLiteral("anything")));
        QVERIFY(!LinuxUtils::getMirroredState(QStringLiteral("DUMMY7"), first));
        QVERIFY(!LinuxUtils::getMirroredState(QStringLiteral("dummy0"), second));

        QVERIFY(setSecondOutput(TestXServer::Off));
        // Once the twin's screen is gone, DUMMY0 must go from mirrored back to not mirrored.
        QTRY_VERIFY_WITH_TIMEOUT(!LinuxUtils::mapToScreen(second), 30000);
        QVERIFY(!LinuxUtils::getMirroredState(first));
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    TestLinuxUtilsXorg test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_linuxutils_xorg.moc"
