/*
 * Drives one monitor over its control channel: it reads and writes colour mode, locks, firmware
 * version and panel name, and keeps the monitor's settings under a key of model name and serial
 * number. Bus work runs as tasks on the queue in `d`. A setter compares with the value last asked
 * for, hands over callbacks that write, commit and announce, and stops the sync batch in flight.
 * Periodic syncing walks the registered modules one task at a time and posts itself again. An
 * orderly end calls endWork(), then waitForWrites(), then cutWrites(), which stores what was not
 * written for initialSync() of the next start.
 */
#include "lvmonitormodel.h"
#include "lvmonitormodel_p.h"

#include "lvactioncoordinator.h"
#include "lvdatacollection.h"
#include "lvmodelmoduleinterface.h"
#include "lvplatform.h"
#include "lvsynctasks.h"
#include "lvutils.h"
#include "lvunwrittenvalues.h"
#include "lvwritequeue.h"
#include "xdispatch.h"
#include "xenvironment.h"
#include "xs.h"
#include "xxmlinput.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QJsonValue>
#include <QMultiHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QThread>
#include <QVersionNumber>
#include <QXmlStreamReader>

#include <atomic>
#include <utility>

namespace {

// Shared by all models in the process, and atomic because waits read it on queue and worker
// threads while another thread may set it.
std::atomic<double> delayScale{1.0};

// The pattern is not anchored, so a name that merely contains "Device 7" matches as well. The
// expression is compiled once, on first use.
const QRegularExpression &genericNameExpression()
{
    static const QRegularExpression re(QStringLiteral("Device \\d+"));
    return re;
}

// This and the other waits in milliseconds below are nominal: they pass through scaledDelay()
// before use.
constexpr qint64 SyncPeriodMs = 10000;
constexpr qint64 HdrSyncDelayMs = 2500;
constexpr qint64 PanelNameStepMs = 50;
// Ends the character loop for a monitor that does not send a terminating 0; a name of 19
// characters without one is still a success.
constexpr int PanelNameMaxLength = 19;
constexpr int FirmwareTries = 3;
constexpr int VcpVersion = 0xDF;
constexpr int VcpPanelName = 0xC2;

// The default creator for the base class. colorModes() casts the base's nodes to LvVCPNode, so a
// creator passed to the constructor instead has to make nodes of that type too.
VCPNode *_lvNodeCreator(QObject *parent, int code, int shCode, const QString &type,
    const QString &name, const QString &category)
{
    return new LvVCPNode(parent, code, shCode, type, name, category);
}

// Setters compare the node asked for last by identity.
QVariant nodeId(const LvVCPNode *node)
{
    // The address as a plain number. It means something only within this process, which is why
    // settings and unwritten records hold the mode's name instead.
    return QVariant::fromValue(quintptr(node));
}

// The name of the mode whose nodeId a write carries; empty for none of `modes`.
QString colorModeName(const QList<LvVCPNode *> &modes, const QVariant &id)
{
    // Compares addresses and never turns `id` back into a pointer, so an id whose node is gone
    // gives an empty name, not a dangling access.
    for (const LvVCPNode *node : modes) {
        if (node && nodeId(node) == id)
            return node->name();
    }
    return QString();
}

constexpr int VcpResetAll = 0x04;
constexpr int VcpResetColorMode = 0x08;
constexpr int VcpHdrDynamic = 0xA1;
constexpr int VcpColorMode = 0xDC;
constexpr int VcpEcoLocking = 0xD6;
// How long resetMonitor() lets the monitor work on the reset before the locks are read again.
constexpr qint64 ResetLocksDelayMs = 5000;

// The colour mode that the monitor held when the end cut the write of another one, and those
// asked (LvUnwrittenValues::Record).
const QString UnwrittenColorModeKey = QStringLiteral("ColorMode/unwritten");
// The same of an older layout: the held mode only.
const QString OldUnwrittenColorModeKey = QStringLiteral("ColorMode/unwrittenHeld");

// Keys of a backup that stay local on import.
const QStringList &localKeyParts()
{
    // What the last end left unwritten is of this monitor as it was here.
    static const QStringList parts{QStringLiteral("nickName"), QStringLiteral("dataCollection"),
        QStringLiteral("panelName"), QStringLiteral("packageVersion"), QStringLiteral("Unwritten"),
        QStringLiteral("unwritten")};
    return parts;
}

// A part may stand anywhere in the key, and case counts. "hdr/dataCollection/startTime" contains
// "dataCollection" and stays local, while "ColorMode/mode" contains none of the parts and comes
// from the backup.
bool isLocalKey(const QString &key)
{
    for (const QString &part : localKeyParts()) {
        if (key.contains(part))
            return true;
    }
    return false;
}

// A quit signal ends the wait within a poll: the constructor's reads wait here too.
void sleepScaled(qint64 ms)
{
    // A wait of 50 ms sleeps in slices of about 20, 20 and 10 ms, checking for the quit signal
    // before each. With a delay scale of 0 the deadline has passed at once and nothing sleeps.
    constexpr qint64 PollMs = 20;
    QDeadlineTimer until(LvMonitorModel::scaledDelay(ms));
    for (qint64 left = until.remainingTime(); left > 0 && !MonitorModel::isCutForQuitSignal();
         left = until.remainingTime())
        QThread::msleep(static_cast<unsigned long>(qMin(left, PollMs)));
}

// The second byte of VCP 0xC9 (the first is the major version), up to three tries.
bool readFirmware(MonitorModel &bus, int &version)
{
    // `version` is set on success alone; after three failed tries the caller's value is left as it
    // was.
    for (int attempt = 0; attempt < FirmwareTries; ++attempt) {
        int first = 0;
        int second = 0;
        if (bus.getFirmwareVersion(first, second)) {
            qInfo().noquote() << "[LvMonitorModel] get firmware version:"
                              << QStringLiteral("%1.%2").arg(first).arg(second);
            version = second;
            return true;
        }
    }
    return false;
}

// VCP 0xC2: the index written, then the character at it read, up to the first 0.
bool readPanelName(MonitorModel &bus, QString &name)
{
    // On a failed write or read the result is false, but the characters read so far stay in
    // `name`; a caller that needs a whole name must check the result.
    name.clear();
    bool ok = true;
    for (int i = 0; i < PanelNameMaxLength; ++i) {
        int value = 0;
        if (!bus.setVCP(VcpPanelName, i, 0)) {
            ok = false;
            break;
        }
        // Time for the monitor to put the character of the new index in place before it is read
        // back from the same code.
        sleepScaled(PanelNameStepMs);
        if (!bus.getVCP(VcpPanelName, value)) {
            ok = false;
            break;
        }
        if (value == 0)
            break;
        name.append(QChar(char16_t(value & 0xFFFF)));
    }
    qInfo().noquote() << "[LvMonitorModel] get panel name:" << name;
    return ok;
}

// Has to follow the layout of monitorKey(), because it looks up the name that a model stored
// through setMonitorSetting() before any model for this info exists.
QString panelNameKey(const MonitorInfoPtr &info)
{
    return QStringLiteral("%1/%2/panelName").arg(info->modelName(), info->serialNumber());
}

// What readStartupValues found for one monitor, until a model takes it. A read that was tried
// stands, failed or not: the model would only have tried the same.
struct StartupValues
{
    // Weak, so that a kept entry does not prolong the life of the info, and so that
    // takeStartupValues() can tell a dead info from a new one at the same address.
    QWeakPointer<MonitorInfo> info;
    bool firmwareTried = false;
    int firmwareVersion = 0;
    // Stays false when a stored name made the read needless, which differs from a read that was
    // tried and left the name empty.
    bool panelNameTried = false;
    QString panelName;
};

struct StartupStore
{
    // Guards `values`, which readStartupValues() fills on a worker while a constructor may be
    // taking its entry on another thread.
    QMutex mutex;
    QHash<const MonitorInfo *, StartupValues> values;
};

StartupStore &startupStore()
{
    // A function-local static, so its first use from two threads at once still constructs a single
    // store.
    static StartupStore store;
    return store;
}

// The values kept for this info, removed from the store; an empty set when there are none.
StartupValues takeStartupValues(const MonitorInfoPtr &info)
{
    StartupStore &store = startupStore();
    QMutexLocker lock(&store.mutex);
    const auto it = store.values.constFind(info.data());
    if (it == store.values.cend())
        return {};
    StartupValues found = *it;
    store.values.erase(it);
    // The hash is keyed by raw address, and a new info can be allocated where an old one was
    // freed. The weak pointer of the old one then compares as null, and its values are dropped
    // instead of being taken for another monitor's.
    return found.info == info ? found : StartupValues();
}

// The connector-like id is what sets the built-in case apart here, as there is no real monitor to
// ask.
MonitorInfoPtr infoWithoutMonitor(const QString &modelName, bool builtIn)
{
    MonitorInfoPtr info(new MonitorInfo);
    info->setModelName(modelName);
    if (builtIn)
        info->setOsMonitorID(QStringLiteral("eDP-1"));
    return info;
}

} // namespace

