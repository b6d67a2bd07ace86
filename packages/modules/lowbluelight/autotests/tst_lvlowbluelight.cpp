#include "lvlowbluelight.h"

#include "eyecaretesting.h"
#include "weathertesting.h"
#include "lvvcpnode.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using Rig = EyeCareRig<LvLowBlueLight>;

namespace {

// The level stored for the monitor in the colour mode of that name.
QVariant storedLevel(const Rig &r, const QString &colorMode)
{
    return QSettings().value(r.settingKey(colorMode + QStringLiteral("/level")));
}

// The writes of 0x19 in a trace.
QString writes(const QSharedPointer<VcpChannel> &channel)
{
    QStringList out = SimMonitors::wire(channel->trace()).split(u' ');
    out.removeIf([](const QString &entry) { return !entry.startsWith(u"w19"); });
    return out.join(u' ');
}

QString currentMode(const LvMonitorModel *model)
{
    return model->colorMode() ? model->colorMode()->name() : QString();
}

bool selectColorMode(LvMonitorModel *model, const QString &name)
{
    LvVCPNode *node = model->getColorModeByName(name);
    if (!node)
        return false;
    model->setColorMode(node);
    return QTest::qWaitFor([&] { return model->colorMode() == node; }, 10000);
}

// The manual times as the page applies them: the four values, then the function started.
void applyTimes(LvWeather *weather, const QString &sunrise, const QString &sunset)
{
    const QTime rise = QTime::fromString(sunrise, u"hh:mm"_qs);
    const QTime set = QTime::fromString(sunset, u"hh:mm"_qs);
    weather->setManualSunRiseHour(rise.hour());
    weather->setManualSunRiseMinute(rise.minute());
    weather->setManualSunSetHour(set.hour());
    weather->setManualSunSetMinute(set.minute());
    weather->startCircadianFunction();
}

// The manual pair a weather object shows, "hh:mm-hh:mm".
QString shownTimes(const LvWeather *weather)
{
    return QTime(weather->manualSunRiseHour(), weather->manualSunRiseMinute()).toString(u"hh:mm"_qs)
        + u'-'
        + QTime(weather->manualSunSetHour(), weather->manualSunSetMinute()).toString(u"hh:mm"_qs);
}

} // namespace

// The low-blue-light module on the series' simulated monitors: VCP 0x19 on the wire, its level in
// the monitor's group per colour mode, the circadian state in the application's settings, its
// events off the analytics hub.
class TestLvLowBlueLight : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void schemaType_data();
    void schemaType();
    void script_data();
    void script();
    void levelPerColorMode();
    void applyValues_data();
    void applyValues();
    void exitEvent();
    void followsSchedule();
    void circadianSharedWhileRunning_data();
    void circadianSharedWhileRunning();
    void manualTimesSharedWhileRunning_data();
    void manualTimesSharedWhileRunning();

private:
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
};

void TestLvLowBlueLight::initTestCase()
{
    QVERIFY(startEyeCareTest(QStringLiteral("LvLowBlueLightTest"), m_analytics));
    // No forecast key and no position: the automatic mode stays where it is.
    LvWeather::setServiceKey(QString());
    LvWeather::setClock([] { return testClock().get(); });
}

void TestLvLowBlueLight::init()
{
    resetEyeCareTest(m_sims, m_analytics);
    testClock().set(local("2024-06-21T12:00:00"));
}

void TestLvLowBlueLight::schemaType_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("event");

    QTest::newRow("KX53N: normal") << "DP-2" << QString() << int(LvLowBlueLight::LowBlueLightNormal)
                                   << "low_blue_light|on|app_in_use|3";
    QTest::newRow("KX57P: plus") << "DP-3" << QString() << int(LvLowBlueLight::LowBlueLightPlus)
                                 << "low_blue_light_plus|on|app_in_use|3";
    QTest::newRow("PLUS in capitals: plus")
        << "DP-2"
        << "lowbluelight_plus_ext.xml" << int(LvLowBlueLight::LowBlueLightPlus)
        << "low_blue_light_plus|on|app_in_use|3";
    QTest::newRow("Normal in mixed case: normal")
        << "DP-3"
        << "lowbluelight_normal_ext.xml" << int(LvLowBlueLight::LowBlueLightNormal)
        << "low_blue_light|on|app_in_use|3";
    QTest::newRow("another text: unsupported, the write still goes out")
        << "DP-2"
        << "lowbluelight_off_ext.xml" << int(LvLowBlueLight::LowBlueLightNotSupport)
        << "low_blue_light|on|app_in_use|3";
    QTest::newRow("no row: unsupported")
        << "DP-2"
        << "no_lowbluelight_ext.xml" << int(LvLowBlueLight::LowBlueLightNotSupport)
        << "low_blue_light|on|app_in_use|3";
}

