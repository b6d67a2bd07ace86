/*
 * Checks on-screen-menu functions against a simulated monitor, with one table for values and one
 * for log lines. Each row of the first table prepares a stored value and a monitor value, runs its
 * steps, then compares the wire traffic, the value QML sees, the stored setting and the number of
 * change signals. Direct steps go through onQueue(); property writes are made while a QueueGate
 * holds the queue, so several can pile up before the first one runs. The stored value has to be
 * written before the rig is built, because the function loads it then.
 */
#include "lvosdchoicefunction.h"
#include "lvosdflagonofffunction.h"
#include "lvosdonofffunction.h"

#include "logcapture.h"
#include "osdtesting.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Runs `step` of the function on the monitor's queue, as the module's batch or a restore does.
void onQueue(const OsdRig &r, LvOsdFunction *function, bool apply)
{
    // QVERIFY returns from this helper only: a failure marks the test as failed, but the calling
    // test function carries on.
    QVERIFY(r.model->dispatch()->sync(nullptr, [function, apply] {
        if (apply)
            function->applyValues();
        else
            function->syncHwState();
    }));
}

} // namespace

// The three kinds of on-screen-menu function on the simulated monitors: the values they write
// and read on the wire, their setting under "OsdSetting/<name>", their change signals and log.
class TestLvOsdFunction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void steps_data();
    void steps();
    void logLines_data();
    void logLines();

private:
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
};

void TestLvOsdFunction::initTestCase()
{
    QVERIFY(startEyeCareTest(QStringLiteral("LvOsdFunctionTest"), m_analytics));
}

void TestLvOsdFunction::init()
{
    // Qt Test calls this before every data row. It fills m_sims, which logLines() and the rows
    // without the fixture use as it stands.
    resetEyeCareTest(m_sims, m_analytics);
}

