#pragma once

#include "lvactioninterface.h"
#include "lvshared_export.h"
#include "lvshortcutaction.h"
#include "lvtriggersource.h"
#include "lvvcpnode.h"

#include "monitormodel.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QList>
#include <QMetaMethod>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>
#include <memory>

class LvActionCoordinator;
class LvFlowAction;
class LvFlowRestoreAction;
class LvFocusAction;
class LvFocusRestoreAction;
class LvModelModuleInterface;
class LvMonitorModelPrivate;
class LvPackage;
Q_MOC_INCLUDE("lvpackage.h")
class LvSyncTasks;
class QKeyEvent;
class XDispatch;

Q_MOC_INCLUDE("lvflowaction.h")
Q_MOC_INCLUDE("lvfocusaction.h")

/*
 * The application's model of one connected monitor, over the monitor-access layer's model.
 *
 * Every hardware read and write of the monitor runs on the model's own queue, an XDispatch named
 * "LvMonitorModelPrivate" with a thread of its own: the start-up reads (firmware, panel name), the
 * initial sync, a periodic sync every 10000 ms that walks the modules one queue task each, and the
 * writes of the model and its modules. Modules register in the order in which the package's model
 * creates them; that order is the order of every walk over them.
 *
 * Writes (postUniqueAtFront, postWrite) go through the model's LvWriteQueue: ahead of sync work
 * and in the order asked; a newer write of the same owner and key replaces the waiting one and
 * goes behind the writes already waiting. Each write aborts the running sync batch, so it waits
 * only for the read in flight.
 *
 * Setters of the colour mode and the locks compare with the value last asked for; a write that the
 * monitor refuses keeps the old state and signals it, so that views snap back.
 *
 * Threads: construct and set up on one thread (the main thread in the application); the module
 * list is filled during set-up. The writes, the flags, the module sets, the force-sync pairs and
 * the settings calls may be used from any thread. Signals of queue tasks come on the queue thread.
 */
class LVSHARED_EXPORT LvMonitorModel : public MonitorModel
{
    Q_OBJECT
    Q_PROPERTY(QString nickName READ nickName NOTIFY nickNameChanged)
    Q_PROPERTY(int indexInSameSerialNumberModels READ indexInSameSerialNumberModels NOTIFY
            indexInSameSerialNumberModelsChanged)
    Q_PROPERTY(bool isModelBuiltIn READ isModelBuiltIn CONSTANT)
    Q_PROPERTY(QList<QUrl> widgets READ widgets NOTIFY widgetsChanged)
    Q_PROPERTY(bool erpLot5Enable READ erpLot5Enable CONSTANT)
    Q_PROPERTY(bool celLockEnable READ celLockEnable CONSTANT)
    Q_PROPERTY(bool ecoLockingEnable READ ecoLockingEnable CONSTANT)
    Q_PROPERTY(bool isCurrentModel READ isCurrentModel NOTIFY isCurrentModelChanged)
    Q_PROPERTY(LvVCPNode *colorMode READ colorMode WRITE setColorMode NOTIFY colorModeChanged)
    Q_PROPERTY(bool syncCurrentColorMode READ syncCurrentColorMode WRITE setSyncCurrentColorMode
            NOTIFY syncCurrentColorModeChanged)
    Q_PROPERTY(bool osdLocked READ osdLocked WRITE setOsdLocked NOTIFY osdLockedChanged)
    Q_PROPERTY(bool osdVcpLocked READ osdVcpLocked WRITE setOsdVcpLocked NOTIFY osdVcpLockedChanged)
    Q_PROPERTY(int firmwareVersion READ firmwareVersion CONSTANT)
    Q_PROPERTY(bool ecoLockingPaused READ ecoLockingPaused NOTIFY ecoLockingPausedChanged)
    Q_PROPERTY(bool appBannerVisible READ appBannerVisible WRITE setAppBannerVisible NOTIFY
            appBannerVisibleChanged)
    Q_PROPERTY(LvPackage *package READ package CONSTANT)

public:
    enum InitialSyncStatus {
        InitialSyncIdle = 0,
        InitialSyncSyncing = 1,
        InitialSyncCompleted = 2,
    };
    Q_ENUM(InitialSyncStatus)