void TestLvLowBlueLight::schemaType()
{
    QFETCH(QString, connector);
    QFETCH(QString, ext);
    QFETCH(int, type);
    QFETCH(QString, event);

    Rig r(*m_sims, connector, ext.isEmpty() ? QByteArray() : fixture(ext));
    QCOMPARE(int(r.module->type()), type);
    const bool supported = type != LvLowBlueLight::LowBlueLightNotSupport;
    QCOMPARE(r.module->lowBlueLightEnable(), supported);
    QCOMPARE(r.sync(), supported);
    r.clearWire();
    r.module->setLevel(3);
    r.settle();
    QCOMPARE(r.wire(), QStringLiteral("w19=3"));
    QCOMPARE(takeEvents(m_analytics), QStringList{event});
    // Unsupported: nothing at exit, nothing applied.
    r.module->fireExitEvent();
    QCOMPARE(takeEvents(m_analytics).size(), supported ? 1 : 0);
}

// A small script per row: "level N" sets the property and waits for its write; "circadian on" and
// "circadian off" set the circadian state; "sync" is one periodic pass ("sync first" on a first
// connection); "monitor N" puts N in 0x19; "failread" fails the next read; "snapshot" and "close"
// are the widget opening and closing.
void TestLvLowBlueLight::script_data()
{
    QTest::addColumn<bool>("circadian"); // stored before the module is made
    QTest::addColumn<int>("monitor"); // 0x19 at the start
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("state");
    QTest::addColumn<int>("level");
    QTest::addColumn<QVariant>("stored");

    QTest::newRow("circadian on with level 0: on")
        << false << 0 << strings({"circadian on"}) << ""
        << strings({"low_blue_light|on|app_in_use|0", "circadian_mode|on|app_in_use|auto"}) << true
        << 0 << QVariant();
    QTest::newRow("circadian off with level 0: off without parameters, then circadian off")
        << true << 0 << strings({"circadian off"}) << ""
        << strings({"low_blue_light|off|app_in_use|", "circadian_mode|off|app_in_use|"}) << false
        << 0 << QVariant();
    QTest::newRow("circadian off with level 2: only the circadian event")
        << true << 2 << strings({"sync", "circadian off"}) << "r19=2/10"
        << strings(
               {"low_blue_light|on_update_setting|app_sync|2", "circadian_mode|off|app_in_use|"})
        << true << 2 << QVariant(2);
    QTest::newRow("level 0 to 3: one on event")
        << false << 0 << strings({"level 3"}) << "w19=3"
        << strings({"low_blue_light|on|app_in_use|3"}) << true << 3 << QVariant(3);
    QTest::newRow("3 to 4: nothing until the widget closes")
        << false << 0 << strings({"level 3", "snapshot", "level 4", "close"}) << "w19=3 w19=4"
        << strings(
               {"low_blue_light|on|app_in_use|3", "low_blue_light|on_update_setting|app_in_use|4"})
        << true << 4 << QVariant(4);
    QTest::newRow("back to 0: off without parameters")
        << false << 0 << strings({"level 3", "level 0"}) << "w19=3 w19=0"
        << strings({"low_blue_light|on|app_in_use|3", "low_blue_light|off|app_in_use|"}) << false
        << 0 << QVariant(0);
    QTest::newRow("the held level: nothing queued")
        << false << 0 << strings({"level 0"}) << "" << QStringList() << false << 0 << QVariant();
    QTest::newRow("a sync reading the held level with circadian on: nothing")
        << true << 0 << strings({"sync"}) << "r19=0/10" << QStringList() << true << 0 << QVariant();
    QTest::newRow("first connection, circadian on, 2 read: both on from the first launch")
        << true << 2 << strings({"sync first"}) << "r19=2/10"
        << strings({"circadian_mode|on|first_launch|auto", "low_blue_light|on|first_launch|2"})
        << true << 2 << QVariant(2);
    QTest::newRow("first connection, circadian off, 0 read: nothing")
        << false << 0 << strings({"sync first"}) << "r19=0/10" << QStringList() << false << 0
        << QVariant();
    QTest::newRow("the monitor switched the filter on")
        << false << 0 << strings({"monitor 4", "sync"}) << "r19=4/10"
        << strings({"low_blue_light|on|app_sync|4"}) << true << 4 << QVariant(4);
    QTest::newRow("the monitor changed the level")
        << false << 0 << strings({"level 3", "monitor 5", "sync"}) << "w19=3 r19=5/10"
        << strings(
               {"low_blue_light|on|app_in_use|3", "low_blue_light|on_update_setting|app_sync|5"})
        << true << 5 << QVariant(5);
    QTest::newRow("the monitor switched it off")
        << false << 0 << strings({"level 3", "monitor 0", "sync"}) << "w19=3 r19=0/10"
        << strings({"low_blue_light|on|app_in_use|3", "low_blue_light|off|app_sync|"}) << false << 0
        << QVariant(0);
    QTest::newRow("a failed read: nothing changes")
        << false << 4 << strings({"failread", "sync"}) << "r19!" << QStringList() << false << 0
        << QVariant();
}