// Each row: a function of KX53N (shipped file) or of the fixture model, its stored value, the
// monitor's value (-1: the next read fails), then the steps: "sync", "apply", "refuse" (the
// monitor refuses the next write), or a value set through the QML property while the monitor's
// queue is held.
void TestLvOsdFunction::steps_data()
{
    QTest::addColumn<bool>("fixture");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("stored"); // "-": none
    QTest::addColumn<int>("monitor");
    QTest::addColumn<QStringList>("steps");
    // Expected traffic in order: r is a read and w a write, the code follows in hex, the values
    // are decimal, and "!" marks a failed access. "r68=10/255 w68=14" reads 0x0A from code 0x68,
    // then writes 0x0E.
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QString>("value");
    // The stored text afterwards, where "-" would mean no entry at all.
    QTest::addColumn<QString>("setting");
    // Counts the function's own change signal, not those of other functions.
    QTest::addColumn<int>("signals");

    // On/off, 0xF6: only onValue reads as on.
    QTest::newRow("on/off holding 2 reads off") << false << "inputAutoSwitch"
                                                << "true" << 2 << strings({"sync"}) << "rf6=2/255"
                                                << "false"
                                                << "false" << 1;
    // The value kept is on although the monitor holds 2, so the request counts as a change. An
    // on/off write needs no read first: the wire shows wf6=0 alone.
    QTest::newRow("on/off holding 2 switched off writes offValue, not 2")
        << false << "inputAutoSwitch"
        << "true" << 2 << strings({"false"}) << "wf6=0"
        << "false"
        << "false" << 1;
    // The fixture's on value is 5 rather than 1, which shows that the number written comes from
    // the definition file.
    QTest::newRow("entries OFF 0x02 and on 0x05: on writes 5")
        << true << "inputAutoSwitch"
        << "-" << 2 << strings({"true"}) << "wf6=5"
        << "true"
        << "true" << 1;
    QTest::newRow("entries OFF 0x02 and on 0x05: 5 reads on")
        << true << "inputAutoSwitch"
        << "-" << 5 << strings({"sync"}) << "rf6=5/255"
        << "true"
        << "true" << 1;
    // Flag, one mask 0x04 on 0x68: the other bits stay.
    QTest::newRow("flag 0x04 on from 0x0A writes 0x0E")
        << false << "standbyCharging"
        << "false" << 0x0A << strings({"true"}) << "r68=10/255 w68=14"
        << "true"
        << "true" << 1;
    // Clearing the mask: 0x0E without 0x04 is 0x0A, decimal 10 on the wire.
    QTest::newRow("flag 0x04 off from 0x0E writes 0x0A")
        << false << "standbyCharging"
        << "true" << 0x0E << strings({"false"}) << "r68=14/255 w68=10"
        << "false"
        << "false" << 1;
    // 0x0E also carries 0x08 and 0x02; only the bit under the mask decides.
    QTest::newRow("flag 0x04 reads 0x0E as on")
        << false << "standbyCharging"
        << "false" << 0x0E << strings({"sync"}) << "r68=14/255"
        << "true"
        << "true" << 1;
    // 0x05 contains 0x04, and that bit alone makes it on.
    QTest::newRow("a charging flag's OffFlag is ignored: 0x05 reads on")
        << true << "standbyCharging"
        << "false" << 0x05 << strings({"sync"}) << "r68=5/255"
        << "true"
        << "true" << 1;
    // Flag, two masks on 0xD6: the off bit wins; the eco-lock bits 0xC0 stay.
    QTest::newRow("flag 0x20/0x10 reads 0x30 as off")
        << false << "deepSleep"
        << "true" << 0x30 << strings({"sync"}) << "rd6=48/255"
        << "false"
        << "false" << 1;
    // Switching on clears the off bit 0x10 and sets the on bit 0x20: 0x13 becomes 0x03, then 0x23,
    // which is 35. Leaving 0x10 set would make the result read as off.
    QTest::newRow("flag 0x20/0x10 on from 0x13 writes 0x23")
        << false << "deepSleep"
        << "false" << 0x13 << strings({"true"}) << "rd6=19/255 wd6=35"
        << "true"
        << "true" << 1;
    // The reverse: 0x23 loses 0x20 and gains 0x10, giving 0x13, which is 19. The low bits 0x03
    // survive.
    QTest::newRow("flag 0x20/0x10 off from 0x23 writes 0x13")
        << false << "deepSleep"
        << "true" << 0x23 << strings({"false"}) << "rd6=35/255 wd6=19"
        << "false"
        << "false" << 1;
    // 0xD1 is 0xC0 + 0x10 + 0x01. Swapping 0x10 for 0x20 gives 0xE1, which is 225, with 0xC0
    // intact.
    QTest::newRow("deep sleep on keeps the eco-lock bits")
        << false << "deepSleep"
        << "false" << 0xD1 << strings({"true"}) << "rd6=209/255 wd6=225"
        << "true"
        << "true" << 1;
    QTest::newRow("deep sleep off keeps the eco-lock bits")
        << false << "deepSleep"
        << "true" << 0xE1 << strings({"false"}) << "rd6=225/255 wd6=209"
        << "false"
        << "false" << 1;
    // The same 0x30 that reads as off with two masks reads as on here, since no off bit is defined
    // to override 0x20.
    QTest::newRow("deep sleep without OffFlag: one mask, 0x30 reads on")
        << true << "deepSleep"
        << "false" << 0x30 << strings({"sync"}) << "rd6=48/255"
        << "true"
        << "true" << 1;
    // Choice, ZPR on 0xF0: Off 0, High 1, Premium 2.
    QTest::newRow("choice reads 2 as Premium") << false << "zpr"
                                               << "Off" << 2 << strings({"sync"}) << "rf0=2/255"
                                               << "Premium"
                                               << "Premium" << 1;
    // A value without an entry does not leave the old name in place: "High" is replaced by an
    // empty name, in the setting too.
    QTest::newRow("choice reads 5 as empty, stored and signalled")
        << false << "zpr"
        << "High" << 5 << strings({"sync"}) << "rf0=5/255"
        << ""
        << "" << 1;
    // The number falls back to 0, but the name asked for is what is kept and stored, so value and
    // monitor differ until a sync.
    QTest::newRow("choice set to a name no entry has writes 0")
        << false << "zpr"
        << "High" << 1 << strings({"Medium"}) << "wf0=0"
        << "Medium"
        << "Medium" << 1;
    // Lookup by value stops at the first match, so 0 gives "Full" and replaces the stored
    // "Limited".
    QTest::newRow("two entries of one value read as the first name")
        << true << "rgbPcRange"
        << "Limited" << 0 << strings({"sync"}) << "ree=0/255"
        << "Full"
        << "Full" << 1;
    // Lookup by name also takes the first match: "Full" goes out as 0.
    QTest::newRow("a repeated name writes its first entry's value")
        << true << "rgbPcRange"
        << "Limited" << 1 << strings({"Full"}) << "wee=0"
        << "Full"
        << "Full" << 1;
    // Sync.
    QTest::newRow("sync unchanged: nothing stored, no signal")
        << false << "zpr"
        << "High" << 1 << strings({"sync"}) << "rf0=1/255"
        << "High"
        << "High" << 0;
    // The -1 makes the read fail; "High" must survive instead of turning into an empty name.
    QTest::newRow("sync with a failed read: nothing") << false << "zpr"
                                                      << "High" << -1 << strings({"sync"}) << "rf0!"
                                                      << "High"
                                                      << "High" << 0;
    // Setters: one route down, the value last asked for, refusals.
    QTest::newRow("the value already kept: nothing queued")
        << false << "zpr"
        << "High" << 0 << strings({"High"}) << ""
        << "High"
        << "High" << 0;
    // Two requests leave one write and one signal, so the second must not cause a write of its
    // own.
    QTest::newRow("true twice before the queue runs: one write")
        << false << "inputAutoSwitch"
        << "false" << 0 << strings({"true", "true"}) << "wf6=1"
        << "true"
        << "true" << 1;
    // "Off" is still the value kept when it is asked for again. Comparing the request with that
    // alone would drop it and let the queued "High" through; the expected single write of 0 shows
    // that the last request wins.
    QTest::newRow("A to B and back to A before the queue runs: ends at A")
        << false << "zpr"
        << "Off" << 0 << strings({"High", "Off"}) << "wf0=0"
        << "Off"
        << "Off" << 1;
    QTest::newRow("on, then off while the on is queued: ends off")
        << false << "inputAutoSwitch"
        << "false" << 0 << strings({"true", "false"}) << "wf6=0"
        << "false"
        << "false" << 1;
    // The signal fires although nothing changed, so a QML binding that showed "Premium" reads
    // "High" again.
    QTest::newRow("the monitor refuses: value and setting kept, signalled")
        << false << "zpr"
        << "High" << 1 << strings({"refuse", "Premium"}) << "wf0!"
        << "High"
        << "High" << 1;
    // A flag write needs the current bits first. With the read failed there is no w68, as writing
    // without them could wipe the neighbouring bits.
    QTest::newRow("a failed read before a flag write: nothing written, state kept, signalled")
        << false << "standbyCharging"
        << "false" << -1 << strings({"true"}) << "r68!"
        << "false"
        << "false" << 1;
    // Apply: the kept value written, nothing stored.
    QTest::newRow("apply writes the kept value and signals")
        << false << "zpr"
        << "Premium" << 0 << strings({"apply"}) << "wf0=2"
        << "Premium"
        << "Premium" << 1;
    // Restoring follows the same fallback as setting: the unknown name goes out as 0 and stays
    // stored as it was.
    QTest::newRow("apply of a name no entry has writes 0")
        << false << "zpr"
        << "Medium" << 2 << strings({"apply"}) << "wf0=0"
        << "Medium"
        << "Medium" << 1;
    // Power-on charging's signal makes standby charging re-read.
    QTest::newRow("flag apply: read-modify-write")
        << false << "powerOnCharging"
        << "true" << 0x0C << strings({"apply"}) << "r68=12/255 w68=14 r68=14/255"
        << "true"
        << "true" << 1;
    // A disabled function (Enabled "On"): loaded and written, never synced or applied.
    QTest::newRow("disabled: its stored value loaded, not synced")
        << true << "language"
        << "English" << 0x03 << strings({"sync"}) << ""
        << "English"
        << "English" << 0;
    // The empty wire column is the point: no write, although "English" is kept and the monitor
    // holds 3.
    QTest::newRow("disabled: not applied") << true << "language"
                                           << "English" << 0x03 << strings({"apply"}) << ""
                                           << "English"
                                           << "English" << 0;
    // Being disabled stops sync and apply, not the property: the write goes out as 2, and the name
    // is stored and signalled.
    QTest::newRow("disabled: QML writes reach the monitor")
        << true << "language"
        << "-" << 0x03 << strings({"English"}) << "wcc=2"
        << "English"
        << "English" << 1;
}

