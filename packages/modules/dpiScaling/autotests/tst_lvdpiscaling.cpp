/*
 * Runs the model's dpiScaling module against a fake display configuration on a test session bus
 * and checks what it reads, stores, reports and applies. serve() sets the scales the fake answers
 * with and clears its recorded calls; opening a model then makes an enabled module read them. The
 * module comes from the plug-in, so the tests reach it by property and signal names only. main()
 * must prepare the bus and the environment before the application object, and initTestCase() the
 * platform and the package before a model can be opened.
 */
#include "dbustesting.h"
#include "kxmodeltesting.h"
#include "logcapture.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvplatform.h"
#include "lvplatformnotifications.h"
#include "platformtesting.h"
#include "testxserver.h"
#include "xdispatch.h"
#include "xenvironment.h"

#include <QDBusArgument>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace PlatformTesting;

// The DPI-scaling module of the series' monitor model (from the package plug-in) on the Xorg
// dummy's outputs DUMMY0 and DUMMY1, against a fake GNOME display configuration.
namespace {

const QString storedKey = QStringLiteral("DpiScaling/dpiScaling");
const QList<double> quarterScales{1.0, 1.25, 1.5, 1.75, 2.0};

enum Desktop {
    Answers, // both outputs, the quarter scales, DUMMY0 at `scale`
    WithoutDummy0, // the compositor knows nothing of DUMMY0
    NoService, // no display configuration on the bus
};

} // namespace

// addColumn and QFETCH carry the value as a meta-type, which needs the type declared; the macro
// has to stand outside every namespace.
Q_DECLARE_METATYPE(Desktop)

class TestLvDpiScaling : public QObject
{
    Q_OBJECT

public:
    explicit TestLvDpiScaling(TestSessionBus *) { }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void initialSync();
    void userWrite();
    void geometryBurst();
    void switchedOff();
    void noReading_data();
    void noReading();
    void shippedSwitches();

private:
    void serve(Desktop desktop, double dummy0Scale = 1.0);
    std::unique_ptr<LvMonitorModel> open(const QString &connector)
    {
        return openKXModel(m_package, connector);
    }
    QObject *module(LvMonitorModel *model) const
    {
        return model->property("dpiScaling").value<QObject *>();
    }
    // DUMMY0's scale in each configuration the fake was asked to apply.
    QList<double> appliedScales() const
    {
        return m_compositor
            ? PlatformTesting::appliedScales(*m_compositor, QStringLiteral("DUMMY0"))
            : QList<double>();
    }
    QStringList takeEvents() { return takeResolutionEvents(m_analytics); }

    LvPackage *m_package = nullptr;
    std::unique_ptr<TestDBusService> m_compositor;
    AnalyticsEvents m_analytics;
};

void TestLvDpiScaling::initTestCase()
{
    QCOMPARE(TestXServer::kind(), QStringLiteral("xorg-dummy"));
    // These names decide where QSettings keeps its data, so they are set before a test reads or
    // writes a setting.
    QCoreApplication::setOrganizationName(QStringLiteral("Zendrel"));
    QCoreApplication::setApplicationName(QStringLiteral("LvDpiScalingTest"));
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_analytics.start());

    // This process is on GNOME (see main()).
    LvPlatform::init();
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::screens().size(), 2, 30000);

    QString error;
    m_package = qobject_cast<LvPackage *>(loadKXPackage(&error));
    QVERIFY2(m_package, qPrintable(error));
    QVERIFY(simulatedMonitor(QStringLiteral("KX53N")));
    // The tests store settings under KX53N and watch DUMMY0's scale, which only fits while this
    // monitor sits on that output.
    QCOMPARE(simulatedMonitor(QStringLiteral("KX53N"))->osMonitorID(), QStringLiteral("DUMMY0"));
}

// Every data row starts from empty settings, the switch on and a fake that answers at scale 1.0.
// Tests that need another state change it before they open a model.
void TestLvDpiScaling::init()
{
    QSettings().clear();
    XEnvironment::varRef(QStringLiteral("using.dpi-scaling")) = true;
    serve(Answers);
    takeEvents();
}

void TestLvDpiScaling::cleanup()
{
    // Lets work still queued for the main thread finish here, after the test's models are gone and
    // before the settings are cleared for the next one.
    QVERIFY(settleMainThread());
}

