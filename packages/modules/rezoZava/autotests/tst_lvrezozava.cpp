/*
 * Drives the RezoZava module on simulated monitors and checks what goes over the wire, into the
 * settings, out as signals and into analytics. Stored settings and the schema extension go in
 * first, then a Rig is made, which loads them into its module. run() then plays a list of short
 * text steps against that rig. Most tests are tables: a _data function names the steps and the
 * results, and its partner plays and compares them. The order matters: settings must be stored
 * before the Rig exists, and values on the monitor are set after it.
 */
#include "lvrezozava.h"

#include "eyecaretesting.h"
#include "logcapture.h"

#include <QMetaProperty>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using Rig = EyeCareRig<LvRezoZava>;

namespace {

// Fixture models of the test's own sim file: colour modes Standard 0x05, Game 0xFF, Cinema 0x1FF,
// sRGB 0x0A (shown at first); and none at all.
const QString rezoFix = QStringLiteral("DP-1");
// The same connector as kx53n below. This one is looked up in the test's own sim file, kx53n in
// the monitors init() provides, so the two do not meet in one SimMonitors.
const QString rezoNone = QStringLiteral("DP-2");
// The series' monitors: RezoZava Plus only, and neither category.
const QString kx57pw = QStringLiteral("DP-5");
const QString kx53n = QStringLiteral("DP-2");

QString rezoSimFile()
{
    // LV_TEST_DATA_DIR has to be set when the test runs; without it the path shrinks to
    // /rezo_sim.json.
    return qEnvironmentVariable("LV_TEST_DATA_DIR") + QStringLiteral("/rezo_sim.json");
}

QByteArray variantExt(const QString &variant)
{
    // The other variant is left out of the extension, and a category that is absent counts as off,
    // so exactly one variant is on.
    return schemaExt({{variant, QStringLiteral("on")}});
}

// Stores "state" and "mode" ("-": not stored) before the model is made.
void storeRezo(
    const SimMonitors &sims, const QString &connector, const QString &state, const QString &mode)
{
    // The connector must exist in `sims`, as the settings group is named after that monitor's
    // model and serial number.
    const MonitorInfoPtr info = sims.info(connector);
    // Built by hand because there is no Rig yet to ask for settingKey(). It has to name the same
    // group that stored() reads later.
    const QString prefix
        = QStringLiteral("%1/%2/RezoZava/").arg(info->modelName(), info->serialNumber());
    // Saved as a bool: "true" becomes true, and text other than "true" and "-" becomes false.
    if (state != QLatin1String("-"))
        QSettings().setValue(prefix + QStringLiteral("state"), state == QLatin1String("true"));
    if (mode != QLatin1String("-"))
        QSettings().setValue(prefix + QStringLiteral("mode"), mode);
}

QString stored(const Rig &r, const QString &key)
{
    // A key that was never written gives an invalid QVariant and reads as "-", the same mark
    // storeRezo() takes for "not stored". A saved bool comes back as "true" or "false".
    const QVariant value = QSettings().value(r.settingKey(key));
    return value.isValid() ? value.toString() : QStringLiteral("-");
}

QString dualModeName(const Rig &r)
{
    // Null is a normal result here, for instance when no variant is on or the monitor has no
    // colour modes.
    const LvVCPNode *node = r.module->currentDualMode();
    return node ? node->name() : QStringLiteral("-");
}

// The module's own events, "action|name|trigger|parameters".
QStringList rezoEvents(AnalyticsEvents &analytics)
{
    QStringList own;
    const QStringList events = takeEvents(analytics);
    for (const QString &event : events) {
        // The prefix also matches "rezozava_plus", so events of both variants are kept and an
        // event under the wrong action shows up in the comparison.
        if (event.startsWith(QLatin1String("rezozava")))
            own << event;
    }
    return own;
}

// Runs the steps: "on"/"off" and "mode:<name>" through the QML properties while the queue is
// held, "refuse" (the monitor refuses the next write of 0xF4), "sync" (one periodic pass),
// "first" (one pass of a first connection), "color:<name>" (the colour mode chosen through the
// model), "apply", "exit".
void run(Rig &r, const QStringList &steps)
{
    // While the gate exists, posted writes wait. Several setters in a row thus meet the queue
    // together, as when a user clicks faster than the monitor answers.
    std::unique_ptr<QueueGate> gate;
    for (const QString &step : steps) {
        const bool setter = step == QLatin1String("on") || step == QLatin1String("off")
            || step.startsWith(QLatin1String("mode:"));
        // Made at the first setter of a row and shared by those that follow, so "on", "off", "on"
        // are all posted before one of them runs.
        if (setter && !gate)
            gate = std::make_unique<QueueGate>(r.model->dispatch());
        // A step that is no setter needs the earlier writes finished: in "on", "sync" the read of
        // 0xF4 must come after the write, or it would see the old value.
        if (!setter && gate) {
            gate.reset();
            r.settle();
        }
        if (step == QLatin1String("on") || step == QLatin1String("off")) {
            // Goes through the meta-object as QML does, which ends in setState().
            r.module->setProperty("state", step == QLatin1String("on"));
        } else if (step.startsWith(QLatin1String("mode:"))) {
            // mid(5) cuts off "mode:" and leaves the name; below, mid(6) does the same for
            // "color:".
            r.module->setProperty(
                "currentDualMode", QVariant::fromValue(r.model->getColorModeByName(step.mid(5))));
        } else if (step == QLatin1String("refuse")) {
            // Has to stand before the setter it is meant for, as it arms the simulator for a write
            // still to come.
            r.sim->failNext(0xF4, true, 1);
        } else if (step == QLatin1String("sync") || step == QLatin1String("first")) {
            r.sync(step == QLatin1String("first"));
        } else if (step.startsWith(QLatin1String("color:"))) {
            // On failure QVERIFY leaves run() only. The calling test carries on with its
            // comparisons although the remaining steps were not played.
            QVERIFY(r.selectColorMode(step.mid(6)));
        } else if (step == QLatin1String("apply")) {
            // applyValues() belongs on the monitor's queue, so it is handed to the dispatcher
            // instead of being called from the test's thread.
            QVERIFY(r.model->dispatch()->sync(nullptr, [&r] { r.module->applyValues(); }));
        } else if (step == QLatin1String("exit")) {
            r.module->fireExitEvent();
        }
    }
    // A list that ends in setters still holds the gate here. It has to go before settling, so that
    // the waiting writes can run.
    gate.reset();
    r.settle();
}

} // namespace