    // A null creator makes LvVCPNodes.
    explicit LvMonitorModel(
        QObject *parent = nullptr, MonitorInfoPtr info = {}, NodeCreator creator = nullptr);
    // A model with no monitor behind it: no schema, no DDC/CI. A built-in one sits on "eDP-1".
    explicit LvMonitorModel(
        const QString &modelName, bool builtIn = false, QObject *parent = nullptr);
    // Waits for the tasks due on the queue, then drops the rest unrun.
    ~LvMonitorModel() override;

    // ---- Modules and set-up, in the order a package's model calls them ----

    void registerModule(LvModelModuleInterface *module);
    // A copy, in registration order.
    QList<LvModelModuleInterface *> modules() const;
    // Every module gets the whole schema extension before this returns.
    void readModuleSchemaExt();
    void registerModuleShortcuts();
    // Per module: focus actions, flow actions, then its settings.
    void loadModuleSettings();
    // Queues the colour-mode rewrite (with DDC/CI) and one applyValues task per module; emits
    // widgetsChanged at once.
    void applyModuleValues();
    // Sets the first-time flag when the stored "packageVersion" (default "0.0.0.0") differs from
    // `packageVersion`; stores `packageVersion` in any case.
    void checkFirstConnected(const QString &packageVersion);
    bool isFirstTimeConnected() const;
    void setFirstTimeConnected(bool firstTime);
    // Queues the colour sync (with DDC/CI), one forced sync per module, then the last task that
    // sends the first-launch events, clears the first-time flag and completes the initial sync.
    void initialSync();
    InitialSyncStatus initialSyncStatus() const;
    // Arms the next periodic cycle (10000 ms).
    void syncMonitorPeriodically();
    // One step of the periodic walk; queue thread.
    void syncModule(int index);
    // Runs a module's sync batch (null: nothing) as the model's running batch, which a write
    // aborts, then frees it. Every batch runs this way: the walk's and a forced sync's. Whether
    // it ran to its end, not cut short.
    bool runBatch(LvSyncTasks *batch);

    // ---- Queue and writes ----

    QSharedPointer<XDispatch> dispatch() const;
    // The hardware-write entry for an action without a value (a reset, a swap): replaces the
    // owner's waiting write named `key`, queues `task` behind the writes already waiting and ahead
    // of sync work, and aborts the running batch. The end's bound drops it unrun: there is no
    // value to keep. A write that carries a value goes through postWrite. Any thread.
    void postUniqueAtFront(QObject *owner, const QString &key, std::function<void()> task);
    // A setter's write: as postUniqueAtFront, with `value` pending until the write ran. On the
    // queue `write` calls the library; true runs `commit` (what follows a write that landed: keep
    // the member and the setting, report the use), false logs a warning and keeps nothing;
    // `changed` (the change signal) runs in both cases, so a view snaps back after a failure.
    // `keep` stores `value` as asked and nothing else: the end runs it for a write that its bound
    // cut (cutWrites). Any thread.
    void postWrite(QObject *owner, const QString &key, const QVariant &value,
        std::function<bool()> write, std::function<void()> commit, std::function<void()> changed,
        std::function<void()> keep);
    // As postWrite, run at once on the calling thread after dropping the owner's waiting write
    // of `key`; aborts the running batch as well. Any thread.
    void sendWrite(QObject *owner, const QString &key, const QVariant &value,
        std::function<bool()> write, std::function<void()> commit, std::function<void()> changed,
        std::function<void()> keep);
    // The value last asked for with postWrite and not yet written, else `committed`. Setters
    // compare with this, so A->B->A ends at A.
    QVariant requestedValue(QObject *owner, const QString &key, const QVariant &committed) const;
    // How many setters' writes of the owner's `key` were asked for since the model was made.
    quint64 askedWrites(QObject *owner, const QString &key) const;
    // Runs `set`, a setter called on this thread, without its write of the owner's `key`: the
    // value is taken as the monitor's, as a read would take it (LvWriteQueue::takeValue).
    void takeValue(QObject *owner, const QString &key, const std::function<void()> &set);

