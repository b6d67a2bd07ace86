/*
 * Drives the ambient-light module against simulated monitors and compares what each action leaves
 * behind: the VCP traffic as text, the values held, the values in QSettings and the analytics
 * events. Many cases first open a short-lived Rig that only stores settings, then a second one
 * that loads them, so that the module starts as after an earlier run. In the traffic text
 * "re2=255/255" is a read of 0xE2 with value and maximum, "we2=255" a write, and "!" marks a
 * failed access. Actions run on the monitor's queue, so results are compared only once sync(),
 * settle() or settleQueue() has returned. The last test opens a whole series model instead of a
 * Rig, because it needs the picture module beside this one.
 */
#include "lvlxsetting.h"

#include "eyecaretesting.h"
#include "lvvcpnode.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using Rig = EyeCareRig<LvLXSetting>;

namespace {

// KX57P, a first-generation model of the series' fixture.
const QString kx57p = QStringLiteral("DP-3");

// The three values stored under the current colour mode: "currentLX=true LightMeter=false
// Sensitivity=7", keys absent left out.
QString stored(const Rig &r)
{
    // The order of the keys below fixes the order in the expected strings. The key is formed from
    // the colour mode current at the call, so the same Rig gives another result after a mode
    // change.
    QStringList out;
    for (const char *key : {"currentLX", "LightMeter", "Sensitivity"}) {
        const QString name = QString::fromLatin1(key);
        // An invalid value means the key was never written, which differs from a stored false: the
        // colour-mode test relies on LightMeter being left out.
        const QVariant value = QSettings().value(r.settingKey(r.module->lxSettingKey(name)));
        if (value.isValid())
            out << name + u'=' + value.toString();
    }
    return out.join(u' ');
}

// Stores the three values under the monitor's current colour mode, as a run before left them.
void store(const Rig &r, bool on, bool lightMeter, int sensitivity)
{
    // Only the settings change here. The module keeps its old values until a new Rig is opened or
    // loadSettings() runs.
    QSettings settings;
    settings.setValue(r.settingKey(r.module->lxSettingKey(QStringLiteral("currentLX"))), on);
    settings.setValue(
        r.settingKey(r.module->lxSettingKey(QStringLiteral("LightMeter"))), lightMeter);
    settings.setValue(
        r.settingKey(r.module->lxSettingKey(QStringLiteral("Sensitivity"))), sensitivity);
}

// Order: currentLX, light meter, sensitivity, the switches as 0 or 1. {1, 0, 5} is on, meter off,
// sensitivity 5.
QList<int> values(const Rig &r)
{
    return {int(r.module->currentLX()), int(r.module->lightMeterState()), r.module->sensitivity()};
}

// Counts the change signals from its construction on, so it is made after the settings are loaded
// and just before the action under test.
struct Spies
{
    explicit Spies(LvLXSetting *module)
        : currentLX(module, &LvLXSetting::currentLXChanged)
        , lightMeter(module, &LvLXSetting::lightMeterStateChanged)
        , sensitivity(module, &LvLXSetting::sensitivityChanged)
    { }
    // Same order as values(), so the two lists in a data row can be read side by side: {1, 0, 0}
    // is one currentLX signal and nothing else.
    QList<int> counts() const
    {
        return {int(currentLX.count()), int(lightMeter.count()), int(sensitivity.count())};
    }
    QSignalSpy currentLX;
    QSignalSpy lightMeter;
    QSignalSpy sensitivity;
};

} // namespace

// The first-generation ambient-light module on the series' simulated monitors (KX57P on DP-3):
// VCP 0xE2, 0xE3 and 0xE5 on the wire, its settings per colour mode, its events off the analytics
// hub; inside the series' own model, the picture module re-reading the brightness.
class TestLvLXSetting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds these slots by name: one ending in _data fills the table for the slot named
    // without it, which then runs once per row.
    void initTestCase();
    void init();
    void schema_data();
    void schema();
    void reads_data();
    void reads();
    void setters_data();
    void setters();
    void applyValues_data();
    void applyValues();
    void exitEvent_data();
    void exitEvent();
    void colorModeChangeReadsAtOnce();
    void writersDuringSync();
    void brightnessReadsAtOnce_data();
    void brightnessReadsAtOnce();

private:
    // The Rigs of one row share these monitors, so a value set on a monitor before the second Rig
    // opens is what that Rig reads.
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
};

