/*
 * Drives the back-light module against simulated monitors and compares up to four results of each
 * action: the codes on the wire, the module's values, the stored settings and the analytics
 * events. A typical test seeds settings, builds a Rig, acts on the module and calls settle() so
 * that queued work is done before anything is compared. Seeding comes first because the module
 * takes its settings while the Rig is built; a later change needs loadSettings. The wire log
 * accumulates over a test, while takeEvents empties the event list at each call.
 */
#include "lvbacklight.h"

#include "eyecaretesting.h"
#include "lvvcpnode.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <utility>

using Rig = EyeCareRig<LvBackLight>;

namespace {

// A KX57P: the light at 270 degrees, off, brightness and colour temperature 0.
const QString kx57p = QStringLiteral("DP-3");

// Values stored for the colour mode the fixture's monitor starts in ("state=32 nonStopMode=true").
void store(const SimMonitors &sims, const QString &connector, const QString &values)
{
    const MonitorInfoPtr info = sims.info(connector);
    // A throwaway model is built only to learn the colour mode's name, which is part of the
    // settings group.
    LvMonitorModel model(nullptr, info);
    const QString group
        = QStringLiteral("%1/%2/BackLight/%3/")
              .arg(info->modelName(), info->serialNumber(), model.colorMode()->name());
    QSettings settings;
    // "state=32 nonStopMode=true" gives two pairs. Skipping empty parts lets a row pass an empty
    // string and seed nothing.
    const QStringList pairs = values.split(u' ', Qt::SkipEmptyParts);
    for (const QString &pair : pairs)
        settings.setValue(group + pair.section(u'=', 0, 0), pair.section(u'=', 1));
}

// The key is built from the colour mode the model is in at the time of the call, so after a mode
// change this looks in the new mode's group.
QVariant stored(const Rig &r, const QString &key)
{
    return QSettings().value(r.settingKey(r.model->colorMode()->name() + u'/' + key));
}

} // namespace

// The back light on the series' simulated monitors: VCP 0xD7 and 0xD9 on the wire, its settings
// per colour mode, its events off the analytics hub.
class TestLvBackLight : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void encoding_data();
    void encoding();
    void writes_data();
    void writes();
    void reads_data();
    void reads();
    void codecHelpers();
    void setStateQueued();
    void setStateRefused();
    void autoDimmingTime();
    void closingWidget_data();
    void closingWidget();
    void colorModeChangeReadsAtOnce();
    void applyValues();
    void unsupportedModel();

private:
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
};

void TestLvBackLight::initTestCase()
{
    QVERIFY(startEyeCareTest(QStringLiteral("LvBackLightTest"), m_analytics));
}

// Qt Test calls this before each test function and before each data row, so one row's settings and
// events do not reach the next.
void TestLvBackLight::init()
{
    resetEyeCareTest(m_sims, m_analytics);
}

void TestLvBackLight::encoding_data()
{
    QTest::addColumn<int>("angle");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("nonStop");
    QTest::addColumn<int>("word");

    // The angle fills the high byte, the state the upper half of the low byte, and non-stop is the
    // lowest bit: 2 gives 0x0200, On adds 0x20, non-stop adds 1.
    QTest::newRow("360, on, non-stop") << 2 << 0x20 << true << 0x0221;
    QTest::newRow("270, auto, non-stop") << 1 << 0x30 << true << 0x0131;
    QTest::newRow("270, off") << 1 << 0x10 << false << 0x0110;
    // 0x1FF keeps only 0xFF in the high byte, and the state in the low byte is not disturbed.
    QTest::newRow("an angle past a byte is cut") << 0x1FF << 0x20 << false << 0xFF20;
}

void TestLvBackLight::encoding()
{
    QFETCH(int, angle);
    QFETCH(int, state);
    QFETCH(bool, nonStop);
    QFETCH(int, word);
    QCOMPARE(LvBackLight::encodeSwitch(
                 LvBackLight::BackLightAngle(angle), LvBackLight::BackLightState(state), nonStop),
        word);
    // The colour temperature is the high byte and the brightness the low one, the same order as in
    // the 0xD9 rows below.
    QCOMPARE(LvBackLight::encodeLevel(3, 5), 0x0305);
    QCOMPARE(LvBackLight::encodeLevel(1, 300), 0x012C);
}

