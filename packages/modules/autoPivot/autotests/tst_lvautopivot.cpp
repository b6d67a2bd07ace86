/*
 * Drives the auto pivot module through its sources of an angle: the monitor's sensor, a pick by
 * hand, a restored setting and the desktop itself. A test stores settings first and then builds
 * the rig, because the module loads them as it is made. It then triggers the source, lets the main
 * thread settle and compares the recorded rotations with the module's angle, signals, stored
 * degree, log lines and analytics events. The RandR recorder and the event list are shared by all
 * tests and emptied before each one, while the simulated monitors are built anew.
 */
#include "lvautopivot.h"

#include "eyecaretesting.h"
#include "kxmodeltesting.h"
#include "logcapture.h"
#include "seriesslottesting.h"
#include "lvplatformnotifications.h"
#include "randrtesting.h"
#include "testxserver.h"

#include <QGuiApplication>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <qpa/qwindowsysteminterface.h>

#include <memory>

using Rig = EyeCareRig<LvAutoPivot>;

namespace {

// KX57PW (orientation sensor, "Auto Pivot" row on) and KX53N (no row) on the Xorg dummy's outputs.
const QString kx57pw = QStringLiteral("DUMMY0");
const QString kx53n = QStringLiteral("DUMMY1");
// The KX57PW of the series fixture, whose connector no screen has.
const QString offScreen = QStringLiteral("DP-5");

// What the recording RandR seam was asked, one "<connector> <degrees>" per rotation: the first
// CRTC of each request is the turned one, and every request ends with the screen's size.
QStringList rotations(const RecordingRandr &randr)
{
    static const QHash<QString, QString> connectors{
        {QStringLiteral("10"), QStringLiteral("DUMMY0")},
        {QStringLiteral("11"), QStringLiteral("DUMMY1")}};
    // The keys are the RandR rotation bits. A request starting "crtc 10" with "rotation 2"
    // therefore becomes "DUMMY0 90". An unknown value gives -1, which matches no expected angle.
    static const QHash<QString, int> degrees{{QStringLiteral("1"), 0}, {QStringLiteral("2"), 90},
        {QStringLiteral("4"), 180}, {QStringLiteral("8"), 270}};
    QStringList out;
    bool first = true;
    for (const QString &request : randr.requests) {
        // The root line closes a request, so the next line opens a new one. The CRTC lines between
        // the first and the root line belong to neighbours and are skipped.
        if (request.startsWith(QLatin1String("root "))) {
            first = true;
            continue;
        }
        if (!first)
            continue;
        first = false;
        const QStringList words = request.split(u' ');
        const QString rotation = words.value(words.indexOf(QStringLiteral("rotation")) + 1);
        out << QStringLiteral("%1 %2").arg(
            connectors.value(words.value(1)), QString::number(degrees.value(rotation, -1)));
    }
    return out;
}

// Null when no screen has the name. initTestCase checks both dummy outputs, so later calls with
// those names get a screen.
QScreen *screenNamed(const QString &name)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

// The desktop turned the screen: the X server's notice as the window system reports it.
void turnScreen(const QString &name, Qt::ScreenOrientation orientation)
{
    QWindowSystemInterface::handleScreenOrientationChange(screenNamed(name), orientation);
    // The change is only queued by the call above. Flushing delivers it, so the QScreen already
    // has the new orientation when this returns.
    QWindowSystemInterface::flushWindowSystemEvents();
}

// Counts the module's signals and the emissions that came off the main thread.
struct SignalLog
{
    int currentPivot = 0;
    int isLandscape = 0;
    int state = 0;
    int offMainThread = 0;

    // The connections are direct so that the counter runs in the emitting thread. With an
    // automatic connection, an emission from the monitor's queue would be delivered on the
    // module's thread and offMainThread would stay 0 whatever happened. The lambdas hold this, so
    // a log must stay where it was built.
    explicit SignalLog(LvAutoPivot *module)
    {
        QObject::connect(
            module, &LvAutoPivot::currentPivotChanged, module, [this] { count(currentPivot); },
            Qt::DirectConnection);
        QObject::connect(
            module, &LvAutoPivot::isLandscapeChanged, module, [this] { count(isLandscape); },
            Qt::DirectConnection);
        QObject::connect(
            module, &LvAutoPivot::stateChanged, module, [this] { count(state); },
            Qt::DirectConnection);
    }
    // Takes the counter by reference, so one function serves the three signals and the thread
    // check is shared.
    void count(int &signal)
    {
        ++signal;
        if (QThread::currentThread() != qApp->thread())
            ++offMainThread;
    }
};

} // namespace