void TestLvLXSetting::initTestCase()
{
    // A failure here makes Qt Test run none of the test functions, so no case runs on a
    // half-prepared set-up.
    QVERIFY(startEyeCareTest(QStringLiteral("LvLXSettingTest"), m_analytics));
}

void TestLvLXSetting::init()
{
    // Qt Test calls init() before each data row too, not just once per function, so no row sees
    // the monitor values, settings or events of the one before.
    resetEyeCareTest(m_sims, m_analytics);
}

void TestLvLXSetting::schema_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QByteArray>("ext"); // in place of the model's own when not empty
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("maxSensitivity");
    QTest::addColumn<int>("transitionStepInterval");

    const auto ext
        = [](const char *sensor, const char *type, QList<std::pair<QString, QString>> more = {}) {
              // Each prepend goes to the front, so the finished list reads sensor, type, then the
              // extra rows.
              more.prepend({QStringLiteral("LX Type"), QString::fromLatin1(type)});
              more.prepend({QStringLiteral("LX Sensor"), QString::fromLatin1(sensor)});
              return schemaExt(more);
          };
    QTest::newRow("KX57P as shipped: on, the default scale")
        << kx57p << QByteArray() << true << 10 << 0;
    QTest::newRow("KX53N as shipped: VO is the second generation")
        << QStringLiteral("DP-2") << QByteArray() << false << 10 << 0;
    // Both numbers differ from the member defaults 10 and 0, so the row shows that they come from
    // the schema.
    QTest::newRow("on, LX, with its scale and step interval")
        << kx57p
        << ext("on", "LX",
               {{QStringLiteral("Max LX Sensitivity"), QStringLiteral("8")},
                   {QStringLiteral("TransitionStepInterval"), QStringLiteral("40")}})
        << true << 8 << 40;
    // readSchemaExt compares the type with its case, so "lx" leaves the module disabled although
    // the sensor is on.
    QTest::newRow("lx in lower case") << kx57p << ext("on", "lx") << false << 10 << 0;
    QTest::newRow("VO") << kx57p << ext("on", "VO") << false << 10 << 0;
    QTest::newRow("LX Plus") << kx57p << ext("on", "LX Plus") << false << 10 << 0;
    QTest::newRow("sensor off") << kx57p << ext("off", "LX") << false << 10 << 0;
    // The type alone is not enough: without the "LX Sensor" row the on/off lookup gives false.
    QTest::newRow("no sensor row")
        << kx57p << schemaExt({{QStringLiteral("LX Type"), QStringLiteral("LX")}}) << false << 10
        << 0;
}

void TestLvLXSetting::schema()
{
    QFETCH(QString, connector);
    QFETCH(QByteArray, ext);
    QFETCH(bool, enabled);
    QFETCH(int, maxSensitivity);
    QFETCH(int, transitionStepInterval);

    {
        // Stored by an earlier run: loaded only with the sensor.
        const Rig before(*m_sims, connector);
        // True, true and 7 all differ from the member defaults false, false and 0, so the
        // comparison of values below can tell a load from no load.
        store(before, true, true, 7);
    }
    // The monitor itself is on, so a disabled module that read it anyway would show up in the
    // values and in the wire text.
    m_sims->monitor(connector)->setValue(0xE2, 255);
    Rig r(*m_sims, connector, ext);
    QCOMPARE(r.module->property("lxSensorEnable").toBool(), enabled);
    QCOMPARE(r.module->property("maxSensitivity").toInt(), maxSensitivity);
    QCOMPARE(r.module->property("transitionStepInterval").toInt(), transitionStepInterval);
    // Enabled, the stored values arrive while the Rig is being opened. Disabled, loadSettings()
    // returns at once and the defaults stay.
    QCOMPARE(values(r), enabled ? (QList<int>{1, 1, 7}) : (QList<int>{0, 0, 0}));
    // Without the sensor syncPeriodically() returns null, there is no batch to run and sync()
    // gives false.
    QCOMPARE(r.sync(), enabled);
    if (!enabled) {
        // Inert: nothing read, applied or reported at exit.
        r.module->applyValues();
        // Must stay silent along with applyValues() above. With the sensor and L.X. on, this call
        // would report an off event.
        r.module->fireExitEvent();
        QCOMPARE(r.wire(), QString());
        QCOMPARE(takeEvents(m_analytics), QStringList());
    }
}

