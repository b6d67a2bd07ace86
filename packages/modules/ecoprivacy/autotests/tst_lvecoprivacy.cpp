/*
 * Drives LvEcoPrivacy against simulated monitors and checks the VCP traffic, the held values, the
 * stored settings and the reported events. A test typically builds a Rig for one monitor port,
 * calls the module or changes a simulated value, then lets the queue settle or runs a sync before
 * it compares. In the traffic text, r or w stands for a read or a write and the next two
 * characters are the VCP code in hex, so we7=10 is a write of 10 to 0xE7.
 */
#include "lvecoprivacy.h"

#include "eyecaretesting.h"
#include "lvvcpnode.h"

#include <QKeyEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using Rig = EyeCareRig<LvEcoPrivacy>;
using Time = LvEcoPrivacy::ActiveTime;

namespace {

// KX57P: type "Normal", times 5 to 60 seconds. KX57PW: type "Orvelune", up to ten minutes.
const QString kx57p = QStringLiteral("DP-3");
const QString kx57pw = QStringLiteral("DP-5");
const QKeyCombination toggleKey(Qt::ControlModifier, Qt::Key_E);

// Reads through QSettings directly, so a test sees what was really stored and not what the module
// holds in memory. A key that was never written gives an invalid QVariant.
QVariant stored(const Rig &r, const char *key)
{
    return QSettings().value(r.settingKey(QLatin1String(key)));
}

// Sends the key press straight to the model, with no window or focus needed. The result tells
// whether the press was taken, which is how the shortcut test tells a real press from an
// auto-repeat.
bool pressToggle(const Rig &r, bool autoRepeat = false)
{
    const QKeyEvent event(
        QEvent::KeyPress, toggleKey.key(), toggleKey.keyboardModifiers(), QString(), autoRepeat);
    return r.model->handleKeyEvent(event);
}

} // namespace

// The presence sensor on the series' simulated monitors: VCP 0xE7, 0xE8 and 0xE9 on the wire, its
// plain settings, its events off the analytics hub, its key through the model.
class TestLvEcoPrivacy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void options_data();
    void options();
    void schema();
    void lowercaseTypeIsNormal();
    void switching();
    void reads_data();
    void reads();
    void setActiveTimeQueued();
    void shortcut();
    void sensitivityAndMode();
    void keysInEveryColorMode();
    void applyValues_data();
    void applyValues();

private:
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
};

void TestLvEcoPrivacy::initTestCase()
{
    QVERIFY(startEyeCareTest(QStringLiteral("LvEcoPrivacyTest"), m_analytics));
}

// Qt Test calls this before each data row as well as before each plain test, so a test with rows
// gets the reset for each of them.
void TestLvEcoPrivacy::init()
{
    resetEyeCareTest(m_sims, m_analytics);
}

void TestLvEcoPrivacy::options_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<Time>>("times");

    // abc is no number and 45 is no offered time; 300 and 600 turn into FiveMins and TenMins, and
    // the second 10 stays.
    QTest::newRow("unknown numbers dropped, duplicates kept")
        << "5,10,abc,300,45,600,10"
        << QList<Time>{Time::FiveSecs, Time::TenSecs, Time::FiveMins, Time::TenMins, Time::TenSecs};
    QTest::newRow("every time, in the text's order")
        << "600,60,30,20,10,5,300"
        << QList<Time>{Time::TenMins, Time::SixtySecs, Time::ThirtySecs, Time::TwentySecs,
               Time::TenSecs, Time::FiveSecs, Time::FiveMins};
    // 80 and 160 are what the monitor uses for five and ten minutes, while the schema writes 300
    // and 600. 0 is Off at the monitor, but no time to offer.
    QTest::newRow("the codes themselves are no seconds") << "80,160,0" << QList<Time>{};
    QTest::newRow("empty parts skipped")
        << ",5,,20," << QList<Time>{Time::FiveSecs, Time::TwentySecs};
    QTest::newRow("empty text") << "" << QList<Time>{};
}

void TestLvEcoPrivacy::options()
{
    QFETCH(QString, text);
    QFETCH(QList<Time>, times);
    QCOMPARE(LvEcoPrivacy::parseActiveTimes(text), times);
}

