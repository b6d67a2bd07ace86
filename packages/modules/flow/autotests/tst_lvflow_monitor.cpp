#include "lvflow.h"

#include "eyecaretesting.h"
#include "flowtesting.h"
#include "logcapture.h"
#include "lvbrightness.h"
#include "lvecoprivacy.h"
#include "lvflowaction.h"
#include "lvvolume.h"
#include "xenvironment.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

using namespace Qt::StringLiterals;
using FlowTesting::at;
using FlowTesting::days;
using FlowTesting::PinnedClock;

namespace {

// KX57PW: picture, audio and presence sensor on the wire.
const QString kx57pw = u"DP-5"_s;
const QString workId = u"W-1"_s;

// "Work": Mondays 09:00-17:00.
QVariantList workFlow()
{
    return {QVariantMap{{u"id"_s, workId}, {u"name"_s, u"Work"_s},
        {u"times"_s,
            QVariantList{QVariantMap{{u"startTime"_s, QTime(9, 0)}, {u"endTime"_s, QTime(17, 0)},
                {u"repeatDays"_s, days(u"0100000"_s)},
                {u"referenceTime"_s, at(u"2024-03-04 08:00"_s)}}}}}};
}

// The flow module beside the picture, audio and presence-sensor modules of a simulated monitor,
// with the flow's stored settings loaded as the model loads them. `flowExt` replaces the schema
// extension the flow module reads.
struct FlowRig
{
    std::unique_ptr<LvMonitorModel> model;
    LvBrightness *picture = nullptr;
    LvVolume *audio = nullptr;
    LvEcoPrivacy *sensor = nullptr;
    LvFlow *flow = nullptr;
    QSharedPointer<VcpChannel> channel;

    FlowRig(const SimMonitors &sims, const QVariantMap &stored, const QByteArray &flowExt = {})
    {
        model = std::make_unique<LvMonitorModel>(nullptr, sims.info(kx57pw));
        picture = new LvBrightness(model.get());
        audio = new LvVolume(model.get());
        sensor = new LvEcoPrivacy(model.get());
        flow = new LvFlow(model.get());
        model->readModuleSchemaExt();
        if (!flowExt.isEmpty())
            flow->readSchemaExt(flowExt);
        model->initForceSyncConnections();
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            flow->setModuleSetting(it.key(), it.value());
        model->loadModuleSettings();
        channel = sims.tracedChannel(kx57pw);
    }

    // Brightness 40 (this model takes it as 14), volume 35 and the sensor on, under "Work".
    void registerActions() const
    {
        picture->registerFlowAction(true, workId, {{u"displayBrightness"_s, 40}});
        audio->registerFlowAction(true, workId, {{u"displayVolume"_s, 35}});
        sensor->registerFlowAction(true, workId, {{u"state"_s, true}});
    }

    // The model's writes on the wire.
    QList<VcpChannel::TraceEntry> writes() const
    {
        QList<VcpChannel::TraceEntry> out;
        const QList<VcpChannel::TraceEntry> trace = channel->trace();
        for (const VcpChannel::TraceEntry &entry : trace) {
            if (entry.write && entry.caller == model.get())
                out.append(entry);
        }
        return out;
    }
    QString wire() const { return SimMonitors::wire(writes()); }
    // Waits until the application task posted now has run: every task before it ran too.
    void drainFlowQueue() const
    {
        LogCapture log(QtWarningMsg);
        flow->setActivateAppPathList({u"end"_s});
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(u"[LvFlow] fail active app path: end"_s), 30000);
    }
};

// The pause between two steps on the flow's thread, held until the test opens it.
struct Gate
{
    QSemaphore entered;
    QSemaphore open;
    std::atomic_int passed{0};

    void install()
    {
        LvFlow::setDelay([this](qint64) {
            entered.release();
            open.acquire();
            ++passed;
        });
    }
    bool waitEntered()
    {
        return QTest::qWaitFor([this] { return entered.tryAcquire(); }, 30000);
    }
};

} // namespace