// Auto pivot on the Xorg dummy's two outputs with simulated monitors on DUMMY0 and DUMMY1: the
// rotations are read back from the recording RandR seam (the dummy driver refuses every rotation
// but 0), the desktop's own rotations reported to the screens as the X server's notice would be.
class TestLvAutoPivot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void sensor_data();
    void sensor();
    void noBatch_data();
    void noBatch();
    void switchState();
    void byHand_data();
    void byHand();
    void refused_data();
    void refused();
    void applyValues_data();
    void applyValues();
    void updateSettingEvent_data();
    void updateSettingEvent();
    void followDesktop();
    void followDesktopBurst();
    void sensorAndHandAtOnce();
    void seriesModel();

private:
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
    // Installed as the process-wide override by pointer, so it must live until main takes the
    // override away.
    RecordingRandr m_randr;
};

void TestLvAutoPivot::initTestCase()
{
    QCOMPARE(TestXServer::kind(), QStringLiteral("xorg-dummy"));
    // The second output may show up late, hence the wait; 30 s is a ceiling, not a delay.
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::screens().size(), 2, 30000);
    QVERIFY(screenNamed(kx57pw) && screenNamed(kx53n));
    QVERIFY(startEyeCareTest(QStringLiteral("LvAutoPivotTest"), m_analytics));
    // Set before the first module is made, so rotations land in the recorder instead of the X
    // server.
    LvPlatformRandr::setOverride(&m_randr);
}

// Runs before every data row. The refused CRTCs have to be emptied as well, or a row of refused()
// would make turns fail in the tests after it.
void TestLvAutoPivot::init()
{
    m_sims = std::make_unique<SimMonitors>(QStringLiteral(DUMMY_SIM_FILE));
    clearSettings();
    m_randr.serveDummyLayout();
    m_randr.requests.clear();
    m_randr.refusedCrtcs.clear();
    // Called for its side effect: it drops events left from the previous test, so that each
    // comparison sees only its own.
    takeEvents(m_analytics);
}

void TestLvAutoPivot::cleanup()
{
    // The QScreen outlives the test. Without this, the portrait left by followDesktop would be the
    // starting orientation of the next test.
    turnScreen(kx57pw, Qt::LandscapeOrientation);
    QVERIFY(settleMainThread());
}

// Reading 2 stands for 90 and 3 for 270, while 0, 1 and 0xFF all mean 0. landscapeSignals counts
// changes of shape, not of angle, and an empty degree means that nothing was stored because
// nothing turned.
void TestLvAutoPivot::sensor_data()
{
    QTest::addColumn<QList<int>>("readings"); // 0xAA at each batch; -1: the read fails
    QTest::addColumn<QStringList>("rotations");
    QTest::addColumn<int>("pivot");
    QTest::addColumn<int>("landscapeSignals");
    QTest::addColumn<QString>("degree");

    const QStringList none;
    QTest::newRow("2: portrait, 90")
        << QList<int>{2} << QStringList{QStringLiteral("DUMMY0 90")} << 90 << 1 << "90";
    QTest::newRow("3: 270") << QList<int>{3} << QStringList{QStringLiteral("DUMMY0 270")} << 270
                            << 1 << "270";
    QTest::newRow("1 while at 0: no request") << QList<int>{1} << none << 0 << 0 << "";
    QTest::newRow("0 while at 0: no request") << QList<int>{0} << none << 0 << 0 << "";
    QTest::newRow("0xFF while at 0: no request") << QList<int>{0xFF} << none << 0 << 0 << "";
    // The angle goes 0, 90, 0. Each step changes the shape, hence two signals, and the 0 is stored
    // because it came from a real turn.
    QTest::newRow("2 then 0xFF: back to 0")
        << QList<int>{2, 0xFF}
        << QStringList{QStringLiteral("DUMMY0 90"), QStringLiteral("DUMMY0 0")} << 0 << 2 << "0";
    // 90 and 270 are both portrait, so only the first reading changes the shape although the
    // screen turns twice.
    QTest::newRow("2 then 3: no flip of the shape")
        << QList<int>{2, 3}
        << QStringList{QStringLiteral("DUMMY0 90"), QStringLiteral("DUMMY0 270")} << 270 << 1
        << "270";
    QTest::newRow("the same value twice: one request")
        << QList<int>{2, 2} << QStringList{QStringLiteral("DUMMY0 90")} << 90 << 1 << "90";
    QTest::newRow("the read fails: nothing") << QList<int>{-1} << none << 0 << 0 << "";
    // A failed read must not be taken for an upright monitor: the screen stays at 90 and 90 stays
    // stored.
    QTest::newRow("a failed read between two: the angle stays")
        << QList<int>{2, -1} << QStringList{QStringLiteral("DUMMY0 90")} << 90 << 1 << "90";
}

