/*
 * Runs a small probe module inside a monitor model against simulated monitors and checks what the
 * module base class does for it. The probe hands out a batch of reads and records, for each step,
 * whether the model had it marked as force-synced and which thread ran it. The tests compare those
 * records, the traffic on the simulated channel, the stored settings and the analytics events with
 * exact expectations. Each test builds its model on the stack and its probe as a child of it,
 * after init() has renewed the monitors and cleared the settings.
 */
#include "lvmodelmoduleinterface.h"

#include "logcapture.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvsynctasks.h"
#include "eventtesting.h"
#include "monitortesting.h"
#include "xdispatch.h"

#include <QMutex>
#include <QSemaphore>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <atomic>

// Handlers capture the test function's locals by reference; each test waits for what they
// record before it returns, and its objects go with it.
// clazy:excludeall=lambda-in-connect

namespace {

// A feature module that reads the codes it is given as one batch and records what it saw.
class ProbeModule : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(int level READ level WRITE setLevel NOTIFY levelChanged)

public:
    using LvModelModuleInterface::LvModelModuleInterface;

    // Codes the batch reads, one task each; none: no batch.
    QList<int> codes{0x10, 0x12};
    // Kept from readSchemaExt(), so that a test can pass the same bytes to the schema readers
    // afterwards.
    QByteArray ext;
    // Atomic because the signal that raises it can be emitted on the monitor's queue thread while
    // the test thread polls it.
    std::atomic_int finished{0};
    // Runs inside the first task of the batch.
    std::function<void()> inBatch;

    int level() const { return m_level; }
    void setLevel(int level)
    {
        // Signals only on a real change, the usual rule for a property with NOTIFY.
        if (level != m_level) {
            m_level = level;
            Q_EMIT levelChanged();
        }
    }

    // Returns a copy taken under the lock, since the queue thread may be appending to the list
    // while a test looks at it.
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

    void readSchemaExt(const QByteArray &bytes) override { ext = bytes; }
    void syncAtBeginning() override { record(QStringLiteral("begin"), 0); }
    // Builds a new batch on each call and keeps no pointer to it. With no codes it returns null,
    // which is how a test gets a forced sync that has a beginning but no batch.
    LvSyncTasks *syncPeriodically() override
    {
        if (codes.isEmpty())
            return nullptr;
        auto *batch = new LvSyncTasks(QStringLiteral("Probe"));
        for (int code : std::as_const(codes)) {
            // Whether a task is the first is worked out here and stored in it, so the running task
            // does not look at codes again. inBatch, by contrast, is looked up when the task runs
            // and may be set at any time before the sync starts.
            batch->addTask([this, code, first = code == codes.first()] {
                if (first && inBatch)
                    inBatch();
                int value = 0;
                getVCP(code, value);
                // Recorded whether or not the read succeeded; the code is written as two hex
                // digits, so 0x10 becomes "r10" and 0x12 "r12".
                record(QStringLiteral("r%1").arg(code, 2, 16, QLatin1Char('0')), 0);
            });
        }
        return batch;
    }
    void loadSettings() override { }
    void applyValues() override { }
    std::function<void(const QHash<QString, QVariant> &, LvDataCollection::TriggerSource)> onUpdate;
    void onFireUpdateSettingEventRequested(
        const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource source) override
    {
        // Empty unless a test sets it, and calling an empty std::function would throw.
        if (onUpdate)
            onUpdate(snapshot, source);
    }

Q_SIGNALS:
    void levelChanged();

private:
    // "name:marked:queue" with the force-sync mark and whether it ran on the monitor's queue.
    void record(const QString &name, int)
    {
        // Both the mark and the thread are taken at the moment of the call, before the lock, so
        // the mutex guards nothing but the list. A batch read on the queue during a forced sync
        // gives "r10:marked:queue".
        const bool marked = monitorModel()->isForceSync(this);
        const bool onQueue = QThread::currentThread() == monitorModel()->dispatch()->thread();
        QMutexLocker lock(&m_mutex);
        m_calls << QStringLiteral("%1:%2:%3")
                       .arg(name, marked ? QStringLiteral("marked") : QStringLiteral("plain"),
                           onQueue ? QStringLiteral("queue") : QStringLiteral("caller"));
    }

