/*
 * Drives a monitor model against simulated monitors and compares what went over the wire, what was
 * stored and which module worked when. Test modules write their steps to a shared journal and read
 * or write VCP codes; the traced channel turns the traffic into text such as "w14=5". The model's
 * work runs on a dispatch queue in another thread. A test therefore holds the queue with a gate,
 * or blocks a task on semaphores, asks for work, lets go, and waits with an empty sync() before it
 * compares.
 */
#include "lvmonitormodel.h"

#include "logcapture.h"
#include "lvmodelmoduleinterface.h"
#include "lvpackage.h"
#include "lvsynctasks.h"
#include "monitortesting.h"
#include "xdispatch.h"

#include <QMutex>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// What the modules of one test did, in order, across threads and module lifetimes.
class Journal
{
public:
    // Called from the queue's thread as well as the test's, hence the lock.
    void add(const QString &entry)
    {
        QMutexLocker lock(&m_mutex);
        m_entries << entry;
    }
    QStringList entries() const
    {
        // Returns a copy taken under the lock, so the caller can walk it while modules go on
        // adding.
        QMutexLocker lock(&m_mutex);
        return m_entries;
    }
    // Entries contain no spaces, so the text can be compared with a row such as "p:begin p".
    QString text() const { return entries().join(u' '); }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_entries.clear();
    }

private:
    // Mutable because entries() is const and still has to lock.
    mutable QMutex m_mutex;
    QStringList m_entries;
};

// A feature module: its batch reads `codes` (journal "<name>" at the start of each batch), and
// its `level` setter writes VCP 0x14 through the model's write path.
class ProbeModule : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(int level READ level WRITE setLevel NOTIFY levelChanged)

public:
    // Giving the model to the base is all the registration the tests do. The order of construction
    // is the order in which the model serves its modules, and it gives the index for syncModule().
    // The journal has to outlive the module.
    ProbeModule(LvMonitorModel *model, const QString &name, Journal *journal)
        : LvModelModuleInterface(model), m_name(name), m_journal(journal)
    { }

    // One task per code, in this order. With an empty list there is no first task, so inBatch
    // would not run either. Set it before work is queued: the queue's thread reads it without a
    // lock.
    QList<int> codes{0x10};
    // Runs inside the first task of each batch, after its read.
    std::function<void()> inBatch;
    // Counts each finished write of either setter, whether the monitor took it or not; writes cut
    // at the end are not counted.
    std::atomic_int levelSignals{0};

    int level() const { return m_level; }
    void setLevel(int level) { write(QStringLiteral("setLevel"), 0x14, level); }
    // Code 0x16 has no member that remembers its value, so each call asks for a write, even with
    // an unchanged value.
    void setOther(int value) { write(QStringLiteral("setOther"), 0x16, value); }
    // What a sync does with a value it read.
    void storeRead(const QString &key, int value) { setModuleSetting(key, value); }

    void readSchemaExt(const QByteArray &) override { m_journal->add(m_name + u":ext"); }
    void syncAtBeginning() override { m_journal->add(m_name + u":begin"); }
    // Builds a new batch at each call and keeps no pointer to it; the caller takes it over.
    LvSyncTasks *syncPeriodically() override
    {
        // Entered when the batch is built, not when its tasks run: a batch aborted after its first
        // read still shows in the journal.
        m_journal->add(m_name);
        auto *batch = new LvSyncTasks(m_name);
        for (int i = 0; i < codes.size(); ++i) {
            // The code and the first mark are copied, as the loop is over before the task runs.
            batch->addTask([this, code = codes.at(i), first = i == 0] {
                int value = 0;
                getVCP(code, value);
                // Comes after the read, so a hook that blocks here holds the batch with one read
                // already on the wire.
                if (first && inBatch)
                    inBatch();
            });
        }
        return batch;
    }
    void loadSettings() override { m_journal->add(m_name + u":settings"); }
    void applyValues() override
    {
        m_journal->add(m_name + u":apply");
        // Leaves a mark on the model, which applyModuleValues() has to remove once all modules are
        // done; setUp() checks that.
        monitorModel()->setSkipApplyValuesWithLaunchTime(this, true);
    }
    void registerShortcutActions() override { m_journal->add(m_name + u":shortcuts"); }

Q_SIGNALS:
    void levelChanged();

private:
    // Hands postWrite() four steps: the bus write, what to keep after success, what to tell the
    // view after success or failure, and what to store if the program's end cuts the write. The
    // last one stores the value without touching m_level or signalling.
    void write(const QString &key, int code, int value)
    {
        // Compares with the value still waiting to be written, if there is one, and with m_level
        // otherwise. With level 2, asking 5 and then 2 must not be skipped: against m_level the 2
        // would look unchanged, and the monitor would end at 5.
        if (requestedValue(key, m_level.load()).toInt() == value && code == 0x14)
            return;
        postWrite(
            key, value, [this, code, value] { return setVCP(code, value); },
            [this, key, code, value] {
                // The member follows only after the monitor took the value; after a failed write
                // level() still gives the old one.
                if (code == 0x14)
                    m_level = value;
                setModuleSetting(key, value);
            },
            [this] {
                // Runs for 0x16 too, so a row that writes both keys expects two signals.
                ++levelSignals;
                Q_EMIT levelChanged();
            },
            [this, key, value] { setModuleSetting(key, value); });
    }

    QString m_name;
    Journal *m_journal;
    // The 2 is the old value that the rows expect after a failed or cut write. Atomic, as write
    // tasks set it in the queue's thread while tests read it.
    std::atomic_int m_level{2};
};

// A class name of its own, because forced-sync pairs name their target module by class.
class LvProbeA : public ProbeModule
{
    Q_OBJECT
public:
    using ProbeModule::ProbeModule;
};

class LvProbeB : public ProbeModule
{
    Q_OBJECT
public:
    using ProbeModule::ProbeModule;
};

// Stands for whatever object's signal asks for a forced sync; it emits only when the test does.
class Trigger : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void changed();
};

// Counts whole entries, not parts of them, and gives 0 for an empty wire.
int countOf(const QString &wire, const QString &entry)
{
    return wire.split(u' ', Qt::SkipEmptyParts).count(entry);
}

// A package without widgets.
class EmptyPackage : public LvPackage
{
    Q_OBJECT
    Q_INTERFACES(LvPackagesInterface)

public:
    QList<QUrl> widgets() const override { return {}; }
    QStringList monitors() const override { return {}; }
    QColor themeColor() const override { return Qt::black; }
};

} // namespace

class TestLvMonitorModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void lifecycle_data();
    void lifecycle();
    void setUp();
    void checkFirstConnected_data();
    void checkFirstConnected();
    void packageAndCurrent();
    void aboutToDestroy();
    void destroyRightAfterConstruction_data();
    void destroyRightAfterConstruction();
    void writes_data();
    void writes();
    void writeDuringBatch();
    void writeDuringForcedSync();
    void writeDuringStartupSyncs();
    void endWork_data();
    void endWork();
    void endDropsTheRunInProgress();
    void readAnsweredBeforeTheEnd_data();
    void readAnsweredBeforeTheEnd();
    void walk_data();
    void walk();
    void slowMonitorSkipsWalks();
    void forceSyncPairs_data();
    void forceSyncPairs();
    void stress();
    void destroyedDuringWalk();

private:
    std::unique_ptr<SimMonitors> m_sims;
    // Shared by all tests and cleared in init(). It outlives the models, which are locals of the
    // tests, so a late task can still write to it.
    Journal m_journal;
};

void TestLvMonitorModel::initTestCase()
{
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    QStandardPaths::setTestModeEnabled(true);
    // A QSettings() without arguments finds its store through these two names; without them the
    // tests' direct reads and writes would have no place to go.
    QCoreApplication::setOrganizationName(QStringLiteral("Zendrel"));
    QCoreApplication::setApplicationName(QStringLiteral("LvMonitorModelTest"));
}

void TestLvMonitorModel::init()
{
    m_sims = std::make_unique<SimMonitors>();
    clearSettings();
    // The journal belongs to the test object and not to the row, so the last row's entries are
    // still in it.
    m_journal.clear();
    LvMonitorModel::setDelayScale(0);
}

void TestLvMonitorModel::cleanup()
{
    // The scale is static and some tests raise it; put back so that it does not outlast the test
    // that set it.
    LvMonitorModel::setDelayScale(1);
}

void TestLvMonitorModel::lifecycle_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QString>("storedPanel");
    QTest::addColumn<int>("firmwareFailures");
    QTest::addColumn<int>("firmware");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<int>("panelWrites");
    QTest::addColumn<int>("firmwareLines");

    // Three characters cost four writes of 0xC2: one for each of "LVP" and one more that finds the
    // end.
    QTest::newRow("DDC/CI monitor") << "DP-1"
                                    << "" << 0 << 4 << "LVP" << 4 << 1;
    QTest::newRow("no DDC/CI: no traffic, firmware 0") << "HDMI-A-1"
                                                       << "" << 0 << 0 << "" << 0 << 0;
    // With a name already in the settings the model leaves 0xC2 alone, hence no panel writes; the
    // name still counts as the panel's.
    QTest::newRow("stored panel name: no 0xC2") << "DP-1"
                                                << "Stored" << 0 << 4 << "Stored" << 0 << 1;
    // Nineteen characters and nineteen writes: at that length the reading stops by itself, without
    // one more round to find the end.
    QTest::newRow("19 characters: no terminating read")
        << "DP-2"
        << "" << 0 << 7 << "ABCDEFGHIJKLMNOPQRS" << 19 << 1;
    QTest::newRow("firmware fails twice: the third answer counts")
        << "DP-1"
        << "" << 2 << 4 << "LVP" << 4 << 1;
    // Three attempts are the limit. After the third failure the version stays 0, and the log has
    // no version line.
    QTest::newRow("firmware fails three times: 0, no line") << "DP-1"
                                                            << "" << 3 << 0 << "LVP" << 4 << 0;
}

void TestLvMonitorModel::lifecycle()
{
    QFETCH(QString, connector);
    QFETCH(QString, storedPanel);
    QFETCH(int, firmwareFailures);
    QFETCH(int, firmware);
    QFETCH(QString, panel);
    QFETCH(int, panelWrites);
    QFETCH(int, firmwareLines);

    const MonitorInfoPtr info = m_sims->info(connector);
    // Each monitor's settings lie under its model name and serial number.
    const QString group = QStringLiteral("KXT1/") + info->serialNumber() + u'/';
    if (!storedPanel.isEmpty())
        QSettings().setValue(group + QStringLiteral("panelName"), storedPanel);
    // The false selects reads; writes() passes true to make writes fail.
    m_sims->monitor(connector)->failNext(0xC9, false, firmwareFailures);
    // Traced before the model exists, because its constructor already reads the firmware version
    // and the panel name.
    const QSharedPointer<VcpChannel> channel = m_sims->tracedChannel(connector);

    LogCapture log(QtInfoMsg);
    LvMonitorModel model(nullptr, info);
    const QString wire = SimMonitors::wire(channel, &model);
    QCOMPARE(model.firmwareVersion(), firmware);
    QCOMPARE(model.panelName(), panel);
    QCOMPARE(countOf(wire, QStringLiteral("rc9!")), qMin(firmwareFailures, 3));
    // Each character takes a write that selects it and a read that fetches it, so both counts are
    // the same.
    QCOMPARE(wire.count(QStringLiteral("wc2=")), panelWrites);
    QCOMPARE(wire.count(QStringLiteral("rc2=")), panelWrites);
    // The row decides which of the two texts can appear, so the sum fits either monitor. The
    // expected number is the part after the dot: 1.4 gives 4, 2.7 gives 7.
    QCOMPARE(LogCapture::count(QStringLiteral("[LvMonitorModel] get firmware version: 1.4"))
            + LogCapture::count(QStringLiteral("[LvMonitorModel] get firmware version: 2.7")),
        firmwareLines);
    QCOMPARE(LogCapture::count(QStringLiteral("[LvMonitorModel] panel name: ") + panel),
        model.isModelSupported() ? 1 : 0);
    // The name is stored once read, which spares the next start the 0xC2 traffic; without DDC/CI
    // it stays empty.
    QCOMPARE(QSettings().value(group + QStringLiteral("panelName")).toString(), panel);
    if (!model.isModelSupported())
        QCOMPARE(wire, QString());

    // The initial sync still runs every module and completes.
    new ProbeModule(&model, QStringLiteral("p"), &m_journal);
    std::atomic_int completed{0};
    // The direct connection runs the lambda in the emitting thread, so no event loop is needed,
    // but the counter has to be atomic.
    connect(
        &model, &LvMonitorModel::initialSyncCompleted, this, [&] { ++completed; },
        Qt::DirectConnection);
    QCOMPARE(model.isVcpChannelEnabled(), model.isModelSupported());
    QCOMPARE(model.initialSyncStatus(), LvMonitorModel::InitialSyncIdle);
    {
        // Held, so that the status can be seen as syncing; with no delays the queue could finish
        // before the next line.
        QueueGate gate(model.dispatch());
        model.initialSync();
        QCOMPARE(model.initialSyncStatus(), LvMonitorModel::InitialSyncSyncing);
    }
    QTRY_COMPARE(completed.load(), 1);
    QCOMPARE(model.initialSyncStatus(), LvMonitorModel::InitialSyncCompleted);
    // The beginning hook of a module runs before its first batch.
    QCOMPARE(m_journal.text(), QStringLiteral("p:begin p"));
}

