/*
 * Drives the application context's monitor list over simulated monitors and checks which models
 * are built, which becomes current and what is stored. An update enumerates the monitors away from
 * the main thread, builds the models, waits for their first sync and then announces its end by a
 * signal. All tests share one context and its settings, and Qt Test runs them in the order of
 * their declaration: the first accepts the licence, without which no models are built. Tests of
 * overlapping updates hold an enumeration in a hook with semaphores, so the order of events does
 * not depend on timing.
 */
#include "lvmonitorlist.h"

#include "lvcontext.h"

#include "logcapture.h"
#include "lvbrightnessikeyboard.h"
#include "lvbrightnesssync.h"
#include "lvmultimonitorsynccontrol.h"
#include "lvvolumeikeyboard.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvplatformnotifications.h"
#include "lvstartup.h"
#include "sim/simbackend.h"
#include "sim/simmonitor.h"
#include "xdispatch.h"
#include "xenvironment.h"

#include <QKeyEvent>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>

// Q_ARG types as clang-format writes them ("QObject *"); Qt normalizes the name when it calls.
// clazy:excludeall=connect-not-normalized

using namespace Qt::StringLiterals;

// A package whose resources hold two advanced settings pages.
class TestAdvancedPackage : public LvPackage
{
    Q_OBJECT
public:
    // The overrides return nothing because the test needs only the class name, from which the
    // folder of the settings pages is formed.
    QList<QUrl> widgets() const override { return {}; }
    QStringList monitors() const override { return {}; }
    QColor themeColor() const override { return {}; }
};

// The monitor list of one context over simulated monitors: each row switches the simulator's
// file and asks for a rebuild as the platform's monitor-count notification does.
class TestLvMonitorList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void beforeLicence();
    void rebuild_data();
    void rebuild();
    void nextStart_data();
    void nextStart();
    void countChangeDuringEnumeration();
    void olderListEndsNoUpdate();
    void ecoLockingOnLock();
    void checkToUpdateChangesNothing();
    void nickNames();
    void advancedSettingSection();
    void crossMonitorFeatures();

private:
    static QString fixture(const char *name)
    {
        return QStringLiteral(LV_APP_TEST_DATA "/") + QLatin1String(name);
    }
    // Switches the simulator to the file and waits for the rebuild to end; false on a time-out or
    // when the context still reports an update.
    bool update(const QString &file);

    // Outlives the models it serves.
    std::unique_ptr<LvPackage> m_advancedPackage;
    std::unique_ptr<LvContext> m_context;
};

namespace {

// A keyboard feature of the program that counts its resets and notes the keys it is handed.
template <typename Feature>
class CountingFeature : public Feature
{
public:
    // Counts and still does the real reset, so the feature's own state stays right.
    void reset() override
    {
        ++resets;
        Feature::reset();
    }
    // Takes every key without passing it to the base class, so no monitor is changed and a true
    // result shows that the key got here.
    bool handleKeyEvent(const QKeyEvent &event) override
    {
        keys << event.key();
        return true;
    }
    int resets = 0;
    QList<int> keys;
};

// Reads through a fresh QSettings, so the tests see what was stored and not what the context
// remembers.
QString storedLastModel()
{
    return QSettings().value(QStringLiteral("LastModel")).toString();
}

} // namespace

// Order matters: the simulator's variables and the application's names come before the context,
// which starts its first enumeration by itself. The settings are prepared before it as well.
void TestLvMonitorList::initTestCase()
{
    LogCapture::install();
    qputenv("LUMIVANE_MONITOR_BACKEND", "sim");
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    qputenv("LUMIVANE_MONITOR_SIM", fixture("monitors_none.json").toLocal8Bit());
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    LvStartup::registerHiddenValues();
    XEnvironment::initializeSettings();
    // ecoLockingOnLock relies on this: it expects eco locking to be enabled on the KX models
    // without switching it on.
    QSettings().setValue(QStringLiteral("ecoLockingState"), true);

    m_context = std::make_unique<LvContext>();
    QSignalSpy updated(m_context.get(), &LvContext::monitorListUpdated);
    // The first update finds no monitors; waiting for its end keeps it from mixing with the first
    // test's.
    QVERIFY(updated.wait(30000));
    m_context->setPackageFolderUrl(QUrl::fromLocalFile(QStringLiteral(LV_PACKAGE_DIR)));
    m_context->loadPackages();
    QVERIFY(m_context->packages().contains(QStringLiteral("KXPackage")));
}