    // Mutable so that the const calls() can lock it.
    mutable QMutex m_mutex;
    QStringList m_calls;
    // The starting value is part of what snapshot() expects.
    int m_level = 3;
};

// The name is test data: "Lv" followed by a capital gives the settings section "TestProbe".
// Q_OBJECT is needed for the meta-object to report this name instead of the base class's.
class LvTestProbe : public ProbeModule
{
    Q_OBJECT
public:
    using ProbeModule::ProbeModule;
};

// Differs from LvTestProbe just by the small letter after "Lv", which makes the prefix not count
// and leaves the section empty.
class LvlowerProbe : public ProbeModule
{
    Q_OBJECT
public:
    using ProbeModule::ProbeModule;
};

// A package's monitor model, for the package-name rule.
class KXMonitorModel : public LvMonitorModel
{
    Q_OBJECT
public:
    using LvMonitorModel::LvMonitorModel;
};

// The built-in package as the context hands it to a model it makes without a package's model.
class BasicPackage : public LvPackage
{
    Q_OBJECT
    Q_INTERFACES(LvPackagesInterface)

public:
    // The lists can stay empty, because the test asks only for the name the package goes by.
    QList<QUrl> widgets() const override { return {}; }
    QStringList monitors() const override { return {}; }
    QColor themeColor() const override { return Qt::gray; }
};

// Turns the class name in a data row into an object. Any other name gives the plain ProbeModule,
// the case without the "Lv" prefix; the model becomes the parent and so deletes the probe.
ProbeModule *makeProbe(const QString &className, LvMonitorModel *model)
{
    if (className == QLatin1String("LvTestProbe"))
        return new LvTestProbe(model);
    if (className == QLatin1String("LvlowerProbe"))
        return new LvlowerProbe(model);
    return new ProbeModule(model);
}

} // namespace

class TestLvModelModuleInterface : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void forwarders();
    void writesAtFront();
    void forceSync_data();
    void forceSync();
    void forceSyncRequested();
    void syncSwitches();
    void sections_data();
    void sections();
    void snapshot();
    void packageName();
    void onOffEvents_data();
    void onOffEvents();
    void forcedSyncSource_data();
    void forcedSyncSource();
    void snapshotAfterEvents();

private:
    // The analytics events fired before this call, read off the hub.
    QList<QVariantMap> takeEvents();

    // Replaced by init() before every test function and data row, whereas m_analytics is started
    // once and runs through all of them. Events therefore pile up across tests until someone takes
    // them.
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
};

void TestLvModelModuleInterface::initTestCase()
{
    // Set before init() creates the first simulated monitors.
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    // A default-constructed QSettings finds its store by these two names; the tests read keys back
    // through such objects, so the names have to be set before anything is stored.
    QCoreApplication::setOrganizationName(QStringLiteral("Zendrel"));
    QCoreApplication::setApplicationName(QStringLiteral("LvModuleTest"));

    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_analytics.start());
}

// Taking also empties the hub, so tests call this with the result unused to drop the events of
// their setup before the part they measure.
QList<QVariantMap> TestLvModelModuleInterface::takeEvents()
{
    return m_analytics.take();
}

void TestLvModelModuleInterface::init()
{
    // The new set is built before the old one is destroyed, as the assignment happens last.
    m_sims = std::make_unique<SimMonitors>();
    // Several tests compare the complete list of keys or expect a key to be absent, so values left
    // by an earlier row would fail them.
    clearSettings();
}