void TestLvMonitorModel::setUp()
{
    // Without DDC/CI: the modules' part of applyModuleValues alone (no colour-mode rewrite).
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("HDMI-A-1")));
    QVERIFY(model.celLockEnable());
    QVERIFY(!model.erpLot5Enable());
    QVERIFY(!model.ecoLockingEnable());
    QCOMPARE(model.serialNumber(), QStringLiteral("T1-0002"));
    QVERIFY(!model.isVcpChannelEnabled());
    auto *a = new ProbeModule(&model, QStringLiteral("a"), &m_journal);
    new ProbeModule(&model, QStringLiteral("b"), &m_journal);
    model.readModuleSchemaExt();
    model.registerModuleShortcuts();
    model.loadModuleSettings();
    // Each step goes through all modules, in order of construction, before the next step begins.
    QCOMPARE(m_journal.text(),
        QStringLiteral("a:ext b:ext a:shortcuts b:shortcuts a:settings b:settings"));
    m_journal.clear();

    // applyModuleValues: widgetsChanged at once, one task per module, then the skip mark goes.
    QSignalSpy widgets(&model, &LvMonitorModel::widgetsChanged);
    {
        // With the queue held, widgetsChanged must have come from the call itself, while the
        // modules' tasks are merely posted.
        QueueGate gate(model.dispatch());
        model.applyModuleValues();
        QCOMPARE(widgets.count(), 1);
        QCOMPARE(m_journal.text(), QString());
    }
    // An empty sync() returns once the work queued before it has run; the tests use it as their
    // barrier.
    model.dispatch()->sync(nullptr, {});
    QCOMPARE(m_journal.text(), QStringLiteral("a:apply b:apply"));
    QVERIFY(!model.skipApplyValuesWithLaunchTime(a));
}

void TestLvMonitorModel::checkFirstConnected_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("flagBefore");
    QTest::addColumn<bool>("flagAfter");

    QTest::newRow("nothing stored: compared with 0.0.0.0") << "" << false << true;
    QTest::newRow("older stored: first time") << "1.0.9.0" << false << true;
    QTest::newRow("newer stored (package went back): first time") << "1.2.0.0" << false << true;
    QTest::newRow("equal: flag stays clear") << "1.1.0.0" << false << false;
    // An equal version leaves the flag as it was; it does not clear it.
    QTest::newRow("equal: flag stays set") << "1.1.0.0" << true << true;
}

void TestLvMonitorModel::checkFirstConnected()
{
    QFETCH(QString, stored);
    QFETCH(bool, flagBefore);
    QFETCH(bool, flagAfter);

    const QString key = QStringLiteral("KXT1/T1-0001/packageVersion");
    if (!stored.isEmpty())
        QSettings().setValue(key, stored);
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    model.setFirstTimeConnected(flagBefore);
    model.checkFirstConnected(QStringLiteral("1.1.0.0"));
    QCOMPARE(model.isFirstTimeConnected(), flagAfter);
    // The given version is stored in each case, so a second check with the same one finds them
    // equal.
    QCOMPARE(QSettings().value(key).toString(), QStringLiteral("1.1.0.0"));
}

void TestLvMonitorModel::packageAndCurrent()
{
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    EmptyPackage first;
    EmptyPackage second;
    LogCapture log(QtWarningMsg);
    model.setPackage(&first);
    model.setPackage(&second);
    // The first package stays and the second call only warns: a model's package is assigned once.
    QCOMPARE(model.package(), &first);
    QCOMPARE(
        LogCapture::count(QStringLiteral("[LvMonitorModel] try to assign another package, abort")),
        1);

    QSignalSpy current(&model, &LvMonitorModel::isCurrentModelChanged);
    model.setCurrentModel(true);
    model.setCurrentModel(true);
    model.setCurrentModel(false);
    // True, true, false makes two changes; the repeated true must not signal.
    QCOMPARE(current.count(), 2);
    QSignalSpy sync(&model, &LvMonitorModel::syncCurrentColorModeChanged);
    model.setSyncCurrentColorMode(true);
    model.setSyncCurrentColorMode(true);
    QCOMPARE(sync.count(), 1);
}

void TestLvMonitorModel::aboutToDestroy()
{
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    new ProbeModule(&model, QStringLiteral("p"), &m_journal);
    QSignalSpy destroying(&model, &LvMonitorModel::aboutToBeDestroyed);
    std::atomic_int completed{0};
    connect(
        &model, &LvMonitorModel::initialSyncCompleted, this, [&] { ++completed; },
        Qt::DirectConnection);
    LogCapture log(QtInfoMsg);
    {
        // Makes sure that the flag is up before any module task of the initial sync has begun.
        QueueGate gate(model.dispatch());
        model.initialSync();
        model.setAboutToDestroy(true);
        model.setAboutToDestroy(true);
    }
    QTRY_COMPARE(completed.load(), 1);
    // Setting the flag twice gives one signal and one log line.
    QCOMPARE(destroying.count(), 1);
    QCOMPARE(LogCapture::count(QStringLiteral("[LvMonitorModel] about to destroy: KXT1")), 1);
    // The module tasks did nothing; the last task still completed the sync.
    QCOMPARE(m_journal.text(), QString());
    QCOMPARE(model.initialSyncStatus(), LvMonitorModel::InitialSyncCompleted);
    // The library's traffic is interrupted until the flag goes.
    int value = 0;
    // The read fails in the test's own thread too: the flag stops traffic at the channel and not
    // just queued tasks.
    QVERIFY(!model.getVCP(0x10, value));
    model.setAboutToDestroy(false);
    QVERIFY(model.getVCP(0x10, value));
}

