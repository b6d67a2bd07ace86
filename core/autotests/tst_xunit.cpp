/*
 * Runs a helper program once per row on a virtual screen of the row's size and compares the
 * numbers it prints with the expected ones. screens_data() lists screen, scale factor, helper
 * arguments and expected values; screens() starts the process, reads name=value lines from its
 * output and looks up each expected name. A process per row is needed because Qt reads the scale
 * factor when an application starts. The test itself opens no window.
 */
#include <QMap>
#include <QProcess>
#include <QTest>

namespace {
using Values = QMap<QString, double>;

// The default policy: centred, following the content.
const QString DefaultPolicy = QString::number(132 | 1536);
} // namespace

// Units and placement on real screens: every row runs the scene helper under an Xvfb of its own
// with the row's screen size and scale factor.
class TestXUnit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void screens_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("scaleFactor");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Values>("expected");

        // After the mode come the policy, the active flag, the margins and the content's width and
        // height in units.
        const QStringList centred960
            = {u"window"_qs, DefaultPolicy, u"1"_qs, u"0"_qs, u"960"_qs, u"540"_qs};
        // The factor is 1920 / 2560 = 0.75, the same as 1080 / 1440. A percentage is a hundredth
        // of the screen in units: 2560 * 0.75 / 100 = 19.2.
        QTest::newRow("2560x1440 ratio 1: three quarters of a unit per pixel")
            << "2560x1440"
            << "1" << centred960
            << Values{{u"dp"_qs, 0.75}, {u"px"_qs, 0.75}, {u"percentWidth"_qs, 19.2},
                   {u"percentHeight"_qs, 10.8}, {u"frameWidth"_qs, 2560},
                   {u"frameHeight"_qs, 1440}};
        // px is dp divided by the scale factor, here 1 / 2.
        QTest::newRow("3840x2160 ratio 2: logical 1920x1080")
            << "3840x2160"
            << "2" << centred960
            << Values{{u"dp"_qs, 1}, {u"px"_qs, 0.5}, {u"frameWidth"_qs, 1920},
                   {u"frameHeight"_qs, 1080}};
        // 1080 / 1200 = 0.9 is below 1920 / 1920 = 1, and the smaller one counts for both
        // directions.
        QTest::newRow("1920x1200: the height limits")
            << "1920x1200"
            << "1" << centred960
            << Values{{u"dp"_qs, 0.9}, {u"px"_qs, 0.9}, {u"percentWidth"_qs, 17.28},
                   {u"percentHeight"_qs, 10.8}};
        // The logical screen is 2560 / 1.25 = 2048 wide. An active spec would give 1920 / 2048 =
        // 0.9375; this one stays at 1, so px is 1 / 1.25 = 0.8.
        QTest::newRow("inactive spec at 1.25: factor 1")
            << "2560x1440"
            << "1.25"
            << QStringList{u"window"_qs, DefaultPolicy, u"0"_qs, u"0"_qs, u"960"_qs, u"540"_qs}
            << Values{{u"dp"_qs, 1}, {u"px"_qs, 0.8}, {u"percentWidth"_qs, 20.48},
                   {u"percentHeight"_qs, 11.52}, {u"frameWidth"_qs, 2048},
                   {u"frameHeight"_qs, 1152}};
        // 960 units at 0.75 per pixel are 1280 pixels, and (2560 - 1280) / 2 = 640.
        QTest::newRow("default policy centres the window")
            << "2560x1440"
            << "1" << centred960
            << Values{{u"x"_qs, 640}, {u"y"_qs, 360}, {u"width"_qs, 1280}, {u"height"_qs, 720}};
        // On 1920 x 1080 the unit keeps its defaults, yet the window still gets its first
        // placement.
        const Values centredDefault{{u"dp"_qs, 1}, {u"frameWidth"_qs, 1920},
            {u"frameHeight"_qs, 1080}, {u"x"_qs, 480}, {u"y"_qs, 270}, {u"width"_qs, 960},
            {u"height"_qs, 540}};
        QTest::newRow("1920x1080, nothing set: the window is centred")
            << "1920x1080"
            << "1" << QStringList{u"defaults"_qs, u"0"_qs} << centredDefault;
        QTest::newRow("1920x1080, activated later: the window is centred")
            << "1920x1080"
            << "1" << QStringList{u"defaults"_qs, u"1"_qs} << centredDefault;
        // A margin of 20 units is 20 / 0.5 = 40 pixels on each side, so the width is 3840 - 80 =
        // 3760 and the content's 100 plays no part in it. The height still follows the content:
        // 500 / 0.5 = 1000.
        QTest::newRow("FillWidth, margins 20 at dp 0.5: 80 px narrower, x 40")
            << "3840x2160"
            << "1" << QStringList{u"window"_qs, u"3"_qs, u"1"_qs, u"20"_qs, u"100"_qs, u"500"_qs}
            << Values{{u"dp"_qs, 0.5}, {u"x"_qs, 40}, {u"width"_qs, 3760}, {u"height"_qs, 1000}};
        // Centring would put a 480 x 270 window at 720, 405, so 10, 20 shows that the position was
        // left alone.
        QTest::newRow("Movable window moved by hand is then only resized")
            << "1920x1080"
            << "1" << QStringList{u"movable"_qs}
            << Values{{u"x"_qs, 10}, {u"y"_qs, 20}, {u"width"_qs, 480}, {u"height"_qs, 270}};
        // For 800 x 600 the height limits, 1080 / 600 = 1.8. For 960 x 540 both quotients are 2.
        QTest::newRow("FollowParent 800x600 on 1920x1080, then the parent resized")
            << "1920x1080"
            << "1" << QStringList{u"parent"_qs}
            << Values{{u"dp"_qs, 1.8}, {u"frameWidth"_qs, 800}, {u"frameHeight"_qs, 600},
                   {u"resized.dp"_qs, 2}, {u"resized.frameWidth"_qs, 960},
                   {u"resized.frameHeight"_qs, 540}};
        QTest::newRow("popup in a 1000x700 window; a layout outside it uses the screen")
            << "1920x1080"
            << "1" << QStringList{u"popup"_qs}
            << Values{{u"dp"_qs, 1080.0 / 700}, {u"frameWidth"_qs, 1000}, {u"frameHeight"_qs, 700},
                   {u"outside.dp"_qs, 1}, {u"outside.frameWidth"_qs, 1920},
                   {u"outside.frameHeight"_qs, 1080}};
    }

    void screens()
    {
        QFETCH(QString, screen);
        QFETCH(QString, scaleFactor);
        QFETCH(QStringList, arguments);
        QFETCH(Values, expected);

        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The appended 24 is the colour depth, which makes for example 2560x1440x24.
        environment.insert(u"LV_XVFB_SCREEN"_qs, screen + u"x24");
        environment.insert(u"QT_SCALE_FACTOR"_qs, scaleFactor);
        helper.setProcessEnvironment(environment);
        // Messages of the helper go straight to the test's own error output, so standard output
        // holds only what is parsed below.
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QStringLiteral(LV_XSERVER_RUNNER),
            QStringList{u"xvfb"_qs, QStringLiteral(LV_XUNIT_HELPER)} + arguments);
        // Also false if the runner could not be started. The two minutes cover the start of the X
        // server as well as the helper.
        QVERIFY(helper.waitForFinished(120000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);

        QMap<QString, QString> values;
        const QList<QByteArray> lines = helper.readAllStandardOutput().split('\n');
        for (const QByteArray &line : lines) {
            const qsizetype equals = line.indexOf('=');
            // Skips lines without a name or an equals sign, including the empty piece after the
            // last newline. The first equals sign separates name and value.
            if (equals > 0)
                values.insert(
                    QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
        }
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // Only the names a row lists are compared; other printed values are ignored. A missing
            // one fails with its name as the message.
            QVERIFY2(values.contains(it.key()), qPrintable(it.key()));
            const double actual = values.value(it.key()).toDouble();
            QVERIFY2(qFuzzyCompare(actual, it.value()),
                qPrintable(it.key() + u": " + QString::number(actual, 'g', 17) + u" expected "
                    + QString::number(it.value(), 'g', 17)));
        }
    }
};

// A core application is enough, as the windows belong to the helper; the test itself runs without
// a display.
QTEST_GUILESS_MAIN(TestXUnit)
#include "tst_xunit.moc"