void TestLvModelModuleInterface::forwarders()
{
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    QVERIFY(model.isModelSupported());
    QCOMPARE(model.serialNumber(), QStringLiteral("T1-0001"));
    // Constructing the probe with the model is all the registration there is: the model lists it
    // right away, and as a child it is deleted when the model leaves scope.
    auto *probe = new LvTestProbe(&model);
    QCOMPARE(model.modules(), QList<LvModelModuleInterface *>{probe});
    QCOMPARE(probe->parent(), &model);
    const QSharedPointer<VcpChannel> channel = m_sims->tracedChannel(QStringLiteral("DP-1"));

    int value = 0;
    int current = 0;
    int maximum = 0;
    QVERIFY(probe->getVCP(0x10, value));
    QCOMPARE(value, 35);
    // This form also gives the maximum, which the two-argument one leaves out although the reply
    // carries it, as the trace below shows with 35/50.
    QVERIFY(probe->getVCP(0x12, current, maximum));
    QCOMPARE(maximum, 100);
    QVERIFY(probe->setVCP(0x62, 20));
    QVERIFY(probe->getVCP(0x62, value));
    // Compared as one string, so order and number count too: an extra read, a repeat or a
    // read-back after the write would fail here.
    QCOMPARE(SimMonitors::wire(channel->trace(), &model),
        QStringLiteral("r10=35/50 r12=50/100 w62=20 r62=20/100"));

    // The schema readers over the bytes the model hands out.
    model.readSchemaExt([probe](const QByteArray &ext) { probe->readSchemaExt(ext); });
    // A category with a single switch answers with the return value itself: true for CelLock,
    // false for ErpLot5.
    QVERIFY(probe->loadVCPFunctionOnOffByCategory(probe->ext, QStringLiteral("CelLock")));
    QVERIFY(!probe->loadVCPFunctionOnOffByCategory(probe->ext, QStringLiteral("ErpLot5")));
    QMap<QString, bool> gamma;
    // With several entries this form keeps each with its state, while the "On" form further down
    // keeps only those switched on: of 1.8 on and 2.4 off, just 1.8 is left.
    probe->loadVCPFunctionsOnOffByCategory(probe->ext, QStringLiteral("Gamma"), gamma);
    QCOMPARE(gamma,
        (QMap<QString, bool>{{QStringLiteral("1.8"), true}, {QStringLiteral("2.4"), false}}));
    QStringList gammaOn;
    probe->loadVCPFunctionsOnByCategory(probe->ext, QStringLiteral("Gamma"), gammaOn);
    QCOMPARE(gammaOn, QStringList{QStringLiteral("1.8")});
    QVERIFY(probe->loadVCPFunctionValueByCategory(probe->ext, QStringLiteral("MaxVolume"), value));
    QCOMPARE(value, 50);
    QString text;
    QVERIFY(probe->loadVCPFunctionStringByCategory(probe->ext, QStringLiteral("LX Type"), text));
    QCOMPARE(text, QStringLiteral("VO"));

    // Monitor settings: keys straight inside the monitor's group.
    probe->setMonitorSetting(QStringLiteral("k"), 7);
    // The path is model, serial number and key, with no section for the module's class; two
    // modules using the same key here would share the value.
    QCOMPARE(QSettings().value(QStringLiteral("KXT1/T1-0001/k")), QVariant(7));
    QVERIFY(probe->hasMonitorSetting(QStringLiteral("k")));
    QCOMPARE(probe->monitorSetting(QStringLiteral("k"), 1).toInt(), 7);
    // An empty key is refused outright: not even the default of 5 comes back, but an invalid
    // QVariant.
    QVERIFY(!probe->monitorSetting(QString(), 5).isValid());
    QVERIFY(!probe->hasMonitorSetting(QString()));
    probe->removeMonitorSetting(QStringLiteral("k"));
    QVERIFY(!QSettings().contains(QStringLiteral("KXT1/T1-0001/k")));
    // With the key removed the caller's default answers again.
    QCOMPARE(probe->monitorSetting(QStringLiteral("k"), 1).toInt(), 1);

    // The flag is kept by the model for this module, so it is read back from the model and not
    // from the probe.
    probe->setOtherFunctionTrigger(true);
    QVERIFY(model.isOtherFunctionTrigger(probe));
    probe->setOtherFunctionTrigger(false);
    QVERIFY(!model.isOtherFunctionTrigger(probe));
}