// RezoZava on simulated monitors: VCP 0xF4 on the wire, the settings "RezoZava/state" and
// "RezoZava/mode" of the monitor's group, its events off the analytics hub.
class TestLvRezoZava : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void variants_data();
    void variants();
    void wire_data();
    void wire();
    void noColourModes();
    void load_data();
    void load();
    void analytics_data();
    void analytics();
    void neitherVariant();
    void seriesModel();

private:
    // Tests on the fixture monitors replace the set made in init(). They must do so before making
    // their Rig, which is built on the set.
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
};

void TestLvRezoZava::initTestCase()
{
    // When this fails, Qt Test runs none of the test functions.
    QVERIFY(startEyeCareTest(QStringLiteral("LvRezoZavaTest"), m_analytics));
}

void TestLvRezoZava::init()
{
    // Qt Test calls init() before each data row as well, so a row does not see settings or events
    // left by the one before.
    resetEyeCareTest(m_sims, m_analytics);
}

void TestLvRezoZava::variants_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QByteArray>("ext"); // empty: the model's own
    QTest::addColumn<bool>("plain");
    QTest::addColumn<bool>("plus");

    QTest::newRow("KX57PW: Plus only") << kx57pw << QByteArray() << false << true;
    QTest::newRow("KX53N: neither") << kx53n << QByteArray() << false << false;
    QTest::newRow("plain RezoZava switched on")
        << kx53n << variantExt(QStringLiteral("Rezozava")) << true << false;
    // The comparison is case-sensitive: "On" leaves the variant off.
    QTest::newRow("only \"on\" switches on")
        << kx53n << schemaExt({{QStringLiteral("Rezozava"), QStringLiteral("On")}}) << false
        << false;
}