// Each queued write rebuilds its whole code from the members.
void TestLvBackLight::writes_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("property");
    QTest::addColumn<int>("value");
    // The log shows values in decimal: wd7=545 is 0x0221 written to 0xD7. An empty string means
    // nothing was sent.
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("angle 360 with On and non-stop: 0x0221")
        << "state=32 nonStopMode=true"
        << "angle" << 2 << "wd7=545" << QStringList();
    // Only the brightness is set, yet the loaded temperature has to be in the word: 3 * 256 + 5 =
    // 773.
    QTest::newRow("brightness 5 with colour temperature 3: 0x0305")
        << "colorTemperature=3"
        << "brightness" << 5 << "wd9=773" << QStringList();
    // The same the other way round: 200 * 256 + 7 = 51207.
    QTest::newRow("colour temperature 200 with brightness 7")
        << "brightness=7"
        << "colorTemperature" << 200 << "wd9=51207" << QStringList();
    // 300 is 0x12C and only 0x2C, or 44, is sent. The property and the stored setting are still
    // expected to hold 300.
    QTest::newRow("brightness past a byte is cut on the wire")
        << ""
        << "brightness" << 300 << "wd9=44" << QStringList();
    // No angle is seeded, so the starting 270 degrees (1) goes into the word: 0x0100 + 0x30 + 1 =
    // 305.
    QTest::newRow("non-stop on in Auto: 0x0131, reported by the user")
        << "state=48"
        << "nonStopMode" << 1 << "wd7=305" << strings({"orvelune_nonstop|on|app_in_use|"});
    QTest::newRow("non-stop off: reported by the user")
        << "state=32 nonStopMode=true"
        << "nonStopMode" << 0 << "wd7=288" << strings({"orvelune_nonstop|off|app_in_use|"});
    QTest::newRow("the held angle: nothing") << "angle=2"
                                             << "angle" << 2 << "" << QStringList();
}

void TestLvBackLight::writes()
{
    QFETCH(QString, settings);
    QFETCH(QString, property);
    QFETCH(int, value);
    QFETCH(QString, wire);
    QFETCH(QStringList, events);

    store(*m_sims, kx57p, settings);
    Rig r(*m_sims, kx57p);
    QVERIFY(r.module->backLightEnable());
    // Going through the property system lets one int column serve an enum, a bool and plain
    // numbers.
    r.module->setProperty(qPrintable(property), value);
    r.settle();
    QCOMPARE(r.wire(), wire);
    QCOMPARE(r.module->property(qPrintable(property)).toInt(), value);
    // Storage is checked only where a write went out; the row that sends nothing makes no promise
    // about it.
    if (!wire.isEmpty())
        QCOMPARE(stored(r, property).toInt(), value);
    QCOMPARE(takeEvents(m_analytics), events);
}