void TestLvModelModuleInterface::writesAtFront()
{
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    auto *probe = new LvTestProbe(&model);
    QStringList ran;
    QMutex mutex;
    // Makes a task that notes its tag when it runs. The tag is captured by value because the
    // parameter is gone by then; the rest is captured by reference and must outlive the queue's
    // work. On a wrong thread the tag gets a suffix, which makes the final comparison fail.
    auto task = [&](const QString &tag) {
        return [&, tag] {
            QMutexLocker lock(&mutex);
            ran << tag
                    + (QThread::currentThread() == model.dispatch()->thread()
                            ? QString()
                            : QStringLiteral("(off queue)"));
        };
    };
    {
        // Holds the queue until the end of this block, so that all three tasks are waiting at the
        // same time. Without it the sync task could run before the writes were posted, and neither
        // the order nor the dropping would be tested.
        QueueGate gate(model.dispatch());
        model.dispatch()->post(nullptr, QString(), task(QStringLiteral("sync")));
        probe->postUniqueAtFront(probe, QStringLiteral("setLevel"), task(QStringLiteral("first")));
        probe->postUniqueAtFront(probe, QStringLiteral("setLevel"), task(QStringLiteral("second")));
    }
    // Waits until what is queued has run, so the list is complete when it is read.
    model.dispatch()->sync(nullptr, {});
    QMutexLocker lock(&mutex);
    // The earlier write of the same owner and key is dropped; writes go ahead of sync work.
    QCOMPARE(ran, (QStringList{QStringLiteral("second"), QStringLiteral("sync")}));
}

void TestLvModelModuleInterface::forceSync_data()
{
    // The calls column lists the probe's records in order, each as step, mark and thread. The step
    // "begin" is plain in every row: the mark is set after syncAtBeginning() and covers the batch
    // alone.
    QTest::addColumn<bool>("firstTime");
    QTest::addColumn<bool>("withBatch");
    QTest::addColumn<bool>("inDispatch");
    QTest::addColumn<QString>("calls");

    QTest::newRow("later connection: marked for exactly the batch")
        << false << true << false << "begin:plain:caller r10:marked:caller r12:marked:caller";
    QTest::newRow("first connection: never marked")
        << true << true << false << "begin:plain:caller r10:plain:caller r12:plain:caller";
    QTest::newRow("no batch: never marked, still finished")
        << false << false << false << "begin:plain:caller";
    QTest::newRow("queued: runs on the monitor's queue")
        << false << true << true << "begin:plain:queue r10:marked:queue r12:marked:queue";
}

void TestLvModelModuleInterface::forceSync()
{
    QFETCH(bool, firstTime);
    QFETCH(bool, withBatch);
    QFETCH(bool, inDispatch);
    QFETCH(QString, calls);

    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    model.setFirstTimeConnected(firstTime);
    auto *probe = new LvTestProbe(&model);
    if (!withBatch)
        probe->codes.clear();
    // A direct connection counts at the moment of the signal, on whichever thread emits it. The
    // synchronous rows need this to see 1 as soon as the call returns, with no event loop in
    // between.
    connect(
        probe, &LvModelModuleInterface::forceSyncFinished, probe, [probe] { ++probe->finished; },
        Qt::DirectConnection);
    QVERIFY(probe->isFirstSyncPending());

    if (inDispatch) {
        // With the queue held, the argument true can do no more than put the sync in line; the
        // checks below would be a race if the queue could run.
        QueueGate gate(model.dispatch());
        probe->forceSyncHardwareState(true);
        // Only queued: nothing ran while the queue is held.
        QVERIFY(probe->calls().isEmpty());
        QCOMPARE(probe->finished.load(), 0);
        gate.open();
        // The sync now runs on the queue thread, so its end has to be waited for.
        QTRY_COMPARE(probe->finished.load(), 1);
    } else {
        probe->forceSyncHardwareState();
        QCOMPARE(probe->finished.load(), 1);
    }
    QCOMPARE(probe->calls().join(u' '), calls);
    // Checked right after the finished signal was counted, possibly with the queue thread still
    // inside the emission. The mark and the pending state therefore have to be settled before that
    // signal goes out. The pending state ends with any forced sync, even one without a batch.
    QVERIFY(!model.isForceSync(probe));
    QVERIFY(!probe->isFirstSyncPending());
}