void TestLvRezoZava::variants()
{
    QFETCH(QString, connector);
    QFETCH(QByteArray, ext);
    QFETCH(bool, plain);
    QFETCH(bool, plus);

    Rig r(*m_sims, connector, ext);
    QCOMPARE(r.module->dualModeEnable(), plain);
    QCOMPARE(r.module->dualModePlusEnable(), plus);
    // The same flags once more through the meta-object, the way QML reads them.
    QCOMPARE(r.module->property("dualModeEnable").toBool(), plain);
    QCOMPARE(r.module->property("dualModePlusEnable").toBool(), plus);
    // The caller owns the returned batch, hence the unique_ptr; it is null when neither variant is
    // on.
    std::unique_ptr<LvSyncTasks> batch(r.module->syncPeriodically());
    QCOMPARE(bool(batch), plain || plus);
    if (batch)
        QCOMPARE(batch->name(), QStringLiteral("LvRezoZava"));
}

// Plain RezoZava on the fixture model. Each row: the stored state and dual mode, 0xF4 on the
// monitor (-1: the next read fails), the steps (see run()), then the wire, the state and dual
// mode, their settings, and the signals (state/dual mode).
void TestLvRezoZava::wire_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("monitor");
    QTest::addColumn<QStringList>("steps");
    // "wf4=1281" is a write of 1281 to 0xF4 and "rf4=1281/65535" a read that gave 1281; "!" in
    // place of a value marks a failed access. Entries stand in the order they happened.
    QTest::addColumn<QString>("wire");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("dualMode");
    QTest::addColumn<QString>("storedState");
    QTest::addColumn<QString>("storedMode");
    QTest::addColumn<QString>("signals");

    // Standard has code 5: 5 × 256 + 1 = 1281 = 0x0501. The dual mode was already Standard, so
    // only the state is signalled.
    QTest::newRow("dual mode code 5, switch on: 0x0501")
        << "false"
        << "Standard" << 0 << strings({"on"}) << "wf4=1281" << true << "Standard"
        << "true"
        << "Standard"
        << "1/0";
    QTest::newRow("switch off: 0")
        << "true"
        << "Standard" << 0x0501 << strings({"off"}) << "wf4=0" << false << "Standard"
        << "false"
        << "Standard"
        << "1/0";
    QTest::newRow("the monitor reports 0x0501: that node, state on")
        << "false"
        << "Cinema" << 0x0501 << strings({"sync"}) << "rf4=1281/65535" << true << "Standard"
        << "true"
        << "Standard"
        << "1/1";
    // Cinema: 0x1FF × 256 = 0x1FF00, mod 65536 leaves 0xFF00, plus 1 is 0xFF01 = 65281. Game, code
    // 0xFF, gives the same number and comes earlier in the list, so the sync settles on Game and
    // signals a new dual mode.
    QTest::newRow("code 0x1FF on: 0xFF01, read back as the first node ending in 0xFF")
        << "false"
        << "Cinema" << 0 << strings({"on", "sync"}) << "wf4=65281 rf4=65281/65535" << true << "Game"
        << "true"
        << "Game"
        << "1/1";
    // Low byte 2 is not zero, so the state is on. Each colour mode's value ends in 01, so 0x0502
    // matches none and Standard stays.
    QTest::newRow("the monitor reports 0x0502: state on, dual mode unchanged")
        << "false"
        << "Standard" << 0x0502 << strings({"sync"}) << "rf4=1282/65535" << true << "Standard"
        << "true"
        << "Standard"
        << "1/0";
    // Low byte 0 means off, and the high byte is then not looked at: the 5 does not turn Cinema
    // into Standard.
    QTest::newRow("the monitor reports 0x0500: state off, dual mode unchanged")
        << "true"
        << "Cinema" << 0x0500 << strings({"sync"}) << "rf4=1280/65535" << false << "Cinema"
        << "false"
        << "Cinema"
        << "1/0";
    QTest::newRow("unchanged: nothing stored, no signal")
        << "true"
        << "Standard" << 0x0501 << strings({"sync"}) << "rf4=1281/65535" << true << "Standard"
        << "true"
        << "Standard"
        << "0/0";
    // The sync returns right after the failed read, before it touches the state, the settings or
    // the signals.
    QTest::newRow("a failed read: nothing")
        << "true"
        << "Standard" << -1 << strings({"sync"}) << "rf4!" << true << "Standard"
        << "true"
        << "Standard"
        << "0/0";
    // sRGB: 10 × 256 + 1 = 2561. The setter leaves the state off; it is the sync that finds low
    // byte 1 and stores and signals "on".
    QTest::newRow("a dual mode chosen while off writes the on bit; the sync turns the state on")
        << "false"
        << "Standard" << 0 << strings({"mode:sRGB", "sync"}) << "wf4=2561 rf4=2561/65535" << true
        << "sRGB"
        << "true"
        << "sRGB"
        << "1/1";
    // Each call differs from the one last asked for, so none is dropped, yet only the last one
    // reaches the monitor and stateChanged comes once.
    QTest::newRow("state on, off and on before the queue runs: one write of on")
        << "false"
        << "Standard" << 0 << strings({"on", "off", "on"}) << "wf4=1281" << true << "Standard"
        << "true"
        << "Standard"
        << "1/0";
    // While the queue is held the state is still off. Comparing "off" with the state would drop it
    // and leave the monitor on; it is compared with the "on" last asked for instead.
    QTest::newRow("state off, on and off before the queue runs: ends off")
        << "false"
        << "Standard" << 0 << strings({"on", "off"}) << "wf4=0" << false << "Standard"
        << "false"
        << "Standard"
        << "1/0";
    // The same rule for the dual mode: the return to Standard is not dropped, although Standard is
    // still the current one when it is asked for.
    QTest::newRow("dual mode A to B and back to A before the queue runs: ends at A")
        << "true"
        << "Standard" << 0x0501 << strings({"mode:Cinema", "mode:Standard"}) << "wf4=1281" << true
        << "Standard"
        << "true"
        << "Standard"
        << "0/1";
    // The signal comes although nothing changed, so that a control already showing "on" reads the
    // kept state again.
    QTest::newRow("the monitor refuses the state: state and setting kept, signalled")
        << "false"
        << "Standard" << 0 << strings({"refuse", "on"}) << "wf4!" << false << "Standard"
        << "false"
        << "Standard"
        << "1/0";
    QTest::newRow("the monitor refuses the dual mode: dual mode and setting kept, signalled")
        << "true"
        << "Standard" << 0x0501 << strings({"refuse", "mode:Cinema"}) << "wf4!" << true
        << "Standard"
        << "true"
        << "Standard"
        << "0/1";
}