void TestLvMonitorModel::destroyRightAfterConstruction_data()
{
    QTest::addColumn<bool>("flagFirst");
    QTest::addColumn<QString>("journal");
    QTest::newRow("without the flag: waits for the whole initial sync")
        << false << "p:begin p q:begin q";
    QTest::newRow("with the flag: module tasks are no-ops") << true << "";
}

void TestLvMonitorModel::destroyRightAfterConstruction()
{
    QFETCH(bool, flagFirst);
    QFETCH(QString, journal);
    std::atomic_int completed{0};
    {
        // At the end of this block the gate goes first, being declared later, and the model after
        // it. The queue is thus open again when the model's destructor waits for it.
        LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
        new ProbeModule(&model, QStringLiteral("p"), &m_journal);
        new ProbeModule(&model, QStringLiteral("q"), &m_journal);
        connect(
            &model, &LvMonitorModel::initialSyncCompleted, &model, [&] { ++completed; },
            Qt::DirectConnection);
        // Held until the flag is set: a module task the queue has begun already runs through.
        QueueGate gate(model.dispatch());
        model.initialSync();
        if (flagFirst)
            model.setAboutToDestroy(true);
    }
    // No sync() comes before this check: the destructor itself has to have waited for the queue.
    QCOMPARE(m_journal.text(), journal);
    // The sync completes in both rows, since its last task runs even when the module tasks do
    // nothing.
    QCOMPARE(completed.load(), 1);
}

void TestLvMonitorModel::writes_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("failures");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("signals");

    // Script: "level N" or "other N", comma-separated, asked while the queue is held.
    QTest::newRow("same key twice: one write of the later value")
        << "level 5,level 7" << 0 << "w14=7" << 7 << 1;
    QTest::newRow("two keys: both, in asking order")
        << "level 5,other 3" << 0 << "w14=5 w16=3" << 5 << 2;
    // "other 4" replaces "other 3" and takes the place of the later request, so 0x16 now comes
    // after 0x14.
    QTest::newRow("other key first: asking order still holds")
        << "other 3,level 5,other 4" << 0 << "w14=5 w16=4" << 5 << 2;
    // The second request equals the current level but not the waiting one, so it replaces the 5,
    // and only the 2 is written.
    QTest::newRow("A to B to A: ends at A") << "level 5,level 2" << 0 << "w14=2" << 2 << 1;
    // The signal comes in spite of the failure, so that a view which already shows 5 goes back to
    // 2.
    QTest::newRow("failing write: old value kept, view told") << "level 5" << 1 << "w14!" << 2 << 1;
}

void TestLvMonitorModel::writes()
{
    QFETCH(QString, script);
    QFETCH(int, failures);
    QFETCH(QString, wire);
    QFETCH(int, level);
    QFETCH(int, signals);

    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    auto *probe = new ProbeModule(&model, QStringLiteral("p"), &m_journal);
    // True selects writes; with 0 failures the call leaves the row's writes to succeed.
    m_sims->monitor(QStringLiteral("DP-1"))->failNext(0x14, true, failures);
    const QSharedPointer<VcpChannel> channel = m_sims->tracedChannel(QStringLiteral("DP-1"));
    LogCapture log(QtWarningMsg);
    {
        QueueGate gate(model.dispatch());
        // Sync work queued before the writes: it reads 0x10.
        model.dispatch()->post(nullptr, QString(), [&] {
            int value = 0;
            model.getVCP(0x10, value);
        });
        // "level 5" splits at the blank into the setter and the value 5.
        for (const QString &step : script.split(u',')) {
            const int value = step.section(u' ', 1).toInt();
            if (step.startsWith(QLatin1String("level")))
                probe->setLevel(value);
            else
                probe->setOther(value);
        }
    }
    model.dispatch()->sync(nullptr, {});
    // The writes, in asking order, ran ahead of the sync work queued before them.
    QCOMPARE(SimMonitors::wire(channel, &model), wire + QStringLiteral(" r10=35/50"));
    QCOMPARE(probe->level(), level);
    QCOMPARE(probe->levelSignals.load(), signals);
    QCOMPARE(LogCapture::count(QStringLiteral("[ProbeModule] setLevel failed: QVariant(int, 5)")),
        failures);
    // A failed write stores nothing, so the settings do not claim a value that the monitor
    // refused.
    QCOMPARE(
        probe->moduleSetting(QStringLiteral("setLevel")), failures ? QVariant() : QVariant(level));
    // Once the write is done no request may remain, or write() would go on comparing with an
    // outdated value.
    QVERIFY(!model.requestedValue(probe, QStringLiteral("setLevel"), -1).isValid()
        || model.requestedValue(probe, QStringLiteral("setLevel"), -1).toInt() == -1);
}

void TestLvMonitorModel::writeDuringBatch()
{
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    auto *probe = new ProbeModule(&model, QStringLiteral("p"), &m_journal);
    // Five reads, so that there is a rest to drop after the first.
    probe->codes = {0x10, 0x12, 0x62, 0x10, 0x12};
    probe->setSyncEnable(true);
    // The batch releases this one after its first read and then waits on the other, which gives
    // the test a fixed moment to ask for its write.
    QSemaphore inFlight;
    QSemaphore release;
    probe->inBatch = [&] {
        inFlight.release();
        release.acquire();
    };
    const QSharedPointer<VcpChannel> channel = m_sims->tracedChannel(QStringLiteral("DP-1"));
    LogCapture log(QtInfoMsg);

    // No batch runs: a write aborts nothing.
    probe->setLevel(4);
    model.dispatch()->sync(nullptr, {});
    QCOMPARE(LogCapture::count(QStringLiteral("[LvSyncTasks] sync task aborted:")), 0);
    channel->clearTrace();

    // Run as a queue task, because a batch belongs to the queue's thread, not to the test's.
    model.dispatch()->post(&model, QString(), [&] { model.syncModule(0); });
    inFlight.acquire();
    // Asked from the test's thread while the batch is stopped between its first and second read.
    probe->setLevel(5);
    release.release();
    model.dispatch()->sync(nullptr, {});
    // The read in flight finished, the write came next, the rest of the batch was dropped.
    QCOMPARE(SimMonitors::wire(channel, &model), QStringLiteral("r10=35/50 w14=5"));
    QCOMPARE(LogCapture::count(QStringLiteral("[LvSyncTasks] sync task aborted: p")), 1);

    // The next walk reads the module again, whole.
    probe->inBatch = nullptr;
    // The hook is gone by now; otherwise this batch would wait on the semaphore with nobody to
    // release it.
    channel->clearTrace();
    model.dispatch()->post(&model, QString(), [&] { model.syncModule(0); });
    model.dispatch()->sync(nullptr, {});
    QCOMPARE(SimMonitors::wire(channel, &model),
        QStringLiteral("r10=35/50 r12=50/100 r62=30/100 r10=35/50 r12=50/100"));
}

