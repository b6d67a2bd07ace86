/*
 * Takes the basic smart KVM module through start-up, switching off, layout changes, window swaps
 * and link changes, and compares the calls that reach the loopback link with the 0xE4 traffic to
 * the monitor's hub. Settings are stored first and loaded as the rig is built. The module then
 * does part of its work at once and part in tasks on the monitor's queue, which hand link calls
 * back to the main thread; settleMain() lets both finish before results are compared.
 * LvKvm::instance() is shared by the tests, so what one leaves there can reach the next.
 */
#include "lvsmartkvmbasic.h"

#include "smartkvmtesting.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using Rig = EyeCareRig<LvSmartKvmBasic>;
using Location = LvKvm::KvmDeviceLocation;
using Port = LvKvmSwitch::KvmSwitch;

namespace {

// KX57PW with basic smart KVM on, in the PBP layout, this computer's picture on `location`; store
// it and show the layout on the monitor too.
QVariantMap onInPbp(Location location, const QString &main, const QString &sub)
{
    // Builds just the map; storeSettings() has to write it before the rig is made. `main` becomes
    // the monitor's input source and `sub` the source of the PBP sub-window. Callers may add keys
    // or replace some, as target() does with the mode.
    return {{QStringLiteral("SmartKvmBasic/state"), true},
        {QStringLiteral("SmartKvmBasic/KvmLocation"), int(location)},
        {QStringLiteral("PipPbp/state"), true}, {QStringLiteral("PipPbp/mode"), int(LvPipPbp::PBP)},
        {QStringLiteral("PipPbp/pbpSource"), sub}, {QStringLiteral("InputSource/source"), main}};
}

} // namespace

// Basic smart KVM on KX57PW: the link's loopback core records what the module asks of it and on
// which thread; VCP 0xE4 on the wire.
class TestLvSmartKvmBasic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void enable_data();
    void enable();
    void activationAtStartUp();
    void switchedOff();
    void multiPictureEndsIt_data();
    void multiPictureEndsIt();
    void target_data();
    void target();
    void swap();
    void sameLocation();
    void linkChange();
    void applyValuesWhileOff();
    void seriesModel();

private:
    AnalyticsEvents m_analytics;
    // Null until init() has run; the tests dereference it without a check.
    std::unique_ptr<SimMonitors> m_sims;
};

void TestLvSmartKvmBasic::initTestCase()
{
    QVERIFY(startEyeCareTest(QStringLiteral("LvSmartKvmBasicTest"), m_analytics));
}

void TestLvSmartKvmBasic::init()
{
    // Gives each test and each data row its starting state, so that settings and simulated values
    // of the row before do not count.
    resetEyeCareTest(m_sims, m_analytics);
}

void TestLvSmartKvmBasic::enable_data()
{
    QTest::addColumn<QByteArray>("ext"); // empty: KX57PW's own
    QTest::addColumn<bool>("enabled");

    QTest::newRow("KX57PW: SmartKvmBasic") << QByteArray() << true;
    // Not the same as the empty array above: this is a schema of its own that lacks the row, while
    // an empty array keeps the one of KX57PW.
    QTest::newRow("no SmartKvm Type row") << schemaExt({}) << false;
    // Differs from the accepted value in upper and lower case alone, so a comparison that ignores
    // case would enable the module here.
    QTest::newRow("smartkvmbasic: compared exactly")
        << schemaExt({{QStringLiteral("SmartKvm Type"), QStringLiteral("smartkvmbasic")}}) << false;
    // The full variant's type must not switch the basic module on as well.
    QTest::newRow("SmartKvm: the full one's")
        << schemaExt({{QStringLiteral("SmartKvm Type"), QStringLiteral("SmartKvm")}}) << false;
}