void TestLvRezoZava::wire()
{
    QFETCH(QString, state);
    QFETCH(QString, mode);
    QFETCH(int, monitor);
    QFETCH(QStringList, steps);
    QFETCH(QString, wire);
    QFETCH(bool, on);
    QFETCH(QString, dualMode);
    QFETCH(QString, storedState);
    QFETCH(QString, storedMode);
    QFETCH(QString, signals);

    m_sims = std::make_unique<SimMonitors>(rezoSimFile());
    storeRezo(*m_sims, rezoFix, state, mode);
    Rig r(*m_sims, rezoFix, variantExt(QStringLiteral("Rezozava")));
    setOnMonitor(r.sim, {0xF4}, {monitor});
    // The spies start after the Rig, so the counts hold only what the steps cause.
    QSignalSpy stateSpy(r.module, &LvRezoZava::stateChanged);
    QSignalSpy modeSpy(r.module, &LvRezoZava::currentDualModeChanged);
    // Captures from info level up, because the sync lines checked below are qInfo messages.
    LogCapture log(QtInfoMsg);
    run(r, steps);

    QCOMPARE(r.wire(), wire);
    QCOMPARE(r.module->state(), on);
    QCOMPARE(dualModeName(r), dualMode);
    QCOMPARE(stored(r, QStringLiteral("state")), storedState);
    QCOMPARE(stored(r, QStringLiteral("mode")), storedMode);
    QCOMPARE(QStringLiteral("%1/%2").arg(stateSpy.count()).arg(modeSpy.count()), signals);
    // The model name stands in quotes because QDebug prints a QString that way.
    if (steps.contains(QStringLiteral("sync")))
        QVERIFY(LogCapture::contains(QStringLiteral("[LvRezoZava] sync: \"REZOFIX\"")));
    // A state the sync found changed is logged as such.
    const bool stateSet
        = steps.contains(QStringLiteral("on")) || steps.contains(QStringLiteral("off"));
    // With no "on" or "off" step, a state that differs from the stored one can only come from the
    // sync. The new setting's text, "true" or "false", is also how the log prints the bool.
    if (!stateSet && (state == QLatin1String("true")) != on) {
        QVERIFY(LogCapture::contains(
            QStringLiteral("[LvRezoZava] sync state changed: %1").arg(storedState)));
    }
}