// Blocks the calling thread while firmware version and panel name are read, unless
// readStartupValues() ran for the same info before. The order of the body matters: name facts
// precede the default nickname, schema switches precede the lock sync, and the serial number
// precedes the settings.
LvMonitorModel::LvMonitorModel(QObject *parent, MonitorInfoPtr info, NodeCreator creator)
    : MonitorModel(parent, info, creator ? creator : _lvNodeCreator)
    , d(std::make_unique<LvMonitorModelPrivate>(this))
{
    // HDR changes settle before the monitor reports its colour mode.
    connect(
        this, &MonitorModel::isHDRChanged, this,
        [this] {
            // The connection is direct, so this runs on the emitting thread and does no more than
            // post. The colour read happens later on the queue, hence syncColorMode(false), which
            // runs in place.
            d->queue->postLater(
                nullptr, QString(), scaledDelay(HdrSyncDelayMs), [this] { syncColorMode(false); });
        },
        Qt::DirectConnection);
    d->actionCoordinator = new LvActionCoordinator(this);
    d->isModelBuiltIn = LvPlatform::isBuiltInMonitor(info);
    d->autoSync = !LvUtils::isToolApp();
    d->genericName = genericNameExpression().match(modelName()).hasMatch();
    // Needs isModelBuiltIn and genericName from the lines above, since they choose the base of the
    // name.
    updateDefaultNickName();
    if (handleUpdateable())
        qWarning().noquote() << "[LvMonitorModel] handle need update" << this << modelName();
    // These switches decide which lock codes syncLocks() may read and the setters may write, so
    // they are settled before the first lock sync is posted.
    MonitorModel::readSchemaExt([this](const QByteArray &ext) {
        d->erpLot5Enable = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("ErpLot5"));
        d->celLockEnable = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("CelLock"));
        d->ecoLockingEnable = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("EcoLocking"));
    });
    // Must come before loadMonitorSettings(): the serial number is part of the settings key, and
    // without it another group would be read.
    d->serialNumber = getSerialNumber();
    if (!LvUtils::isToolApp())
        loadMonitorSettings();

    if (isModelSupported()) {
        // Read ahead on a worker when the context could (readStartupValues), else here on the
        // queue while this thread waits.
        const StartupValues ahead = takeStartupValues(info);
        // A failed read ahead counts too and leaves version 0; trying again here would hold up
        // this thread for three more attempts.
        if (ahead.firmwareTried) {
            d->firmwareVersion = ahead.firmwareVersion;
        } else {
            d->queue->sync(nullptr, [this] {
                int version = 0;
                if (readFirmware(*this, version))
                    d->firmwareVersion = version;
            });
        }
        // A name from the settings wins over both kinds of read. When the read ahead found no
        // name, the panel name stays empty and nothing is stored, so a later start tries again.
        if (d->panelName.isEmpty() && ahead.panelNameTried) {
            if (!ahead.panelName.isEmpty()) {
                d->panelName = ahead.panelName;
                setMonitorSetting(QStringLiteral("panelName"), ahead.panelName);
            }
        } else if (d->panelName.isEmpty()) {
            d->queue->sync(nullptr, [this] {
                QString name;
                // A name cut short by a bus error gives false and is neither held nor stored;
                // otherwise the fragment would be taken as the stored name from then on.
                if (getPanelName(name)) {
                    d->panelName = name;
                    setMonitorSetting(QStringLiteral("panelName"), name);
                }
            });
        }
        qInfo().noquote() << "[LvMonitorModel] panel name:" << d->panelName;
        // Posted without waiting, so the lock getters may still give their initial values when the
        // constructor returns.
        d->queue->post(nullptr, QString(), [this] { syncLocks(); });
    }

    if (QCoreApplication *app = QCoreApplication::instance()) {
        // Closes the HDR period that is still open at quit, so that its start time does not remain
        // in the settings and stretch into the next run.
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (isHDR())
                fireHdrChangedEvent(false, LvDataCollection::SOURCE_EXIT);
        });
    }
}

// For a model with no monitor behind it: the info carries a name and, if built in, an id.
LvMonitorModel::LvMonitorModel(const QString &modelName, bool builtIn, QObject *parent)
    : LvMonitorModel(parent, infoWithoutMonitor(modelName, builtIn))
{ }

LvMonitorModel::~LvMonitorModel()
{
    // Tasks due now still run (they may use this model); the rest goes unrun.
    d->queue->sync(nullptr, {});
    // A walk posts its next step from the step that runs, which may be past that barrier. From
    // here every step and periodic cycle is a no-op; the queue is emptied and passed twice, so
    // that no task still uses this model's members, and holds its locks, when they go.
    d->aboutToDestroy = true;
    // In the first pass the sync lets the running step finish, and that step may still have posted
    // a successor after removeAll(). The second pass removes that one or sees it end as a no-op.
    for (int pass = 0; pass < 2; ++pass) {
        d->queue->removeAll(true);
        d->queue->sync(nullptr, {});
    }
}

void LvMonitorModel::setDelayScale(double scale)
{
    // A negative scale becomes 0, which means no waiting at all.
    delayScale = qMax(0.0, scale);
}

qint64 LvMonitorModel::scaledDelay(qint64 ms)
{
    // With a scale of 0.1 the 2500 ms after an HDR change become 250 ms; with 0 the result is 0.
    return qRound64(double(ms) * delayScale.load());
}

// ---- Modules and set-up ----

void LvMonitorModel::registerModule(LvModelModuleInterface *module)
{
    // The order of registration is the order of loading, applying and syncing. The list has no
    // lock and the queue's tasks read it, so modules are to be registered before initialSync() or
    // the periodic sync starts.
    d->modules.append(module);
}

QList<LvModelModuleInterface *> LvMonitorModel::modules() const
{
    return d->modules;
}

// Hands the schema extension to modules already registered; one registered later gets nothing from
// this call.
void LvMonitorModel::readModuleSchemaExt()
{
    MonitorModel::readSchemaExt([this](const QByteArray &ext) {
        for (LvModelModuleInterface *module : std::as_const(d->modules))
            module->readSchemaExt(ext);
    });
}

void LvMonitorModel::registerModuleShortcuts()
{
    for (LvModelModuleInterface *module : std::as_const(d->modules))
        module->registerShortcutActions();
}