void TestLvAutoPivot::sensor()
{
    QFETCH(QList<int>, readings);
    QFETCH(QStringList, rotations);
    QFETCH(int, pivot);
    QFETCH(int, landscapeSignals);
    QFETCH(QString, degree);

    // Has to come before the rig, which loads the switch while it is built; with the switch off
    // there would be no batch.
    storeModuleSetting(*m_sims, kx57pw, QStringLiteral("AutoPivot"), QStringLiteral("state"), true);
    Rig r(*m_sims, kx57pw);
    QVERIFY(r.module->autoPivotEnable());
    QVERIFY(r.module->state());
    SignalLog log(r.module);
    LogCapture capture(QtInfoMsg);
    for (int reading : std::as_const(readings)) {
        setOnMonitor(r.sim, {0xAA}, {reading});
        QVERIFY(r.sync());
        // The batch hands its angle to the main thread. Settling after each reading makes sure it
        // is applied before the next one, so that every reading is judged against the angle before
        // it.
        QVERIFY(settleMainThread());
    }

    // The fetched variable hides the helper of the same name, hence the global scope.
    QCOMPARE(::rotations(m_randr), rotations);
    QCOMPARE(r.module->currentPivot(), pivot);
    // 0 and 180 leave no remainder and are landscape; 90 and 270 both leave 90 and are portrait.
    QCOMPARE(r.module->property("isLandscape").toBool(), pivot % 180 == 0);
    QCOMPARE(log.isLandscape, landscapeSignals);
    // One signal per turn: the rows without a request expect none.
    QCOMPARE(log.currentPivot, rotations.size());
    QCOMPARE(log.offMainThread, 0);
    QCOMPARE(storedText(r, QStringLiteral("degree")), degree);
    // Logged for each batch, also when the read fails or the angle is unchanged.
    QCOMPARE(LogCapture::count(QStringLiteral("[LvAutoPivot] sync: \"KX57PW\"")), readings.size());
    QCOMPARE(takeEvents(m_analytics), QStringList());
}

// batched is what the sync should return, that is, whether the sensor is read at all. That takes
// both the row and the switch; a first connection alone does not cause it.
void TestLvAutoPivot::noBatch_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<bool>("state");
    QTest::addColumn<bool>("firstTime");
    QTest::addColumn<bool>("batched");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("state off: no batch") << kx57pw << false << false << false << QStringList();
    QTest::newRow("no row, state stored on: no batch")
        << kx53n << true << false << false << QStringList();
    // The last field is the angle, given with off events. With the switch on nothing is reported
    // at this point.
    QTest::newRow("first connection, row on, state off: one off event, no batch")
        << kx57pw << false << true << false
        << QStringList{QStringLiteral("auto_pivot|off|first_launch|0")};
    QTest::newRow("first connection, state on: the batch, no event")
        << kx57pw << true << true << true << QStringList();
    QTest::newRow("first connection without the row: nothing")
        << kx53n << false << true << false << QStringList();
}

void TestLvAutoPivot::noBatch()
{
    QFETCH(QString, connector);
    QFETCH(bool, state);
    QFETCH(bool, firstTime);
    QFETCH(bool, batched);
    QFETCH(QStringList, events);

    storeModuleSetting(
        *m_sims, kx57pw, QStringLiteral("AutoPivot"), QStringLiteral("state"), state);
    // Both monitors get the same switch, so that the KX53N rows show the missing row overriding a
    // stored on.
    storeModuleSetting(*m_sims, kx53n, QStringLiteral("AutoPivot"), QStringLiteral("state"), state);
    m_sims->monitor(kx57pw)->setValue(0xAA, 1);
    Rig r(*m_sims, connector);
    QCOMPARE(r.module->autoPivotEnable(), connector == kx57pw);
    // Without the row the switch is not loaded.
    QCOMPARE(r.module->state(), state && connector == kx57pw);
    QCOMPARE(r.sync(firstTime), batched);
    // A batch shows up as a single entry for 0xAA. Without a batch nothing at all goes over the
    // wire.
    QCOMPARE(r.wire(), batched ? QStringLiteral("raa=1/255") : QString());
    QCOMPARE(takeEvents(m_analytics), events);
}

