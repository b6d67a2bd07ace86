/*
 * Tests the colour-weakness module end to end against simulated monitors: what goes over the wire
 * on VCP 0xFD, what lands in the settings, which signals fire and which analytics events are
 * reported. The monitor's value is mode + 256 * weakness, so 0x0504 (1284) is mode 4 at weakness
 * 5. Each table row prepares the stored settings and the monitor's value, builds a rig around one
 * module, drives it, lets the monitor's queue finish and compares the results. Two further tests
 * cover property writes racing the periodic reader, and the first connection of the series' own
 * model.
 */
#include "lvcolorweakness.h"

#include "eyecaretesting.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using Rig = EyeCareRig<LvColorWeakness>;

namespace {

// What the monitor's settings group holds of the module: "mode=3 weakness=5", keys absent left
// out.
QString stored(const Rig &r)
{
    // The keys are visited in a fixed order, so the text doesn't depend on the order of writing. A
    // module that stored only its weakness gives "weakness=5", one that stored nothing gives an
    // empty string.
    QStringList out;
    for (const char *key : {"mode", "weakness"}) {
        const QVariant value = QSettings().value(r.settingKey(QString::fromLatin1(key)));
        if (value.isValid())
            out << QStringLiteral("%1=%2").arg(QLatin1String(key), value.toString());
    }
    return out.join(u' ');
}

// Plants settings as an earlier run would have left them, under model name and serial number. Both
// keys are always written, so a row can't use this to leave one absent. The connector has to be
// one the simulated monitors know, as its info is used unchecked.
void store(const QString &connector, const SimMonitors &sims, int mode, int weakness)
{
    const MonitorInfoPtr info = sims.info(connector);
    const QString group
        = QStringLiteral("%1/%2/ColorWeakness/").arg(info->modelName(), info->serialNumber());
    // QSettings objects for the same store within one process see each other's changes at once, so
    // a module loading right after this call reads the new values.
    QSettings settings;
    settings.setValue(group + QStringLiteral("mode"), mode);
    settings.setValue(group + QStringLiteral("weakness"), weakness);
}

} // namespace

// The colour-weakness module on the series' simulated monitors: VCP 0xFD on the wire, its
// settings in the monitor's group, its events off the analytics hub.
class TestLvColorWeakness : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before everything else, init before each test function and each data
    // row, and pairs a function with its table through the _data suffix, so the two names must
    // change together.
    void initTestCase();
    void init();
    void script_data();
    void script();
    void syncEvents_data();
    void syncEvents();
    void closingWidget_data();
    void closingWidget();
    void applyValues_data();
    void applyValues();
    void writersDuringSync();
    void seriesModelFirstConnection();

private:
    // Filled by init before each row; the tests use it without a null check.
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
};

void TestLvColorWeakness::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so none runs on a half-prepared
    // environment.
    QVERIFY(startEyeCareTest(QStringLiteral("LvColorWeaknessTest"), m_analytics));
}

void TestLvColorWeakness::init()
{
    // Rows that store nothing expect an empty settings text and the default values, so nothing may
    // survive from the row before.
    resetEyeCareTest(m_sims, m_analytics);
}