// The monitor's own buttons: the codes changed from the outside, then one periodic pass.
void TestLvBackLight::reads_data()
{
    QTest::addColumn<bool>("firstTime");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("d7"); // -1: the read fails
    QTest::addColumn<int>("d9"); // -1: the read fails
    // The level code 0xD9 is read before the switch code 0xD7 in every row, and a failed read is
    // logged with an exclamation mark.
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QList<int>>("values"); // angle, state, non-stop, brightness, temperature
    QTest::addColumn<QStringList>("events");

    // 0x0131 splits into angle 1, state 0x30 and non-stop 1. The state and non-stop each differ
    // from the starting values, so each sends its own event.
    QTest::newRow("0x0131: 270, Auto, non-stop on")
        << false << "" << 0x0131 << 0 << "rd9=0/65535 rd7=305/65535" << QList<int>{1, 0x30, 1, 0, 0}
        << strings({"orvelune|auto_dimming|app_sync|270_degree", "orvelune_nonstop|on|app_sync|"});
    // Brightness and temperature are taken over silently; 0x0110 matches the starting switch, so
    // that half has nothing to report either.
    QTest::newRow("0xD9 0x0305: temperature 3, brightness 5, no report")
        << false << "" << 0x0110 << 0x0305 << "rd9=773/65535 rd7=272/65535"
        << QList<int>{1, 0x10, 0, 5, 3} << QStringList();
    // Unlike the closing widget further down, the periodic pass reports a changed angle even while
    // the light is off.
    QTest::newRow("the angle turned with the light off: reported")
        << false << "" << 0x0210 << 0 << "rd9=0/65535 rd7=528/65535" << QList<int>{2, 0x10, 0, 0, 0}
        << strings({"orvelune|on_update_setting|app_sync|360_degree"});
    QTest::newRow("switched off on the monitor: off without parameters")
        << false << "state=32" << 0x0110 << 0 << "rd9=0/65535 rd7=272/65535"
        << QList<int>{1, 0x10, 0, 0, 0} << strings({"orvelune|off|app_sync|"});
    // The seeded brightness 9 survives the failed read, and 0x0120 still switches the state to On.
    QTest::newRow("a failed level read: the switch still read")
        << false << "brightness=9" << 0x0120 << -1 << "rd9! rd7=288/65535"
        << QList<int>{1, 0x20, 0, 9, 0} << strings({"orvelune|on|app_sync|270_degree"});
    // The two codes fail independently: the level word is taken over while the seeded On stays as
    // it was.
    QTest::newRow("a failed switch read: nothing of it changes")
        << false << "state=32" << -1 << 0x0305 << "rd9=773/65535 rd7!"
        << QList<int>{1, 0x20, 0, 5, 3} << QStringList();
    // Both values read equal the seeded ones, so nothing changes here; the reports come from the
    // first connection alone.
    QTest::newRow("first connection, on with non-stop: both from the first launch")
        << true << "state=32 nonStopMode=true" << 0x0121 << 0 << "rd9=0/65535 rd7=289/65535"
        << QList<int>{1, 0x20, 1, 0, 0}
        << strings({"orvelune|on|first_launch|270_degree", "orvelune_nonstop|on|first_launch|"});
    // An off light is not reported at first launch. Non-stop went from the seeded on to off, which
    // is an ordinary change and so carries the sync as its source.
    QTest::newRow("first connection, off, non-stop gone: its off from the sync")
        << true << "nonStopMode=true" << 0x0110 << 0 << "rd9=0/65535 rd7=272/65535"
        << QList<int>{1, 0x10, 0, 0, 0} << strings({"orvelune_nonstop|off|app_sync|"});
    QTest::newRow("first connection, off: nothing")
        << true << "" << 0x0110 << 0 << "rd9=0/65535 rd7=272/65535" << QList<int>{1, 0x10, 0, 0, 0}
        << QStringList();
}

void TestLvBackLight::reads()
{
    QFETCH(bool, firstTime);
    QFETCH(QString, settings);
    QFETCH(int, d7);
    QFETCH(int, d9);
    QFETCH(QString, wire);
    QFETCH(QList<int>, values);
    QFETCH(QStringList, events);

    store(*m_sims, kx57p, settings);
    Rig r(*m_sims, kx57p);
    for (const auto &[code, value] : {std::pair{0xD7, d7}, std::pair{0xD9, d9}}) {
        // The second argument of failNext chooses the direction: false fails a read, as here, and
        // true a write, as in setStateRefused. The last one is the number of failures.
        if (value < 0)
            r.sim->failNext(code, false, 1);
        else
            r.sim->setValue(code, value);
    }
    // True means there was a periodic batch to run; unsupportedModel expects false from the same
    // call.
    QVERIFY(r.sync(firstTime));
    QCOMPARE(r.wire(), wire);
    LvBackLight *m = r.module;
    QCOMPARE((QList<int>{int(m->angle()), int(m->state()), int(m->nonStopMode()), m->brightness(),
                 m->colorTemperature()}),
        values);
    // Off (0x10) is also the starting state, so reading it changes nothing and stores nothing. The
    // missing key then converts to 0. With a seeded state the key exists and must hold the new
    // value.
    const bool neverStored = values.at(1) == 0x10 && !settings.contains(QLatin1String("state"));
    QCOMPARE(stored(r, QStringLiteral("state")).toInt(), neverStored ? 0 : values.at(1));
    QCOMPARE(takeEvents(m_analytics), events);
}

