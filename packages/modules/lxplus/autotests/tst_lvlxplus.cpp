/*
 * Drives the ambient-light module against simulated monitors and compares what it holds, stores,
 * signals, reports and sends with expected lists and strings. The table-driven tests store values
 * as an earlier run would, construct a rig whose module loads them, and then let a sync, setters
 * or a restore act on it. The module's writes are queued, so a test settles the queue before it
 * compares the wire, the settings or the events. Lists of four integers hold state, mode,
 * sensitivity and light meter in that order, with the two switches as 0 or 1.
 */
#include "lvlxplus.h"

#include "eyecaretesting.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using Rig = EyeCareRig<LvLXPlus>;

namespace {

// KX53N, a second-generation model of the series' fixture, with the light meter.
const QString kx53n = QStringLiteral("DP-2");

// The order is shared with store(), values() and Spies::counts(). store() also takes positions 0
// and 3 as the booleans, so a key moved here must be moved there too.
const char *const keys[] = {"state", "mode", "sensitivity", "LightMeter"};

// The four values stored under the current colour mode: "state=true mode=2 sensitivity=7
// LightMeter=false", keys absent left out.
QString stored(const Rig &r)
{
    // The keys are built from the module's current colour mode at the moment of the call, so the
    // same rig can give another result after a mode change.
    QStringList out;
    for (const char *key : keys) {
        const QString name = QString::fromLatin1(key);
        const QVariant value = QSettings().value(r.settingKey(r.module->lxPlusKey(name)));
        // An invalid variant means the key was never written, which lets a test tell "state=false"
        // from no state at all.
        if (value.isValid())
            out << name + u'=' + value.toString();
    }
    return out.join(u' ');
}

// Stores state, mode, sensitivity and light meter under the current colour mode.
void store(const Rig &r, const QList<int> &values)
{
    // Goes straight to the settings and past the module: a module that exists already keeps its
    // old values until loadSettings(). The list needs four entries, as each position is read with
    // at().
    QSettings settings;
    for (int i = 0; i < 4; ++i) {
        const QString key = r.settingKey(r.module->lxPlusKey(QString::fromLatin1(keys[i])));
        // The switches are stored as booleans so that stored() reads them back as "true" and
        // "false". For example {1, 2, 7, 1} becomes state=true mode=2 sensitivity=7
        // LightMeter=true.
        if (i == 0 || i == 3)
            settings.setValue(key, values.at(i) != 0);
        else
            settings.setValue(key, values.at(i));
    }
}

QList<int> values(const Rig &r)
{
    // Switches become 0 or 1, so one comparison covers the whole state of the module: on in mode 2
    // at sensitivity 5 without light meter is {1, 2, 5, 0}.
    return {int(r.module->state()), int(r.module->mode()), r.module->sensitivity(),
        int(r.module->lightMeterState())};
}

// A run before left these values stored for the monitor on `connector`.
void storeBefore(const SimMonitors &sims, const QString &connector, const QList<int> &values)
{
    // This rig serves to build the setting keys, which need a module and its monitor. It is gone
    // when the function returns, so the rig the test makes next loads the values as a fresh start
    // would.
    const Rig earlier(sims, connector);
    store(earlier, values);
}

// Counts the change signals from its construction on. Make it after the rig, and after
// loadSettings() where that is called, so that loading is not counted.
struct Spies
{
    explicit Spies(LvLXPlus *module)
        : state(module, &LvLXPlus::stateChanged)
        , mode(module, &LvLXPlus::modeChanged)
        , sensitivity(module, &LvLXPlus::sensitivityChanged)
        , lightMeter(module, &LvLXPlus::lightMeterStateChanged)
    { }
    QList<int> counts() const
    {
        return {int(state.count()), int(mode.count()), int(sensitivity.count()),
            int(lightMeter.count())};
    }
    QSignalSpy state;
    QSignalSpy mode;
    QSignalSpy sensitivity;
    QSignalSpy lightMeter;
};

// The shipped KX53N's rows without its light meter.
QByteArray noLightMeterExt()
{
    // With these rows the module keeps a light meter value it loads from the settings, but neither
    // reads nor writes 0xE3 and does not signal it.
    return schemaExt({{QStringLiteral("LX Sensor"), QStringLiteral("on")},
        {QStringLiteral("LX Type"), QStringLiteral("VO")},
        {QStringLiteral("MinLXSensitivity"), QStringLiteral("0")},
        {QStringLiteral("MaxLXSensitivity"), QStringLiteral("10")}});
}

} // namespace

