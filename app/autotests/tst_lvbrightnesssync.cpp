// Brightness sync over simulated monitors (time scale 0): DP-1 a KX53N, DP-2 a KX57PW, DP-3 a
// KX57P made by the series package, and the built-in panel eDP-1 made by the built-in package,
// whose brightness goes to a fake GNOME power service on a private session bus. The passes of a
// job are stepped through the pass-delay seam; analytics events are read off the hub.
#include "lvbrightnesssync.h"

#include "basicmonitormodel.h"
#include "eventtesting.h"
#include "featuretesting.h"
#include "gnomesessiontesting.h"
#include "logcapture.h"
#include "lvbrightness.h"
#include "lvmonitormodel.h"
#include "lvplatform.h"
#include "lvsoftwaredimming.h"
#include "platformtesting.h"
#include "testdbusservice.h"

#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// First argument of the property Set calls that writes() counts as brightness; Set calls for other
// interfaces are passed over.
const QString screenInterface = QStringLiteral("org.gnome.SettingsDaemon.Power.Screen");
// The action by which syncEvents() tells sync events from the rest of the hub's events.
const QString syncAction = QStringLiteral("brightness_syncAll");

// Gives null for a null model and for a model without a brightness module, so setUp() can test
// both failures with one check.
LvBrightness *moduleOf(LvMonitorModel *model)
{
    return model ? model->property("brightness").value<LvBrightness *>() : nullptr;
}

} // namespace

// Drives brightness sync from one base monitor and reads the result from the targets' writes, the
// sync's signals and its log. Each test gets new monitors from init(), usually lets setUp() make
// and register the sync, then changes the base and waits for the job. Jobs run off the test
// thread, which is why the pass-delay hooks use atomics and semaphores.
class TestLvBrightnessSync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void targetValue_data();
    void targetValue();
    void synchronizeAtOnce();
    void oneTrackedMonitor();
    void gradual();
    void userChangeDuringGradualJob();
    void burstOfChanges();
    void abortDuringGradualJob();
    void refusingTarget();
    void softwareDimming_data();
    void softwareDimming();
    void newMonitors_data();
    void newMonitors();
    void colorModeRestoredOnce();
    void firstConnectedEvent_data();
    void firstConnectedEvent();
    void exitReport();

private:
    // The models of `connectors`, software dimming off, each at its brightness and baseline;
    // registered with a new sync switched on. Empty when one cannot be made.
    QList<LvMonitorModel *> setUp(
        const QStringList &connectors, const QList<int> &brightness, const QList<int> &baselines);
    LvMonitorModel *model(const QString &connector) const { return m_sims->model(connector); }
    // The callers use the result without a null check, so the connector must be one that the test
    // has opened.
    LvBrightness *module(const QString &connector) const { return moduleOf(model(connector)); }
    // The brightness writes on `connector`'s wire (or to the desktop for eDP-1) since last read.
    QList<int> writes(const QString &connector);
    // A change of `connector`'s brightness that reports `byUser`, then the job it starts.
    bool change(const QString &connector, int value, bool byUser);
    QStringList syncEvents();

    // One service for the whole run; init() only clears its recorded calls.
    std::unique_ptr<TestDBusService> m_power;
    std::unique_ptr<SimModels> m_sims;
    // Declared after m_sims and so destroyed before it, the same order that cleanup() keeps.
    std::unique_ptr<LvBrightnessSync> m_sync;
    AnalyticsEvents m_analytics;
    // How many of the recorded Set calls writes() has already gone through. It has to return to 0
    // whenever the service's calls are cleared, or new calls would be skipped.
    int m_desktopWritesSeen = 0;
};

void TestLvBrightnessSync::initTestCase()
{
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    qputenv("LV_TEST_DATA_DIR", LV_APP_TEST_DATA);
    QCoreApplication::setOrganizationName(QStringLiteral("LumivaneTest"));
    QCoreApplication::setApplicationName(QStringLiteral("lvbrightnesssync"));
    QStandardPaths::setTestModeEnabled(true);
    // The service is up and has an answer for Get, a brightness of 50, before LvPlatform::init()
    // runs.
    m_power = PlatformTesting::gnomePowerService();
    QVERIFY(m_power->isValid());
    m_power->setReply(QStringLiteral("Get"), {QVariant::fromValue(QDBusVariant(QVariant(50)))});
    LvPlatform::init();
    QVERIFY(SimModels::package());
    QVERIFY(m_analytics.start());
}