// One periodic pass of the reader; the monitor's values (-1: the next read fails) against what
// an earlier run stored.
void TestLvLXSetting::reads_data()
{
    QTest::addColumn<QList<int>>("before"); // currentLX, LightMeter, Sensitivity stored
    QTest::addColumn<QList<int>>("monitor"); // 0xE2, 0xE3, 0xE5
    // Whether the pass counts as the first one after connecting. It changes the source of an on
    // report from app_sync to first_launch, but not that of an off report.
    QTest::addColumn<bool>("firstTime");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<QList<int>>("signals");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("events");

    const QList<int> off{0, 0, 5};
    // Each value differs from the one held: off becomes on, meter 0 becomes 1, sensitivity 5
    // becomes 7. So all three are stored and signalled once, while only the state is reported.
    QTest::newRow("switched on at the monitor: kept, on from the sync, then meter and sensitivity")
        << off << QList<int>{255, 1, 7} << false << "re2=255/255 re3=1/1 re5=7/10"
        << QList<int>{1, 1, 7} << QList<int>{1, 1, 1}
        << "currentLX=true LightMeter=true Sensitivity=7" << strings({"lx_gen2|on|app_sync|"});
    QTest::newRow("first connection finds it on: from the first launch")
        << off << QList<int>{255, 0, 5} << true << "re2=255/255 re3=0/1 re5=5/10"
        << QList<int>{1, 0, 5} << QList<int>{1, 0, 0}
        << "currentLX=true LightMeter=false Sensitivity=5" << strings({"lx_gen2|on|first_launch|"});
    // Held and read state are equal, so no signal is sent. The event still comes, because
    // readMonitor() calls fireSyncEvents() whether or not the state changed.
    QTest::newRow("first connection finds it on as held: from the first launch all the same")
        << QList<int>{1, 0, 5} << QList<int>{255, 0, 5} << true << "re2=255/255 re3=0/1 re5=5/10"
        << QList<int>{1, 0, 5} << QList<int>{0, 0, 0}
        << "currentLX=true LightMeter=false Sensitivity=5" << strings({"lx_gen2|on|first_launch|"});
    // Reading 0 ends readMonitor() before it adds the two sub-tasks: 0xE5 holds 9 on the monitor,
    // yet 5 stays held and stored.
    QTest::newRow("first connection finds it switched off: off from the sync")
        << QList<int>{1, 1, 5} << QList<int>{0, 1, 9} << true << "re2=0/255" << QList<int>{0, 1, 5}
        << QList<int>{1, 0, 0} << "currentLX=false LightMeter=true Sensitivity=5"
        << strings({"lx_gen2|off|app_sync|"});
    QTest::newRow("off as held: meter and sensitivity not read, nothing reported")
        << off << QList<int>{0, 1, 9} << false << "re2=0/255" << QList<int>{0, 0, 5}
        << QList<int>{0, 0, 0} << "currentLX=false LightMeter=false Sensitivity=5" << QStringList();
    // The monitor is written 255 for on, but a read of 1 counts as well: the check is for not 0.
    QTest::newRow("any value but 0 reads as on")
        << off << QList<int>{1, 0, 5} << false << "re2=1/255 re3=0/1 re5=5/10"
        << QList<int>{1, 0, 5} << QList<int>{1, 0, 0}
        << "currentLX=true LightMeter=false Sensitivity=5" << strings({"lx_gen2|on|app_sync|"});
    // Only the sensitivity differs, 5 against 8, so one signal is sent. Sensitivity changes have
    // no analytics event.
    QTest::newRow("on as held, the sensitivity changed: kept, nothing reported")
        << QList<int>{1, 0, 5} << QList<int>{255, 0, 8} << false << "re2=255/255 re3=0/1 re5=8/10"
        << QList<int>{1, 0, 8} << QList<int>{0, 0, 1}
        << "currentLX=true LightMeter=false Sensitivity=8" << QStringList();
    // getLXState() returns false, and readMonitor() leaves before it replaces the value, reports
    // or adds sub-tasks. The 1 and 9 on the monitor stay unread.
    QTest::newRow("a failed read of 0xE2: nothing")
        << off << QList<int>{-1, 1, 9} << false << "re2!" << QList<int>{0, 0, 5}
        << QList<int>{0, 0, 0} << "currentLX=false LightMeter=false Sensitivity=5" << QStringList();
    // The light meter and the sensitivity are separate sub-tasks, so the failure of the first does
    // not stop the second: 5 becomes 2.
    QTest::newRow("a failed read of 0xE3 keeps the meter, the sensitivity is still read")
        << QList<int>{1, 1, 5} << QList<int>{255, -1, 2} << false << "re2=255/255 re3! re5=2/10"
        << QList<int>{1, 1, 2} << QList<int>{0, 0, 1}
        << "currentLX=true LightMeter=true Sensitivity=2" << QStringList();
}

