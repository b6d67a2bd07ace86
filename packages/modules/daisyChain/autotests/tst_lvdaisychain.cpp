/*
 * Drives the daisy-chain module against simulated monitors and checks each step from four sides:
 * the traffic on the wire, the held state and its stored setting, the change signals and the
 * analytics events. The platform switch and any stored state have to be set before a Rig is built,
 * because the module takes both in while it is being set up. Writes go through the Qt property as
 * QML's would, with the queue held so that several requests pile up. Reads and restores run
 * through the monitor's dispatch queue.
 */
#include "lvdaisychain.h"

#include "eyecaretesting.h"
#include "logcapture.h"
#include "seriesslottesting.h"
#include "xenvironment.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using Rig = EyeCareRig<LvDaisyChain>;

namespace {

// KX57PW has the "DaisyChain" row on; KX53N has none.
const QString kx57pw = QStringLiteral("DP-5");
// Used where the feature must stay off although the platform switch is on.
const QString kx53n = QStringLiteral("DP-2");

// Call this before building the Rig: the tests expect the stored state to be loaded as soon as the
// Rig exists.
void storeState(const SimMonitors &sims, const QString &connector, bool on)
{
    storeModuleSetting(sims, connector, QStringLiteral("DaisyChain"), QStringLiteral("state"), on);
}

// The module reads this variable once, in its constructor, so a change has no effect on a Rig that
// already exists.
void switchOn(bool on)
{
    XEnvironment::varRef(QStringLiteral("using.daisy-chain")) = on;
}

} // namespace

// The daisy-chain output on the series' simulated monitors: VCP 0xE6 on the wire, the setting
// "DaisyChain/state" of the monitor's group.
class TestLvDaisyChain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs initTestCase once, and init before each test function and again before each row
    // of a data table. A slot ending in _data fills the table for the slot it is named after.
    void initTestCase();
    void init();
    void switchedOff();
    void schemaRow_data();
    void schemaRow();
    void writes_data();
    void writes();
    void sync_data();
    void sync();
    void applyValues();
    void seriesModel();
    // Qt Test follows the order of declaration, so the environment file is loaded after the other
    // tests have run.
    void shippedSwitch();

private:
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
};

void TestLvDaisyChain::initTestCase()
{
    // A failure here makes Qt Test skip the remaining tests.
    QVERIFY(startEyeCareTest(QStringLiteral("LvDaisyChainTest"), m_analytics));
}

void TestLvDaisyChain::init()
{
    // Switched on for each test, so one that needs the switch off has to say so itself before it
    // builds its Rig.
    switchOn(true);
    resetEyeCareTest(m_sims, m_analytics);
}

// Linux's shipped switch: off even on a model whose row is on; no traffic from sync or apply,
// nothing loaded; a write from QML still goes out.
void TestLvDaisyChain::switchedOff()
{
    switchOn(false);
    // The setting and the monitor both say on, so a state of off below shows that neither was
    // taken over.
    storeState(*m_sims, kx57pw, true);
    m_sims->monitor(kx57pw)->setValue(0xE6, 1);
    Rig r(*m_sims, kx57pw);
    QVERIFY(!r.module->daisyChainEnable());
    QVERIFY(!r.module->property("daisyChainEnable").toBool());
    QVERIFY(!r.module->state());
    QSignalSpy spy(r.module, &LvDaisyChain::stateChanged);
    // Even a first connection yields no batch, since syncPeriodically returns null while the
    // module is disabled.
    QVERIFY(!r.sync(true));
    QVERIFY(r.model->dispatch()->sync(nullptr, [&r] { r.module->applyValues(); }));
    QCOMPARE(r.wire(), QString());
    QCOMPARE(spy.count(), 0);
    QCOMPARE(takeEvents(m_analytics), QStringList());

    // setState doesn't look at the enable flag, so this request reaches the monitor and the state
    // follows it.
    QVERIFY(r.module->setProperty("state", true));
    r.settle();
    QCOMPARE(r.wire(), QStringLiteral("we6=1"));
    QVERIFY(r.module->state());
}