void TestLvBrightnessSync::init()
{
    clearSettings();
    m_sims = std::make_unique<SimModels>(QStringLiteral("monitors_brightness_sync.json"));
    // The calls and the position in them are reset together; see m_desktopWritesSeen.
    m_power->clearCalls();
    m_desktopWritesSeen = 0;
}

void TestLvBrightnessSync::cleanup()
{
    // The sync goes first because it works on modules owned by the models in m_sims, and its
    // destruction waits for queued jobs that may still use them. The last line drops events that
    // would otherwise show up in the next test.
    m_sync.reset();
    m_sims.reset();
    m_analytics.take();
}

QList<LvMonitorModel *> TestLvBrightnessSync::setUp(
    const QStringList &connectors, const QList<int> &brightness, const QList<int> &baselines)
{
    QList<LvMonitorModel *> models;
    for (const QString &connector : connectors) {
        // Stays empty for the DP connectors, whose models come from the series package; only the
        // built-in panel is given a constructor.
        LvPackagesInterface::ModelConstructor construct;
        if (connector == QLatin1String("eDP-1")) {
            construct = [](QObject *parent, MonitorInfoPtr info) -> LvMonitorModel * {
                return new BasicMonitorModel(parent, info);
            };
        }
        LvMonitorModel *made = m_sims->open(connector, construct);
        LvBrightness *picture = moduleOf(made);
        // The callers compare the size of the returned list, so an empty one fails the test there,
        // before any module is used.
        if (!picture)
            return {};
        picture->softwareDimming()->setState(false);
        models << made;
    }
    if (!m_sims->settle())
        return {};
    // Brightness and baselines are matched to connectors by index; a list that is too short gives
    // 0 for the rest.
    for (int i = 0; i < models.size(); ++i) {
        LvBrightness *picture = moduleOf(models.at(i));
        picture->setDisplayBrightness(brightness.value(i), true, false, false);
        picture->setSyncBaseline(baselines.value(i));
    }
    // Reads away the writes made during preparation, so the test sees only those it causes itself.
    for (const QString &connector : connectors)
        writes(connector);
    // Stored before the constructor runs, so the sync is already on when the models are
    // registered.
    QSettings().setValue(QStringLiteral("brightnessSync/state"), true);
    m_sync = std::make_unique<LvBrightnessSync>();
    m_sync->registerSupported(models);
    return models;
}

QList<int> TestLvBrightnessSync::writes(const QString &connector)
{
    QList<int> values;
    if (connector == QLatin1String("eDP-1")) {
        const QList<QDBusMessage> calls = m_power->calls(QStringLiteral("Set"));
        // Looks only at calls recorded since the last read.
        for (const QDBusMessage &call : calls.mid(m_desktopWritesSeen)) {
            const QVariantList arguments = call.arguments();
            // A property Set carries interface, property name and value. The size is checked first
            // because at() must not be used beyond the end.
            if (arguments.size() == 3 && arguments.at(0).toString() == screenInterface)
                values << arguments.at(2).value<QDBusVariant>().variant().toInt();
        }
        // Counts every call looked at, including those for other interfaces, so that none is
        // visited twice.
        m_desktopWritesSeen = calls.size();
        return values;
    }
    const QStringList wire = m_sims->writes(connector);
    for (const QString &write : wire) {
        // Keeps only writes of code 10, the brightness, and cuts off the four characters of the
        // prefix: "w10=30" gives 30.
        if (write.startsWith(QLatin1String("w10=")))
            values << write.mid(4).toInt();
    }
    return values;
}

