// The context's screen helpers on a real X server with two outputs side by side (DUMMY0 at 0,0
// and DUMMY1 at 1920,0, both 1920x1080).
#include "lvcontext.h"

#include "lvstartup.h"
#include "xenvironment.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

class TestLvContextScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void availableSize_data();
    void availableSize();

private:
    LvContext *m_context = nullptr;
};

void TestLvContextScreens::initTestCase()
{
    // The rows rest on the geometry of an X server, so another platform plugin, such as offscreen,
    // stops the test here.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTRY_COMPARE(QGuiApplication::screens().size(), 2);
    LvContext::initialize();
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    LvStartup::registerHiddenValues();
    XEnvironment::initializeSettings();
    m_context = LvContext::instance();
    QVERIFY(m_context);

    // The desktop's work areas as GNOME publishes them: a bar of 30 on the first output, of 40 on
    // the second.
    QProcess xprop;
    // The property is a list of 32-bit cardinals, four per output: x, y, width, height. A bar of
    // 30 leaves 1080 - 30 = 1050 of the first output's height, one of 40 leaves 1040 of the
    // second's.
    xprop.start(QStringLiteral("xprop"),
        {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_GTK_WORKAREAS_D0"),
            QStringLiteral("32c"), QStringLiteral("-set"), QStringLiteral("_GTK_WORKAREAS_D0"),
            QStringLiteral("0, 0, 1920, 1050, 1920, 0, 1920, 1040")});
    QVERIFY(xprop.waitForFinished(30000));
    QCOMPARE(xprop.exitStatus(), QProcess::NormalExit);
    QCOMPARE(xprop.exitCode(), 0);
}

void TestLvContextScreens::availableSize_data()
{
    QTest::addColumn<QPoint>("topLeft");
    QTest::addColumn<QSize>("expected");

    // Expects 10 less than the work area each way: 1920 - 10 = 1910 and 1040 - 10 = 1030.
    QTest::newRow("second output") << QPoint(1920, 0) << QSize(1910, 1030);
    QTest::newRow("first output") << QPoint(0, 0) << QSize(1910, 1040);
    // Only the exact top left corner of an output selects it; otherwise the result is an invalid
    // QSize, which is -1 by -1.
    QTest::newRow("no output starts there") << QPoint(5, 5) << QSize(-1, -1);
    QTest::newRow("inside the second output") << QPoint(1920, 5) << QSize(-1, -1);
}

void TestLvContextScreens::availableSize()
{
    QFETCH(QPoint, topLeft);
    QFETCH(QSize, expected);

    QSize size;
    // Called by name through the meta-object, as QML would, so the method must stay invokable with
    // two int arguments.
    QVERIFY(QMetaObject::invokeMethod(m_context, "availableSize", Q_RETURN_ARG(QSize, size),
        Q_ARG(int, topLeft.x()), Q_ARG(int, topLeft.y())));
    QCOMPARE(size, expected);
}

QTEST_MAIN(TestLvContextScreens)
#include "tst_lvcontextscreens.moc"