// The second-generation ambient-light module on the series' simulated monitors (KX53N on DP-2):
// VCP 0x81, 0xE3 and 0xE5 on the wire, its settings per colour mode, its events off the analytics
// hub; inside the series' own model, the picture module re-reading the brightness that the
// monitor's light sensor sets.
class TestLvLXPlus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds the private slots by name: initTestCase() runs once at the start, init()
    // before each test function and each of its data rows, and a function ending in _data fills
    // the table for the one without the ending.
    void initTestCase();
    void init();
    void schema_data();
    void schema();
    void reads_data();
    void reads();
    void setters_data();
    void setters();
    void closingWidget_data();
    void closingWidget();
    void applyValues_data();
    void applyValues();
    void exitEvent();
    void colorModeChangeReadsAtOnce();
    void writersDuringSync();
    void sensorMovesBrightness();

private:
    std::unique_ptr<SimMonitors> m_sims;
    // takeEvents() empties it, so each comparison sees the events since the one before. An event
    // left untaken would turn up in the next comparison.
    AnalyticsEvents m_analytics;
};

void TestLvLXPlus::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so none of them runs without its
    // setup.
    QVERIFY(startEyeCareTest(QStringLiteral("LvLXPlusTest"), m_analytics));
}

void TestLvLXPlus::init()
{
    // Rows depend on a clean start: the setters row that stores nothing beforehand expects
    // "state=true" as the whole stored text, which values left by the row before would spoil.
    resetEyeCareTest(m_sims, m_analytics);
}

void TestLvLXPlus::schema_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QByteArray>("ext"); // in place of the model's own when not empty
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("nameType");
    QTest::addColumn<QList<int>>("scale"); // min, max, step interval, light meter

    // Gives neither a sensitivity range nor a light meter, so the {1, 5, 25, 0} expected of these
    // rows is the module's own default range 1 to 5 and no meter beside the given interval of 25.
    const auto ext = [](const char *sensor, const char *type) {
        return schemaExt({{QStringLiteral("LX Sensor"), QString::fromLatin1(sensor)},
            {QStringLiteral("LX Type"), QString::fromLatin1(type)},
            {QStringLiteral("TransitionStepInterval"), QStringLiteral("25")}});
    };
    const int vo = LvLXPlus::NameVisualOptimizer;
    const int lxPlus = LvLXPlus::NameLXPlus;
    QTest::newRow("KX53N as shipped: the visual optimizer, 0 to 10, light meter")
        << kx53n << QByteArray() << true << vo << QList<int>{0, 10, 0, 1};
    QTest::newRow("KX57PW as shipped")
        << QStringLiteral("DP-5") << QByteArray() << true << vo << QList<int>{0, 10, 0, 1};
    // Without a usable sensor the schema values are still exposed: the range reads 1 to 10, while
    // the name falls back to NameLXPlus.
    QTest::newRow("KX57P as shipped: LX is the first generation")
        << QStringLiteral("DP-3") << QByteArray() << false << lxPlus << QList<int>{1, 10, 0, 0};
    QTest::newRow("on, VO") << kx53n << ext("on", "VO") << true << vo << QList<int>{1, 5, 25, 0};
    QTest::newRow("off, VO: not there, the name all the same")
        << kx53n << ext("off", "VO") << false << vo << QList<int>{1, 5, 25, 0};
    QTest::newRow("on, LX Plus") << kx53n << ext("on", "LX Plus") << true << lxPlus
                                 << QList<int>{1, 5, 25, 0};
    // The type is compared with its case. "vo" matches no known type, so the sensor stays disabled
    // although it is "on", and the name is the fallback.
    QTest::newRow("on, vo in lower case")
        << kx53n << ext("on", "vo") << false << lxPlus << QList<int>{1, 5, 25, 0};
}

