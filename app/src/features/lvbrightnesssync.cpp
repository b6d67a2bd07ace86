/*
 * Keeps the brightness of several monitors in step: when one tracked module changes, the others
 * are moved to the same distance from their own baselines. track() rebuilds the module list and
 * its connections, a change signal goes through synchronize() to a job on the dispatcher, and
 * runJob() writes the targets in one jump or one point per pass. m_trackLock guards the module
 * list and its signal connections, m_mutex is held for a whole job, and m_delayMutex covers the
 * pause between passes. After abort() nothing is synchronised until reset() is called. The last
 * part reports switching on and off to the data collection.
 */
#include "lvbrightnesssync.h"

#include "lvbrightness.h"
#include "lvdatacollection.h"
#include "lvmonitormodel.h"
#include "lvsoftwaredimming.h"
#include "xdispatch.h"
#include "xenvironment.h"

#include <QCoreApplication>
#include <QSet>
#include <QSettings>

#include <chrono>

namespace {

const QString syncTask = QStringLiteral("synchronize");
const QString startTimeKey = QStringLiteral("dataCollection/startTime");
const QString knownMonitorsKey = QStringLiteral("KnownMonitors");
// A gradual target that has not moved for this many passes is given up.
constexpr int stuckPasses = 3;

const char *boolText(bool value)
{
    return value ? "true" : "false";
}

QString modelNameOf(const LvBrightness *module)
{
    return module->monitorModel() ? module->monitorModel()->modelName() : QString();
}

} // namespace

LvBrightnessSync::LvBrightnessSync(QObject *parent)
    : LvMonitorFeatureInterface(parent)
    , m_dispatcher(QSharedPointer<XDispatch>::create(QStringLiteral("LvBrightnessSync")))
{
    // Assigned directly rather than through setState(), so restoring the value neither writes the
    // setting back nor emits a signal.
    m_state = setting(QStringLiteral("state")).toBool();
    connect(
        this, &LvMonitorFeatureInterface::supportedMonitorsChanged, this, &LvBrightnessSync::track);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &LvBrightnessSync::reportExit);
}

LvBrightnessSync::~LvBrightnessSync()
{
    m_dispatcher->sync(nullptr, {});
    // The QObject base would drop these connections too, but only after this class's members are
    // destroyed. The direct ones run in the emitting thread and could still reach those members,
    // so they are cut here.
    QMutexLocker lock(&m_trackLock);
    for (const QMetaObject::Connection &connection : std::as_const(m_moduleConnections))
        disconnect(connection);
    for (const QMetaObject::Connection &connection : std::as_const(m_colorModeConnections))
        disconnect(connection);
    for (const QMetaObject::Connection &connection : std::as_const(m_dimmingConnections))
        disconnect(connection);
}

void LvBrightnessSync::reset()
{
    // Waits for a running job to end before the flags change. Clearing m_aborted lets
    // synchronize() post again.
    QMutexLocker lock(&m_mutex);
    LvMonitorFeatureInterface::reset();
    m_interruptRequested = false;
    m_aborted = false;
}

LvBrightness *LvBrightnessSync::brightnessOf(LvMonitorModel *model)
{
    if (!model)
        return nullptr;
    return model->property("brightness").value<LvBrightness *>();
}

bool LvBrightnessSync::isMonitorSupported(LvMonitorModel *monitor)
{
    const LvBrightness *module = brightnessOf(monitor);
    return module && module->brightnessSyncEnable();
}

bool LvBrightnessSync::active() const
{
    return m_active;
}

bool LvBrightnessSync::state() const
{
    return m_state;
}

void LvBrightnessSync::setState(bool state)
{
    if (state == m_state)
        return;
    // Set before updateActive(), which derives the active flag from it.
    m_state = state;
    setSetting(QStringLiteral("state"), state);
    qInfo("[LvBrightnessSync] setState: %s", boolText(state));
    Q_EMIT stateChanged();
    updateActive();
}

bool LvBrightnessSync::applyGradualEffect() const
{
    return m_applyGradualEffect;
}

void LvBrightnessSync::setApplyGradualEffect(bool apply)
{
    // Stores and compares in one atomic step, because runJob() switches the effect off from the
    // job while others may set it. Of two callers bringing the same value, one emits the signal.
    if (m_applyGradualEffect.exchange(apply) == apply)
        return;
    qInfo("[LvBrightnessSync] setApplyGradualEffect: %s", boolText(apply));
    Q_EMIT applyGradualEffectChanged();
}

bool LvBrightnessSync::running() const
{
    return m_running;
}

