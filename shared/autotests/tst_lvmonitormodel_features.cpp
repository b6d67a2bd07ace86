// The monitor model's colour modes, locks, per-monitor settings, schema row filter and VCP
// delays, over simulated monitors and fixture schemas.

#include "lvmonitormodel.h"

#include "eventtesting.h"
#include "logcapture.h"
#include "monitortesting.h"
#include "xdispatch.h"

#include <QJSEngine>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <atomic>

namespace {

// Series models: the class name before "MonitorModel" picks the delay file.
class KXMonitorModel : public LvMonitorModel
{
    Q_OBJECT
public:
    using LvMonitorModel::LvMonitorModel;
};

// vcpDelays() builds this class for its "NW" rows. Q_OBJECT is what gives the subclass a
// meta-object name of its own; without the macro, metaObject()->className() would report the base
// class.
class NWMonitorModel : public LvMonitorModel
{
    Q_OBJECT
public:
    using LvMonitorModel::LvMonitorModel;
};

// Adds no behaviour to the base model, so a difference in delays between this class and its
// siblings can come only from its name.
class NSMonitorModel : public LvMonitorModel
{
    Q_OBJECT
public:
    using LvMonitorModel::LvMonitorModel;
};

// Gives an empty name when there is no current mode, so a comparison fails with a readable message
// instead of dereferencing a null pointer.
QString colorModeOf(const LvMonitorModel &model)
{
    return model.colorMode() ? model.colorMode()->name() : QString();
}

// Asks the simulated monitor itself, not the model's own flag, so a test can tell what was really
// written. The value starts at -1: if the read leaves it untouched, the result matches neither 0
// (unlocked) nor 1 (locked).
int lockState(SimMonitor *monitor, VcpDevice::State state)
{
    int value = -1;
    monitor->readState(state, &value);
    return value;
}

} // namespace

// The tests share one pattern: build a model on a simulated monitor, ask it for something, then
// call dispatch()->sync(nullptr, {}) as a barrier. The model's work runs on its dispatch queue, so
// a check made before that barrier could look at the monitor too early. Work that is due only
// after a delay is awaited with QTRY_ macros instead.
class TestLvMonitorModelFeatures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void colorSelection_data();
    void colorSelection();
    void colorSync_data();
    void colorSync();
    void colorModeByName();
    void hdrChangeSyncsColorMode();
    void hdrEvents();
    void osdLockLastAskedWins();
    void osdVcpLocked_data();
    void osdVcpLocked();
    void osdVcpLockedWrite_data();
    void osdVcpLockedWrite();
    void resetCurrentColorMode();
    void ecoLocking_data();
    void ecoLocking();
    void resetReadsLocksAgain();
    void failingLockWriteSnapsBack();
    void nickNames_data();
    void nickNames();
    void renameEvents();
    void exportAndImport();
    void rowFilter_data();
    void rowFilter();
    void vcpDelays_data();
    void vcpDelays();

private:
    // Made anew by init() for every test and every data row, so register values and locks left by
    // one row can't reach the next. Models hold info from it and are locals of the test functions,
    // so they are gone before it is replaced.
    std::unique_ptr<SimMonitors> m_sims;
    // Started once for the whole run, which is why init() has to drop what an earlier row may have
    // left in it.
    AnalyticsEvents m_analytics;
};

// The organization and application names must be set before the first default-constructed
// QSettings, because that constructor takes its storage location from them. The tests and the
// model then meet in the same settings.
void TestLvMonitorModelFeatures::initTestCase()
{
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Zendrel"));
    QCoreApplication::setApplicationName(QStringLiteral("LvFeaturesTest"));
    QVERIFY(m_analytics.start());
}

// Qt Test calls this before each test function and, for data-driven ones, before each row. A row
// therefore starts with no stored colour mode, nickname or HDR start time, and with no pending
// analytics events.
void TestLvMonitorModelFeatures::init()
{
    m_sims = std::make_unique<SimMonitors>();
    clearSettings();
    // With the scale at 0 the model's delays take no time. Tests that depend on a delay being
    // noticeable set their own scale as their first step, after this one.
    LvMonitorModel::setDelayScale(0);
    m_analytics.take();
}

// Runs even when a check fails and returns early from the test function, so a scale set inside a
// test doesn't last beyond it.
void TestLvMonitorModelFeatures::cleanup()
{
    LvMonitorModel::setDelayScale(1);
}