    // True interrupts the DDC/CI traffic and turns queued sync work into no-ops.
    void setAboutToDestroy(bool aboutToDestroy);
    bool isAboutToDestroy() const;
    // At the program's end, on the model's thread: the model's syncs and reads stop at once
    // (a read in flight is cut short; queued syncs, also those due with the task in flight or
    // posted later, are dropped unrun; tasks that a caller waits for stay) and from then on only
    // the writes store settings; the writes waiting run first, with the reads they need. Writes
    // asked later are ignored. Then cutWrites, when the end's bound for the writes has passed.
    void endWork();
    // After endWork, on another thread than the model's queue: waits until no write waits or
    // runs, at most until `deadline`; whether none does.
    bool waitForWrites(QDeadlineTimer deadline);
    // After endWork, on the model's thread: every setter's write not done yet (also the one on
    // the bus) is cut, and its value is stored as asked (no change signal, no usage event), so
    // that what the user chose last is kept however slow the monitor is; the bus is cut for
    // every call. A module's such values reach the monitor at the next start, after the first of
    // its syncs that read them, as does the colour mode, unless the monitor was changed meanwhile
    // (LvUnwrittenValues).
    // Only the destructor follows.
    void cutWrites();
    // Both false only in the tool application.
    bool autoSyncEnabled() const;
    bool loadSettingsEnabled() const;

    // The first package stays.
    void setPackage(LvPackage *package);
    LvPackage *package() const;
    void setCurrentModel(bool current);
    bool isCurrentModel() const;

    // ---- Monitor facts ----

    bool isModelBuiltIn() const;
    QString serialNumber() const;
    QString panelName() const;
    int firmwareVersion() const;
    // Reads the panel name over VCP 0xC2, one character per index, at most 19.
    bool getPanelName(QString &name);
    // Whether VCP 0xDF (the VCP version) can be read.
    bool isVcpChannelEnabled();
    bool erpLot5Enable() const;
    bool celLockEnable() const;
    bool ecoLockingEnable() const;
    bool osdLocked() const;
    bool osdVcpLocked() const;
    bool ecoLockingPaused() const;

    // ---- Widgets and the app banner (main thread) ----

    bool appBannerVisible() const;
    // Stored as "appBannerVisible"; no analytics event.
    void setAppBannerVisible(bool visible);
    // The package's widgets minus the hidden ones, in the package's order; empty without a
    // package.
    QList<QUrl> widgets() const;
    // As stored under "Widgets/hiddenWidgets", URLs the package does not list included. A copy
    // taken under a lock: any thread.
    QList<QUrl> hiddenWidgets() const;
    // Recomputes widgets(); widgetsChanged only when the list differs.
    void updateWidgets();
    // Opens the desktop's display settings.
    Q_INVOKABLE void openResolutionSettings();
    // False when the platform has no focus assist (always on Linux).
    Q_INVOKABLE bool openFocusAssist();
    // Whether the package's URL of the widget is shown; false without a package.
    Q_INVOKABLE bool inWidgets(const QString &widgetName) const;
    Q_INVOKABLE bool inWidgets(QObject *widget) const;
    // Take the widget off or put it back on the hidden list, store the list and report it.
    // Nothing happens without a package or for a widget the package does not list.
    Q_INVOKABLE void showWidget(QObject *widget);
    Q_INVOKABLE void hideWidget(QObject *widget);

    // ---- Analytics ----

    // The analytics event name of a widget type ("LvHDRWidget" -> "hdr"); empty for an unknown
    // name. Any thread.
    static QString dataCollectionEventName(const QString &widgetName);
    static QString dataCollectionEventName(const QObject *widget);
    // The monitor's name in the usage data: "NB Monitor" for the built-in panel, else the model
    // name, "Unknown" without one.
    QString dataCollectionMonitorName() const;
    // The names of the models, in order; null entries are left out.
    static QStringList dataCollectionMonitorNames(const QList<LvMonitorModel *> &models);
    // Only while first-time connected: the HDR "on" event when HDR is on, then "function_off"
    // for every hidden widget, all with the first-launch trigger. Queue thread.
    void firstLaunchDataCollectionEvent();

    // ---- Colour modes ----

    // The current colour mode; null for a schema without colour modes.
    LvVCPNode *colorMode() const;
    // Queues the selection (task "setColorMode"); null or the mode asked for last does nothing.
    void setColorMode(LvVCPNode *node);
    QList<LvVCPNode *> colorModes() const;
    Q_INVOKABLE LvVCPNode *getColorModeByName(const QString &name) const;
    // VCP 0x08 = 1: the current mode's factory values.
    Q_INVOKABLE void resetCurrentColorMode();
    bool syncCurrentColorMode() const;
    void setSyncCurrentColorMode(bool sync);
    // inDispatch: the unique task "syncColorMode" at the end of the queue; else at once here.
    Q_INVOKABLE void syncColorMode(bool inDispatch = false);
    Q_INVOKABLE void syncColorModeInDispatch();
    // The HDR on/off analytics event with its stored start time.
    Q_INVOKABLE void fireHdrChangedEvent(bool state, LvTriggerSource::TriggerSource source);