void TestLvLXPlus::schema()
{
    QFETCH(QString, connector);
    QFETCH(QByteArray, ext);
    QFETCH(bool, enabled);
    QFETCH(int, nameType);
    QFETCH(QList<int>, scale);

    // Values that differ from the defaults {0, 1, 0, 0} in each position, so the comparison below
    // shows whether they were loaded.
    storeBefore(*m_sims, connector, {1, 2, 7, 1});
    Rig r(*m_sims, connector, ext);
    QCOMPARE(r.module->property("sensorEnable").toBool(), enabled);
    QCOMPARE(r.module->property("displayNameType").toInt(), nameType);
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // the macro's arguments.
    QCOMPARE((QList<int>{r.module->property("minSensitivity").toInt(),
                 r.module->property("maxSensitivity").toInt(),
                 r.module->property("transitionStepInterval").toInt(),
                 int(r.module->property("lightMeterEnable").toBool())}),
        scale);
    // Loaded only with the sensor; without it nothing is read, applied or reported at exit.
    QCOMPARE(values(r), enabled ? (QList<int>{1, 2, 7, 1}) : (QList<int>{0, 1, 0, 0}));
    // The result of a sync tells whether the module takes part at all, not whether its reads
    // succeeded; the rows of reads() with a failed read expect true as well.
    QCOMPARE(r.sync(), enabled);
    // The wire is compared for the first time here, so the empty string also covers construction
    // and the sync above.
    if (!enabled) {
        r.module->applyValues();
        r.module->fireExitEvent();
        QCOMPARE(r.wire(), QString());
        QCOMPARE(takeEvents(m_analytics), QStringList());
    }
}

// One periodic pass of the reader against the values an earlier run stored; a monitor value of
// -1 makes the next read of that code fail.
void TestLvLXPlus::reads_data()
{
    QTest::addColumn<QByteArray>("ext");
    QTest::addColumn<QList<int>>("before"); // state, mode, sensitivity, light meter
    // The order differs from the other lists: sensitivity comes second and the light meter third,
    // as in the codes that reads() passes to setOnMonitor().
    QTest::addColumn<QList<int>>("monitor"); // 0x81, 0xE5, 0xE3
    // Makes the pass count as a first connection: a module found on is then reported even when
    // nothing changed, with the source first_launch in place of app_sync.
    QTest::addColumn<bool>("firstTime");
    // "r81=2/2" is a read of 0x81 that gave 2 with a maximum of 2, "r81!" a read that failed, and
    // "w81=1" in the other tables a write of 1.
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<QList<int>>("signals");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("events");

    const QList<int> off{0, 1, 5, 0};
    const QList<int> on{1, 1, 5, 0};
    // 0x81 carries state and mode in one value: 0 is off, 1 and 2 are on in that mode. A 2 against
    // the held {0, 1} changes both, so each signals once, yet a single "on" event covers them.
    QTest::newRow("2 while off: mode, then on with one on event")
        << QByteArray() << off << QList<int>{2, 5, 0} << false << "r81=2/2 re5=5/10 re3=0/1"
        << QList<int>{1, 2, 5, 0} << QList<int>{1, 1, 0, 0}
        << "state=true mode=2 sensitivity=5 LightMeter=false"
        << strings({"lx_plus_gen2|on|app_sync|brightness_only,5"});
    QTest::newRow("1 to 2 while on: one update")
        << QByteArray() << on << QList<int>{2, 5, 0} << false << "r81=2/2 re5=5/10 re3=0/1"
        << QList<int>{1, 2, 5, 0} << QList<int>{0, 1, 0, 0}
        << "state=true mode=2 sensitivity=5 LightMeter=false"
        << strings({"lx_plus_gen2|on_update_setting|app_sync|brightness_only,5"});
    QTest::newRow("the sensitivity changed while on: one update")
        << QByteArray() << on << QList<int>{1, 8, 0} << false << "r81=1/2 re5=8/10 re3=0/1"
        << QList<int>{1, 1, 8, 0} << QList<int>{0, 0, 1, 0}
        << "state=true mode=1 sensitivity=8 LightMeter=false"
        << strings({"lx_plus_gen2|on_update_setting|app_sync|brightness_colorTemp,8"});
    QTest::newRow("the light meter changed while on: kept, not reported")
        << QByteArray() << on << QList<int>{1, 5, 1} << false << "r81=1/2 re5=5/10 re3=1/1"
        << QList<int>{1, 1, 5, 1} << QList<int>{0, 0, 0, 1}
        << "state=true mode=1 sensitivity=5 LightMeter=true" << QStringList();
    // The values are equal on both sides, so no signal is emitted; the event comes from the first
    // connection alone.
    QTest::newRow("first connection, on as held: from the first launch")
        << QByteArray() << on << QList<int>{1, 5, 0} << true << "r81=1/2 re5=5/10 re3=0/1" << on
        << QList<int>{0, 0, 0, 0} << "state=true mode=1 sensitivity=5 LightMeter=false"
        << strings({"lx_plus_gen2|on|first_launch|brightness_colorTemp,5"});
    // The monitor's 9 for the sensitivity must not replace the held 5, since only 0x81 is read
    // while off. The mode stays 2 too, so switching on again can write it.
    QTest::newRow("switched off: nothing else read, off without parameters")
        << QByteArray() << QList<int>{1, 2, 5, 1} << QList<int>{0, 9, 0} << false << "r81=0/2"
        << QList<int>{0, 2, 5, 1} << QList<int>{1, 0, 0, 0}
        << "state=false mode=2 sensitivity=5 LightMeter=true"
        << strings({"lx_plus_gen2|off|app_sync|"});
    // A first connection reports nothing when the module is off, and the differing 9 and 1 on the
    // monitor stay unread.
    QTest::newRow("off as held: nothing")
        << QByteArray() << off << QList<int>{0, 9, 1} << true << "r81=0/2" << off
        << QList<int>{0, 0, 0, 0} << "state=false mode=1 sensitivity=5 LightMeter=false"
        << QStringList();
    QTest::newRow("a failed read of 0x81: nothing")
        << QByteArray() << off << QList<int>{-1, 9, 1} << false << "r81!" << off
        << QList<int>{0, 0, 0, 0} << "state=false mode=1 sensitivity=5 LightMeter=false"
        << QStringList();
    // One failed read does not end the pass: 0xE3 is still read after it, and the light meter
    // change is kept and signalled.
    QTest::newRow("a failed read of 0xE5 keeps the sensitivity")
        << QByteArray() << on << QList<int>{1, -1, 1} << false << "r81=1/2 re5! re3=1/1"
        << QList<int>{1, 1, 5, 1} << QList<int>{0, 0, 0, 1}
        << "state=true mode=1 sensitivity=5 LightMeter=true" << QStringList();
    // The monitor holds 1 for 0xE3 while the module stays at 0, which shows that the value is not
    // fetched by another way.
    QTest::newRow("no light meter in the schema: 0xE3 not read")
        << noLightMeterExt() << off << QList<int>{2, 5, 1} << false << "r81=2/2 re5=5/10"
        << QList<int>{1, 2, 5, 0} << QList<int>{1, 1, 0, 0}
        << "state=true mode=2 sensitivity=5 LightMeter=false"
        << strings({"lx_plus_gen2|on|app_sync|brightness_only,5"});
}