// A small script per row: "mode N" and "weakness N" are property writes, issued together while
// the monitor's queue is held; "sync" is one periodic pass, "failread" makes the next read of
// 0xFD fail, "load" and "apply" call the module's operations.
void TestLvColorWeakness::script_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QString>("ext"); // a fixture in place of the model's extension
    QTest::addColumn<QList<int>>("settings"); // mode, weakness stored before the start
    QTest::addColumn<int>("monitor"); // VCP 0xFD on the monitor
    QTest::addColumn<QStringList>("steps");
    // Traffic in order, separated by spaces: "wfd=1280" is a write of 0xFD, "rfd=1284/65535" a
    // read that returned 1284, "rfd!" a failed read. Empty means that neither happened.
    QTest::addColumn<QString>("wire");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("weakness");
    QTest::addColumn<QList<int>>("signals"); // modeChanged, weaknessChanged
    QTest::addColumn<QString>("stored");
    // The usage-data parameter: a letter and the weakness in two digits. Mode 3 gives "r"; the
    // other modes in the table (0, 1 and 4) give "g", so no filter at weakness 0 is "g00".
    QTest::addColumn<QString>("parameters");

    const QString kx53n = QStringLiteral("DP-2");
    const QList<int> none;
    // The stored 3 and 5 stay unloaded, so the write combines weakness 2 with the default mode 0:
    // 0 + 256 * 2 = 512. Only the weakness key is overwritten, which is why the old mode=3 is
    // still stored.
    QTest::newRow("no ColorWeakness row: nothing read, loaded or applied, a write still goes out")
        << kx53n << QStringLiteral("no_colorweakness_ext.xml") << QList<int>{3, 5} << 0x0504
        << strings({"sync", "load", "apply", "weakness 2"}) << "wfd=512" << 0 << 2
        << QList<int>{0, 1} << "mode=3 weakness=2"
        << "g02";
    QTest::newRow("the held value: nothing queued")
        << kx53n << QString() << none << 0 << strings({"mode 0", "weakness 0"}) << "" << 0 << 0
        << QList<int>{0, 0} << ""
        << "g00";
    QTest::newRow("two values quickly: only the last written")
        << kx53n << QString() << none << 0 << strings({"weakness 3", "weakness 5"}) << "wfd=1280"
        << 0 << 5 << QList<int>{0, 1} << "weakness=5"
        << "g05";
    // The second request equals the value held before the first. It must not be dropped as
    // unchanged, or the waiting task would still send 3 to the monitor.
    QTest::newRow("back to the old value while the first waits: the old value is written")
        << kx53n << QString() << none << 0 << strings({"weakness 3", "weakness 0"}) << "wfd=0" << 0
        << 0 << QList<int>{0, 1} << "weakness=0"
        << "g00";
    QTest::newRow("a failed read: nothing changes")
        << kx53n << QString() << none << 0x0504 << strings({"failread", "sync"}) << "rfd!" << 0 << 0
        << QList<int>{0, 0} << ""
        << "g00";
    QTest::newRow("a sync that reads the held values: no signal, no setting")
        << kx53n << QString() << none << 0 << strings({"sync"}) << "rfd=0/65535" << 0 << 0
        << QList<int>{0, 0} << ""
        << "g00";
    QTest::newRow("a sync that reads new values: kept, stored, signalled")
        << QStringLiteral("DP-1") << QString() << none << 0x0504 << strings({"sync"})
        << "rfd=1284/65535" << 4 << 5 << QList<int>{1, 1} << "mode=4 weakness=5"
        << "g05";
    // The weakness goes out together with the loaded mode: 3 + 256 * 7 = 1795.
    QTest::newRow("red filter 7 is written as 0x0703")
        << kx53n << QString() << QList<int>{3, 0} << 0x0003 << strings({"weakness 7"}) << "wfd=1795"
        << 3 << 7 << QList<int>{0, 1} << "mode=3 weakness=7"
        << "r07";
    QTest::newRow("0x0A04 reads as green filter 10")
        << QStringLiteral("HDMI-A-2") << QString() << none << 0x0A04 << strings({"sync"})
        << "rfd=2564/65535" << 4 << 10 << QList<int>{1, 1} << "mode=4 weakness=10"
        << "g10";
    // 0x0201 splits into mode 1 and weakness 2. Neither is corrected to a known filter, and the
    // parameter falls to the "g" form.
    QTest::newRow("an unknown code is kept and stored as it is")
        << kx53n << QString() << none << 0x0201 << strings({"sync"}) << "rfd=513/65535" << 1 << 2
        << QList<int>{1, 1} << "mode=1 weakness=2"
        << "g02";
    QTest::newRow("red 5 as loaded") << kx53n << QString() << QList<int>{3, 5} << 0 << QStringList()
                                     << "" << 3 << 5 << QList<int>{0, 0} << "mode=3 weakness=5"
                                     << "r05";
    // The writes run in the order asked: the mode task takes weakness 3, the weakness task the
    // new red filter, so both new values end on the monitor.
    QTest::newRow("slider from green 3 to red 2 with both tasks queued")
        << kx53n << QString() << QList<int>{4, 3} << 0x0304 << strings({"mode 3", "weakness 2"})
        << "wfd=771 wfd=515" << 3 << 2 << QList<int>{1, 1} << "mode=3 weakness=2"
        << "r02";
    // The mode task runs first and takes the weakness still held: 0 + 256 * 3 = 768. The weakness
    // task then writes 0, so a short-lived "no filter, weakness 3" on the wire is expected.
    QTest::newRow("slider from green 3 to 0")
        << kx53n << QString() << QList<int>{4, 3} << 0x0304 << strings({"mode 0", "weakness 0"})
        << "wfd=768 wfd=0" << 0 << 0 << QList<int>{1, 1} << "mode=0 weakness=0"
        << "g00";
}

