/*
 * Tests LvInputSource on the simulated monitor at DP-2, whose main input is VCP code 0x60. A test
 * seeds the stored input name and the monitor's value, builds the Rig, which loads the setting,
 * and then sets the property, syncs, applies or triggers a shortcut. Property writes run later on
 * the monitor's queue, so those tests settle the queue before they compare. The wire text shows
 * values in decimal: "w60=19" writes 0x13 (USB-C), "r60=" is a read, and "!" marks a failed
 * access.
 */
#include "lvinputsource.h"

#include "eyecaretesting.h"
#include "logcapture.h"
#include "lvshortcutaction.h"

#include <QKeyEvent>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using Rig = EyeCareRig<LvInputSource>;

namespace {

const QString kx53n = QStringLiteral("DP-2");

// Called before the Rig is built, this is the name the module loads; called later, it changes the
// setting without the module's knowledge, which loadAndApply() makes use of.
void storeSource(const SimMonitors &sims, const QString &connector, const QString &source)
{
    const MonitorInfoPtr info = sims.info(connector);
    QSettings().setValue(
        QStringLiteral("%1/%2/InputSource/source").arg(info->modelName(), info->serialNumber()),
        source);
}

// The setting as stored, "-" when there is none.
QString storedSource(const Rig &r)
{
    // A missing setting and a stored empty text have to stay apart: a sync that finds an unlisted
    // input stores "", and toString() alone would give the same for both.
    const QVariant value = QSettings().value(r.settingKey(QStringLiteral("source")));
    return value.isValid() ? value.toString() : QStringLiteral("-");
}

// Ctrl+Alt+1, the combination that keyThroughModel() binds. autoRepeat marks the events a held key
// goes on sending.
QKeyEvent keyPress(bool autoRepeat)
{
    return QKeyEvent(
        QEvent::KeyPress, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier, QString(), autoRepeat);
}

} // namespace

// The main-input module on the series' simulated monitors: VCP 0x60 on the wire, the setting
// "InputSource/source" of the monitor's group, its events off the analytics hub.
class TestLvInputSource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void table();
    void readSchemaExt_data();
    void readSchemaExt();
    void lookup_data();
    void lookup();
    void writes_data();
    void writes();
    void sync_data();
    void sync();
    void loadAndApply();
    void shortcuts_data();
    void shortcuts();
    void keyThroughModel();
    void seriesModel();

private:
    // Set by init() and null before it; the tests dereference it unchecked.
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
};

void TestLvInputSource::initTestCase()
{
    QVERIFY(startEyeCareTest(QStringLiteral("LvInputSourceTest"), m_analytics));
}

void TestLvInputSource::init()
{
    // Runs before each data row too, so a name stored or a value set by one row does not reach the
    // next.
    resetEyeCareTest(m_sims, m_analytics);
}

// Pins the names, their order and their codes. Several names share a code: HDMI and HDMI1 are
// 0x11, USB-C and USB-C1 are 0x13, Thunderbolt3 and Thunderbolt4 are 0x15. A code alone therefore
// does not give a name; the monitor's own list has to decide, as lookup() checks.
void TestLvInputSource::table()
{
    QStringList names;
    QList<int> codes;
    for (const auto &[name, code] : LvInputSource::inputSourceMap()) {
        names << name;
        codes << code;
    }
    QCOMPARE(names,
        strings({"D-Sub", "DVI", "DisplayPort", "MiniDisplayPort", "HDMI", "HDMI1", "HDMI2",
            "USB-C", "USB-C1", "USB-C2", "Thunderbolt3", "Thunderbolt4", "HDMI3"}));
    QCOMPARE(codes,
        (QList<int>{0x01, 0x03, 0x0F, 0x10, 0x11, 0x11, 0x12, 0x13, 0x13, 0x14, 0x15, 0x15, 0x16}));
    QCOMPARE(LvInputSource::getSourceVCP(QStringLiteral("USB-C")), 0x13);
    QCOMPARE(LvInputSource::getSourceVCP(QStringLiteral("Thunderbolt4")), 0x15);
    // Names match by exact case, and 0 is the answer for a name that is not in the table. No entry
    // has the code 0, so the two cannot be confused.
    QCOMPARE(LvInputSource::getSourceVCP(QStringLiteral("usb-c")), 0);
    QCOMPARE(LvInputSource::getSourceVCP(QStringLiteral("SCART")), 0);
    QCOMPARE(LvInputSource::getSourceVCP(QString()), 0);
}

