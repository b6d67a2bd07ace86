/*
 * Checks the night-hours protection on a simulated monitor: what it reads and writes as VCP 0xD1
 * (the mode) and 0xD0 (the level), what it stores per colour mode and which analytics events it
 * reports. Most tests first store a state and level in the settings, then build the rig, whose
 * module loads them. They act through a sync pass, a property, a key or a restore, and compare the
 * wire and the events. Events are taken out as they are read, so a bare takeEvents() call discards
 * those of the preparation.
 */
#include "lvnightprotection.h"

#include "eyecaretesting.h"
#include "logcapture.h"

#include <QKeyEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using Rig = EyeCareRig<LvNightProtection>;
using State = LvNightProtection::NightHourState;

namespace {

const QString kx57p = QStringLiteral("DP-3");
const QKeyCombination decreaseKey(Qt::ControlModifier, Qt::Key_Down);
const QKeyCombination increaseKey(Qt::ControlModifier, Qt::Key_Up);

// The module's key of the monitor's current colour mode, as the settings hold it.
QString modeKey(const Rig &r, const char *key)
{
    return r.settingKey(r.model->colorMode()->name() + u'/' + QLatin1String(key));
}

// State and level stored for the colour mode the fixture's monitors start in, loaded by the rig.
void store(const SimMonitors &sims, const QString &connector, State state, int level)
{
    const MonitorInfoPtr info = sims.info(connector);
    LvMonitorModel model(nullptr, info);
    const QString group
        = QStringLiteral("%1/%2/NightProtection/%3/")
              .arg(info->modelName(), info->serialNumber(), model.colorMode()->name());
    QSettings settings;
    settings.setValue(group + QStringLiteral("state"), int(state));
    settings.setValue(group + QStringLiteral("level"), level);
}

// The shortcuts registered as the model registers them, bound to their keys and switched on.
void bindShortcuts(const Rig &r)
{
    r.model->registerModuleShortcuts();
    r.model->registerShortcutKeys(LvShortcutAction::NightProtection_Decrease, {decreaseKey});
    r.model->registerShortcutKeys(LvShortcutAction::NightProtection_Increase, {increaseKey});
    // The list is kept in a constant of its own, so the loop runs over a stable copy and does not
    // detach it.
    const QList<LvShortcutAction *> actions = r.model->shortcutActions();
    for (LvShortcutAction *action : actions)
        action->setActive(true);
}

} // namespace

// The night-hours protection on the series' simulated monitors: VCP 0xD1 and 0xD0 on the wire,
// its settings per colour mode, its events off the analytics hub, its keys through the model.
class TestLvNightProtection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void reads_data();
    void reads();
    void writes_data();
    void writes();
    void shortcuts_data();
    void shortcuts();
    void widgetChangeReportedAtClose();
    void autoSwitchStartTime();
    void applyValues_data();
    void applyValues();
    void seriesModelTypedProperty();

private:
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
};

void TestLvNightProtection::initTestCase()
{
    QVERIFY(startEyeCareTest(QStringLiteral("LvNightProtectionTest"), m_analytics));
}

void TestLvNightProtection::init()
{
    resetEyeCareTest(m_sims, m_analytics);
}