void TestLvModelModuleInterface::forceSyncRequested()
{
    LogCapture log(QtInfoMsg);
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    auto *probe = new LvTestProbe(&model);
    Q_EMIT probe->forceSyncRequested();
    // One re-read leaves three records, one for the beginning and one for each of the two codes;
    // they arrive from the queue thread, hence the wait.
    QTRY_COMPARE(probe->finished.load() + probe->calls().size(), 3);
    QCOMPARE(LogCapture::count(
                 QStringLiteral("[LvModelModuleInterface] force sync requested: LvTestProbe")),
        1);
    // The re-read runs on the monitor's queue, not on the thread that asked.
    QCOMPARE(probe->calls().join(u' '),
        QStringLiteral("begin:plain:queue r10:marked:queue r12:marked:queue"));
}

void TestLvModelModuleInterface::syncSwitches()
{
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    auto *probe = new LvTestProbe(&model);
    int enableChanges = 0;
    int overrideChanges = 0;
    connect(probe, &LvModelModuleInterface::syncEnableChanged, this, [&] { ++enableChanges; });
    connect(probe, &LvModelModuleInterface::syncEnableOverrideChanged, this,
        [&] { ++overrideChanges; });
    // Enable goes to true once and repeats, giving one signal. Override goes true, true, false,
    // giving two. The last two checks show that the switches are independent: override ends false
    // while enable stays true.
    probe->setSyncEnable(true);
    probe->setSyncEnable(true);
    probe->setSyncEnableOverride(true);
    probe->setSyncEnableOverride(true);
    probe->setSyncEnableOverride(false);
    QCOMPARE(enableChanges, 1);
    QCOMPARE(overrideChanges, 2);
    QVERIFY(probe->syncEnable());
    QVERIFY(!probe->syncEnableOverride());
}

void TestLvModelModuleInterface::sections_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("storedAt");

    QTest::newRow("Lv and a capital: without the prefix") << "LvTestProbe"
                                                          << "TestProbe"
                                                          << "KXT1/T1-0001/TestProbe/level";
    QTest::newRow("no Lv prefix: empty section, key behind one slash") << "ProbeModule"
                                                                       << ""
                                                                       << "KXT1/T1-0001/level";
    QTest::newRow("Lv and a small letter: empty section") << "LvlowerProbe"
                                                          << ""
                                                          << "KXT1/T1-0001/level";
}

void TestLvModelModuleInterface::sections()
{
    QFETCH(QString, className);
    QFETCH(QString, section);
    QFETCH(QString, storedAt);

    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    ProbeModule *probe = makeProbe(className, &model);
    QCOMPARE(probe->settingSection(), section);
    // Asked again on purpose: the answer must be the same on every call, so the prefix may not be
    // cut a second time from an already shortened name.
    QCOMPARE(probe->settingSection(), section);

    probe->setModuleSetting(QStringLiteral("level"), 9);
    probe->setModuleSetting(QStringLiteral("group/a"), 1);
    probe->setModuleSetting(QStringLiteral("group/b/c"), 2);
    QSettings settings;
    // The module's keys only (the model and the analytics keep theirs beside them).
    auto monitorKeys = [&settings] {
        // The pattern takes every key below this monitor except one that is exactly panelName; a
        // longer name that starts the same way would still be counted.
        return settings.allKeys().filter(
            QRegularExpression(QStringLiteral("^KXT1/T1-0001/(?!panelName$)")));
    };
    QCOMPARE(settings.value(storedAt), QVariant(9));
    // The three keys are level, group/a and group/b/c, whatever the section.
    QCOMPARE(monitorKeys().size(), 3);
    QVERIFY(probe->hasModuleSetting(QStringLiteral("level")));
    QCOMPARE(probe->moduleSetting(QStringLiteral("level"), 0).toInt(), 9);
    QCOMPARE(probe->moduleSetting(QStringLiteral("absent"), 4).toInt(), 4);
    // Both lists look one level down: a is a key directly in the group, whereas c sits deeper and
    // shows only through its group b.
    QCOMPARE(probe->moduleChildKeys(QStringLiteral("group")), QStringList{QStringLiteral("a")});
    QCOMPARE(probe->moduleChildGroups(QStringLiteral("group")), QStringList{QStringLiteral("b")});
    // Removing a group takes everything below it, so a and b/c go together and level is left
    // alone.
    probe->removeModuleSetting(QStringLiteral("group"));
    QVERIFY(!probe->hasModuleSetting(QStringLiteral("group/a")));
    QCOMPARE(monitorKeys(), QStringList{storedAt});
}