void TestLvInputSource::readSchemaExt_data()
{
    QTest::addColumn<QString>("ext"); // a fixture; empty: the model's own
    QTest::addColumn<QStringList>("inputs");

    QTest::newRow("KX53N's own rows, in schema order")
        << QString() << strings({"DisplayPort", "HDMI", "USB-C"});
    // "Unknown" is in the list although the table has no such name: the list follows the schema
    // rows and is not checked against the table.
    QTest::newRow("only rows exactly \"Input Source\" and exactly \"on\"")
        << QStringLiteral("hdmi_first_ext.xml")
        << strings({"HDMI", "HDMI1", "HDMI2", "USB-C1", "Thunderbolt3", "Unknown"});
    QTest::newRow("no rows switched on") << QStringLiteral("no_input_ext.xml") << QStringList();
    // Read from the schema rows, as every module reads the extension: one cut short has none.
    QTest::newRow("an extension cut short: none") << QStringLiteral("cut_ext.xml") << QStringList();
}

void TestLvInputSource::readSchemaExt()
{
    QFETCH(QString, ext);
    QFETCH(QStringList, inputs);

    // An empty fixture name passes an empty extension, which makes the rig use the model's own.
    Rig r(*m_sims, kx53n, ext.isEmpty() ? QByteArray() : fixture(ext));
    QCOMPARE(r.module->inputSourceList(), inputs);
    // The same list read as QML reads it, through the property and not the getter.
    QCOMPARE(r.module->property("inputSourceList").toStringList(), inputs);
}

// The first listed input with the wanted code is the result, so the order of the schema rows
// decides between names that share one. With HDMI ahead of HDMI1, 0x11 gives HDMI; with the rows
// the other way round it gives HDMI1.
void TestLvInputSource::lookup_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");

    const QString hdmiFirst = QStringLiteral("hdmi_first_ext.xml");
    const QString hdmi1First = QStringLiteral("hdmi1_first_ext.xml");
    QTest::newRow("0x11, HDMI listed before HDMI1: HDMI") << hdmiFirst << 0x11 << "HDMI";
    QTest::newRow("0x11, HDMI1 listed before HDMI: HDMI1") << hdmi1First << 0x11 << "HDMI1";
    // USB-C has the same code and stands earlier in the table, but this monitor does not list it,
    // so it must not be returned.
    QTest::newRow("0x13 shared, only USB-C1 listed: USB-C1") << hdmiFirst << 0x13 << "USB-C1";
    QTest::newRow("0x16 without HDMI3 listed: empty") << hdmiFirst << 0x16 << "";
    QTest::newRow("0x0F not listed: empty") << hdmiFirst << 0x0F << "";
    // A listed name that the table lacks has the code 0, so looking up 0 finds it. With known
    // names only, as in the next row, nothing has that code.
    QTest::newRow("0 reaches a listed name the table lacks") << hdmiFirst << 0 << "Unknown";
    QTest::newRow("0 with every listed name known: empty") << hdmi1First << 0 << "";
    QTest::newRow("KX53N 0x13: USB-C") << QString() << 0x13 << "USB-C";
}

void TestLvInputSource::lookup()
{
    QFETCH(QString, ext);
    QFETCH(int, code);
    QFETCH(QString, name);

    Rig r(*m_sims, kx53n, ext.isEmpty() ? QByteArray() : fixture(ext));
    QCOMPARE(r.module->getSourceFromVCPCode(code), name);

    // The monitor reporting the code gives the same name.
    r.sim->setValue(0x60, code);
    // Starts as a text no row expects, so the rows with an empty name show that the call really
    // wrote an empty result.
    QString read = QStringLiteral("unset");
    // True also when the name is empty: the result tells that the monitor was read, not that the
    // value belongs to a listed input.
    QVERIFY(r.module->getMainInputSource(read));
    QCOMPARE(read, name);
}