// The switch is stored and reported at once; the next periodic batch reads the sensor.
void TestLvAutoPivot::switchState()
{
    // Differs from the 90 the sensor will give, so a turn to 270 would show that the stored angle
    // was used by mistake.
    storeModuleSetting(*m_sims, kx57pw, QStringLiteral("AutoPivot"), QStringLiteral("degree"), 270);
    m_sims->monitor(kx57pw)->setValue(0xAA, LvAutoPivot::PivotVertical);
    Rig r(*m_sims, kx57pw);
    SignalLog log(r.module);
    QVERIFY(r.module->setProperty("state", true));
    // The second write of the same value must do nothing, which the single signal and the single
    // event below confirm.
    QVERIFY(r.module->setProperty("state", true));
    QCOMPARE(log.state, 1);
    QCOMPARE(storedText(r, QStringLiteral("state")), QStringLiteral("true"));
    QCOMPARE(takeEvents(m_analytics), QStringList{QStringLiteral("auto_pivot|on|app_in_use|")});
    // Switching on neither reads the sensor nor turns the screen; both wait for the sync below.
    QCOMPARE(r.wire(), QString());
    QCOMPARE(::rotations(m_randr), QStringList());

    QVERIFY(r.sync());
    QVERIFY(settleMainThread());
    QCOMPARE(::rotations(m_randr), QStringList{QStringLiteral("DUMMY0 90")});

    QVERIFY(r.module->setProperty("state", false));
    QCOMPARE(log.state, 2);
    QCOMPARE(storedText(r, QStringLiteral("state")), QStringLiteral("false"));
    // The off event carries the angle in force, 90 after the sensor's turn, whereas the on event
    // above has an empty field.
    QCOMPARE(takeEvents(m_analytics), QStringList{QStringLiteral("auto_pivot|off|app_in_use|90")});
    QVERIFY(!r.sync());
}

// Every row starts from 0, so a pick of 180 changes the angle without changing the shape.
void TestLvAutoPivot::byHand_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<bool>("state");
    QTest::addColumn<int>("degrees");
    QTest::addColumn<bool>("landscape");

    QTest::newRow("180: upside down, still landscape") << kx57pw << false << 180 << true;
    QTest::newRow("90 with auto pivot on") << kx57pw << true << 90 << false;
    // The row in the monitor's description governs the sensor, not picks by hand.
    QTest::newRow("a model without the row still turns") << kx53n << false << 270 << false;
}

// A rotation picked from QML, as the settings page writes it.
void TestLvAutoPivot::byHand()
{
    QFETCH(QString, connector);
    QFETCH(bool, state);
    QFETCH(int, degrees);
    QFETCH(bool, landscape);

    storeModuleSetting(
        *m_sims, kx57pw, QStringLiteral("AutoPivot"), QStringLiteral("state"), state);
    Rig r(*m_sims, connector);
    SignalLog log(r.module);
    LogCapture capture(QtInfoMsg);
    // setProperty goes through the meta-object, as a QML assignment does, so the property's write
    // accessor is tested too.
    QVERIFY(r.module->setProperty("currentPivot", degrees));

    QCOMPARE(
        ::rotations(m_randr), QStringList{QStringLiteral("%1 %2").arg(connector).arg(degrees)});
    QCOMPARE(r.module->currentPivot(), degrees);
    QCOMPARE(r.module->isLandscape(), landscape);
    QCOMPARE(log.isLandscape, landscape ? 0 : 1);
    QCOMPARE(log.currentPivot, 1);
    QCOMPARE(storedText(r, QStringLiteral("degree")), QString::number(degrees));
    // The whole filtered list is compared, so an extra line from the module would fail the test.
    QCOMPARE(LogCapture::messages().filter(QStringLiteral("[LvAutoPivot]")),
        QStringList{QStringLiteral("[LvAutoPivot] set current pivot: %1").arg(degrees)});

    // The same angle again: nothing.
    QVERIFY(r.module->setProperty("currentPivot", degrees));
    // Each request ends with exactly one root line, so one such line means one request in all.
    QCOMPARE(m_randr.requests.filter(QStringLiteral("root ")).size(), 1);
    QCOMPARE(log.currentPivot, 1);
    QCOMPARE(r.wire(), QString());
    QCOMPARE(takeEvents(m_analytics), QStringList());
}