// The flow module at work on a simulated KX57PW (the series' sim file, time scale 0): the actions
// it offers, the schedule with a running clock and the real trigger, the actions' writes on the
// wire's timeline, the analytics events, and lifetimes across the flow's own thread.
class TestLvFlowMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void actions_data();
    void actions();
    void scheduleAtWork();
    void startsWithoutApplicationList();
    void events_data();
    void events();
    void actionGoneWhilePaced_data();
    void actionGoneWhilePaced();
    void reloadWhileTriggerWaits();

private:
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
};

void TestLvFlowMonitor::initTestCase()
{
    QVERIFY(startEyeCareTest(u"LvFlowTest"_s, m_analytics));
    XEnvironment::varRef(u"using.flow"_s) = QVariant(true);
}

void TestLvFlowMonitor::init()
{
    resetEyeCareTest(m_sims, m_analytics);
}

void TestLvFlowMonitor::cleanup()
{
    LvFlow::setDelay({});
    LvFlow::setClock({});
}

void TestLvFlowMonitor::actions_data()
{
    using T = LvActionInterface;
    QTest::addColumn<QByteArray>("ext");
    QTest::addColumn<QList<T::ActionTitle>>("titles");

    const QList<std::pair<QString, QString>> full{
        {u"BackLightEnable"_s, u"on"_s}, {u"EcoPrivacy"_s, u"on"_s}};
    QTest::newRow("LX: the first generation, no LXPlus")
        << schemaExt(full + QList<std::pair<QString, QString>>{{u"LX Type"_s, u"LX"_s}})
        << QList<T::ActionTitle>{T::Flow, T::Brightness, T::LXSetting, T::LowBlueLight, T::Volume,
               T::EcoPrivacy, T::NightProtection, T::BackLight};
    QTest::newRow("VO: LXPlus") << schemaExt(
        full + QList<std::pair<QString, QString>>{{u"LX Type"_s, u"VO"_s}})
                                << QList<T::ActionTitle>{T::Flow, T::Brightness, T::LXPlus,
                                       T::LowBlueLight, T::Volume, T::EcoPrivacy,
                                       T::NightProtection, T::BackLight};
    QTest::newRow("another type, or lx in lower case: neither")
        << schemaExt(full + QList<std::pair<QString, QString>>{{u"LX Type"_s, u"lx"_s}})
        << QList<T::ActionTitle>{T::Flow, T::Brightness, T::LowBlueLight, T::Volume, T::EcoPrivacy,
               T::NightProtection, T::BackLight};
    QTest::newRow("no BackLightEnable, sensor off: neither")
        << schemaExt({{u"EcoPrivacy"_s, u"off"_s}, {u"LX Type"_s, u"XY"_s}})
        << QList<T::ActionTitle>{
               T::Flow, T::Brightness, T::LowBlueLight, T::Volume, T::NightProtection};
}

void TestLvFlowMonitor::actions()
{
    QFETCH(QByteArray, ext);
    QFETCH(QList<LvActionInterface::ActionTitle>, titles);
    FlowRig rig(*m_sims, {}, ext);
    QCOMPARE(rig.flow->actions(), titles);
    QCOMPARE(rig.flow->property("actions").value<QList<LvActionInterface::ActionTitle>>(), titles);
}