// Deleting the context here takes its child models with it while the test package still exists.
void TestLvMonitorList::cleanupTestCase()
{
    m_context.reset();
}

bool TestLvMonitorList::update(const QString &file)
{
    // The variable is set before the request, because the enumeration reads it on its own time.
    // The spy is in place before the request too, so a quick end is not overlooked.
    qputenv("LUMIVANE_MONITOR_SIM", file.toLocal8Bit());
    QSignalSpy updated(m_context.get(), &LvContext::monitorListUpdated);
    m_context->requestUpdateMonitorList();
    return updated.wait(30000) && !m_context->isUpdatingMonitorList();
}

// Has to stay the first test: it needs the licence not yet accepted, and the tests after it need
// the acceptance it leaves behind.
void TestLvMonitorList::beforeLicence()
{
    QVERIFY(!m_context->eulaAgreed());
    QSignalSpy about(m_context.get(), &LvContext::aboutToUpdateMonitorList);
    // The update runs and ends as usual without the licence, but leaves the list empty.
    QVERIFY(update(fixture("monitors_same_model.json")));
    QCOMPARE(about.count(), 1);
    QVERIFY(m_context->monitorList().isEmpty());
    QVERIFY(!m_context->currentMonitorModel());

    // The licence accepted: the models of the last enumeration are built at once.
    QSignalSpy changed(m_context.get(), &LvContext::monitorListChanged);
    m_context->setEulaAgreed(true);
    // There was no wait in between, so the models are built within setEulaAgreed() and from the
    // monitors already found.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_context->monitorList().size(), 2);
    // Accepting through the context does not store the answer under this key.
    QVERIFY(!QSettings().contains(QStringLiteral("eulaAgreed")));
}

// Each row gives a file and a stored serial number, and the list and choice that follow. A name
// index is added when a model occurs twice, a serial index only when the serial numbers are equal
// as well; -1 means no index.
void TestLvMonitorList::rebuild_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("lastModel");
    QTest::addColumn<QString>("unresponsive");
    // "class:nick name:index among same serial numbers", in list order
    QTest::addColumn<QStringList>("models");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("storedAfter");

    QTest::newRow("two of one model: name indexes, no serial index")
        << fixture("monitors_same_model.json") << QString() << QString()
        << QStringList{QStringLiteral("KXMonitorModel:KX53N-1:-1"),
               QStringLiteral("KXMonitorModel:KX53N-2:-1")}
        << QStringLiteral("KX53N0001") << QStringLiteral("KX53N0001");
    QTest::newRow("same model and serial: both indexes")
        << fixture("monitors_same_serial.json") << QString() << QString()
        << QStringList{QStringLiteral("KXMonitorModel:KX53N-1:0"),
               QStringLiteral("KXMonitorModel:KX53N-2:1")}
        << QStringLiteral("KX53N0001") << QStringLiteral("KX53N0001");
    // The stored monitor comes last in the file, so neither its place nor being the first
    // supported one can explain the choice.
    QTest::newRow("stored serial matches the last monitor: it becomes current")
        << fixture("monitors_unsupported_first.json") << QStringLiteral("KX57PW0002") << QString()
        << QStringList{QStringLiteral("BasicMonitorModel:ZZ100:-1"),
               QStringLiteral("KXMonitorModel:KX53N:-1"),
               QStringLiteral("KXMonitorModel:KX57PW:-1")}
        << QStringLiteral("KX57PW0002") << QStringLiteral("KX57PW0002");
    // The unsupported ZZ100 is listed first and is passed over for KX53N, whose serial number
    // replaces the stored one.
    QTest::newRow("stored serial matches none: the first supported, stored")
        << fixture("monitors_unsupported_first.json") << QStringLiteral("GONE0000") << QString()
        << QStringList{QStringLiteral("BasicMonitorModel:ZZ100:-1"),
               QStringLiteral("KXMonitorModel:KX53N:-1"),
               QStringLiteral("KXMonitorModel:KX57PW:-1")}
        << QStringLiteral("KX53N0001") << QStringLiteral("KX53N0001");
    // With nothing supported, the first monitor becomes current but is not stored, so KX53N is
    // chosen again once it returns.
    QTest::newRow("only unsupported monitors: the first, stored serial kept")
        << fixture("monitors_only_unsupported.json") << QStringLiteral("KX53N0001") << QString()
        << QStringList{QStringLiteral("BasicMonitorModel:ZZ100:-1"),
               QStringLiteral("BasicMonitorModel:ZZ200:-1")}
        << QStringLiteral("ZZ1000001") << QStringLiteral("KX53N0001");
    // The model is still built and becomes current, yet its serial number KX53N0009 does not
    // replace the stored KX53N0001.
    QTest::newRow("a monitor that does not answer still ends the update")
        << fixture("monitors_not_answering.json") << QStringLiteral("KX53N0001")
        << QStringLiteral("DP-1") << QStringList{QStringLiteral("KXMonitorModel:KX53N:-1")}
        << QStringLiteral("KX53N0009") << QStringLiteral("KX53N0001");
    QTest::newRow("unlisted models: the built-in package's model")
        << fixture("monitors_unlisted.json") << QString() << QString()
        << QStringList{QStringLiteral("KXMonitorModel:KX53N:-1"),
               QStringLiteral("BasicMonitorModel:KT9:-1"),
               QStringLiteral("BasicMonitorModel:Built-in Display:-1")}
        << QStringLiteral("KX53N0A1B2C3") << QStringLiteral("KX53N0A1B2C3");
    QTest::newRow("every monitor unplugged: none current, stored serial emptied")
        << fixture("monitors_none.json") << QStringLiteral("KX53N0001") << QString()
        << QStringList() << QString() << QString();
}