void TestLvAutoPivot::refused_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QList<int>>("readings"); // 0xAA at each batch, auto pivot on; none: by hand
    QTest::addColumn<QList<quint32>>("refusedCrtcs");
    QTest::addColumn<int>("asked"); // requests that turn DUMMY0's CRTC to 90
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("pivot");

    const QList<int> byHand;
    QTest::newRow("by hand, the output refused: the angle stays, nothing stored")
        << kx57pw << byHand << QList<quint32>{10} << 1 << 1 << 0;
    // A refused turn leaves the angle at 0, so the second reading of 2 still differs from it and
    // is asked again. In sensor(), where the turn succeeds, the same pair of readings gives one
    // request.
    QTest::newRow("by the sensor, refused: asked again at the next batch")
        << kx57pw << QList<int>{2, 2} << QList<quint32>{10} << 2 << 2 << 0;
    // No CRTC belongs to this connector, so the failure is reported without any request being
    // made.
    QTest::newRow("a monitor on no screen: nothing asked, refused")
        << offScreen << byHand << QList<quint32>() << 0 << 1 << 0;
    // Only the turned CRTC decides the outcome: 11 is refused, yet the angle becomes 90 and is
    // stored.
    QTest::newRow("only a neighbour refused: turned")
        << kx57pw << byHand << QList<quint32>{11} << 1 << 0 << 90;
}

// The desktop does not turn to 90: the angle stays the desktop's, every attempt signals a
// change so that the views that asked snap back, and each refusal is reported and logged.
void TestLvAutoPivot::refused()
{
    QFETCH(QString, connector);
    QFETCH(QList<int>, readings);
    QFETCH(QList<quint32>, refusedCrtcs);
    QFETCH(int, asked);
    QFETCH(int, failures);
    QFETCH(int, pivot);

    const SimMonitors series(QStringLiteral(KX_SIM_FILE));
    // The off-screen connector exists only in the series fixture. The reference picks the right
    // set, and both sets outlive the rig.
    const SimMonitors &sims = connector == offScreen ? series : *m_sims;
    const bool sensor = !readings.isEmpty();
    storeModuleSetting(
        sims, connector, QStringLiteral("AutoPivot"), QStringLiteral("state"), sensor);
    m_randr.refusedCrtcs = refusedCrtcs;
    Rig r(sims, connector);
    SignalLog log(r.module);
    QSignalSpy failed(r.module, &LvAutoPivot::currentPivotFailed);
    LogCapture capture(QtWarningMsg);
    if (sensor) {
        for (int reading : std::as_const(readings)) {
            setOnMonitor(r.sim, {0xAA}, {reading});
            QVERIFY(r.sync());
            QVERIFY(settleMainThread());
        }
    } else {
        QVERIFY(r.module->setProperty("currentPivot", 90));
    }

    // Counts attempts, refused ones included: lines for CRTC 10, which is DUMMY0, with rotation
    // bit 2, which is 90 degrees.
    const QStringList turns
        = m_randr.requests.filter(QRegularExpression(QStringLiteral("^crtc 10 .* rotation 2 ")));
    QCOMPARE(turns.size(), asked);
    QCOMPARE(r.module->currentPivot(), pivot);
    QCOMPARE(r.module->isLandscape(), pivot == 0);
    QCOMPARE(log.isLandscape, pivot == 0 ? 0 : 1);
    // One signal per attempt even though a refused angle does not change: two for the two
    // readings, one for the pick by hand.
    QCOMPARE(log.currentPivot, sensor ? readings.size() : 1);
    QCOMPARE(log.offMainThread, 0);
    QCOMPARE(failed.count(), failures);
    // The signal carries the angle that was asked for, not the one still in force.
    for (const QList<QVariant> &arguments : std::as_const(failed))
        QCOMPARE(arguments.value(0).toInt(), 90);
    // The degree is stored only after a successful turn; otherwise the next start would load an
    // angle the desktop never had.
    QCOMPARE(storedText(r, QStringLiteral("degree")), pivot ? QString::number(pivot) : QString());
    QCOMPARE(LogCapture::count(QStringLiteral("[LvAutoPivot] the desktop did not turn to 90")),
        failures);
    QCOMPARE(takeEvents(m_analytics), QStringList());
}