// Monday 09:00-17:00 with flows on, the clock running from just before nine: the trigger makes
// "Work" active and carries out its actions, a sensor action (a title this monitor's flows do not
// offer) first, then brightness and volume, each at least 500 ms after the one before on the
// wire's timeline. At five the manual flow, none, becomes active and nothing is written.
void TestLvFlowMonitor::scheduleAtWork()
{
    LogCapture log(QtInfoMsg);
    PinnedClock clock(at(u"2024-03-04 08:00"_s));
    FlowRig rig(*m_sims, {{u"flowList"_s, workFlow()}, {u"state"_s, true}},
        schemaExt({{u"LX Type"_s, u"LX"_s}}));
    rig.registerActions();
    const int pauser = 0;
    std::atomic_int paused{0};
    // The pause starts once the write before it is on the wire.
    LvFlow::setDelay([&rig, &pauser, &paused](qint64 ms) {
        settleQueue(*rig.model);
        rig.channel->pause(&pauser, int(ms));
        ++paused;
    });
    QSignalSpy activeChanged(rig.flow, &LvFlow::activeFlowChanged);

    clock.runFrom(at(u"2024-03-04 08:59"_s).addMSecs(59500));
    rig.flow->initialFlow();
    QCOMPARE(rig.flow->activeFlow(), rig.flow->emptyFlow());
    QCOMPARE(rig.flow->nextFlow()->name(), u"Work"_s);
    QVERIFY(log.contains(u"[LvFlow] next triggerTime: "_s));

    QTRY_COMPARE_WITH_TIMEOUT(rig.flow->activeFlow()->name(), u"Work"_s, 30000);
    QVERIFY(log.contains(u"[LvFlow] active flow: Work id: W-1"_s));
    QTRY_COMPARE_WITH_TIMEOUT(rig.writes().size(), 3, 30000);
    QVERIFY(settleQueue(*rig.model));
    QCOMPARE(rig.wire(), u"we7=10 w10=14 w62=35"_s);
    const QList<VcpChannel::TraceEntry> writes = rig.writes();
    for (int i = 1; i < writes.size(); ++i)
        QVERIFY2(writes.at(i).startUs - writes.at(i - 1).startUs >= 500000, qPrintable(rig.wire()));

    // Five o'clock: the schedule, run afresh on the moved clock, arms the end of "Work".
    rig.channel->clearTrace();
    activeChanged.clear();
    clock.runFrom(at(u"2024-03-04 16:59"_s).addMSecs(59500));
    rig.flow->executeSchedule();
    QCOMPARE(rig.flow->activeFlow()->name(), u"Work"_s);
    QTRY_COMPARE_WITH_TIMEOUT(activeChanged.count(), 1, 30000);
    QCOMPARE(rig.flow->activeFlow(), rig.flow->emptyFlow());
    QCOMPARE(rig.flow->nextFlow()->name(), u"Work"_s);
    rig.drainFlowQueue();
    QVERIFY(settleQueue(*rig.model));
    QCOMPARE(rig.wire(), QString());
    // Two pauses between the actions, one after the closing application task: the last one
    // touches the rig and must end before it goes.
    QTRY_COMPARE_WITH_TIMEOUT(paused.load(), 3, 30000);
}

// Flows on and "Work" in force when the monitor starts: its actions run without any notice of an
// application list, which this desktop never gives.
void TestLvFlowMonitor::startsWithoutApplicationList()
{
    LvFlow::setDelay([](qint64) {});
    PinnedClock clock(at(u"2024-03-04 10:00"_s));
    FlowRig rig(*m_sims, {{u"flowList"_s, workFlow()}, {u"state"_s, true}});
    rig.registerActions();
    QSignalSpy notified(rig.flow, &LvFlow::initialNotifyChanged);

    rig.model->dispatch()->post(nullptr, QString(), [&rig] { rig.flow->syncAtBeginning(); });

    QTRY_COMPARE_WITH_TIMEOUT(rig.flow->activeFlow()->name(), u"Work"_s, 30000);
    QVERIFY(rig.flow->initialNotify());
    QCOMPARE(notified.count(), 1);
    rig.drainFlowQueue();
    QVERIFY(settleQueue(*rig.model));
    QCOMPARE(rig.wire(), u"w10=14 w62=35 we7=10"_s);
}

void TestLvFlowMonitor::events_data()
{
    QTest::addColumn<QString>("occasion");
    QTest::addColumn<bool>("state");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("switched on by the user")
        << u"user"_s << false << QStringList{u"floW|on|app_in_use|"_s};
    QTest::newRow("switched off by the user")
        << u"user"_s << true << QStringList{u"floW|off|app_in_use|"_s};
    QTest::newRow("settings restored")
        << u"restore"_s << true << QStringList{u"floW|on|restore_backup|"_s};
    QTest::newRow("first connection, on")
        << u"first"_s << true << QStringList{u"floW|on|first_launch|"_s};
    QTest::newRow("first connection, off: none") << u"first"_s << false << QStringList{};
}