bool TestLvBrightnessSync::change(const QString &connector, int value, bool byUser)
{
    QSignalSpy completed(m_sync.get(), &LvBrightnessSync::synchronizationCompleted);
    module(connector)->setDisplayBrightness(value, false, true, byUser);
    // Runs the event loop for up to 10 seconds and gives false on a timeout, so a job that does
    // not complete fails the caller's QVERIFY instead of hanging the run.
    return completed.wait(10000);
}

// Gives each sync event as "name|trigger", for example "on|first_launch", in the order received.
// Reading takes the events off the hub, so a test can call this once just to drop what its
// preparation caused.
QStringList TestLvBrightnessSync::syncEvents()
{
    QStringList out;
    const QList<QVariantMap> events = m_analytics.take();
    const QString trigger = AnalyticsEvents::dimension(LvDataCollection::CD_TRIGGER_BY);
    for (const QVariantMap &event : events) {
        if (event.value(QStringLiteral("action")) != syncAction)
            continue;
        out << event.value(QStringLiteral("e_n")).toString() + u'|'
                + event.value(trigger).toString();
    }
    return out;
}

void TestLvBrightnessSync::targetValue_data()
{
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("baseBaseline");
    QTest::addColumn<int>("targetBaseline");
    QTest::addColumn<int>("target");

    // The base's distance from its own baseline is added to the target's baseline: 50 - 40 = 10,
    // and 20 + 10 = 30.
    QTest::newRow("offset +10 onto baseline 20") << 50 << 40 << 20 << 30;
    // 95 + 10 would be 105.
    QTest::newRow("above 100: clamped") << 50 << 40 << 95 << 100;
    // 10 - 60 = -50, and 30 - 50 would be -20.
    QTest::newRow("below 0: clamped") << 10 << 60 << 30 << 0;
    // Whole-number arithmetic would give 61 - 60 = 1. The row holds the result at 0, so a rewrite
    // of targetValue() with integers would change behaviour and fail here.
    QTest::newRow("-60 onto 61 in single precision: 0, not 1") << 0 << 60 << 61 << 0;
    QTest::newRow("+15 onto baseline 0") << 15 << 0 << 0 << 15;
    QTest::newRow("no offset") << 44 << 44 << 71 << 71;
}

void TestLvBrightnessSync::targetValue()
{
    QFETCH(int, base);
    QFETCH(int, baseBaseline);
    QFETCH(int, targetBaseline);
    QFETCH(int, target);
    QCOMPARE(LvBrightnessSync::targetValue(base, baseBaseline, targetBaseline), target);
}

void TestLvBrightnessSync::synchronizeAtOnce()
{
    const QStringList all{QStringLiteral("DP-1"), QStringLiteral("DP-2"), QStringLiteral("DP-3"),
        QStringLiteral("eDP-1")};
    // DP-1 will go from its baseline 40 to 50, an offset of +10. That gives DP-2 20 + 10 = 30,
    // DP-3 95 + 10 = 105 clamped to 100, and eDP-1 30 + 10 = 40.
    QCOMPARE(setUp(all, {40, 20, 90, 30}, {40, 20, 95, 30}).size(), 4);
    QVERIFY(m_sync->active());
    QCOMPARE(m_sync->trackedModules().size(), 4);
    LogCapture log(QtInfoMsg);
    QVERIFY(change(QStringLiteral("DP-1"), 50, true));
    // A single value per target: without the gradual effect the job goes to the end value in one
    // write.
    QCOMPARE(writes(QStringLiteral("DP-2")), QList<int>{30});
    QCOMPARE(writes(QStringLiteral("DP-3")), QList<int>{100});
    QCOMPARE(writes(QStringLiteral("eDP-1")), QList<int>{40});
    QCOMPARE(module(QStringLiteral("DP-2"))->displayBrightness(), 30);
    QCOMPARE(module(QStringLiteral("eDP-1"))->displayBrightness(), 40);
    QVERIFY(LogCapture::contains(QStringLiteral(
        "[LvBrightnessSync] start synchronizing brightness, base: KX53N, changed by user: true")));
    // Three targets for four tracked modules, since the base is not a target of its own job.
    QCOMPARE(LogCapture::count(QStringLiteral("[LvBrightnessSync] synchronized target:")), 3);
    // The targets' own writes started nothing: the base was not written back.
    QVERIFY(m_sims->settle());
    // The one write is the test's own change to 50.
    QCOMPARE(writes(QStringLiteral("DP-1")), QList<int>{50});
    QVERIFY(!m_sync->running());
}

