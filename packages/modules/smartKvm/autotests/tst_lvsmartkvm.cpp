#include "lvsmartkvm.h"

#include "randrtesting.h"
#include "smartkvmtesting.h"
#include "testxserver.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using Rig = EyeCareRig<LvSmartKvm>;
using Location = LvKvm::KvmDeviceLocation;

namespace {

const QString fullExt = QStringLiteral("smartkvm_full_ext.xml");
// The X server's one output, where the KX57PW sits when its desktop is to turn.
const QString screenConnector = QStringLiteral("screen");

std::unique_ptr<Rig> makeRig(const SimMonitors &sims)
{
    return makeSmartKvmRig<LvSmartKvm>(sims, fixture(fullExt));
}

// Smart KVM on in the PBP layout, the hub on `port`.
QVariantMap onInPbp(LvKvmSwitch::KvmSwitch port)
{
    return {{QStringLiteral("SmartKvm/state"), true}, {QStringLiteral("PipPbp/state"), true},
        {QStringLiteral("PipPbp/mode"), int(LvPipPbp::PBP)},
        {QStringLiteral("KvmSwitch/KvmSwitch"), int(port)}};
}

// Runs the start-up sync and waits until the main thread has started the link as it asks.
bool startUp(const Rig &r)
{
    if (!r.model->dispatch()->sync(nullptr, [&r] { r.module->syncAtBeginning(); }))
        return false;
    return settleMain(r);
}

} // namespace

// The full smart KVM on a KX57PW whose schema offers it: VCP 0x6F (cable), 0xE4 (hub) and 0x7D
// (layout) on the wire; the link's loopback core, linked to a second end, records what it is
// asked and on which thread. On Xvfb: for the rotations the KX57PW sits on the X server's output,
// whose turns the recording RandR seam takes.
class TestLvSmartKvm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void enable_data();
    void enable();
    void multiPictureOff_data();
    void multiPictureOff();
    void orientation_data();
    void orientation();
    void driverNotice_data();
    void driverNotice();
    void installDriver();
    void sync_data();
    void sync();
    void queuedState();
    void onAndBack();
    void stateAtTheEnd_data();
    void stateAtTheEnd();

private:
    AnalyticsEvents m_analytics;
    std::unique_ptr<SimMonitors> m_sims;
    RecordingRandr m_randr;
    QTemporaryDir m_folder;
    QString m_screenSimFile; // the series fixture with the KX57PW on the X server's output
};

void TestLvSmartKvm::initTestCase()
{
    QCOMPARE(TestXServer::kind(), QStringLiteral("xvfb"));
    const QList<QScreen *> screens = QGuiApplication::screens();
    QVERIFY(std::any_of(screens.cbegin(), screens.cend(),
        [](const QScreen *screen) { return screen->name() == screenConnector; }));
    QVERIFY(m_folder.isValid());
    m_screenSimFile = m_folder.filePath(QStringLiteral("kx_screen_sim.json"));
    QVERIFY(writeSimFileOnConnector(QStringLiteral(KX_SIM_FILE), QStringLiteral("KX57PW"),
                screenConnector, m_screenSimFile)
        > 0);
    m_randr.serveDummyLayout();
    LvPlatformRandr::setOverride(&m_randr);
    QVERIFY(startEyeCareTest(QStringLiteral("LvSmartKvmTest"), m_analytics));
}

void TestLvSmartKvm::init()
{
    resetEyeCareTest(m_sims, m_analytics);
    m_randr.requests.clear();
}

void TestLvSmartKvm::cleanupTestCase()
{
    LvPlatformRandr::setOverride(nullptr);
}

void TestLvSmartKvm::enable_data()
{
    QTest::addColumn<QString>("ext"); // a fixture; empty: KX57PW's own
    QTest::addColumn<bool>("full");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("loads");

    QTest::newRow("SmartKvm: both enables, full link, one library load")
        << fullExt << true << int(LvKvm::SmartKvm) << 1;
    QTest::newRow("SmartKvmBasic: only the basic part")
        << QString() << false << int(LvKvm::SmartKvmBasic) << 0;
}