void TestLvMonitorModelFeatures::colorSelection_data()
{
    QTest::addColumn<QString>("steps"); // node names asked for while the queue is held
    // The expected bus writes, with the VCP code in hexadecimal and the value in decimal.
    // "wdc=271" is code 0xDC with 271 = 0x010F, the pair that colorSync_data() lists for Lumex
    // without HDR; 3871 = 0x0F1F is its pair with HDR.
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("hdr");
    QTest::addColumn<QString>("events");

    QTest::newRow("a plain mode") << "Movie"
                                  << "wdc=50"
                                  << "Movie" << false << "Movie";
    // Asking for the mode that is already current must leave no trace at all: no bus write, no
    // stored setting and no event.
    QTest::newRow("the current mode: nothing") << "Standard"
                                               << ""
                                               << "Standard" << false << "";
    QTest::newRow("Lumex from a mode without HDR: its own codes") << "Lumex"
                                                                  << "wdc=271"
                                                                  << "Lumex" << false << "Lumex";
    // The semicolon lets HDR (36) reach the monitor before Lumex is asked for. The codes for Lumex
    // depend on the mode that is current when the request runs, so the same name gives 3871 here
    // and 271 in the row above.
    QTest::newRow("Lumex from an HDR mode: the Lumex codes") << "HDR;Lumex"
                                                             << "wdc=36 wdc=3871"
                                                             << "Lumex" << true << "HDR Lumex";
    // Both requests wait in the held queue and only the last one is carried out: 49 is written,
    // while Movie's 50 never reaches the bus and gives no event. Standard is still written
    // although the model started in it, unlike in the row that asks for the current mode alone.
    QTest::newRow("A to B to A ends at A") << "Movie,Standard"
                                           << "wdc=49"
                                           << "Standard" << false << "Standard";
}

void TestLvMonitorModelFeatures::colorSelection()
{
    QFETCH(QString, steps);
    QFETCH(QString, wire);
    QFETCH(QString, current);
    QFETCH(bool, hdr);
    QFETCH(QString, events);

    // The settings are empty at this point, so the model starts in the first mode of its schema,
    // Standard. The rows count on that starting point.
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-3")));
    QCOMPARE(colorModeOf(model), QStringLiteral("Standard"));
    const QSharedPointer<VcpChannel> channel = m_sims->tracedChannel(QStringLiteral("DP-3"));
    // ";" runs what comes before it first; "," asks while the queue is held.
    for (const QString &batch : steps.split(u';')) {
        {
            // Holds the model's queue until the end of this inner scope. The gate has to be gone
            // before sync() below, which waits for that same queue.
            QueueGate gate(model.dispatch());
            for (const QString &name : batch.split(u','))
                model.setColorMode(model.getColorModeByName(name));
        }
        model.dispatch()->sync(nullptr, {});
    }
    QCOMPARE(SimMonitors::wire(channel, &model), wire);
    QCOMPARE(colorModeOf(model), current);
    QCOMPARE(model.colorMode()->isHdr(), hdr);
    // The chosen mode is stored under the monitor's settings only when a change is carried out. In
    // the row without a bus write the key stays unset, so an empty string is expected.
    QCOMPARE(model.monitorSetting(QStringLiteral("ColorMode/mode")).toString(),
        wire.isEmpty() ? QString() : current);
    QStringList got;
    for (const QVariantMap &event : m_analytics.take()) {
        QCOMPARE(event.value(QStringLiteral("action")), QStringLiteral("color_mode"));
        // A choice made through setColorMode() is reported as coming from use of the app; a mode
        // read back from the monitor is reported as "app_sync" or "first_launch", see
        // colorSync_data().
        QCOMPARE(event.value(AnalyticsEvents::dimension(LvDataCollection::CD_TRIGGER_BY)),
            QStringLiteral("app_in_use"));
        QCOMPARE(event.value(AnalyticsEvents::dimension(LvDataCollection::CD_MONITOR_MODEL)),
            QStringLiteral("KXT4"));
        got << event.value(QStringLiteral("e_n")).toString();
    }
    QCOMPARE(got.join(u' '), events);
}

void TestLvMonitorModelFeatures::colorSync_data()
{
    QTest::addColumn<int>("reported"); // 0xDC: SH code << 8 | code
    // The value of VCP code 0xA1, which matters where 0xDC alone can't decide: 0x0223 means HDR
    // Dynamic in two rows, and 0xA1 = 1 makes it an HDR mode while 0xA1 = 2 does not.
    QTest::addColumn<int>("a1");
    QTest::addColumn<bool>("firstTime");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("hdr");
    // The trigger of the one event expected; an empty string means that no event may be sent.
    QTest::addColumn<QString>("trigger");

    QTest::newRow("Lumex, its own pair") << 0x010F << 0 << false << "Lumex" << false << "app_sync";
    QTest::newRow("Lumex, its Lumex pair: HDR")
        << 0x0F1F << 0 << false << "Lumex" << true << "app_sync";
    QTest::newRow("HDR dynamic with 0xA1 = 1")
        << 0x0223 << 1 << false << "HDR Dynamic" << true << "app_sync";
    QTest::newRow("HDR dynamic with 0xA1 = 2")
        << 0x0223 << 2 << false << "HDR Dynamic" << false << "app_sync";
    // Twin A and Twin B share the pair 0x0040, so a read can't tell them apart and the earlier one
    // wins. Twin B can still be found by its name, as colorModeByName() checks.
    QTest::newRow("two modes, one pair: the first")
        << 0x0040 << 0 << false << "Twin A" << false << "app_sync";
    QTest::newRow("no match: node kept, no event")
        << 0x0099 << 0 << false << "Standard" << false << "";
    QTest::newRow("unchanged: no event") << 0x0031 << 0 << false << "Standard" << false << "";
    // 0x0031 is Standard's own pair, the same as in the row above. Only the first-connection flag
    // differs, and it makes the model report a mode that did not change.
    QTest::newRow("first connection: reported though unchanged")
        << 0x0031 << 0 << true << "Standard" << false << "first_launch";
}