// Each row: the setting stored before the module loads it, then the steps: input names set
// through the property while the monitor's queue is held, "refuse" to make the monitor refuse
// the next write of 0x60.
void TestLvInputSource::writes_data()
{
    // The module loads this name, so it is the current input when the steps begin. An empty "wire"
    // means that no write was sent.
    QTest::addColumn<QString>("stored"); // before; empty: none
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("signals");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("USB-C") << QString() << strings({"USB-C"}) << "w60=19"
                           << "USB-C"
                           << "USB-C" << 1 << strings({"source_input|USB-C|app_in_use|"});
    QTest::newRow("the current input: nothing queued, no event")
        << "HDMI" << strings({"HDMI"}) << ""
        << "HDMI"
        << "HDMI" << 0 << QStringList();
    // The write takes the name that is wanted when it runs, not the one it was queued for, so HDMI
    // never reaches the monitor.
    QTest::newRow("two changes before the queue runs: one write, the later name")
        << "DisplayPort" << strings({"HDMI", "USB-C"}) << "w60=19"
        << "USB-C"
        << "USB-C" << 1 << strings({"source_input|USB-C|app_in_use|"});
    // The second request names the input that is still current, yet it must not be dropped as
    // unchanged: HDMI is pending, and without the second request the monitor would end there. The
    // single write is 0x0F, which is 15.
    QTest::newRow("A to B and back to A before the queue runs: ends at A")
        << "DisplayPort" << strings({"HDMI", "DisplayPort"}) << "w60=15"
        << "DisplayPort"
        << "DisplayPort" << 1 << strings({"source_input|DisplayPort|app_in_use|"});
    // The signal is emitted although the value stays the same, so a binding that already shows the
    // new choice reads HDMI again.
    QTest::newRow("the monitor refuses: input and setting kept, signalled, no event")
        << "HDMI" << strings({"refuse", "USB-C"}) << "w60!"
        << "HDMI"
        << "HDMI" << 1 << QStringList();
    // The property accepts any name. SCART is neither in the table nor in the list; its code is 0,
    // and it still becomes the current input, is stored and is reported.
    QTest::newRow("a name the table lacks is written as 0")
        << QString() << strings({"SCART"}) << "w60=0"
        << "SCART"
        << "SCART" << 1 << strings({"source_input|SCART|app_in_use|"});
}

void TestLvInputSource::writes()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, steps);
    QFETCH(QString, wire);
    QFETCH(QString, current);
    QFETCH(QString, setting);
    QFETCH(int, signals);
    QFETCH(QStringList, events);

    if (!stored.isEmpty())
        storeSource(*m_sims, kx53n, stored);
    Rig r(*m_sims, kx53n);
    QSignalSpy spy(r.module, &LvInputSource::currentMainInputSourceChanged);
    LogCapture log(QtInfoMsg);
    {
        // Holds back the monitor's queue until the end of this block, so that all steps are made
        // before the first write can run. Without it a write could slip in between two steps, and
        // the number of writes would depend on timing.
        QueueGate gate(r.model->dispatch());
        for (const QString &step : std::as_const(steps)) {
            // The flag true picks writes; sync() passes false to make a read fail.
            if (step == QLatin1String("refuse"))
                r.sim->failNext(0x60, true, 1);
            else
                r.module->setProperty("currentMainInputSource", step);
        }
        // Nothing changes before the write ran.
        QCOMPARE(r.module->currentMainInputSource(), stored);
    }
    // The gate is gone at this point and the queue runs again; the queued write has to finish
    // before anything is compared.
    r.settle();

    QCOMPARE(r.wire(), wire);
    QCOMPARE(r.module->currentMainInputSource(), current);
    // An empty column stands for no setting at all, which storedSource gives as "-".
    QCOMPARE(storedSource(r), setting.isEmpty() ? QStringLiteral("-") : setting);
    QCOMPARE(spy.count(), signals);
    QCOMPARE(takeEvents(m_analytics), events);
    // One line for each write and not for each request: two changes before the queue runs still
    // log once. The refused write is logged too.
    QCOMPARE(LogCapture::count(QStringLiteral("[LvInputSource] setCurrentMainInputSource:")),
        wire.isEmpty() ? 0 : 1);
    if (!wire.isEmpty()) {
        // The last step is always an input name, and it is the one the write has to use.
        QVERIFY(LogCapture::contains(
            QStringLiteral("[LvInputSource] setCurrentMainInputSource: \"%1\"").arg(steps.last())));
    }
}