// Used at set-up and again after an import, so a module's three loaders have to cope with being
// called more than once.
void LvMonitorModel::loadModuleSettings()
{
    for (LvModelModuleInterface *module : std::as_const(d->modules)) {
        module->loadFocusActions();
        module->loadFlowActions();
        module->loadSettings();
    }
}

void LvMonitorModel::applyModuleValues()
{
    // Posted ahead of the modules' values, so that the stored colour mode is written before the
    // values that are to hold under it.
    if (isModelSupported())
        d->queue->post(nullptr, QString(), [this] { applyColorMode(); });
    for (LvModelModuleInterface *module : std::as_const(d->modules)) {
        d->queue->post(this, QString(), [this, module] {
            module->applyValues();
            // The skip mark has to last until its module has applied its values, so it is cleared
            // in the same task and not after the loop, which merely posts.
            setSkipApplyValuesWithLaunchTime(module, false);
        });
    }
    // Emitted right after posting; the values may not have reached the monitor yet.
    Q_EMIT widgetsChanged();
}

void LvMonitorModel::checkFirstConnected(const QString &packageVersion)
{
    const QString stored
        = monitorSetting(QStringLiteral("packageVersion"), QStringLiteral("0.0.0.0")).toString();
    if (QVersionNumber::compare(
            QVersionNumber::fromString(stored), QVersionNumber::fromString(packageVersion))
        != 0) {
        setFirstTimeConnected(true);
    }
    setMonitorSetting(QStringLiteral("packageVersion"), packageVersion);
}

bool LvMonitorModel::isFirstTimeConnected() const
{
    return d->firstTimeConnected;
}

void LvMonitorModel::setFirstTimeConnected(bool firstTime)
{
    d->firstTimeConnected = firstTime;
}

// Posts the first reading of the monitor: colour mode, then the modules, then a closing task that
// reports completion. It returns before any of that has run, so callers wait for
// initialSyncCompleted().
void LvMonitorModel::initialSync()
{
    qInfo().noquote() << "[LvMonitorModel] initialSync:" << modelName();
    d->initialSyncStatus = InitialSyncSyncing;
    // The old layout names the held mode but not the one asked for, so there is nothing in it to
    // restore.
    if (hasMonitorSetting(OldUnwrittenColorModeKey))
        removeMonitorSetting(OldUnwrittenColorModeKey);
    QVariant unwritten = monitorSetting(UnwrittenColorModeKey);
    // A value in another form cannot be restored. It is logged and removed, and the start goes on
    // as if nothing had been left unwritten.
    if (unwritten.isValid() && !LvUnwrittenValues::isRecord(unwritten)) {
        LvUnwrittenValues::logInvalid(QStringLiteral("ColorMode"), unwritten.toString());
        removeMonitorSetting(UnwrittenColorModeKey);
        unwritten.clear();
    }
    if (isModelSupported() && unwritten.isValid()) {
        // The mode that the last end kept without writing it, unless the monitor changed since.
        d->queue->post(nullptr, QString(), [this, unwritten] {
            // Called when the restore needs it, so it gives the mode held at that moment and not
            // the one from before the sync.
            const auto name = [this] {
                const LvVCPNode *mode = d->colorMode;
                return mode ? mode->name() : QString();
            };
            LvUnwrittenValues::Target target;
            target.owner = this;
            target.read = name;
            target.text = [this](const QVariant &id) { return colorModeName(colorModes(), id); };
            // Records carry a scale beside each value. A mode's name means the same at any time,
            // so it serves as its own scale, just as cutWrites() stores it.
            target.scale = [](const QString &mode) { return mode; };
            target.set = [this](const QString &mode) { setColorMode(getColorModeByName(mode)); };
            // The name comes from an earlier run, and the monitor's present list of modes may lack
            // it.
            target.valid
                = [this](const QString &mode) { return getColorModeByName(mode) != nullptr; };
            // runColorSync() returns nothing, so a successful read shows in the counter: 7 before
            // and 8 after means the held mode is fresh, while 7 and 7 means that the monitor did
            // not answer and the held mode is only the stored one.
            const quint64 readsBefore = succeededReads(VcpColorMode);
            runColorSync();
            LvUnwrittenValues::restore(this, QStringLiteral("ColorMode"), target,
                LvUnwrittenValues::Record::fromMap(unwritten),
                succeededReads(VcpColorMode) != readsBefore,
                [this] { removeMonitorSetting(UnwrittenColorModeKey); });
        });
    } else if (isModelSupported()) {
        syncColorMode(true);
    }
    for (LvModelModuleInterface *module : std::as_const(d->modules)) {
        d->queue->post(nullptr, QString(), [this, module] {
            // Checked when the task runs, since the end may have begun after it was posted.
            if (!d->aboutToDestroy)
                module->forceSyncHardwareState(false);
        });
    }
    // Posted last, so it follows the colour and module tasks above. Events sent by those still see
    // isFirstTimeConnected() as it was.
    d->queue->post(nullptr, QString(), [this] {
        firstLaunchDataCollectionEvent();
        // A first connection lasts until every initial-sync task has reported under it.
        setFirstTimeConnected(false);
        d->initialSyncStatus = InitialSyncCompleted;
        Q_EMIT initialSyncCompleted();
    });
}

LvMonitorModel::InitialSyncStatus LvMonitorModel::initialSyncStatus() const
{
    return InitialSyncStatus(d->initialSyncStatus.load());
}

// Starts a cycle that keeps itself going: the posted task calls this method again at its end. The
// period runs from one cycle's task to the next, whether or not the walk it posted has finished.
void LvMonitorModel::syncMonitorPeriodically()
{
    d->queue->postUniqueLater(
        this, QStringLiteral("syncMonitorPeriodically"), scaledDelay(SyncPeriodMs), [this] {
            // Returning before the call at the end is what stops the cycle.
            if (d->aboutToDestroy)
                return;
            if (isModelSupported() && d->syncCurrentColorMode)
                syncColorMode(true);
            // exchange() tests and claims the walk in one step. The flag stays set over all the
            // steps of the walk until syncModule() clears it.
            if (d->walkRunning.exchange(true)) {
                // A slow monitor: its queue must not grow by one walk per cycle.
                qInfo().noquote() << "[LvMonitorModel] previous sync still running, skip:"
                                  << modelName();
            } else {
                d->queue->post(this, QString(), [this] { syncModule(0); });
            }
            syncMonitorPeriodically();
        });
}

// One step of the walk. With three modules, the tasks for index 0, 1 and 2 each post the next, and
// index 3 finds no module and ends the walk. Separate tasks, instead of a loop, let queued writes
// get in between two modules.
void LvMonitorModel::syncModule(int index)
{
    // The regular end and the early one both pass here, so that the flag is cleared and a later
    // cycle can start a walk.
    if (d->aboutToDestroy || index < 0 || index >= d->modules.size()) {
        d->walkRunning = false;
        return;
    }
    LvModelModuleInterface *module = d->modules.at(index);
    // The override lets a module take part in the walk even when its own syncEnable() says no.
    if (module->syncEnableOverride() || module->syncEnable()) {
        LvUnwrittenValues::syncAndRestore(
            module, [this, module] { return runBatch(module->syncPeriodically()); });
    }
    d->queue->post(this, QString(), [this, index] { syncModule(index + 1); });
}