void TestLvBrightnessSync::oneTrackedMonitor()
{
    QCOMPARE(setUp({QStringLiteral("DP-1")}, {40}, {40}).size(), 1);
    // Being switched on is not enough: with a single tracked module there is nothing to follow it,
    // so the sync is on but not active.
    QVERIFY(m_sync->state());
    QVERIFY(!m_sync->active());
    // The spy outlives the sync that is destroyed below, and its count can still be read
    // afterwards.
    QSignalSpy started(m_sync.get(), &LvBrightnessSync::aboutToSynchronize);
    module(QStringLiteral("DP-1"))->setDisplayBrightness(60, false, false, true);
    m_sync.reset(); // waits for the queue
    QCOMPARE(started.count(), 0);
}

void TestLvBrightnessSync::gradual()
{
    QCOMPARE(setUp({QStringLiteral("DP-1"), QStringLiteral("DP-2")}, {40, 40}, {40, 40}).size(), 2);
    // Atomic because the hook is called from the job, not from the test thread.
    std::atomic<int> passes{0};
    m_sync->setPassDelay([&passes] { ++passes; });
    m_sync->setApplyGradualEffect(true);
    QVERIFY(change(QStringLiteral("DP-1"), 50, false));
    // One unit per pass from 40 to 50, so ten writes and ten delays; the delay also follows the
    // last step.
    QCOMPARE(writes(QStringLiteral("DP-2")), (QList<int>{41, 42, 43, 44, 45, 46, 47, 48, 49, 50}));
    QCOMPARE(passes.load(), 10);
    // A change not made by the user leaves the effect on; userChangeDuringGradualJob() shows the
    // opposite case.
    QVERIFY(m_sync->applyGradualEffect());
}

void TestLvBrightnessSync::userChangeDuringGradualJob()
{
    QCOMPARE(setUp({QStringLiteral("DP-1"), QStringLiteral("DP-2")}, {40, 40}, {40, 40}).size(), 2);
    LvBrightness *base = module(QStringLiteral("DP-1"));
    LvMonitorModel *baseModel = model(QStringLiteral("DP-1"));
    std::atomic<int> passes{0};
    // After the fifth step the user sets the base to 46 and the job follows it.
    m_sync->setPassDelay([&] {
        if (++passes == 5) {
            base->setDisplayBrightness(46, false, true, true);
            baseModel->dispatch()->sync(nullptr, {});
        }
    });
    m_sync->setApplyGradualEffect(true);
    QSignalSpy started(m_sync.get(), &LvBrightnessSync::aboutToSynchronize);
    QSignalSpy completed(m_sync.get(), &LvBrightnessSync::synchronizationCompleted);
    // Created after the effect was turned on, so it counts only the switch back to off.
    QSignalSpy gradualChanged(m_sync.get(), &LvBrightnessSync::applyGradualEffectChanged);
    module(QStringLiteral("DP-1"))->setDisplayBrightness(50, false, true, false);
    // Two completions: the job for 50, cut short, and the user's job for 46.
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 2, 10000);
    QCOMPARE(started.count(), 2);
    // Nothing above 46 is written: the first job stops at 45 and the second adds the last unit.
    QCOMPARE(writes(QStringLiteral("DP-2")), (QList<int>{41, 42, 43, 44, 45, 46}));
    // The user's job switched the effect off for itself and what follows.
    QVERIFY(!m_sync->applyGradualEffect());
    QCOMPARE(gradualChanged.count(), 1);
}