void TestLvLXSetting::reads()
{
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, monitor);
    QFETCH(bool, firstTime);
    QFETCH(QString, wire);
    QFETCH(QList<int>, after);
    QFETCH(QList<int>, signals);
    QFETCH(QString, stored);
    QFETCH(QStringList, events);

    {
        // The keys need a live module, so a Rig is opened just to store. The inner scope closes it
        // before the Rig under test opens the same monitor.
        const Rig earlier(*m_sims, kx57p);
        store(earlier, before.at(0), before.at(1), before.at(2));
    }
    // Codes and values are paired by position: the first number is for 0xE2, the second for 0xE3,
    // the third for 0xE5.
    setOnMonitor(m_sims->monitor(kx57p), {0xE2, 0xE3, 0xE5}, monitor);
    Rig r(*m_sims, kx57p);
    // Confirms that opening the Rig loaded the stored values. Without this a row could pass from
    // the defaults.
    QCOMPARE(values(r), before);
    // Made only now, so that nothing from opening the Rig is counted.
    const Spies spies(r.module);
    QVERIFY(r.sync(firstTime));
    QCOMPARE(r.wire(), wire);
    QCOMPARE(values(r), after);
    QCOMPARE(spies.counts(), signals);
    // The fetched column hides the function of the same name, hence the leading "::".
    QCOMPARE(::stored(r), stored);
    QCOMPARE(takeEvents(m_analytics), events);
}

// Property writes as QML makes them: "currentLX 1", "lightMeter 1", "sensitivity 12"; "other"
// marks the module as driven by another function; "refuse E5" makes the monitor refuse the next
// write of that code.
void TestLvLXSetting::setters_data()
{
    QTest::addColumn<QList<int>>("before"); // stored and loaded
    // Run in order, one action per string, all before the queue is waited for.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("events");

    const QList<int> off{0, 0, 5};
    const QList<int> on{1, 0, 5};
    // On goes out as 255, not 1. The event has the source app_in_use because no "other" step came
    // first.
    QTest::newRow("switched on: 255, on from the user")
        << off << strings({"currentLX 1"}) << "we2=255" << QList<int>{1, 0, 5}
        << "currentLX=true LightMeter=false Sensitivity=5" << strings({"lx_gen2|on|app_in_use|"});
    QTest::newRow("switched off: 0, off from the user")
        << on << strings({"currentLX 0"}) << "we2=0" << off
        << "currentLX=false LightMeter=false Sensitivity=5" << strings({"lx_gen2|off|app_in_use|"});
    // The "other" step makes the setter's task receive otherFunction as true, which selects the
    // source other_function. The write and the stored value are the same as for a user.
    QTest::newRow("switched on while another function drives it")
        << off << strings({"other", "currentLX 1"}) << "we2=255" << QList<int>{1, 0, 5}
        << "currentLX=true LightMeter=false Sensitivity=5"
        << strings({"lx_gen2|on|other_function|"});
    // The value asked for is the one held, so the setter queues no task: no write, no signal, no
    // event.
    QTest::newRow("the held state: nothing queued")
        << off << strings({"currentLX 0"}) << "" << off
        << "currentLX=false LightMeter=false Sensitivity=5" << QStringList();
    // setLightMeterState() returns before it queues anything while currentLX is held as false, so
    // the meter is neither written nor remembered for later.
    QTest::newRow("light meter while off: nothing queued, the value kept")
        << off << strings({"lightMeter 1"}) << "" << off
        << "currentLX=false LightMeter=false Sensitivity=5" << QStringList();
    QTest::newRow("light meter while on: 1, not reported")
        << on << strings({"lightMeter 1"}) << "we3=1" << QList<int>{1, 1, 5}
        << "currentLX=true LightMeter=true Sensitivity=5" << QStringList();
    // 12 is above the default maximum of 10. The module does not clamp, so 12 is written, held and
    // stored.
    QTest::newRow("sensitivity above the scale: written as it is")
        << off << strings({"sensitivity 12"}) << "we5=12" << QList<int>{0, 0, 12}
        << "currentLX=false LightMeter=false Sensitivity=12" << QStringList();
    // The write function returns false, so the one that holds and stores the value is not run: 5
    // stays in both places.
    QTest::newRow("a refused write keeps the value the monitor has, and stores nothing")
        << off << strings({"refuse E5", "sensitivity 3"}) << "we5!" << QList<int>{0, 0, 5}
        << "currentLX=false LightMeter=false Sensitivity=5" << QStringList();
}