void TestLvEcoPrivacy::schema()
{
    Rig pw(*m_sims, kx57pw);
    QVERIFY(pw.module->ecoPrivacyEnable());
    QCOMPARE(pw.module->type(), LvEcoPrivacy::Orvelune);
    QCOMPARE(pw.module->activeTimeList(),
        (QList<Time>{Time::FiveSecs, Time::TenSecs, Time::TwentySecs, Time::ThirtySecs,
            Time::SixtySecs, Time::FiveMins, Time::TenMins}));
    Rig p(*m_sims, kx57p);
    QCOMPARE(p.module->type(), LvEcoPrivacy::Normal);
    QCOMPARE(p.module->activeTimeList().size(), 5);
    // KX53N has no sensor: no batch, no key, nothing applied.
    Rig n(*m_sims, QStringLiteral("DP-2"));
    QVERIFY(!n.module->ecoPrivacyEnable());
    QVERIFY(!n.sync());
    n.model->registerModuleShortcuts();
    QVERIFY(n.model->shortcutActions().isEmpty());
    // applyValues belongs on the monitor's queue, so it is posted there and settled before the
    // traffic is compared.
    n.model->dispatch()->post(nullptr, QString(), [&n] { n.module->applyValues(); });
    n.settle();
    QCOMPARE(n.wire(), QString());
}

// A type that differs from "Orvelune" in case only is a plain sensor, whose mode stays as it is.
void TestLvEcoPrivacy::lowercaseTypeIsNormal()
{
    Rig r(*m_sims, kx57pw, fixture(QStringLiteral("lowercase_type_ext.xml")));
    QCOMPARE(r.module->type(), LvEcoPrivacy::Normal);
    QCOMPARE(r.module->activeTimeList().size(), 5);
    r.module->setMode(LvEcoPrivacy::DisplayAndOrvelune);
    r.settle();
    QCOMPARE(r.wire(), QString());
    QCOMPARE(r.module->mode(), LvEcoPrivacy::Display);
    QVERIFY(r.sync());
    // The batch reads state and reach; 0xE8 is left out because the type is Normal.
    QCOMPARE(r.wire(), QStringLiteral("re7=0/160 re9=1/3"));
}

// On after construction writes the default ten seconds; off writes 0 and keeps the time, which
// the next switching on writes again.
void TestLvEcoPrivacy::switching()
{
    Rig r(*m_sims, kx57p);
    QSignalSpy timeSpy(r.module, &LvEcoPrivacy::activeTimeChanged);
    r.module->setState(true);
    r.settle();
    QCOMPARE(r.wire(), QStringLiteral("we7=10"));
    QVERIFY(r.module->state());
    QCOMPARE(stored(r, "state"), QVariant(true));
    QCOMPARE(takeEvents(m_analytics), strings({"ecoprivacy|on|app_in_use|"}));

    r.clearWire();
    r.module->setState(false);
    r.settle();
    QCOMPARE(r.wire(), QStringLiteral("we7=0"));
    // Off is written as 0 but does not become the held time, so the ten seconds are still there.
    QCOMPARE(r.module->activeTime(), Time::TenSecs);
    QCOMPARE(takeEvents(m_analytics), strings({"ecoprivacy|off|app_in_use|"}));

    r.module->setActiveTime(Time::ThirtySecs);
    r.module->setState(false);
    r.module->setState(true);
    r.settle();
    // The 0 is left from the switching off above. Setting the time writes 30; the second
    // setState(false) writes nothing because the state is already off; switching on writes 30
    // again.
    QCOMPARE(r.wire(), QStringLiteral("we7=0 we7=30 we7=30"));
    QCOMPARE(r.module->activeTime(), Time::ThirtySecs);
    QCOMPARE(stored(r, "activeTime").toInt(), 30);
    // One signal each for the first switching on, setActiveTime and the last switching on, which
    // emits even though the time is the same. Switching off emits none.
    QCOMPARE(timeSpy.count(), 3);
}

// The monitor's own buttons: VCP 0xE7 changed from the outside, then one periodic pass.
void TestLvEcoPrivacy::reads_data()
{
    QTest::addColumn<bool>("firstTime");
    QTest::addColumn<bool>("held"); // the state stored and loaded, activeTime 20 with it
    QTest::addColumn<int>("monitor"); // VCP 0xE7; -1: the read fails
    QTest::addColumn<bool>("state");
    QTest::addColumn<int>("activeTime");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("80: on, five minutes")
        << false << false << 80 << true << 80 << strings({"ecoprivacy|on|app_sync|"});
    QTest::newRow("0: off, the time kept")
        << false << true << 0 << false << 20 << strings({"ecoprivacy|off|app_sync|"});
    QTest::newRow("another time while on: kept, not reported")
        << false << true << 160 << true << 160 << QStringList();
    QTest::newRow("a failed read: nothing") << false << true << -1 << true << 20 << QStringList();
    // State and time match what is held, so nothing changed; the event comes from the first
    // connection alone.
    QTest::newRow("first connection, on: on from the first launch")
        << true << true << 20 << true << 20 << strings({"ecoprivacy|on|first_launch|"});
    QTest::newRow("first connection, off: nothing")
        << true << false << 0 << false << 20 << QStringList();
}