void TestLvFlowMonitor::events()
{
    QFETCH(QString, occasion);
    QFETCH(bool, state);
    QFETCH(QStringList, events);

    PinnedClock clock(at(u"2024-03-04 18:00"_s));
    FlowRig rig(*m_sims, {{u"flowList"_s, workFlow()}, {u"state"_s, state}});
    takeEvents(m_analytics);
    QSignalSpy stateChanged(rig.flow, &LvFlow::stateChanged);
    if (occasion == u"user"_s) {
        rig.flow->setState(!state);
        QCOMPARE(stateChanged.count(), 1);
    } else if (occasion == u"restore"_s) {
        rig.model->dispatch()->post(nullptr, QString(), [&rig] { rig.flow->applyValues(); });
        QVERIFY(settleQueue(*rig.model));
        QCOMPARE(stateChanged.count(), 1);
    } else {
        rig.model->setFirstTimeConnected(true);
        rig.model->dispatch()->post(
            nullptr, QString(), [&rig] { QVERIFY(!rig.flow->syncPeriodically()); });
        QVERIFY(settleQueue(*rig.model));
        rig.model->setFirstTimeConnected(false);
    }
    // The queue thread's events reach the hub's listener ahead of the marker that take() sends.
    QCoreApplication::sendPostedEvents();
    const QStringList fired = takeEvents(m_analytics).filter(u"floW|"_s);
    QCOMPARE(fired, events);
}

void TestLvFlowMonitor::actionGoneWhilePaced_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("wire");

    QTest::newRow("the active flow removed: the rest skipped")
        << u"remove the flow"_s << u"w10=14"_s;
    QTest::newRow("the volume action unregistered: it is skipped")
        << u"unregister volume"_s << u"w10=14 we7=10"_s;
}

// The sensor action waits in its pause while something lets actions go; what is gone is skipped
// and the queue goes on.
void TestLvFlowMonitor::actionGoneWhilePaced()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, wire);

    Gate gate;
    gate.install();
    PinnedClock clock(at(u"2024-03-04 10:00"_s));
    FlowRig rig(*m_sims, {{u"flowList"_s, workFlow()}, {u"state"_s, true}});
    rig.registerActions();
    rig.flow->initialFlow();
    QCOMPARE(rig.flow->activeFlow()->name(), u"Work"_s);

    QVERIFY(gate.waitEntered());
    if (meanwhile == u"remove the flow"_s) {
        rig.flow->removeFlow(workId);
        QVERIFY(rig.model->flowActions(workId).isEmpty());
        QCOMPARE(rig.flow->activeFlow(), rig.flow->emptyFlow());
    } else {
        rig.audio->unregisterFlowAction(workId);
        QCOMPARE(rig.model->flowActions(workId).size(), 2);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    gate.open.release();
    QVERIFY(gate.waitEntered());
    gate.open.release();
    // The closing application task pauses once more.
    gate.open.release();
    rig.drainFlowQueue();
    QTRY_COMPARE_WITH_TIMEOUT(gate.passed.load(), 3, 30000);
    QVERIFY(settleQueue(*rig.model));
    QCOMPARE(rig.wire(), wire);
}

// The settings reloaded (a restore) while the trigger waits for nine o'clock: the trigger runs on
// the new records and carries out the reloaded flow.
void TestLvFlowMonitor::reloadWhileTriggerWaits()
{
    LvFlow::setDelay([](qint64) {});
    PinnedClock clock(at(u"2024-03-04 08:00"_s));
    FlowRig rig(*m_sims, {{u"flowList"_s, workFlow()}, {u"state"_s, true}});
    rig.registerActions();
    clock.runFrom(at(u"2024-03-04 08:59"_s).addMSecs(59500));
    rig.flow->initialFlow();
    const QPointer<LvFlowInfo> before = rig.flow->nextFlow();
    QCOMPARE(before->name(), u"Work"_s);

    rig.flow->loadSettings();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!before);

    QTRY_COMPARE_WITH_TIMEOUT(rig.flow->activeFlow()->name(), u"Work"_s, 30000);
    QVERIFY(rig.flow->modeList().contains(rig.flow->activeFlow()));
    rig.drainFlowQueue();
    QVERIFY(settleQueue(*rig.model));
    QCOMPARE(rig.wire(), u"w10=14 w62=35 we7=10"_s);
}

QTEST_MAIN(TestLvFlowMonitor)
#include "tst_lvflow_monitor.moc"