void TestLvLowBlueLight::script()
{
    QFETCH(bool, circadian);
    QFETCH(int, monitor);
    QFETCH(QStringList, steps);
    QFETCH(QString, wire);
    QFETCH(QStringList, events);
    QFETCH(bool, state);
    QFETCH(int, level);
    QFETCH(QVariant, stored);

    const QString connector = QStringLiteral("DP-2");
    storeCircadian(circadian, LvWeather::Auto);
    m_sims->monitor(connector)->setValue(0x19, monitor);
    Rig r(*m_sims, connector);
    QCOMPARE(r.module->state(), circadian);
    QCOMPARE(r.module->circadianState(), circadian);
    QSignalSpy circadianSpy(r.module, &LvLowBlueLight::circadianStateChanged);

    for (const QString &step : std::as_const(steps)) {
        const QStringList words = step.split(u' ');
        const QString &verb = words.first();
        if (verb == QLatin1String("level")) {
            r.module->setProperty("level", words.at(1).toInt());
            r.settle();
        } else if (verb == QLatin1String("circadian")) {
            r.module->setProperty("circadianState", words.at(1) == QLatin1String("on"));
        } else if (verb == QLatin1String("sync")) {
            QVERIFY(r.sync(words.size() > 1));
        } else if (verb == QLatin1String("monitor")) {
            r.sim->setValue(0x19, words.at(1).toInt());
        } else if (verb == QLatin1String("failread")) {
            r.sim->failNext(0x19, false, 1);
        } else if (verb == QLatin1String("snapshot")) {
            r.module->takePropertySnapshot();
        } else if (verb == QLatin1String("close")) {
            QMetaObject::invokeMethod(r.module, "fireUpdateSettingEvent");
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
        }
    }
    r.settle();

    QCOMPARE(r.wire(), wire);
    QCOMPARE(takeEvents(m_analytics), events);
    QCOMPARE(r.module->state(), state);
    QCOMPARE(r.module->level(), level);
    QCOMPARE(storedLevel(r, currentMode(r.model.get())), stored);
    const bool toggled = steps.contains(QStringLiteral("circadian on"))
        || steps.contains(QStringLiteral("circadian off"));
    QCOMPARE(circadianSpy.count(), toggled ? 1 : 0);
    if (toggled) {
        QCOMPARE(QSettings().value(QStringLiteral("weather/circadianState")).toBool(),
            steps.contains(QStringLiteral("circadian on")));
    }
}

// The level is kept per colour mode: a mode change and a load find that mode's own level.
void TestLvLowBlueLight::levelPerColorMode()
{
    const QString connector = QStringLiteral("DP-2");
    Rig r(*m_sims, connector);
    QVERIFY(selectColorMode(r.model.get(), QStringLiteral("Cinema")));
    r.settle();
    r.module->setLevel(3);
    r.settle();
    QCOMPARE(storedLevel(r, QStringLiteral("Cinema")), QVariant(3));
    QCOMPARE(
        r.module->lowBlueLightSettingKey(QStringLiteral("level")), QStringLiteral("Cinema/level"));

    QVERIFY(selectColorMode(r.model.get(), QStringLiteral("Game")));
    r.settle();
    QSettings().setValue(r.settingKey(QStringLiteral("Game/level")), 1);
    r.module->loadSettings();
    QCOMPARE(r.module->level(), 1);
    QCOMPARE(storedLevel(r, QStringLiteral("Cinema")), QVariant(3));
}

