/*
 * Checks the KVM USB switch module against simulated monitors: a port asked for through the
 * property, a direct call, the loop shortcut or applyValues() has to give the right write of VCP
 * 0xE4, the right stored setting and the right number of change signals. A Rig couples one
 * simulated monitor with a model that holds the module. The stored port is loaded while the Rig is
 * built, so settings are written before that. Queued writes run on the monitor's queue, so a test
 * lets the rig settle before it compares.
 */
#include "lvkvmswitch.h"

#include "eyecaretesting.h"
#include "logcapture.h"
#include "lvshortcutaction.h"

#include <QKeyEvent>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using Rig = EyeCareRig<LvKvmSwitch>;
using Port = LvKvmSwitch::KvmSwitch;

namespace {

// The simulated monitors are looked up by connector. The two differ in what the tests need: DP-5
// offers ports to switch between, DP-2 offers none.
const QString kx57pw = QStringLiteral("DP-5");
const QString kx53n = QStringLiteral("DP-2");

// Puts a port in place as if an earlier run had stored it. Call it before the Rig is built,
// because the module loads the setting then. The key has to be model name, serial number and
// "KvmSwitch/KvmSwitch", or the value is not found.
void storePort(const SimMonitors &sims, const QString &connector, int port)
{
    const MonitorInfoPtr info = sims.info(connector);
    QSettings().setValue(
        QStringLiteral("%1/%2/KvmSwitch/KvmSwitch").arg(info->modelName(), info->serialNumber()),
        port);
}

// The setting as stored, -1 when there is none.
int storedPort(const Rig &r)
{
    // None of the ports is -1, so a setting that was never written stays apart from a stored Auto,
    // which is 4.
    return QSettings().value(r.settingKey(QStringLiteral("KvmSwitch")), -1).toInt();
}

// With autoRepeat true this is the event Qt delivers while a key is held down, which the loop
// shortcut has to turn away.
QKeyEvent keyPress(bool autoRepeat)
{
    return QKeyEvent(
        QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, QString(), autoRepeat);
}

// Searches by action name and gives null when the model has no such action, so
// registerModuleShortcuts() has to run first and the result needs a check.
LvShortcutAction *loopAction(const Rig &r)
{
    const QList<LvShortcutAction *> actions = r.model->shortcutActions();
    for (LvShortcutAction *action : actions) {
        if (action->name() == LvShortcutAction::Kvm_LoopAllKvmSwitch)
            return action;
    }
    return nullptr;
}

} // namespace

// The KVM USB switch on the series' simulated monitors: VCP 0xE4 on the wire, the setting
// "KvmSwitch/KvmSwitch" of the monitor's group.
class TestLvKvmSwitch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void schema_data();
    void schema();
    void withoutKvmRows();
    void writes_data();
    void writes();
    void sync_data();
    void sync();
    void loopShortcut();
    void applyValues();
    void seriesModel();

private:
    AnalyticsEvents m_analytics;
};

void TestLvKvmSwitch::initTestCase()
{
    QVERIFY(startEyeCareTest(QStringLiteral("LvKvmSwitchTest"), m_analytics));
}

void TestLvKvmSwitch::init()
{
    // A port stored by the row before would be loaded by the next Rig, and rows that start from
    // Auto or expect no setting would fail.
    clearSettings();
}

void TestLvKvmSwitch::schema_data()
{
    QTest::addColumn<QString>("ext"); // a fixture; empty: KX57PW's own
    QTest::addColumn<QList<Port>>("ports");

    QTest::newRow("KX57PW: Auto, TypeC, TypeB")
        << QString() << QList<Port>{LvKvmSwitch::Auto, LvKvmSwitch::TypeC, LvKvmSwitch::TypeB};
    // The expected list also fixes the order: TypeC stands at both ends with TBT between, so
    // neither sorting nor removing duplicates would pass.
    QTest::newRow("unknown types, off rows and other categories skipped, repeats kept")
        << QStringLiteral("odd_kvm_rows_ext.xml")
        << QList<Port>{LvKvmSwitch::TypeC, LvKvmSwitch::TBT, LvKvmSwitch::TypeC};
}

