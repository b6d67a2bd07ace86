/*
 * Drives LvHidpi for the simulated monitor on DP-5 and checks what reaches a simulated desktop
 * that records its get and set calls. A test first prepares the environment switch, the stored
 * setting and the desktop, and only then builds the Rig, because the module reads the switch in
 * its constructor and its setting while the rig is set up. It then acts through the QML property,
 * a sync or applyValues, and compares calls, state, setting, signals, events and log lines. The
 * switch and the settings outlive a single test, so init() puts them back before the next one.
 */
#include "lvhidpi.h"

#include "eyecaretesting.h"
#include "hidpitesting.h"
#include "logcapture.h"
#include "lvplatform.h"
#include "seriesslottesting.h"
#include "xenvironment.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using Rig = EyeCareRig<LvHidpi>;

namespace {

// The connector also appears in the recorded desktop calls, such as "get DP-5", so the expected
// strings below depend on it.
const QString kx57pw = QStringLiteral("DP-5");

// Has to run before the Rig is built if the module is to load the value; a module already set up
// keeps the state it has.
void storeState(const SimMonitors &sims, bool on)
{
    storeModuleSetting(sims, kx57pw, QStringLiteral("Hidpi"), QStringLiteral("HiDPI"), on);
}

// Writes the variable that the LvHidpi constructor reads through varDeviceChoice. A module that
// already exists keeps the answer it got, so call this before building the Rig.
void switchOn(bool on)
{
    XEnvironment::varRef(QStringLiteral("using.hi-dpi")) = on;
}

} // namespace

// HiDPI of the series' simulated monitors, against a desktop that offers it per monitor (the
// platform's seam); no VCP traffic ever.
class TestLvHidpi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void linuxDesktop();
    void switchedOff();
    void schemaRow_data();
    void schemaRow();
    void setState_data();
    void setState();
    void sync_data();
    void sync();
    void applyValues_data();
    void applyValues();
    void seriesModel();
    void shippedSwitch();

private:
    // Null until init() has passed it to resetEyeCareTest; the tests dereference it without a
    // check.
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
};

// When this check fails, Qt Test runs none of the test functions.
void TestLvHidpi::initTestCase()
{
    QVERIFY(startEyeCareTest(QStringLiteral("LvHidpiTest"), m_analytics));
}

void TestLvHidpi::init()
{
    // Qt Test calls init() before every test function and every data row, so the switch that
    // switchedOff() and shippedSwitch() leave off is on again for the next one.
    switchOn(true);
    resetEyeCareTest(m_sims, m_analytics);
}

// Without the seam the platform refuses as no Linux desktop offers HiDPI per monitor: a request
// fails with hidpiFail.
void TestLvHidpi::linuxDesktop()
{
    Rig r(*m_sims, kx57pw);
    QVERIFY(!LvPlatform::getMonitorHiDPI(r.model->handler()));
    QVERIFY(!LvPlatform::setMonitorHiDPI(r.model->handler(), true));
    QSignalSpy failed(r.module, &LvHidpi::hidpiFail);
    // setProperty returns true because the property exists and is writable; it says nothing about
    // the desktop's answer. The refusal shows only in the signal and in the state that stays
    // false.
    QVERIFY(r.module->setProperty("hidpiState", true));
    QCOMPARE(failed.count(), 1);
    QVERIFY(!r.module->hidpiState());
    // The platform answers false here, which equals the module's state, so this sync runs but
    // finds no change.
    QVERIFY(r.sync());
    QVERIFY(!r.module->hidpiState());
    QCOMPARE(r.wire(), QString());
}