void TestLvLowBlueLight::applyValues_data()
{
    QTest::addColumn<int>("held"); // the level before the load
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("level stays 0: marked, off from the restore")
        << 0 << 0 << "w19=0" << true << strings({"low_blue_light|off|restore_backup|"});
    QTest::newRow("0 to 2: on from the restore")
        << 0 << 2 << "w19=2" << false << strings({"low_blue_light|on|restore_backup|2"});
    QTest::newRow("3 to 0: not marked")
        << 3 << 0 << "w19=0" << false << strings({"low_blue_light|off|restore_backup|"});
}

void TestLvLowBlueLight::applyValues()
{
    QFETCH(int, held);
    QFETCH(int, stored);
    QFETCH(QString, wire);
    QFETCH(bool, skip);
    QFETCH(QStringList, events);

    const QString connector = QStringLiteral("DP-5");
    m_sims->monitor(connector)->setValue(0x19, held);
    Rig r(*m_sims, connector);
    QVERIFY(r.sync());
    takeEvents(m_analytics);
    QSettings().setValue(
        r.settingKey(r.module->lowBlueLightSettingKey(QStringLiteral("level"))), stored);
    r.module->loadSettings();
    QCOMPARE(r.module->level(), stored);
    r.clearWire();
    QSignalSpy levelSpy(r.module, &LvLowBlueLight::levelChanged);
    r.model->dispatch()->post(nullptr, QString(), [&r] { r.module->applyValues(); });
    r.settle();
    QCOMPARE(r.wire(), wire);
    QCOMPARE(levelSpy.count(), 1);
    QCOMPARE(r.model->skipApplyValuesWithLaunchTime(r.module), skip);
    QCOMPARE(takeEvents(m_analytics), events);
}

void TestLvLowBlueLight::exitEvent()
{
    const QString connector = QStringLiteral("DP-2");
    Rig r(*m_sims, connector);
    r.module->fireExitEvent();
    QCOMPARE(takeEvents(m_analytics), QStringList());
    r.module->setCircadianState(true);
    takeEvents(m_analytics);
    r.module->fireExitEvent();
    QCOMPARE(takeEvents(m_analytics), strings({"low_blue_light|off|app_exit|"}));
}

// The circadian mode on, Manual 06:00 to 18:00, the model set up as the series sets it up: the
// scheduled level reaches the monitor, the next period's at its time, and again after a
// colour-mode change.
void TestLvLowBlueLight::followsSchedule()
{
    const QString connector = QStringLiteral("DP-2");
    // The level the module loads for its colour mode is the monitor's.
    m_sims->monitor(connector)->setValue(0x19, 3);
    QString levelKey;
    {
        Rig probe(*m_sims, connector);
        levelKey = probe.settingKey(probe.module->lowBlueLightSettingKey(QStringLiteral("level")));
    }
    QSettings().setValue(levelKey, 3);
    storeCircadian(true, LvWeather::Manual);
    storeManual(local("2024-06-21T06:00:00"), local("2024-06-21T18:00:00"));

    Rig r(*m_sims, connector);
    QCOMPARE(r.module->level(), 3);
    QVERIFY(r.module->state());
    LvWeather *weather = r.module->weather();
    QTRY_COMPARE(weather->lowBlueLightLevel(), 0);
    // The model's first forced sync writes the schedule's level (its read may come before or
    // after the write).
    r.module->forceSyncHardwareState();
    r.settle();
    QCOMPARE(r.module->level(), 0);
    QCOMPARE(writes(r.channel), QStringLiteral("w19=0"));
    QCOMPARE(m_sims->monitor(connector)->value(0x19), 0);
    QCOMPARE(weather->plannedCheckTime(), local("2024-06-21T13:12:01"));

    // 13:12:01: the next period.
    r.clearWire();
    testClock().set(local("2024-06-21T13:12:01"));
    weather->dispatchCheckTime();
    QTRY_COMPARE(r.module->level(), 1);
    r.settle();
    QCOMPARE(r.wire(), QStringLiteral("w19=1"));

    // The user's own level holds until the colour mode changes: then the schedule's again, at
    // once, before the mode's re-read.
    r.module->setLevel(4);
    r.settle();
    r.clearWire();
    const QString other = currentMode(r.model.get()) == QLatin1String("Game")
        ? QStringLiteral("Cinema")
        : QStringLiteral("Game");
    QVERIFY(selectColorMode(r.model.get(), other));
    r.settle();
    QCOMPARE(writes(r.channel), QStringLiteral("w19=1"));
    QCOMPARE(m_sims->monitor(connector)->value(0x19), 1);
    QCOMPARE(r.module->level(), 1);
    QCOMPARE(storedLevel(r, other), QVariant(1));
}