// Runs the batch to its end on the calling thread, takes ownership of it and returns false if it
// was aborted on the way. A null batch means there was nothing to sync and counts as whole.
bool LvMonitorModel::runBatch(LvSyncTasks *batch)
{
    if (!batch)
        return true;
    // A forced sync may run inside another batch's task: the outer one is running again after.
    LvSyncTasks *outer = nullptr;
    {
        QMutexLocker lock(&d->batchMutex);
        // The lock covers the swap alone and not start(), so that a setter on another thread can
        // reach the running batch and abort it.
        outer = std::exchange(d->runningBatch, batch);
    }
    batch->start();
    {
        QMutexLocker lock(&d->batchMutex);
        d->runningBatch = outer;
    }
    // Read before the batch is given up for deletion.
    const bool whole = !batch->isAborted();
    batch->deleteLater();
    return whole;
}

// ---- Queue and writes ----

QSharedPointer<XDispatch> LvMonitorModel::dispatch() const
{
    return d->queue;
}

// The task is queued before the batch is aborted, so it is already waiting when the batch lets go
// of the queue.
void LvMonitorModel::postUniqueAtFront(
    QObject *owner, const QString &key, std::function<void()> task)
{
    d->writes.post(owner, key, LvMonitorModelPrivate::writePath(std::move(task)));
    d->abortBatch();
}

// As the setters here use them: `write` sends the value and tells whether it succeeded, `commit`
// updates the held state and settings, `changed` emits the signal, and `keep` stores a value that
// the end left unwritten. A setter with nothing to do for one of them passes an empty function.
void LvMonitorModel::postWrite(QObject *owner, const QString &key, const QVariant &value,
    std::function<bool()> write, std::function<void()> commit, std::function<void()> changed,
    std::function<void()> keep)
{
    using Private = LvMonitorModelPrivate;
    d->writes.postWrite(owner, key, value, Private::writePath(std::move(write)),
        Private::writePath(std::move(commit)), Private::writePath(std::move(changed)),
        Private::writePath(std::move(keep)));
    // A value taken as the monitor's is no write: the sync in flight goes on.
    if (!LvWriteQueue::isTaken(owner, key))
        d->abortBatch();
}

// Unlike postWrite(), this stops the batch in flight before it hands the write over.
void LvMonitorModel::sendWrite(QObject *owner, const QString &key, const QVariant &value,
    std::function<bool()> write, std::function<void()> commit, std::function<void()> changed,
    std::function<void()> keep)
{
    using Private = LvMonitorModelPrivate;
    if (!LvWriteQueue::isTaken(owner, key))
        d->abortBatch();
    d->writes.sendWrite(owner, key, value, Private::writePath(std::move(write)),
        Private::writePath(std::move(commit)), Private::writePath(std::move(changed)),
        Private::writePath(std::move(keep)));
}

// Setters pass the value they hold as `committed` and compare the answer with the new value, so
// that a request still waiting counts as the current state.
QVariant LvMonitorModel::requestedValue(
    QObject *owner, const QString &key, const QVariant &committed) const
{
    return d->writes.requestedValue(owner, key, committed);
}

quint64 LvMonitorModel::askedWrites(QObject *owner, const QString &key) const
{
    return d->writes.askedWrites(owner, key);
}

void LvMonitorModel::takeValue(QObject *owner, const QString &key, const std::function<void()> &set)
{
    d->writes.takeValue(owner, key, set);
}

void LvMonitorModel::setAboutToDestroy(bool aboutToDestroy)
{
    // Without this check a repeated call would set the bus interrupt again, although the state
    // does not change.
    if (d->aboutToDestroy == aboutToDestroy)
        return;
    setInterrupt(aboutToDestroy);
    markAboutToDestroy(aboutToDestroy);
}

// Sets the flag without touching the bus interrupt, which endWork() relies on to let pending
// writes go through. exchange() makes sure that of two simultaneous callers one emits the signal;
// going back to false emits nothing.
void LvMonitorModel::markAboutToDestroy(bool aboutToDestroy)
{
    if (d->aboutToDestroy.exchange(aboutToDestroy) == aboutToDestroy)
        return;
    if (aboutToDestroy) {
        qInfo().noquote() << "[LvMonitorModel] about to destroy:" << modelName();
        Q_EMIT aboutToBeDestroyed();
    }
}

// Begins the end without cutting writes: no new ones are taken, the reads stop and the running
// batch is aborted. waitForWrites() then gives the pending writes their time, and cutWrites()
// deals with those that are left.
void LvMonitorModel::endWork()
{
    {
        // A store that is under way holds this lock, so it finishes before `ending` is set, and
        // the next one sees the flag.
        QMutexLocker lock(&d->storeMutex);
        d->ending = true;
    }
    // The reads stop, in flight too; the writes, and the reads a write needs, go on.
    setReadInterrupt(true);
    markAboutToDestroy(true);
    d->writes.close();
    d->queue->close();
    d->abortBatch();
}

bool LvMonitorModel::waitForWrites(QDeadlineTimer deadline)
{
    return d->writes.waitForWrites(deadline);
}

// For when the time for writes is over. It collects the unwritten ones, stores them for the next
// start, and last of all interrupts the bus as a whole, writes included.
void LvMonitorModel::cutWrites()
{
    const QList<LvWriteQueue::Kept> kept = d->writes.keepUnwritten();
    // The colour mode is the model's own: the modes asked go beside the one the monitor held.
    LvUnwrittenValues::Record mode;
    for (const LvWriteQueue::Kept &write : kept) {
        // The list holds the writes of all owners; just the model's own colour mode requests
        // belong in this record.
        if (write.owner != this || write.key != QLatin1String("setColorMode"))
            continue;
        // The kept value is a node's address, so it is turned into a name while the nodes still
        // exist.
        const QString name = colorModeName(colorModes(), write.value);
        if (!name.isEmpty())
            mode.asked << name;
    }
    // A record needs both sides: at the next start the held mode shows whether the monitor was
    // changed in the meantime, and the asked ones say what to write.
    if (const LvVCPNode *held = d->colorMode; held && !mode.asked.isEmpty()) {
        mode.key = QStringLiteral("setColorMode");
        mode.held = held->name();
        mode.heldScale = mode.held;
        mode.askedScale = mode.asked;
        qInfo().noquote() << "[LvMonitorModel] not written at the end, for the next start:"
                          << "ColorMode" << mode.asked.join(u',') << "held" << mode.held
                          << modelName();
        setMonitorSetting(UnwrittenColorModeKey, mode.toMap());
    }
    // Gets the full list, with `this` to tell the model's own entries from those of the modules.
    LvUnwrittenValues::remember(this, kept);
    setInterrupt(true);
}

bool LvMonitorModel::isAboutToDestroy() const
{
    return d->aboutToDestroy;
}

// False in the tool application. loadSettingsEnabled() answers from the same flag, so the two
// cannot differ.
bool LvMonitorModel::autoSyncEnabled() const
{
    return d->autoSync;
}

bool LvMonitorModel::loadSettingsEnabled() const
{
    return d->autoSync;
}

// A package can be assigned once; a later call is refused with a warning, even for the same
// package.
void LvMonitorModel::setPackage(LvPackage *package)
{
    if (d->package) {
        qWarning().noquote() << "[LvMonitorModel] try to assign another package, abort";
        return;
    }
    d->package = package;
    updateWidgets();
}

LvPackage *LvMonitorModel::package() const
{
    return d->package;
}

// Emits on a real change alone, also when two threads set the same value at once.
void LvMonitorModel::setCurrentModel(bool current)
{
    if (d->isCurrentModel.exchange(current) != current)
        Q_EMIT isCurrentModelChanged();
}

bool LvMonitorModel::isCurrentModel() const
{
    return d->isCurrentModel;
}

// ---- Monitor facts ----

bool LvMonitorModel::isModelBuiltIn() const
{
    return d->isModelBuiltIn;
}

QString LvMonitorModel::serialNumber() const
{
    return d->serialNumber;
}