void TestLvLXSetting::setters()
{
    QFETCH(QList<int>, before);
    QFETCH(QStringList, steps);
    QFETCH(QString, wire);
    QFETCH(QList<int>, after);
    QFETCH(QString, stored);
    QFETCH(QStringList, events);

    {
        const Rig earlier(*m_sims, kx57p);
        store(earlier, before.at(0), before.at(1), before.at(2));
    }
    Rig r(*m_sims, kx57p);
    for (const QString &step : std::as_const(steps)) {
        // The first word is the action, the second its argument. For "refuse" the argument is
        // parsed as hexadecimal, so "E5" means code 0xE5.
        const QStringList words = step.split(u' ');
        if (words.at(0) == QLatin1String("other"))
            r.model->setOtherFunctionTrigger(r.module, true);
        else if (words.at(0) == QLatin1String("refuse"))
            r.sim->failNext(words.at(1).toInt(nullptr, 16), true, 1);
        else if (words.at(0) == QLatin1String("currentLX"))
            r.module->setProperty("currentLX", words.at(1) == QLatin1String("1"));
        else if (words.at(0) == QLatin1String("lightMeter"))
            r.module->setProperty("lightMeterState", words.at(1) == QLatin1String("1"));
        else if (words.at(0) == QLatin1String("sensitivity"))
            r.module->setProperty("sensitivity", words.at(1).toInt());
        else
            QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
    }
    // The setters only queue their writes, so the traffic and the values are complete only after
    // this wait.
    r.settle();
    QCOMPARE(r.wire(), wire);
    QCOMPARE(values(r), after);
    QCOMPARE(::stored(r), stored);
    QCOMPARE(takeEvents(m_analytics), events);
}

// After a restore: the values loaded, then written in order, each signalled, and reported.
void TestLvLXSetting::applyValues_data()
{
    QTest::addColumn<bool>("onBefore"); // the state before the restore's load
    QTest::addColumn<QList<int>>("restored");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<bool>("skipLaunchTime");
    QTest::addColumn<QStringList>("events");

    // L.X. is on after the load, so the condition for skipping the launch time is not met.
    QTest::newRow("on") << false << QList<int>{1, 1, 7} << "we2=255 we3=1 we5=7" << false
                        << strings({"lx_gen2|on|restore_backup|"});
    // Off before the load and off after it: applyValues() sets the skip flag. The meter and the
    // sensitivity are written although L.X. is off, unlike in the setter.
    QTest::newRow("off before and after: meter and sensitivity written, no launch time")
        << false << QList<int>{0, 1, 3} << "we2=0 we3=1 we5=3" << true
        << strings({"lx_gen2|off|restore_backup|"});
    // loadSettings() has kept the earlier state, on, so the flag stays unset even though the event
    // is the same as in the row above.
    QTest::newRow("on before, off after: the launch time may count")
        << true << QList<int>{0, 0, 3} << "we2=0 we3=0 we5=3" << false
        << strings({"lx_gen2|off|restore_backup|"});
}

void TestLvLXSetting::applyValues()
{
    QFETCH(bool, onBefore);
    QFETCH(QList<int>, restored);
    QFETCH(QString, wire);
    QFETCH(bool, skipLaunchTime);
    QFETCH(QStringList, events);

    {
        const Rig earlier(*m_sims, kx57p);
        // Sets the state before the restore. Meter and sensitivity are fixed here because only
        // currentLX takes part in the launch-time decision.
        store(earlier, onBefore, false, 5);
    }
    Rig r(*m_sims, kx57p);
    // Replaces the settings behind the module's back, as a restored backup would. The module still
    // holds onBefore until the next line.
    store(r, restored.at(0), restored.at(1), restored.at(2));
    // The second load for this module. It copies onBefore aside before taking the restored state,
    // which applyValues() depends on.
    r.module->loadSettings();
    QCOMPARE(values(r), restored);
    const Spies spies(r.module);
    // applyValues() belongs on the queue thread, so it is posted rather than called. The lambda
    // refers to r, which outlives it because settle() waits below.
    r.model->dispatch()->post(nullptr, QString(), [&r] { r.module->applyValues(); });
    r.settle();
    QCOMPARE(r.wire(), wire);
    // Each signal comes once even where the value is unchanged, as in the row that is off before
    // and after.
    QCOMPARE(spies.counts(), (QList<int>{1, 1, 1}));
    QCOMPARE(r.model->skipApplyValuesWithLaunchTime(r.module), skipLaunchTime);
    QCOMPARE(takeEvents(m_analytics), events);
}