// Linux's shipped switch: no desktop call from sync or apply, nothing loaded; a request from QML
// still asks the desktop.
void TestLvHidpi::switchedOff()
{
    HiDPIDesktop desktop;
    // Both the desktop and the stored setting say on. Had the module loaded the one or read the
    // other, its state would be true, so the false state below shows that it did neither.
    desktop.setOn(kx57pw, true);
    switchOn(false);
    storeState(*m_sims, true);
    Rig r(*m_sims, kx57pw);
    QVERIFY(!r.module->hidpiEnable());
    QVERIFY(!r.module->property("hidpiEnable").toBool());
    QVERIFY(!r.module->hidpiState());
    // syncPeriodically returns no batch while the feature is off, and the rig's result is false
    // for that.
    QVERIFY(!r.sync(true));
    // applyValues belongs on the monitor's queue. The dispatcher's sync runs it there and waits,
    // so the recorded calls can be compared straight afterwards.
    QVERIFY(r.model->dispatch()->sync(nullptr, [&r] { r.module->applyValues(); }));
    QCOMPARE(desktop.takeCalls(), QStringList());
    QCOMPARE(takeEvents(m_analytics), QStringList());

    // The setter does not look at m_hidpiEnable. It goes on to the desktop because the requested
    // true differs from the current false.
    QVERIFY(r.module->setProperty("hidpiState", true));
    QCOMPARE(desktop.takeCalls(), QStringList{QStringLiteral("set DP-5 true")});
    QVERIFY(r.module->hidpiState());
}

void TestLvHidpi::schemaRow_data()
{
    QTest::addColumn<QByteArray>("ext"); // empty: KX57PW's own
    QTest::addColumn<bool>("enabled");

    QTest::newRow("KX57PW: row on") << QByteArray() << true;
    QTest::newRow("row off") << schemaExt({{QStringLiteral("Hidpi"), QStringLiteral("off")}})
                             << false;
    // An extension that has rows but none for "Hidpi" counts as off, the same as an explicit
    // "off".
    QTest::newRow("no row") << schemaExt({{QStringLiteral("DaisyChain"), QStringLiteral("on")}})
                            << false;
}

void TestLvHidpi::schemaRow()
{
    QFETCH(QByteArray, ext);
    QFETCH(bool, enabled);

    HiDPIDesktop desktop;
    storeState(*m_sims, true);
    Rig r(*m_sims, kx57pw, ext);
    QCOMPARE(r.module->hidpiEnable(), enabled);
    // Compared before the sync, so this is the loaded setting and not the desktop's answer. The
    // setting is true in all rows; it stays unloaded in the two disabled ones because the schema
    // row is read before the settings are.
    QCOMPARE(r.module->hidpiState(), enabled);
    QCOMPARE(r.sync(), enabled);
    QCOMPARE(
        desktop.takeCalls(), enabled ? QStringList{QStringLiteral("get DP-5")} : QStringList());
}

// An empty "setting" means that nothing was stored. The module starts at false in each row, as no
// setting is seeded.
void TestLvHidpi::setState_data()
{
    QTest::addColumn<bool>("accepts");
    QTest::addColumn<bool>("request");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("state");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("changed");
    QTest::addColumn<int>("failed");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("accepted: kept, stored, signalled, reported")
        << true << true << QStringList{QStringLiteral("set DP-5 true")} << true << "true" << 1 << 0
        << QStringList{QStringLiteral("hidpi|on|app_in_use|")};
    QTest::newRow("refused: hidpiFail, nothing stored or reported")
        << false << true << QStringList{QStringLiteral("set DP-5 true")} << false << "" << 0 << 1
        << QStringList();
    // The request false equals the initial false, so the setter returns before its log line and
    // before asking the desktop.
    QTest::newRow("the current state: no call")
        << true << false << QStringList() << false << "" << 0 << 0 << QStringList();
}