// Sets the stored serial number, rebuilds from the row's file and then checks the list, the
// current model, the log and the settings, and at last that the former models are deleted.
void TestLvMonitorList::rebuild()
{
    QFETCH(QString, file);
    QFETCH(QString, lastModel);
    QFETCH(QString, unresponsive);
    QFETCH(QStringList, models);
    QFETCH(QString, current);
    QFETCH(QString, storedAfter);

    QVERIFY(m_context->eulaAgreed());
    m_context->setLastModelSerialNumber(lastModel);
    // The setter writes through to the settings at once.
    QCOMPARE(storedLastModel(), lastModel);
    if (!unresponsive.isEmpty())
        SimBackend::forFile(file)->monitor(unresponsive)->setUnresponsive(true);
    const auto listed = m_context->monitorList();
    // The rebuild deletes these models, so they are held by QPointer, which turns null when its
    // object goes; plain pointers would dangle.
    const QList<QPointer<LvMonitorModel>> old(listed.cbegin(), listed.cend());
    QSignalSpy currentChanged(m_context.get(), &LvContext::currentMonitorModelChanged);
    LogCapture::clear();

    QVERIFY(update(file));

    QStringList built;
    const QList<LvMonitorModel *> list = m_context->monitorList();
    for (LvMonitorModel *model : list) {
        QCOMPARE(model->parent(), m_context.get());
        built.append(QLatin1String(model->metaObject()->className()) + u':' + model->nickName()
            + u':' + QString::number(model->indexInSameSerialNumberModels()));
        // The update ends only when each model has finished its first sync or given it up. This is
        // why a monitor that does not answer cannot hold it open.
        QVERIFY(model->initialSyncStatus() != LvMonitorModel::InitialSyncSyncing);
    }
    QCOMPARE(built, models);
    // Null when no monitor is connected; the empty serial number then matches the row's empty one.
    LvMonitorModel *chosen = m_context->currentMonitorModel();
    QCOMPARE(chosen ? chosen->serialNumber() : QString(), current);
    for (LvMonitorModel *model : list)
        QCOMPARE(model->isCurrentModel(), model == chosen);
    QVERIFY(currentChanged.count() >= 1);
    // The lines the support tools look for: the new list, and the model chosen.
    QCOMPARE(LogCapture::count(QStringLiteral("[LvContext] setMonitorList: ")), 1);
    const QString chosenLine = QStringLiteral("[LvContext] setCurrentMonitorModel: ");
    // Without a monitor there is no choice to log, so the line must be absent.
    QCOMPARE(LogCapture::count(chosenLine), chosen ? 1 : 0);
    if (chosen)
        QCOMPARE(LogCapture::count(chosenLine + chosen->modelName()), 1);
    // The stored value and the one the context holds must agree.
    QCOMPARE(storedLastModel(), storedAfter);
    QCOMPARE(m_context->lastModelSerialNumber(), storedAfter);
    // The old models are stopped and go.
    for (const QPointer<LvMonitorModel> &model : old)
        QTRY_VERIFY(model.isNull());
}