void TestLvColorWeakness::script()
{
    QFETCH(QString, connector);
    QFETCH(QString, ext);
    QFETCH(QList<int>, settings);
    QFETCH(int, monitor);
    QFETCH(QStringList, steps);
    QFETCH(QString, wire);
    QFETCH(int, mode);
    QFETCH(int, weakness);
    QFETCH(QList<int>, signals);
    QFETCH(QString, stored);
    QFETCH(QString, parameters);

    // Has to come before the rig: the module loads its settings while the rig is built, as the row
    // "red 5 as loaded" shows with no steps at all.
    if (!settings.isEmpty())
        store(connector, *m_sims, settings.at(0), settings.at(1));
    m_sims->monitor(connector)->setValue(0xFD, monitor);
    Rig r(*m_sims, connector, ext.isEmpty() ? QByteArray() : fixture(ext));
    // The fixture used by the table has no ColorWeakness row, so a row naming one expects the
    // module to be disabled and its sync to return false.
    QCOMPARE(r.module->colorWeaknessEnable(), ext.isEmpty());
    // Attached after construction, so only signals raised by the steps are counted, not those of
    // the initial load.
    QSignalSpy modeSpy(r.module, &LvColorWeakness::modeChanged);
    QSignalSpy weaknessSpy(r.module, &LvColorWeakness::weaknessChanged);

    // Null until the first write of a run. While it exists the monitor's queue is held, so
    // consecutive writes pile up and can be merged.
    std::unique_ptr<QueueGate> gate;
    for (const QString &step : std::as_const(steps)) {
        const QStringList words = step.split(u' ');
        const QString &verb = words.first();
        const bool write = verb == QLatin1String("mode") || verb == QLatin1String("weakness");
        if (write && !gate)
            gate = std::make_unique<QueueGate>(r.model->dispatch());
        // Any other step first lets the waiting writes through and finish, so that it acts on
        // their result and not in the middle of them.
        if (!write && gate) {
            gate.reset();
            r.settle();
        }
        if (verb == QLatin1String("mode"))
            r.module->setProperty("mode", words.at(1).toInt());
        else if (verb == QLatin1String("weakness"))
            r.module->setProperty("weakness", words.at(1).toInt());
        else if (verb == QLatin1String("sync"))
            QCOMPARE(r.sync(), ext.isEmpty());
        else if (verb == QLatin1String("failread"))
            r.sim->failNext(0xFD, false, 1);
        else if (verb == QLatin1String("load"))
            r.module->loadSettings();
        else if (verb == QLatin1String("apply"))
            r.module->applyValues();
        else
            QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
    }
    // Scripts that end in a write still hold the queue here; it must be released before settling,
    // or those writes could not run.
    gate.reset();
    r.settle();

    QCOMPARE(r.wire(), wire);
    QCOMPARE(int(r.module->mode()), mode);
    QCOMPARE(r.module->property("weakness").toInt(), weakness);
    // The outer parentheses keep the preprocessor from splitting the braced list at its comma into
    // extra macro arguments.
    QCOMPARE((QList<int>{int(modeSpy.count()), int(weaknessSpy.count())}), signals);
    // The leading :: is needed because the fetched column named stored hides the helper function.
    QCOMPARE(::stored(r), stored);
    QCOMPARE(r.module->parametersStrings(), QStringList{parameters});
    // The setters report nothing; a sync's events have a table of their own.
    if (!steps.contains(QStringLiteral("sync")))
        QCOMPARE(takeEvents(m_analytics), QStringList());
}