void TestLvEcoPrivacy::reads()
{
    QFETCH(bool, firstTime);
    QFETCH(bool, held);
    QFETCH(int, monitor);
    QFETCH(bool, state);
    QFETCH(int, activeTime);
    QFETCH(QStringList, events);

    const MonitorInfoPtr info = m_sims->info(kx57pw);
    const QString group
        = QStringLiteral("%1/%2/EcoPrivacy/").arg(info->modelName(), info->serialNumber());
    // Stored before the Rig exists, because the module starts from these values: the row with the
    // failed read expects 20 although nothing else sets it.
    QSettings().setValue(group + QStringLiteral("state"), held);
    QSettings().setValue(group + QStringLiteral("activeTime"), 20);
    Rig r(*m_sims, kx57pw);
    // Only one read of 0xE7 is made to fail, so the reach and mode reads that follow can still
    // succeed.
    if (monitor < 0)
        r.sim->failNext(0xE7, false, 1);
    else
        r.sim->setValue(0xE7, monitor);
    QVERIFY(r.sync(firstTime));
    QCOMPARE(r.module->state(), state);
    QCOMPARE(int(r.module->activeTime()), activeTime);
    QCOMPARE(stored(r, "state").toBool(), state);
    QCOMPARE(stored(r, "activeTime").toInt(), activeTime);
    QCOMPARE(takeEvents(m_analytics), events);
    // The reach and the mode are read after the state, the failed read or not.
    QVERIFY(r.wire().endsWith(QLatin1String("re9=1/3 re8=2/2")));
}

// The time goes to the monitor on its queue, never on the caller's thread, and switches the
// sensor on there; the state follows at the next sync, reported as the sync's.
void TestLvEcoPrivacy::setActiveTimeQueued()
{
    Rig r(*m_sims, kx57p);
    {
        // While the gate holds the queue, the setter must return with the wire still empty.
        // Leaving the block lets the queue go on.
        QueueGate held(r.model->dispatch());
        r.module->setActiveTime(Time::TwentySecs);
        QCOMPARE(r.wire(), QString());
    }
    r.settle();
    QCOMPARE(r.wire(), QStringLiteral("we7=20"));
    QCOMPARE(r.module->activeTime(), Time::TwentySecs);
    QCOMPARE(stored(r, "activeTime").toInt(), 20);
    // The monitor now has 20 and so is on, but setActiveTime does not touch the held state; the
    // sync below reads 20 and turns it on.
    QVERIFY(!r.module->state());
    r.module->setActiveTime(Time::TwentySecs);
    r.settle();
    QCOMPARE(r.wire(), QStringLiteral("we7=20"));
    QCOMPARE(takeEvents(m_analytics), QStringList());

    QVERIFY(r.sync());
    QVERIFY(r.module->state());
    QCOMPARE(takeEvents(m_analytics), strings({"ecoprivacy|on|app_sync|"}));
}

// Every press toggles; a held key's repeats do nothing.
void TestLvEcoPrivacy::shortcut()
{
    Rig r(*m_sims, kx57p);
    r.model->registerModuleShortcuts();
    r.model->registerShortcutKeys(LvShortcutAction::EcoPrivacy_TurnOnOff, {toggleKey});
    const QList<LvShortcutAction *> actions = r.model->shortcutActions();
    QCOMPARE(actions.size(), 1);
    actions.first()->setActive(true);

    QVERIFY(pressToggle(r));
    // The handler toggles from the held state, which changes only when the queued task runs, so
    // each press is settled before the next one.
    r.settle();
    QVERIFY(!pressToggle(r, true));
    r.settle();
    QVERIFY(r.module->state());
    QVERIFY(pressToggle(r));
    r.settle();
    QVERIFY(!r.module->state());
    QVERIFY(pressToggle(r));
    r.settle();
    QVERIFY(r.module->state());
    QCOMPARE(r.wire(), QStringLiteral("we7=10 we7=0 we7=10"));
    QCOMPARE(takeEvents(m_analytics),
        strings({"ecoprivacy|on|app_in_use|", "ecoprivacy|off|app_in_use|",
            "ecoprivacy|on|app_in_use|"}));
}