void TestLvMonitorList::nextStart_data()
{
    // An invalid variant stands for a key that does not exist, which differs from an empty stored
    // string.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("current");

    QTest::newRow("stored serial of the last monitor")
        << QVariant(u"KX57PW0002"_s) << u"KX57PW0002"_s;
    QTest::newRow("stored serial of none: the first supported")
        << QVariant(u"GONE0000"_s) << u"KX53N0001"_s;
    QTest::newRow("nothing stored: the first supported") << QVariant() << u"KX53N0001"_s;
}

// A list made later over the same settings, as at the next start, chooses by the stored serial;
// reading and choosing change nothing.
void TestLvMonitorList::nextStart()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, current);

    // Fill the list before touching the key, because a rebuild may itself store a serial number.
    QVERIFY(update(fixture("monitors_unsupported_first.json")));
    const QList<LvMonitorModel *> models = m_context->monitorList();
    QCOMPARE(models.size(), 3);
    const QString key = QStringLiteral("LastModel");
    if (stored.isValid())
        m_context->setSetting(key, stored);
    else
        m_context->removeSetting(key);

    // A second list beside the context's own, which chooses among the same models without becoming
    // their keeper.
    LvMonitorList list(m_context.get());
    QSignalSpy changed(&list, &LvMonitorList::currentMonitorModelChanged);
    // The choice goes by the serial number held in the list, so it has to be read first.
    list.readSettings();
    QCOMPARE(list.lastModelSerialNumber(), stored.toString());
    LvMonitorModel *chosen = list.chooseCurrent(models);
    QVERIFY(chosen);
    QCOMPARE(chosen->serialNumber(), current);
    QVERIFY(!list.chooseCurrent({}));
    // chooseCurrent() returns its choice without making it current, so no signal is due, and the
    // stored value below is as it was, even when it names no monitor or does not exist.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m_context->setting(key), stored);
}

// A second request arrives while the first enumeration is held in the hook. The enumeration is
// then repeated, and the list must come from the second file, with three monitors, and not stay at
// the two of the first.
void TestLvMonitorList::countChangeDuringEnumeration()
{
    QSemaphore entered;
    QSemaphore release;
    // Atomic, as the hook runs on the enumeration's thread while the test reads the count on the
    // main thread.
    std::atomic<int> calls{0};
    m_context->setEnumerationHook([&] {
        // fetch_add() returns the count before adding, so the first call sees 0 and waits; later
        // ones pass straight through.
        if (calls.fetch_add(1) == 0) {
            entered.release();
            // Bounded, so a failed check cannot hang the run.
            release.tryAcquire(1, 30000);
        }
    });
    QSignalSpy about(m_context.get(), &LvContext::aboutToUpdateMonitorList);
    QSignalSpy updated(m_context.get(), &LvContext::monitorListUpdated);
    LogCapture::clear();

    qputenv("LUMIVANE_MONITOR_SIM", fixture("monitors_same_model.json").toLocal8Bit());
    m_context->requestUpdateMonitorList();
    QTRY_VERIFY2(entered.available() == 1, qPrintable(LogCapture::text()));
    QVERIFY(m_context->isUpdatingMonitorList());
    // The first enumeration has entered the hook by now, so this change falls into the middle of
    // its run.
    qputenv("LUMIVANE_MONITOR_SIM", fixture("monitors_unsupported_first.json").toLocal8Bit());
    m_context->requestUpdateMonitorList();
    QTRY_VERIFY(LogCapture::contains(QStringLiteral(
        "[LvContext] already updating, cancel the previous handling and update again")));
    // Let go only after the log shows that the second request was noticed; sooner, the first run
    // might be over before it and the two would not overlap.
    release.release();

    QTRY_VERIFY(!m_context->isUpdatingMonitorList() && calls == 2 && updated.count() >= 1);
    // The hook refers to this function's locals and must be taken out before they go. The loop
    // above has made sure that both calls are through.
    m_context->setEnumerationHook({});
    // The repeat belongs to the same update: it is announced once although the enumeration ran
    // twice, as the next line counts.
    QCOMPARE(about.count(), 1);
    QCOMPARE(LogCapture::count(QStringLiteral("[LvContext] updateMonitorList")), 2);
    QTRY_COMPARE(m_context->monitorList().size(), 3);
    QCOMPARE(m_context->monitorList().at(2)->modelName(), QStringLiteral("KX57PW"));
}