// An event reads name, action, source and parameters. Whether a filter is on depends on the mode
// alone.
void TestLvColorWeakness::syncEvents_data()
{
    QTest::addColumn<bool>("firstTime");
    QTest::addColumn<QList<int>>("settings");
    QTest::addColumn<int>("monitor");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("first connection finds green 4: on from the first launch")
        << true << QList<int>{0, 0} << 0x0404 << strings({"color_weakness|on|first_launch|g04"});
    // Nothing differs from the stored values, yet a first connection still reports the filter. The
    // same situation on a later sync, the last row of this table, reports nothing.
    QTest::newRow("first connection finds the held green 4: on from the first launch")
        << true << QList<int>{4, 4} << 0x0404 << strings({"color_weakness|on|first_launch|g04"});
    // 0x0500 is mode 0 with weakness 5 left over: off in spite of the weakness. The source is
    // app_sync here, since first_launch is expected only for a filter found on.
    QTest::newRow("first connection finds red 5 switched off: off, no parameters")
        << true << QList<int>{3, 5} << 0x0500 << strings({"color_weakness|off|app_sync|"});
    QTest::newRow("first connection finds no filter: nothing")
        << true << QList<int>{0, 0} << 0 << QStringList();
    QTest::newRow("the monitor switched a filter on")
        << false << QList<int>{0, 0} << 0x0203 << strings({"color_weakness|on|app_sync|r02"});
    QTest::newRow("the monitor switched the filter off")
        << false << QList<int>{4, 3} << 0 << strings({"color_weakness|off|app_sync|"});
    QTest::newRow("the monitor changed the weakness")
        << false << QList<int>{4, 3} << 0x0504
        << strings({"color_weakness|on_update_setting|app_sync|g05"});
    // Only the mode differs, 3 against 4 at weakness 5. A change between two filters counts as an
    // updated setting, not as off and on.
    QTest::newRow("the monitor changed red to green")
        << false << QList<int>{3, 5} << 0x0504
        << strings({"color_weakness|on_update_setting|app_sync|g05"});
    QTest::newRow("the held values: nothing")
        << false << QList<int>{4, 3} << 0x0304 << QStringList();
}

void TestLvColorWeakness::syncEvents()
{
    QFETCH(bool, firstTime);
    QFETCH(QList<int>, settings);
    QFETCH(int, monitor);
    QFETCH(QStringList, events);

    const QString connector = QStringLiteral("DP-5");
    // Stored before the rig is built, so these are the values the module holds when the sync
    // compares them with the monitor's.
    store(connector, *m_sims, settings.at(0), settings.at(1));
    m_sims->monitor(connector)->setValue(0xFD, monitor);
    Rig r(*m_sims, connector);
    QVERIFY(r.sync(firstTime));
    QCOMPARE(takeEvents(m_analytics), events);
}

// The widget snapshots the module when its details open and reports the difference when they
// close; the values change in between through the properties.
void TestLvColorWeakness::closingWidget_data()
{
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("the same values: nothing")
        << QList<int>{4, 3} << QList<int>{4, 3} << QStringList();
    QTest::newRow("the weakness only: an update") << QList<int>{
        4, 3} << QList<int>{4, 5} << strings({"color_weakness|on_update_setting|app_in_use|g05"});
    QTest::newRow("slider to 0: off, no parameters")
        << QList<int>{4, 3} << QList<int>{0, 0} << strings({"color_weakness|off|app_in_use|"});
    QTest::newRow("no filter to red 2: on")
        << QList<int>{0, 0} << QList<int>{3, 2} << strings({"color_weakness|on|app_in_use|r02"});
    QTest::newRow("red 5 to green 5: an update with g05") << QList<int>{
        3, 5} << QList<int>{4, 5} << strings({"color_weakness|on_update_setting|app_in_use|g05"});
}

void TestLvColorWeakness::closingWidget()
{
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, after);
    QFETCH(QStringList, events);

    const QString connector = QStringLiteral("DP-3");
    store(connector, *m_sims, before.at(0), before.at(1));
    Rig r(*m_sims, connector);
    // The snapshot is the "before" side of the comparison, so it must be taken before the first
    // property write.
    r.module->takePropertySnapshot();
    r.module->setProperty("mode", after.at(0));
    r.module->setProperty("weakness", after.at(1));
    r.settle();
    QCOMPARE((QList<int>{int(r.module->mode()), r.module->weakness()}), after);
    // The writes alone report nothing, even once they have reached the monitor; the event belongs
    // to the closing of the details.
    QCOMPARE(takeEvents(m_analytics), QStringList());

    // Called by name through the meta-object, so the method has to stay a slot or invokable under
    // this name.
    QMetaObject::invokeMethod(r.module, "fireUpdateSettingEvent");
    QCOMPARE(takeEvents(m_analytics), events);
}

void TestLvColorWeakness::applyValues_data()
{
    QTest::addColumn<QList<int>>("settings");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("red 5: written, on from the restore")
        << QList<int>{3, 5} << "wfd=1283" << strings({"color_weakness|on|restore_backup|r05"});
    // The weakness is written even with no filter: 0 + 256 * 4 = 1024. The event follows the mode,
    // so it is off and carries no parameters.
    QTest::newRow("no filter: written, off without parameters")
        << QList<int>{0, 4} << "wfd=1024" << strings({"color_weakness|off|restore_backup|"});
}