// Sets the fake's answer to the next reading. It does not tell an open module that the answer
// changed, so a test emits screenGeometryChanged or opens a model afterwards.
void TestLvDpiScaling::serve(Desktop desktop, double dummy0Scale)
{
    // Deleting the fake takes the service away from the bus; the next call with another desktop
    // makes a new one.
    if (desktop == NoService) {
        m_compositor.reset();
        return;
    }
    if (!m_compositor) {
        m_compositor
            = std::make_unique<TestDBusService>(QStringLiteral("org.gnome.Mutter.DisplayConfig"),
                QStringLiteral("/org/gnome/Mutter/DisplayConfig"));
    }
    QVERIFY(m_compositor->isValid());
    // Each monitor has two modes and only the current one offers the quarter scales. A module that
    // read the preferred mode would list 100 alone instead of 100 to 200.
    const auto current = [](const QString &connector) {
        return monitor(connector,
            {mode(QStringLiteral("preferred"), {1.0}, false),
                mode(QStringLiteral("current"), quarterScales, true)});
    };
    QList<GetCurrentState::Monitor> monitors{current(QStringLiteral("DUMMY1"))};
    QList<GetCurrentState::LogicalMonitor> logicals{
        logical(1920, 1.0, 0, {QStringLiteral("DUMMY1")})};
    // WithoutDummy0 leaves the output out of both lists, the monitors and the logical monitors,
    // while the service itself keeps answering.
    if (desktop == Answers) {
        monitors.prepend(current(QStringLiteral("DUMMY0")));
        logicals.prepend(logical(0, dummy0Scale, 0, {QStringLiteral("DUMMY0")}));
    }
    m_compositor->setReply(
        QStringLiteral("GetCurrentState"), stateReply(7, monitors, logicals, QVariantMap()));
    m_compositor->clearCalls();
}

void TestLvDpiScaling::initialSync()
{
    serve(Answers, 1.5);
    // The stored 100 disagrees with the desktop's 1.5, so the checks below show which one wins:
    // the reading is held as 150 and replaces the stored value.
    QSettings().setValue(QStringLiteral("KX53N/KX53NSN0001/") + storedKey, 100);
    std::unique_ptr<LvMonitorModel> model = open(QStringLiteral("DUMMY0"));
    QVERIFY(model);
    QObject *dpiScaling = module(model.get());
    QVERIFY(dpiScaling);
    QCOMPARE(dpiScaling->metaObject()->className(), "LvDpiScaling");
    QCOMPARE(dpiScaling->parent(), model.get());
    QVERIFY(dpiScaling->property("dpiScalingEnable").toBool());
    QCOMPARE(dpiScaling->property("dpiScalingList").value<QList<int>>(),
        (QList<int>{100, 125, 150, 175, 200}));
    QCOMPARE(dpiScaling->property("currentDpiScaling").toInt(), 150);
    QCOMPARE(model->monitorSetting(storedKey), QVariant(150));
    QCOMPARE(takeEvents(), QStringList{QStringLiteral("150%|first_launch")});
}

void TestLvDpiScaling::userWrite()
{
    std::unique_ptr<LvMonitorModel> model = open(QStringLiteral("DUMMY0"));
    QVERIFY(model);
    QObject *dpiScaling = module(model.get());
    QCOMPARE(dpiScaling->property("currentDpiScaling").toInt(), 100);
    // Opening the model has already read the desktop and recorded a first_launch event; both
    // records are cleared so that only the write is counted.
    takeEvents();
    m_compositor->clearCalls();
    // The string form of the signal, because the module's class is known here only through its
    // meta-object.
    QSignalSpy changed(dpiScaling, SIGNAL(currentDpiScalingChanged()));

    QVERIFY(dpiScaling->setProperty("currentDpiScaling", 125));
    // Checked without waiting: the write has to reach the desktop before setProperty returns. 125
    // percent goes out as scale 1.25.
    QCOMPARE(appliedScales(), QList<double>{1.25});
    QCOMPARE(model->monitorSetting(storedKey), QVariant(125));
    QCOMPARE(dpiScaling->property("currentDpiScaling").toInt(), 125);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(takeEvents(), QStringList{QStringLiteral("125%|app_in_use")});

    // The same value again: no desktop call, no event.
    m_compositor->clearCalls();
    QVERIFY(dpiScaling->setProperty("currentDpiScaling", 125));
    QVERIFY(m_compositor->calls().isEmpty());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(takeEvents(), QStringList());
}