void LvBrightnessSync::setRunning(bool running)
{
    if (m_running.exchange(running) == running)
        return;
    Q_EMIT runningChanged();
}

LvMonitorModel *LvBrightnessSync::currentSensorSource() const
{
    return m_currentSensorSource.data();
}

void LvBrightnessSync::setCurrentSensorSource(LvMonitorModel *source)
{
    if (source == m_currentSensorSource)
        return;
    m_currentSensorSource = source;
    Q_EMIT currentSensorSourceChanged();
}

QList<LvBrightness *> LvBrightnessSync::trackedModules() const
{
    QMutexLocker lock(&m_trackLock);
    // Returns a copy, so callers can loop over it and call into the modules without holding the
    // lock.
    return m_trackedModules;
}

// ---- Tracking ----

void LvBrightnessSync::disconnectAll()
{
    {
        QMutexLocker lock(&m_trackLock);
        // Every stored connection, also those a job put back after an abort.
        for (const QMetaObject::Connection &connection : std::as_const(m_moduleConnections))
            disconnect(connection);
        for (const QMetaObject::Connection &connection : std::as_const(m_colorModeConnections))
            disconnect(connection);
        // Dimming connections of tracked modules go as well. track() does not make them again;
        // that takes another connectSoftwareDimming().
        for (LvBrightness *module : std::as_const(m_trackedModules)) {
            const QMetaObject::Connection dimming = m_dimmingConnections.take(module);
            if (dimming)
                disconnect(dimming);
        }
        m_moduleConnections.clear();
        m_colorModeConnections.clear();
        m_trackedModules.clear();
    }
    // Called outside the block because updateActive() takes m_trackLock itself and emits signals.
    // With the list now empty, an active synchronisation turns inactive here.
    updateActive();
}

void LvBrightnessSync::connectModule(LvBrightness *module)
{
    // The caller holds m_trackLock. Replacing a stored connection keeps a module from being
    // connected twice, for example when track() has run during a job that reconnects its targets
    // at the end.
    const QMetaObject::Connection old = m_moduleConnections.take(module);
    if (old)
        disconnect(old);
    // Runs in the thread that emits the change, which is acceptable because synchronize() does no
    // more than check and post.
    m_moduleConnections.insert(module,
        connect(
            module, &LvBrightness::displayBrightnessChanged, this,
            [this, module](bool byUser) { synchronize(module, byUser); }, Qt::DirectConnection));
}

void LvBrightnessSync::track()
{
    // Starts from an empty list, so an active synchronisation goes through inactive and becomes
    // active again once the second module is added below. Listeners to activeChanged() see both
    // changes.
    disconnectAll();
    const QList<LvMonitorModel *> monitors = supportedMonitors();
    for (LvMonitorModel *monitor : monitors) {
        LvBrightness *module = brightnessOf(monitor);
        if (!module)
            continue;
        {
            QMutexLocker lock(&m_trackLock);
            m_trackedModules.append(module);
            const QMetaObject::Connection old = m_colorModeConnections.take(module);
            if (old)
                disconnect(old);
            m_colorModeConnections.insert(module,
                connect(
                    monitor, &LvMonitorModel::colorModeChanged, this,
                    [this, module] { restoreColorMode(module); }, Qt::DirectConnection));
            connectModule(module);
        }
        updateActive();
    }
    detectNewMonitors();
}

void LvBrightnessSync::updateActive()
{
    bool active = false;
    {
        QMutexLocker lock(&m_trackLock);
        // A single module has nothing to follow it, so at least two are needed.
        active = m_state && m_trackedModules.size() > 1;
    }
    if (active == m_active)
        return;
    qInfo("[LvBrightnessSync] active changed: %s", boolText(active));
    m_active = active;
    Q_EMIT activeChanged();
    // Comes after m_active is assigned, since the report reads the new value from it.
    reportOnOff(false);
}

void LvBrightnessSync::detectNewMonitors()
{
    QSet<QString> current;
    const QList<LvMonitorModel *> monitors = supportedMonitors();
    for (const LvMonitorModel *monitor : monitors)
        current.insert(monitor->serialNumber());
    QSettings settings;
    const QString oldKey = QStringLiteral("LastMonitorList");
    // Moves a list stored under the old key to the current one. Removing the old key makes this
    // happen once; otherwise it would overwrite the newer list on each call.
    if (settings.contains(oldKey)) {
        setSetting(knownMonitorsKey, settings.value(oldKey).toStringList());
        settings.remove(oldKey);
        XEnvironment::saveSettings(settings);
    }
    const QStringList knownList = setting(knownMonitorsKey).toStringList();
    const QSet<QString> known(knownList.cbegin(), knownList.cend());
    // True when each connected serial number is already known, which includes having no monitors
    // at all.
    if (known.contains(current))
        return;
    // The union also remembers monitors that are unplugged now. With A and B known and B and C
    // connected, A, B and C are stored and the signal is sent; A coming back later is not new.
    setSetting(knownMonitorsKey, QStringList((current | known).values()));
    Q_EMIT newMonitorConnected();
}