void TestLvLXSetting::exitEvent_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QStringList>("events");
    // Leaving the application ends the period of use, so a state held as on is reported as off.
    QTest::newRow("on: reported off at exit") << true << strings({"lx_gen2|off|app_exit|"});
    QTest::newRow("off: nothing") << false << QStringList();
}

void TestLvLXSetting::exitEvent()
{
    QFETCH(bool, on);
    QFETCH(QStringList, events);
    {
        const Rig earlier(*m_sims, kx57p);
        store(earlier, on, false, 5);
    }
    Rig r(*m_sims, kx57p);
    // Works from the held value alone, so no read of the monitor and no wait for the queue is
    // needed before the comparison.
    r.module->fireExitEvent();
    QCOMPARE(takeEvents(m_analytics), events);
}

// A colour-mode change re-reads the monitor at once (no periodic cycle runs here) and keeps what
// it found under the new mode's keys only.
void TestLvLXSetting::colorModeChangeReadsAtOnce()
{
    Rig r(*m_sims, kx57p);
    r.model->setColorMode(r.model->getColorModeByName(QStringLiteral("Cinema")));
    r.settle();
    // The key prefix follows the model's current mode with no call to the module in between.
    QCOMPARE(
        r.module->lxSettingKey(QStringLiteral("currentLX")), QStringLiteral("Cinema/currentLX"));
    QVERIFY(!r.module->currentLX());

    // Only 0xE2 and 0xE5 change. 0xE3 stays 0, which matters for the stored values checked below.
    r.sim->setValue(0xE2, 255);
    r.sim->setValue(0xE5, 9);
    // Drops the traffic of the switch to Cinema, so that the text starts with the write of the
    // next mode.
    r.clearWire();
    r.model->setColorMode(r.model->getColorModeByName(QStringLiteral("sRGB")));
    r.settle();
    // The mode is written on 0xDC first and the module's reads come last. What may lie between
    // them is left open by comparing only the two ends.
    QVERIFY(r.wire().startsWith(QStringLiteral("wdc=")));
    QVERIFY2(
        r.wire().endsWith(QStringLiteral(" re2=255/255 re3=0/1 re5=9/10")), qPrintable(r.wire()));
    QVERIFY(r.module->currentLX());
    // No LightMeter here: the read gave 0, equal to the held false, and readLightMeter() returns
    // before storing an unchanged value.
    QCOMPARE(stored(r), QStringLiteral("currentLX=true Sensitivity=9"));
    QSettings settings;
    // Under Cinema the monitor was off as held, so nothing was stored there, and the change found
    // under sRGB must not have ended up there either.
    QVERIFY(!settings.contains(r.settingKey(QStringLiteral("Cinema/currentLX"))));

    // Loading reads the current mode's keys only.
    r.model->setColorMode(r.model->getColorModeByName(QStringLiteral("Cinema")));
    r.settle();
    QVERIFY(r.module->currentLX());
    // Cinema now says false while the sRGB key still says true, so the result after loading shows
    // which of the two was read.
    settings.setValue(r.settingKey(QStringLiteral("Cinema/currentLX")), false);
    r.module->loadSettings();
    QVERIFY(!r.module->currentLX());
}