void TestLvModelModuleInterface::snapshot()
{
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    auto *probe = new LvTestProbe(&model);
    probe->setObjectName(QStringLiteral("probe"));
    probe->setSyncEnable(true);
    // Constructing the module takes no snapshot; there is none until it is asked for.
    QVERIFY(probe->propertySnapshot().isEmpty());
    probe->takePropertySnapshot();
    // The hash is compared whole and includes inherited properties such as objectName, so a
    // property added to the base class has to be added here as well.
    const QHash<QString, QVariant> expected{{QStringLiteral("objectName"), QStringLiteral("probe")},
        {QStringLiteral("syncEnable"), true}, {QStringLiteral("syncEnableOverride"), false},
        {QStringLiteral("level"), 3}};
    QCOMPARE(probe->propertySnapshot(), expected);
    // Taken as a whole: a later change shows only in the next snapshot.
    probe->setLevel(4);
    QCOMPARE(probe->propertySnapshot().value(QStringLiteral("level")), QVariant(3));
}

void TestLvModelModuleInterface::packageName()
{
    // Models without a package object: the model's class name answers.
    BasicPackage basic;
    // The package is declared ahead of both models and so is destroyed after them, which matters
    // for the one that is given a pointer to it below.
    KXMonitorModel kx(nullptr, m_sims->info(QStringLiteral("DP-1")));
    auto *kxProbe = new LvTestProbe(&kx);
    // The name comes from the model's class, with MonitorModel replaced by Package: KXMonitorModel
    // gives KXPackage, and the plain LvMonitorModel further down gives LvPackage.
    QCOMPARE(LvPackage::packageName(kxProbe), QStringLiteral("KXPackage"));
    // The package name goes in as the first folder of the path, and the rest of the URL is
    // unchanged.
    QCOMPARE(
        LvPackage::resolvedResourceUrl(QUrl(QStringLiteral("qrc:/images/packages/a.svg")), kxProbe),
        QUrl(QStringLiteral("qrc:/KXPackage/images/packages/a.svg")));

    LvMonitorModel plain(nullptr, m_sims->info(QStringLiteral("HDMI-A-1")));
    auto *plainProbe = new LvTestProbe(&plain);
    QCOMPARE(LvPackage::packageName(plainProbe), QStringLiteral("LvPackage"));
    // The model itself is no module.
    QCOMPARE(LvPackage::packageName(&plain), QString());

    // Once the model has its package, the package names itself, whatever the model's class.
    plain.setPackage(&basic);
    QCOMPARE(LvPackage::packageName(plainProbe), QStringLiteral("BasicPackage"));
    QCOMPARE(LvPackage::resolvedResourceUrl(
                 QUrl(QStringLiteral("qrc:/images/packages/a.svg")), plainProbe),
        QUrl(QStringLiteral("qrc:/BasicPackage/images/packages/a.svg")));
}

namespace {

// Where an LvTestProbe on the DP-1 monitor keeps the time a function was switched on; it is an
// ordinary module setting, hence the TestProbe section.
const QString startKey = QStringLiteral("KXT1/T1-0001/TestProbe/dataCollection/startTime");

QString dimension(LvDataCollection::CustomDimension which)
{
    return AnalyticsEvents::dimension(which);
}

} // namespace