// ---- Synchronisation ----

int LvBrightnessSync::targetValue(int baseBrightness, int baseBaseline, int targetBaseline)
{
    // Single precision on purpose: -60 against a baseline of 61 lands just below 1.
    const float offset = float(baseBrightness - baseBaseline) / 100.0f * 100.0f;
    // A base at 70 with baseline 50 is 20 above it, so a target with baseline 60 gets 80.
    const float sum = offset + float(targetBaseline);
    // Results outside 0 to 100 are clamped: an offset of 60 on a baseline of 70 gives 100, and an
    // offset of -50 on a baseline of 30 gives 0. In between, the fraction is cut off, not rounded.
    if (sum > 100.0f)
        return 100;
    if (sum > 0.0f)
        return int(sum);
    return 0;
}

void LvBrightnessSync::synchronize(LvBrightness *base, bool byUser)
{
    // A cheap first test without the lock; m_aborted is tested again below, where abort() cannot
    // change it in between.
    if (!base || !m_active || m_aborted)
        return;
    // Posting under the lock that abort raises `aborted` under: nothing lands after abort.
    QMutexLocker lock(&m_trackLock);
    if (m_aborted || !m_trackedModules.contains(base))
        return;
    // Ties the job to the present epoch. abort() raises the number, so a job left over from before
    // it stays without effect even after reset() has cleared m_aborted. The brightness is not
    // captured: the job reads it from the base when it runs.
    const quint64 epoch = m_epoch;
    m_dispatcher->postUnique(
        this, syncTask, [this, base, byUser, epoch] { runJob(base, byUser, epoch); });
}

void LvBrightnessSync::setPassDelay(std::function<void()> delay)
{
    std::lock_guard<std::mutex> lock(m_delayMutex);
    m_passDelay = std::move(delay);
}

bool LvBrightnessSync::isInterruptionRequested() const
{
    return m_interruptRequested;
}

void LvBrightnessSync::waitBetweenPasses()
{
    std::unique_lock<std::mutex> lock(m_delayMutex);
    if (m_passDelay) {
        // Copied and called without the lock, so the delay may run long, or call setPassDelay(),
        // without blocking abort() on m_delayMutex.
        const std::function<void()> delay = m_passDelay;
        lock.unlock();
        delay();
        return;
    }
    // Waits up to 100 ms, but returns as soon as abort() raises the flag and wakes it.
    m_delayWake.wait_for(
        lock, std::chrono::milliseconds(100), [this] { return m_interruptRequested.load(); });
}

