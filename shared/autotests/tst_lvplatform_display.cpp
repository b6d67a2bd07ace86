/*
 * Runs LvPlatform's monitor functions on an X server with two dummy outputs, while fake D-Bus
 * services answer for GNOME's and KDE's power managers and for the GNOME compositor. A slot sets
 * the replies, clears the recorded calls, calls LvPlatform and then checks both the result and
 * what the services were asked. This process counts as GNOME from main() on; a row for another
 * desktop or another PATH reruns the program with --child and reads its output, exit code and log.
 * LvPlatform::init() runs once before the tests and destroy() after them.
 */
#include "dbustesting.h"
#include "logcapture.h"
#include "lvplatform.h"
#include "lvplatformnotifications.h"
#include "platformtesting.h"
#include "testdbusservice.h"
#include "testpulseserver.h"
#include "testxserver.h"

#include <QDBusVariant>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <latch>
#include <memory>

using namespace PlatformTesting;
using Request = QList<ApplyMonitorsConfig::LogicalMonitor>;

namespace {

// Followed by an operation, a connector and, for set-brightness, a fraction.
const char childOption[] = "--child";

const QString gnomeScreen = QStringLiteral("org.gnome.SettingsDaemon.Power.Screen");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// The Get method of the properties interface answers with a D-Bus variant; a bare int in the reply
// would go out with the wrong type.
QVariant variant(const QVariant &value)
{
    return QVariant::fromValue(QDBusVariant(value));
}

// The child's work, on its own desktop: prints what it read.
int runChildOperation(const QStringList &arguments)
{
    LvPlatform::init();
    const QString operation = arguments.value(0);
    const MonitorInfoPtr monitor = monitorNamed(arguments.value(1));
    if (operation == QLatin1String("get-brightness")) {
        bool answered = false;
        const double brightness = LvPlatform::getMonitorBrightness(monitor, &answered);
        // Gives a line such as "0.57 1". %g writes the same six digits as QString::number() does,
        // so one expected text serves both the child and the direct call.
        std::printf("%g %d\n", brightness, int(answered));
    } else if (operation == QLatin1String("set-brightness"))
        LvPlatform::setMonitorBrightness(monitor, arguments.value(2).toDouble());
    else if (operation == QLatin1String("open-resolution-settings"))
        LvPlatform::openResolutionSettings(monitor);
    else
        return 2;
    LvPlatform::destroy();
    return 0;
}

// Where the request puts one logical monitor. The scales are compared exactly, which works because
// the expected ones, such as 1.25 and 1.5, have exact binary forms.
struct Placement
{
    QString connector;
    int x = 0;
    int y = 0;
    double scale = 0;
    friend bool operator==(const Placement &, const Placement &) = default;
};

// Text for a failed comparison, for example "DUMMY0 0,0 x1.5; DUMMY1 2560,0 x1".
QString describe(const QList<Placement> &placements)
{
    QStringList parts;
    for (const Placement &placement : placements)
        parts << QStringLiteral("%1 %2,%3 x%4")
                     .arg(placement.connector)
                     .arg(placement.x)
                     .arg(placement.y)
                     .arg(placement.scale);
    return parts.join(QStringLiteral("; "));
}

} // namespace

// Lets test data columns hold placements. The macro specialises a Qt template and so has to stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Placement)

class TestLvPlatformDisplay : public QObject
{
    Q_OBJECT

public:
    // Needs a started session bus, on which initTestCase() puts its services; the pointer itself
    // is not kept.
    explicit TestLvPlatformDisplay(TestSessionBus *) { }

private:
    TestPulseServer m_pulse;
    // Holds the two fake settings programs and the record file that shows what was started.
    QTemporaryDir m_stubs;
    // Serves as the whole PATH when no settings program may be found.
    QTemporaryDir m_empty;
    std::unique_ptr<TestDBusService> m_gnomePower;
    std::unique_ptr<TestDBusService> m_kdePower;
    std::unique_ptr<TestDBusService> m_compositor;