// On the calling thread, at once.
void TestLvHidpi::setState()
{
    QFETCH(bool, accepts);
    QFETCH(bool, request);
    QFETCH(QStringList, calls);
    QFETCH(bool, state);
    QFETCH(QString, setting);
    QFETCH(int, changed);
    QFETCH(int, failed);
    QFETCH(QStringList, events);

    HiDPIDesktop desktop;
    desktop.setAccepts(accepts);
    Rig r(*m_sims, kx57pw);
    QSignalSpy changedSpy(r.module, &LvHidpi::hidpiStateChanged);
    QSignalSpy failedSpy(r.module, &LvHidpi::hidpiFail);
    // The setter logs with qInfo, so the capture has to take in messages from the information
    // level up.
    LogCapture log(QtInfoMsg);
    QVERIFY(r.module->setProperty("hidpiState", request));

    QCOMPARE(desktop.takeCalls(), calls);
    QCOMPARE(r.module->hidpiState(), state);
    QCOMPARE(storedText(r, QStringLiteral("HiDPI")), setting);
    QCOMPARE(changedSpy.count(), changed);
    QCOMPARE(failedSpy.count(), failed);
    QCOMPARE(takeEvents(m_analytics), events);
    // The line is logged before the desktop is asked, so the refused row has it too. The count
    // matches the calls: 1, 1 and 0 for the three rows.
    QCOMPARE(LogCapture::count(QStringLiteral("[LvHidpi] set HiDPI state: true")), calls.size());
    QCOMPARE(r.wire(), QString());
}

// "before" is the stored setting and "desktopOn" the desktop's answer; "changed" is 1 exactly
// where the two differ. Events depend on "firstTime" and on the desktop being on, not on a change.
void TestLvHidpi::sync_data()
{
    QTest::addColumn<bool>("desktopOn");
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("firstTime");
    QTest::addColumn<int>("changed");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("switched on outside: followed and stored, no event")
        << true << false << false << 1 << QStringList();
    QTest::newRow("switched off outside: followed and stored, no event")
        << false << true << false << 1 << QStringList();
    QTest::newRow("unchanged: nothing") << true << true << false << 0 << QStringList();
    QTest::newRow("first connection, on: followed, first launch")
        << true << false << true << 1 << QStringList{QStringLiteral("hidpi|on|first_launch|")};
    // The first-launch report stands outside the change check in syncState, so it is sent although
    // nothing is signalled or stored.
    QTest::newRow("first connection, on, unchanged: first launch")
        << true << true << true << 0 << QStringList{QStringLiteral("hidpi|on|first_launch|")};
    QTest::newRow("first connection, off: no event") << false << true << true << 1 << QStringList();
}

void TestLvHidpi::sync()
{
    QFETCH(bool, desktopOn);
    QFETCH(bool, before);
    QFETCH(bool, firstTime);
    QFETCH(int, changed);
    QFETCH(QStringList, events);

    HiDPIDesktop desktop;
    desktop.setOn(kx57pw, desktopOn);
    // Seeds the state the module starts from: the rig loads it, and the sync then compares the
    // desktop's answer with it.
    storeState(*m_sims, before);
    Rig r(*m_sims, kx57pw);
    QSignalSpy spy(r.module, &LvHidpi::hidpiStateChanged);
    LogCapture log(QtInfoMsg);
    QVERIFY(r.sync(firstTime));

    QCOMPARE(desktop.takeCalls(), QStringList{QStringLiteral("get DP-5")});
    QCOMPARE(r.module->hidpiState(), desktopOn);
    // Holds without a change as well: with true on both sides the sync stores nothing, and the
    // seeded "true" is still there.
    QCOMPARE(storedText(r, QStringLiteral("HiDPI")),
        desktopOn ? QStringLiteral("true") : QStringLiteral("false"));
    QCOMPARE(spy.count(), changed);
    QCOMPARE(takeEvents(m_analytics), events);
    QCOMPARE(LogCapture::count(QStringLiteral("[LvHidpi] sync: \"KX57PW\"")), 1);
    // The log line and the signal come from the same branch, so both counts are compared with the
    // same column.
    QCOMPARE(LogCapture::count(QStringLiteral("[LvHidpi] sync HiDPI changed:")), changed);
    QCOMPARE(r.wire(), QString());
}