// A model with a RezoZava category but no colour modes: switching on only warns; applying an
// on state writes nothing (no mode to select), an off state writes 0; the parameters are empty.
void TestLvRezoZava::noColourModes()
{
    m_sims = std::make_unique<SimMonitors>(rezoSimFile());
    // "Standard" is stored but cannot be found in an empty list, so the dual mode stays null while
    // the state loads as on.
    storeRezo(*m_sims, rezoNone, QStringLiteral("true"), QStringLiteral("Standard"));
    Rig r(*m_sims, rezoNone, variantExt(QStringLiteral("Rezozava")));
    QVERIFY(r.model->colorModes().isEmpty());
    QVERIFY(!r.module->currentDualMode());
    // Two empty strings, not an empty list: both places are kept when there are no names.
    QCOMPARE(r.module->parametersStrings(), strings({"", ""}));

    {
        // The block ends this capture before the one for warnings starts further down.
        LogCapture log(QtInfoMsg);
        run(r, {QStringLiteral("apply")});
        QCOMPARE(r.wire(), QString());
        QVERIFY(LogCapture::contains(QStringLiteral("[LvRezoZava] apply state: true mode: \"\"")));
        // The event is sent although nothing was written. The lone comma is the two empty
        // parameters joined.
        QCOMPARE(rezoEvents(m_analytics), strings({"rezozava|on|restore_backup|,"}));
    }

    // "-" leaves the stored mode as it is; only the state changes, and loadSettings() takes it
    // over without a write.
    storeRezo(*m_sims, rezoNone, QStringLiteral("false"), QStringLiteral("-"));
    r.module->loadSettings();
    run(r, {QStringLiteral("apply")});
    QCOMPARE(r.wire(), QStringLiteral("wf4=0"));
    // Drops the write and the events of the restore, so that the checks below see only the attempt
    // to switch on.
    r.clearWire();
    takeEvents(m_analytics);

    QSignalSpy spy(r.module, &LvRezoZava::stateChanged);
    LogCapture warnings(QtWarningMsg);
    run(r, {QStringLiteral("on")});
    // Compares the whole list, so a second warning would fail the test too.
    QCOMPARE(
        LogCapture::messages(), strings({"[LvRezoZava] m_currentDualMode is null in setState"}));
    QCOMPARE(r.wire(), QString());
    QVERIFY(!r.module->state());
    // Nothing is signalled here, unlike after a refused write, because the skipped switch-on does
    // not count as a failure.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(stored(r, QStringLiteral("state")), QStringLiteral("false"));
    QCOMPARE(rezoEvents(m_analytics), QStringList());
}

void TestLvRezoZava::load_data()
{
    QTest::addColumn<QString>("first"); // the stored mode of a first load; "-": none
    QTest::addColumn<QString>("mode"); // then stored and loaded
    QTest::addColumn<QString>("dualMode");

    QTest::newRow("the stored name") << "-"
                                     << "Cinema"
                                     << "Cinema";
    QTest::newRow("an unknown name, no dual mode yet: the first colour mode") << "-"
                                                                              << "Vivid"
                                                                              << "Standard";
    QTest::newRow("nothing stored: the first colour mode") << "-"
                                                           << "-"
                                                           << "Standard";
    // The fallback to the first colour mode applies only while there is no dual mode; a name that
    // cannot be found does not replace one already set.
    QTest::newRow("an unknown name with a dual mode set: kept") << "Cinema"
                                                                << "Vivid"
                                                                << "Cinema";
}

void TestLvRezoZava::load()
{
    QFETCH(QString, first);
    QFETCH(QString, mode);
    QFETCH(QString, dualMode);

    m_sims = std::make_unique<SimMonitors>(rezoSimFile());
    storeRezo(*m_sims, rezoFix, QStringLiteral("true"), first);
    // Making the Rig is the first load. With "-" stored it already falls back to Standard.
    Rig r(*m_sims, rezoFix, variantExt(QStringLiteral("RezozavaPlus")));
    QSignalSpy stateSpy(r.module, &LvRezoZava::stateChanged);
    QSignalSpy modeSpy(r.module, &LvRezoZava::currentDualModeChanged);
    // "-" leaves the stored state at true, so the second load differs from the first in the mode
    // alone.
    storeRezo(*m_sims, rezoFix, QStringLiteral("-"), mode);
    r.module->loadSettings();
    QCOMPARE(dualModeName(r), dualMode);
    QVERIFY(r.module->state());
    // Loading neither writes nor signals; both are left to applyValues().
    QCOMPARE(r.wire(), QString());
    QCOMPARE(stateSpy.count() + modeSpy.count(), 0);
}