    // The Xorg dummy's two outputs side by side and a third monitor below the first one, which no
    // Qt screen shows; every current mode allows the scales.
    void serveLayout(const QList<double> &scales, bool globalScale, double dummy0Scale = 1.0)
    {
        // Each monitor lists a mode that is not current, with scale 1.0 alone, before the current
        // one with the given scales. Code that took the first mode would read the wrong scales.
        const auto current = [&scales](const QString &connector) {
            return monitor(connector,
                {mode(QStringLiteral("preferred"), {1.0}, false),
                    mode(QStringLiteral("current"), scales, true)});
        };
        GetCurrentState::LogicalMonitor below = logical(0, 1.0, 0, {QStringLiteral("DP-9")});
        // The helper takes an x position only, so y is set here: one screen height down, directly
        // below DUMMY0.
        below.y = 1080;
        QVariantMap properties;
        // Left out when false, not sent as false.
        if (globalScale)
            properties.insert(QStringLiteral("global-scale-required"), true);
        m_compositor->setReply(QStringLiteral("GetCurrentState"),
            stateReply(3,
                {current(QStringLiteral("DUMMY0")), current(QStringLiteral("DUMMY1")),
                    current(QStringLiteral("DP-9"))},
                {logical(0, dummy0Scale, 0, {QStringLiteral("DUMMY0")}),
                    logical(1920, 1.0, 0, {QStringLiteral("DUMMY1")}), below},
                properties));
        // Makes the calls recorded later those of the test itself.
        m_compositor->clearCalls();
    }

    QStringList settingsArguments()
    {
        return readLines(m_stubs.filePath(QStringLiteral("record")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The positions expected further down rest on this server's two outputs, so another kind
        // of server fails here at once.
        QCOMPARE(TestXServer::kind(), QStringLiteral("xorg-dummy"));
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
        // Has to come before LvPlatform::init(), as do the services below, so that init() finds
        // all of them in place.
        m_pulse.useInThisProcess();
        QVERIFY(writeStub(m_stubs.path(), QStringLiteral("gnome-control-center")));
        QVERIFY(writeStub(m_stubs.path(), QStringLiteral("systemsettings")));

        m_gnomePower = gnomePowerService();
        m_kdePower = kdePowerService();
        m_compositor
            = std::make_unique<TestDBusService>(QStringLiteral("org.gnome.Mutter.DisplayConfig"),
                QStringLiteral("/org/gnome/Mutter/DisplayConfig"));
        QVERIFY(m_gnomePower->isValid() && m_kdePower->isValid() && m_compositor->isValid());

        // This process is on GNOME (see main()).
        LvPlatform::init();
        // Waits for both outputs to become Qt screens, then pins down what setDpiScaling()
        // calculates with: DUMMY0 at the origin, 1920 by 1080, at a ratio of 1.
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::screens().size(), 2, 30000);
        const QScreen *dummy0 = QGuiApplication::screens().constFirst();
        QCOMPARE(dummy0->name(), QStringLiteral("DUMMY0"));
        QCOMPARE(dummy0->geometry(), QRect(0, 0, 1920, 1080));
        QCOMPARE(dummy0->devicePixelRatio(), 1.0);
    }

    // The connector's name decides: eDP or LVDS anywhere in it counts as built in, with case
    // respected, so card0-eDP-2 passes and edp-1 does not.
    void isBuiltInMonitor_data()
    {
        QTest::addColumn<QString>("connector");
        QTest::addColumn<bool>("builtIn");
        QTest::newRow("eDP-1") << QStringLiteral("eDP-1") << true;
        QTest::newRow("LVDS1") << QStringLiteral("LVDS1") << true;
        QTest::newRow("eDP inside the name") << QStringLiteral("card0-eDP-2") << true;
        QTest::newRow("edp-1: case counts") << QStringLiteral("edp-1") << false;
        QTest::newRow("DP-1") << QStringLiteral("DP-1") << false;
        QTest::newRow("no monitor") << QStringLiteral("null") << false;
    }

    void isBuiltInMonitor()
    {
        QFETCH(QString, connector);
        QFETCH(bool, builtIn);
        QCOMPARE(LvPlatform::isBuiltInMonitor(monitorNamed(connector)), builtIn);
    }

    // The fraction is the reading over its maximum: 57 percent gives 0.57 on GNOME, 300 of 1000
    // gives 0.3 on KDE. A failure gives 0 as well, so the answered flag alone tells a dark screen
    // from no reading.
    void getBrightness_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("connector");
        QTest::addColumn<int>("brightness"); // -1: the service fails
        QTest::addColumn<int>("maximum"); // KDE
        QTest::addColumn<QString>("fraction");
        QTest::addColumn<bool>("answered");
        QTest::newRow("GNOME percent") << QStringLiteral("GNOME") << QStringLiteral("eDP-1") << 57
                                       << 0 << QStringLiteral("0.57") << true;
        QTest::newRow("GNOME 0 is a reading") << QStringLiteral("GNOME") << QStringLiteral("eDP-1")
                                              << 0 << 0 << QStringLiteral("0") << true;
        QTest::newRow("GNOME service fails: no reading")
            << QStringLiteral("GNOME") << QStringLiteral("eDP-1") << -1 << 0 << QStringLiteral("0")
            << false;
        QTest::newRow("GNOME, no monitor") << QStringLiteral("GNOME") << QStringLiteral("null")
                                           << 57 << 0 << QStringLiteral("0") << false;
        QTest::newRow("KDE over its maximum") << QStringLiteral("KDE") << QStringLiteral("eDP-1")
                                              << 300 << 1000 << QStringLiteral("0.3") << true;
        QTest::newRow("KDE maximum 0: no infinite fraction")
            << QStringLiteral("KDE") << QStringLiteral("eDP-1") << 300 << 0 << QStringLiteral("0")
            << false;
        QTest::newRow("KDE negative maximum") << QStringLiteral("KDE") << QStringLiteral("eDP-1")
                                              << 300 << -4 << QStringLiteral("0") << false;
        QTest::newRow("KDE service fails: no reading")
            << QStringLiteral("KDE") << QStringLiteral("eDP-1") << -1 << 1000 << QStringLiteral("0")
            << false;
        QTest::newRow("KDE, no monitor") << QStringLiteral("KDE") << QStringLiteral("null") << 300
                                         << 1000 << QStringLiteral("0") << false;
    }