// signalsEach is expected of all three signals alike: the angle, the shape and the switch.
void TestLvAutoPivot::applyValues_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<bool>("state");
    QTest::addColumn<QStringList>("rotations");
    QTest::addColumn<int>("signalsEach");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("logged");

    QTest::newRow("off: the stored angle again")
        << kx57pw << false << QStringList{QStringLiteral("DUMMY0 90")} << 1
        << QStringList{QStringLiteral("auto_pivot|off|restore_backup|90")}
        << "[LvAutoPivot] apply state: false pivot: 90";
    // The stored 90 is logged but not applied, and the on event has no angle.
    QTest::newRow("on: the sensor decides, nothing turned")
        << kx57pw << true << QStringList() << 1
        << QStringList{QStringLiteral("auto_pivot|on|restore_backup|")}
        << "[LvAutoPivot] apply state: true pivot: 90";
    // Without the row the stored angle is still turned to, but silently, and the log line leaves
    // out the switch.
    QTest::newRow("no row: turned, no signal, no event")
        << kx53n << true << QStringList{QStringLiteral("DUMMY1 90")} << 0 << QStringList()
        << "[LvAutoPivot] apply pivot: 90";
}

// A restored backup, applied on the monitor's queue as the model does.
void TestLvAutoPivot::applyValues()
{
    QFETCH(QString, connector);
    QFETCH(bool, state);
    QFETCH(QStringList, rotations);
    QFETCH(int, signalsEach);
    QFETCH(QStringList, events);
    QFETCH(QString, logged);

    storeModuleSetting(
        *m_sims, connector, QStringLiteral("AutoPivot"), QStringLiteral("state"), state);
    storeModuleSetting(
        *m_sims, connector, QStringLiteral("AutoPivot"), QStringLiteral("degree"), 90);
    Rig r(*m_sims, connector);
    // Loaded whatever the row says, without a turn.
    QCOMPARE(r.module->currentPivot(), 90);
    QVERIFY(!r.module->isLandscape());
    // Loading sets the angle to 90 without a request, so any turn recorded later comes from
    // applyValues.
    QCOMPARE(::rotations(m_randr), QStringList());
    SignalLog log(r.module);
    LogCapture capture(QtInfoMsg);
    // Run on the model's queue rather than called directly. Called from the main thread,
    // offMainThread could not show a signal emitted on the wrong one.
    QVERIFY(r.model->dispatch()->sync(nullptr, [&r] { r.module->applyValues(); }));
    QVERIFY(settleMainThread());

    QCOMPARE(::rotations(m_randr), rotations);
    QCOMPARE(log.currentPivot, signalsEach);
    QCOMPARE(log.isLandscape, signalsEach);
    QCOMPARE(log.state, signalsEach);
    QCOMPARE(log.offMainThread, 0);
    QCOMPARE(LogCapture::messages().filter(QStringLiteral("[LvAutoPivot]")), QStringList{logged});
    QCOMPARE(takeEvents(m_analytics), events);
}

// An event is due only when the switch is off and the angle has changed since the snapshot.
void TestLvAutoPivot::updateSettingEvent_data()
{
    QTest::addColumn<bool>("state");
    QTest::addColumn<int>("degrees"); // picked while the page is open; 0: none
    QTest::addColumn<QStringList>("events");

    // The hub adds the trigger to this action's on/off events only.
    QTest::newRow("off, changed: the new angle")
        << false << 270 << QStringList{QStringLiteral("auto_pivot|off_update_setting||270")};
    QTest::newRow("on, changed: none") << true << 270 << QStringList();
    QTest::newRow("off, unchanged: none") << false << 0 << QStringList();
}