    // ---- Locks ----

    // Reads the OSD and energy locks; queue thread.
    void syncLocks();
    void setOsdLocked(bool locked);
    void setOsdVcpLocked(bool locked);
    void updateOsdVcpLocked();
    // Bits 0xC0 of VCP 0xD6: 0x80 on, 0x40 off.
    void setEcolocking(bool on);
    void setEcoLockingPaused(bool paused);
    // VCP 0x04 = 1, then the locks again 5000 ms later.
    Q_INVOKABLE void resetMonitor();

    // ---- Schema row filter and VCP delays ----

    // "MinFWVersion" against the firmware, "PanelName" against the panel name.
    bool attributeConditionCheck(const QXmlStreamAttributes &attributes) override;
    // Registers the extra delays of ":/schema/<prefix>_vcpDelay.xml" for this model.
    void readVcpDelays();

    // ---- Force-sync pairs and module sets ----

    // `signal` of `sender` makes `target` re-read: "ColorMode" or a module's class name.
    void registerForceSyncPairs(QObject *sender, const QMetaMethod &signal, const QString &target);
    void initForceSyncConnections();
    void setForceSync(LvModelModuleInterface *module, const bool &value);
    bool isForceSync(LvModelModuleInterface *module) const;
    void setOtherFunctionTrigger(LvModelModuleInterface *module, const bool &value);
    bool isOtherFunctionTrigger(LvModelModuleInterface *module) const;
    void setSkipApplyValuesWithLaunchTime(LvModelModuleInterface *module, const bool &value);
    bool skipApplyValuesWithLaunchTime(LvModelModuleInterface *module) const;

    // ---- Per-monitor settings, under "<model name>/<serial number>/<key>" ----

    // An empty key reads as invalid (not the default) and writes nothing; the tool application
    // writes nothing.
    QVariant monitorSetting(const QString &key, const QVariant &defaultValue = QVariant()) const;
    void setMonitorSetting(const QString &key, const QVariant &value);
    bool hasMonitorSetting(const QString &key) const;
    void removeMonitorSetting(const QString &key);
    QStringList monitorChildKeys(const QString &group) const;
    QStringList monitorChildGroups(const QString &group) const;
    // Reads the model's own keys: colour mode, panel name, nick name, hidden widgets, banner.
    void loadMonitorSettings();
    QString nickName() const;
    // The user's name for the monitor; empty brings the default back.
    void setNickName(const QString &name);
    int indexInSameSerialNumberModels() const;
    void setIndexInSameNameModels(int index);
    void setIndexInSameSerialNumberModels(int index);
    void updateDefaultNickName();
    // Every key of the monitor's group, relative to it.
    QJsonObject settingsToJsonObject() const;
    // {"modelName", "serialNumber", "nickName", "data"}.
    QJsonObject exportMonitorSettings() const;
    // Replaces the group from a backup; nick name, panel name, package version and analytics
    // start times stay local. Then the model's and the modules' settings are read again and
    // applied.
    void importMonitorSettings(const QJsonObject &data);

    // ---- Action registry and key handling (main thread only) ----

    // Null, or the object already held under its name, changes nothing; another action of the
    // name is scheduled for deletion.
    void registerShortcutAction(LvShortcutAction *action);
    void unregisterShortcutAction(LvShortcutAction::ActionName name);
    // Gives the action of `name` its keys and flags actions whose first combinations collide;
    // warns when no action of that name is held.
    void registerShortcutKeys(LvShortcutAction::ActionName name, const QSet<QKeyCombination> &keys);
    QList<LvShortcutAction *> shortcutActions() const;
    // Runs the first active shortcut action holding the event's exact combination, in the
    // registry's order; its handler's answer decides. False when none holds it.
    bool handleKeyEvent(const QKeyEvent &event);