void TestLvKvmSwitch::schema()
{
    QFETCH(QString, ext);
    QFETCH(QList<Port>, ports);

    SimMonitors sims(QStringLiteral(KX_SIM_FILE));
    // An empty array leaves the monitor its own schema; otherwise the fixture is used.
    Rig r(sims, kx57pw, ext.isEmpty() ? QByteArray() : fixture(ext));
    QVERIFY(r.module->enabled());
    QCOMPARE(r.module->kvmSwitchList(), ports);
    // Reads the list once more through the meta-object, the way QML gets it.
    QCOMPARE(r.module->property("kvmSwitchList").value<QList<Port>>(), ports);
    r.model->registerModuleShortcuts();
    QVERIFY(loopAction(r));
    QCOMPARE(loopAction(r)->title(), LvActionInterface::KvmSwitch);
}

// KX53N has no "Kvm" rows: the module is off, reads, loads and applies nothing and has no
// shortcut; a write from QML still goes out.
void TestLvKvmSwitch::withoutKvmRows()
{
    SimMonitors sims(QStringLiteral(KX_SIM_FILE));
    // TypeC is stored on purpose: the port still reads Auto below, which shows that the setting
    // was not loaded.
    storePort(sims, kx53n, LvKvmSwitch::TypeC);
    Rig r(sims, kx53n);
    QVERIFY(!r.module->enabled());
    QVERIFY(r.module->kvmSwitchList().isEmpty());
    QCOMPARE(r.module->kvmSwitch(), LvKvmSwitch::Auto);
    QSignalSpy spy(r.module, &LvKvmSwitch::kvmSwitchChanged);
    // False says that there was nothing to synchronise. For an enabled module sync() gives true,
    // even when the read itself fails.
    QVERIFY(!r.sync());
    r.model->registerModuleShortcuts();
    QVERIFY(r.model->shortcutActions().isEmpty());
    // Runs applyValues() on the monitor's queue and returns when it is done, so wire and signals
    // can be compared right after it.
    QVERIFY(r.model->dispatch()->sync(nullptr, [&r] { r.module->applyValues(); }));
    QCOMPARE(r.wire(), QString());
    QCOMPARE(spy.count(), 0);
}

// Each row: the steps, "TBT", "TypeB", "TypeC", "Auto" through the property while the monitor's
// queue is held, "now <port>" as the unqueued call, "refuse" to make the monitor refuse the next
// write of 0xE4.
void TestLvKvmSwitch::writes_data()
{
    QTest::addColumn<QStringList>("steps");
    // The traffic as text: "we4=3" is a write of 3 to 0xE4, "we4!" a refused one. As numbers the
    // ports are TBT 1, TypeB 2, TypeC 3 and Auto 4.
    QTest::addColumn<QString>("wire");
    QTest::addColumn<Port>("port");
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("signals");

    QTest::newRow("TypeC") << QStringList{QStringLiteral("TypeC")} << "we4=3" << LvKvmSwitch::TypeC
                           << 3 << 1;
    QTest::newRow("the current port: nothing queued")
        << QStringList{QStringLiteral("Auto")} << "" << LvKvmSwitch::Auto << -1 << 0;
    QTest::newRow("two changes before the queue runs: one write, the later port")
        << QStringList{QStringLiteral("TypeC"), QStringLiteral("TypeB")} << "we4=2"
        << LvKvmSwitch::TypeB << 2 << 1;
    // Auto is still the port held when the second step asks for it. Comparing with the held port
    // alone would drop that step and leave TypeC to be written, so the waiting port has to count
    // too.
    QTest::newRow("Auto to TypeC and back to Auto before the queue runs: ends at Auto")
        << QStringList{QStringLiteral("TypeC"), QStringLiteral("Auto")} << "we4=4"
        << LvKvmSwitch::Auto << 4 << 1;
    // The signal comes although the port did not change, so that a view already showing TypeC
    // reads the property again and returns to Auto.
    QTest::newRow("the monitor refuses: port and setting kept, signalled")
        << QStringList{QStringLiteral("refuse"), QStringLiteral("TypeC")} << "we4!"
        << LvKvmSwitch::Auto << -1 << 1;
    QTest::newRow("unqueued: written at once")
        << QStringList{QStringLiteral("now TBT")} << "we4=1" << LvKvmSwitch::TBT << 1 << 1;
    QTest::newRow("unqueued after a queued one: the queued one dropped")
        << QStringList{QStringLiteral("TypeC"), QStringLiteral("now TypeB")} << "we4=2"
        << LvKvmSwitch::TypeB << 2 << 1;
    // The direct call asks for the port already held, yet it may not return early: TypeC is still
    // waiting and would be written afterwards.
    QTest::newRow("unqueued back to the port held while another waits: ends there")
        << QStringList{QStringLiteral("TypeC"), QStringLiteral("now Auto")} << "we4=4"
        << LvKvmSwitch::Auto << 4 << 1;
}