void TestLvModelModuleInterface::onOffEvents_data()
{
    // Each row sets the starting point with the first three columns, fires one event with the
    // given state, and names what must then be stored and which duration the event must carry.
    QTest::addColumn<bool>("afterFirstSync");
    QTest::addColumn<bool>("skipApply");
    QTest::addColumn<int>("storedAgo"); // seconds; -1: no start stored
    QTest::addColumn<bool>("state");
    QTest::addColumn<int>("storedAfter"); // -1: removed, -2: a new one, else unchanged
    QTest::addColumn<QString>("duration"); // "stored", "launch", "0" or "" (no "e_v")

    QTest::newRow("first sync, on: start stored") << false << false << -1 << true << -2 << "";
    QTest::newRow("later, on: start stored") << true << false << -1 << true << -2 << "";
    QTest::newRow("second on keeps the first start") << true << false << 300 << true << 300 << "";
    // Before the first sync is done, even a stored start 300 seconds old is not used: it is
    // removed and the event says 0.
    QTest::newRow("off during the first sync: start dropped, duration 0")
        << false << false << 300 << false << -1 << "0";
    QTest::newRow("off later: since the stored start")
        << true << false << 300 << false << -1 << "stored";
    QTest::newRow("off later without start: since launch")
        << true << false << -1 << false << -1 << "launch";
    // Same as the row above but for the skip-apply mark, which turns the time since launch into 0.
    QTest::newRow("off later without start, skip-apply set: 0")
        << true << true << -1 << false << -1 << "0";
}

void TestLvModelModuleInterface::onOffEvents()
{
    QFETCH(bool, afterFirstSync);
    QFETCH(bool, skipApply);
    QFETCH(int, storedAgo);
    QFETCH(bool, state);
    QFETCH(int, storedAfter);
    QFETCH(QString, duration);

    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    auto *probe = new LvTestProbe(&model);
    // Without codes the forced sync below touches no monitor values and serves only to end the
    // first-sync state.
    probe->codes.clear();
    if (afterFirstSync)
        probe->forceSyncHardwareState();
    model.setSkipApplyValuesWithLaunchTime(probe, skipApply);
    const QDateTime stored = QDateTime::currentDateTime().addSecs(-storedAgo);
    if (storedAgo >= 0)
        QSettings().setValue(startKey, stored);
    takeEvents();

    // Taken before the event, so it bounds from below both a newly stored start and the time since
    // launch.
    const QDateTime before = QDateTime::currentDateTime();
    probe->fireOnOffEvent(LvDataCollection::ACT_LOW_BLUE_LIGHT, state,
        LvDataCollection::SOURCE_USER, {QStringLiteral("p1"), QStringLiteral("p2")});
    const qint64 launchBefore = LvDataCollection::instance()->launchTime().secsTo(before);
    const qint64 launchAfter
        = LvDataCollection::instance()->launchTime().secsTo(QDateTime::currentDateTime());

    const QVariant now = QSettings().value(startKey);
    // The stored time is compared in whole seconds, or with a second to spare for a new one, so
    // that lost fractions do not matter.
    if (storedAfter == -1)
        QVERIFY(!now.isValid());
    else if (storedAfter == -2)
        QVERIFY(now.toDateTime() >= before.addSecs(-1));
    else
        QCOMPARE(now.toDateTime().toSecsSinceEpoch(), stored.toSecsSinceEpoch());

    const QList<QVariantMap> events = takeEvents();
    QCOMPARE(events.size(), 1);
    const QVariantMap event = events.first();
    QCOMPARE(event.value(QStringLiteral("action")), QStringLiteral("low_blue_light"));
    QCOMPARE(event.value(QStringLiteral("e_n")).toString(),
        state ? QStringLiteral("on") : QStringLiteral("off"));
    QCOMPARE(event.value(dimension(LvDataCollection::CD_PARAMETER_1)), QStringLiteral("p1,p2"));
    QCOMPARE(event.value(dimension(LvDataCollection::CD_MONITOR_MODEL)), QStringLiteral("KXT1"));
    QCOMPARE(event.value(dimension(LvDataCollection::CD_TRIGGER_BY)), QStringLiteral("app_in_use"));
    // The fallback of -1 keeps a missing duration from passing as 0; it fails the other branches
    // too.
    const qint64 seconds = event.value(QStringLiteral("e_v"), -1).toLongLong();
    if (duration.isEmpty()) {
        QVERIFY(!event.contains(QStringLiteral("e_v")));
    } else if (duration == QLatin1String("0")) {
        QCOMPARE(seconds, 0);
    } else if (duration == QLatin1String("stored")) {
        // Only a lower bound: time passes between storing the start and firing, so 300 may already
        // have become 301.
        QVERIFY2(seconds >= storedAgo, qPrintable(QString::number(seconds)));
    } else {
        // The time since launch has to lie between the values measured around the event, with one
        // second allowed at the top for rounding.
        QVERIFY(seconds >= launchBefore && seconds <= launchAfter + 1);
    }
}