void TestLvSmartKvm::enable()
{
    QFETCH(QString, ext);
    QFETCH(bool, full);
    QFETCH(int, type);
    QFETCH(int, loads);

    KvmLink link;
    auto r = makeSmartKvmRig<LvSmartKvm>(*m_sims, ext.isEmpty() ? QByteArray() : fixture(ext));
    QCOMPARE(r->module->smartKvmEnable(), full);
    QCOMPARE(r->module->property("smartKvmEnable").toBool(), full);
    QVERIFY(r->module->smartKvmBasicEnable());
    QCOMPARE(int(LvKvm::instance()->getKvmType()), type);
    QCOMPARE(link.core->loadLibraryCount(), loads);
    QCOMPARE(r->module->property("isDriverRequired"), QVariant(false));
    std::unique_ptr<LvSyncTasks> batch(r->module->syncPeriodically());
    QCOMPARE(bool(batch), full);
}

void TestLvSmartKvm::multiPictureOff_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("wire");

    QTest::newRow("hub on TypeC: cable off, hub to Auto, then the layout")
        << int(LvKvmSwitch::TypeC) << "w6f=0 we4=4 w7d=0 wa5=0";
    QTest::newRow("hub already on Auto: cable off, then the layout")
        << int(LvKvmSwitch::Auto) << "w6f=0 w7d=0 wa5=0";
}

// PiP/PBP switched off while smart KVM is on and linked: the cable goes off inside the layout's
// write, before the layout; the link is stopped from the main thread.
void TestLvSmartKvm::multiPictureOff()
{
    QFETCH(int, port);
    QFETCH(QString, wire);

    KvmLink link;
    storeSettings(*m_sims, onInPbp(LvKvmSwitch::KvmSwitch(port)));
    auto r = makeRig(*m_sims);
    QVERIFY(r->module->state());
    QSignalSpy connected(r->module, &LvSmartKvm::isConnectedChanged);
    QVERIFY(startUp(*r));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 30000);
    QVERIFY(r->module->isConnected());
    QVERIFY(link.calls().contains(QStringLiteral("openLink@main")));
    QVERIFY(link.calls().contains(QStringLiteral("linkUp@main")));

    link.clearCalls();
    r->clearWire();
    QSignalSpy state(r->module, &LvSmartKvm::stateChanged);
    findModule<LvPipPbp>(*r->model)->setState(false);
    QVERIFY(settleMain(*r));
    QCOMPARE(r->wire(), wire);
    QVERIFY(!r->module->state());
    QCOMPARE(state.count(), 1);
    QCOMPARE(storedText(*r, QStringLiteral("state")), QStringLiteral("false"));
    QTRY_VERIFY_WITH_TIMEOUT(!r->module->isConnected(), 30000);
    const QStringList calls = link.calls();
    QCOMPARE(calls.value(0), QStringLiteral("closeLink@main"));
    QVERIFY2(calls.filter(QStringLiteral("@queue")).isEmpty(), qPrintable(calls.join(u' ')));
    QVERIFY(!link.core->activated);
}

void TestLvSmartKvm::orientation_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("step"); // after turning to portrait: "", "Right" or "swap"
    QTest::addColumn<Location>("location");
    QTest::addColumn<QString>("landscape"); // stored; empty: none
    QTest::addColumn<QString>("portrait");

    QTest::newRow("portrait, no stored portrait location: top")
        << false << QString() << LvKvm::TopLocation << QString() << QStringLiteral("2");
    QTest::newRow("portrait, right chosen: kept as the landscape location")
        << false << QStringLiteral("Right") << LvKvm::RightLocation << QStringLiteral("1")
        << QStringLiteral("2");
    QTest::newRow("on, swap at top: bottom")
        << true << QStringLiteral("swap") << LvKvm::BottomLocation << QString()
        << QStringLiteral("3");
}