// The settings page takes the snapshot when it opens and asks for the event when it closes.
void TestLvAutoPivot::updateSettingEvent()
{
    QFETCH(bool, state);
    QFETCH(int, degrees);
    QFETCH(QStringList, events);

    storeModuleSetting(
        *m_sims, kx57pw, QStringLiteral("AutoPivot"), QStringLiteral("state"), state);
    Rig r(*m_sims, kx57pw);
    // The snapshot must precede the pick, as it is what the later event compares with.
    r.module->takePropertySnapshot();
    if (degrees)
        QVERIFY(r.module->setProperty("currentPivot", degrees));
    // Called by name, as QML would do it, so the check also fails if the method stops being
    // invokable.
    QVERIFY(QMetaObject::invokeMethod(r.module, "fireUpdateSettingEvent"));
    QCOMPARE(takeEvents(m_analytics), events);
}

// The user turns the screen in the desktop's settings: 300 ms after the geometry notice the angle
// follows, stored nowhere and turned nowhere.
void TestLvAutoPivot::followDesktop()
{
    // 180 is neither the desktop's landscape nor the coming 90, so every later value can be traced
    // to its source.
    storeModuleSetting(*m_sims, kx57pw, QStringLiteral("AutoPivot"), QStringLiteral("degree"), 180);
    Rig r(*m_sims, kx57pw);
    QCOMPARE(r.module->currentPivot(), 180);
    SignalLog log(r.module);
    LogCapture capture(QtInfoMsg);

    turnScreen(kx57pw, Qt::PortraitOrientation);
    // Turning the screen alone is not enough here; this notice is what starts the module's timer.
    Q_EMIT LvPlatformNotifications::instance()->screenGeometryChanged();
    // Not before the timer.
    QCOMPARE(r.module->currentPivot(), 180);
    QTRY_COMPARE_WITH_TIMEOUT(r.module->currentPivot(), 90, 30000);
    QVERIFY(!r.module->isLandscape());
    QCOMPARE(log.currentPivot, 1);
    QCOMPARE(log.isLandscape, 1);
    QCOMPARE(log.offMainThread, 0);
    // Still the 180 stored at the start: an angle taken over from the desktop is not saved, and no
    // rotation is sent back.
    QCOMPARE(storedText(r, QStringLiteral("degree")), QStringLiteral("180"));
    QCOMPARE(::rotations(m_randr), QStringList());
    QCOMPARE(LogCapture::messages().filter(QStringLiteral("[LvAutoPivot]")),
        (QStringList{QStringLiteral("[LvAutoPivot] sync orientation: \"KX57PW\""),
            QStringLiteral("[LvAutoPivot] sync orientation changed: 90")}));
    QCOMPARE(takeEvents(m_analytics), QStringList());
}

// Notices while the desktop turns on: each has its own timer, and the last reading is what the
// desktop shows at the end.
void TestLvAutoPivot::followDesktopBurst()
{
    Rig r(*m_sims, kx57pw);
    LogCapture capture(QtInfoMsg);
    const QList<Qt::ScreenOrientation> turns{
        Qt::PortraitOrientation, Qt::InvertedLandscapeOrientation, Qt::InvertedPortraitOrientation};
    for (Qt::ScreenOrientation turn : turns) {
        turnScreen(kx57pw, turn);
        Q_EMIT LvPlatformNotifications::instance()->screenGeometryChanged();
        // Two notices for each of three turns give the six readings awaited below.
        Q_EMIT LvPlatformNotifications::instance()->screenGeometryChanged();
    }
    // Waits for all six readings instead of for 270, which the first of them may already give.
    // Only then is it certain that no later one moves the angle away.
    QTRY_COMPARE_WITH_TIMEOUT(
        LogCapture::count(QStringLiteral("[LvAutoPivot] sync orientation: \"KX57PW\"")), 6, 30000);
    QCOMPARE(r.module->currentPivot(), 270);
    QVERIFY(!r.module->isLandscape());
    // No degree was stored beforehand, so the key must still be absent, not merely unchanged.
    QVERIFY(!QSettings().contains(r.settingKey(QStringLiteral("degree"))));
    QCOMPARE(::rotations(m_randr), QStringList());
}