// A module's forced sync (the start-up one, a colour-mode change) runs its batch as the model's
// running batch, so a write asked meanwhile waits for the read in flight only.
void TestLvMonitorModel::writeDuringForcedSync()
{
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    auto *probe = new ProbeModule(&model, QStringLiteral("p"), &m_journal);
    probe->codes = {0x10, 0x12, 0x62};
    QSemaphore inFlight;
    QSemaphore release;
    probe->inBatch = [&] {
        inFlight.release();
        release.acquire();
    };
    // Lets the queue empty first, so that only the forced sync and the write are traced.
    model.dispatch()->sync(nullptr, {});
    const QSharedPointer<VcpChannel> channel = m_sims->tracedChannel(QStringLiteral("DP-1"));

    probe->forceSyncHardwareState(true);
    inFlight.acquire();
    probe->setLevel(5);
    release.release();
    model.dispatch()->sync(nullptr, {});
    // 0x12 and 0x62 do not appear: the write aborted the rest of the forced batch as it does in a
    // periodic one.
    QCOMPARE(SimMonitors::wire(channel, &model), QStringLiteral("r10=35/50 w14=5"));
}

// Writes asked while the start-up syncs run, which the queue took as one run: each goes on the
// bus once the module task in flight is done, ahead of the modules' tasks due with it.
void TestLvMonitorModel::writeDuringStartupSyncs()
{
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    // One code per module tells the reads apart: r10 is a's, r12 is b's and r62 is c's.
    const QList<int> codes{0x10, 0x12, 0x62};
    const QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QList<ProbeModule *> probes;
    for (int i = 0; i < codes.size(); ++i) {
        auto *probe = new ProbeModule(&model, names.at(i), &m_journal);
        probe->codes = {codes.at(i)};
        probes << probe;
    }
    QSemaphore inFlight;
    QSemaphore release;
    // Only the first module stops, so the tasks of b and c are already due while it waits.
    probes.first()->inBatch = [&] {
        inFlight.release();
        release.acquire();
    };
    const QSharedPointer<VcpChannel> channel = m_sims->tracedChannel(QStringLiteral("DP-1"));
    {
        // Every start-up task is due when the queue gets to them: one run.
        QueueGate gate(model.dispatch());
        model.initialSync();
    }
    // Bounded to ten seconds, so a sync that does not start fails the test instead of hanging it.
    QVERIFY(inFlight.tryAcquire(1, 10000));
    probes.first()->setLevel(5);
    probes.first()->setOther(3);
    release.release();
    QTRY_COMPARE(model.initialSyncStatus(), LvMonitorModel::InitialSyncCompleted);
    model.dispatch()->sync(nullptr, {});

    QStringList modules;
    for (const QString &entry : SimMonitors::wire(channel, &model).split(u' ')) {
        // The colour sync's reads come first; the modules' reads and the writes follow.
        if (!entry.startsWith(QLatin1String("rdc")) && !entry.startsWith(QLatin1String("ra1")))
            modules << entry;
    }
    // a's read was in flight; both writes follow it at once, ahead of the reads of b and c.
    QCOMPARE(modules.join(u' '), QStringLiteral("r10=35/50 w14=5 w16=3 r12=50/100 r62=30/100"));
    // The writes delayed the other modules but dropped none of them.
    QCOMPARE(m_journal.text(), QStringLiteral("a:begin a b:begin b c:begin c"));
}

void TestLvMonitorModel::endWork_data()
{
    QTest::addColumn<bool>("cutFirst");
    QTest::addColumn<double>("timeScale");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("signals");

    // The queue holds the initial sync, twenty walks, a periodic cycle and three writes when the
    // end begins.
    QTest::newRow("the writes fit in the end's bound: they reach the monitor, first")
        << false << 0.0 << "w14=7 w16=3" << 7 << 2;
    // Level 2 and no signal: the monitor did not take the value, so only the settings hold the 7.
    QTest::newRow("the bound passes before the queue gets to them: stored as asked")
        << true << 0.0 << "" << 2 << 0;
    QTest::newRow("the bound passes with a write on a slow bus: stored as asked, no warning")
        << false << 1000.0 << "w14=7" << 2 << 0;
}