void TestLvDpiScaling::geometryBurst()
{
    std::unique_ptr<LvMonitorModel> first = open(QStringLiteral("DUMMY0"));
    std::unique_ptr<LvMonitorModel> second = open(QStringLiteral("DUMMY1"));
    QVERIFY(first && second);
    QSignalSpy listChanged(module(first.get()), SIGNAL(dpiScalingListChanged()));
    QSignalSpy scalingChanged(module(first.get()), SIGNAL(currentDpiScalingChanged()));
    takeEvents();

    LogCapture capture(QtInfoMsg);
    // Five changes on two modules would be ten syncs if each were followed at once; the check
    // below allows one per monitor.
    for (int i = 0; i < 5; ++i)
        Q_EMIT LvPlatformNotifications::instance()->screenGeometryChanged();
    QVERIFY(settleMainThread());
    QStringList syncs = LogCapture::messages().filter(QStringLiteral("[LvDpiScaling] sync:"));
    syncs.sort();
    QCOMPARE(syncs,
        (QStringList{QStringLiteral("[LvDpiScaling] sync: KX53N"),
            QStringLiteral("[LvDpiScaling] sync: KX57P")}));
    // Same list, same scaling: nothing to tell.
    QCOMPARE(listChanged.count(), 0);
    QCOMPARE(scalingChanged.count(), 0);
    QCOMPARE(takeEvents(), QStringList());

    // A change seen after the next geometry change: the sync source.
    serve(Answers, 1.75);
    Q_EMIT LvPlatformNotifications::instance()->screenGeometryChanged();
    QVERIFY(settleMainThread());
    QCOMPARE(module(first.get())->property("currentDpiScaling").toInt(), 175);
    QCOMPARE(scalingChanged.count(), 1);
    QCOMPARE(takeEvents(), QStringList{QStringLiteral("175%|app_sync")});
}

void TestLvDpiScaling::switchedOff()
{
    // Switched off before the model is opened, so the module starts disabled: it ignores the
    // stored 150, shows 0 and asks the desktop nothing.
    XEnvironment::varRef(QStringLiteral("using.dpi-scaling")) = false;
    QSettings().setValue(QStringLiteral("KX53N/KX53NSN0001/") + storedKey, 150);
    std::unique_ptr<LvMonitorModel> model = open(QStringLiteral("DUMMY0"));
    QVERIFY(model);
    QObject *dpiScaling = module(model.get());
    QVERIFY(!dpiScaling->property("dpiScalingEnable").toBool());
    QCOMPARE(dpiScaling->property("dpiScalingList").value<QList<int>>(), QList<int>());
    QCOMPARE(dpiScaling->property("currentDpiScaling").toInt(), 0);
    QVERIFY(m_compositor->calls().isEmpty());

    LogCapture capture(QtInfoMsg);
    Q_EMIT LvPlatformNotifications::instance()->screenGeometryChanged();
    QVERIFY(settleMainThread());
    QCOMPARE(LogCapture::messages().filter(QStringLiteral("[LvDpiScaling]")), QStringList());
    QVERIFY(m_compositor->calls().isEmpty());

    // Restoring a backup pushes nothing; a user's write still reaches the desktop.
    model->applyModuleValues();
    // An empty job that returns after the work applyModuleValues() queued before it, so a push
    // would be recorded by now.
    QVERIFY(model->dispatch()->sync(nullptr, {}));
    QVERIFY(m_compositor->calls().isEmpty());
    QVERIFY(dpiScaling->setProperty("currentDpiScaling", 125));
    QCOMPARE(appliedScales(), QList<double>{1.25});
    QCOMPARE(takeEvents(), QStringList{QStringLiteral("125%|app_in_use")});
}