QString LvMonitorModel::panelName() const
{
    return d->panelName;
}

int LvMonitorModel::firmwareVersion() const
{
    return d->firmwareVersion;
}

// Talks to the bus on the calling thread and waits up to 19 times 50 ms, about a second, besides
// the transfers. Call it from a queue task, as the constructor does.
bool LvMonitorModel::getPanelName(QString &name)
{
    return readPanelName(*this, name);
}

// Meant for a worker thread, before the model for this info is constructed. The results wait in
// the store until that constructor takes them, which works only with the very same info object.
void LvMonitorModel::readStartupValues(
    const MonitorInfoPtr &info, const std::function<void(MonitorModel *)> &busChanged)
{
    if (!info)
        return;
    // A model of its own, for its own support check and a caller that can be interrupted.
    MonitorModel bus(nullptr, info);
    // Nothing is stored for an unsupported monitor; the constructor skips these reads for it as
    // well.
    if (!bus.isModelSupported())
        return;
    // Gives the caller the bus so that it can interrupt the reads from outside.
    if (busChanged)
        busChanged(&bus);
    StartupValues values;
    values.info = info;
    values.firmwareTried = true;
    // The result is not needed: after a failure the version remains 0, and firmwareTried tells the
    // constructor not to read again.
    readFirmware(bus, values.firmwareVersion);
    // A stored name is taken by the model itself; the tool application stores none.
    const QString stored
        = LvUtils::isToolApp() ? QString() : QSettings().value(panelNameKey(info)).toString();
    if (stored.isEmpty()) {
        values.panelNameTried = true;
        QString name;
        if (readPanelName(bus, name))
            values.panelName = name;
    }
    // Withdraws the pointer while `bus` still exists; it is a local object and goes when this
    // method returns.
    if (busChanged)
        busChanged(nullptr);

    // Locked only after the slow bus reads, so that a constructor taking its own values does not
    // wait for another monitor.
    StartupStore &store = startupStore();
    QMutexLocker lock(&store.mutex);
    // Values of monitors whose info is gone were never taken.
    store.values.removeIf([](const auto &entry) { return entry.value().info.isNull(); });
    store.values.insert(info.data(), values);
}

// Any successful answer proves that the channel works; the value itself is not used. This is a bus
// read on the calling thread.
bool LvMonitorModel::isVcpChannelEnabled()
{
    int value = 0;
    return getVCP(VcpVersion, value);
}

bool LvMonitorModel::erpLot5Enable() const
{
    return d->erpLot5Enable;
}

bool LvMonitorModel::celLockEnable() const
{
    return d->celLockEnable;
}

bool LvMonitorModel::ecoLockingEnable() const
{
    return d->ecoLockingEnable;
}

bool LvMonitorModel::osdLocked() const
{
    return d->osdLocked;
}

bool LvMonitorModel::osdVcpLocked() const
{
    return d->osdVcpLocked;
}

bool LvMonitorModel::ecoLockingPaused() const
{
    return d->ecoLockingPaused;
}

// ---- Colour modes ----

LvVCPNode *LvMonitorModel::colorMode() const
{
    return d->colorMode;
}

bool LvMonitorModel::syncCurrentColorMode() const
{
    return d->syncCurrentColorMode;
}

// Switches the colour mode read of the periodic cycle on or off; direct calls of syncColorMode()
// are not affected.
void LvMonitorModel::setSyncCurrentColorMode(bool sync)
{
    if (d->syncCurrentColorMode.exchange(sync) != sync)
        Q_EMIT syncCurrentColorModeChanged();
}

// True means "put it on the queue", for callers outside it. False runs the bus read right here,
// for code that is already in a queue task.
void LvMonitorModel::syncColorMode(bool inDispatch)
{
    if (inDispatch) {
        d->queue->postUnique(this, QStringLiteral("syncColorMode"), [this] { runColorSync(); });
        return;
    }
    runColorSync();
}

// initForceSyncConnections() looks this method up by the text "syncColorModeInDispatch()". After a
// rename or a new parameter the lookup would fail and the connections would be left out without a
// message.
void LvMonitorModel::syncColorModeInDispatch()
{
    syncColorMode(true);
}

QList<LvVCPNode *> LvMonitorModel::colorModes() const
{
    return vcpnodeList_cast<LvVCPNode>(colorModeList());
}

LvVCPNode *LvMonitorModel::getColorModeByName(const QString &name) const
{
    const QList<LvVCPNode *> nodes = colorModes();
    for (LvVCPNode *node : nodes) {
        if (node && node->name() == name)
            return node;
    }
    return nullptr;
}

// Returns at once; the write follows on the queue. Held mode, setting and event change together
// once it has succeeded. If the end cuts it off, the mode's name is stored all the same, so the
// settings hold what was asked for.
void LvMonitorModel::setColorMode(LvVCPNode *node)
{
    const QString key = QStringLiteral("setColorMode");
    // Compares with the mode asked for last, not just the one held: with A held and B still
    // waiting, a request for A must go through to undo B.
    if (!node || requestedValue(this, key, nodeId(d->colorMode)) == nodeId(node))
        return;
    LvDataCollection::TriggerSource source = LvDataCollection::SOURCE_USER;
    {
        // The source is settled now, because the module's mark may be gone by the time the write
        // has been committed.
        QMutexLocker lock(&d->setsMutex);
        for (LvModelModuleInterface *module : std::as_const(d->otherFunctionTrigger)) {
            if (module->settingSection() == QLatin1String("Brightness"))
                source = LvDataCollection::SOURCE_OTHER_FUNCTION;
        }
    }
    postWrite(
        this, key, nodeId(node),
        [this, node] {
            qInfo().noquote() << "[LvMonitorModel] setColorMode:" << node->name();
            // Looked up when the write runs, since a write ahead of it may have changed the mode
            // after this one was requested.
            const LvVCPNode *current = d->colorMode;
            return d->writeColorMode(node, current && current->isHdr());
        },
        [this, node, source] {
            d->colorMode = node;
            setMonitorSetting(QStringLiteral("ColorMode/mode"), node->name());
            fireColorModeEvent(node->name(), source);
        },
        [this] { Q_EMIT colorModeChanged(); },
        [this, node] { setMonitorSetting(QStringLiteral("ColorMode/mode"), node->name()); });
}

// Changes nothing held here; the effects of the reset come in with later syncs.
void LvMonitorModel::resetCurrentColorMode()
{
    postUniqueAtFront(this, QStringLiteral("resetCurrentColorMode"), [this] {
        qInfo().noquote() << "[LvMonitorModel] resetCurrentColorMode";
        setVCP(VcpResetColorMode, 1, 0);
    });
}