// "stored" is the input the module believes in and "monitor" the value 0x60 really has. A
// difference is kept, stored and signalled, and the event names the first launch instead of the
// sync on a first connection.
void TestLvInputSource::sync_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("monitor"); // 0x60 on the monitor
    QTest::addColumn<bool>("firstTime");
    QTest::addColumn<bool>("failRead");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("signals");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("the monitor's own buttons changed the input: kept, stored, synced")
        << "DisplayPort" << 0x13 << false << false << "USB-C"
        << "USB-C" << 1 << strings({"source_input|USB-C|app_sync|"});
    QTest::newRow("unchanged: nothing") << "DisplayPort" << 0x0F << false << false << "DisplayPort"
                                        << "DisplayPort" << 0 << QStringList();
    QTest::newRow("first connection, unchanged: first launch")
        << "DisplayPort" << 0x0F << true << false << "DisplayPort"
        << "DisplayPort" << 0 << strings({"source_input|DisplayPort|first_launch|"});
    // Only one event, although the input is both new and seen on a first connection: first_launch
    // takes the place of app_sync.
    QTest::newRow("first connection, changed: first launch")
        << QString() << 0x11 << true << false << "HDMI"
        << "HDMI" << 1 << strings({"source_input|HDMI|first_launch|"});
    // The monitor has another input and it is a first connection, yet neither counts: without a
    // value read there is nothing to follow or to report.
    QTest::newRow("failed read: nothing") << "DisplayPort" << 0x13 << true << true << "DisplayPort"
                                          << "DisplayPort" << 0 << QStringList();
    // 0x01 is D-Sub in the table, but KX53N lists only DisplayPort, HDMI and USB-C, so the lookup
    // gives an empty name. That name replaces HDMI like any other change.
    QTest::newRow("a value no listed input has: empty, stored and signalled")
        << "HDMI" << 0x01 << false << false << ""
        << "" << 1 << strings({"source_input||app_sync|"});
}

void TestLvInputSource::sync()
{
    QFETCH(QString, stored);
    QFETCH(int, monitor);
    QFETCH(bool, firstTime);
    QFETCH(bool, failRead);
    QFETCH(QString, current);
    QFETCH(QString, setting);
    QFETCH(int, signals);
    QFETCH(QStringList, events);

    if (!stored.isEmpty())
        storeSource(*m_sims, kx53n, stored);
    // The value and the failure are prepared before the rig exists. Set-up does not read 0x60, as
    // the wire text below has a single read, so the failure is still waiting when the sync comes.
    m_sims->monitor(kx53n)->setValue(0x60, monitor);
    if (failRead)
        m_sims->monitor(kx53n)->failNext(0x60, false, 1);
    Rig r(*m_sims, kx53n);
    QSignalSpy spy(r.module, &LvInputSource::currentMainInputSourceChanged);
    LogCapture log(QtInfoMsg);
    // True in the failed-read row as well, so this does not tell whether the monitor answered.
    QVERIFY(r.sync(firstTime));

    // The value is printed in decimal: 0x13 on the monitor gives "r60=19/255".
    QCOMPARE(
        r.wire(), failRead ? QStringLiteral("r60!") : QStringLiteral("r60=%1/255").arg(monitor));
    QCOMPARE(r.module->currentMainInputSource(), current);
    QCOMPARE(
        storedSource(r), stored.isEmpty() && setting.isEmpty() ? QStringLiteral("-") : setting);
    QCOMPARE(spy.count(), signals);
    QCOMPARE(takeEvents(m_analytics), events);
    QVERIFY(LogCapture::contains(QStringLiteral("[LvInputSource] sync: \"KX53N\"")));
    // The change is logged exactly when it is signalled, so an unchanged or failed read must leave
    // no such line.
    QCOMPARE(LogCapture::contains(
                 QStringLiteral("[LvInputSource] sync input source changed: \"%1\"").arg(current)),
        signals == 1);
}