    void getBrightness()
    {
        QFETCH(QString, desktop);
        QFETCH(QString, connector);
        QFETCH(int, brightness);
        QFETCH(int, maximum);
        QFETCH(QString, fraction);
        QFETCH(bool, answered);
        const QString failed = QStringLiteral("org.freedesktop.DBus.Error.Failed");
        // Both services are set up whatever the row's desktop is, so asking the wrong one would
        // get an answer and show up in the recorded calls below.
        if (brightness < 0) {
            m_gnomePower->setError(QStringLiteral("Get"), failed, QStringLiteral("no backlight"));
            m_kdePower->setError(QStringLiteral("brightness"), failed, QStringLiteral("none"));
        } else {
            m_gnomePower->setReply(QStringLiteral("Get"), {variant(brightness)});
            m_kdePower->setReply(QStringLiteral("brightness"), {brightness});
        }
        m_kdePower->setReply(QStringLiteral("brightnessMax"), {maximum});
        m_gnomePower->clearCalls();
        m_kdePower->clearCalls();

        if (desktop == QLatin1String("GNOME")) {
            // Starts as the opposite of what is expected, so a call that leaves the flag untouched
            // fails the test.
            bool ok = !answered;
            QCOMPARE(
                QString::number(LvPlatform::getMonitorBrightness(monitorNamed(connector), &ok)),
                fraction);
            QCOMPARE(ok, answered);
        } else {
            // The desktop belongs to the whole process, and this one is GNOME, so KDE is read in a
            // child.
            const ChildResult child = runChild(
                {QString::fromLatin1(childOption), QStringLiteral("get-brightness"), connector},
                desktop);
            QVERIFY(child.finished);
            QCOMPARE(child.exitCode, 0);
            QCOMPARE(child.output.trimmed(),
                fraction + QLatin1Char(' ') + QString::number(int(answered)));
        }
        // Without a monitor neither service may be asked; with one, the row's desktop alone. For
        // KDE and eDP-1, asked is true, so GNOME's list has to be empty and KDE's must not be.
        const bool asked = connector != QLatin1String("null");
        QCOMPARE(m_gnomePower->calls().isEmpty(), !asked || desktop != QLatin1String("GNOME"));
        QCOMPARE(m_kdePower->calls().isEmpty(), !asked || desktop != QLatin1String("KDE"));
    }