// The program's end with a queue full of syncs and writes: none of the syncs runs, the writes
// run first, and what the end's bound cuts is stored as the user asked, without a signal.
void TestLvMonitorModel::endWork()
{
    QFETCH(bool, cutFirst);
    QFETCH(double, timeScale);
    QFETCH(QString, wire);
    QFETCH(int, level);
    QFETCH(int, signals);

    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    auto *probe = new ProbeModule(&model, QStringLiteral("p"), &m_journal);
    new ProbeModule(&model, QStringLiteral("q"), &m_journal);
    probe->setSyncEnable(true);
    const QSharedPointer<VcpChannel> channel = m_sims->tracedChannel(QStringLiteral("DP-1"));
    // Set after the constructor, whose own reads would otherwise take a thousand times as long.
    channel->setTimeScale(timeScale);
    LogCapture log(QtWarningMsg);
    // A task that a caller on another thread waits for stays.
    QObject waitOwner;
    std::atomic_bool waitedRan{false};
    std::thread waiter;
    // Also when a check fails: the bus is cut, so that the waiter is served.
    const auto joinWaiter = qScopeGuard([&] {
        // A std::thread destroyed while still joinable ends the program. A failed check returns
        // early, so the guard has to join; on the normal path the thread is joined already, and
        // joinable() is false.
        model.cutWrites();
        if (waiter.joinable())
            waiter.join();
    });
    // The constructor has already written while it read the panel name, so only the difference
    // counts.
    const qint64 writesBefore = channel->counters().writes;
    {
        QueueGate gate(model.dispatch());
        model.initialSync();
        for (int walk = 0; walk < 20; ++walk)
            model.dispatch()->post(&model, QString(), [&model] { model.syncModule(0); });
        model.syncMonitorPeriodically();
        // The 5 does not reach the wire in any row: the 7 replaces it while the queue is held.
        probe->setLevel(5);
        probe->setLevel(7);
        probe->setOther(3);
        // Started while the gate holds the queue; the next line waits until its task is queued, so
        // that endWork() is sure to find it there.
        waiter
            = std::thread([&] { model.dispatch()->sync(&waitOwner, [&] { waitedRan = true; }); });
        QTRY_VERIFY(model.dispatch()->has(&waitOwner, QString()));
        model.endWork();
        QVERIFY(model.isAboutToDestroy());
        // Stands for a bound that passes before the queue has moved: the cut comes while the gate
        // still holds.
        if (cutFirst)
            model.cutWrites();
    }
    // The slow write is awaited by its counter and then cut in the middle. It shows on the wire,
    // but counts neither as done nor as failed.
    if (timeScale > 0) {
        // The first write is on the bus, which takes it fifty seconds.
        QTRY_COMPARE(channel->counters().writes, writesBefore + 1);
        model.cutWrites();
    }
    model.dispatch()->sync(nullptr, {});
    waiter.join();
    // The other thread's task ran although the syncs around it were dropped; dropping it would
    // have left that thread waiting.
    QVERIFY(waitedRan.load());
    // For the first row this is the first cut; the other rows have had theirs, and a second call
    // must change nothing.
    model.cutWrites();
    QCOMPARE(m_journal.text(), QString());
    QCOMPARE(SimMonitors::wire(channel, &model), wire);
    // The same in all three rows: stored after success or stored by the cut, the settings hold
    // what was asked last.
    QCOMPARE(probe->moduleSetting(QStringLiteral("setLevel")), QVariant(7));
    QCOMPARE(probe->moduleSetting(QStringLiteral("setOther")), QVariant(3));
    QCOMPARE(probe->level(), level);
    QCOMPARE(probe->levelSignals.load(), signals);
    QCOMPARE(LogCapture::count(QStringLiteral("failed:")), 0);
    QVERIFY(!model.dispatch()->has(&model, QString()));
    // Later writes are not taken, and the bus is cut.
    channel->clearTrace();
    // After the end a new value is neither written nor stored, so the 7 stays.
    probe->setLevel(9);
    model.dispatch()->sync(nullptr, {});
    QCOMPARE(probe->moduleSetting(QStringLiteral("setLevel")), QVariant(7));
    QCOMPARE(SimMonitors::wire(channel, &model), QString());
}

// Sync tasks that the queue took as one run with the one in flight when the end began, and those
// that tasks post afterwards, do not run.
void TestLvMonitorModel::endDropsTheRunInProgress()
{
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    // Its module is the target of the walk posted below; a "p" in the journal would show that the
    // walk ran.
    new ProbeModule(&model, QStringLiteral("p"), &m_journal);
    QSemaphore inFlight;
    QSemaphore release;
    {
        QueueGate gate(model.dispatch());
        // Blocks until the end has begun and only then posts one more task, which has to be
        // dropped too.
        model.dispatch()->post(nullptr, QString(), [&] {
            inFlight.release();
            release.acquire();
            model.dispatch()->post(
                nullptr, QString(), [this] { m_journal.add(QStringLiteral("posted")); });
        });
        // Posted without an owner, so it cannot be dropped for belonging to the model: the end has
        // to stop the queue's other work as well.
        model.dispatch()->post(
            nullptr, QString(), [this] { m_journal.add(QStringLiteral("due")); });
        model.dispatch()->post(&model, QString(), [&model] { model.syncModule(0); });
    }
    // From here the first task is running, and the two others were due with it.
    QVERIFY(inFlight.tryAcquire(1, 10000));
    model.endWork();
    release.release();
    model.dispatch()->sync(nullptr, {});
    QCOMPARE(m_journal.text(), QString());
}

void TestLvMonitorModel::readAnsweredBeforeTheEnd_data()
{
    QTest::addColumn<bool>("inBatch");
    QTest::newRow("a read of a sync batch") << true;
    // As the KVM switch's re-read after the link moved the USB port.
    QTest::newRow("a read of a plain queue task") << false;
}

// A read that answered just before the end stores the monitor's value after the end began: the
// value the user asked for stays.
void TestLvMonitorModel::readAnsweredBeforeTheEnd()
{
    QFETCH(bool, inBatch);
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    auto *probe = new ProbeModule(&model, QStringLiteral("p"), &m_journal);
    probe->setSyncEnable(true);
    QSemaphore answered;
    QSemaphore ended;
    // Plays a read with an old answer: it reports, waits until the end has cut the writes, and
    // then tries to store 2 under the key of the user's value.
    const auto read = [&] {
        answered.release();
        QVERIFY(ended.tryAcquire(1, 10000));
        probe->storeRead(QStringLiteral("setLevel"), 2);
    };
    if (inBatch) {
        probe->inBatch = read;
        model.dispatch()->post(&model, QString(), [&model] { model.syncModule(0); });
    } else {
        // Belongs to the module and to no batch, so aborting the running batch cannot be what
        // protects the value.
        model.dispatch()->post(probe, QStringLiteral("kvmChanged"), read);
    }
    QVERIFY(answered.tryAcquire(1, 10000));
    // The queue is busy with the waiting read, so this write cannot start before the cut.
    probe->setLevel(7);
    model.endWork();
    model.cutWrites();
    // The cut has stored the 7 already; the same check after the late read shows that the 2 did
    // not replace it.
    QCOMPARE(probe->moduleSetting(QStringLiteral("setLevel")), QVariant(7));
    ended.release();
    model.dispatch()->sync(nullptr, {});
    QCOMPARE(probe->moduleSetting(QStringLiteral("setLevel")), QVariant(7));
}

void TestLvMonitorModel::walk_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<bool>("syncColorMode");
    QTest::addColumn<QString>("switches"); // per module a, b, c: "on", "off" or "override"
    QTest::addColumn<QString>("walk");
    QTest::addColumn<int>("colorReads");

    // a is on, b has both switches off and is skipped, c runs by its override, and z, which is
    // always on, closes the walk.
    QTest::newRow("order, a module with both switches off skipped")
        << "DP-1" << false << "on off override"
        << "a c z" << 0;
    QTest::newRow("colour sync with DDC/CI and the switch") << "DP-1" << true << "off on off"
                                                            << "b z" << 1;
    QTest::newRow("no colour sync without DDC/CI") << "HDMI-A-1" << true << "on on on"
                                                   << "a b c z" << 0;
}