// The class's codec helpers on the monitor: the getters fill nothing on a failed read.
void TestLvBackLight::codecHelpers()
{
    Rig r(*m_sims, kx57p);
    LvBackLight *m = r.module;
    QVERIFY(m->setBackLightSwitch(LvBackLight::Angle_360, LvBackLight::Auto, true));
    QVERIFY(m->setBackLightLevel(3, 5));
    // Takes the code explicitly and overwrites the level just written, which is why the level read
    // back below is 4 and 6 instead of 3 and 5.
    QVERIFY(m->setBackLightState(0xD9, 4, 6));
    QCOMPARE(r.wire(), QStringLiteral("wd7=561 wd9=773 wd9=1030"));

    auto angle = LvBackLight::Angle_270;
    auto state = LvBackLight::Off;
    bool nonStop = false;
    QVERIFY(m->getBackLightSwitch(angle, state, nonStop));
    QCOMPARE(angle, LvBackLight::Angle_360);
    QCOMPARE(state, LvBackLight::Auto);
    QVERIFY(nonStop);
    int high = 0;
    int low = 0;
    QVERIFY(m->getBackLightLevel(high, low));
    QCOMPARE((QList<int>{high, low}), (QList<int>{4, 6}));

    // One failure is armed for each code, and each of the two failing getters below uses up its
    // own.
    r.sim->failNext(0xD7, false, 1);
    r.sim->failNext(0xD9, false, 1);
    // Set to something other than the monitor's 360 degrees, so that a getter filling it despite
    // the failure would show. The -1 below does the same for the level.
    angle = LvBackLight::Angle_270;
    QVERIFY(!m->getBackLightSwitch(angle, state, nonStop));
    QCOMPARE(angle, LvBackLight::Angle_270);
    high = -1;
    QVERIFY(!m->getBackLightState(0xD9, high, low));
    QCOMPARE(high, -1);
    // The members are not the helpers' business.
    QCOMPARE(m->state(), LvBackLight::Off);
}