    // The value written is the fraction times the maximum, cut off and not rounded: 0.999 of 100
    // gives 99 and 0.5 of 937 gives 468. Outside 0 to 1 nothing is written, not even a clamped
    // value.
    void setBrightness_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("connector");
        QTest::addColumn<QString>("fraction");
        QTest::addColumn<int>("written"); // -1: nothing written
        const QString gnome = QStringLiteral("GNOME");
        const QString kde = QStringLiteral("KDE");
        const QString panel = QStringLiteral("eDP-1");
        QTest::newRow("GNOME 0.5") << gnome << panel << QStringLiteral("0.5") << 50;
        QTest::newRow("GNOME 0.999 truncated") << gnome << panel << QStringLiteral("0.999") << 99;
        QTest::newRow("GNOME 1") << gnome << panel << QStringLiteral("1") << 100;
        QTest::newRow("GNOME 1.2") << gnome << panel << QStringLiteral("1.2") << -1;
        QTest::newRow("GNOME -0.1") << gnome << panel << QStringLiteral("-0.1") << -1;
        // NaN compares false with every number, so a test for "below 0 or above 1" alone would let
        // it through.
        QTest::newRow("GNOME not a number") << gnome << panel << QStringLiteral("nan") << -1;
        QTest::newRow("GNOME, no monitor")
            << gnome << QStringLiteral("null") << QStringLiteral("0.5") << -1;
        QTest::newRow("KDE 0.5 of 937") << kde << panel << QStringLiteral("0.5") << 468;
        QTest::newRow("KDE 0") << kde << panel << QStringLiteral("0") << 0;
        QTest::newRow("KDE 1.2") << kde << panel << QStringLiteral("1.2") << -1;
        QTest::newRow("KDE -0.1") << kde << panel << QStringLiteral("-0.1") << -1;
    }

    void setBrightness()
    {
        QFETCH(QString, desktop);
        QFETCH(QString, connector);
        QFETCH(QString, fraction);
        QFETCH(int, written);
        // An odd maximum makes half of it 468.5, which tells cutting off from rounding up.
        m_kdePower->setReply(QStringLiteral("brightnessMax"), {937});
        m_gnomePower->clearCalls();
        m_kdePower->clearCalls();

        QList<QDBusMessage> writes;
        if (desktop == QLatin1String("GNOME")) {
            LvPlatform::setMonitorBrightness(monitorNamed(connector), fraction.toDouble());
            writes = m_gnomePower->calls(QStringLiteral("Set"));
        } else {
            const ChildResult child
                = runChild({QString::fromLatin1(childOption), QStringLiteral("set-brightness"),
                               connector, fraction},
                    desktop);
            QVERIFY(child.finished);
            QCOMPARE(child.exitCode, 0);
            writes = m_kdePower->calls(QStringLiteral("setBrightnessSilent"));
            // KDE has two setters, and the change must go through the silent one alone.
            QVERIFY(m_kdePower->calls(QStringLiteral("setBrightness")).isEmpty());
        }
        if (written < 0) {
            QVERIFY(writes.isEmpty());
            return;
        }
        QCOMPARE(writes.size(), 1);
        // GNOME's Set takes interface, property name and wrapped value, so the number is the third
        // argument; KDE's setter takes the bare number first.
        const QVariant value = desktop == QLatin1String("GNOME")
            ? writes.constFirst().arguments().at(2).value<QDBusVariant>().variant()
            : writes.constFirst().arguments().at(0);
        // Checked apart from the value, since toInt() would also accept a double of 50.0.
        QCOMPARE(value.metaType(), QMetaType::fromType<int>());
        QCOMPARE(value.toInt(), written);
    }

    // Two monitor queues register at once, a third later: one subscription, so one signal per
    // change (a second subscription of the same slot is refused with a warning).
    void brightnessNotificationsOnce()
    {
        LogCapture capture(QtWarningMsg);
        // Registering without a monitor comes first and must neither warn nor hinder the later
        // ones.
        LvPlatform::registerBrightnessChangeNotifications({});
        // Holds each thread until both have arrived, so that the two registrations overlap as
        // closely as possible.
        std::latch start(2);
        const auto registerFrom = [&start](const QString &connector) {
            // The connector is copied, as the thread outlives the call that creates it; the latch
            // is shared by reference and lives until both threads have been waited for.
            return QThread::create([&start, connector] {
                start.arrive_and_wait();
                LvPlatform::registerBrightnessChangeNotifications(monitorNamed(connector));
            });
        };
        std::unique_ptr<QThread> first(registerFrom(QStringLiteral("eDP-1")));
        std::unique_ptr<QThread> second(registerFrom(QStringLiteral("DP-2")));
        first->start();
        second->start();
        QVERIFY(first->wait(60000) && second->wait(60000));
        LvPlatform::registerBrightnessChangeNotifications(monitorNamed(QStringLiteral("DP-3")));
        QCOMPARE(LogCapture::messages(), QStringList());

        QSignalSpy changes(
            LvPlatformNotifications::instance(), &LvPlatformNotifications::systemBrightnessChanged);
        // The arguments of PropertiesChanged: the interface, the changed values and the names of
        // invalidated properties.
        const QVariantList change{
            gnomeScreen, QVariantMap{{QStringLiteral("Brightness"), 40}}, QStringList()};
        // Waits for at least the expected count and then compares exactly: a doubled subscription
        // would bring 2 after the first signal. Both signals carry 40, so an unchanged value has
        // to be reported too.
        for (int emitted = 1; emitted <= 2; ++emitted) {
            QVERIFY(m_gnomePower->emitSignal(
                propertiesInterface, QStringLiteral("PropertiesChanged"), change));
            QTRY_VERIFY_WITH_TIMEOUT(changes.count() >= emitted, 30000);
            QCOMPARE(changes.count(), emitted);
        }
    }

    void dpiScalingReads_data()
    {
        QTest::addColumn<QList<double>>("scales");
        QTest::addColumn<double>("current"); // DUMMY0's logical monitor
        QTest::addColumn<QString>("connector");
        QTest::addColumn<int>("scaling");
        QTest::addColumn<QList<int>>("available");
        QTest::newRow("quarters") << QList<double>{1.0, 1.25, 1.5, 1.75, 2.0} << 1.25
                                  << QStringLiteral("DUMMY0") << 125
                                  << QList<int>{100, 125, 150, 175, 200};
        // The current scale is given as a cut-off percentage, 1.3333333 as 133, while the offered
        // ones go to the nearest quarter: 1.3333333 times 4 is 5.33, so 5 quarters or 125.
        QTest::newRow("thirds round to quarters, duplicates kept")
            << QList<double>{1.0, 1.3333333, 1.5, 1.5} << 1.3333333 << QStringLiteral("DUMMY0")
            << 133 << QList<int>{100, 125, 150, 150};
        // 1.125 is 4.5 quarters, which goes up to 5 and gives 125; as the current scale it is
        // 112.5 percent, cut off to 112.
        QTest::newRow("half a quarter rounds up")
            << QList<double>{1.125, 2.0} << 1.125 << QStringLiteral("DUMMY0") << 112
            << QList<int>{125, 200};
        QTest::newRow("desktop order kept")
            << QList<double>{2.0, 1.0} << 1.0 << QStringLiteral("DUMMY0") << 100
            << QList<int>{200, 100};
        // The compositor does answer here, but HDMI-7 is not in its reply: scaling 0 and an empty
        // list mean unknown.
        QTest::newRow("a connector no monitor shows")
            << QList<double>{1.0, 2.0} << 1.0 << QStringLiteral("HDMI-7") << 0 << QList<int>();
        QTest::newRow("no monitor")
            << QList<double>{1.0, 2.0} << 1.0 << QStringLiteral("null") << 0 << QList<int>();
    }

    void dpiScalingReads()
    {
        QFETCH(QList<double>, scales);
        QFETCH(double, current);
        QFETCH(QString, connector);
        QFETCH(int, scaling);
        QFETCH(QList<int>, available);
        serveLayout(scales, false, current);
        const MonitorInfoPtr monitor = monitorNamed(connector);
        QCOMPARE(LvPlatform::getMonitorDpiScaling(monitor), scaling);
        QCOMPARE(LvPlatform::availableMonitorDpiScalings(monitor), available);
    }

    void setDpiScaling_data()
    {
        QTest::addColumn<QList<double>>("scales");
        QTest::addColumn<bool>("globalScale");
        QTest::addColumn<QString>("connector");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QList<Placement>>("expected"); // DUMMY0, DUMMY1, DP-9

        const QList<double> quarters{1.0, 1.25, 1.5, 1.75, 2.0};
        const QString dummy0 = QStringLiteral("DUMMY0");
        const QString dummy1 = QStringLiteral("DUMMY1");
        const QString below = QStringLiteral("DP-9");
        // Takes just the parts that a row can change; the other coordinates stay 0.
        const auto layout = [&](double scale0, int x1, double scale1, int y9, double scale9) {
            return QList<Placement>{
                {dummy0, 0, 0, scale0}, {dummy1, x1, 0, scale1}, {below, 0, y9, scale9}};
        };
        // F = 2 / 1.5 - 1: right by round(1920 F) = 640, down by round(1080 F) = 360.
        QTest::newRow("150%: the right one moves by 640, the one below by 360")
            << quarters << false << dummy0 << 150 << layout(1.5, 2560, 1.0, 1440, 1.0);
        // F = 2 / 1.25 - 1 = 0.6.
        QTest::newRow("130% takes 1.25")
            << quarters << false << dummy0 << 130 << layout(1.25, 3072, 1.0, 1728, 1.0);
        // The nearest supported scale wins: 1.12 is 0.12 away from 1.0 and 0.13 away from 1.25.
        QTest::newRow("112% takes 1.0")
            << quarters << false << dummy0 << 112 << layout(1.0, 1920, 1.0, 1080, 1.0);
        // A whole scale moves nothing: for 2.0, F = 2 / 2 - 1 = 0, so DUMMY1 stays at 1920 and
        // DP-9 at 1080.
        QTest::newRow("300% takes the last, 2.0")
            << quarters << false << dummy0 << 300 << layout(2.0, 1920, 1.0, 1080, 1.0);
        QTest::newRow("50% takes the first, 1.0")
            << quarters << false << dummy0 << 50 << layout(1.0, 1920, 1.0, 1080, 1.0);
        // 1.5 is 0.5 away from both.
        QTest::newRow("150% of 1 and 2: the lower wins the tie") << QList<double>{
            1.0, 2.0} << false << dummy0 << 150 << layout(1.0, 1920, 1.0, 1080, 1.0);
        // Nothing lies right of DUMMY1 (x 1920); DP-9 at y 1080 lies below it.
        QTest::newRow("DUMMY1 at 150%")
            << quarters << false << dummy1 << 150 << layout(1.0, 1920, 1.5, 1440, 1.0);
        QTest::newRow("global scale: every one scaled, none moved")
            << quarters << true << dummy0 << 150 << layout(1.5, 1920, 1.5, 1080, 1.5);
        // The compositor knows DP-9 but Qt has no screen for it. The layout is still sent, as in
        // the next row, just without a change.
        QTest::newRow("a connector without a Qt screen: unchanged")
            << quarters << false << below << 150 << layout(1.0, 1920, 1.0, 1080, 1.0);
        QTest::newRow("no supported scales: unchanged")
            << QList<double>() << false << dummy0 << 150 << layout(1.0, 1920, 1.0, 1080, 1.0);
    }

    void setDpiScaling()
    {
        QFETCH(QList<double>, scales);
        QFETCH(bool, globalScale);
        QFETCH(QString, connector);
        QFETCH(int, percent);
        QFETCH(QList<Placement>, expected);
        serveLayout(scales, globalScale);

        LvPlatform::setMonitorDpiScaling(monitorNamed(connector), percent);
        const QList<QDBusMessage> calls
            = m_compositor->calls(QStringLiteral("ApplyMonitorsConfig"));
        // Even a row that changes nothing expects exactly one request.
        QCOMPARE(calls.size(), 1);
        Request request;
        // The logical monitors are the third argument and arrive still packed, so they are
        // streamed into the request type.
        calls.constFirst().arguments().at(2).value<QDBusArgument>() >> request;
        QList<Placement> placed;
        for (const ApplyMonitorsConfig::LogicalMonitor &logical : std::as_const(request)) {
            // A placement has room for one connector, so a logical monitor that mirrors several
            // would not fit.
            QCOMPARE(logical.monitors.size(), 1);
            placed << Placement{
                logical.monitors.constFirst().connector, logical.x, logical.y, logical.scale};
        }
        QVERIFY2(placed == expected, qPrintable(describe(placed)));
    }

    // The started column holds the program's name and then its argument, as the stub records them.
    // XDG desktop names may form a list, hence ubuntu:GNOME beside plain GNOME.
    void openResolutionSettings_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<bool>("withPrograms");
        QTest::addColumn<QStringList>("started");
        QTest::addColumn<QString>("warning");
        QTest::newRow("GNOME") << QStringLiteral("ubuntu:GNOME") << true
                               << QStringList{QStringLiteral("gnome-control-center"),
                                      QStringLiteral("display")}
                               << QString();
        QTest::newRow("KDE") << QStringLiteral("KDE") << true
                             << QStringList{QStringLiteral("systemsettings"),
                                    QStringLiteral("kcm_kscreen")}
                             << QString();
        // The spelling has to match the message that LvPlatform logs.
        QTest::newRow("other desktop")
            << QStringLiteral("X-Cinnamon") << true << QStringList()
            << QStringLiteral("[LvPlatform] open resultion settings not supported yet");
        QTest::newRow("GNOME without its program")
            << QStringLiteral("GNOME") << false << QStringList()
            << QStringLiteral("[LvPlatform] gnome-control-center not available");
        QTest::newRow("KDE without its program")
            << QStringLiteral("KDE") << false << QStringList()
            << QStringLiteral("[LvPlatform] system settings not available");
    }

    void openResolutionSettings()
    {
        QFETCH(QString, desktop);
        QFETCH(bool, withPrograms);
        QFETCH(QStringList, started);
        QFETCH(QString, warning);
        const QString record = m_stubs.filePath(QStringLiteral("record"));
        // A record from an earlier row would pass for a program started now.
        QFile::remove(record);

        QProcessEnvironment changes;
        // The stubs come first and so win over installed programs of the same name, with the rest
        // of PATH kept behind them. The empty folder alone hides installed programs as well.
        changes.insert(QStringLiteral("PATH"),
            withPrograms ? m_stubs.path() + QLatin1Char(':') + qEnvironmentVariable("PATH")
                         : m_empty.path());
        changes.insert(QStringLiteral("LV_STUB_RECORD"), record);
        const ChildResult child
            = runChild({QString::fromLatin1(childOption),
                           QStringLiteral("open-resolution-settings"), QStringLiteral("DP-1")},
                desktop, changes);
        QVERIFY(child.finished);
        QCOMPARE(child.exitCode, 0);
        if (started.isEmpty()) {
            QVERIFY2(child.log.contains(warning), qPrintable(child.log));
            QVERIFY(!QFile::exists(record));
        } else {
            QVERIFY2(!child.log.contains(QLatin1String("not available"))
                    && !child.log.contains(QLatin1String("not supported")),
                qPrintable(child.log));
            // The settings program may write its record after the child has ended, so the file is
            // waited for.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
            QCOMPARE(settingsArguments(), started);
        }
    }

    void cleanupTestCase() { LvPlatform::destroy(); }
};

int main(int argc, char *argv[])
{
    // Comes before the bus is started, so a child never sets up services or a bus of its own.
    if (argc >= 3 && qstrcmp(argv[1], childOption) == 0) {
        QGuiApplication application(argc, argv);
        // Drops the program's name and the option, which leaves the operation first.
        QStringList arguments = QCoreApplication::arguments().mid(2);
        return runChildOperation(arguments);
    }
    // Declared before the application and the test, so the bus outlives both.
    TestSessionBus bus;
    if (!bus.start())
        return 1;
    // Set before the application is made and before LvPlatform::init(); children get their desktop
    // from runChild().
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    QGuiApplication application(argc, argv);
    TestLvPlatformDisplay test(&bus);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvplatform_display.moc"