void TestLvOsdFunction::steps()
{
    QFETCH(bool, fixture);
    QFETCH(QString, property);
    QFETCH(QString, stored);
    QFETCH(int, monitor);
    QFETCH(QStringList, steps);
    QFETCH(QString, wire);
    QFETCH(QString, value);
    QFETCH(QString, setting);
    QFETCH(int, signals);

    // Replaces the simulators from init() before anything refers to them; the store and the rig
    // below both need the final set.
    if (fixture)
        m_sims = std::make_unique<SimMonitors>(osdSimFile());
    const QString connector = fixture ? osdFix : kx53n;
    const QByteArray name = property.toLatin1();
    // The function's name is its settings key.
    const QHash<QString, QString> keys{{QStringLiteral("zpr"), QStringLiteral("zPR")}};
    // Properties that are not in the table use their own name as the key; "zpr" is stored under
    // "zPR".
    const QString key = keys.value(property, property);
    if (stored != QLatin1String("-"))
        storeOsd(*m_sims, connector, key, stored);
    // Building the rig makes the model, which loads the value stored above. Storing it any later
    // would leave the function at its default.
    OsdRig r(*m_sims, connector);
    LvOsdFunction *function = osdFunction(r.module, name.constData());
    QVERIFY(function);
    QCOMPARE(function->name(), key);
    const bool choice = qobject_cast<LvOsdChoiceFunction *>(function);
    // The signal is chosen at run time through the base class pointer, hence the string form. The
    // compiler does not check these names, so a renamed signal shows up only when the test runs.
    QSignalSpy spy(function, choice ? SIGNAL(currentValueChanged()) : SIGNAL(stateChanged()));
    setOnMonitor(r.sim, {function->code()}, {monitor});

    const QString before = osdValue(function);
    QStringList sets;
    // Sync, apply and refuse take effect in this loop, while values are collected and set after
    // it. A row that mixes them therefore runs its sets last, which is what lets "refuse" hit the
    // write that follows.
    for (const QString &step : std::as_const(steps)) {
        if (step == QLatin1String("sync") || step == QLatin1String("apply"))
            onQueue(r, function, step == QLatin1String("apply"));
        else if (step == QLatin1String("refuse"))
            r.sim->failNext(function->code(), true, 1);
        else
            sets << step;
    }
    if (!sets.isEmpty()) {
        // Holds the queue until the end of this block, so all requests of the row are made before
        // the first task runs. Without it the first write could finish before the second request,
        // and rows expecting one write would depend on timing.
        QueueGate gate(r.model->dispatch());
        for (const QString &set : std::as_const(sets)) {
            if (choice)
                function->setProperty("currentValue", set);
            else
                function->setProperty("state", set == QLatin1String("true"));
        }
        // Nothing changes before the write ran.
        QCOMPARE(osdValue(function), before);
    }
    // Placed after the block because the queued tasks can run only once the gate is gone.
    r.settle();

    QCOMPARE(r.wire(), wire);
    QCOMPARE(osdValue(function), value);
    QCOMPARE(storedOsd(r, key), setting);
    QCOMPARE(spy.count(), signals);
}