void TestLvLXPlus::reads()
{
    QFETCH(QByteArray, ext);
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, monitor);
    QFETCH(bool, firstTime);
    QFETCH(QString, wire);
    QFETCH(QList<int>, after);
    QFETCH(QList<int>, signals);
    QFETCH(QString, stored);
    QFETCH(QStringList, events);

    storeBefore(*m_sims, kx53n, before);
    setOnMonitor(m_sims->monitor(kx53n), {0x81, 0xE5, 0xE3}, monitor);
    Rig r(*m_sims, kx53n, ext);
    // Construction alone takes the stored values, not the monitor's; only the sync below brings
    // those in.
    QCOMPARE(values(r), before);
    const Spies spies(r.module);
    QVERIFY(r.sync(firstTime));
    QCOMPARE(r.wire(), wire);
    QCOMPARE(values(r), after);
    QCOMPARE(spies.counts(), signals);
    // The leading :: is needed because the fetched column of the same name hides the function.
    QCOMPARE(::stored(r), stored);
    QCOMPARE(takeEvents(m_analytics), events);
}

// Property writes as QML makes them ("state 1", "mode 2", "sensitivity 12", "lightMeter 1");
// "sync" is one periodic pass.
void TestLvLXPlus::setters_data()
{
    QTest::addColumn<QByteArray>("ext");
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("events");

    const QList<int> off{0, 1, 5, 0};
    const QList<int> on{1, 1, 5, 0};
    // An empty list stands for a monitor without stored values, so the module starts from {0, 1,
    // 0, 0}. Only the changed key is written, hence "state=true" alone.
    QTest::newRow("on after construction writes mode 1")
        << QByteArray() << QList<int>() << strings({"state 1"}) << "w81=1" << QList<int>{1, 1, 0, 0}
        << "state=true" << strings({"lx_plus_gen2|on|app_in_use|brightness_colorTemp,0"});
    QTest::newRow("on writes the held mode")
        << QByteArray() << QList<int>{0, 2, 5, 0} << strings({"state 1"}) << "w81=2"
        << QList<int>{1, 2, 5, 0} << "state=true mode=2 sensitivity=5 LightMeter=false"
        << strings({"lx_plus_gen2|on|app_in_use|brightness_only,5"});
    QTest::newRow("off writes 0") << QByteArray() << on << strings({"state 0"}) << "w81=0" << off
                                  << "state=false mode=1 sensitivity=5 LightMeter=false"
                                  << strings({"lx_plus_gen2|off|app_in_use|"});
    // The write of 2 switches the monitor on, but the module learns of it when it reads 2 back.
    // The event therefore carries app_sync, the source of the reader, and not app_in_use.
    QTest::newRow("mode 2 while off: written, the state follows at the next sync")
        << QByteArray() << off << strings({"mode 2", "sync"}) << "w81=2 r81=2/2 re5=5/10 re3=0/1"
        << QList<int>{1, 2, 5, 0} << "state=true mode=2 sensitivity=5 LightMeter=false"
        << strings({"lx_plus_gen2|on|app_sync|brightness_only,5"});
    // 0 is no mode to be held: it acts as switching off, and the held mode stays 1 for the next
    // time.
    QTest::newRow("mode 0 switches off")
        << QByteArray() << on << strings({"mode 0"}) << "w81=0" << off
        << "state=false mode=1 sensitivity=5 LightMeter=false"
        << strings({"lx_plus_gen2|off|app_in_use|"});
    QTest::newRow("the held mode: nothing queued")
        << QByteArray() << on << strings({"mode 1"}) << "" << on
        << "state=true mode=1 sensitivity=5 LightMeter=false" << QStringList();
    // The module does not clamp to its range of 0 to 10: 12 is sent, held and stored. A
    // sensitivity write makes no event of its own; fireUpdateSettingEvent() reports such changes
    // later.
    QTest::newRow("sensitivity above the scale: written as it is, not reported")
        << QByteArray() << on << strings({"sensitivity 12"}) << "we5=12" << QList<int>{1, 1, 12, 0}
        << "state=true mode=1 sensitivity=12 LightMeter=false" << QStringList();
    QTest::newRow("light meter: written, not reported")
        << QByteArray() << off << strings({"lightMeter 1"}) << "we3=1" << QList<int>{0, 1, 5, 1}
        << "state=false mode=1 sensitivity=5 LightMeter=true" << QStringList();
    QTest::newRow("light meter without it in the schema: nothing queued")
        << noLightMeterExt() << on << strings({"lightMeter 1"}) << "" << on
        << "state=true mode=1 sensitivity=5 LightMeter=false" << QStringList();
}