void TestLvMonitorModelFeatures::colorSync()
{
    QFETCH(int, reported);
    QFETCH(int, a1);
    QFETCH(bool, firstTime);
    QFETCH(QString, current);
    QFETCH(bool, hdr);
    QFETCH(QString, trigger);

    SimMonitor *monitor = m_sims->monitor(QStringLiteral("DP-3"));
    // The model is built before the registers are changed below, so it still holds Standard when
    // syncColorMode() runs and has a difference to find.
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-3")));
    model.setFirstTimeConnected(firstTime);
    monitor->writeVcp(0xDC, reported);
    monitor->setValue(0xA1, a1);
    // The counters are atomic and the connections direct because the signals may be emitted on the
    // queue's thread. With the default connection type the calls would be queued for this thread
    // and could still be waiting when the counts are checked.
    std::atomic_int changed{0};
    std::atomic_int synchronized{0};
    connect(
        &model, &LvMonitorModel::colorModeChanged, this, [&] { ++changed; }, Qt::DirectConnection);
    connect(
        &model, &LvMonitorModel::colorModeSynchronized, this, [&] { ++synchronized; },
        Qt::DirectConnection);

    model.syncColorMode(true);
    model.dispatch()->sync(nullptr, {});
    // The end of a sync is announced once in every row, including those with no match or no
    // change. Code that waits for the sync can rely on this signal, but not on colorModeChanged.
    QCOMPARE(synchronized.load(), 1);
    QCOMPARE(colorModeOf(model), current);
    QCOMPARE(model.colorMode()->isHdr(), hdr);
    // The model starts in Standard, so a change is expected exactly in the rows that end in
    // another mode.
    QCOMPARE(changed.load(), current == QLatin1String("Standard") ? 0 : 1);
    QStringList got;
    for (const QVariantMap &event : m_analytics.take())
        got << event.value(AnalyticsEvents::dimension(LvDataCollection::CD_TRIGGER_BY)).toString();
    QCOMPARE(got.join(u' '), trigger);
}

void TestLvMonitorModelFeatures::colorModeByName()
{
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-3")));
    QVERIFY(model.getColorModeByName(QStringLiteral("Movie")));
    // Names are matched case-sensitively; "movie" gives null, not Movie.
    QVERIFY(!model.getColorModeByName(QStringLiteral("movie")));
    QCOMPARE(model.getColorModeByName(QStringLiteral("Twin B"))->name(), QStringLiteral("Twin B"));
    // A stored mode is current at construction; an unknown one falls back to the first.
    QSettings().setValue(QStringLiteral("KXT4/T4-0001/ColorMode/mode"), QStringLiteral("Movie"));
    // The stored mode is read during construction, so a second model is needed to see it; the
    // first one was built before the key was written.
    LvMonitorModel stored(nullptr, m_sims->info(QStringLiteral("DP-3")));
    QCOMPARE(colorModeOf(stored), QStringLiteral("Movie"));
    QSettings().setValue(QStringLiteral("KXT4/T4-0001/ColorMode/mode"), QStringLiteral("Gone"));
    LvMonitorModel unknown(nullptr, m_sims->info(QStringLiteral("DP-3")));
    QCOMPARE(colorModeOf(unknown), QStringLiteral("Standard"));
}

void TestLvMonitorModelFeatures::hdrChangeSyncsColorMode()
{
    LvMonitorModel::setDelayScale(0.01); // 2500 ms become 25 ms
    SimMonitor *monitor = m_sims->monitor(QStringLiteral("DP-3"));
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-3")));
    // Lets the work queued by the constructor finish first, so that it isn't counted as the sync
    // that the HDR change brings about.
    model.dispatch()->sync(nullptr, {});
    std::atomic_int synchronized{0};
    connect(
        &model, &LvMonitorModel::colorModeSynchronized, this, [&] { ++synchronized; },
        Qt::DirectConnection);
    // The monitor switches to Movie with HDR; the model learns of HDR, then of the mode.
    monitor->writeVcp(0xDC, 0x0032);
    // The monitor's mode has to change before this call, because the delayed sync takes whatever
    // 0xDC holds when it runs: 0x0032, which is Movie. The HDR flag itself is already set when the
    // call returns, as the next check shows, while the colour mode follows later.
    model.setHDR(true);
    QVERIFY(model.isHDR());
    QTRY_COMPARE(synchronized.load(), 1);
    QCOMPARE(colorModeOf(model), QStringLiteral("Movie"));
}