void TestLvBrightnessSync::burstOfChanges()
{
    QCOMPARE(setUp({QStringLiteral("DP-1"), QStringLiteral("DP-2"), QStringLiteral("DP-3")},
                 {40, 40, 30}, {40, 40, 30})
                 .size(),
        3);
    QSemaphore inFirstPass;
    QSemaphore release;
    std::atomic<bool> held{false};
    m_sync->setPassDelay([&] {
        // exchange() gives false only the first time, so just the first pass is held; later passes
        // run straight through.
        if (!held.exchange(true)) {
            inFirstPass.release();
            release.acquire();
        }
    });
    m_sync->setApplyGradualEffect(true);
    QSignalSpy started(m_sync.get(), &LvBrightnessSync::aboutToSynchronize);
    QSignalSpy completed(m_sync.get(), &LvBrightnessSync::synchronizationCompleted);
    LvBrightness *base = module(QStringLiteral("DP-1"));
    base->setDisplayBrightness(41, false, false, false);
    // Makes sure that the first job is really inside a pass before the burst begins; otherwise
    // some of the changes could arrive before it.
    QVERIFY(inFirstPass.tryAcquire(1, 10000));
    // Twenty changes while the job is held, each of which asks for a job.
    for (int value = 42; value <= 61; ++value)
        base->setDisplayBrightness(value, false, false, false);
    release.release();
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 2, 20000);
    // Waits out the queue before the starts are counted, so a third job could not be missed.
    m_sync.reset();
    // One job ran, one waited; the rest collapsed into it.
    QCOMPARE(started.count(), 2);
    // Both end on the last value of the burst: the base is 61 - 40 = 21 above its baseline, which
    // gives 40 + 21 = 61 and 30 + 21 = 51.
    QCOMPARE(module(QStringLiteral("DP-2"))->displayBrightness(), 61);
    QCOMPARE(module(QStringLiteral("DP-3"))->displayBrightness(), 51);
}