void TestLvLXPlus::setters()
{
    QFETCH(QByteArray, ext);
    QFETCH(QList<int>, before);
    QFETCH(QStringList, steps);
    QFETCH(QString, wire);
    QFETCH(QList<int>, after);
    QFETCH(QString, stored);
    QFETCH(QStringList, events);

    // store() reads four positions, so the empty list must not reach it.
    if (!before.isEmpty())
        storeBefore(*m_sims, kx53n, before);
    Rig r(*m_sims, kx53n, ext);
    for (const QString &step : std::as_const(steps)) {
        const QStringList words = step.split(u' ');
        if (words.at(0) == QLatin1String("sync")) {
            // Lets the writes queued by earlier steps reach the monitor first. Otherwise the sync
            // after "mode 2" could still read 0 from 0x81.
            r.settle();
            QVERIFY(r.sync());
        } else if (words.at(0) == QLatin1String("state")) {
            r.module->setProperty("state", words.at(1) == QLatin1String("1"));
        } else if (words.at(0) == QLatin1String("mode")) {
            r.module->setProperty("mode", words.at(1).toInt());
        } else if (words.at(0) == QLatin1String("sensitivity")) {
            r.module->setProperty("sensitivity", words.at(1).toInt());
        } else if (words.at(0) == QLatin1String("lightMeter")) {
            r.module->setProperty("lightMeterState", words.at(1) == QLatin1String("1"));
        } else {
            // Ends the row at once, so a misspelt step cannot pass as one that does nothing.
            QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
        }
    }
    r.settle();
    QCOMPARE(r.wire(), wire);
    QCOMPARE(values(r), after);
    QCOMPARE(::stored(r), stored);
    QCOMPARE(takeEvents(m_analytics), events);
}

