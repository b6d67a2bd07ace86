// Brightness sync asked from several threads while the main thread aborts and resets it, over
// series models on simulated monitors (time scale 0). Meant for the ThreadSanitizer build.
#include "lvbrightnesssync.h"

#include "featuretesting.h"
#include "lvbrightness.h"
#include "lvmonitormodel.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

class TestLvBrightnessSyncStress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void abortAndResetUnderLoad();
};

// The names set here decide which file a plain QSettings() opens, and test mode redirects
// QStandardPaths away from the user's own folders.
void TestLvBrightnessSyncStress::initTestCase()
{
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    qputenv("LV_TEST_DATA_DIR", LV_APP_TEST_DATA);
    QCoreApplication::setOrganizationName(QStringLiteral("LumivaneTest"));
    QCoreApplication::setApplicationName(QStringLiteral("lvbrightnesssync_stress"));
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(SimModels::package());
}

void TestLvBrightnessSyncStress::abortAndResetUnderLoad()
{
    clearSettings();
    SimModels sims(QStringLiteral("monitors_brightness_sync.json"));
    const QList<LvMonitorModel *> models = sims.open(
        QStringList{QStringLiteral("DP-1"), QStringLiteral("DP-2"), QStringLiteral("DP-3")});
    QCOMPARE(models.size(), 3);
    QList<LvBrightness *> modules;
    for (LvMonitorModel *model : models) {
        modules << model->property("brightness").value<LvBrightness *>();
        QVERIFY(modules.last());
    }
    // Stored before the object below is constructed: active() is expected to be true further down
    // with no call that switches the sync on.
    QSettings().setValue(QStringLiteral("brightnessSync/state"), true);
    LvBrightnessSync sync;
    sync.setPassDelay([] {});
    sync.registerSupported(models);
    QVERIFY(sync.active());
    std::atomic<int> jobs{0};
    // The direct connection counts in the thread that emits, hence the atomic. A queued one would
    // leave counts waiting in the main thread's event loop, and the comparison at the end would
    // miss them.
    connect(
        &sync, &LvBrightnessSync::aboutToSynchronize, &sync, [&jobs] { ++jobs; },
        Qt::DirectConnection);

    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop variable moves on while the threads run; the other locals
        // are shared by reference.
        callers.emplace_back([&, t] {
            for (int i = 0; !stop; ++i) {
                // At i = 0 the four threads take modules 0, 1, 2 and 0, so two of them meet on one
                // module. at() doesn't detach the shared list, so reading it concurrently is fine.
                LvBrightness *base = modules.at((t + i) % modules.size());
                // Every seventh pass changes a level instead of asking for a sync; the modulo
                // keeps it within 0 to 100, e.g. t = 3, i = 14 gives 53.
                if (i % 7 == 0)
                    base->setDisplayBrightness((t * 13 + i) % 101, false, false, i % 2 == 0);
                else
                    sync.synchronize(base, i % 2 == 0);
            }
        });
    }
    for (int round = 0; round < 40; ++round) {
        sync.setApplyGradualEffect(round % 3 == 0);
        QCoreApplication::processEvents();
        sync.abort();
        QVERIFY(!sync.running());
        sync.reset();
        sync.registerSupported(models);
    }
    // Unlike in the loop, no reset or registration follows, so the sync stays aborted.
    sync.abort();
    // Once abort returned nothing runs, whatever the callers ask.
    const int after = jobs;
    QVERIFY(!sync.running());
    for (int i = 0; i < 200; ++i)
        sync.synchronize(modules.at(i % modules.size()), true);
    // Set only now, so the 200 calls above compete with the callers.
    stop = true;
    for (std::thread &caller : callers)
        caller.join();
    QVERIFY(sims.settle());
    QCOMPARE(jobs.load(), after);
    // Without this the test would also pass if no job had ever started.
    QVERIFY(jobs > 0);
}

QTEST_MAIN(TestLvBrightnessSyncStress)

#include "tst_lvbrightnesssync_stress.moc"