void TestLvKvmSwitch::writes()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, wire);
    QFETCH(Port, port);
    QFETCH(int, setting);
    QFETCH(int, signals);

    // Turns a step's text into the port's number, "TypeC" into 3. A name that is no port gives -1
    // instead of stopping the test.
    const QMetaEnum ports = QMetaEnum::fromType<Port>();
    SimMonitors sims(QStringLiteral(KX_SIM_FILE));
    Rig r(sims, kx57pw);
    // Connected after the Rig is built, so that just the signals caused by the steps are counted.
    QSignalSpy spy(r.module, &LvKvmSwitch::kvmSwitchChanged);
    LogCapture log(QtInfoMsg);
    {
        // Holds the queue until the scope ends. Without it the first write could run before the
        // second step is made, and the rows that expect one write could see two.
        QueueGate gate(r.model->dispatch());
        for (const QString &step : std::as_const(steps)) {
            if (step == QLatin1String("refuse")) {
                // The true arms the failure for a write; sync() passes false to make a read fail.
                r.sim->failNext(0xE4, true, 1);
            } else if (step.startsWith(QLatin1String("now "))) {
                // The false asks for the unqueued path. mid(4) cuts off "now ", so "now TBT"
                // becomes TBT and then 1.
                r.module->setKvmSwitch(
                    Port(ports.keyToValue(step.mid(4).toLatin1().constData())), false);
            } else {
                r.module->setProperty("kvmSwitch", ports.keyToValue(step.toLatin1().constData()));
            }
        }
    }
    // Has to stand outside the gate's scope, since a held queue cannot run empty.
    r.settle();

    QCOMPARE(r.wire(), wire);
    QCOMPARE(r.module->kvmSwitch(), port);
    QCOMPARE(storedPort(r), setting);
    QCOMPARE(spy.count(), signals);
    // Takes the port's name from the last step: "now TypeB" and "TypeB" both give TypeB. Its log
    // line is expected once whenever something went out, a refused write included.
    const QString last = steps.last().section(u' ', -1);
    QCOMPARE(LogCapture::count(
                 QStringLiteral("[LvKvmSwitch] set switch mode:  LvKvmSwitch::%1").arg(last)),
        wire.isEmpty() ? 0 : 1);
}

void TestLvKvmSwitch::sync_data()
{
    QTest::addColumn<int>("monitor"); // 0xE4 on the monitor
    QTest::addColumn<bool>("failRead");
    // Port and setting are plain numbers here because 7 has no name in the enumeration.
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("setting");
    QTest::addColumn<QString>("logged"); // the changed line's value; empty: no line

    QTest::newRow("the monitor moved to TypeB: kept, stored, signalled")
        << 2 << false << 2 << 2 << "LvKvmSwitch::TypeB";
    QTest::newRow("unchanged: nothing") << 4 << false << 4 << -1 << "";
    // The monitor holds 2, but the module must not see it: the port stays at 4 and nothing is
    // stored.
    QTest::newRow("failed read: nothing") << 2 << true << 4 << -1 << "";
    QTest::newRow("7, outside the enumeration: kept and stored as it is")
        << 7 << false << 7 << 7 << "LvKvmSwitch::KvmSwitch(7)";
}