// The widget snapshots the module when its details open and reports the difference when they
// close, with the source it passes.
void TestLvLXPlus::closingWidget_data()
{
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<QStringList>("events");

    // The light meter is left out of the comparison with the snapshot, in line with its setter,
    // which reports nothing either.
    QTest::newRow("the light meter only: nothing")
        << QList<int>{1, 1, 5, 0} << QList<int>{1, 1, 5, 1} << QStringList();
    QTest::newRow("the sensitivity while on: one update with the given source")
        << QList<int>{1, 1, 5, 0} << QList<int>{1, 1, 7, 0}
        << strings({"lx_plus_gen2|on_update_setting|other_function|brightness_colorTemp,7"});
    QTest::newRow("the mode while on: one update")
        << QList<int>{1, 1, 5, 0} << QList<int>{1, 2, 5, 0}
        << strings({"lx_plus_gen2|on_update_setting|other_function|brightness_only,5"});
    QTest::newRow("the sensitivity while off: nothing")
        << QList<int>{0, 1, 5, 0} << QList<int>{0, 1, 7, 0} << QStringList();
}

void TestLvLXPlus::closingWidget()
{
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, after);
    QFETCH(QStringList, events);

    storeBefore(*m_sims, kx53n, before);
    Rig r(*m_sims, kx53n);
    // Must come before the setters, as fireUpdateSettingEvent() compares the values it finds with
    // those held at this moment.
    r.module->takePropertySnapshot();
    // The state is not set, so a row must have the same state before and after. In the row that is
    // off, the mode must equal the held one too: another mode would be written to 0x81 and switch
    // the monitor on.
    r.module->setMode(LvLXPlus::LXPlusMode(after.at(1)));
    r.module->setSensitivity(after.at(2));
    r.module->setLightMeterState(after.at(3) != 0);
    r.settle();
    QCOMPARE(values(r), after);
    // The setters stay silent here; the one event expected by a row comes from the call below.
    QCOMPARE(takeEvents(m_analytics), QStringList());

    r.module->fireUpdateSettingEvent(LvDataCollection::SOURCE_OTHER_FUNCTION);
    QCOMPARE(takeEvents(m_analytics), events);
}

// After a restore: the values loaded, then written in order, each signalled, and reported.
void TestLvLXPlus::applyValues_data()
{
    QTest::addColumn<QByteArray>("ext");
    QTest::addColumn<bool>("onBefore");
    QTest::addColumn<QList<int>>("restored");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<bool>("skipLaunchTime");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("on in mode 2") << QByteArray() << false << QList<int>{1, 2, 7, 1}
                                  << "w81=2 we5=7 we3=1" << false
                                  << strings({"lx_plus_gen2|on|restore_backup|brightness_only,7"});
    // Off on both sides of the restore is the one case in which the model is told to skip the
    // launch time; the next row, on before it, is not skipped.
    QTest::newRow("off before and after: no launch time")
        << QByteArray() << false << QList<int>{0, 2, 3, 0} << "w81=0 we5=3 we3=0" << true
        << strings({"lx_plus_gen2|off|restore_backup|"});
    QTest::newRow("on before, off after")
        << QByteArray() << true << QList<int>{0, 1, 3, 0} << "w81=0 we5=3 we3=0" << false
        << strings({"lx_plus_gen2|off|restore_backup|"});
    QTest::newRow("no light meter in the schema: 0xE3 not written")
        << noLightMeterExt() << false << QList<int>{1, 1, 4, 1} << "w81=1 we5=4" << false
        << strings({"lx_plus_gen2|on|restore_backup|brightness_colorTemp,4"});
}