// Reads the mode from the bus on the calling thread, so it belongs in a queue task. It compares
// the answer with the known nodes and takes over the first that fits.
void LvMonitorModel::runColorSync()
{
    qInfo().noquote() << "[LvMonitorModel] sync color mode:" << modelName();
    int code = 0;
    int shCode = 0;
    // A failed read keeps the held mode, yet colorModeSynchronized is still emitted, so that
    // whoever waits for the end of the sync is not left waiting.
    if (!getColorMode(code, shCode)) {
        Q_EMIT colorModeSynchronized();
        return;
    }
    LvVCPNode *match = nullptr;
    const QList<LvVCPNode *> nodes = colorModes();
    for (LvVCPNode *node : nodes) {
        if (!node)
            continue;
        // A Lumex node answers to two pairs of codes. With normal pair 5/0 and Lumex pair 9/1, a
        // report of 9/1 matches through the second and sets HDR, while 5/0 matches as normal and
        // clears it.
        const bool normal = node->code() == code && node->SHCode() == shCode;
        if (node->isLumex()) {
            if (normal || (node->lumexCode() == code && node->lumexSHCode() == shCode)) {
                match = node;
                node->setHdr(!normal);
                break;
            }
        } else if (normal) {
            match = node;
            // Here the mode code does not tell whether HDR is active, so a second read asks for
            // it. If that read fails, the node counts as not HDR.
            if (node->isHdrDynamic()) {
                int value = 0;
                node->setHdr(getVCP(VcpHdrDynamic, value) && value == 1);
            }
            break;
        }
    }
    // A report that fits no node leaves `match` null, and the held mode stays. A mere change of
    // the node's HDR flag is not a change of mode.
    const bool changed = match && match != d->colorMode;
    if (changed) {
        qInfo().noquote() << "[LvMonitorModel] sync color mode changed:" << match->name();
        d->colorMode = match;
        setMonitorSetting(QStringLiteral("ColorMode/mode"), match->name());
        Q_EMIT colorModeChanged();
    }
    // A sync that found nothing new reports nothing, period after period.
    if (LvVCPNode *current = d->colorMode; current && isFirstTimeConnected())
        fireColorModeEvent(current->name(), LvDataCollection::SOURCE_FIRST_LAUNCH);
    else if (changed)
        fireColorModeEvent(match->name(), LvDataCollection::SOURCE_SYNC);
    Q_EMIT colorModeSynchronized();
}

// Writes the held mode, usually the one loaded from the settings. It runs inside a queue task, so
// it writes directly and does not go through postWrite().
void LvMonitorModel::applyColorMode()
{
    LvVCPNode *node = d->colorMode;
    if (!node)
        return;
    qInfo().noquote() << "[LvMonitorModel] apply color mode" << node->name();
    d->writeColorMode(node, isHDR());
    Q_EMIT colorModeChanged();
    fireColorModeEvent(node->name(), LvDataCollection::SOURCE_RESTORE);
}

void LvMonitorModel::fireColorModeEvent(const QString &name, LvTriggerSource::TriggerSource source)
{
    fireModelEvent(LvDataCollection::ACT_COLOR_MODE, name, source);
}

// Switching on stores the start time, and switching off reads and removes it to report the period.
// The time lives in the settings and not in memory, so the period survives a restart without a
// proper exit.
void LvMonitorModel::fireHdrChangedEvent(bool state, LvTriggerSource::TriggerSource source)
{
    const QString key = QStringLiteral("hdr/dataCollection/startTime");
    QDateTime start;
    bool sinceLaunch = false;
    if (state) {
        // A second "on" without an "off" keeps the earlier start, so the period is not shortened.
        if (!hasMonitorSetting(key))
            setMonitorSetting(key, QDateTime::currentDateTime());
    } else {
        start = monitorSetting(key).toDateTime();
        // Without a stored start the beginning of the period is unknown, and the event is marked
        // as counted from launch.
        sinceLaunch = !start.isValid();
        removeMonitorSetting(key);
    }
    LvDataCollection *analytics = LvDataCollection::instance();
    LvDataCollection::LvCustomDimensions dimensions = analytics->createCustomDimensions();
    LvDataCollection::addColorMode(colorMode(), dimensions);
    analytics->fireOnOffEvent({dataCollectionMonitorName()}, LvDataCollection::ACT_HDR, state,
        start, source, dimensions, sinceLaunch);
}

// ---- Locks ----

void LvMonitorModel::syncLocks()
{
    // Reused for the three reads below. In each condition the read comes before the comparison, so
    // after a failed read the variable is not looked at.
    bool locked = false;
    if (getOsdLock(locked) && locked != d->osdLocked) {
        d->osdLocked = locked;
        Q_EMIT osdLockedChanged();
    }
    // The switch is tested first, so a monitor without this lock is not asked for it.
    if (d->erpLot5Enable && getErpLot5Lock(locked) && locked != d->erpLot5Locked) {
        d->erpLot5Locked = locked;
        updateOsdVcpLocked();
    }
    if (d->celLockEnable && getCelLock(locked) && locked != d->celLocked) {
        d->celLocked = locked;
        updateOsdVcpLocked();
    }
}

void LvMonitorModel::setOsdLocked(bool locked)
{
    const QString key = QStringLiteral("setOsdLocked");
    // With the lock off and "on" still waiting to be written, a call with false differs from the
    // requested true and goes through; comparing with osdLocked alone would drop it and leave the
    // monitor locked.
    if (requestedValue(this, key, d->osdLocked.load()).toBool() == locked)
        return;
    postWrite(
        this, key, locked,
        [this, locked] {
            qInfo().noquote() << "[LvMonitorModel] set OSD lock:" << XS::formatBool(locked);
            return setOsdLock(locked, 0);
        },
        [this, locked] { d->osdLocked = locked; }, [this] { Q_EMIT osdLockedChanged(); }, {});
}

// One switch for two locks: it writes those that the schema enables, and does nothing when there
// are none.
void LvMonitorModel::setOsdVcpLocked(bool locked)
{
    const QString key = QStringLiteral("setOsdVcpLocked");
    if (!(d->erpLot5Enable || d->celLockEnable)
        || requestedValue(this, key, d->osdVcpLocked.load()).toBool() == locked) {
        return;
    }
    postWrite(
        this, key, locked,
        [this, locked] {
            qInfo().noquote() << "[LvMonitorModel] set OSD Vcp lock:" << XS::formatBool(locked);
            // The call stands before `&& ok`, so the second lock is attempted even if the first
            // failed. One failure makes the whole write fail, and then neither held lock is
            // updated.
            bool ok = true;
            if (d->erpLot5Enable)
                ok = setErpLot5Lock(locked, 0) && ok;
            if (d->celLockEnable)
                ok = setCelLock(locked, 0) && ok;
            return ok;
        },
        [this, locked] {
            if (d->erpLot5Enable)
                d->erpLot5Locked = locked;
            if (d->celLockEnable)
                d->celLocked = locked;
            // Derived again from the single locks, so that it follows the same rule as
            // updateOsdVcpLocked().
            d->osdVcpLocked = d->vcpLocked();
        },
        [this] { Q_EMIT osdVcpLockedChanged(); }, {});
}

void LvMonitorModel::updateOsdVcpLocked()
{
    const bool locked = d->vcpLocked();
    if (d->osdVcpLocked.exchange(locked) != locked)
        Q_EMIT osdVcpLockedChanged();
}

void LvMonitorModel::setEcolocking(bool on)
{
    if (!d->ecoLockingEnable)
        return;
    // The monitor alone keeps it: nothing to store, at the end neither.
    postWrite(this, QStringLiteral("setEcolocking"), on,
        [this, on] {
            // The code carries other bits besides the two changed here, so it is read first;
            // without a valid read there is nothing to merge into, and the write is given up.
            int value = 0;
            if (!getVCP(VcpEcoLocking, value))
                return false;
            qInfo().noquote() << "[LvMonitorModel] set Ecolocking status:" << XS::formatBool(on);
            // Clears bits 7 and 6, then sets one of them: 0x45 becomes 0x05 and then 0x85 for on,
            // or 0x45 again for off. The lower six bits are kept.
            return setVCP(VcpEcoLocking, (value & ~0xC0) | (on ? 0x80 : 0x40), 0);
        },
        {}, {}, {});
}

void LvMonitorModel::setEcoLockingPaused(bool paused)
{
    // The switch is tested first, so without the feature the flag is not changed at all. Nothing
    // is written to the monitor; the flag lives in the model.
    if (!d->ecoLockingEnable || d->ecoLockingPaused.exchange(paused) == paused)
        return;
    Q_EMIT ecoLockingPausedChanged();
}

