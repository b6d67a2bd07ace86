#pragma once

#include "lvmonitorfeatureinterface.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QSharedPointer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class LvBrightness;
class LvMonitorModel;
class XDispatch;

/*
 * Keeps the brightness of the supported monitors at one visual level. Each tracked monitor's
 * picture module keeps a sync baseline; a brightness change of one monitor (the base) moves
 * every other tracked monitor by the same offset from its own baseline. A job on the queue
 * "LvBrightnessSync" makes the writes: at once, or one step per pass while `applyGradualEffect`
 * is on (a light sensor drives the base), passes 100 ms apart.
 *
 * Threads: the object lives on the main thread; setters, tracking, analytics, abort and reset
 * run there. synchronize may be called from any thread. The job runs on the queue's thread
 * under the job mutex and never waits for the main thread; it emits aboutToSynchronize,
 * runningChanged, applyGradualEffectChanged and synchronizationCompleted from there. The
 * tracked modules and their connections are guarded by a lock of their own, the flags are
 * atomic.
 *
 * abort waits at most for the pass in flight; once it returned no job runs or waits, and
 * synchronize does nothing until reset. A gradual target that does not move for three passes
 * (its writes fail) leaves the job with a warning.
 */
class LvBrightnessSync : public LvMonitorFeatureInterface
{
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(bool state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(bool applyGradualEffect READ applyGradualEffect WRITE setApplyGradualEffect NOTIFY
            applyGradualEffectChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(LvMonitorModel *currentSensorSource READ currentSensorSource WRITE
            setCurrentSensorSource NOTIFY currentSensorSourceChanged)

public:
    explicit LvBrightnessSync(QObject *parent = nullptr);
    // Waits for a running job.
    ~LvBrightnessSync() override;

    // Empties the supported monitors under the job mutex and lifts an abort.
    void reset() override;
    // A monitor whose "brightness" module has brightnessSyncEnable.
    bool isMonitorSupported(LvMonitorModel *monitor) override;

    bool active() const;
    bool state() const;
    void setState(bool state);
    bool applyGradualEffect() const;
    void setApplyGradualEffect(bool apply);
    bool running() const;
    LvMonitorModel *currentSensorSource() const;
    void setCurrentSensorSource(LvMonitorModel *source);

    // Queues the job for `base` (a tracked module) unless inactive or aborted; any thread.
    void synchronize(LvBrightness *base, bool byUser);
    // Stops a running job after its pass, drops queued ones, and refuses new ones until reset.
    void abort();
    bool isInterruptionRequested() const;
    // The context's first-connected report: the feature's own event while active.
    void fireFirstConnectedEvent();

    Q_INVOKABLE void connectSoftwareDimming(LvMonitorModel *model);
    Q_INVOKABLE void disconnectSoftwareDimming(LvMonitorModel *model);
    Q_INVOKABLE void fireUpdateSettingEvent();
    Q_INVOKABLE void setBrightnessSyncReady(bool flag);

    // The brightness a target gets for a base at `baseBrightness` with its baseline.
    static int targetValue(int baseBrightness, int baseBaseline, int targetBaseline);
    // The wait between two passes of a job, on the job's thread (default: 100 ms, cut short by
    // abort). Tests step the passes with it.
    void setPassDelay(std::function<void()> delay);

    // The modules tracked now, in order.
    QList<LvBrightness *> trackedModules() const;

Q_SIGNALS:
    void activeChanged();
    void stateChanged();
    void applyGradualEffectChanged();
    void runningChanged();
    void aboutToSynchronize();
    void synchronizationCompleted();
    void newMonitorConnected();
    void currentSensorSourceChanged();

private:
    Q_DISABLE_COPY_MOVE(LvBrightnessSync)

    static LvBrightness *brightnessOf(LvMonitorModel *model);
    void track();
    void disconnectAll();
    void connectModule(LvBrightness *module);
    void updateActive();
    void detectNewMonitors();
    void reportOnOff(bool firstLaunch);
    void reportExit();
    QStringList sensorParameter() const;
    void restoreColorMode(LvBrightness *module);
    void softwareDimmingChanged(LvBrightness *module);
    void runJob(LvBrightness *base, bool byUser, quint64 epoch);
    void setRunning(bool running);
    void waitBetweenPasses();

    QMutex m_mutex;
    QSharedPointer<XDispatch> m_dispatcher;
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_state{false};
    std::atomic<bool> m_applyGradualEffect{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_interruptRequested{false};
    std::atomic<bool> m_aborted{false};
    // Raised by each abort: a job posted before it does nothing, even after a reset.
    std::atomic<quint64> m_epoch{0};
    // Guards the tracked modules and their connections; never held while writing.
    mutable QMutex m_trackLock;
    QList<LvBrightness *> m_trackedModules;
    QHash<LvBrightness *, QMetaObject::Connection> m_moduleConnections;
    // One colour-mode connection per tracked monitor, dropped with the others.
    QHash<LvBrightness *, QMetaObject::Connection> m_colorModeConnections;
    // Main thread only.
    QHash<LvBrightness *, QMetaObject::Connection> m_dimmingConnections;
    bool m_ready = false;
    QPointer<LvMonitorModel> m_currentSensorSource;
    bool m_firstConnectedPending = false;
    std::function<void()> m_passDelay;
    std::mutex m_delayMutex;
    std::condition_variable m_delayWake;
};