void TestLvLXPlus::applyValues()
{
    QFETCH(QByteArray, ext);
    QFETCH(bool, onBefore);
    QFETCH(QList<int>, restored);
    QFETCH(QString, wire);
    QFETCH(bool, skipLaunchTime);
    QFETCH(QStringList, events);

    storeBefore(*m_sims, kx53n, {int(onBefore), 1, 5, 0});
    Rig r(*m_sims, kx53n, ext);
    // Replaces the stored values behind the module's back, as a restore does; loadSettings() then
    // brings them into the module. Its wire stays empty until applyValues() writes them.
    store(r, restored);
    r.module->loadSettings();
    QCOMPARE(values(r), restored);
    const Spies spies(r.module);
    // Runs on the model's dispatcher rather than directly. The lambda refers to the rig, so the
    // queue must be settled before the rig goes away.
    r.model->dispatch()->post(nullptr, QString(), [&r] { r.module->applyValues(); });
    r.settle();
    QCOMPARE(r.wire(), wire);
    // Each value is signalled once even when it did not change, such as mode 1 restored over mode
    // 1. A non-empty ext stands for a schema without light meter here, so a row with any other ext
    // would need another expectation.
    QCOMPARE(spies.counts(), (QList<int>{1, 1, 1, ext.isEmpty() ? 1 : 0}));
    QCOMPARE(r.model->skipApplyValuesWithLaunchTime(r.module), skipLaunchTime);
    QCOMPARE(takeEvents(m_analytics), events);
}

void TestLvLXPlus::exitEvent()
{
    storeBefore(*m_sims, kx53n, {1, 2, 5, 0});
    Rig r(*m_sims, kx53n);
    // Leaving while on is reported as an "off" with the source app_exit.
    r.module->fireExitEvent();
    QCOMPARE(takeEvents(m_analytics), strings({"lx_plus_gen2|off|app_exit|"}));
    r.module->setState(false);
    r.settle();
    // Drops the "off" event made by setState(false), so the comparison below sees what the exit
    // alone reports: nothing, since the module is off already.
    takeEvents(m_analytics);
    r.module->fireExitEvent();
    QCOMPARE(takeEvents(m_analytics), QStringList());
}

// A colour-mode change re-reads the monitor at once (no periodic cycle runs here) and keeps what
// it found under the new mode's keys.
void TestLvLXPlus::colorModeChangeReadsAtOnce()
{
    Rig r(*m_sims, kx53n);
    r.model->setColorMode(r.model->getColorModeByName(QStringLiteral("Cinema")));
    // The reads that follow the change to Cinema must be over while the monitor is still off. If
    // they saw the 2 set below, the state would be stored under Cinema and the last check would
    // fail.
    r.settle();
    r.sim->setValue(0x81, 2);
    r.clearWire();
    r.model->setColorMode(r.model->getColorModeByName(QStringLiteral("Game")));
    r.settle();
    // Only both ends of the traffic are fixed: the colour mode written first and the module's
    // three reads last. What other modules send between them is left open.
    QVERIFY(r.wire().startsWith(QStringLiteral("wdc=")));
    QVERIFY2(r.wire().endsWith(QStringLiteral(" r81=2/2 re5=5/10 re3=0/1")), qPrintable(r.wire()));
    QCOMPARE(r.module->lxPlusKey(QStringLiteral("state")), QStringLiteral("Game/state"));
    // The light meter is missing because the monitor's 0 equals the held value, and only changed
    // values are stored.
    QCOMPARE(stored(r), QStringLiteral("state=true mode=2 sensitivity=5"));
    QVERIFY(!QSettings().contains(r.settingKey(QStringLiteral("Cinema/state"))));
}

// QML writes on the main thread while the reader runs on the monitor's queue; run under
// ThreadSanitizer too. At the end the module holds what the monitor holds.
void TestLvLXPlus::writersDuringSync()
{
    Rig r(*m_sims, kx53n);
    r.startSyncLoop();
    for (int i = 0; i < 300; ++i) {
        // The different cycle lengths of 2, 3, 11 and 5 mix the combinations of values. The
        // sensitivity runs from 0 to 10, the whole range of this model.
        r.module->setState(i % 2 == 0);
        r.module->setMode(i % 3 == 0 ? LvLXPlus::ModeLX : LvLXPlus::ModeLXPlus);
        r.module->setSensitivity(i % 11);
        r.module->setLightMeterState(i % 5 == 0);
        // Reads the mode and sensitivity texts while the reader may be changing them; two entries
        // are expected whether the module is on or off at that moment.
        QCOMPARE(r.module->parametersStrings().size(), 2);
        r.module->takePropertySnapshot();
        // Runs the event loop now and then, so that calls queued to the main thread are delivered
        // during the writing and not just after it.
        if (i % 50 == 0)
            QTest::qWait(1);
    }
    QTRY_VERIFY(r.loopPasses > 10);
    // With the loop stopped, the sync below is the only reader, and the comparison after it sees
    // settled values.
    r.stopSyncLoop();
    QVERIFY(r.sync());
    const int monitor = r.sim->value(0x81);
    QCOMPARE(r.module->state(), monitor != 0);
    // While the monitor is off, a sync reads 0x81 alone, so mode, sensitivity and light meter may
    // differ from the monitor's and are not compared.
    if (monitor != 0) {
        QCOMPARE(int(r.module->mode()), monitor);
        QCOMPARE(r.module->sensitivity(), r.sim->value(0xE5));
        QCOMPARE(r.module->lightMeterState(), r.sim->value(0xE3) != 0);
    }
}