void LvMonitorModel::resetMonitor()
{
    postUniqueAtFront(this, QStringLiteral("resetMonitor"), [this] {
        qInfo().noquote() << "[LvMonitorModel] resetMonitor:" << modelName();
        setVCP(VcpResetAll, 1, 0);
        // Keyed, and posted when the reset has been sent, so the wait counts from the write and
        // not from the request.
        d->queue->postUniqueLater(nullptr, QStringLiteral("syncLocks"),
            scaledDelay(ResetLocksDelayMs), [this] { syncLocks(); });
    });
}

// Decides whether a schema element applies to this monitor. PanelName is considered only together
// with MinFWVersion: without the latter the element applies, whatever panel it names.
bool LvMonitorModel::attributeConditionCheck(const QXmlStreamAttributes &attributes)
{
    if (!attributes.hasAttribute(QLatin1String("MinFWVersion")))
        return true;
    if (attributes.hasAttribute(QLatin1String("PanelName"))
        && attributes.value(QLatin1String("PanelName")) != d->panelName) {
        return false;
    }
    bool ok = false;
    // The text is read as decimal. "12" refuses firmware 9 and accepts 12; text that is no number
    // becomes 0, which firmware 0 already meets.
    int minimum = attributes.value(QLatin1String("MinFWVersion")).toString().toInt(&ok, 10);
    if (!ok)
        minimum = 0;
    return d->firmwareVersion >= minimum;
}

// The file is chosen by the class: "AbcMonitorModel" gives ":/schema/Abc_vcpDelay.xml".
// metaObject() is virtual, so while this class's own constructor runs it would still give "Lv"; a
// derived class has to call this from its own constructor or later.
void LvMonitorModel::readVcpDelays()
{
    const QString className = QString::fromLatin1(metaObject()->className());
    const QString prefix = className.left(className.indexOf(QLatin1String("MonitorModel")));
    const QString path = QStringLiteral(":/schema/%1_vcpDelay.xml").arg(prefix);
    XXmlInput input = XXmlInput::fromFile(path, XXmlInput::Bounds());
    // Having no such file is normal and passes silently; one that is present but refused is
    // logged.
    if (input.isAbsent())
        return;
    if (!input.isAccepted()) {
        qWarning().noquote() << "[LvMonitorModel] VCP delays refused:" << path << input.refusal();
        return;
    }
    QXmlStreamReader &reader = input.reader();
    if (!reader.readNextStartElement())
        return;
    while (reader.readNextStartElement()) {
        const QString name = reader.attributes().value(QLatin1String("Name")).toString();
        // Package entries apply to all models of the class prefix, Model entries to the one with
        // this exact name.
        const bool used = (reader.name() == QLatin1String("Package") && name == prefix)
            || (reader.name() == QLatin1String("Model") && name == modelName());
        if (!used) {
            // Moves past the children too; otherwise readNextStartElement() would go down into the
            // entry that was turned away.
            reader.skipCurrentElement();
            continue;
        }
        while (reader.readNextStartElement()) {
            // The code is hexadecimal with or without prefix, so "0x10" and "10" both give 16; the
            // delay is decimal. A bad entry is skipped and the rest of the file is still read.
            QString codeText = reader.attributes().value(QLatin1String("VcpCode")).toString();
            if (codeText.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
                codeText = codeText.mid(2);
            bool codeOk = false;
            bool delayOk = false;
            const int code = codeText.toInt(&codeOk, 16);
            const int delay
                = reader.attributes().value(QLatin1String("Delay")).toString().toInt(&delayOk, 10);
            if (codeOk && delayOk) {
                registerVcpExtraDelay(code, delay);
            } else {
                qWarning().noquote() << "[LvMonitorModel] bad VCP delay entry skipped:" << path
                                     << "line" << reader.lineNumber();
            }
            reader.skipCurrentElement();
        }
    }
}

// ---- Force-sync pairs and module sets ----

void LvMonitorModel::registerForceSyncPairs(
    QObject *sender, const QMetaMethod &signal, const QString &target)
{
    if (!sender || !signal.isValid() || target.isEmpty())
        return;
    QMutexLocker lock(&d->pairsMutex);
    // A multi hash, so several signals can force the sync of one target. Nothing is connected
    // before initForceSyncConnections().
    d->forceSyncPairs.insert(target, {sender, signal});
}

// Connects the collected pairs. Call it once, after the modules are registered: a target without a
// module is passed over silently, and a second call would connect everything twice.
void LvMonitorModel::initForceSyncConnections()
{
    QMultiHash<QString, QPair<QObject *, QMetaMethod>> pairs;
    {
        QMutexLocker lock(&d->pairsMutex);
        // Copied so that the lock is not held while connecting.
        pairs = d->forceSyncPairs;
    }
    const QMetaMethod colorSync = metaObject()->method(
        metaObject()->indexOfMethod(QMetaObject::normalizedSignature("syncColorModeInDispatch()")));
    const QMetaMethod forceSyncRequested
        = QMetaMethod::fromSignal(&LvModelModuleInterface::forceSyncRequested);
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
        QObject *sender = it->first;
        const QMetaMethod &signal = it->second;
        // The colour mode belongs to the model itself and not to a module, so its signal goes to
        // the model's own slot.
        if (it.key() == QLatin1String("ColorMode")) {
            if (colorSync.isValid())
                connect(sender, signal, this, colorSync, Qt::DirectConnection);
            continue;
        }
        for (LvModelModuleInterface *module : std::as_const(d->modules)) {
            if (LvUtils::className(module) == it.key()) {
                // Signal to signal and direct: the module's forceSyncRequested is emitted on the
                // thread of the sender's signal.
                connect(sender, signal, module, forceSyncRequested, Qt::DirectConnection);
                break;
            }
        }
    }
}

void LvMonitorModel::setForceSync(LvModelModuleInterface *module, const bool &value)
{
    d->mark(d->forceSync, module, value);
}

bool LvMonitorModel::isForceSync(LvModelModuleInterface *module) const
{
    return d->contains(d->forceSync, module);
}

// setColorMode() consults this mark to report a change as caused by another function and not by
// the user, so it has to be set before that call.
void LvMonitorModel::setOtherFunctionTrigger(LvModelModuleInterface *module, const bool &value)
{
    d->mark(d->otherFunctionTrigger, module, value);
}

bool LvMonitorModel::isOtherFunctionTrigger(LvModelModuleInterface *module) const
{
    return d->contains(d->otherFunctionTrigger, module);
}

void LvMonitorModel::setSkipApplyValuesWithLaunchTime(
    LvModelModuleInterface *module, const bool &value)
{
    d->mark(d->skipApplyValues, module, value);
}

bool LvMonitorModel::skipApplyValuesWithLaunchTime(LvModelModuleInterface *module) const
{
    return d->contains(d->skipApplyValues, module);
}

// ---- Per-monitor settings ----

QString LvMonitorModel::monitorKey(const QString &key) const
{
    // Gives for example "ModelX/123/ColorMode/mode". The three parts are filled in by one arg()
    // call, so a "%1" inside a name or serial number is not replaced again.
    return QStringLiteral("%1/%2/%3").arg(modelName(), d->serialNumber, key);
}

QVariant LvMonitorModel::monitorSetting(const QString &key, const QVariant &defaultValue) const
{
    // An empty key gives an invalid value, not the default.
    if (key.isEmpty())
        return QVariant();
    return QSettings().value(monitorKey(key), defaultValue);
}