// The monitor's own buttons: the codes changed from the outside, then one periodic pass.
void TestLvNightProtection::reads_data()
{
    // Whether the pass counts as the first connection. In the rows below, events then carry
    // first_launch as their trigger instead of app_sync.
    QTest::addColumn<bool>("firstTime");
    QTest::addColumn<int>("held"); // the state loaded before the pass, level 5 with it
    QTest::addColumn<int>("monitor"); // VCP 0xD1; -1: the read fails
    QTest::addColumn<int>("monitorLevel"); // VCP 0xD0
    // The expected traffic in order: "rd1=2/7" is a read of 0xD1 that gave 2, and "rd1!" one that
    // failed. The part after the slash is 7 for 0xD1 and 10 for 0xD0 in every row.
    QTest::addColumn<QString>("wire");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("level");
    // An event reads "function|action|trigger|level". The level is filled in for on and
    // on_update_setting and left empty for off and auto_switch.
    QTest::addColumn<QStringList>("events");

    QTest::newRow("2 reads as Auto, the level after it")
        << false << int(State::Off) << 2 << 5 << "rd1=2/7 rd0=5/10" << int(State::Auto) << 5
        << strings({"night_hours_protection|auto_switch|app_sync|"});
    // The mode is read and reported before the level is, so the first event still carries the
    // loaded 5. The 7 follows in an event of its own.
    QTest::newRow("1 reads as On: on, then the new level reported")
        << false << int(State::Off) << 1 << 7 << "rd1=1/7 rd0=7/10" << int(State::On) << 7
        << strings({"night_hours_protection|on|app_sync|5",
               "night_hours_protection|on_update_setting|app_sync|7"});
    QTest::newRow("0 reads as Off: off without parameters, the level read and not reported")
        << false << int(State::On) << 0 << 7 << "rd1=0/7 rd0=7/10" << int(State::Off) << 7
        << strings({"night_hours_protection|off|app_sync|"});
    // The level stays at 5 here, which leaves the mode change as the only thing to report.
    QTest::newRow("an unknown 7 reads as Auto")
        << false << int(State::On) << 7 << 5 << "rd1=7/7 rd0=5/10" << int(State::Auto) << 5
        << strings({"night_hours_protection|auto_switch|app_sync|"});
    QTest::newRow("a level changed under Auto is not reported")
        << false << int(State::Auto) << 2 << 9 << "rd1=2/7 rd0=9/10" << int(State::Auto) << 9
        << QStringList();
    // The monitor holds level 9, yet the module keeps 5: after the failed first read the pass does
    // not go on to 0xD0.
    QTest::newRow("a failed read of the mode: nothing changes, the level not read")
        << false << int(State::On) << -1 << 9 << "rd1!" << int(State::On) << 5 << QStringList();
    QTest::newRow("first connection with Off: nothing reported, the monitor's level shown")
        << true << int(State::Off) << 0 << 9 << "rd1=0/7 rd0=9/10" << int(State::Off) << 9
        << QStringList();
    QTest::newRow("held Off, the level changed on the monitor: read, not reported")
        << false << int(State::Off) << 0 << 3 << "rd1=0/7 rd0=3/10" << int(State::Off) << 3
        << QStringList();
    // State and level are the same as those loaded, so nothing changes and no stateChanged is
    // expected. The event is sent all the same, because on a first connection an active protection
    // is reported as such.
    QTest::newRow("first connection with the held On: on from the first launch")
        << true << int(State::On) << 1 << 5 << "rd1=1/7 rd0=5/10" << int(State::On) << 5
        << strings({"night_hours_protection|on|first_launch|5"});
    QTest::newRow("first connection with Auto: the automatic switching from the first launch")
        << true << int(State::Off) << 2 << 5 << "rd1=2/7 rd0=5/10" << int(State::Auto) << 5
        << strings({"night_hours_protection|auto_switch|first_launch|"});
}

void TestLvNightProtection::reads()
{
    QFETCH(bool, firstTime);
    QFETCH(int, held);
    QFETCH(int, monitor);
    QFETCH(int, monitorLevel);
    QFETCH(QString, wire);
    QFETCH(int, state);
    QFETCH(int, level);
    QFETCH(QStringList, events);

    // The level is 5 in every row, so any other level afterwards must have come from the monitor.
    store(*m_sims, kx57p, State(held), 5);
    Rig r(*m_sims, kx57p);
    QVERIFY(r.module->nightProtectionEnable());
    // Connected after the rig has loaded the settings, so it counts only changes made by the sync
    // pass.
    QSignalSpy stateSpy(r.module, &LvNightProtection::stateChanged);
    if (monitor < 0)
        r.sim->failNext(0xD1, false, 1);
    else
        r.sim->setValue(0xD1, monitor);
    // Set for the failing row too: only a differing level on the monitor can show that it was not
    // read.
    r.sim->setValue(0xD0, monitorLevel);

    QVERIFY(r.sync(firstTime));
    QCOMPARE(r.wire(), wire);
    QCOMPARE(int(r.module->state()), state);
    QCOMPARE(r.module->level(), level);
    QCOMPARE(stateSpy.count(), state == held ? 0 : 1);
    // What was read from the monitor is stored for the current colour mode as well. In the failing
    // row the stored values must still be the loaded ones.
    QCOMPARE(QSettings().value(modeKey(r, "state")).toInt(), state);
    QCOMPARE(QSettings().value(modeKey(r, "level")).toInt(), level);
    QCOMPARE(takeEvents(m_analytics), events);
}