void TestLvKvmSwitch::sync()
{
    QFETCH(int, monitor);
    QFETCH(bool, failRead);
    QFETCH(int, port);
    QFETCH(int, setting);
    QFETCH(QString, logged);

    SimMonitors sims(QStringLiteral(KX_SIM_FILE));
    sims.monitor(kx57pw)->setValue(0xE4, monitor);
    // The single failure has to be met by the read in r.sync(). That works because building the
    // Rig reads nothing from the monitor; an earlier read would use the failure up.
    if (failRead)
        sims.monitor(kx57pw)->failNext(0xE4, false, 1);
    Rig r(sims, kx57pw);
    QSignalSpy spy(r.module, &LvKvmSwitch::kvmSwitchChanged);
    LogCapture log(QtInfoMsg);
    QVERIFY(r.sync());

    QCOMPARE(
        r.wire(), failRead ? QStringLiteral("re4!") : QStringLiteral("re4=%1/255").arg(monitor));
    QCOMPARE(int(r.module->kvmSwitch()), port);
    QCOMPARE(storedPort(r), setting);
    // Signal and log line go together: both once when the port moved, neither when it did not.
    QCOMPARE(spy.count(), logged.isEmpty() ? 0 : 1);
    QCOMPARE(LogCapture::count(QStringLiteral("[LvKvmSwitch] sync KVM switch changed:")),
        logged.isEmpty() ? 0 : 1);
    if (!logged.isEmpty()) {
        QVERIFY2(LogCapture::contains(
                     QStringLiteral("[LvKvmSwitch] sync KVM switch changed: ") + logged),
            qPrintable(LogCapture::text()));
    }
}

// The loop shortcut walks KX57PW's list and wraps; holding the key moves nothing; two quick
// presses move two steps; a port outside the list leaves the key unused.
void TestLvKvmSwitch::loopShortcut()
{
    SimMonitors sims(QStringLiteral(KX_SIM_FILE));
    Rig r(sims, kx57pw);
    r.model->registerModuleShortcuts();
    LvShortcutAction *loop = loopAction(r);
    QVERIFY(loop);

    // A repeated press is reported as not used and must not queue a write either, which the empty
    // wire shows after settling.
    QVERIFY(!loop->trigger(keyPress(true)));
    r.settle();
    QCOMPARE(r.wire(), QString());
    QList<Port> seen;
    // Starting from Auto in the list Auto, TypeC, TypeB, the presses give TypeC, TypeB and, past
    // the end, Auto again. Settling after each press makes each step a write of its own.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(loop->trigger(keyPress(false)));
        r.settle();
        seen << r.module->kvmSwitch();
    }
    QCOMPARE(seen, (QList<Port>{LvKvmSwitch::TypeC, LvKvmSwitch::TypeB, LvKvmSwitch::Auto}));
    QCOMPARE(r.wire(), QStringLiteral("we4=3 we4=2 we4=4"));

    r.clearWire();
    {
        // Both presses come before any write. The second has to step from the waiting TypeC, not
        // from the held Auto, so the result is TypeB and a single write of 2.
        QueueGate gate(r.model->dispatch());
        QVERIFY(loop->trigger(keyPress(false)));
        QVERIFY(loop->trigger(keyPress(false)));
    }
    r.settle();
    QCOMPARE(r.wire(), QStringLiteral("we4=2"));
    QCOMPARE(r.module->kvmSwitch(), LvKvmSwitch::TypeB);

    // The monitor reports 7: the key is not used until the port is one of the list again.
    r.sim->setValue(0xE4, 7);
    // Changing the simulated monitor does not reach the module by itself; this read brings the 7
    // in.
    QVERIFY(r.sync());
    QCOMPARE(int(r.module->kvmSwitch()), 7);
    r.clearWire();
    // 7 has no place in the list, so there is no next port to step to.
    QVERIFY(!loop->trigger(keyPress(false)));
    r.settle();
    QCOMPARE(r.wire(), QString());
}