    // Flow and focus actions by mode id and title. Registering replaces and deletes another
    // action held there at once; unregistering removes the entry whatever it holds and deletes
    // the action passed in. Each emits its signal, also when nothing changed.
    void registerFocusAction(LvFocusAction *action);
    void unregisterFocusAction(LvFocusAction *action);
    // Deletes every focus action; restore actions stay.
    void clearFocusActions();
    QList<LvFocusAction *> focusActions() const;
    Q_INVOKABLE QList<LvFocusAction *> focusActions(const QString &modeId) const;
    Q_INVOKABLE LvFocusAction *focusAction(
        const QString &modeId, LvActionInterface::ActionTitle title) const;
    void registerFlowAction(LvFlowAction *action);
    void unregisterFlowAction(LvFlowAction *action);
    void clearFlowActions();
    QList<LvFlowAction *> flowActions() const;
    Q_INVOKABLE QList<LvFlowAction *> flowActions(const QString &modeId) const;
    Q_INVOKABLE LvFlowAction *flowAction(
        const QString &modeId, LvActionInterface::ActionTitle title) const;

    // Restore actions by title, as the flow and focus actions but without signals.
    void registerFocusRestoreAction(LvFocusRestoreAction *action);
    void unregisterFocusRestoreAction(LvFocusRestoreAction *action);
    QList<LvFocusRestoreAction *> focusRestoreActions() const;
    LvFocusRestoreAction *focusRestoreAction(LvActionInterface::ActionTitle title) const;
    bool hasFocusRestoreAction(LvActionInterface::ActionTitle title) const;
    void registerFlowRestoreAction(LvFlowRestoreAction *action);
    void unregisterFlowRestoreAction(LvFlowRestoreAction *action);
    QList<LvFlowRestoreAction *> flowRestoreActions() const;
    LvFlowRestoreAction *flowRestoreAction(LvActionInterface::ActionTitle title) const;
    bool hasFlowRestoreAction(LvActionInterface::ActionTitle title) const;

    // ---- Start-up reads ahead of the model ----

    // Reads from the monitor what the constructor reads (the firmware version; the panel name
    // when none is stored) on the calling thread, which it blocks for the reads (a panel name
    // takes about 1.5 s at real pacing), and keeps the values for the next model made for the
    // same info: that constructor then takes them instead of waiting for the bus. `busChanged`
    // gets the temporary model that does the reads, then null, so that another thread may
    // interrupt it (MonitorModel::setInterrupt); an interrupted read is left to the model.
    // Any thread; meant for a worker, ahead of building the models on the main thread.
    static void readStartupValues(
        const MonitorInfoPtr &info, const std::function<void(MonitorModel *)> &busChanged = {});

    // ---- Test seam ----

    // Scales the model's own waits (10000, 5000, 2500 and 50 ms); 1 in the application.
    static void setDelayScale(double scale);
    static qint64 scaledDelay(qint64 ms);

Q_SIGNALS:
    void initialSyncCompleted();
    void widgetsChanged();
    void aboutToShowWidget(QObject *widget);
    void widgetShowed(QObject *widget);
    void aboutToHideWidget(QObject *widget);
    void widgetHided(QObject *widget);
    void aboutToBeDestroyed();
    void nickNameChanged();
    void indexInSameSerialNumberModelsChanged();
    void isCurrentModelChanged();
    void colorModeChanged();
    void syncCurrentColorModeChanged();
    void osdLockedChanged();
    void osdVcpLockedChanged();
    void ecoLockingPausedChanged();
    void appBannerVisibleChanged();
    void colorModeSynchronized();
    void focusActionRegistered();
    void focusActionUnregistered();
    void focusActionCleared();
    void flowActionRegistered();
    void flowActionUnregistered();
    void flowActionCleared();

private:
    Q_DISABLE_COPY_MOVE(LvMonitorModel)
    friend class LvMonitorModelPrivate;

    QString monitorKey(const QString &key) const;
    // The about-to-destroy flag, its log line and signal, without touching the bus.
    void markAboutToDestroy(bool aboutToDestroy);
    void runColorSync();
    void applyColorMode();
    void fireColorModeEvent(const QString &name, LvTriggerSource::TriggerSource source);
    // A model event: monitor model and current colour mode, the trigger when one is given.
    // `action` is an LvDataCollection::Action.
    void fireModelEvent(
        int action, const QString &name, std::optional<LvTriggerSource::TriggerSource> source = {});
    void storeHiddenWidgets(const QList<QUrl> &hidden);

    LvActionCoordinator *actionCoordinator() const;

    std::unique_ptr<LvMonitorModelPrivate> const d;
};