// The fixture model with one variant switched on, stored state on or off with the dual mode
// Standard, the colour mode sRGB shown, 0xF4 on the monitor; the steps (see run()) and the
// module's events.
void TestLvRezoZava::analytics_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("monitor");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("events");

    const QString plain = QStringLiteral("Rezozava");
    const QString plus = QStringLiteral("RezozavaPlus");
    QTest::newRow("plain: on, with [colour mode, dual mode]")
        << plain << false << 0 << strings({"on"})
        << strings({"rezozava|on|app_in_use|sRGB,Standard"});
    QTest::newRow("plain: off, without parameters")
        << plain << true << 0x0501 << strings({"off"}) << strings({"rezozava|off|app_in_use|"});
    QTest::newRow("plain: a colour-mode change while on")
        << plain << true << 0x0501 << strings({"color:Cinema"})
        << strings({"rezozava|on_update_setting|app_in_use|Cinema,Standard"});
    QTest::newRow("plain: a colour-mode change while off: nothing")
        << plain << false << 0 << strings({"color:Cinema"}) << QStringList();
    QTest::newRow("plain: a dual mode chosen")
        << plain << true << 0x0501 << strings({"mode:Cinema"})
        << strings({"rezozava|on_update_setting|app_in_use|sRGB,Cinema"});
    // 0x0A01 is sRGB switched on, and the state was on before, so the change is reported as an
    // update and not as a second "on".
    QTest::newRow("plain: a sync with a new dual mode, state unchanged")
        << plain << true << 0x0A01 << strings({"sync"})
        << strings({"rezozava|on_update_setting|app_sync|sRGB,sRGB"});
    // 0x0502 matches no colour mode, so the event still carries the stored Standard.
    QTest::newRow("plain: a sync turning it on") << plain << false << 0x0502 << strings({"sync"})
                                                 << strings({"rezozava|on|app_sync|sRGB,Standard"});
    QTest::newRow("plain: first connection on")
        << plain << false << 0x0501 << strings({"first"})
        << strings({"rezozava|on|first_launch|sRGB,Standard"});
    // Only "on" is reported as first_launch. "Off" is reported as a sync, and only because the
    // stored state was on.
    QTest::newRow("plain: first connection off, stored on")
        << plain << true << 0 << strings({"first"}) << strings({"rezozava|off|app_sync|"});
    QTest::newRow("plain: first connection off, stored off: nothing")
        << plain << false << 0 << strings({"first"}) << QStringList();
    QTest::newRow("plain: exit while on")
        << plain << true << 0x0501 << strings({"exit"}) << strings({"rezozava|off|app_exit|"});
    QTest::newRow("plain: exit while off: nothing")
        << plain << false << 0 << strings({"exit"}) << QStringList();
    QTest::newRow("plain: restore") << plain << true << 0 << strings({"apply"})
                                    << strings({"rezozava|on|restore_backup|sRGB,Standard"});
    QTest::newRow("plain: a refused write: no event")
        << plain << false << 0 << strings({"refuse", "on"}) << QStringList();
    QTest::newRow("Plus: on, without parameters")
        << plus << false << 0 << strings({"on"}) << strings({"rezozava_plus|on|app_in_use|"});
    // Update events are sent for plain RezoZava only, so Plus stays silent for new colour modes
    // and new dual modes.
    QTest::newRow("Plus: a colour-mode change while on: nothing")
        << plus << true << 0x0501 << strings({"color:Cinema"}) << QStringList();
    QTest::newRow("Plus: a dual mode chosen: nothing")
        << plus << true << 0x0501 << strings({"mode:Cinema"}) << QStringList();
    QTest::newRow("Plus: a sync with a new dual mode, state unchanged: nothing")
        << plus << true << 0x0A01 << strings({"sync"}) << QStringList();
    QTest::newRow("Plus: a sync turning it off")
        << plus << true << 0 << strings({"sync"}) << strings({"rezozava_plus|off|app_sync|"});
    QTest::newRow("Plus: first connection on") << plus << false << 0x0501 << strings({"first"})
                                               << strings({"rezozava_plus|on|first_launch|"});
    QTest::newRow("Plus: exit while on: nothing")
        << plus << true << 0x0501 << strings({"exit"}) << QStringList();
    // A restore reports the state in either case, even an "off" that was off before.
    QTest::newRow("Plus: restore") << plus << false << 0 << strings({"apply"})
                                   << strings({"rezozava_plus|off|restore_backup|"});
}