// Property writes as the widget makes them; each task reports its own mode change.
void TestLvNightProtection::writes_data()
{
    QTest::addColumn<int>("held"); // state loaded, level 5 with it
    QTest::addColumn<QString>("property");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("Off writes 0") << int(State::On) << "state" << int(State::Off) << "wd1=0"
                                  << strings({"night_hours_protection|off|app_in_use|"});
    QTest::newRow("On writes 1, on with the level")
        << int(State::Off) << "state" << int(State::On) << "wd1=1"
        << strings({"night_hours_protection|on|app_in_use|5"});
    QTest::newRow("Auto writes 2, the automatic switching")
        << int(State::Off) << "state" << int(State::Auto) << "wd1=2"
        << strings({"night_hours_protection|auto_switch|app_in_use|"});
    // Setting the value already held must not reach the wire or the events. The same is checked
    // for the level in the last row.
    QTest::newRow("the held state: nothing")
        << int(State::On) << "state" << int(State::On) << "" << QStringList();
    // The level reaches the monitor at once but is not reported, since a slider passes through
    // many values. The event comes when the widget closes.
    QTest::newRow("level 10 written, not reported")
        << int(State::On) << "level" << 10 << "wd0=10" << QStringList();
    QTest::newRow("level 1 written") << int(State::On) << "level" << 1 << "wd0=1" << QStringList();
    // The accepted range is 1 to 10. This row and the next go one step past either end, where the
    // value is dropped and not clamped, as a clamped value would show up as a write.
    QTest::newRow("level 0 refused") << int(State::On) << "level" << 0 << "" << QStringList();
    QTest::newRow("level 11 refused") << int(State::On) << "level" << 11 << "" << QStringList();
    QTest::newRow("the held level: nothing")
        << int(State::On) << "level" << 5 << "" << QStringList();
}

void TestLvNightProtection::writes()
{
    QFETCH(int, held);
    QFETCH(QString, property);
    QFETCH(int, value);
    QFETCH(QString, wire);
    QFETCH(QStringList, events);

    store(*m_sims, kx57p, State(held), 5);
    Rig r(*m_sims, kx57p);
    // Goes through the property system by name, so state and level can share one test body. The
    // int is converted to the enumeration for the state.
    r.module->setProperty(qPrintable(property), value);
    r.settle();
    QCOMPARE(r.wire(), wire);
    QCOMPARE(takeEvents(m_analytics), events);
    // An empty wire means the value was refused or already held. A refused 0 or 11 never becomes
    // the property's value, so the comparison is made only after a write.
    if (!wire.isEmpty()) {
        QCOMPARE(r.module->property(qPrintable(property)).toInt(), value);
        QCOMPARE(QSettings().value(modeKey(r, qPrintable(property))).toInt(), value);
    }
}

// Real key events through the model's key handling.
void TestLvNightProtection::shortcuts_data()
{
    QTest::addColumn<int>("held"); // state loaded
    QTest::addColumn<int>("level"); // level loaded
    QTest::addColumn<bool>("increase");
    QTest::addColumn<bool>("autoRepeat");
    // Whether the model claims the key. This is separate from writing: at the end of the range the
    // key is claimed although nothing is sent.
    QTest::addColumn<bool>("handled");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<int>("levelAfter");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("Off: not handled, nothing queued")
        << int(State::Off) << 5 << true << false << false << "" << 5 << QStringList();
    // One step up from 10 would be 11, which is out of range. The key still counts as handled
    // because the protection is on.
    QTest::newRow("On at 10, increase: handled, nothing written")
        << int(State::On) << 10 << true << false << true << "" << 10 << QStringList();
    QTest::newRow("On at 1, decrease: handled, level 0 refused")
        << int(State::On) << 1 << false << false << true << "" << 1 << QStringList();
    // A key press has no closing widget to report it later, so the event is sent with the change
    // and carries the new level: 5 + 1 = 6.
    QTest::newRow("On at 5, increase: 6 written and reported by the task")
        << int(State::On) << 5 << true << false << true << "wd0=6" << 6
        << strings({"night_hours_protection|on_update_setting|app_in_use|6"});
    QTest::newRow("Auto at 5, decrease: 4 written")
        << int(State::Auto) << 5 << false << false << true << "wd0=4" << 4
        << strings({"night_hours_protection|on_update_setting|app_in_use|4"});
    // Same state and level as the row that writes 6. Only the repeat flag differs, so it alone is
    // the reason for the refusal.
    QTest::newRow("a held key's repeat: not handled")
        << int(State::On) << 5 << true << true << false << "" << 5 << QStringList();
}