// Follows the stored start time of an HDR session through on, off and on again. Switching on keeps
// a start time that exists, switching off reports the time since then and removes the key, and the
// next switching on writes a new one.
void TestLvMonitorModelFeatures::hdrEvents()
{
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-3")));
    const QString key = QStringLiteral("KXT4/T4-0001/hdr/dataCollection/startTime");
    // Puts the start two minutes into the past, so the duration in the "off" event has a known
    // lower bound without the test having to wait.
    const QDateTime old = QDateTime::currentDateTime().addSecs(-120);
    QSettings().setValue(key, old);
    model.fireHdrChangedEvent(true, LvDataCollection::SOURCE_USER);
    QCOMPARE(QSettings().value(key).toDateTime().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    // As the view calls it: the trigger source by number.
    QJSEngine engine;
    // The model lives on the stack, while newQObject() hands an object without a parent to the
    // engine's garbage collector. This must come before newQObject(), or the engine could delete
    // an object it did not allocate.
    QJSEngine::setObjectOwnership(&model, QJSEngine::CppOwnership);
    engine.globalObject().setProperty(QStringLiteral("model"), engine.newQObject(&model));
    const QJSValue called = engine.evaluate(QStringLiteral("model.fireHdrChangedEvent(false, %1)")
                                                .arg(int(LvDataCollection::SOURCE_SYNC)));
    QVERIFY2(!called.isError(), qPrintable(called.toString()));
    QVERIFY(!QSettings().contains(key));
    model.fireHdrChangedEvent(true, LvDataCollection::SOURCE_USER);
    QVERIFY(QSettings().value(key).toDateTime().isValid());

    const QList<QVariantMap> events = m_analytics.take();
    QCOMPARE(events.size(), 3);
    QCOMPARE(events.at(0).value(QStringLiteral("e_n")), QStringLiteral("on"));
    QCOMPARE(events.at(1).value(QStringLiteral("e_n")), QStringLiteral("off"));
    // The duration is in seconds. The check is a lower bound because time goes on between storing
    // the start and firing the event.
    QVERIFY(events.at(1).value(QStringLiteral("e_v")).toLongLong() >= 120);
    QCOMPARE(events.at(1).value(AnalyticsEvents::dimension(LvDataCollection::CD_TRIGGER_BY)),
        QStringLiteral("app_sync"));
    QCOMPARE(events.at(0).value(QStringLiteral("action")), QStringLiteral("hdr"));
}

void TestLvMonitorModelFeatures::osdLockLastAskedWins()
{
    SimMonitor *monitor = m_sims->monitor(QStringLiteral("DP-3"));
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-3")));
    LogCapture log(QtInfoMsg);
    {
        // Both requests are made while nothing can run, so the second one replaces the first
        // before either reaches the monitor.
        QueueGate gate(model.dispatch());
        model.setOsdLocked(true);
        model.setOsdLocked(false);
    }
    model.dispatch()->sync(nullptr, {});
    QCOMPARE(lockState(monitor, VcpDevice::State::OsdLock), 0);
    QVERIFY(!model.osdLocked());
    // The monitor ends at 0 whether the first request was dropped or was written and then undone.
    // The log counts tell the two apart: one line for false and none for true.
    QCOMPARE(LogCapture::count(QStringLiteral("[LvMonitorModel] set OSD lock: false")), 1);
    QCOMPARE(LogCapture::count(QStringLiteral("[LvMonitorModel] set OSD lock: true")), 0);

    model.setOsdLocked(true);
    model.dispatch()->sync(nullptr, {});
    QCOMPARE(lockState(monitor, VcpDevice::State::OsdLock), 1);
    QVERIFY(model.osdLocked());
}

// The combined lock is on when either CelLock or ErpLot5 is on. ErpLot5 counts only for a model
// that has it: the same state 1 gives true on DP-3 and false on DP-1.
void TestLvMonitorModelFeatures::osdVcpLocked_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<int>("erp");
    QTest::addColumn<int>("cel");
    QTest::addColumn<bool>("locked");

    QTest::newRow("both off") << "DP-3" << 0 << 0 << false;
    QTest::newRow("CelLock only") << "DP-3" << 0 << 1 << true;
    QTest::newRow("ErpLot5 only") << "DP-3" << 1 << 0 << true;
    QTest::newRow("ErpLot5 on a model without it") << "DP-1" << 1 << 0 << false;
}