void TestLvMonitorModel::walk()
{
    QFETCH(QString, connector);
    QFETCH(bool, syncColorMode);
    QFETCH(QString, switches);
    QFETCH(QString, walk);
    QFETCH(int, colorReads);

    // Not zero here, since the test needs a real cycle to come round, but short enough to wait
    // for.
    LvMonitorModel::setDelayScale(0.002);
    // Without DDC/CI there may be no channel to trace, hence the check before the trace is
    // cleared.
    const QSharedPointer<VcpChannel> channel = m_sims->tracedChannel(connector);
    LvMonitorModel model(nullptr, m_sims->info(connector));
    const QStringList modes = switches.split(u' ');
    for (int i = 0; i < modes.size(); ++i) {
        auto *module = new ProbeModule(&model, QString(QChar(u'a' + i)), &m_journal);
        module->setSyncEnable(modes.at(i) == QLatin1String("on"));
        module->setSyncEnableOverride(modes.at(i) == QLatin1String("override"));
    }
    auto *last = new ProbeModule(&model, QStringLiteral("z"), &m_journal);
    last->setSyncEnable(true);
    QSemaphore walked;
    // Tells the test that the walk has come to its last module.
    last->inBatch = [&] { walked.release(); };
    model.setSyncCurrentColorMode(syncColorMode);
    if (channel)
        channel->clearTrace();

    model.syncMonitorPeriodically();
    QVERIFY(walked.tryAcquire(1, 10000));
    // Keeps further cycles from working while the results are read.
    model.setAboutToDestroy(true);
    model.dispatch()->sync(nullptr, {});
    const QStringList journal = m_journal.entries();
    // A next cycle may have begun already, so only as many entries as expected are compared: "a c
    // z" has two blanks, hence three.
    QCOMPARE(journal.mid(0, walk.count(u' ') + 1).join(u' '), walk);
    // The colour sync ran before the walk's first read.
    const QString wire = SimMonitors::wire(channel, &model);
    if (colorReads)
        QVERIFY2(wire.startsWith(QStringLiteral("rdc=")), qPrintable(wire));
    else
        QVERIFY2(!wire.contains(QStringLiteral("rdc")), qPrintable(wire));
}

void TestLvMonitorModel::slowMonitorSkipsWalks()
{
    // Cycles every 10 ms against reads that take 45 ms each in real time.
    LvMonitorModel::setDelayScale(0.001);
    const QSharedPointer<VcpChannel> channel = m_sims->tracedChannel(QStringLiteral("DP-1"));
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    // Three reads of 45 ms make 135 ms for this module alone, so many 10 ms cycles fall due during
    // one walk.
    auto *slow = new ProbeModule(&model, QStringLiteral("a"), &m_journal);
    slow->codes = {0x10, 0x12, 0x62};
    slow->setSyncEnable(true);
    auto *last = new ProbeModule(&model, QStringLiteral("z"), &m_journal);
    last->setSyncEnable(true);
    QSemaphore walked;
    last->inBatch = [&] { walked.release(); };
    LogCapture log(QtInfoMsg);
    // Real time starts only here, after the constructor's reads have gone by without delay.
    channel->setTimeScale(1);

    model.syncMonitorPeriodically();
    // Three full walks, so that there are several changes from one walk to the next to check.
    QVERIFY(walked.tryAcquire(3, 20000));
    model.setAboutToDestroy(true);
    // The reads still queued no longer take real time, so the sync below returns quickly.
    channel->setTimeScale(0);
    model.dispatch()->sync(nullptr, {});

    QVERIFY(LogCapture::count(
                QStringLiteral("[LvMonitorModel] previous sync still running, skip: KXT1"))
        > 0);
    // Walks never interleave: the modules alternate.
    QStringList journal = m_journal.entries();
    // The last walk may have been stopped between a and z; its lone "a" is taken off so that the
    // rest forms pairs.
    if (journal.size() % 2)
        journal.removeLast();
    for (int i = 0; i < journal.size(); ++i)
        QCOMPARE(journal.at(i), i % 2 ? QStringLiteral("z") : QStringLiteral("a"));
}

void TestLvMonitorModel::forceSyncPairs_data()
{
    // Comma-separated; "null:" or "invalid:" in front break the pair.
    QTest::addColumn<QString>("targets");
    QTest::addColumn<QString>("requests"); // per module a1 a2 b, then colour syncs

    // a1 and a2 share the class, and the request goes to a1 alone, the one constructed first.
    QTest::newRow("module class: only the first of that class") << "LvProbeA"
                                                                << "1 0 0 0";
    // Pairs are not merged: registering the same one twice gives two requests for one signal.
    QTest::newRow("registered twice: twice per emission") << "LvProbeA,LvProbeA"
                                                          << "2 0 0 0";
    QTest::newRow("two targets") << "LvProbeA,LvProbeB"
                                 << "1 0 1 0";
    QTest::newRow("ColorMode: the colour sync") << "ColorMode"
                                                << "0 0 0 1";
    QTest::newRow("colormode in other letter case: nothing") << "colormode"
                                                             << "0 0 0 0";
    QTest::newRow("unknown class: nothing") << "LvProbeC"
                                            << "0 0 0 0";
    QTest::newRow("null sender: nothing") << "null:LvProbeA"
                                          << "0 0 0 0";
    QTest::newRow("invalid signal: nothing") << "invalid:LvProbeA"
                                             << "0 0 0 0";
    QTest::newRow("empty target: nothing") << ""
                                           << "0 0 0 0";
}