void TestLvSmartKvm::orientation()
{
    QFETCH(bool, on);
    QFETCH(QString, step);
    QFETCH(Location, location);
    QFETCH(QString, landscape);
    QFETCH(QString, portrait);

    KvmLink link;
    const SimMonitors onScreen(m_screenSimFile);
    if (on)
        storeSettings(onScreen, onInPbp(LvKvmSwitch::Auto), screenConnector);
    auto r = makeSmartKvmRig<LvSmartKvm>(onScreen, fixture(fullExt), screenConnector);
    QCOMPARE(r->module->deviceLocation(), LvKvm::LeftLocation);
    QSignalSpy moved(r->module, &LvSmartKvm::deviceLocationChanged);
    findModule<LvAutoPivot>(*r->model)->setCurrentPivot(90);
    // The desktop was asked to turn the X server's output (CRTC 10) to 90°.
    QVERIFY2(m_randr.requests.value(0).startsWith(QLatin1String("crtc 10 "))
            && m_randr.requests.value(0).contains(QLatin1String(" rotation 2 ")),
        qPrintable(m_randr.requests.join(u'\n')));
    QCOMPARE(r->module->deviceLocation(), LvKvm::TopLocation);
    QCOMPARE(moved.count(), 1);

    if (step == QLatin1String("Right")) {
        QVERIFY(r->module->setProperty("deviceLocation", int(LvKvm::RightLocation)));
    } else if (step == QLatin1String("swap")) {
        findModule<LvPipPbp>(*r->model)->swapPipPbp();
        QVERIFY(moved.wait(30000));
    }
    QCOMPARE(r->module->deviceLocation(), location);
    QCOMPARE(storedText(*r, QStringLiteral("KvmLocationLandscape")), landscape);
    QCOMPARE(storedText(*r, QStringLiteral("KvmLocationPortrait")), portrait);
    // The basic module's key stays untouched.
    QVERIFY(storedText(*r, QStringLiteral("KvmLocation")).isEmpty());

    // Back to landscape: the landscape location again.
    findModule<LvAutoPivot>(*r->model)->setCurrentPivot(0);
    QCOMPARE(r->module->deviceLocation(), r->module->landscapeLocation());
}

void TestLvSmartKvm::driverNotice_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("wire");

    QTest::newRow("reported installed: the cable goes off") << true << "w6f=0";
    QTest::newRow("reported not installed: only the signal") << false << "";
}

void TestLvSmartKvm::driverNotice()
{
    QFETCH(bool, installed);
    QFETCH(QString, wire);

    KvmLink link(installed ? QStringLiteral(LV_KVM_LOOPBACK_DRIVER)
                           : QStringLiteral("/nonexistent/liblvkvmdriver.so"));
    auto r = makeRig(*m_sims);
    QCOMPARE(r->module->isDriverInstalled(), installed);
    QSignalSpy spy(r->module, &LvSmartKvm::isDriverInstalledChanged);
    Q_EMIT LvKvm::instance()->isDriverInstalledChanged();
    QCOMPARE(spy.count(), 1);
    r->settle();
    QCOMPARE(r->wire(), wire);
}

// The cable on first, then the link's driver installation, from the main thread.
void TestLvSmartKvm::installDriver()
{
    KvmLink link;
    auto r = makeRig(*m_sims);
    link.clearCalls();
    QVERIFY(QMetaObject::invokeMethod(r->module, "installDriver"));
    QVERIFY(link.calls().isEmpty());
    QVERIFY(settleMain(*r));
    QCOMPARE(r->wire(), QStringLiteral("w6f=1"));
    QCOMPARE(link.calls(), QStringList{QStringLiteral("installDriver@main")});
}

void TestLvSmartKvm::sync_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("monitor"); // 0x6F; -1: the read fails
    QTest::addColumn<bool>("state");
    QTest::addColumn<int>("signals");

    QTest::newRow("cable on: on, stored, link started") << false << 1 << true << 1;
    QTest::newRow("2: off, stored, link stopped") << true << 2 << false << 1;
    QTest::newRow("unchanged: nothing") << true << 1 << true << 0;
    QTest::newRow("failed read: nothing") << true << -1 << true << 0;
}

void TestLvSmartKvm::sync()
{
    QFETCH(bool, stored);
    QFETCH(int, monitor);
    QFETCH(bool, state);
    QFETCH(int, signals);

    KvmLink link;
    storeSettings(*m_sims, {{QStringLiteral("SmartKvm/state"), stored}});
    auto r = makeRig(*m_sims);
    QVERIFY(startUp(*r));
    QCOMPARE(link.core->activated, stored);
    setOnMonitor(r->sim, {0x6F}, {monitor});
    QSignalSpy spy(r->module, &LvSmartKvm::stateChanged);
    LogCapture log(QtInfoMsg);
    QVERIFY(r->sync());
    QVERIFY(settleMain(*r));
    QCOMPARE(r->module->state(), state);
    QCOMPARE(spy.count(), signals);
    QCOMPARE(link.core->activated, state);
    QCOMPARE(storedText(*r, QStringLiteral("state")),
        signals ? QVariant(state).toString() : QVariant(stored).toString());
    QCOMPARE(LogCapture::count(QStringLiteral("[LvSmartKvm] sync: \"KX57PW\"")), 1);
    QCOMPARE(LogCapture::count(QStringLiteral("[LvSmartKvm] sync cable state changed:")), signals);
}