// applyValues writes the loaded port and signals, even when nothing changed.
void TestLvKvmSwitch::applyValues()
{
    SimMonitors sims(QStringLiteral(KX_SIM_FILE));
    storePort(sims, kx57pw, LvKvmSwitch::TypeC);
    // Monitor and setting agree on TypeC, so the write expected below cannot come from a
    // difference between them.
    sims.monitor(kx57pw)->setValue(0xE4, LvKvmSwitch::TypeC);
    Rig r(sims, kx57pw);
    QCOMPARE(r.module->kvmSwitch(), LvKvmSwitch::TypeC);
    // Loading the stored port must not touch the monitor; the write belongs to applyValues().
    QCOMPARE(r.wire(), QString());
    QSignalSpy spy(r.module, &LvKvmSwitch::kvmSwitchChanged);
    LogCapture log(QtInfoMsg);
    QVERIFY(r.model->dispatch()->sync(nullptr, [&r] { r.module->applyValues(); }));
    QCOMPARE(r.wire(), QStringLiteral("we4=3"));
    QCOMPARE(spy.count(), 1);
    QVERIFY(
        LogCapture::contains(QStringLiteral("[LvKvmSwitch] apply KVM Switch: LvKvmSwitch::TypeC")));
}

// The series' monitor model makes the module in its slot and shows it typed; the package
// registers it for QML, uncreatable, with its ports reachable.
void TestLvKvmSwitch::seriesModel()
{
    SimMonitors sims(QStringLiteral(KX_SIM_FILE));
    std::unique_ptr<LvMonitorModel> monitor = openSeriesModel(sims, kx57pw);
    QVERIFY(monitor);
    const QMetaObject *meta = monitor->metaObject();
    QCOMPARE(meta->property(meta->indexOfProperty("kvmSwitch")).typeName(), "LvKvmSwitch*");
    auto *module = monitor->property("kvmSwitch").value<LvKvmSwitch *>();
    QVERIFY(module);
    QCOMPARE(module->parent(), monitor.get());
    QVERIFY(module->enabled());
    QCOMPARE(module->kvmSwitch(), LvKvmSwitch::Auto);
    QStringList order;
    const QList<LvModelModuleInterface *> modules = monitor->modules();
    for (const LvModelModuleInterface *m : modules)
        order << QString::fromLatin1(m->metaObject()->className());
    // value() gives an empty string for an index out of range, so a missing module fails the
    // comparison instead of reading outside the list.
    QCOMPARE(order.value(order.indexOf(QStringLiteral("LvKvmSwitch")) - 1),
        QStringLiteral("LvInputSource"));

    // Declared after the monitor and so destroyed before it: the engine's context never points to
    // a module that is already gone. The context property does not take ownership.
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("kvm"), module);
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport KXPackage\nQtObject {\n"
                      "    property int typeC: LvKvmSwitch.TypeC\n"
                      "    property int count: kvm.kvmSwitchList.length\n"
                      "    property int first: kvm.kvmSwitchList[0]\n}\n",
        QUrl());
    // create() hands the object to the caller, and it gives null when the QML does not compile;
    // errorString() then tells why.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("typeC").toInt(), 3);
    QCOMPARE(object->property("count").toInt(), 3);
    QCOMPARE(object->property("first").toInt(), int(LvKvmSwitch::Auto));

    QQmlComponent made(&engine);
    made.setData("import KXPackage\nLvKvmSwitch {}\n", QUrl());
    // The type is known to QML for its enumeration, but making one there has to fail, with the
    // reason given at registration.
    QVERIFY(!made.create());
    QVERIFY2(made.errorString().contains(QLatin1String("Internal class")),
        qPrintable(made.errorString()));
}

// The test class is declared in a .cpp, so its moc output has to be included below; without it the
// class's meta-object would be undefined at link time.
QTEST_MAIN(TestLvKvmSwitch)
#include "tst_lvkvmswitch.moc"