void TestLvNightProtection::shortcuts()
{
    QFETCH(int, held);
    QFETCH(int, level);
    QFETCH(bool, increase);
    QFETCH(bool, autoRepeat);
    QFETCH(bool, handled);
    QFETCH(QString, wire);
    QFETCH(int, levelAfter);
    QFETCH(QStringList, events);

    store(*m_sims, kx57p, State(held), level);
    Rig r(*m_sims, kx57p);
    bindShortcuts(r);
    const QKeyCombination key = increase ? increaseKey : decreaseKey;
    // Built by hand with the repeat flag as its last argument and passed straight to the model, so
    // no window or keyboard focus is needed.
    const QKeyEvent event(
        QEvent::KeyPress, key.key(), key.keyboardModifiers(), QString(), autoRepeat);
    QCOMPARE(r.model->handleKeyEvent(event), handled);
    r.settle();
    QCOMPARE(r.wire(), wire);
    QCOMPARE(r.module->level(), levelAfter);
    QCOMPARE(takeEvents(m_analytics), events);
}

// The widget's slider reports nothing by itself; its closing reports the level against the
// snapshot taken when it opened. Off reports no level change.
void TestLvNightProtection::widgetChangeReportedAtClose()
{
    store(*m_sims, kx57p, State::On, 5);
    Rig r(*m_sims, kx57p);
    // Keeps level 5 as the value to compare with. The later call finds 8 against it and reports
    // the new level, not the difference.
    r.module->takePropertySnapshot();
    r.module->setLevel(8);
    r.settle();
    QCOMPARE(r.wire(), QStringLiteral("wd0=8"));
    QCOMPARE(takeEvents(m_analytics), QStringList());
    // The event is still expected with app_in_use as its trigger, although a source is passed
    // here.
    r.module->fireUpdateSettingEvent(LvDataCollection::SOURCE_SYNC);
    QCOMPARE(takeEvents(m_analytics),
        strings({"night_hours_protection|on_update_setting|app_in_use|8"}));

    r.module->setState(State::Off);
    r.settle();
    // Discards the off event, so the checks below see only what the level change and the exit
    // bring.
    takeEvents(m_analytics);
    r.module->takePropertySnapshot();
    r.module->setLevel(3);
    r.settle();
    // The level did change against the snapshot, but while the protection is off a level has no
    // effect worth reporting.
    r.module->fireUpdateSettingEvent();
    QCOMPARE(takeEvents(m_analytics), QStringList());
    // Leaving the program reports an off only for a protection that was in use, and this one is
    // already off.
    r.module->fireExitEvent();
    QCOMPARE(takeEvents(m_analytics), QStringList());
}

// Switching to Auto keeps a start time already stored and stores one only when none is; the Auto
// period then counts as on time at the exit's off event.
void TestLvNightProtection::autoSwitchStartTime()
{
    Rig r(*m_sims, kx57p);
    const QString startKey = r.settingKey(QStringLiteral("dataCollection/startTime"));
    // One hour back, so a start time stored anew could not be confused with the one kept.
    const QDateTime earlier = QDateTime::currentDateTime().addSecs(-3600);
    QSettings().setValue(startKey, earlier);
    r.module->setState(State::Auto);
    r.settle();
    QCOMPARE(QSettings().value(startKey).toDateTime(), earlier);
    QCOMPARE(takeEvents(m_analytics), strings({"night_hours_protection|auto_switch|app_in_use|"}));

    r.module->setState(State::Off);
    r.settle();
    // Switching off ends the period and removes its start time. That creates the second case,
    // where Auto finds none and has to store one.
    QVERIFY(!QSettings().contains(startKey));
    takeEvents(m_analytics);
    r.module->setState(State::Auto);
    r.settle();
    const QDateTime stored = QSettings().value(startKey).toDateTime();
    QVERIFY(stored.isValid());
    // The exact moment is unknown to the test, so a minute is allowed for slow machines.
    QVERIFY(stored.secsTo(QDateTime::currentDateTime()) < 60);
    QCOMPARE(takeEvents(m_analytics), strings({"night_hours_protection|auto_switch|app_in_use|"}));

    r.module->fireExitEvent();
    QCOMPARE(takeEvents(m_analytics), strings({"night_hours_protection|off|app_exit|"}));
}