// The log lines of each kind: the set task, the sync with its change, the apply.
void TestLvOsdFunction::logLines_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<int>("monitor");
    QTest::addColumn<QString>("set");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("on/off") << "inputAutoSwitch" << 0 << "true"
                            << strings({"[LvOsdOnOffFunction] set \"inputAutoSwitch\" : true",
                                   "[LvOsdOnOffFunction] sync: \"KX53N\"",
                                   "[LvOsdOnOffFunction] sync \"inputAutoSwitch\" changed: false",
                                   "[LvOsdOnOffFunction] apply \"inputAutoSwitch\" : false"});
    QTest::newRow("flag") << "standbyCharging" << 0 << "true"
                          << strings({"[LvOsdFlagOnOffFunction] set \"standbyCharging\" : true",
                                 "[LvOsdFlagOnOffFunction] sync: \"KX53N\"",
                                 "[LvOsdFlagOnOffFunction] sync \"standbyCharging\" changed: false",
                                 "[LvOsdFlagOnOffFunction] apply \"standbyCharging\" : false"});
    // German is set first so that the monitor's 3, French, differs from the value kept; with equal
    // values the sync would have no change to log.
    QTest::newRow("choice") << "language" << 0x03 << "German"
                            << strings({"[LvOsdChoiceFunction] set \"language\" : \"German\"",
                                   "[LvOsdChoiceFunction] sync: \"KX53N\"",
                                   "[LvOsdChoiceFunction] sync \"language\" changed: \"French\"",
                                   "[LvOsdChoiceFunction] apply \"language\" : \"French\""});
}

void TestLvOsdFunction::logLines()
{
    QFETCH(QString, property);
    QFETCH(int, monitor);
    QFETCH(QString, set);
    QFETCH(QStringList, lines);

    OsdRig r(*m_sims, kx53n);
    // The temporary byte array lives until the end of this statement, long enough for the lookup;
    // a pointer kept in a variable would dangle.
    LvOsdFunction *function = osdFunction(r.module, property.toLatin1().constData());
    QVERIFY(function);
    LogCapture log(QtInfoMsg);
    if (set == QLatin1String("true") || set == QLatin1String("false"))
        function->setProperty("state", set == QLatin1String("true"));
    else
        function->setProperty("currentValue", set);
    // The write has to be finished before the simulator's value is replaced, or it would overwrite
    // the new one and the sync would find no change.
    r.settle();
    // The write went to the monitor; now it reports another value.
    r.sim->setValue(function->code(), monitor);
    // The sync comes before the apply, since the expected apply line shows the value the sync took
    // over, such as false after true was set.
    onQueue(r, function, false);
    onQueue(r, function, true);
    for (const QString &line : std::as_const(lines))
        QVERIFY2(LogCapture::contains(line), qPrintable(line));
}

// Runs on a core application without a GUI. The moc include below is needed because the Q_OBJECT
// class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLvOsdFunction)
#include "tst_lvosdfunction.moc"