void TestLvHidpi::applyValues_data()
{
    QTest::addColumn<bool>("accepts");
    QTest::addColumn<int>("changed");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("logged");

    QTest::newRow("accepted: signalled and reported")
        << true << 1 << QStringList{QStringLiteral("hidpi|on|restore_backup|")}
        << QStringList{QStringLiteral("[LvHidpi] apply HiDPI: true")};
    // A refusal in applyValues has no signal and no event; the second log line is its only trace.
    QTest::newRow("refused: the information line only")
        << false << 0 << QStringList()
        << QStringList{QStringLiteral("[LvHidpi] apply HiDPI: true"),
               QStringLiteral("[LvHidpi] apply HiDPI failed: the option to set resolution and "
                              "HiDPI not found")};
}

// A restored backup, applied on the monitor's queue as the model does.
void TestLvHidpi::applyValues()
{
    QFETCH(bool, accepts);
    QFETCH(int, changed);
    QFETCH(QStringList, events);
    QFETCH(QStringList, logged);

    HiDPIDesktop desktop;
    desktop.setAccepts(accepts);
    storeState(*m_sims, true);
    Rig r(*m_sims, kx57pw);
    // The state is already on before applying. The "set DP-5 true" expected below therefore shows
    // that applyValues sends the state without comparing, unlike the setter.
    QVERIFY(r.module->hidpiState());
    QSignalSpy changedSpy(r.module, &LvHidpi::hidpiStateChanged);
    QSignalSpy failedSpy(r.module, &LvHidpi::hidpiFail);
    LogCapture log(QtInfoMsg);
    QVERIFY(r.model->dispatch()->sync(nullptr, [&r] { r.module->applyValues(); }));

    QCOMPARE(desktop.takeCalls(), QStringList{QStringLiteral("set DP-5 true")});
    QCOMPARE(changedSpy.count(), changed);
    // hidpiFail answers a request made through the setter only; a refused restore must not raise
    // it.
    QCOMPARE(failedSpy.count(), 0);
    QCOMPARE(takeEvents(m_analytics), events);
    // Compares the full list of the module's own lines, so an additional line fails the test as
    // well as a missing one.
    QCOMPARE(LogCapture::messages().filter(QStringLiteral("[LvHidpi]")), logged);
    // Holds in the refused row too: applyValues does not roll the state back.
    QVERIFY(r.module->hidpiState());
}

// The series' own model makes the module in its slot; the package registers it for QML,
// uncreatable.
void TestLvHidpi::seriesModel()
{
    std::unique_ptr<LvMonitorModel> monitor = openSeriesModel(*m_sims, kx57pw);
    QVERIFY(monitor);
    // Comparing with an empty string makes a failure print the text the check returned.
    QCOMPARE(checkSeriesSlot<LvHidpi>(*monitor, "hidpi"), QString());
    QVERIFY(monitor->property("hidpi").value<LvHidpi *>()->hidpiEnable());
}

// The program's environment file keeps HiDPI off on this platform.
void TestLvHidpi::shippedSwitch()
{
    // init() has just set the variable to true, so the false below can only come from the loaded
    // file.
    XEnvironment::loadVars(QStringLiteral(APP_ENV_FILE));
    QCOMPARE(XEnvironment::var(QStringLiteral("using.hi-dpi")), QVariant(QStringLiteral("false")));
    QCOMPARE(
        XEnvironment::var(QStringLiteral("using.hi-dpi.osx")), QVariant(QStringLiteral("true")));
    // The file gives text, not booleans. The choice for this platform takes the plain entry and
    // not the ".osx" one, and QVariant turns the text "false" into false.
    QVERIFY(!XEnvironment::varDeviceChoice(QStringLiteral("using.hi-dpi")).toBool());
    Rig r(*m_sims, kx57pw);
    QVERIFY(!r.module->hidpiEnable());
}

// The Q_OBJECT class is defined in a source file, so its moc output has to be included after it.
QTEST_MAIN(TestLvHidpi)
#include "tst_lvhidpi.moc"