// The mode is written on the monitor's queue, never on the caller's thread: while the queue is
// busy the call returns with nothing on the wire.
void TestLvBackLight::setStateQueued()
{
    store(*m_sims, kx57p, QStringLiteral("angle=2 nonStopMode=true"));
    Rig r(*m_sims, kx57p);
    QSignalSpy changed(r.module, &LvBackLight::stateChanged);
    {
        // The gate holds the queue until the end of this block. settle() has to come after it,
        // since the write cannot run while the queue is held.
        QueueGate held(r.model->dispatch());
        r.module->setState(LvBackLight::On);
        QCOMPARE(r.wire(), QString());
        QCOMPARE(r.module->state(), LvBackLight::Off);
    }
    r.settle();
    // The word combines the seeded angle 2 and non-stop with the new On: 0x0200 + 0x20 + 1 = 545.
    QCOMPARE(r.wire(), QStringLiteral("wd7=545"));
    QCOMPARE(m_sims->monitor(kx57p)->value(0xD7), 0x0221);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(stored(r, QStringLiteral("state")).toInt(), 0x20);
    QCOMPARE(takeEvents(m_analytics), strings({"orvelune|on|app_in_use|360_degree"}));

    // On is already held, so the log still shows the single earlier write and no second signal or
    // event follows.
    r.module->setState(LvBackLight::On);
    r.settle();
    QCOMPARE(r.wire(), QStringLiteral("wd7=545"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(takeEvents(m_analytics), QStringList());
}

// A mode the monitor refuses is neither taken nor stored nor reported; the view is told to follow
// the monitor, and the same mode asked again is written.
void TestLvBackLight::setStateRefused()
{
    Rig r(*m_sims, kx57p);
    SimMonitor *sim = m_sims->monitor(kx57p);
    const int before = sim->value(0xD7);
    QSignalSpy changed(r.module, &LvBackLight::stateChanged);
    sim->failNext(0xD7, true, 1);
    r.module->setState(LvBackLight::On);
    r.settle();
    QCOMPARE(r.module->state(), LvBackLight::Off);
    QCOMPARE(sim->value(0xD7), before);
    QCOMPARE(changed.count(), 1);
    // Nothing was seeded in this test, so a valid value here could only come from the refused
    // mode.
    QVERIFY(!stored(r, QStringLiteral("state")).isValid());
    QCOMPARE(takeEvents(m_analytics), QStringList());

    r.module->setState(LvBackLight::On);
    r.settle();
    QCOMPARE(r.module->state(), LvBackLight::On);
    // The mask keeps the state bits only; the angle and the non-stop bit do not matter to this
    // check.
    QCOMPARE(sim->value(0xD7) & 0xF0, 0x20);
    // One signal came from the refusal and one from the accepted change.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(stored(r, QStringLiteral("state")).toInt(), 0x20);
    QCOMPARE(takeEvents(m_analytics), strings({"orvelune|on|app_in_use|270_degree"}));
}

// Off -> Auto stores the start time once and reports the automatic dimming; Auto -> On keeps it;
// the off event then counts the time from it.
void TestLvBackLight::autoDimmingTime()
{
    Rig r(*m_sims, kx57p);
    // The first forced sync ends the module's start-up, after which an off event has a duration.
    r.module->forceSyncHardwareState(true);
    r.settle();
    // Discards whatever the start-up sync reported, so the next comparison sees only the switch to
    // Auto.
    takeEvents(m_analytics);
    const QString startKey = r.settingKey(QStringLiteral("dataCollection/startTime"));

    r.module->setState(LvBackLight::Auto);
    r.settle();
    const QDateTime stored = QSettings().value(startKey).toDateTime();
    QVERIFY(stored.isValid());
    QCOMPARE(takeEvents(m_analytics), strings({"orvelune|auto_dimming|app_in_use|270_degree"}));

    // An hour in the automatic mode.
    const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
    // Moving the stored start back by 3600 seconds stands for the hour, without the test having to
    // wait.
    QSettings().setValue(startKey, hourAgo);
    r.module->setState(LvBackLight::On);
    r.settle();
    // An unchanged time shows that going from Auto to On did not restart the count.
    QCOMPARE(QSettings().value(startKey).toDateTime(), hourAgo);
    QCOMPARE(takeEvents(m_analytics), strings({"orvelune|on|app_in_use|270_degree"}));

    r.module->setState(LvBackLight::Off);
    r.settle();
    const QList<QVariantMap> events = m_analytics.take();
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().value(QStringLiteral("e_n")).toString(), QStringLiteral("off"));
    const qint64 seconds = events.first().value(QStringLiteral("e_v")).toLongLong();
    // The lower bound is the backdated hour itself; the extra minute allows for the time the test
    // takes to run.
    QVERIFY2(seconds >= 3600 && seconds < 3660, qPrintable(QString::number(seconds)));
    // Off also removes the start time, so a later period of light cannot be counted from this one.
    QVERIFY(!QSettings().contains(startKey));
}

// The widget's angle change is reported at its closing only while the light is not off.
void TestLvBackLight::closingWidget_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("light off: nothing") << "" << QStringList();
    QTest::newRow("light on: an update")
        << "state=32" << strings({"orvelune|on_update_setting|app_in_use|360_degree"});
    QTest::newRow("automatic dimming: an update")
        << "state=48" << strings({"orvelune|on_update_setting|app_in_use|360_degree"});
}

void TestLvBackLight::closingWidget()
{
    QFETCH(QString, settings);
    QFETCH(QStringList, events);

    store(*m_sims, kx57p, settings);
    Rig r(*m_sims, kx57p);
    // The snapshot holds the angle before the change, 270 degrees, and the closing call compares
    // against it.
    r.module->takePropertySnapshot();
    r.module->setAngle(LvBackLight::Angle_360);
    r.module->setBrightness(40);
    r.settle();
    // Changing the values sends nothing by itself; a report can only come from the closing call
    // below.
    QCOMPARE(takeEvents(m_analytics), QStringList());
    r.module->fireUpdateSettingEvent(LvDataCollection::SOURCE_SYNC);
    QCOMPARE(takeEvents(m_analytics), events);
}