void TestLvMonitorModelFeatures::osdVcpLocked()
{
    QFETCH(QString, connector);
    QFETCH(int, erp);
    QFETCH(int, cel);
    QFETCH(bool, locked);

    SimMonitor *monitor = m_sims->monitor(connector);
    LvMonitorModel model(nullptr, m_sims->info(connector));
    // Finishes the constructor's work before the states are set from outside, so that the result
    // comes from the syncLocks() call below.
    model.dispatch()->sync(nullptr, {});
    monitor->setState(VcpDevice::State::ErpLot5Lock, erp);
    monitor->setState(VcpDevice::State::CelLock, cel);
    // Runs syncLocks() through the model's queue and waits for it, so the flag is up to date at
    // the check.
    model.dispatch()->sync(nullptr, [&] { model.syncLocks(); });
    QCOMPARE(model.osdVcpLocked(), locked);
}

void TestLvMonitorModelFeatures::osdVcpLockedWrite_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<int>("erp");
    QTest::addColumn<int>("cel");
    QTest::newRow("ErpLot5 and CelLock: both written") << "DP-3" << 1 << 1;
    QTest::newRow("CelLock only: only CelLock written") << "DP-1" << 0 << 1;
}

void TestLvMonitorModelFeatures::osdVcpLockedWrite()
{
    QFETCH(QString, connector);
    QFETCH(int, erp);
    QFETCH(int, cel);

    SimMonitor *monitor = m_sims->monitor(connector);
    LvMonitorModel model(nullptr, m_sims->info(connector));
    LogCapture log(QtInfoMsg);
    model.setOsdVcpLocked(true);
    model.dispatch()->sync(nullptr, {});
    // The expected values are what the monitor holds afterwards. On DP-1 the ErpLot5 state has to
    // stay 0, because a lock the model doesn't have must not be written.
    QCOMPARE(lockState(monitor, VcpDevice::State::ErpLot5Lock), erp);
    QCOMPARE(lockState(monitor, VcpDevice::State::CelLock), cel);
    QCOMPARE(model.osdVcpLocked(), erp || cel);
    QCOMPARE(LogCapture::count(QStringLiteral("[LvMonitorModel] set OSD Vcp lock: true")),
        erp || cel ? 1 : 0);
}

void TestLvMonitorModelFeatures::resetCurrentColorMode()
{
    const QSharedPointer<VcpChannel> channel = m_sims->tracedChannel(QStringLiteral("DP-3"));
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-3")));
    model.dispatch()->sync(nullptr, {});
    // Drops the traffic of the model's start, so the trace compared below holds just what the
    // reset sent: code 0x08 with value 1.
    channel->clearTrace();
    model.resetCurrentColorMode();
    model.dispatch()->sync(nullptr, {});
    QCOMPARE(SimMonitors::wire(channel, &model), QStringLiteral("w08=1"));
}

// Only the top two bits of 0xD6 change: binary 10 stands for on and 01 for off. 0x41 (01 000001)
// becomes 0x81 (10 000001), and 0x85 (10 000101) becomes 0x45 (01 000101). The lower six bits must
// survive, so the new value depends on the one the monitor holds.
void TestLvMonitorModelFeatures::ecoLocking_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("after");
    QTest::newRow("on: 0x41 gives 0x81") << 0x41 << true << 0x81;
    QTest::newRow("off: 0x85 gives 0x45") << 0x85 << false << 0x45;
}

void TestLvMonitorModelFeatures::ecoLocking()
{
    QFETCH(int, before);
    QFETCH(bool, on);
    QFETCH(int, after);

    SimMonitor *monitor = m_sims->monitor(QStringLiteral("DP-3"));
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-3")));
    QVERIFY(model.ecoLockingEnable());
    monitor->setValue(0xD6, before);
    model.setEcolocking(on);
    model.dispatch()->sync(nullptr, {});
    QCOMPARE(monitor->value(0xD6), after);

    QSignalSpy paused(&model, &LvMonitorModel::ecoLockingPausedChanged);
    model.setEcoLockingPaused(true);
    model.setEcoLockingPaused(true);
    // The second call asks for the value already set, so it emits nothing.
    QCOMPARE(paused.count(), 1);
    // A model without eco locking keeps the flag off.
    LvMonitorModel plain(nullptr, m_sims->info(QStringLiteral("DP-1")));
    plain.setEcoLockingPaused(true);
    QVERIFY(!plain.ecoLockingPaused());
}