// The first enumeration's list arrives while a second enumeration still runs: the update goes
// on, and ends, announced once, with the second list.
void TestLvMonitorList::olderListEndsNoUpdate()
{
    // One pair for each enumeration: "entered" tells the test that the call has arrived, "release"
    // lets it go on.
    QSemaphore firstEntered;
    QSemaphore firstRelease;
    QSemaphore secondEntered;
    QSemaphore secondRelease;
    std::atomic<int> calls{0};
    m_context->setEnumerationHook([&] {
        // Bounded, so a failed check cannot hang the run.
        const int call = calls.fetch_add(1);
        if (call == 0) {
            firstEntered.release();
            firstRelease.tryAcquire(1, 30000);
        } else if (call == 1) {
            secondEntered.release();
            secondRelease.tryAcquire(1, 30000);
        }
    });
    QSignalSpy updated(m_context.get(), &LvContext::monitorListUpdated);
    LogCapture::clear();

    // The first file has two monitors and the later one three, so the size of the list shows which
    // enumeration it came from.
    qputenv("LUMIVANE_MONITOR_SIM", fixture("monitors_same_serial.json").toLocal8Bit());
    m_context->requestUpdateMonitorList();
    QTRY_VERIFY(firstEntered.available() == 1);
    m_context->requestUpdateMonitorList();
    QTRY_VERIFY(LogCapture::contains(QStringLiteral(
        "[LvContext] already updating, cancel the previous handling and update again")));
    firstRelease.release();
    // The first list is built while the second enumeration waits in the hook.
    QTRY_VERIFY(secondEntered.available() == 1);
    QTRY_COMPARE(m_context->monitorList().size(), 2);
    const QList<LvMonitorModel *> first = m_context->monitorList();
    // The first list's syncs are complete from here on. That would end an update if no other
    // enumeration were running, so the checks below come at the critical moment.
    for (LvMonitorModel *model : first)
        QTRY_COMPARE(model->initialSyncStatus(), LvMonitorModel::InitialSyncCompleted);
    QTest::qWait(200); // what the models' syncs left to the main thread has run
    QVERIFY(m_context->isUpdatingMonitorList());
    QCOMPARE(updated.count(), 0);

    // The second enumeration is still held in the hook, which comes before the file is read, so it
    // finds these three monitors.
    qputenv("LUMIVANE_MONITOR_SIM", fixture("monitors_unsupported_first.json").toLocal8Bit());
    secondRelease.release();
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 30000);
    m_context->setEnumerationHook({});
    QVERIFY(!m_context->isUpdatingMonitorList());
    QCOMPARE(m_context->monitorList().size(), 3);
}

void TestLvMonitorList::ecoLockingOnLock()
{
    // ZZ100 has no eco locking; KX57PW has it paused; only KX53N follows the lock.
    const QString file = fixture("monitors_unsupported_first.json");
    QVERIFY(update(file));
    const QList<LvMonitorModel *> list = m_context->monitorList();
    QCOMPARE(list.size(), 3);
    QVERIFY(!list.at(0)->ecoLockingEnable());
    QVERIFY(list.at(1)->ecoLockingEnable());
    QVERIFY(list.at(2)->ecoLockingEnable());
    // Pausing is separate from enabling: the model stays enabled, as checked above, but must
    // ignore the lock.
    list.at(2)->setEcoLockingPaused(true);
    QVERIFY(list.at(2)->ecoLockingPaused());
    // Each model writes on its own queue; the barrier lets every write asked for so far run.
    const auto settle = [&] {
        for (LvMonitorModel *model : list)
            model->dispatch()->sync(model, {});
    };
    LogCapture::clear();

    // The notification is emitted by hand, which stands in for a real lock of the session.
    Q_EMIT LvPlatformNotifications::instance()->systemLocked();
    settle();
    QTRY_COMPARE(LogCapture::count(QStringLiteral("set Ecolocking status: true")), 1);
    // Counting by the shared beginning of the line covers both values, so a write by another model
    // would show. After the unlock the total is 2: one true and one false.
    QCOMPARE(LogCapture::count(QStringLiteral("set Ecolocking status:")), 1);
    Q_EMIT LvPlatformNotifications::instance()->systemUnLocked();
    settle();
    QTRY_COMPARE(LogCapture::count(QStringLiteral("set Ecolocking status: false")), 1);
    QCOMPARE(LogCapture::count(QStringLiteral("set Ecolocking status:")), 2);
}