void TestLvNightProtection::applyValues_data()
{
    QTest::addColumn<int>("before"); // the state held when the settings were loaded
    QTest::addColumn<int>("restored");
    QTest::addColumn<QString>("wire");
    // Expected to be true only where Off is restored over a held Off. Any other combination either
    // ends an active period or starts one.
    QTest::addColumn<bool>("skipLaunchTime");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("On: written, on from the restore")
        << int(State::Off) << int(State::On) << "wd1=1 wd0=4" << false
        << strings({"night_hours_protection|on|restore_backup|4"});
    // Mode and level are both written even for Off, the mode first, so the monitor ends up with
    // the whole restored state.
    QTest::newRow("Off after Off: no launch time, off from the restore")
        << int(State::Off) << int(State::Off) << "wd1=0 wd0=4" << true
        << strings({"night_hours_protection|off|restore_backup|"});
    QTest::newRow("Off after On: off from the restore")
        << int(State::On) << int(State::Off) << "wd1=0 wd0=4" << false
        << strings({"night_hours_protection|off|restore_backup|"});
    QTest::newRow("Auto: the automatic switching from the restore")
        << int(State::Off) << int(State::Auto) << "wd1=2 wd0=4" << false
        << strings({"night_hours_protection|auto_switch|restore_backup|"});
}

void TestLvNightProtection::applyValues()
{
    QFETCH(int, before);
    QFETCH(int, restored);
    QFETCH(QString, wire);
    QFETCH(bool, skipLaunchTime);
    QFETCH(QStringList, events);

    store(*m_sims, kx57p, State(before), 4);
    Rig r(*m_sims, kx57p);
    store(*m_sims, kx57p, State(restored), 4);
    // The module still holds the earlier state when the new settings are loaded. That is what lets
    // it tell "Off after On" from "Off after Off", which are otherwise the same restore.
    r.module->loadSettings();
    takeEvents(m_analytics);
    QSignalSpy stateSpy(r.module, &LvNightProtection::stateChanged);
    QSignalSpy levelSpy(r.module, &LvNightProtection::levelChanged);
    LogCapture log(QtInfoMsg);
    // Runs on the monitor's queue, not on the test's thread. The lambda refers to the rig, so
    // settle() must finish the task before the rig goes out of scope.
    r.model->dispatch()->post(nullptr, QString(), [&r] { r.module->applyValues(); });
    r.settle();
    QCOMPARE(r.wire(), wire);
    // Both signals come exactly once, even where Off replaces Off and although the level is 4
    // before and after: a restore announces its values without comparing them.
    QCOMPARE(stateSpy.count(), 1);
    QCOMPARE(levelSpy.count(), 1);
    QCOMPARE(r.model->skipApplyValuesWithLaunchTime(r.module), skipLaunchTime);
    QCOMPARE(takeEvents(m_analytics), events);
    // The restore's level line has always carried this tag.
    QCOMPARE(log.messages().filter(QStringLiteral("apply Night Hours Protection level:")),
        QStringList{QStringLiteral("[LvLowBlueLight] apply Night Hours Protection level: 4")});
}

// The series' model makes the module as a typed property, with its feature on for every model.
void TestLvNightProtection::seriesModelTypedProperty()
{
    // Set before the model is opened and with no settings stored by this test, so State::On must
    // come from the monitor.
    m_sims->monitor(QStringLiteral("DP-2"))->setValue(0xD1, 1);
    const std::unique_ptr<LvMonitorModel> monitor
        = openSeriesModel(*m_sims, QStringLiteral("DP-2"));
    QVERIFY(monitor);
    // The cast succeeds only if the property holds this very class or one derived from it;
    // otherwise the result is null and the next check fails.
    auto *module = monitor->property("nightProtection").value<LvNightProtection *>();
    QVERIFY(module);
    QVERIFY(module->nightProtectionEnable());
    QCOMPARE(module->state(), State::On);
    QCOMPARE(module->level(), 5);
}

QTEST_GUILESS_MAIN(TestLvNightProtection)
#include "tst_lvnightprotection.moc"