void TestLvLowBlueLight::circadianSharedWhileRunning_data()
{
    QTest::addColumn<bool>("state"); // stored before the modules are made
    QTest::addColumn<int>("mode"); // stored before
    QTest::addColumn<int>("through"); // the module set: 0 KX53N's, 1 KX57PW's
    QTest::addColumn<QByteArray>("property"); // circadianState (the module's) or circadianMode
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QStringList>("events"); // all of them, the setter's only

    const int manual = LvWeather::Manual;
    const int automatic = LvWeather::Auto;
    QTest::newRow("on through KX53N's")
        << false << manual << 0 << QByteArray("circadianState") << QVariant(true)
        << strings({"low_blue_light|on|app_in_use|0", "circadian_mode|on|app_in_use|manual"});
    QTest::newRow("on through KX57PW's")
        << false << manual << 1 << QByteArray("circadianState") << QVariant(true)
        << strings({"low_blue_light|on|app_in_use|0", "circadian_mode|on|app_in_use|manual"});
    QTest::newRow("off through KX57PW's")
        << true << manual << 1 << QByteArray("circadianState") << QVariant(false)
        << strings({"low_blue_light|off|app_in_use|", "circadian_mode|off|app_in_use|"});
    QTest::newRow("Manual through KX57PW's")
        << true << automatic << 1 << QByteArray("circadianMode") << QVariant(manual)
        << QStringList();
    QTest::newRow("Auto through KX53N's") << false << manual << 0 << QByteArray("circadianMode")
                                          << QVariant(automatic) << QStringList();
}

// The circadian state and mode set through one monitor's module are what the other monitor's
// module, already made, shows and follows, as at the next start; one event, the setter's.
void TestLvLowBlueLight::circadianSharedWhileRunning()
{
    QFETCH(bool, state);
    QFETCH(int, mode);
    QFETCH(int, through);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(QStringList, events);

    storeCircadian(state, LvWeather::Circadian(mode));
    // Kept on an earlier day: today's pair is new, and makes a schedule.
    storeManual(local("2024-06-20T06:00:00"), local("2024-06-20T18:00:00"));
    const QStringList connectors = {QStringLiteral("DP-2"), QStringLiteral("DP-5")};
    for (const QString &connector : connectors)
        m_sims->monitor(connector)->setValue(0x19, 0);
    Rig first(*m_sims, connectors.at(0));
    Rig second(*m_sims, connectors.at(1));
    Rig *const rigs[] = {&first, &second};
    Rig &setter = *rigs[through];
    Rig &other = *rigs[1 - through];
    for (Rig *r : rigs)
        r->settle();
    takeEvents(m_analytics);
    const bool isState = property == "circadianState";
    const auto signal
        = isState ? &LvLowBlueLight::circadianStateChanged : &LvLowBlueLight::circadianModeChanged;
    QSignalSpy otherChanged(other.module, signal);
    QSignalSpy otherStateChanged(other.module, &LvLowBlueLight::stateChanged);

    QObject *target = isState ? static_cast<QObject *>(setter.module)
                              : static_cast<QObject *>(setter.module->weather());
    QVERIFY(target->setProperty(property.constData(), value));
    for (Rig *r : rigs) {
        QCOMPARE(r->module->weather()->property(property.constData()).toInt(), value.toInt());
        QCOMPARE(r->module->property(property.constData()).toInt(), value.toInt());
    }
    QCOMPARE(otherChanged.count(), 1);
    const bool on = isState ? value.toBool() : state;
    QCOMPARE(other.module->state(), on);
    QCOMPARE(otherStateChanged.count(), isState ? 1 : 0);
    const QString key = QStringLiteral("weather/") + QString::fromLatin1(property);
    QCOMPARE(QSettings().value(key).toInt(), value.toInt());
    if (isState) {
        // The other monitor's schedule runs, or stops, with the setter's.
        QTRY_COMPARE(other.module->weather()->plannedCheckTime().isValid(), on);
        QTRY_COMPARE(setter.module->weather()->plannedCheckTime().isValid(), on);
    }
    for (Rig *r : rigs)
        r->settle();
    QCOMPARE(takeEvents(m_analytics), events);
}