void TestLvModelModuleInterface::forcedSyncSource_data()
{
    QTest::addColumn<bool>("firstTime");
    QTest::addColumn<int>("syncs");
    QTest::addColumn<QString>("triggers");

    // The module is marked during both syncs, as forceSync() shows for a later connection, yet the
    // source is replaced only in the second: the mark alone is not enough while the first sync is
    // pending.
    QTest::newRow("first sync keeps the source, the next is another function's")
        << false << 2 << "app_sync other_function";
    QTest::newRow("first connection: never another function's") << true << 2 << "app_sync app_sync";
}

void TestLvModelModuleInterface::forcedSyncSource()
{
    QFETCH(bool, firstTime);
    QFETCH(int, syncs);
    QFETCH(QString, triggers);

    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    model.setFirstTimeConnected(firstTime);
    auto *probe = new LvTestProbe(&model);
    // Fires from inside the first task of the batch, so each sync adds exactly one event while the
    // module is being force-synced.
    probe->inBatch = [probe] {
        probe->fireCustomEvent(LvDataCollection::ACT_LOW_BLUE_LIGHT, QStringLiteral("level"),
            LvDataCollection::SOURCE_SYNC);
    };
    takeEvents();
    for (int i = 0; i < syncs; ++i)
        probe->forceSyncHardwareState();
    // Outside a forced sync the given source stays.
    probe->fireCustomEvent(LvDataCollection::ACT_LOW_BLUE_LIGHT, QStringLiteral("level"),
        LvDataCollection::SOURCE_SYNC);

    QStringList got;
    for (const QVariantMap &event : takeEvents())
        got << event.value(dimension(LvDataCollection::CD_TRIGGER_BY)).toString();
    // Two events from the syncs and one fired after them; the last keeps its source because no
    // forced sync is running any more.
    QCOMPARE(got.join(u' '), triggers + QStringLiteral(" app_sync"));
}

void TestLvModelModuleInterface::snapshotAfterEvents()
{
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    auto *probe = new LvTestProbe(&model);
    probe->setLevel(5);
    probe->fireCustomEvent(LvDataCollection::ACT_LOW_BLUE_LIGHT, QStringLiteral("level"),
        LvDataCollection::SOURCE_USER);
    // A custom event does not take a snapshot, although the level has already changed.
    QVERIFY(probe->propertySnapshot().isEmpty());
    probe->fireOnOffEvent(
        LvDataCollection::ACT_LOW_BLUE_LIGHT, true, LvDataCollection::SOURCE_USER);
    // An on/off event does take one, and it holds the level of 5 set before.
    QCOMPARE(probe->propertySnapshot().value(QStringLiteral("level")), QVariant(5));
    probe->setLevel(6);
    probe->fireCustomEvent(LvDataCollection::ACT_LOW_BLUE_LIGHT, QStringLiteral("level"),
        LvDataCollection::SOURCE_USER);
    // The level is 6 by now, but the custom event left the earlier snapshot as it was.
    QCOMPARE(probe->propertySnapshot().value(QStringLiteral("level")), QVariant(5));

    // The page's close reports against the snapshot it took on opening.
    QHash<QString, QVariant> seen;
    // Starts with a source other than the expected one, so the check below passes only if the
    // handler has run.
    LvDataCollection::TriggerSource seenSource = LvDataCollection::SOURCE_EXIT;
    probe->onUpdate
        = [&](const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource source) {
              seen = snapshot;
              seenSource = source;
          };
    // Called by name through the meta-object. Probe and test share a thread, so the call is direct
    // and the captured locals are filled in when it returns. The handler gets the snapshot with 5
    // while the property reads 6, which lets a module tell what changed.
    QMetaObject::invokeMethod(probe, "fireUpdateSettingEvent");
    QCOMPARE(seen.value(QStringLiteral("level")), QVariant(5));
    QCOMPARE(seenSource, LvDataCollection::SOURCE_USER);
    takeEvents();
}

QTEST_MAIN(TestLvModelModuleInterface)
#include "tst_lvmodelmoduleinterface.moc"