void TestLvDaisyChain::schemaRow_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QByteArray>("ext"); // empty: the model's own
    QTest::addColumn<bool>("enabled");

    QTest::newRow("KX57PW: row on") << kx57pw << QByteArray() << true;
    QTest::newRow("KX53N: no row") << kx53n << QByteArray() << false;
    // The model is the one whose own row is on, so only the schema text passed in can account for
    // the module being disabled.
    QTest::newRow("row off") << kx57pw
                             << schemaExt({{QStringLiteral("DaisyChain"), QStringLiteral("off")}})
                             << false;
}

// With the switch on, the row decides; a disabled module loads nothing and has no batch.
void TestLvDaisyChain::schemaRow()
{
    QFETCH(QString, connector);
    QFETCH(QByteArray, ext);
    QFETCH(bool, enabled);

    // Both monitors get a stored on. Without it, a state of off on KX53N could simply mean that
    // there was nothing to load.
    storeState(*m_sims, kx57pw, true);
    storeState(*m_sims, kx53n, true);
    Rig r(*m_sims, connector, ext);
    QCOMPARE(r.module->daisyChainEnable(), enabled);
    QCOMPARE(r.module->state(), enabled);
    QCOMPARE(r.sync(), enabled);
    // An enabled module reads 0xE6 during the sync; a disabled one must leave the wire empty.
    QCOMPARE(r.wire().isEmpty(), !enabled);
}

// Each row: the steps through the property while the monitor's queue is held, "on" or "off";
// "refuse" makes the monitor refuse the next write of 0xE6; "from on" starts from a stored on.
void TestLvDaisyChain::writes_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<bool>("state");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("signals");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("toggle on: written, kept, stored, reported")
        << QStringList{QStringLiteral("on")} << "we6=1" << true << "true" << 1
        << QStringList{QStringLiteral("daisy_chain|on|app_in_use|")};
    // No state was stored and the module starts off, so the request equals the held state and
    // setState returns early. The setting stays empty because nothing writes it.
    QTest::newRow("the current state: nothing queued")
        << QStringList{QStringLiteral("off")} << "" << false << "" << 0 << QStringList();
    // The one signal makes a QML control read the property again and return to the old state.
    QTest::newRow("the monitor refuses: nothing changes, signalled for the snap-back")
        << QStringList{QStringLiteral("refuse"), QStringLiteral("on")} << "we6!" << false << "" << 1
        << QStringList();
    QTest::newRow("on, then off before the queue runs: ends off")
        << QStringList{QStringLiteral("on"), QStringLiteral("off")} << "we6=0" << false << "false"
        << 1 << QStringList{QStringLiteral("daisy_chain|off|app_in_use|")};
    // The second request is compared with the pending off, not with the held on. Compared with the
    // held state it would be dropped, and the monitor would end off.
    QTest::newRow("from on: off, then on before the queue runs: ends on")
        << QStringList{QStringLiteral("from on"), QStringLiteral("off"), QStringLiteral("on")}
        << "we6=1" << true << "true" << 1
        << QStringList{QStringLiteral("daisy_chain|on|app_in_use|")};
    // Each step differs from the one requested before it, so all three are posted, yet only the
    // last reaches the wire.
    QTest::newRow("on, off, on before the queue runs: one write, on")
        << QStringList{QStringLiteral("on"), QStringLiteral("off"), QStringLiteral("on")} << "we6=1"
        << true << "true" << 1 << QStringList{QStringLiteral("daisy_chain|on|app_in_use|")};
}