// The sensor batch hands its angle to the main thread, where hand-picked angles are applied too:
// whatever the interleaving, the angle, its shape, the stored angle and the last turn agree, and
// every signal comes on the main thread.
void TestLvAutoPivot::sensorAndHandAtOnce()
{
    storeModuleSetting(*m_sims, kx57pw, QStringLiteral("AutoPivot"), QStringLiteral("state"), true);
    Rig r(*m_sims, kx57pw);
    SignalLog log(r.module);
    r.sim->setValue(0xAA, LvAutoPivot::PivotVertical);
    r.startSyncLoop();
    // Neighbouring picks differ, also from the last 0 round to 180, so a pick is skipped only when
    // the sensor has just set the same angle.
    const QList<int> picks{180, 0, 270, 180, 0};
    for (int i = 0; i < 50; ++i) {
        r.module->setCurrentPivot(picks.at(i % picks.size()));
        r.sim->setValue(
            0xAA, i % 2 ? LvAutoPivot::PivotReverseVertical : LvAutoPivot::PivotVertical);
        // Lets the angles handed over by the sync loop run between two picks; without it they
        // would pile up until the end and hardly interleave.
        QCoreApplication::processEvents();
    }
    r.stopSyncLoop();
    // Guards against a vacuous pass: with no pass of the loop, nothing would have competed with
    // the picks.
    QVERIFY(r.loopPasses > 0);
    QVERIFY(settleMainThread());

    const int pivot = r.module->currentPivot();
    QCOMPARE(r.module->isLandscape(), pivot % 180 == 0);
    QCOMPARE(storedText(r, QStringLiteral("degree")), QString::number(pivot));
    const QStringList turned = ::rotations(m_randr);
    QVERIFY(!turned.isEmpty());
    QCOMPARE(turned.last(), QStringLiteral("DUMMY0 %1").arg(pivot));
    // Holds whatever the order was, because each turn that was made signals once and a repeated
    // angle does neither.
    QCOMPARE(log.currentPivot, turned.size());
    QCOMPARE(log.offMainThread, 0);

    // Once the sensor is left alone, its angle wins.
    QVERIFY(r.sync());
    QVERIFY(settleMainThread());
    // The last round has i = 49, which is odd, so the sensor was left at PivotReverseVertical, and
    // that is 270.
    QCOMPARE(r.module->currentPivot(), 270);
}

// The series' own model makes the module in its slot; its start-up sync replaces the stored angle
// with the desktop's, without storing; the package registers the type for QML, uncreatable.
void TestLvAutoPivot::seriesModel()
{
    // Contradicts the desktop, which stands at 0, so the check below can tell which of the two the
    // start-up sync keeps.
    storeModuleSetting(*m_sims, kx57pw, QStringLiteral("AutoPivot"), QStringLiteral("degree"), 90);
    std::unique_ptr<LvMonitorModel> monitor = openSeriesModel(*m_sims, kx57pw);
    QVERIFY(monitor);
    QVERIFY(settleMainThread());
    QCOMPARE(checkSeriesSlot<LvAutoPivot>(*monitor, "autoPivot"), QString());
    auto *module = monitor->property("autoPivot").value<LvAutoPivot *>();
    QVERIFY(module->autoPivotEnable());
    QCOMPARE(module->currentPivot(), 0);
    QVERIFY(module->isLandscape());
    // The angle in force is 0 by now, but the stored one must survive the start-up sync.
    QCOMPARE(monitor->monitorSetting(QStringLiteral("AutoPivot/degree")).toInt(), 90);
    QCOMPARE(::rotations(m_randr), QStringList());

    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("pivot"), module);
    QQmlComponent component(&engine);
    // Covers three uses from QML: an enum value read through the type name, a binding to a
    // property, and a write to currentPivot once the object is complete.
    component.setData("import QtQml\nimport KXPackage\nQtObject {\n"
                      "    property int vertical: LvAutoPivot.PivotVertical\n"
                      "    property bool landscape: pivot.isLandscape\n"
                      "    Component.onCompleted: pivot.currentPivot = 180\n}\n",
        QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("vertical").toInt(), 2);
    // 180 is landscape as well, so the binding holds true after the write in onCompleted.
    QVERIFY(object->property("landscape").toBool());
    QCOMPARE(module->currentPivot(), 180);
    QCOMPARE(::rotations(m_randr), QStringList{QStringLiteral("DUMMY0 180")});
}

int main(int argc, char *argv[])
{
    // Created before the tests, which use its screens and its event loop.
    QGuiApplication application(argc, argv);
    TestLvAutoPivot test;
    const int result = QTest::qExec(&test, argc, argv);
    // Taken away while the test object still exists, since the recorder is its member and the
    // override would otherwise point to a destroyed object.
    LvPlatformRandr::setOverride(nullptr);
    return result;
}

#include "tst_lvautopivot.moc"