// A colour-mode change re-reads both codes at once; the values go under the new mode's keys.
void TestLvBackLight::colorModeChangeReadsAtOnce()
{
    Rig r(*m_sims, kx57p);
    const QString before = r.model->colorMode()->name();
    // Picks a mode different from the current one, whichever that is, so that the selection is a
    // real change.
    const QString target
        = before == QLatin1String("Cinema") ? QStringLiteral("Folia") : QStringLiteral("Cinema");
    // The values are planted behind the module's back: 0x0208 is temperature 2 with brightness 8,
    // and 0x0220 is 360 degrees, On, without non-stop.
    m_sims->monitor(kx57p)->setValue(0xD9, 0x0208);
    m_sims->monitor(kx57p)->setValue(0xD7, 0x0220);
    QVERIFY(r.selectColorMode(target));
    // Only the end of the log is compared, because the mode change puts traffic of its own before
    // these two reads.
    QVERIFY2(
        r.wire().endsWith(QLatin1String(" rd9=520/65535 rd7=544/65535")), qPrintable(r.wire()));
    QCOMPARE(r.module->brightness(), 8);
    QCOMPARE(r.module->state(), LvBackLight::On);
    QCOMPARE(stored(r, QStringLiteral("brightness")).toInt(), 8);
    QCOMPARE(stored(r, QStringLiteral("angle")).toInt(), 2);
    // No brightness was stored before the change, so a key under the old mode would mean the new
    // reading had been filed in the wrong group.
    QVERIFY(!QSettings().contains(r.settingKey(before + QStringLiteral("/brightness"))));
}

void TestLvBackLight::applyValues()
{
    Rig r(*m_sims, kx57p);
    store(*m_sims, kx57p,
        QStringLiteral("state=48 angle=2 nonStopMode=true brightness=5 colorTemperature=3"));
    // The settings were stored after the Rig was built, so the module still holds its starting
    // values until this call.
    r.module->loadSettings();
    QSignalSpy angleSpy(r.module, &LvBackLight::angleChanged);
    QSignalSpy brightnessSpy(r.module, &LvBackLight::brightnessChanged);
    // Posted to the model's queue instead of being called directly, so the module applies its
    // values from there.
    r.model->dispatch()->post(nullptr, QString(), [&r] { r.module->applyValues(); });
    r.settle();
    // Everything goes out in two words, the switch first: 0x0231 is 561 and 0x0305 is 773.
    QCOMPARE(r.wire(), QStringLiteral("wd7=561 wd9=773"));
    QCOMPARE(angleSpy.count(), 1);
    QCOMPARE(brightnessSpy.count(), 1);
    QVERIFY(!r.model->skipApplyValuesWithLaunchTime(r.module));
    QCOMPARE(takeEvents(m_analytics),
        strings({"orvelune|auto_dimming|restore_backup|360_degree",
            "orvelune_nonstop|on|restore_backup|"}));

    // Off restored over Off: no time since the launch.
    store(*m_sims, kx57p, QStringLiteral("state=16 nonStopMode=false"));
    Rig off(*m_sims, QStringLiteral("HDMI-A-1"));
    off.module->loadSettings();
    off.model->dispatch()->post(nullptr, QString(), [&off] { off.module->applyValues(); });
    off.settle();
    QVERIFY(off.model->skipApplyValuesWithLaunchTime(off.module));
    QCOMPARE(takeEvents(m_analytics),
        strings({"orvelune|off|restore_backup|", "orvelune_nonstop|off|restore_backup|"}));
}

// KX53N has no back light: no batch, nothing loaded or applied.
void TestLvBackLight::unsupportedModel()
{
    const QString kx53n = QStringLiteral("DP-2");
    store(*m_sims, kx53n, QStringLiteral("state=32"));
    Rig r(*m_sims, kx53n);
    QVERIFY(!r.module->backLightEnable());
    // The stored 32 would mean On, so Off shows that the setting was not loaded for this model.
    QCOMPARE(r.module->state(), LvBackLight::Off);
    QVERIFY(!r.sync());
    r.model->dispatch()->post(nullptr, QString(), [&r] { r.module->applyValues(); });
    r.settle();
    // The log covers the whole test, so neither building the Rig, the sync attempt nor applyValues
    // sent anything.
    QCOMPARE(r.wire(), QString());
}

// Runs on a core application without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestLvBackLight)
#include "tst_lvbacklight.moc"