// After a monitor reset the model reads the locks again by itself, once a delay has passed,
// because they may have changed meanwhile. The test changes the OSD lock between the reset and
// that read, and expects the model to pick it up.
void TestLvMonitorModelFeatures::resetReadsLocksAgain()
{
    LvMonitorModel::setDelayScale(0.02); // the read back after 100 ms
    SimMonitor *monitor = m_sims->monitor(QStringLiteral("DP-3"));
    const QSharedPointer<VcpChannel> channel = m_sims->tracedChannel(QStringLiteral("DP-3"));
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-3")));
    model.dispatch()->sync(nullptr, {});
    channel->clearTrace();
    QSignalSpy osd(&model, &LvMonitorModel::osdLockedChanged);

    bool readBackQueued = false;
    {
        // Both queued while the queue is held: the button task is due before the read back,
        // however late this thread runs again.
        QueueGate gate(model.dispatch());
        model.resetMonitor();
        // The monitor's own button locks the menu after the reset, before the read back.
        model.dispatch()->post(nullptr, QString(), [&] {
            // Looked up inside the task, when the reset has been sent and the read back must still
            // be pending. The lambda uses locals by reference, so sync() below has to pass before
            // they are read or go out of scope.
            readBackQueued = model.dispatch()->has(nullptr, QStringLiteral("syncLocks"));
            monitor->setState(VcpDevice::State::OsdLock, 1);
        });
    }
    model.dispatch()->sync(nullptr, {});
    QCOMPARE(SimMonitors::wire(channel, &model), QStringLiteral("w04=1"));
    QVERIFY(readBackQueued);
    // Polls, because the read back is due only after its delay. Once it has run, its key must be
    // gone from the queue; it doesn't repeat.
    QTRY_VERIFY(model.osdLocked());
    QVERIFY(!model.dispatch()->has(nullptr, QStringLiteral("syncLocks")));
}

// When the write fails the model returns to the value the monitor still has. The one signal
// matters although the flag ends where it began: a view that already shows the lock as on would
// otherwise never be told to go back.
void TestLvMonitorModelFeatures::failingLockWriteSnapsBack()
{
    SimMonitor *monitor = m_sims->monitor(QStringLiteral("DP-3"));
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-3")));
    model.dispatch()->sync(nullptr, {});
    std::atomic_int signals{0};
    connect(
        &model, &LvMonitorModel::osdLockedChanged, this, [&] { ++signals; }, Qt::DirectConnection);
    LogCapture log(QtWarningMsg);
    monitor->setUnresponsive(true);
    model.setOsdLocked(true);
    model.dispatch()->sync(nullptr, {});
    // The monitor has to answer again before lockState() reads it at the end of the test.
    monitor->setUnresponsive(false);
    QVERIFY(!model.osdLocked());
    QCOMPARE(signals.load(), 1);
    QCOMPARE(LogCapture::count(QStringLiteral("[LvMonitorModel] setOsdLocked failed:")), 1);
    QCOMPARE(lockState(monitor, VcpDevice::State::OsdLock), 0);
}

void TestLvMonitorModelFeatures::nickNames_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("builtIn");
    // Zero-based position among monitors with the same model name, or -1 for none. The shown
    // suffix is one higher: index 1 gives "KXT9-2".
    QTest::addColumn<int>("sameName");
    // Position among monitors with the same serial number, which supplies the suffix once the user
    // has given a name: in the "Desk" row the name index is 0 and this one is 1, and the result is
    // "Desk-2".
    QTest::addColumn<int>("sameSerial");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("shown");

    QTest::newRow("one monitor of a model") << "KXT9" << false << -1 << -1 << ""
                                            << "KXT9";
    QTest::newRow("second of two") << "KXT9" << false << 1 << -1 << ""
                                   << "KXT9-2";
    QTest::newRow("Desk on two with one serial") << "KXT9" << false << 0 << 1 << "Desk"
                                                 << "Desk-2";
    QTest::newRow("Desk alone") << "KXT9" << false << -1 << -1 << "Desk"
                                << "Desk";
    QTest::newRow("generic model name") << "Device 12" << false << -1 << -1 << ""
                                        << "General Display";
    // The generic pattern is found inside a longer name too and replaces the whole name; the
    // suffix still follows, index 0 giving "-1".
    QTest::newRow("generic name inside") << "X Device 3 Y" << false << 0 << -1 << ""
                                         << "General Display-1";
    QTest::newRow("built-in panel") << "Panel" << true << -1 << -1 << ""
                                    << "Built-in Display";
}