// QML writes on the main thread while the reader runs on the monitor's queue; run under
// ThreadSanitizer too. At the end the module holds what the monitor holds.
void TestLvLXSetting::writersDuringSync()
{
    Rig r(*m_sims, kx57p);
    r.startSyncLoop();
    for (int i = 0; i < 300; ++i) {
        // The values are picked to change often: the state alternates, the sensitivity runs
        // through 0 to 10, and the meter is asked on every third time.
        r.module->setCurrentLX(i % 2 == 0);
        r.module->setSensitivity(i % 11);
        r.module->setLightMeterState(i % 3 == 0);
        r.module->takePropertySnapshot();
        // Six short pauses, at 0, 50 and so on up to 250, let the event loop run and the queue
        // catch up between bursts of writes.
        if (i % 50 == 0)
            QTest::qWait(1);
    }
    // Waits until the reader has completed at least 11 passes, so that the test does not pass with
    // the loop barely started.
    QTRY_VERIFY(r.loopPasses > 10);
    r.stopSyncLoop();
    // One more pass after the loop has ended. If the state is off by then it reads 0xE2 only, so
    // the meter and sensitivity compared below rest on the setters and earlier passes.
    QVERIFY(r.sync());
    QCOMPARE(r.module->currentLX(), r.sim->value(0xE2) != 0);
    QCOMPARE(r.module->sensitivity(), r.sim->value(0xE5));
    QCOMPARE(r.module->lightMeterState(), r.sim->value(0xE3) != 0);
}

// Inside the series' own model: each change of currentLX makes the picture module read 0x10
// right behind it, before any periodic cycle. The monitor's brightness follows its light sensor
// while L.X. is on.
void TestLvLXSetting::brightnessReadsAtOnce_data()
{
    QTest::addColumn<QString>("by");
    QTest::addColumn<QString>("wire"); // the start of the model's traffic
    QTest::addColumn<int>("brightness");

    QTest::newRow("the setter") << "setter"
                                << "we2=255 r10=45/100" << 45;
    // currentLX is signalled right after 0xE2 is read, yet 0x10 comes last: the two sub-tasks of
    // the running batch go first.
    QTest::newRow("a sync that finds it switched on")
        << "sync"
        << "re2=255/255 re3=0/1 re5=5/10 r10=45/100" << 45;
    // Nothing but the state stored: the others are written with the module's defaults.
    QTest::newRow("a restore") << "apply"
                               << "we2=255 we3=0 we5=0 r10=45/100" << 45;
}

void TestLvLXSetting::brightnessReadsAtOnce()
{
    QFETCH(QString, by);
    QFETCH(QString, wire);
    QFETCH(int, brightness);

    const std::unique_ptr<LvMonitorModel> monitor = openSeriesModel(*m_sims, kx57p);
    QVERIFY(monitor);
    auto *module = monitor->property("lxSetting").value<LvLXSetting *>();
    QObject *picture = plainPicture(*monitor);
    QVERIFY(module && picture);
    SimMonitor *sim = m_sims->monitor(kx57p);
    // Set before L.X. is switched on. The monitor then takes 45 as its brightness, which the
    // picture module can learn only by reading.
    sim->setValue(SimMonitor::LightSensor, 45);
    const QSharedPointer<VcpChannel> channel = m_sims->tracedChannel(kx57p);

    if (by == QLatin1String("setter")) {
        module->setCurrentLX(true);
    } else if (by == QLatin1String("sync")) {
        sim->setValue(0xE2, 255);
        // Drops the traffic so far, so that the text begins with this batch's read of 0xE2.
        channel->clearTrace();
        postBatch(*monitor, module);
    } else {
        // The full key is spelled out because there is no Rig here to build it: model, serial
        // number, section, then the colour mode and name from lxSettingKey().
        QSettings().setValue(QStringLiteral("%1/%2/LXSetting/%3")
                                 .arg(monitor->modelName(), monitor->serialNumber(),
                                     module->lxSettingKey(QStringLiteral("currentLX"))),
            true);
        module->loadSettings();
        // The lambda keeps a bare pointer to the module, which is valid because settleQueue()
        // below waits while the model still exists.
        monitor->dispatch()->post(nullptr, QString(), [module] { module->applyValues(); });
    }
    QVERIFY(settleQueue(*monitor));
    const QString traffic = SimMonitors::wire(channel, monitor.get());
    // The added space makes the last number end there: "r10=45/100" would otherwise match
    // "r10=45/1000" as well.
    QVERIFY2(traffic.startsWith(wire + u' '), qPrintable(traffic));
    QCOMPARE(picture->property("displayBrightness").toInt(), brightness);
    QVERIFY(module->currentLX());
    // The switch-on is reported here too, but the events are not under test, so they are taken and
    // dropped.
    takeEvents(m_analytics);
}

// Supplies a main() with a core application, without a GUI. The waits in these tests need its
// event loop.
QTEST_GUILESS_MAIN(TestLvLXSetting)
#include "tst_lvlxsetting.moc"