void LvBrightnessSync::runJob(LvBrightness *base, bool byUser, quint64 epoch)
{
    // Held until the job is finished; abort() and reset() rely on it to wait for the job.
    QMutexLocker jobLock(&m_mutex);
    // Posted before an abort that has run since, or queued behind the job an abort stops: it
    // does nothing.
    if (m_aborted || m_interruptRequested || epoch != m_epoch)
        return;
    // A change by the user is followed at once. The effect stays off afterwards until
    // setApplyGradualEffect(true) is called.
    if (m_applyGradualEffect && byUser)
        setApplyGradualEffect(false);
    Q_EMIT aboutToSynchronize();
    qInfo().noquote().nospace() << "[LvBrightnessSync] start synchronizing brightness, base: "
                                << modelNameOf(base) << ", changed by user: " << boolText(byUser);
    QList<LvBrightness *> targets;
    {
        QMutexLocker lock(&m_trackLock);
        targets = m_trackedModules;
        targets.removeAll(base);
        // The job's own writes would otherwise come back as changes and make each target the base
        // of a new job. The base stays connected, so its further changes are still noticed.
        for (LvBrightness *target : std::as_const(targets)) {
            const QMetaObject::Connection connection = m_moduleConnections.take(target);
            if (connection)
                disconnect(connection);
        }
    }
    setRunning(true);

    QList<LvBrightness *> pending = targets;
    QHash<LvBrightness *, int> lastWritten; // the value a target had when last written
    QHash<LvBrightness *, int> unmoved;
    while (!pending.isEmpty() && !m_interruptRequested) {
        // Loops over targets rather than pending, because pending loses entries inside the loop.
        for (LvBrightness *target : std::as_const(targets)) {
            if (!pending.contains(target))
                continue;
            // Computed anew in each pass, so a gradual run follows a base or baseline that moves
            // meanwhile.
            const int value = targetValue(
                base->displayBrightness(), base->syncBaseline(), target->syncBaseline());
            const int current = target->displayBrightness();
            if (value == current) {
                pending.removeOne(target);
                continue;
            }
            // Read per target and pass: if the effect is switched off during a run, the remaining
            // targets jump to their value with the next write.
            const bool gradual = m_applyGradualEffect;
            if (gradual) {
                const auto it = lastWritten.constFind(target);
                // Counts passes in a row that find the target where it was before the last write.
                // A target stuck at 40 is written in the first three passes with counts 0, 1 and
                // 2, and given up in the fourth with 3. Any movement sets the count back to 0.
                // Without this limit such a target would keep the job running.
                unmoved[target]
                    = (it != lastWritten.cend() && *it == current) ? unmoved[target] + 1 : 0;
                if (unmoved[target] >= stuckPasses) {
                    qWarning().noquote() << "[LvBrightnessSync] target does not follow, left:"
                                         << modelNameOf(target);
                    pending.removeOne(target);
                    continue;
                }
                // The value before the write, not the one requested, so the next pass can tell
                // whether the target moved.
                lastWritten[target] = current;
            }
            qInfo().noquote() << "[LvBrightnessSync] synchronized target:" << modelNameOf(target);
            if (!gradual) {
                target->setDisplayBrightness(value, false, false, false);
                // A direct write is done once and not checked afterwards.
                pending.removeOne(target);
            } else {
                // One point per pass: going from 40 to 50 takes ten writes, and the next pass
                // finds the values equal and removes the target.
                target->setDisplayBrightness(
                    current < value ? current + 1 : current - 1, false, false, false);
            }
        }
        if (!pending.isEmpty() && !m_interruptRequested)
            waitBetweenPasses();
    }

    setRunning(false);
    {
        // Reconnected after the last write, and also after an interruption. If abort() has emptied
        // the list by then, synchronize() ignores these modules because they are no longer
        // tracked.
        QMutexLocker lock(&m_trackLock);
        for (LvBrightness *target : std::as_const(targets))
            connectModule(target);
    }
    Q_EMIT synchronizationCompleted();
}

void LvBrightnessSync::abort()
{
    // The order matters: first no new changes come in, then the running job is told to stop, and
    // only after it has ended is the aborted state set.
    disconnectAll();
    {
        std::lock_guard<std::mutex> lock(m_delayMutex);
        // Set under the mutex of the wait, so the flag cannot change between the waiting job's
        // test and its going to sleep, which would lose the wake-up.
        m_interruptRequested = true;
    }
    m_delayWake.notify_all();
    // Blocks until the running job has left its loop and reconnected its targets.
    QMutexLocker jobLock(&m_mutex);
    qInfo("[LvBrightnessSync] abort");
    // Can be lowered now that the job has seen it. Jobs still queued are stopped by m_aborted and
    // the epoch instead.
    m_interruptRequested = false;
    {
        QMutexLocker lock(&m_trackLock);
        // Under the lock that synchronize() posts under: a post either came before this point and
        // is removed or outdated, or sees the flag and does not happen.
        m_aborted = true;
        ++m_epoch;
    }
    m_dispatcher->removeAll(false);
}

// ---- Colour mode and software dimming ----

void LvBrightnessSync::restoreColorMode(LvBrightness *module)
{
    // While synchronisation is inactive, a change of colour mode leaves the brightness alone.
    if (!m_active)
        return;
    module->setDisplayBrightness(module->brightnessBeforeForceSync(), true, true, false);
}

void LvBrightnessSync::connectSoftwareDimming(LvMonitorModel *model)
{
    LvBrightness *module = brightnessOf(model);
    if (!module)
        return;
    // Calling this again for the same monitor replaces the connection, so one change is not
    // handled twice.
    const QMetaObject::Connection old = m_dimmingConnections.take(module);
    if (old)
        disconnect(old);
    m_dimmingConnections.insert(module,
        connect(module->softwareDimming(), &LvSoftwareDimming::activeChanged, this,
            [this, module] { softwareDimmingChanged(module); }));
}

void LvBrightnessSync::disconnectSoftwareDimming(LvMonitorModel *model)
{
    LvBrightness *module = brightnessOf(model);
    if (!module)
        return;
    const QMetaObject::Connection connection = m_dimmingConnections.take(module);
    if (connection)
        disconnect(connection);
}