void TestLvMonitorModel::forceSyncPairs()
{
    QFETCH(QString, targets);
    QFETCH(QString, requests);

    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    QList<ProbeModule *> modules{new LvProbeA(&model, QStringLiteral("a1"), &m_journal),
        new LvProbeA(&model, QStringLiteral("a2"), &m_journal),
        new LvProbeB(&model, QStringLiteral("b"), &m_journal)};
    // Places 0 to 2 count the modules in order of construction, and place 3 counts the colour
    // syncs.
    QList<int> counts(4, 0);
    for (int i = 0; i < modules.size(); ++i) {
        // Counted, and kept from re-reading so that only the requests show.
        disconnect(
            modules.at(i), &LvModelModuleInterface::forceSyncRequested, modules.at(i), nullptr);
        connect(
            modules.at(i), &LvModelModuleInterface::forceSyncRequested, this,
            [&counts, i] { ++counts[i]; }, Qt::DirectConnection);
    }
    connect(
        &model, &LvMonitorModel::colorModeSynchronized, this, [&counts] { ++counts[3]; },
        Qt::DirectConnection);

    Trigger trigger;
    const QMetaMethod signal = QMetaMethod::fromSignal(&Trigger::changed);
    // Splitting an empty text still gives one empty part, so the last row does register an empty
    // target.
    for (const QString &target : targets.split(u',')) {
        if (target.startsWith(QLatin1String("null:")))
            model.registerForceSyncPairs(nullptr, signal, target.mid(5));
        else if (target.startsWith(QLatin1String("invalid:")))
            model.registerForceSyncPairs(&trigger, QMetaMethod(), target.mid(8));
        else
            model.registerForceSyncPairs(&trigger, signal, target);
    }
    // Pairs are only noted when registered; this call makes the connections, so it comes after the
    // modules and pairs are in place and before the signal.
    model.initForceSyncConnections();
    Q_EMIT trigger.changed();
    // The colour sync goes through the queue, so its count is final only after this.
    model.dispatch()->sync(nullptr, {});

    QStringList got;
    for (int count : std::as_const(counts))
        got << QString::number(count);
    QCOMPARE(got.join(u' '), requests);
}

// Writers on several threads, the walk aborting batches, a thread toggling about-to-destroy:
// the last write of each owner and key runs exactly once and no write runs twice.
void TestLvMonitorModel::stress()
{
    constexpr int writers = 3;
    constexpr int writesEach = 300;
    // Above zero, so the periodic cycle keeps coming round while the writers post, and its batches
    // get aborted.
    LvMonitorModel::setDelayScale(0.0005);
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    auto *probe = new ProbeModule(&model, QStringLiteral("p"), &m_journal);
    probe->codes = {0x10, 0x12, 0x62, 0x10, 0x12};
    probe->setSyncEnable(true);
    model.syncMonitorPeriodically();

    // Atomics can be neither copied nor moved, so each inner vector is built at its full size and
    // moved in as a whole.
    std::vector<std::vector<std::atomic_int>> runs(writers);
    for (auto &perWriter : runs)
        perWriter = std::vector<std::atomic_int>(writesEach);
    std::atomic_bool writing{true};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        // The writer's number is copied, as the loop changes it while the thread runs.
        threads.emplace_back([&, w] {
            const QString key = QStringLiteral("write%1").arg(w);
            for (int i = 0; i < writesEach; ++i) {
                // Each writer has its own key: its newer request replaces its own waiting one and
                // leaves the other writers' alone. A request may therefore run once or not at all.
                model.postUniqueAtFront(probe, key, [&, w, i] {
                    ++runs[w][i];
                    // The three writers use codes 0x14, 0x16 and 0x18.
                    probe->setVCP(0x14 + 2 * w, i % 10);
                });
                if (i % 16 == 0)
                    std::this_thread::yield();
            }
        });
    }
    std::thread toggler([&] {
        // A fixed seed gives the same row of pauses in each run; only the threads' timing differs.
        QRandomGenerator random(7);
        while (writing) {
            model.setAboutToDestroy(true);
            std::this_thread::yield();
            model.setAboutToDestroy(false);
            model.syncMonitorPeriodically();
            // Waits for up to 4999 rounds without sleeping; the fence keeps the compiler from
            // removing the empty loop.
            for (int spin = random.bounded(5000); spin > 0; --spin)
                std::atomic_signal_fence(std::memory_order_seq_cst);
        }
    });
    for (std::thread &t : threads)
        t.join();
    // Cleared after the writers are joined, so the flag goes on toggling for as long as anything
    // is posted.
    writing = false;
    toggler.join();
    // Stops the module syncs for good. The writes still waiting have to run all the same, which
    // the check of the last index needs.
    model.setAboutToDestroy(true);
    model.dispatch()->sync(nullptr, {});

    for (int w = 0; w < writers; ++w) {
        // Index 299 has no successor that could replace it, so it must have run.
        QCOMPARE(runs[w][writesEach - 1].load(), 1);
        for (int i = 0; i < writesEach; ++i)
            QVERIFY(runs[w][i].load() <= 1);
    }
}

// The model goes while its walk reads (each read takes 45 ms in real time): the step that runs
// ends first, no step runs after it, and no lock of the model is destroyed while held.
void TestLvMonitorModel::destroyedDuringWalk()
{
    LvMonitorModel::setDelayScale(0.001);
    const QSharedPointer<VcpChannel> channel = m_sims->tracedChannel(QStringLiteral("DP-1"));
    LogCapture log(QtWarningMsg);
    for (int round = 0; round < 10; ++round) {
        // Declared before the model, because the batches release it until the model's destructor
        // has returned.
        QSemaphore walking;
        QSharedPointer<XDispatch> queue;
        {
            LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
            for (const char *name : {"a", "b", "c", "d"}) {
                auto *module = new ProbeModule(&model, QLatin1String(name), &m_journal);
                module->setSyncEnable(true);
                module->inBatch = [&walking] { walking.release(); };
            }
            // A shared pointer of the test's own keeps the queue alive after the model, so it can
            // be asked for leftovers.
            queue = model.dispatch();
            channel->setTimeScale(1);
            model.syncMonitorPeriodically();
            // Waits for one, two or three batches in turn, so the model is destroyed while
            // different modules are being read.
            QVERIFY(walking.tryAcquire(1 + round % 3, 20000));
        }
        // The journal grows over the ten rounds, so the size right after the destruction is the
        // mark to compare with.
        const int journalled = m_journal.entries().size();
        // The queue outlives the model here: nothing of the walk is left in it.
        queue->sync(nullptr, {});
        QCOMPARE(m_journal.entries().size(), journalled);
        // Back to no delay, so that the constructor in the next round does not spend real time on
        // its reads.
        channel->setTimeScale(0);
    }
    // Qt itself warns with this text when a locked QMutex is destroyed; one warning in any of the
    // ten rounds fails the test.
    QCOMPARE(LogCapture::count(QStringLiteral("destroying locked mutex")), 0);
}

QTEST_MAIN(TestLvMonitorModel)
#include "tst_lvmonitormodel.moc"