// The reach is compared and written by its task; the mode only with the Orvelune light, and its
// task is queued for the held mode too. Neither is reported.
void TestLvEcoPrivacy::sensitivityAndMode()
{
    Rig r(*m_sims, kx57pw);
    // Near is already the starting value, so only Far reaches the wire, as we9=3. Display is the
    // starting mode too, but setMode writes it all the same, as we8=2.
    r.module->setSensorSensitivity(LvEcoPrivacy::Near);
    r.module->setSensorSensitivity(LvEcoPrivacy::Far);
    r.module->setMode(LvEcoPrivacy::Display);
    r.settle();
    QCOMPARE(r.wire(), QStringLiteral("we9=3 we8=2"));
    QCOMPARE(stored(r, "sensorSensitivity").toInt(), 3);
    QCOMPARE(stored(r, "mode").toInt(), 2);

    r.clearWire();
    // Changed at the monitor only: the reach goes from 3 to 2 and the mode from 2 to 1, so both
    // differ from what the module holds.
    r.sim->setValue(0xE9, 2);
    r.sim->setValue(0xE8, 1);
    QSignalSpy modeSpy(r.module, &LvEcoPrivacy::modeChanged);
    QVERIFY(r.sync());
    QCOMPARE(r.wire(), QStringLiteral("re7=0/160 re9=2/3 re8=1/2"));
    QCOMPARE(r.module->sensorSensitivity(), LvEcoPrivacy::Middle);
    QCOMPARE(r.module->mode(), LvEcoPrivacy::DisplayAndOrvelune);
    QCOMPARE(modeSpy.count(), 1);
    QCOMPARE(stored(r, "mode").toInt(), 1);
    QCOMPARE(takeEvents(m_analytics), QStringList());

    // The stored mode is never loaded: the monitor keeps its own.
    Rig again(*m_sims, kx57pw);
    QCOMPARE(again.module->mode(), LvEcoPrivacy::Display);
    QCOMPARE(again.module->sensorSensitivity(), LvEcoPrivacy::Middle);
}

// The plain keys serve every colour mode; a colour-mode change does not re-read the sensor.
void TestLvEcoPrivacy::keysInEveryColorMode()
{
    Rig r(*m_sims, kx57p);
    r.module->setState(true);
    r.settle();
    QCOMPARE(stored(r, "state"), QVariant(true));
    r.clearWire();
    QVERIFY(r.selectColorMode(QStringLiteral("Cinema")));
    QVERIFY(!r.wire().contains(QLatin1String("re7")));
    r.module->loadSettings();
    QVERIFY(r.module->state());
    r.module->setState(false);
    r.settle();
    QCOMPARE(stored(r, "state"), QVariant(false));
    QVERIFY(!QSettings().contains(r.settingKey(QStringLiteral("Cinema/state"))));
}

void TestLvEcoPrivacy::applyValues_data()
{
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<bool>("skipLaunchTime");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("on: the time written")
        << false << true << "we7=30 we9=2" << false << strings({"ecoprivacy|on|restore_backup|"});
    // The stored 30 is not written while the state is off; 0 goes out instead, followed by the
    // reach.
    QTest::newRow("off over off: 0 written, no launch time")
        << false << false << "we7=0 we9=2" << true << strings({"ecoprivacy|off|restore_backup|"});
    QTest::newRow("off over on") << true << false << "we7=0 we9=2" << false
                                 << strings({"ecoprivacy|off|restore_backup|"});
}

void TestLvEcoPrivacy::applyValues()
{
    QFETCH(bool, before);
    QFETCH(bool, restored);
    QFETCH(QString, wire);
    QFETCH(bool, skipLaunchTime);
    QFETCH(QStringList, events);

    const MonitorInfoPtr info = m_sims->info(kx57pw);
    const QString group
        = QStringLiteral("%1/%2/EcoPrivacy/").arg(info->modelName(), info->serialNumber());
    // This first value is loaded by the Rig and the restored one by the loadSettings call below,
    // which saves the state it replaces. Together they give the before and after states that
    // decide the launch-time flag.
    QSettings().setValue(group + QStringLiteral("state"), before);
    Rig r(*m_sims, kx57pw);
    QSettings settings;
    settings.setValue(group + QStringLiteral("state"), restored);
    settings.setValue(group + QStringLiteral("activeTime"), 30);
    settings.setValue(group + QStringLiteral("sensorSensitivity"), 2);
    // Mode 1 is stored only to show that it is not loaded: the mode stays Display and no 0xE8
    // write appears in the expected traffic.
    settings.setValue(group + QStringLiteral("mode"), 1);
    r.module->loadSettings();
    QCOMPARE(r.module->mode(), LvEcoPrivacy::Display);
    r.model->dispatch()->post(nullptr, QString(), [&r] { r.module->applyValues(); });
    r.settle();
    QCOMPARE(r.wire(), wire);
    QCOMPARE(r.model->skipApplyValuesWithLaunchTime(r.module), skipLaunchTime);
    QCOMPARE(takeEvents(m_analytics), events);
}

// The guiless main gives a QCoreApplication, enough here because the key events are built by hand.
// The moc file is included below since a class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestLvEcoPrivacy)
#include "tst_lvecoprivacy.moc"