// Loading takes the setting without a write or a signal; applying writes it, signals and reports
// a restore, and leaves the setting alone.
void TestLvInputSource::loadAndApply()
{
    storeSource(*m_sims, kx53n, QStringLiteral("HDMI"));
    Rig r(*m_sims, kx53n);
    QSignalSpy spy(r.module, &LvInputSource::currentMainInputSourceChanged);
    QCOMPARE(r.module->currentMainInputSource(), QStringLiteral("HDMI"));
    QCOMPARE(r.wire(), QString());
    QCOMPARE(spy.count(), 0);

    // Makes the stored name differ from the loaded one. The write of 17 (0x11, HDMI) then shows
    // that applyValues uses the state the module holds, and the USB-C still stored afterwards
    // shows that it does not save.
    storeSource(*m_sims, kx53n, QStringLiteral("USB-C"));
    LogCapture log(QtInfoMsg);
    // Runs on the monitor's queue and waits for the end, so no settling is needed before the
    // checks.
    QVERIFY(r.model->dispatch()->sync(nullptr, [&r] { r.module->applyValues(); }));
    QCOMPARE(r.wire(), QStringLiteral("w60=17"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(storedSource(r), QStringLiteral("USB-C"));
    QCOMPARE(takeEvents(m_analytics), strings({"source_input|HDMI|restore_backup|"}));
    QVERIFY(LogCapture::contains(QStringLiteral("[LvInputSource] apply input source: \"HDMI\"")));
}

void TestLvInputSource::shortcuts_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QList<int>>("names"); // LvShortcutAction::ActionName, in registration order
    QTest::addColumn<int>("code"); // written by the first action

    // The order is that of the shortcuts, not of the schema rows: KX53N lists HDMI before USB-C,
    // but its actions come the other way round.
    QTest::newRow("KX53N: DisplayPort, USB-C, HDMI")
        << QString()
        << QList<int>{LvShortcutAction::Input_SwitchtoDisplayport,
               LvShortcutAction::Input_SwitchtoUSBC, LvShortcutAction::Input_SwitchtoHDMI}
        << 0x0F;
    // The fixture also lists USB-C1 and "Unknown"; neither gets an action.
    QTest::newRow("only the inputs with a shortcut, in the fixed order")
        << QStringLiteral("hdmi_first_ext.xml")
        << QList<int>{LvShortcutAction::Input_SwitchtoHDMI, LvShortcutAction::Input_SwitchtoHDMI1,
               LvShortcutAction::Input_SwitchtoHDMI2, LvShortcutAction::Input_SwitchtoThunderbolt3}
        << 0x11;
    // The code is not used in this row, as the test ends before it triggers an action.
    QTest::newRow("no \"Input Source\" rows: none")
        << QStringLiteral("no_input_ext.xml") << QList<int>() << 0;
}

void TestLvInputSource::shortcuts()
{
    QFETCH(QString, ext);
    QFETCH(QList<int>, names);
    QFETCH(int, code);

    // The monitor shows another input than each action's.
    m_sims->monitor(kx53n)->setValue(0x60, 0x13);
    Rig r(*m_sims, kx53n, ext.isEmpty() ? QByteArray() : fixture(ext));
    // The actions are looked up only after this call, which makes them and enters them in the
    // model's registry.
    r.model->registerModuleShortcuts();

    // The registry keeps no order; the module's own actions show the order they were made in.
    const QList<LvShortcutAction *> made
        = r.module->findChildren<LvShortcutAction *>(Qt::FindDirectChildrenOnly);
    // The actions are direct children of the module, which therefore owns them; the test must not
    // delete them.
    QList<int> madeNames;
    for (const LvShortcutAction *action : made) {
        madeNames << action->name();
        QCOMPARE(action->title(), LvActionInterface::Input);
    }
    QCOMPARE(madeNames, names);
    QList<int> registered;
    const QList<LvShortcutAction *> actions = r.model->shortcutActions();
    for (const LvShortcutAction *action : actions)
        registered << action->name();
    // Both lists are sorted only now, after the order in which the actions were made has been
    // compared with the unsorted names.
    std::sort(registered.begin(), registered.end());
    std::sort(names.begin(), names.end());
    QCOMPARE(registered, names);
    if (made.isEmpty())
        return;

    // Holding the key: only the first event switches.
    QVERIFY(!made.first()->trigger(keyPress(true)));
    // Gives a wrongly queued write the time to reach the wire, without which the empty text below
    // would prove nothing.
    r.settle();
    QCOMPARE(r.wire(), QString());
    // A first press is accepted and reported with true; a repeated one gives false, before as well
    // as after it.
    QVERIFY(made.first()->trigger(keyPress(false)));
    r.settle();
    QCOMPARE(r.wire(), QStringLiteral("w60=%1").arg(code));
    QVERIFY(!made.first()->trigger(keyPress(true)));
    r.settle();
    // The wire text is not emptied by reading it, so a second write would make it longer than this
    // single one.
    QCOMPARE(r.wire(), QStringLiteral("w60=%1").arg(code));
}

// A bound key reaches the action through the monitor's key handling.
void TestLvInputSource::keyThroughModel()
{
    Rig r(*m_sims, kx53n);
    r.model->registerModuleShortcuts();
    const QKeyCombination keys(Qt::ControlModifier | Qt::AltModifier, Qt::Key_1);
    // Binds by action name, so the module's shortcuts are registered first. The keys have to be
    // the ones keyPress() sends.
    r.model->registerShortcutKeys(LvShortcutAction::Input_SwitchtoUSBC, {keys});
    const QList<LvShortcutAction *> actions = r.model->shortcutActions();
    for (LvShortcutAction *action : actions)
        action->setActive(true);

    // The repeat rule holds on this path too: the model does not take a repeated event as handled,
    // and the write below comes from the second event alone.
    QVERIFY(!r.model->handleKeyEvent(keyPress(true)));
    QVERIFY(r.model->handleKeyEvent(keyPress(false)));
    r.settle();
    QCOMPARE(r.wire(), QStringLiteral("w60=19"));
    QCOMPARE(r.module->currentMainInputSource(), QStringLiteral("USB-C"));
}

// The series' monitor model makes the module in its slot and shows it typed; the package
// registers it for QML, uncreatable; the first connection reports the input.
void TestLvInputSource::seriesModel()
{
    std::unique_ptr<LvMonitorModel> monitor = openSeriesModel(*m_sims, kx53n);
    QVERIFY(monitor);
    const QMetaObject *meta = monitor->metaObject();
    // The property has the module's own pointer type, not that of a base class, so QML can reach
    // the members of LvInputSource directly.
    QCOMPARE(meta->property(meta->indexOfProperty("inputSource")).typeName(), "LvInputSource*");
    auto *module = monitor->property("inputSource").value<LvInputSource *>();
    QVERIFY(module);
    // The model is the QObject parent and deletes the module with itself, so the raw pointer is
    // good only as long as the model lives.
    QCOMPARE(module->parent(), monitor.get());
    QCOMPARE(module->inputSourceList(), strings({"DisplayPort", "HDMI", "USB-C"}));
    QCOMPARE(module->currentMainInputSource(), QStringLiteral("DisplayPort"));

    // Its slot: after the modules made before it, before the KVM switch.
    QStringList order;
    const QList<LvModelModuleInterface *> modules = monitor->modules();
    for (const LvModelModuleInterface *m : modules)
        order << QString::fromLatin1(m->metaObject()->className());
    // indexOf gives -1 for a missing name. If this module were absent, the comparison below would
    // fail, since -1 is not greater than any index it could be compared with.
    const qsizetype index = order.indexOf(QStringLiteral("LvInputSource"));
    QVERIFY(index > order.indexOf(QStringLiteral("LvDpiScaling")));
    // value() gives an empty string past the end of the list, so a missing neighbour fails the
    // comparison instead of stopping the program.
    QCOMPARE(order.value(index + 1), QStringLiteral("LvKvmSwitch"));

    QStringList own;
    const QStringList events = takeEvents(m_analytics);
    // Opening the whole model lets other modules report as well, so only the events of this one
    // are kept.
    for (const QString &event : events) {
        if (event.startsWith(QLatin1String("source_input|")))
            own << event;
    }
    QCOMPARE(own, strings({"source_input|DisplayPort|first_launch|"}));

    // Creating the type from QML has to fail with the text given at its registration. A name that
    // was not registered would fail too, but with another message, so the text is checked and not
    // just the failure.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import KXPackage\nLvInputSource {}\n", QUrl());
    QVERIFY(!component.create());
    QVERIFY2(component.errorString().contains(QLatin1String("Internal class")),
        qPrintable(component.errorString()));
}

QTEST_MAIN(TestLvInputSource)
#include "tst_lvinputsource.moc"