void TestLvSmartKvmBasic::enable()
{
    QFETCH(QByteArray, ext);
    QFETCH(bool, enabled);

    // Declared before the rig, here and in the other tests, so the recording link is in place
    // while the module is built and is still there when the rig is destroyed.
    KvmLink link;
    // The type lives in the shared LvKvm object. Without this reset a disabled row could find
    // SmartKvmBasic left over from the enabled row and fail.
    LvKvm::instance()->setKvmType(LvKvm::NoKvmType);
    // Stored as true for the disabled rows too, so that a false basicState() there can just mean
    // that the setting was not loaded.
    storeSettings(*m_sims, {{QStringLiteral("SmartKvmBasic/state"), true}});
    auto r = makeSmartKvmRig<LvSmartKvmBasic>(*m_sims, ext);
    QCOMPARE(r->module->smartKvmBasicEnable(), enabled);
    QCOMPARE(r->module->property("smartKvmBasicEnable").toBool(), enabled);
    QCOMPARE(LvKvm::instance()->getKvmType(), enabled ? LvKvm::SmartKvmBasic : LvKvm::NoKvmType);
    // Off: the stored state is not loaded and the start-up sync starts nothing.
    QCOMPARE(r->module->basicState(), enabled);
    // The start-up sync is called on the monitor's queue, while the link is started from the main
    // thread. The link's state is therefore compared after settleMain(), not right after this
    // call.
    QVERIFY(r->model->dispatch()->sync(nullptr, [&r] { r->module->syncAtBeginning(); }));
    QVERIFY(settleMain(*r));
    QCOMPARE(link.core->activated, enabled);
    // No batch is returned, enabled or not: the basic module has nothing to read from the monitor
    // at intervals.
    QVERIFY(!r->module->syncPeriodically());
}

// Stored "state" true: loaded without starting anything; the start-up sync on the monitor's
// queue hands the start to the main thread: screen rectangle first, then the platform.
void TestLvSmartKvmBasic::activationAtStartUp()
{
    KvmLink link;
    storeSettings(
        *m_sims, onInPbp(LvKvm::LeftLocation, QStringLiteral("USB-C"), QStringLiteral("HDMI")));
    auto r = makeSmartKvmRig<LvSmartKvmBasic>(*m_sims);
    QVERIFY(r->module->basicState());
    // Building the rig loads the state but must not start the link, which is left to the start-up
    // sync.
    QCOMPARE(link.calls(), QStringList());
    QVERIFY(r->model->dispatch()->sync(nullptr, [&r] { r->module->syncAtBeginning(); }));
    QVERIFY(settleMain(*r));
    // The whole list is compared, so order, number and thread of the calls count: the rectangle
    // has to be known before the platform starts.
    QCOMPARE(link.calls(),
        (QStringList{
            QStringLiteral("setScreenRect 0 0 0x0@main"), QStringLiteral("startPlatform@main")}));
    QVERIFY(link.core->activated);
    // This computer is at the left on USB-C, so the other one is taken to be on TypeB.
    QCOMPARE(r->module->targetKvmUsb(), LvKvmSwitch::TypeB);
}