void TestLvMonitorModelFeatures::nickNames()
{
    QFETCH(QString, model);
    QFETCH(bool, builtIn);
    QFETCH(int, sameName);
    QFETCH(int, sameSerial);
    QFETCH(QString, user);
    QFETCH(QString, shown);

    LvMonitorModel monitor(model, builtIn);
    QSignalSpy changed(&monitor, &LvMonitorModel::nickNameChanged);
    monitor.setIndexInSameNameModels(sameName);
    monitor.setIndexInSameSerialNumberModels(sameSerial);
    monitor.setNickName(user);
    QCOMPARE(monitor.nickName(), shown);
    QCOMPARE(monitor.indexInSameSerialNumberModels(), sameSerial);
    // -1 and the empty name are the starting values, so setting them again emits nothing. The row
    // with indexes 0 and 1 and the name "Desk" expects three signals.
    QCOMPARE(changed.count(),
        (sameName >= 0 ? 1 : 0) + (sameSerial >= 0 ? 1 : 0) + (user.isEmpty() ? 0 : 1));
}

// Three calls give two events: repeating "Desk" is no change, and an empty name goes back to the
// model name and is reported as "default". The event name says just "self_defined", not the name
// that was typed.
void TestLvMonitorModelFeatures::renameEvents()
{
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-3")));
    model.setNickName(QStringLiteral("Desk"));
    model.setNickName(QStringLiteral("Desk"));
    model.setNickName(QString());
    QCOMPARE(model.nickName(), QStringLiteral("KXT4"));
    QVERIFY(model.monitorSetting(QStringLiteral("nickName")).toString().isEmpty());
    QStringList got;
    for (const QVariantMap &event : m_analytics.take()) {
        QCOMPARE(event.value(QStringLiteral("action")), QStringLiteral("rename_monitor"));
        QCOMPARE(event.value(AnalyticsEvents::dimension(LvDataCollection::CD_COLOR_MODE)),
            QStringLiteral("Standard"));
        got << event.value(QStringLiteral("e_n")).toString();
    }
    QCOMPARE(got, (QStringList{QStringLiteral("self_defined"), QStringLiteral("default")}));
}

void TestLvMonitorModelFeatures::exportAndImport()
{
    // A monitor without DDC/CI reads no panel name, so its group starts empty.
    {
        LvMonitorModel empty(nullptr, m_sims->info(QStringLiteral("HDMI-A-1")));
        const QJsonObject exported = empty.exportMonitorSettings();
        QCOMPARE(exported.value(QStringLiteral("data")).toObject(), QJsonObject());
        QCOMPARE(exported.value(QStringLiteral("serialNumber")), QStringLiteral("T1-0002"));
        QCOMPARE(exported.value(QStringLiteral("modelName")), QStringLiteral("KXT1"));
    }

    QSettings settings;
    const QString group = QStringLiteral("KXT4/T4-0001/");
    // The local values stand for what an import must treat differently: the nickname, package
    // version and data collection times are kept, while "Other/key", absent from the backup, has
    // to disappear.
    settings.setValue(group + QStringLiteral("nickName"), QStringLiteral("Local"));
    settings.setValue(group + QStringLiteral("packageVersion"), QStringLiteral("1.0.0.0"));
    settings.setValue(group + QStringLiteral("Mod/dataCollection/startTime"), QStringLiteral("t0"));
    settings.setValue(group + QStringLiteral("Other/key"), 1);
    settings.sync();
    const QSharedPointer<VcpChannel> channel = m_sims->tracedChannel(QStringLiteral("DP-3"));
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-3")));
    // The exported nickname is the shown one with its suffix, so index 0 turns the stored "Local"
    // into "Local-1".
    model.setIndexInSameSerialNumberModels(0);
    QCOMPARE(
        model.exportMonitorSettings().value(QStringLiteral("nickName")), QStringLiteral("Local-1"));
    model.dispatch()->sync(nullptr, {});
    channel->clearTrace();

    const QJsonObject backup = QJsonDocument::fromJson(R"({
        "nickName": "Remote", "panelName": "X", "packageVersion": "9.9.9.9",
        "Mod/dataCollection/startTime": "t9", "Mod/level": 7, "ColorMode/mode": "Movie"})")
                                   .object();
    model.importMonitorSettings(backup);
    model.dispatch()->sync(nullptr, {});

    settings.sync();
    QCOMPARE(settings.value(group + QStringLiteral("nickName")), QStringLiteral("Local"));
    // The panel name stays the one belonging to this monitor; the backup's "X" must not replace
    // it, since a backup can come from another unit.
    QCOMPARE(settings.value(group + QStringLiteral("panelName")), QStringLiteral("PNL4"));
    QCOMPARE(settings.value(group + QStringLiteral("packageVersion")), QStringLiteral("1.0.0.0"));
    QCOMPARE(settings.value(group + QStringLiteral("Mod/dataCollection/startTime")),
        QStringLiteral("t0"));
    QCOMPARE(settings.value(group + QStringLiteral("Mod/level")).toInt(), 7);
    QVERIFY(!settings.contains(group + QStringLiteral("Other/key")));
    // The restored colour mode is the one written back to the monitor.
    QCOMPARE(colorModeOf(model), QStringLiteral("Movie"));
    QCOMPARE(SimMonitors::wire(channel, &model), QStringLiteral("wdc=50"));
}