// A scaling of 0 stands for no value from either the desktop or the settings; the last two columns
// say what a later restore must push and report.
void TestLvDpiScaling::noReading_data()
{
    QTest::addColumn<Desktop>("desktop");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("scaling");
    // DUMMY0's scales applied by a restore once the desktop answers again
    QTest::addColumn<QList<double>>("restored");
    QTest::addColumn<QStringList>("restoreEvents");

    QTest::newRow("no display service: the stored scaling stays")
        << NoService << QVariant(125) << 125 << QList<double>{1.25}
        << QStringList{QStringLiteral("125%|restore_backup")};
    QTest::newRow("the compositor does not know the monitor: the stored scaling stays")
        << WithoutDummy0 << QVariant(125) << 125 << QList<double>{1.25}
        << QStringList{QStringLiteral("125%|restore_backup")};
    QTest::newRow("nothing stored, no reading: a restore pushes no 0")
        << WithoutDummy0 << QVariant() << 0 << QList<double>() << QStringList();
    // The reading of 100 has replaced the stored 125 by then, so the restore applies 1.0 and not
    // 1.25.
    QTest::newRow("a reading: a restore pushes it back")
        << Answers << QVariant(125) << 100 << QList<double>{1.0}
        << QStringList{QStringLiteral("100%|restore_backup")};
}

void TestLvDpiScaling::noReading()
{
    QFETCH(Desktop, desktop);
    QFETCH(QVariant, stored);
    QFETCH(int, scaling);
    QFETCH(QList<double>, restored);
    QFETCH(QStringList, restoreEvents);

    serve(desktop);
    if (stored.isValid())
        QSettings().setValue(QStringLiteral("KX53N/KX53NSN0001/") + storedKey, stored);
    std::unique_ptr<LvMonitorModel> model = open(QStringLiteral("DUMMY0"));
    QVERIFY(model);
    QObject *dpiScaling = module(model.get());
    QCOMPARE(dpiScaling->property("currentDpiScaling").toInt(), scaling);
    QCOMPARE(model->monitorSetting(storedKey), scaling ? QVariant(scaling) : QVariant());
    const bool read = desktop == Answers;
    QCOMPARE(takeEvents(), read ? QStringList{QStringLiteral("100%|first_launch")} : QStringList());
    QCOMPARE(dpiScaling->property("dpiScalingList").value<QList<int>>().isEmpty(), !read);

    // Settings restored from a backup are pushed to the desktop on the monitor's queue.
    serve(Answers);
    model->applyModuleValues();
    QVERIFY(model->dispatch()->sync(nullptr, {}));
    QCOMPARE(appliedScales(), restored);
    // appliedScales() looks at DUMMY0 alone; the number of calls also catches a request that left
    // it out.
    QCOMPARE(m_compositor->calls(QStringLiteral("ApplyMonitorsConfig")).size(), restored.size());
    QCOMPARE(takeEvents(), restoreEvents);
}

// The program's environment file: on this platform the scaling is on, the resolution off.
void TestLvDpiScaling::shippedSwitches()
{
    XEnvironment::loadVars(QStringLiteral(APP_ENV_FILE));
    // The file's plain value is the text false, while the choice for this device is true, and the
    // module follows the latter. Loading the file has replaced the true set by init().
    QCOMPARE(
        XEnvironment::var(QStringLiteral("using.dpi-scaling")), QVariant(QStringLiteral("false")));
    QCOMPARE(XEnvironment::varDeviceChoice(QStringLiteral("using.dpi-scaling")).toBool(), true);
    QCOMPARE(XEnvironment::varDeviceChoice(QStringLiteral("using.resolution")).toBool(), false);
    std::unique_ptr<LvMonitorModel> model = open(QStringLiteral("DUMMY1"));
    QVERIFY(model);
    QVERIFY(module(model.get())->property("dpiScalingEnable").toBool());
    QVERIFY(
        !model->property("resolution").value<QObject *>()->property("resolutionEnable").toBool());
}

// Written out instead of QTEST_MAIN because the bus and the variables have to be there when
// QGuiApplication is made, which may already use them. The bus is declared first, so it also
// outlives the application.
int main(int argc, char *argv[])
{
    TestSessionBus bus;
    if (!bus.start())
        return 1;
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    useSimulatedMonitors(DUMMY_SIM_FILE);
    // LvPlatform::init's sound client finds no server and gives up at once.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    QGuiApplication application(argc, argv);
    TestLvDpiScaling test(&bus);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvdpiscaling.moc"