// Off while the hub serves TypeC: the link stops at once and a queued "setMode" returns the hub
// to Auto; the state is stored.
void TestLvSmartKvmBasic::switchedOff()
{
    KvmLink link;
    QVariantMap settings
        = onInPbp(LvKvm::LeftLocation, QStringLiteral("HDMI"), QStringLiteral("USB-C"));
    // The hub has to be away from Auto at the start, or switching off would have no port to return
    // and the wire would stay empty.
    settings.insert(QStringLiteral("KvmSwitch/KvmSwitch"), int(LvKvmSwitch::TypeC));
    storeSettings(*m_sims, settings);
    auto r = makeSmartKvmRig<LvSmartKvmBasic>(*m_sims);
    QSignalSpy spy(r->module, &LvSmartKvmBasic::basicStateChanged);
    LogCapture log(QtInfoMsg);
    {
        // Holding the queue separates the two halves of switching off: the link is stopped inside
        // the property's write, while the hub's write still waits and the wire is empty.
        QueueGate gate(r->model->dispatch());
        QVERIFY(r->module->setProperty("basicState", false));
        QCOMPARE(link.calls(), QStringList{QStringLiteral("stopPlatform@main")});
        QCOMPARE(r->wire(), QString());
    }
    r->settle();
    // The one write is 4, Auto. The switch module has to show Auto as well, so the hub's port and
    // the value held for it do not drift apart.
    QCOMPARE(r->wire(), QStringLiteral("we4=4"));
    QCOMPARE(findModule<LvKvmSwitch>(*r->model)->kvmSwitch(), LvKvmSwitch::Auto);
    QCOMPARE(storedText(*r, QStringLiteral("state")), QStringLiteral("false"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(LogCapture::count(QStringLiteral("[LvSmartKvmBasic] setBasicState: false")), 1);

    // Again: nothing.
    r->module->setBasicState(false);
    // A second call with the same value returns without a signal, so the count stays at 1.
    QCOMPARE(spy.count(), 1);
}

void TestLvSmartKvmBasic::multiPictureEndsIt_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("state"); // basic state after it

    QTest::newRow("PiP/PBP off") << QStringLiteral("off") << false;
    QTest::newRow("PIP layout") << QStringLiteral("PIP") << false;
    // The positive case: basic smart KVM needs a PBP layout, not one particular PBP layout.
    QTest::newRow("another PBP layout: stays on") << QStringLiteral("PBP3_1") << true;
}

void TestLvSmartKvmBasic::multiPictureEndsIt()
{
    QFETCH(QString, change);
    QFETCH(bool, state);

    KvmLink link;
    storeSettings(
        *m_sims, onInPbp(LvKvm::LeftLocation, QStringLiteral("HDMI"), QStringLiteral("USB-C")));
    auto r = makeSmartKvmRig<LvSmartKvmBasic>(*m_sims);
    auto *pip = findModule<LvPipPbp>(*r->model);
    // Each change is announced by its own signal, "off" by stateChanged and the layouts by
    // modeChanged. The counter has to be connected before the change is made, or the signal could
    // be missed.
    MainThreadSignalCounter pipSpy(
        pip, change == QLatin1String("off") ? &LvPipPbp::stateChanged : &LvPipPbp::modeChanged);
    if (change == QLatin1String("off"))
        pip->setState(false);
    else if (change == QLatin1String("PIP"))
        pip->setMode(LvPipPbp::PIP);
    else
        pip->setMode(LvPipPbp::PBP3_1);
    // First waits until the multi-picture module has made its change, then lets the basic module's
    // reaction run out. Comparing earlier could still find the old state.
    QVERIFY(pipSpy.wait(30000));
    QVERIFY(settleMain(*r));
    QCOMPARE(r->module->basicState(), state);
    QCOMPARE(storedText(*r, QStringLiteral("state")),
        state ? QStringLiteral("true") : QStringLiteral("false"));
    // The link is stopped exactly in the rows where the state ends; for PBP3_1 a stop would
    // interrupt a link that stays in use.
    QCOMPARE(link.calls().contains(QStringLiteral("stopPlatform@main")), !state);
}

void TestLvSmartKvmBasic::target_data()
{
    QTest::addColumn<QString>("ext"); // a fixture; empty: KX57PW's own (Auto, TypeC, TypeB)
    QTest::addColumn<int>("mode");
    QTest::addColumn<Location>("location");
    QTest::addColumn<QString>("main");
    QTest::addColumn<QString>("sub");
    QTest::addColumn<Port>("target");
    QTest::addColumn<QString>("logged");

    const QString set = QStringLiteral("[LvSmartKvmBasic] set target kvm usb: ");
    // At the left the main source is this computer's. USB-C1 means that it uses TypeC itself,
    // which leaves TypeB for the other computer.
    QTest::newRow("left on USB-C1: the other one on TypeB")
        << QString() << int(LvPipPbp::PBP) << LvKvm::LeftLocation << "USB-C1"
        << "HDMI1" << LvKvmSwitch::TypeB << set + QStringLiteral("LvKvmSwitch::TypeB");
    // An HDMI source says that this computer is not on the USB-C input, so the other one is taken
    // to be there and gets TypeC.
    QTest::newRow("left on HDMI1: the other one on USB-C")
        << QString() << int(LvPipPbp::PBP) << LvKvm::LeftLocation << "HDMI1"
        << "USB-C" << LvKvmSwitch::TypeC << set + QStringLiteral("LvKvmSwitch::TypeC");
    // At the right this computer is in the sub-window. USB-C2 there gives TypeB; looking at HDMI1,
    // the main source, would give TypeC.
    QTest::newRow("right: the sub-window's source counts")
        << QString() << int(LvPipPbp::PBP) << LvKvm::RightLocation << "HDMI1"
        << "USB-C2" << LvKvmSwitch::TypeB << set + QStringLiteral("LvKvmSwitch::TypeB");
    // With HDMI1 as the main source the left location gives TypeC, so TypeB here shows that the
    // source rule was not used.
    QTest::newRow("top: sources not looked at, the list decides")
        << QString() << int(LvPipPbp::PBP) << LvKvm::TopLocation << "HDMI1"
        << "HDMI2" << LvKvmSwitch::TypeB << set + QStringLiteral("LvKvmSwitch::TypeB");
    // target() stores USB-C for this layout and HDMI2 for plain PBP. Reading the wrong key would
    // find HDMI2 and end at TypeC.
    QTest::newRow("PBP 3:1: its own sub-window source")
        << QString() << int(LvPipPbp::PBP3_1) << LvKvm::RightLocation << "HDMI1"
        << "USB-C" << LvKvmSwitch::TypeB << set + QStringLiteral("LvKvmSwitch::TypeB");
    // In the two-window layout the same sources give TypeB. With four windows they are not used,
    // and the log line says so.
    QTest::newRow("four windows: no mapping, TypeC")
        << QString() << int(LvPipPbp::PBP4) << LvKvm::LeftLocation << "USB-C1"
        << "HDMI1" << LvKvmSwitch::TypeC
        << QStringLiteral("[LvSmartKvmBasic] can't mapping Pbp mode set target kvm usb: "
                          "LvKvmSwitch::TypeC");
    // USB-C at the left asks for TypeB, which this schema does not offer, so the default TypeC is
    // taken and logged with a text of its own.
    QTest::newRow("only Auto and TypeC offered: TypeC")
        << QStringLiteral("kvm_auto_typec_ext.xml") << int(LvPipPbp::PBP) << LvKvm::LeftLocation
        << "USB-C"
        << "HDMI" << LvKvmSwitch::TypeC
        << QStringLiteral("[LvSmartKvmBasic] can't find the target kvm usb set default kvm "
                          "usb: LvKvmSwitch::TypeC");
}

void TestLvSmartKvmBasic::target()
{
    QFETCH(QString, ext);
    QFETCH(int, mode);
    QFETCH(Location, location);
    QFETCH(QString, main);
    QFETCH(QString, sub);
    QFETCH(Port, target);
    QFETCH(QString, logged);

    KvmLink link;
    QVariantMap settings = onInPbp(location, main, sub);
    // Replaces the mode that onInPbp() put in the map.
    settings.insert(QStringLiteral("PipPbp/mode"), mode);
    // This layout keeps its sub-window source under a separate key. The plain PBP key gets a
    // different source, so that the row can tell which of the two was read.
    if (mode == LvPipPbp::PBP3_1) {
        settings.insert(QStringLiteral("PipPbp/pbp3_1Source"), sub);
        settings.insert(QStringLiteral("PipPbp/pbpSource"), QStringLiteral("HDMI2"));
    }
    storeSettings(*m_sims, settings);
    auto r = makeSmartKvmRig<LvSmartKvmBasic>(*m_sims, ext.isEmpty() ? QByteArray() : fixture(ext));
    QCOMPARE(r->module->deviceLocation(), location);
    LogCapture log;
    r->module->updateTargetKvmUsb();
    QCOMPARE(r->module->targetKvmUsb(), target);
    // Exactly one line may mention the port, so a fallback must not log the normal line as well.
    const QStringList lines = LogCapture::messages().filter(QStringLiteral("target kvm usb"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().endsWith(logged), qPrintable(lines.first()));

    // Outside a PBP layout nothing is worked out.
    LogCapture::clear();
    // Turning the basic state off is enough: updateTargetKvmUsb() then returns without logging a
    // port.
    r->module->setBasicState(false);
    r->module->updateTargetKvmUsb();
    QVERIFY(LogCapture::messages().filter(QStringLiteral("target kvm usb")).isEmpty());
}

// Swapping the windows while on at the right: now left, stored, the port worked out again.
void TestLvSmartKvmBasic::swap()
{
    KvmLink link;
    storeSettings(
        *m_sims, onInPbp(LvKvm::RightLocation, QStringLiteral("HDMI"), QStringLiteral("USB-C")));
    auto r = makeSmartKvmRig<LvSmartKvmBasic>(*m_sims);
    // The swap is carried out later, not inside swapPipPbp(), so the test waits for the new
    // location to be signalled before it reads it.
    MainThreadSignalCounter location(r->module, &LvSmartKvmBasic::deviceLocationChanged);
    LogCapture log(QtInfoMsg);
    findModule<LvPipPbp>(*r->model)->swapPipPbp();
    QVERIFY(location.wait(30000));
    QCOMPARE(r->module->deviceLocation(), LvKvm::LeftLocation);
    // The locations are stored as numbers: left is 0, right 1 and bottom 3.
    QCOMPARE(storedText(*r, QStringLiteral("KvmLocation")), QStringLiteral("0"));
    QCOMPARE(LogCapture::count(
                 QStringLiteral("[LvSmartKvmBasic] set Device Location:  LvKvm::LeftLocation")),
        1);
    // At least one, not exactly one: the changed sources and the changed location may each have
    // the port worked out.
    QVERIFY(LogCapture::count(QStringLiteral("[LvSmartKvmBasic] set target kvm usb:")) >= 1);
}

// The location the link already has: nothing logged, stored or signalled.
void TestLvSmartKvmBasic::sameLocation()
{
    KvmLink link;
    auto r = makeSmartKvmRig<LvSmartKvmBasic>(*m_sims);
    QCOMPARE(r->module->deviceLocation(), LvKvm::LeftLocation);
    QSignalSpy spy(r->module, &LvSmartKvmBasic::deviceLocationChanged);
    LogCapture log(QtInfoMsg);
    // True just says that the property could be written, not that anything changed; the checks
    // below show that nothing did.
    QVERIFY(r->module->setProperty("deviceLocation", int(LvKvm::LeftLocation)));
    QCOMPARE(LogCapture::count(QStringLiteral("set Device Location")), 0);
    // Left is what the module has without a setting, and asking for it again must not create one.
    QVERIFY(storedText(*r, QStringLiteral("KvmLocation")).isEmpty());
    QCOMPARE(spy.count(), 0);

    // The counterpart: a location that differs is taken over, stored as 3 and signalled once, so
    // the silence above does not come from a property that ignores writes.
    QVERIFY(r->module->setProperty("deviceLocation", int(LvKvm::BottomLocation)));
    QCOMPARE(r->module->deviceLocation(), LvKvm::BottomLocation);
    QCOMPARE(storedText(*r, QStringLiteral("KvmLocation")), QStringLiteral("3"));
    QCOMPARE(spy.count(), 1);
}

// The pointer crossed to the other computer: the link stops at once; the monitor's queue writes
// the other computer's port and reads it back; then the main thread hands the link the screen
// and starts it again. Two changes before the queue runs: one task.
void TestLvSmartKvmBasic::linkChange()
{
    KvmLink link;
    storeSettings(
        *m_sims, onInPbp(LvKvm::LeftLocation, QStringLiteral("USB-C1"), QStringLiteral("HDMI1")));
    auto r = makeSmartKvmRig<LvSmartKvmBasic>(*m_sims);
    // Works the port out before the link changes, since this is the value the queued task will
    // write: at the left on USB-C1 that is TypeB, 2.
    r->module->updateTargetKvmUsb();
    QCOMPARE(r->module->targetKvmUsb(), LvKvmSwitch::TypeB);
    auto *kvmSwitch = findModule<LvKvmSwitch>(*r->model);
    QSignalSpy switched(kvmSwitch, &LvKvmSwitch::kvmSwitchChanged);
    {
        QueueGate gate(r->model->dispatch());
        // Stands in for the pointer's crossing. The stop is already recorded when the emit
        // returns, although the queue is held.
        Q_EMIT LvKvm::instance()->kvmChanged();
        QCOMPARE(link.calls(), QStringList{QStringLiteral("stopPlatform@main")});
        Q_EMIT LvKvm::instance()->kvmChanged();
        // The waiting task is found by module and name, which is what lets the second change join
        // the first instead of adding another.
        QVERIFY(r->model->dispatch()->has(r->module, QStringLiteral("kvmChanged")));
    }
    QVERIFY(settleMain(*r));
    // One write and one read for two changes. The read back decides which port the switch module
    // shows.
    QCOMPARE(r->wire(), QStringLiteral("we4=2 re4=2/255"));
    QCOMPARE(kvmSwitch->kvmSwitch(), LvKvmSwitch::TypeB);
    QCOMPARE(switched.count(), 1);
    // Each change stops the link at once, hence two stops, but the shared task starts it just
    // once, after the hub was written.
    QCOMPARE(link.calls(),
        (QStringList{QStringLiteral("stopPlatform@main"), QStringLiteral("stopPlatform@main"),
            QStringLiteral("setScreenRect 0 0 0x0@main"), QStringLiteral("startPlatform@main")}));

    // The monitor refuses the port: the switch shows what it reports.
    r->clearWire();
    r->sim->failNext(0xE4, true, 1);
    // Sets the simulated monitor to 3 without any traffic. The target is still TypeB; its write is
    // refused and the read back gives 3, so the switch has to show TypeC.
    r->sim->setValue(0xE4, int(LvKvmSwitch::TypeC));
    Q_EMIT LvKvm::instance()->kvmChanged();
    QVERIFY(settleMain(*r));
    QCOMPARE(r->wire(), QStringLiteral("we4! re4=3/255"));
    QCOMPARE(kvmSwitch->kvmSwitch(), LvKvmSwitch::TypeC);

    // Off: a link change is not followed.
    r->module->setBasicState(false);
    // Switching off stops the link and sends the hub back to Auto. Both have to finish and be
    // cleared before the next change, or they would look like a reaction to it.
    QVERIFY(settleMain(*r));
    r->clearWire();
    link.clearCalls();
    Q_EMIT LvKvm::instance()->kvmChanged();
    QVERIFY(settleMain(*r));
    QCOMPARE(r->wire(), QString());
    QCOMPARE(link.calls(), QStringList());
}

// Imported settings with the state off: signalled and the hub asked for Auto even though nothing
// changed; the link is stopped from the main thread.
void TestLvSmartKvmBasic::applyValuesWhileOff()
{
    KvmLink link;
    // The hub is on TypeC so that the return to Auto shows on the wire, and no state is stored, so
    // the module starts switched off.
    storeSettings(*m_sims,
        {{QStringLiteral("KvmSwitch/KvmSwitch"), int(LvKvmSwitch::TypeC)},
            {QStringLiteral("SmartKvmBasic/KvmLocation"), 1}});
    auto r = makeSmartKvmRig<LvSmartKvmBasic>(*m_sims);
    QVERIFY(!r->module->basicState());
    QSignalSpy spy(r->module, &LvSmartKvmBasic::basicStateChanged);
    LogCapture log(QtInfoMsg);
    QVERIFY(r->model->dispatch()->sync(nullptr, [&r] { r->module->applyValues(); }));
    // Already counted before settleMain(): the signal is raised inside applyValues(), while the
    // hub's write and the link's stop are checked after settling.
    QCOMPARE(spy.count(), 1);
    QVERIFY(settleMain(*r));
    QCOMPARE(r->wire(), QStringLiteral("we4=4"));
    QCOMPARE(link.calls(), QStringList{QStringLiteral("stopPlatform@main")});
    QCOMPARE(LogCapture::count(QStringLiteral("[LvSmartKvmBasic] apply state: false")), 1);
    // The location is applied even though the state is off; the stored 1 is the right one.
    QCOMPARE(LogCapture::count(
                 QStringLiteral("[LvSmartKvmBasic] apply device location: LvKvm::RightLocation")),
        1);
}

// The series' model makes it right after the multi-picture module; QML sees it uncreatable.
void TestLvSmartKvmBasic::seriesModel()
{
    KvmLink link;
    std::unique_ptr<LvMonitorModel> monitor = openSeriesModel(*m_sims, kx57pw);
    QVERIFY(monitor);
    auto *module = monitor->property("smartKvmBasic").value<LvSmartKvmBasic *>();
    QVERIFY(module);
    QVERIFY(module->smartKvmBasicEnable());
    QCOMPARE(LvKvm::instance()->getKvmType(), LvKvm::SmartKvmBasic);
    const QStringList order = moduleClassNames(*monitor);
    // If the module stood last, value() would give an empty string for the index after it, and the
    // comparison would fail without reading outside the list.
    QCOMPARE(order.value(order.indexOf(QStringLiteral("LvPipPbp")) + 1),
        QStringLiteral("LvSmartKvmBasic"));
    // This series' model carries just the basic variant, yet both types have to be registered for
    // QML, as the last two checks show.
    QVERIFY(!order.contains(QStringLiteral("LvSmartKvm")));
    QVERIFY(isInternalQmlType("LvSmartKvmBasic"));
    QVERIFY(isInternalQmlType("LvSmartKvm"));
}

QTEST_MAIN(TestLvSmartKvmBasic)
#include "tst_lvsmartkvmbasic.moc"