void TestLvRezoZava::analytics()
{
    QFETCH(QString, variant);
    QFETCH(bool, on);
    QFETCH(int, monitor);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, events);

    m_sims = std::make_unique<SimMonitors>(rezoSimFile());
    storeRezo(*m_sims, rezoFix, on ? QStringLiteral("true") : QStringLiteral("false"),
        QStringLiteral("Standard"));
    Rig r(*m_sims, rezoFix, variantExt(variant));
    // The colour mode is the first parameter of the plain variant's events, so it is fixed before
    // the steps.
    QVERIFY(r.selectColorMode(QStringLiteral("sRGB")));
    r.sim->setValue(0xF4, monitor);
    // Throws away the events of the set-up, such as one caused by the colour mode chosen above.
    takeEvents(m_analytics);
    run(r, steps);
    QCOMPARE(rezoEvents(m_analytics), events);
}

// Neither category: loading and applying do nothing, yet QML writes reach the monitor.
void TestLvRezoZava::neitherVariant()
{
    m_sims = std::make_unique<SimMonitors>(rezoSimFile());
    storeRezo(*m_sims, rezoFix, QStringLiteral("true"), QStringLiteral("Cinema"));
    // "off" for one category and nothing for the other leaves both flags false, so the stored
    // "true" and "Cinema" are not loaded.
    Rig r(*m_sims, rezoFix, schemaExt({{QStringLiteral("Rezozava"), QStringLiteral("off")}}));
    QVERIFY(!r.module->state());
    QVERIFY(!r.module->currentDualMode());
    // Without a variant there is no batch to run.
    QVERIFY(!r.sync());
    run(r, {QStringLiteral("apply")});
    QCOMPARE(r.wire(), QString());

    // Each write on its own: the syncs between them only settle the queue.
    run(r, strings({"mode:Standard", "sync", "on", "sync", "off"}));
    // The setters do not look at the flags. Choosing Standard writes 1281; with no batch to read
    // it back, the state stays off, so "on" is not dropped and writes 1281 again, then "off"
    // writes 0.
    QCOMPARE(r.wire(), QStringLiteral("wf4=1281 wf4=1281 wf4=0"));
    QCOMPARE(dualModeName(r), QStringLiteral("Standard"));
}

// The series' model makes the module in its slot and shows it typed; the package registers it
// for QML, uncreatable.
void TestLvRezoZava::seriesModel()
{
    std::unique_ptr<LvMonitorModel> monitor = openSeriesModel(*m_sims, kx57pw);
    QVERIFY(monitor);
    const QMetaObject *meta = monitor->metaObject();
    // The property has to carry the module's own type and not a base class, so that QML sees its
    // members.
    QCOMPARE(meta->property(meta->indexOfProperty("rezoZava")).typeName(), "LvRezoZava*");
    auto *module = monitor->property("rezoZava").value<LvRezoZava *>();
    QVERIFY(module);
    // As its QObject parent the model owns the module and deletes it.
    QCOMPARE(module->parent(), monitor.get());
    QVERIFY(module->dualModePlusEnable());
    QVERIFY(!module->dualModeEnable());
    // Loaded with nothing stored: the first colour mode.
    QCOMPARE(module->currentDualMode(), monitor->colorModes().value(0));

    const QStringList order = moduleClassNames(*monitor);
    const qsizetype index = order.indexOf(QStringLiteral("LvRezoZava"));
    // The module must come directly after LvDpiScaling. If it were not listed, value() would get
    // an index out of range and return an empty string, which fails the comparison without a
    // crash.
    QCOMPARE(order.value(index - 1), QStringLiteral("LvDpiScaling"));
    takeEvents(m_analytics);

    QVERIFY(isInternalQmlType("LvRezoZava"));
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestLvRezoZava)
#include "tst_lvrezozava.moc"