void TestLvDaisyChain::writes()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, wire);
    QFETCH(bool, state);
    QFETCH(QString, setting);
    QFETCH(int, signals);
    QFETCH(QStringList, events);

    // This marker isn't a step. It is removed from the local copy that QFETCH made, so the loop
    // below sees only requests and refusals.
    const bool fromOn = steps.first() == QLatin1String("from on");
    if (fromOn) {
        storeState(*m_sims, kx57pw, true);
        steps.removeFirst();
    }
    Rig r(*m_sims, kx57pw);
    // Confirms the starting point, since the rows' expected signals and writes depend on it.
    QCOMPARE(r.module->state(), fromOn);
    QSignalSpy spy(r.module, &LvDaisyChain::stateChanged);
    LogCapture log(QtInfoMsg);
    {
        // Holds the queue while the steps are made, so that they meet as pending requests. The
        // inner scope releases it before settle waits for the writes.
        QueueGate gate(r.model->dispatch());
        for (const QString &step : std::as_const(steps)) {
            if (step == QLatin1String("refuse"))
                r.sim->failNext(0xE6, true, 1);
            else
                QVERIFY(r.module->setProperty("state", step == QLatin1String("on")));
        }
    }
    r.settle();

    QCOMPARE(r.wire(), wire);
    QCOMPARE(r.module->state(), state);
    QCOMPARE(storedText(r, QStringLiteral("state")), setting);
    QCOMPARE(spy.count(), signals);
    QCOMPARE(takeEvents(m_analytics), events);
    // The log line and the event come from the same success callback, so their counts must agree.
    // The two spaces are the one in the message and the one qInfo adds between items.
    QCOMPARE(
        LogCapture::count(QStringLiteral("[LvDaisyChain] set DaisyChain state:  ")), events.size());
}

void TestLvDaisyChain::sync_data()
{
    QTest::addColumn<int>("monitor"); // 0xE6 on the monitor; -1: the read fails
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("firstTime");
    QTest::addColumn<bool>("state");
    QTest::addColumn<int>("signals");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("reports 1 while off: on, synced")
        << 1 << false << false << true << 1
        << QStringList{QStringLiteral("daisy_chain|on|app_sync|")};
    // Only the value 1 means on, so 2 is read as off and changes a held on.
    QTest::newRow("reports 2 while on: off, synced")
        << 2 << true << false << false << 1
        << QStringList{QStringLiteral("daisy_chain|off|app_sync|")};
    QTest::newRow("reports 0 while off: nothing")
        << 0 << false << false << false << 0 << QStringList();
    // The state stays on and no event is sent, because syncState returns before it touches the
    // held value.
    QTest::newRow("the read fails: nothing") << -1 << true << false << true << 0 << QStringList();
    QTest::newRow("first connection, reports 1, was off: on, first launch")
        << 1 << false << true << true << 1
        << QStringList{QStringLiteral("daisy_chain|on|first_launch|")};
    // The state already matches, so there is no signal, but a first connection with the chain on
    // is still reported.
    QTest::newRow("first connection, reports 1, unchanged: on, first launch, no signal")
        << 1 << true << true << true << 0
        << QStringList{QStringLiteral("daisy_chain|on|first_launch|")};
    // The first-launch source needs the chain to be on. A change to off is reported as an ordinary
    // sync even on a first connection.
    QTest::newRow("first connection, reports 0, was on: off, synced")
        << 0 << true << true << false << 1
        << QStringList{QStringLiteral("daisy_chain|off|app_sync|")};
    QTest::newRow("first connection, reports 0, unchanged: nothing")
        << 0 << false << true << false << 0 << QStringList();
}