void LvMonitorModel::setMonitorSetting(const QString &key, const QVariant &value)
{
    if (key.isEmpty() || LvUtils::isToolApp())
        return;
    // Once the end has begun, a read that answered just before must not put the monitor's older
    // value over the one the user asked for.
    QMutexLocker lock(&d->storeMutex);
    // Asked under the lock that endWork() takes to set `ending`, so the answer cannot change
    // between this check and the write below.
    if (!d->mayStore())
        return;
    QSettings settings;
    settings.setValue(monitorKey(key), value);
    XEnvironment::saveSettings(settings);
}

bool LvMonitorModel::hasMonitorSetting(const QString &key) const
{
    if (key.isEmpty())
        return false;
    return QSettings().contains(monitorKey(key));
}

void LvMonitorModel::removeMonitorSetting(const QString &key)
{
    if (key.isEmpty() || LvUtils::isToolApp())
        return;
    // Removal passes the same gate as storing, so the end cannot be overtaken by a late removal
    // either.
    QMutexLocker lock(&d->storeMutex);
    if (!d->mayStore())
        return;
    QSettings settings;
    settings.remove(monitorKey(key));
    XEnvironment::saveSettings(settings);
}

// Lists the keys directly in the group, without those of nested groups.
QStringList LvMonitorModel::monitorChildKeys(const QString &group) const
{
    QSettings settings;
    settings.beginGroup(monitorKey(group));
    return settings.childKeys();
}

QStringList LvMonitorModel::monitorChildGroups(const QString &group) const
{
    QSettings settings;
    settings.beginGroup(monitorKey(group));
    return settings.childGroups();
}

// Runs in the constructor and again after an import, so it has to replace what is held and not add
// to it.
void LvMonitorModel::loadMonitorSettings()
{
    LvVCPNode *current
        = getColorModeByName(monitorSetting(QStringLiteral("ColorMode/mode")).toString());
    // The first mode of the list is used only when none is held yet. After an import with an
    // unknown mode name, the model keeps the mode it had.
    if (!current && !d->colorMode) {
        const QList<LvVCPNode *> nodes = colorModes();
        if (!nodes.isEmpty())
            current = nodes.first();
    }
    if (current)
        d->colorMode = current;
    d->panelName = monitorSetting(QStringLiteral("panelName")).toString();
    d->userNickName = monitorSetting(QStringLiteral("nickName")).toString();
    QList<QUrl> hidden;
    const QStringList stored
        = monitorSetting(QStringLiteral("Widgets/hiddenWidgets")).toStringList();
    for (const QString &url : stored)
        hidden.append(QUrl(url));
    {
        QMutexLocker lock(&d->hiddenMutex);
        d->hiddenWidgets = hidden;
    }
    // The present value is the default, so a missing key changes nothing.
    d->appBannerVisible
        = monitorSetting(QStringLiteral("appBannerVisible"), d->appBannerVisible.load()).toBool();
    // An import brings another hidden list: the shown widgets follow it.
    updateWidgets();
}

// A user's name "Desk" with index 0 gives "Desk-1", and with index -1 plain "Desk". The default
// name brings its own suffix and is returned unchanged.
QString LvMonitorModel::nickName() const
{
    if (d->userNickName.isEmpty())
        return d->defaultNickName;
    if (d->indexInSameSerialNumberModels < 0)
        return d->userNickName;
    return QStringLiteral("%1-%2").arg(d->userNickName).arg(d->indexInSameSerialNumberModels + 1);
}

int LvMonitorModel::indexInSameSerialNumberModels() const
{
    return d->indexInSameSerialNumberModels;
}

// An empty name goes back to the default one. The event tells only which of the two kinds was
// chosen, not the name itself.
void LvMonitorModel::setNickName(const QString &name)
{
    if (name == d->userNickName)
        return;
    qInfo().noquote() << "[LvMonitorModel] setNickName:" << name;
    d->userNickName = name;
    setMonitorSetting(QStringLiteral("nickName"), name);
    Q_EMIT nickNameChanged();
    fireModelEvent(LvDataCollection::ACT_RENAME_MONITOR,
        name.isEmpty() ? QStringLiteral("default") : QStringLiteral("self_defined"));
}

// Counted from 0; a negative index means that no other model shares the name, and leaves the
// suffix off.
void LvMonitorModel::setIndexInSameNameModels(int index)
{
    if (index == d->indexInSameNameModels)
        return;
    d->indexInSameNameModels = index;
    updateDefaultNickName();
}

void LvMonitorModel::setIndexInSameSerialNumberModels(int index)
{
    if (index == d->indexInSameSerialNumberModels)
        return;
    d->indexInSameSerialNumberModels = index;
    Q_EMIT indexInSameSerialNumberModelsChanged();
    // nickName() derives its suffix from this index, so the name changes along with it.
    Q_EMIT nickNameChanged();
}

QJsonObject LvMonitorModel::settingsToJsonObject() const
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("%1/%2").arg(modelName(), d->serialNumber));
    QJsonObject object;
    // allKeys() includes nested keys as flat paths such as "ColorMode/mode", the form that
    // isLocalKey() and importMonitorSettings() work with.
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys)
        object.insert(key, QJsonValue::fromVariant(settings.value(key)));
    return object;
}

QJsonObject LvMonitorModel::exportMonitorSettings() const
{
    qInfo().noquote() << "[LvMonitorModel] exportMonitorSettings:" << modelName();
    // The outer nickName is the shown name with its suffix; the user's own text is inside "data",
    // if one is stored. That inner object is what importMonitorSettings() takes.
    return QJsonObject{{QStringLiteral("modelName"), modelName()},
        {QStringLiteral("serialNumber"), d->serialNumber}, {QStringLiteral("nickName"), nickName()},
        {QStringLiteral("data"), settingsToJsonObject()}};
}

// Replaces the monitor's settings as a whole. A setting that the backup lacks is gone afterwards,
// unless its key is local; local keys come from this computer even if the backup has them.
void LvMonitorModel::importMonitorSettings(const QJsonObject &data)
{
    qInfo().noquote() << "[LvMonitorModel] importMonitorSettings:" << modelName();
    // Must be taken before the group is removed below, or the local keys would be lost.
    const QJsonObject local = settingsToJsonObject();
    const QString group = QStringLiteral("%1/%2").arg(modelName(), d->serialNumber);
    {
        QSettings settings;
        settings.remove(group);
        settings.beginGroup(group);
        for (auto it = data.begin(); it != data.end(); ++it) {
            if (!isLocalKey(it.key()))
                settings.setValue(it.key(), it.value().toVariant());
        }
        for (auto it = local.begin(); it != local.end(); ++it) {
            if (isLocalKey(it.key()))
                settings.setValue(it.key(), it.value().toVariant());
        }
        XEnvironment::saveSettings(settings);
    }
    // The restored colour mode and widget list, not the ones held before the import.
    loadMonitorSettings();
    // Focus actions only held in memory go; the stored ones come back with the modules.
    clearFocusActions();
    // Loads the modules' values before applyModuleValues() posts their writes, so that the
    // imported values reach the monitor and not the earlier ones.
    loadModuleSettings();
    applyModuleValues();
}

LvActionCoordinator *LvMonitorModel::actionCoordinator() const
{
    return d->actionCoordinator;
}

void LvMonitorModel::updateDefaultNickName()
{
    // Translated once, on the first call in the process, so the translator has to be installed
    // before the first model is made.
    static const QString builtIn = tr("Built-in Display");
    static const QString general = tr("General Display");
    // Built in comes before generic. A generic name with index 1 becomes "General Display-2"; with
    // a negative index the base stands alone.
    QString base = d->isModelBuiltIn ? builtIn : (d->genericName ? general : modelName());
    d->defaultNickName = d->indexInSameNameModels >= 0
        ? QStringLiteral("%1-%2").arg(base).arg(d->indexInSameNameModels + 1)
        : base;
    Q_EMIT nickNameChanged();
}