void TestLvLowBlueLight::manualTimesSharedWhileRunning_data()
{
    QTest::addColumn<QStringList>("applied"); // "<0 KX53N's or 1 KX57PW's> hh:mm hh:mm", in turn
    QTest::addColumn<QStringList>("shown"); // the pair both pages are told of after each
    QTest::addColumn<int>("level"); // both monitors' at 12:00

    // 06:00 to 18:00 puts 12:00 in the period of level 0; 09:00 to 18:00 in that of level 1.
    QTest::newRow("09:00 through KX57PW's")
        << strings({"1 09:00 18:00"}) << strings({"09:00-18:00"}) << 1;
    QTest::newRow("09:00 through KX53N's")
        << strings({"0 09:00 18:00"}) << strings({"09:00-18:00"}) << 1;
    QTest::newRow("back to the other's own 06:00 through KX53N's")
        << strings({"1 09:00 18:00", "0 06:00 18:00"}) << strings({"09:00-18:00", "06:00-18:00"})
        << 0;
    QTest::newRow("sunset through KX57PW's, then sunrise through KX53N's")
        << strings({"1 06:00 20:30", "0 09:00 20:30"}) << strings({"06:00-20:30", "09:00-20:30"})
        << 1;
}

// The manual times applied through one monitor's page are what every monitor's page shows, what
// the settings hold and what every monitor's level follows at once, as at the next start.
void TestLvLowBlueLight::manualTimesSharedWhileRunning()
{
    QFETCH(QStringList, applied);
    QFETCH(QStringList, shown);
    QFETCH(int, level);

    storeCircadian(true, LvWeather::Manual);
    // Kept on an earlier day: today's pair is new, and makes a schedule.
    storeManual(local("2024-06-20T06:00:00"), local("2024-06-20T18:00:00"));
    const QStringList connectors = {QStringLiteral("DP-2"), QStringLiteral("DP-5")};
    for (const QString &connector : connectors)
        m_sims->monitor(connector)->setValue(0x19, 0);
    QStringList seen[2]; // outlives the connections
    Rig first(*m_sims, connectors.at(0));
    Rig second(*m_sims, connectors.at(1));
    Rig *const rigs[] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        Rig *r = rigs[i];
        r->settle();
        QCOMPARE(shownTimes(r->module->weather()), u"06:00-18:00"_qs);
        QTRY_COMPARE(r->module->level(), 0);
        // What a page bound to the four values reads at their signals.
        LvWeather *weather = r->module->weather();
        QStringList &record = seen[i];
        const auto note = [weather, &record] {
            const QString now = shownTimes(weather);
            if (record.isEmpty() || record.last() != now)
                record << now;
        };
        connect(weather, &LvWeather::manualSunRiseHourChanged, this, note);
        connect(weather, &LvWeather::manualSunRiseMinuteChanged, this, note);
        connect(weather, &LvWeather::manualSunSetHourChanged, this, note);
        connect(weather, &LvWeather::manualSunSetMinuteChanged, this, note);
    }

    for (qsizetype step = 0; step < applied.size(); ++step) {
        const QStringList parts = applied.at(step).split(u' ');
        applyTimes(rigs[parts.at(0).toInt()]->module->weather(), parts.at(1), parts.at(2));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(shownTimes(rigs[i]->module->weather()), shown.at(step));
            QVERIFY(!seen[i].isEmpty());
            QCOMPARE(seen[i].last(), shown.at(step));
        }
    }
    const QStringList last = shown.last().split(u'-');
    const QDate today(2024, 6, 21);
    const QDateTime sunrise(today, QTime::fromString(last.at(0), u"hh:mm"_qs));
    const QDateTime sunset(today, QTime::fromString(last.at(1), u"hh:mm"_qs));
    for (Rig *r : rigs) {
        LvWeather *weather = r->module->weather();
        QCOMPARE(weather->schedule().at(3).time, sunrise);
        QCOMPARE(weather->schedule().at(8).time, sunset);
        // The checks the new pairs queued have run, and their levels reached the module.
        QVERIFY(weather->dispatch()->sync(nullptr, [] {}));
        QCOMPARE(weather->lowBlueLightLevel(), level);
        QCoreApplication::sendPostedEvents();
        r->settle();
        QCOMPARE(r->sim->value(0x19), level);
        QTRY_COMPARE(r->module->level(), level);
    }
    QSettings settings;
    QCOMPARE(settings.value(u"weather/manualSunrise"_qs).toDateTime(), sunrise);
    QCOMPARE(settings.value(u"weather/manualSunset"_qs).toDateTime(), sunset);
}

QTEST_GUILESS_MAIN(TestLvLowBlueLight)
#include "tst_lvlowbluelight.moc"