void TestLvMonitorModelFeatures::rowFilter_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<bool>("applies");

    // The monitor: firmware 105, panel "PNL4".
    QTest::newRow("no MinFWVersion, another panel") << "PanelName=Other" << true;
    // Without MinFWVersion the panel name isn't looked at, so this row and the one for another
    // panel both apply.
    QTest::newRow("PanelName only") << "PanelName=PNL4" << true;
    QTest::newRow("105 on 105") << "MinFWVersion=105" << true;
    QTest::newRow("106 on 105") << "MinFWVersion=106" << false;
    // "1x5" isn't a number and counts as 0; firmware 105 is at least 0, so the row applies.
    QTest::newRow("unparsable counts as 0") << "MinFWVersion=1x5" << true;
    QTest::newRow("firmware and this panel") << "MinFWVersion=100;PanelName=PNL4" << true;
    // Once MinFWVersion is present the panel must match as well, and the case counts: "pnl4" is
    // not "PNL4", although the firmware condition 100 is met.
    QTest::newRow("firmware and another panel") << "MinFWVersion=100;PanelName=pnl4" << false;
}

void TestLvMonitorModelFeatures::rowFilter()
{
    QFETCH(QString, attributes);
    QFETCH(bool, applies);

    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-3")));
    // The rows are built around firmware 105, with 105 just passing and 106 just failing. If the
    // simulated monitor had another version, their expectations would mean nothing.
    QCOMPARE(model.firmwareVersion(), 105);
    QXmlStreamAttributes row;
    for (const QString &pair : attributes.split(u';', Qt::SkipEmptyParts))
        row.append(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    QCOMPARE(model.attributeConditionCheck(row), applies);
}

void TestLvMonitorModelFeatures::vcpDelays_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<QString>("delays"); // code=ms of the codes looked at
    QTest::addColumn<int>("warnings");

    QTest::newRow("package and model entries, hexadecimal with and without 0x")
        << "KX"
        << "08=5000 04=2000 dc=300 10=0 12=0 62=0" << 0;
    // The two bad entries are each logged and skipped, while the good ones around them still take
    // effect; codes without a valid entry keep a delay of 0.
    QTest::newRow("no whitespace, bad entries skipped")
        << "NW"
        << "08=5000 04=0 dc=0 10=40 12=0 62=120" << 2;
    QTest::newRow("prefixes no declaration names do not stop the file")
        << "NS"
        << "08=0 04=0 dc=0 10=40 12=0 62=0" << 0;
    // A missing delay file is a normal case: the delays stay 0 and no warning is logged.
    QTest::newRow("no delay file") << "Lv"
                                   << "08=0 04=0 dc=0 10=0 12=0 62=0" << 0;
}

void TestLvMonitorModelFeatures::vcpDelays()
{
    QFETCH(QString, series);
    QFETCH(QString, delays);
    QFETCH(int, warnings);

    // The delays end up in the monitor's channel, not in the model, so the test reads them back
    // from here.
    const QSharedPointer<VcpChannel> channel = m_sims->tracedChannel(QStringLiteral("DP-3"));
    std::unique_ptr<LvMonitorModel> model;
    const MonitorInfoPtr info = m_sims->info(QStringLiteral("DP-3"));
    if (series == QLatin1String("KX"))
        model = std::make_unique<KXMonitorModel>(nullptr, info);
    else if (series == QLatin1String("NW"))
        model = std::make_unique<NWMonitorModel>(nullptr, info);
    else if (series == QLatin1String("NS"))
        model = std::make_unique<NSMonitorModel>(nullptr, info);
    else
        model = std::make_unique<LvMonitorModel>(nullptr, info);
    // Starts capturing after the model is built, so the count covers the warnings of the
    // readVcpDelays() call below.
    LogCapture log(QtWarningMsg);
    model->readVcpDelays();
    QStringList got;
    for (const QString &code : {QStringLiteral("08"), QStringLiteral("04"), QStringLiteral("dc"),
             QStringLiteral("10"), QStringLiteral("12"), QStringLiteral("62")}) {
        // The codes are parsed as hexadecimal, "dc" giving 220, and printed back as written so
        // that the joined text can be compared with the row.
        got << code + u'=' + QString::number(channel->extraDelay(code.toInt(nullptr, 16)));
    }
    QCOMPARE(got.join(u' '), delays);
    QCOMPARE(LogCapture::count(QStringLiteral("[LvMonitorModel] bad VCP delay entry skipped:")),
        warnings);
}

QTEST_MAIN(TestLvMonitorModelFeatures)
#include "tst_lvmonitormodel_features.moc"