void TestLvDaisyChain::sync()
{
    QFETCH(int, monitor);
    QFETCH(bool, before);
    QFETCH(bool, firstTime);
    QFETCH(bool, state);
    QFETCH(int, signals);
    QFETCH(QStringList, events);

    // Stored even when it is off, so that the setting has text to compare with when the sync
    // changes nothing.
    storeState(*m_sims, kx57pw, before);
    setOnMonitor(m_sims->monitor(kx57pw), {0xE6}, {monitor});
    Rig r(*m_sims, kx57pw);
    QSignalSpy spy(r.module, &LvDaisyChain::stateChanged);
    LogCapture log(QtInfoMsg);
    QVERIFY(r.sync(firstTime));

    // A successful read shows the value and the maximum, for example "re6=1/255"; a failed one
    // ends in "!".
    QCOMPARE(
        r.wire(), monitor < 0 ? QStringLiteral("re6!") : QStringLiteral("re6=%1/255").arg(monitor));
    QCOMPARE(r.module->state(), state);
    QCOMPARE(storedText(r, QStringLiteral("state")),
        state ? QStringLiteral("true") : QStringLiteral("false"));
    QCOMPARE(spy.count(), signals);
    QCOMPARE(takeEvents(m_analytics), events);
    // Logged before the read, so it appears once even when the read fails. The model name is in
    // quotes because qInfo quotes a QString.
    QCOMPARE(LogCapture::count(QStringLiteral("[LvDaisyChain] sync: \"KX57PW\"")), 1);
    // The change line is written in the same branch that emits the signal, so the expected count
    // is the same for both.
    QCOMPARE(LogCapture::count(QStringLiteral("[LvDaisyChain] sync LvDaisyChain state changed: ")
                 + (state ? QLatin1String("true") : QLatin1String("false"))),
        signals);
}

// A restored backup writes the loaded state, signals and reports it, even when nothing changed.
void TestLvDaisyChain::applyValues()
{
    storeState(*m_sims, kx57pw, true);
    Rig r(*m_sims, kx57pw);
    QSignalSpy spy(r.module, &LvDaisyChain::stateChanged);
    LogCapture log(QtInfoMsg);
    // applyValues is run on the monitor's queue, the thread it belongs to, and sync waits for it
    // before the checks.
    QVERIFY(r.model->dispatch()->sync(nullptr, [&r] { r.module->applyValues(); }));
    QCOMPARE(r.wire(), QStringLiteral("we6=1"));
    QCOMPARE(spy.count(), 1);
    QVERIFY(LogCapture::contains(QStringLiteral("[LvDaisyChain] apply LvDaisyChain state: true")));
    QCOMPARE(
        takeEvents(m_analytics), QStringList{QStringLiteral("daisy_chain|on|restore_backup|")});

    bool on = false;
    // The read succeeds with 7, and a value other than 1 counts as off.
    r.sim->setValue(0xE6, 7);
    QVERIFY(r.model->dispatch()->sync(nullptr, [&] { QVERIFY(r.module->getDaisyChainState(on)); }));
    QVERIFY(!on);
}

// The series' own model makes the module in its slot; the package registers it for QML,
// uncreatable.
void TestLvDaisyChain::seriesModel()
{
    std::unique_ptr<LvMonitorModel> monitor = openSeriesModel(*m_sims, kx57pw);
    QVERIFY(monitor);
    // An empty string from the check means that it found nothing to complain about.
    QCOMPARE(checkSeriesSlot<LvDaisyChain>(*monitor, "daisyChain"), QString());
    QVERIFY(monitor->property("daisyChain").value<LvDaisyChain *>()->daisyChainEnable());
}

// The program's environment file keeps the daisy chain off on this platform.
void TestLvDaisyChain::shippedSwitch()
{
    // Loaded after init has switched the variable on, so the false checked next comes from the
    // file.
    XEnvironment::loadVars(QStringLiteral(APP_ENV_FILE));
    QCOMPARE(
        XEnvironment::var(QStringLiteral("using.daisy-chain")), QVariant(QStringLiteral("false")));
    QCOMPARE(XEnvironment::var(QStringLiteral("using.daisy-chain.windows")),
        QVariant(QStringLiteral("true")));
    QCOMPARE(XEnvironment::var(QStringLiteral("using.daisy-chain.osx")),
        QVariant(QStringLiteral("true")));
    // The choice for this platform falls to the plain variable, not to the windows or osx one. Its
    // text "false" converts to a false boolean.
    QVERIFY(!XEnvironment::varDeviceChoice(QStringLiteral("using.daisy-chain")).toBool());
    // Built only after the file is loaded, because the constructor is where the module takes the
    // switch.
    Rig r(*m_sims, kx57pw);
    QVERIFY(!r.module->daisyChainEnable());
}

QTEST_MAIN(TestLvDaisyChain)
#include "tst_lvdaisychain.moc"