// Inside the series' own model: L.X.+ switched on makes the monitor take its brightness from its
// light sensor, and the picture module reads it at once; the sensor moving from 60 to 40 shows at
// the next sync, once. Switched off, the sensor moves nothing; switched on at the monitor, the
// module's sync makes the picture module read at once again.
void TestLvLXPlus::sensorMovesBrightness()
{
    const std::unique_ptr<LvMonitorModel> monitor = openSeriesModel(*m_sims, kx53n);
    QVERIFY(monitor);
    auto *module = monitor->property("lxPlus").value<LvLXPlus *>();
    LvModelModuleInterface *picture = plainPicture(*monitor);
    QVERIFY(module && picture);
    SimMonitor *sim = m_sims->monitor(kx53n);
    // The sensor's 60 and the set brightness of 70 differ, so the value read later tells which of
    // them the monitor uses.
    QCOMPARE(sim->value(SimMonitor::LightSensor), 60);
    QCOMPARE(sim->value(0x10), 70);
    const QSharedPointer<VcpChannel> channel = m_sims->tracedChannel(kx53n);

    module->setState(true);
    QVERIFY(settleQueue(*monitor));
    const QString traffic = SimMonitors::wire(channel, monitor.get());
    // Only the start is compared: the brightness read must follow the write directly, before any
    // other traffic.
    QVERIFY2(traffic.startsWith(QStringLiteral("w81=1 r10=60/100 ")), qPrintable(traffic));
    QCOMPARE(picture->property("displayBrightness").toInt(), 60);

    const auto syncBrightness = [&monitor, picture] {
        postBatch(*monitor, picture);
        return settleQueue(*monitor);
    };
    // The signal is named as text because the picture module is known here only by its interface
    // type; it is looked up at run time.
    QSignalSpy changed(picture, SIGNAL(displayBrightnessChanged(bool)));
    sim->setValue(SimMonitor::LightSensor, 40);
    QVERIFY(syncBrightness());
    QCOMPARE(picture->property("displayBrightness").toInt(), 40);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first(), QVariant(false));

    module->setState(false);
    QVERIFY(settleQueue(*monitor));
    // Cleared after the queue has settled, so signals caused by switching off do not count towards
    // the zero expected below.
    changed.clear();
    sim->setValue(SimMonitor::LightSensor, 20);
    QVERIFY(syncBrightness());
    // The brightness stays at 40, the last one the sensor gave: it neither follows the sensor to
    // 20 nor returns to the 70 of the start.
    QCOMPARE(sim->value(0x10), 40);
    QCOMPARE(picture->property("displayBrightness").toInt(), 40);
    QCOMPARE(changed.count(), 0);

    // The monitor's own button switches it on again: the module's next sync finds it on, and the
    // picture module reads the sensor's brightness right behind it.
    sim->setValue(0x81, 2);
    // Removes the earlier traffic, so the trace starts with the batch posted next.
    channel->clearTrace();
    postBatch(*monitor, module);
    QVERIFY(settleQueue(*monitor));
    const QString again = SimMonitors::wire(channel, monitor.get());
    // The order shows the cause: the module first finds 2 in 0x81, and only then is the brightness
    // read. It gives 20, the sensor value set while the module was off.
    QVERIFY2(again.startsWith(QStringLiteral("r81=2/2 re5=5/10 re3=0/1 r10=20/100 ")),
        qPrintable(again));
    QVERIFY(module->state());
    QCOMPARE(picture->property("displayBrightness").toInt(), 20);
    takeEvents(m_analytics);
}

// Creates an application object without a window system, which still gives the main thread an
// event loop for queued calls. The moc file is included below because the class with Q_OBJECT is
// defined in this source file.
QTEST_GUILESS_MAIN(TestLvLXPlus)
#include "tst_lvlxplus.moc"