// The user's switch: queued as "setState", cable on then the link; off: the link stopped first,
// the cable off and the hub back to Auto through its own queued write.
void TestLvSmartKvm::queuedState()
{
    KvmLink link;
    storeSettings(*m_sims, {{QStringLiteral("KvmSwitch/KvmSwitch"), int(LvKvmSwitch::TypeC)}});
    auto r = makeRig(*m_sims);
    QSignalSpy spy(r->module, &LvSmartKvm::stateChanged);
    {
        QueueGate gate(r->model->dispatch());
        QVERIFY(r->module->setProperty("state", true));
        QVERIFY(!r->module->state());
    }
    QVERIFY(settleMain(*r));
    QVERIFY(r->module->state());
    QCOMPARE(r->wire(), QStringLiteral("w6f=1"));
    QVERIFY(link.core->activated);
    QCOMPARE(storedText(*r, QStringLiteral("state")), QStringLiteral("true"));

    r->clearWire();
    QVERIFY(r->module->setProperty("state", false));
    QVERIFY(settleMain(*r));
    QCOMPARE(r->wire(), QStringLiteral("w6f=0 we4=4"));
    QVERIFY(!link.core->activated);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(storedText(*r, QStringLiteral("state")), QStringLiteral("false"));
}

// Off, on and off again before the queue ran: the cable stays off, nothing is switched on.
void TestLvSmartKvm::onAndBack()
{
    KvmLink link;
    auto r = makeRig(*m_sims);
    QVERIFY(!r->module->state());
    {
        QueueGate gate(r->model->dispatch());
        QVERIFY(r->module->setProperty("state", true));
        QVERIFY(r->module->setProperty("state", false));
    }
    QVERIFY(settleMain(*r));
    QVERIFY(!r->module->state());
    QVERIFY2(!r->wire().contains(QLatin1String("w6f=1")), qPrintable(r->wire()));
    QVERIFY(!link.core->activated);
    QVERIFY(storedText(*r, QStringLiteral("state")) != QLatin1String("true"));
}

// The program's end with the state's write waiting: it lands, the end's bound cuts it (the value
// asked for is stored), or the monitor refuses it (nothing stored, also when the bound passes while
// the refusal is told).
void TestLvSmartKvm::stateAtTheEnd_data()
{
    QTest::addColumn<int>("outcome"); // 0 lands, 1 cut, 2 refused
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("state");

    QTest::newRow("it reaches the monitor") << 0 << "w6f=1"
                                            << "true" << true;
    QTest::newRow("the bound cuts it: the value asked for is stored") << 1 << ""
                                                                      << "true" << false;
    QTest::newRow("the monitor refuses it: nothing stored") << 2 << "w6f!"
                                                            << "" << false;
}

void TestLvSmartKvm::stateAtTheEnd()
{
    QFETCH(int, outcome);
    QFETCH(QString, wire);
    QFETCH(QString, stored);
    QFETCH(bool, state);

    KvmLink link;
    auto r = makeRig(*m_sims);
    QSemaphore held;
    QSemaphore go;
    if (outcome == 2) {
        r->sim->failNext(0x6F, true, 1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("setState failed")));
        // The bound passes while the view is told of the refusal.
        connect(
            r->module, &LvSmartKvm::stateChanged, r->module,
            [&held, &go] {
                held.release();
                go.tryAcquire(1, 30000);
            },
            Qt::DirectConnection);
    }
    {
        QueueGate gate(r->model->dispatch());
        QVERIFY(r->module->setProperty("state", true));
        r->model->endWork();
        if (outcome == 1)
            r->model->cutWrites();
    }
    if (outcome == 2) {
        QVERIFY(held.tryAcquire(1, 30000));
        r->model->cutWrites();
        go.release();
    }
    QVERIFY(r->model->dispatch()->sync(nullptr, {}));
    r->model->cutWrites();
    QCOMPARE(r->wire(), wire);
    QCOMPARE(storedText(*r, QStringLiteral("state")), stored);
    QCOMPARE(r->module->state(), state);
}

QTEST_MAIN(TestLvSmartKvm)
#include "tst_lvsmartkvm.moc"