// With unchanged monitors the check must neither replace the models nor start an update. It is
// called by name, through the meta-object.
void TestLvMonitorList::checkToUpdateChangesNothing()
{
    const QList<LvMonitorModel *> before = m_context->monitorList();
    QSignalSpy about(m_context.get(), &LvContext::aboutToUpdateMonitorList);
    LogCapture::clear();
    QMetaObject::invokeMethod(m_context.get(), "checkToUpdateMonitorList");
    // Runs the events already queued, so that an update which was merely posted would be noticed
    // too.
    QTest::qWait(0);
    QCOMPARE(m_context->monitorList(), before);
    QCOMPARE(about.count(), 0);
    QVERIFY(!LogCapture::contains(QStringLiteral("[LvContext] updateMonitorList")));
}

// Names are given to the second model first, then to the first, then taken back. The signal count
// grows by one with each real change: 1, 2, 3, and stays at 3 for the null model.
void TestLvMonitorList::nickNames()
{
    QVERIFY(update(fixture("monitors_same_model.json")));
    const QList<LvMonitorModel *> models = m_context->monitorList();
    QCOMPARE(models.size(), 2);
    QSignalSpy changed(m_context.get(), &LvContext::nickNameListChanged);
    LogCapture::clear();

    // The list follows the settings' key order, not the order of renaming.
    QMetaObject::invokeMethod(m_context.get(), "setNickName", Q_ARG(LvMonitorModel *, models[1]),
        Q_ARG(QString, QStringLiteral("Right")));
    QCOMPARE(m_context->nickNameList(), QStringList{QStringLiteral("Right")});
    QCOMPARE(
        LogCapture::count(QStringLiteral("[LvContext] setNickName model: KX53N nickName: Right")),
        1);
    // Given later, yet listed first.
    m_context->setNickName(models[0], QStringLiteral("Left"));
    QCOMPARE(
        m_context->nickNameList(), (QStringList{QStringLiteral("Left"), QStringLiteral("Right")}));
    QCOMPARE(changed.count(), 2);

    // An empty name: the default name again, the old name no longer taken.
    m_context->setNickName(models[1], QString());
    // The default name includes the index again, as two monitors of this model are connected.
    QCOMPARE(models[1]->nickName(), QStringLiteral("KX53N-2"));
    QVERIFY(!m_context->nickNameList().contains(QStringLiteral("Right")));
    QCOMPARE(m_context->nickNameList().first(), QStringLiteral("Left"));
    QCOMPARE(changed.count(), 3);

    // No model: nothing.
    const QStringList before = m_context->nickNameList();
    m_context->setNickName(nullptr, QStringLiteral("Nobody"));
    QCOMPARE(changed.count(), 3);
    QCOMPARE(m_context->nickNameList(), before);
}

void TestLvMonitorList::advancedSettingSection()
{
    QVERIFY(m_context->advancedSettingSection(nullptr).isEmpty());
    // Every listed monitor has a package now (the built-in one at least): a model without one
    // takes the test package.
    auto plain = std::make_unique<LvMonitorModel>(QStringLiteral("ZZ900"));
    // Kept beside the owner because Q_ARG below needs a plain pointer of exactly this type.
    LvMonitorModel *model = plain.get();
    QVERIFY(!model->package());
    QVERIFY(m_context->advancedSettingSection(model).isEmpty());
    m_advancedPackage = std::make_unique<TestAdvancedPackage>();
    // The model does not take the package over; the test keeps it as a member, and plain is
    // deleted before it at the end.
    model->setPackage(m_advancedPackage.get());
    QStringList sections;
    // Called by name from the object's own thread, so it runs directly and the result is filled in
    // when it returns.
    QMetaObject::invokeMethod(m_context.get(), "advancedSettingSection",
        Q_RETURN_ARG(QStringList, sections), Q_ARG(LvMonitorModel *, model));
    const auto folder
        = QStringLiteral("qrc:/TestAdvancedPackage/qml/TestAdvancedPackage/Settings/Advanced/");
    // Full addresses, not bare file names, with the package's class name in the path twice.
    QCOMPARE(sections, (QStringList{folder + u"A.qml", folder + u"b.qml"}));
    plain.reset();
}