void TestLvBrightnessSync::abortDuringGradualJob()
{
    QCOMPARE(setUp({QStringLiteral("DP-1"), QStringLiteral("DP-2"), QStringLiteral("DP-3")},
                 {40, 40, 40}, {40, 40, 40})
                 .size(),
        3);
    LvBrightnessSync *sync = m_sync.get();
    QSemaphore atThirdPass;
    std::atomic<int> passes{0};
    std::atomic<bool> interrupted{false};
    sync->setPassDelay([&] {
        // Only the third pass is held; the first two let the job go on at once.
        if (++passes != 3)
            return;
        atThirdPass.release();
        // Held until abort asked the job to stop.
        QDeadlineTimer deadline(10000);
        while (!sync->isInterruptionRequested() && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        interrupted = sync->isInterruptionRequested();
    });
    sync->setApplyGradualEffect(true);
    QSignalSpy started(sync, &LvBrightnessSync::aboutToSynchronize);
    QSignalSpy completed(sync, &LvBrightnessSync::synchronizationCompleted);
    QSignalSpy runningChanged(sync, &LvBrightnessSync::runningChanged);
    module(QStringLiteral("DP-1"))->setDisplayBrightness(60, false, true, false);
    // The job is now held in its third pass, so the next request can only queue up behind it.
    QVERIFY(atThirdPass.tryAcquire(1, 10000));
    // A second job waits behind the running one.
    sync->synchronize(module(QStringLiteral("DP-1")), false);
    LogCapture log(QtInfoMsg);
    sync->abort();
    // Already true when abort() returns, which shows that abort() waits for the running job to
    // leave its pass.
    QVERIFY(interrupted);
    QVERIFY(LogCapture::contains(QStringLiteral("[LvBrightnessSync] abort")));
    QVERIFY(!sync->running());
    QVERIFY(!sync->active());
    // An interrupted job still reports its completion, once.
    QCOMPARE(completed.count(), 1);
    // One change to running and one back; the waiting job adds none.
    QCOMPARE(runningChanged.count(), 2);
    const QList<int> dp2 = writes(QStringLiteral("DP-2"));
    // Three passes of one unit each from 40, far short of the target 60.
    QCOMPARE(dp2, (QList<int>{41, 42, 43}));
    // Only empties DP-3's record for the check at the end.
    writes(QStringLiteral("DP-3"));
    // Later changes start nothing until reset.
    sync->synchronize(module(QStringLiteral("DP-1")), true);
    module(QStringLiteral("DP-1"))->setDisplayBrightness(70, false, false, true);
    QVERIFY(m_sims->settle());
    m_sync.reset(); // waits for the queue: the waiting job was dropped
    // The single start is that of the first job.
    QCOMPARE(started.count(), 1);
    QCOMPARE(writes(QStringLiteral("DP-2")), QList<int>());
    QCOMPARE(writes(QStringLiteral("DP-3")), QList<int>());
    QCOMPARE(module(QStringLiteral("DP-2"))->displayBrightness(), 43);
}

void TestLvBrightnessSync::refusingTarget()
{
    QCOMPARE(setUp({QStringLiteral("DP-1"), QStringLiteral("DP-2"), QStringLiteral("DP-3")},
                 {40, 40, 40}, {40, 40, 40})
                 .size(),
        3);
    std::atomic<int> passes{0};
    m_sync->setPassDelay([&passes] { ++passes; });
    m_sync->setApplyGradualEffect(true);
    // Makes DP-2 refuse writes of code 0x10, the brightness. 1000 is far more than the job will
    // attempt, so the refusal lasts throughout.
    m_sims->sim(QStringLiteral("DP-2"))->failNext(0x10, true, 1000);
    LogCapture log(QtWarningMsg);
    QVERIFY(change(QStringLiteral("DP-1"), 45, false));
    // A count of 0 ends the refusal before the second change.
    m_sims->sim(QStringLiteral("DP-2"))->failNext(0x10, true, 0);
    QVERIFY(LogCapture::contains(QStringLiteral("[LvBrightnessSync] target does not follow")));
    // DP-3 followed; DP-2 kept 40 and was given up after three passes without movement.
    QCOMPARE(module(QStringLiteral("DP-3"))->displayBrightness(), 45);
    QCOMPARE(module(QStringLiteral("DP-2"))->displayBrightness(), 40);
    // DP-3 needs five passes from 40 to 45. DP-2 is dropped after the third and does not make the
    // job longer.
    QCOMPARE(passes.load(), 5);
    // The next change tries it again.
    QVERIFY(change(QStringLiteral("DP-1"), 46, true));
    QCOMPARE(module(QStringLiteral("DP-2"))->displayBrightness(), 46);
}

void TestLvBrightnessSync::softwareDimming_data()
{
    QTest::addColumn<bool>("dimmingBefore");
    QTest::addColumn<int>("baseline");
    QTest::addColumn<int>("newBaseline");
    QTest::addColumn<int>("otherBaseline"); // DP-2's, from 40

    // The first two rows are each other's reverse: 50 becomes 65 when dimming turns active, and 65
    // becomes 50 when it turns inactive.
    QTest::newRow("turning active: 50 -> 65") << false << 50 << 65 << 40;
    QTest::newRow("turning inactive: 65 -> 50") << true << 65 << 50 << 40;
    // 20 lies 10 below 30, so this baseline stops at 0 and the missing 10 goes to the other
    // monitor: 40 + 10 = 50.
    QTest::newRow("turning inactive below 30: others +10, this 0") << true << 20 << 0 << 50;
}

void TestLvBrightnessSync::softwareDimming()
{
    QFETCH(bool, dimmingBefore);
    QFETCH(int, baseline);
    QFETCH(int, newBaseline);
    QFETCH(int, otherBaseline);
    QCOMPARE(
        setUp({QStringLiteral("DP-1"), QStringLiteral("DP-2")}, {50, 40}, {baseline, 40}).size(),
        2);
    LvSoftwareDimming *dimming = module(QStringLiteral("DP-1"))->softwareDimming();
    dimming->setEnabled(true);
    dimming->setState(dimmingBefore);
    // The starting state has to be reached before the sync is connected, or this first switch
    // would already move the baselines.
    QTRY_COMPARE(dimming->active(), dimmingBefore);
    m_sync->connectSoftwareDimming(model(QStringLiteral("DP-1")));
    QSignalSpy completed(m_sync.get(), &LvBrightnessSync::synchronizationCompleted);
    dimming->setState(!dimmingBefore);
    QTRY_COMPARE(module(QStringLiteral("DP-1"))->syncBaseline(), newBaseline);
    QCOMPARE(module(QStringLiteral("DP-2"))->syncBaseline(), otherBaseline);
    // The moved baselines start a job. How many jobs run is left open; at least one has to
    // complete.
    QTRY_VERIFY_WITH_TIMEOUT(completed.count() >= 1, 10000);
    // Disconnected: a change does nothing to the baseline.
    m_sync->disconnectSoftwareDimming(model(QStringLiteral("DP-1")));
    dimming->setState(dimmingBefore);
    QTRY_COMPARE(dimming->active(), dimmingBefore);
    // Gives a late queued call the chance to arrive, so the check that follows would notice it.
    QCoreApplication::processEvents();
    QCOMPARE(module(QStringLiteral("DP-1"))->syncBaseline(), newBaseline);
}

void TestLvBrightnessSync::newMonitors_data()
{
    // An invalid variant in either of the first two columns means that the key is not stored at
    // all.
    QTest::addColumn<QVariant>("known");
    QTest::addColumn<QVariant>("lastMonitorList");
    QTest::addColumn<QStringList>("connectors");
    QTest::addColumn<int>("emitted");
    QTest::addColumn<QStringList>("stored");

    // The identifiers stored for DP-1, DP-2 and DP-3, in that order.
    const QString one = QStringLiteral("KX53NBS0001");
    const QString two = QStringLiteral("KX57PWBS0001");
    const QString three = QStringLiteral("KX57PBS0001");
    const QStringList firstTwo{QStringLiteral("DP-1"), QStringLiteral("DP-2")};
    // Two unknown monitors in one registration give one signal, not one each.
    QTest::newRow("first run: both stored, one signal")
        << QVariant() << QVariant() << firstTwo << 1 << QStringList{one, two};
    QTest::newRow("same monitors: nothing")
        << QVariant(QStringList{one, two}) << QVariant() << firstTwo << 0 << QStringList{one, two};
    QTest::newRow("a third: signal, three stored")
        << QVariant(QStringList{one, two}) << QVariant()
        << QStringList{QStringLiteral("DP-1"), QStringLiteral("DP-2"), QStringLiteral("DP-3")} << 1
        << QStringList{one, two, three};
    // The list under the old key counts as known: both monitors are found in it, so no signal is
    // sent.
    QTest::newRow("old key moved first, then compared")
        << QVariant() << QVariant(QStringList{one, two}) << firstTwo << 0 << QStringList{one, two};
    // Only the first monitor is in the moved list, so the second one causes the signal.
    QTest::newRow("old key moved, a new one met")
        << QVariant() << QVariant(QStringList{one}) << firstTwo << 1 << QStringList{one, two};
}

void TestLvBrightnessSync::newMonitors()
{
    QFETCH(QVariant, known);
    QFETCH(QVariant, lastMonitorList);
    QFETCH(QStringList, connectors);
    QFETCH(int, emitted);
    QFETCH(QStringList, stored);
    QList<LvMonitorModel *> models;
    // setUp() is not used here because it registers the models itself, and the spy has to exist
    // before that happens.
    for (const QString &connector : connectors) {
        LvMonitorModel *made = m_sims->open(connector);
        QVERIFY(made);
        models << made;
    }
    QSettings settings;
    // Both keys are written before the sync is made and the models are registered.
    if (known.isValid())
        settings.setValue(QStringLiteral("brightnessSync/KnownMonitors"), known);
    if (lastMonitorList.isValid())
        settings.setValue(QStringLiteral("LastMonitorList"), lastMonitorList);
    m_sync = std::make_unique<LvBrightnessSync>();
    QSignalSpy newMonitor(m_sync.get(), &LvBrightnessSync::newMonitorConnected);
    m_sync->registerSupported(models);
    QCOMPARE(newMonitor.count(), emitted);
    // Brings in what the sync has stored through its own settings object before the keys are
    // checked.
    settings.sync();
    QVERIFY(!settings.contains(QStringLiteral("LastMonitorList")));
    QStringList knownAfter
        = settings.value(QStringLiteral("brightnessSync/KnownMonitors")).toStringList();
    // Both sides are sorted because only the content of the list matters, not its order.
    knownAfter.sort();
    stored.sort();
    QCOMPARE(knownAfter, stored);
}

void TestLvBrightnessSync::colorModeRestoredOnce()
{
    const QList<LvMonitorModel *> models
        = setUp({QStringLiteral("DP-1"), QStringLiteral("DP-2")}, {40, 40}, {40, 40});
    QCOMPARE(models.size(), 2);
    // Several monitor-list refreshes.
    for (int refresh = 0; refresh < 3; ++refresh) {
        // The same models are registered four times in all, counting setUp(). reset() is needed
        // after abort(), which otherwise keeps later jobs from starting.
        m_sync->abort();
        m_sync->reset();
        m_sync->registerSupported(models);
    }
    QVERIFY(m_sync->active());
    QSignalSpy completed(m_sync.get(), &LvBrightnessSync::synchronizationCompleted);
    // Emits the model's signal by name, as if the colour mode had changed, without touching the
    // monitor.
    QVERIFY(QMetaObject::invokeMethod(models.at(0), "colorModeChanged"));
    QVERIFY(completed.wait(10000));
    // Settling and waiting for the queue come before the count, so a second restore from a
    // leftover connection would be seen.
    QVERIFY(m_sims->settle());
    m_sync.reset();
    // Exactly one restore reached the monitor.
    QCOMPARE(writes(QStringLiteral("DP-1")).size(), 1);
    QCOMPARE(completed.count(), 1);
}

void TestLvBrightnessSync::firstConnectedEvent_data()
{
    // The values given to setBrightnessSyncReady(), in order; a leading true is given before the
    // event is fired, the others after it.
    QTest::addColumn<QList<bool>>("readyCalls");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("ready before: sent with the first-launch trigger")
        << QList<bool>{true} << QStringList{QStringLiteral("on|first_launch")};
    QTest::newRow("ready false: dropped, a later true sends nothing")
        << QList<bool>{false, true} << QStringList();
}

void TestLvBrightnessSync::firstConnectedEvent()
{
    QFETCH(QList<bool>, readyCalls);
    QFETCH(QStringList, events);
    QCOMPARE(setUp({QStringLiteral("DP-1"), QStringLiteral("DP-2")}, {40, 40}, {40, 40}).size(), 2);
    QVERIFY(m_sync->active());
    // Drops the events caused by switching the sync on in setUp().
    syncEvents();
    const bool readyFirst = readyCalls.first();
    // For {true} the sync is ready when the event fires, and nothing is left for the loop. For
    // {false, true} the event fires first, the false discards it, and the later true finds nothing
    // to send.
    if (readyFirst)
        m_sync->setBrightnessSyncReady(true);
    m_sync->fireFirstConnectedEvent();
    for (bool flag : readyCalls.mid(readyFirst ? 1 : 0))
        m_sync->setBrightnessSyncReady(flag);
    QCOMPARE(syncEvents(), events);
}

void TestLvBrightnessSync::exitReport()
{
    QCOMPARE(setUp({QStringLiteral("DP-1"), QStringLiteral("DP-2")}, {40, 40}, {40, 40}).size(), 2);
    QVERIFY(m_sync->active());
    QSettings settings;
    // Stored while the sync is active; the exit report below removes it again.
    QVERIFY(settings.contains(QStringLiteral("brightnessSync/dataCollection/startTime")));
    syncEvents();
    // Not ready: the exit report is sent all the same.
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit"));
    QCOMPARE(syncEvents(), QStringList{QStringLiteral("off|app_exit")});
    settings.sync();
    // Once the period is reported its start is gone from the settings.
    QVERIFY(!settings.contains(QStringLiteral("brightnessSync/dataCollection/startTime")));
}

int main(int argc, char *argv[])
{
    // Takes the place of QTEST_MAIN, because the fake power service needs its private session bus
    // around the whole run.
    return execOnGnomeSessionBus<TestLvBrightnessSync>(argc, argv);
}

#include "tst_lvbrightnesssync.moc"