void TestLvColorWeakness::applyValues()
{
    QFETCH(QList<int>, settings);
    QFETCH(QString, wire);
    QFETCH(QStringList, events);

    const QString connector = QStringLiteral("DP-4");
    Rig r(*m_sims, connector);
    // Unlike in the other tests, the settings change after the module exists, so only the explicit
    // load below can bring them in.
    store(connector, *m_sims, settings.at(0), settings.at(1));
    r.module->loadSettings();
    QCOMPARE((QList<int>{int(r.module->mode()), r.module->weakness()}), settings);
    // Created after the load, so that the counts below belong to applyValues alone.
    QSignalSpy modeSpy(r.module, &LvColorWeakness::modeChanged);
    QSignalSpy weaknessSpy(r.module, &LvColorWeakness::weaknessChanged);
    // Runs on the monitor's queue instead of the test's thread. The lambda refers to the rig, so
    // the queue has to settle before the rig goes out of scope.
    r.model->dispatch()->post(nullptr, QString(), [&r] { r.module->applyValues(); });
    r.settle();
    QCOMPARE(r.wire(), wire);
    // Both signals are expected once, although the load had already given the module these very
    // values.
    QCOMPARE(modeSpy.count(), 1);
    QCOMPARE(weaknessSpy.count(), 1);
    QCOMPARE(takeEvents(m_analytics), events);
    QCOMPARE(m_sims->monitor(connector)->value(0xFD), settings.at(0) + 256 * settings.at(1));
}

// QML writes and reads on the main thread while the periodic reader runs on the monitor's queue;
// run under ThreadSanitizer too. At the end the module holds what the monitor holds.
void TestLvColorWeakness::writersDuringSync()
{
    const QString connector = QStringLiteral("HDMI-A-1");
    Rig r(*m_sims, connector);
    r.startSyncLoop();

    static const LvColorWeakness::ColorWeaknessMode modes[]
        = {LvColorWeakness::RedFilter, LvColorWeakness::GreenFilter, LvColorWeakness::NoFilter};
    // The periods 3 and 11 share no factor, so the loop goes through all 33 pairs of mode and
    // weakness 0-10, about nine times over.
    for (int i = 0; i < 300; ++i) {
        r.module->setMode(modes[i % 3]);
        r.module->setWeakness(i % 11);
        QVERIFY(r.module->parametersStrings().size() == 1);
        r.module->takePropertySnapshot();
        // Returns to the event loop at rounds 0, 50, 100 and so on, so work posted to the main
        // thread is handled between writes and not only after the last one.
        if (i % 50 == 0)
            QTest::qWait(1);
    }
    // Makes sure the reader really ran a number of passes before the result is judged.
    QTRY_VERIFY(r.loopPasses > 10);
    // The reader must be stopped before comparing, since a further pass could change the module
    // between the reads below.
    r.stopSyncLoop();
    // Each task keeps its value and writes it with the other as it stands: the two agree.
    const int value = m_sims->monitor(connector)->value(0xFD);
    // Compared with the monitor and not with the last values asked for: what matters is that both
    // sides agree. The low byte is the mode and the rest the weakness, so 0x0203 means 3 and 2.
    QCOMPARE(int(r.module->mode()), value & 0xFF);
    QCOMPARE(r.module->weakness(), value >> 8);
}

// The series' own model, as the program makes it for a monitor it has never seen: its initial
// sync reports the filter found on as a first launch, once.
void TestLvColorWeakness::seriesModelFirstConnection()
{
    const QString connector = QStringLiteral("DP-2");
    // Set before the model is opened, because its initial sync reads the value while it is being
    // made.
    m_sims->monitor(connector)->setValue(0xFD, 0x0404);
    const std::unique_ptr<LvMonitorModel> monitor = openSeriesModel(*m_sims, connector);
    QVERIFY(monitor);
    QObject *module = monitor->property("colorWeakness").value<QObject *>();
    QVERIFY(module);
    QCOMPARE(module->property("mode").toInt(), int(LvColorWeakness::GreenFilter));
    QCOMPARE(module->property("weakness").toInt(), 4);
    QStringList events = takeEvents(m_analytics);
    // The whole model is running here, so other modules may report events too; only this module's
    // are kept. Comparing with a list of one then also proves that the launch was reported just
    // once.
    events.removeIf([](const QString &event) { return !event.startsWith(u"color_weakness|"); });
    QCOMPARE(events, QStringList{QStringLiteral("color_weakness|on|first_launch|g04")});
}

// Uses a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestLvColorWeakness)
#include "tst_lvcolorweakness.moc"