// The context's features over a rebuilt list: the keyboard ones are made by the test, the
// multi-monitor sync control by the context.
void TestLvMonitorList::crossMonitorFeatures()
{
    // Set by beforeLicence; without it the list would stay empty and the features would have
    // nothing to work on.
    QVERIFY(m_context->eulaAgreed());
    LvMultiMonitorSyncControl *control = m_context->multiMonitorSyncControl();
    QVERIFY(control);
    QCOMPARE(control->parent(), m_context.get());
    QCOMPARE(m_context->property("multiMonitorSyncControl").value<QObject *>(), control);
    LvBrightnessSync *sync = m_context->brightnessSync();
    QVERIFY(sync);
    QCOMPARE(sync->parent(), m_context.get());
    QCOMPARE(m_context->property("brightnessSync").value<QObject *>(), sync);
    // The context makes no keyboard features itself: both properties are null until
    // setIKeyboards() is called.
    QVERIFY(!m_context->property("brightnessIKeyboard").value<QObject *>());
    QVERIFY(!m_context->property("volumeIKeyboard").value<QObject *>());

    // On the stack, so the context, which lives longer, must let go of them at the end of this
    // test.
    CountingFeature<LvBrightnessIKeyboard> brightness;
    CountingFeature<LvVolumeIKeyboard> volume;
    m_context->setIKeyboards(&brightness, &volume);
    LogCapture::clear();
    QVERIFY(update(fixture("monitors_same_model.json")));
    const QList<LvMonitorModel *> models = m_context->monitorList();
    QCOMPARE(models.size(), 2);
    // The refresh aborted the brightness sync, and the new list was registered with it.
    QCOMPARE(LogCapture::count(QStringLiteral("[LvBrightnessSync] abort")), 1);
    // The expected list is built from the sync's own test of each model, in list order, so it
    // holds whichever models are supported.
    QList<LvMonitorModel *> syncable;
    for (LvMonitorModel *model : models) {
        if (sync->isMonitorSupported(model))
            syncable << model;
    }
    QCOMPARE(sync->supportedMonitors(), syncable);
    // One reset for each rebuild; after the second update below the count is 2.
    QCOMPARE(brightness.resets, 1);
    QCOMPARE(volume.resets, 1);
    QCOMPARE(brightness.supportedMonitors(), models);
    QCOMPARE(volume.supportedMonitors(), models);
    // The shipped schemas name no sync group: nothing to follow, yet the base is the current one.
    QVERIFY(control->supportedMonitors().isEmpty());
    QCOMPARE(control->baseMonitorModel(), m_context->currentMonitorModel());
    QVERIFY(!control->enabled());

    // While the list is rebuilt no key is used.
    QSemaphore entered;
    QSemaphore release;
    // Holds the enumeration so that the context is certain to be updating when the key arrives.
    m_context->setEnumerationHook([&] {
        entered.release();
        // Bounded, so a failed check cannot hang the run.
        release.tryAcquire(1, 30000);
    });
    QSignalSpy updated(m_context.get(), &LvContext::monitorListUpdated);
    m_context->requestUpdateMonitorList();
    QTRY_COMPARE(entered.available(), 1);
    QKeyEvent mute(QEvent::KeyPress, Qt::Key_VolumeMute, Qt::NoModifier);
    // False means that the key was not used, so the caller may pass it on.
    QVERIFY(!m_context->handleFunctionKeys(&mute));
    release.release();
    // Wait for the end of the update; until then the same key would be refused again.
    QVERIFY(updated.wait(30000));
    m_context->setEnumerationHook({});
    QVERIFY(m_context->handleFunctionKeys(&mute));
    // One entry for two presses: the one during the rebuild was dropped and not delivered
    // afterwards.
    QCOMPARE(volume.keys, QList<int>{Qt::Key_VolumeMute});
    QCOMPARE(brightness.resets, 2);
    QCOMPARE(control->baseMonitorModel(), m_context->currentMonitorModel());
    // Both features are about to be destroyed, and the context must not keep pointers to them.
    m_context->setIKeyboards(nullptr, nullptr);
}

QTEST_MAIN(TestLvMonitorList)
#include "tst_lvmonitorlist.moc"