void LvBrightnessSync::softwareDimmingChanged(LvBrightness *module)
{
    if (!m_active)
        return;
    const LvSoftwareDimming *dimming = module->softwareDimming();
    const int baseline = module->syncBaseline();
    int remapped = 0;
    if (dimming->enabled() && dimming->state()) {
        // Dimming on squeezes the baseline from 0 to 100 into 30 to 100, so 50 becomes 65. The
        // last branch is the inverse and turns 65 back into 50.
        remapped = int(float(baseline * 70) / 100.0f + 30.0f);
    } else if (baseline < 30) {
        // A baseline below 30 would become negative when mapped back. The module gets 0 instead
        // and the tracked baselines are raised by the shortfall: with 20 here and 40 on another
        // monitor, the lift is 10, the other becomes 50 and this one 0.
        const float lift = 100.0f * (float(30 - baseline) / 100.0f);
        for (LvBrightness *tracked : trackedModules())
            tracked->setSyncBaseline(int(float(tracked->syncBaseline()) + lift));
        remapped = 0;
    } else {
        remapped = int(float(baseline - 30) * 100.0f / 70.0f);
    }
    // Must follow the loop above, which has raised this module's baseline too if it is tracked.
    module->setSyncBaseline(remapped);
    // Passed as a user change, so the job turns the gradual effect off and the other monitors jump
    // to their new values.
    synchronize(module, true);
}

// ---- Analytics ----

QStringList LvBrightnessSync::sensorParameter() const
{
    // No source and a built-in source both count as "none".
    const bool external = m_currentSensorSource && !m_currentSensorSource->isModelBuiltIn();
    return {external ? QStringLiteral("monitor") : QStringLiteral("none")};
}

void LvBrightnessSync::reportOnOff(bool firstLaunch)
{
    QDateTime start;
    if (m_active) {
        // A start time already stored is kept, so the later first-launch report does not restart
        // the period.
        if (!hasSetting(startTimeKey))
            setSetting(startTimeKey, QDateTime::currentDateTime());
    } else {
        start = setting(startTimeKey).toDateTime();
        removeSetting(startTimeKey);
    }
    // Tested after the start time is handled, so the period is measured correctly even while
    // reports are still held back.
    if (!m_ready)
        return;
    LvDataCollection *collection = LvDataCollection::instance();
    const LvDataCollection::LvCustomDimensions dimensions = m_active
        ? collection->createCustomDimensions(sensorParameter())
        : LvDataCollection::LvCustomDimensions{};
    collection->fireOnOffEvent(LvMonitorModel::dataCollectionMonitorNames(supportedMonitors()),
        LvDataCollection::ACT_BRIGHTNESS_SYNCALL, m_active, start,
        firstLaunch ? LvDataCollection::SOURCE_FIRST_LAUNCH : LvDataCollection::SOURCE_USER,
        dimensions, false);
}

void LvBrightnessSync::reportExit()
{
    if (!m_active)
        return;
    const QDateTime start = setting(startTimeKey).toDateTime();
    // Removed so that the next activation stores a new start time instead of keeping this one.
    removeSetting(startTimeKey);
    LvDataCollection::instance()->fireOnOffEvent(
        LvMonitorModel::dataCollectionMonitorNames(supportedMonitors()),
        LvDataCollection::ACT_BRIGHTNESS_SYNCALL, false, start, LvDataCollection::SOURCE_EXIT, {},
        false);
}

void LvBrightnessSync::fireFirstConnectedEvent()
{
    if (!m_active)
        return;
    // Remembered until setBrightnessSyncReady() can send the report, if reporting is not ready
    // yet.
    m_firstConnectedPending = true;
    if (!m_ready)
        return;
    m_firstConnectedPending = false;
    reportOnOff(true);
}

void LvBrightnessSync::setBrightnessSyncReady(bool flag)
{
    // Once ready, it stays ready: later calls, also with false, change nothing.
    if (m_ready)
        return;
    m_ready = flag;
    if (!m_firstConnectedPending)
        return;
    m_firstConnectedPending = false;
    reportOnOff(true);
}

void LvBrightnessSync::fireUpdateSettingEvent()
{
    if (!m_active)
        return;
    LvDataCollection *collection = LvDataCollection::instance();
    LvDataCollection::LvCustomDimensions dimensions
        = collection->createCustomDimensions(sensorParameter());
    // The custom event takes no monitor names of its own, so they travel inside the dimensions.
    LvDataCollection::addMonitorList(
        LvMonitorModel::dataCollectionMonitorNames(supportedMonitors()), dimensions);
    collection->fireCustomEvent(
        LvDataCollection::ACT_BRIGHTNESS_SYNCALL, QStringLiteral("on_update_setting"), dimensions);
}
