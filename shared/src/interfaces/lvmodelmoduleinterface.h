#pragma once

#include "lvdatacollection.h"
#include "lvshared_export.h"
#include "lvshortcutaction.h"

#include <QByteArray>
#include <QHash>
#include <QKeyCombination>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class LvModelModuleInterfacePrivate;
class LvMonitorModel;
class LvSyncTasks;

/*
 * The base of every feature module: one feature of one monitor, a child of its LvMonitorModel
 * and registered with it on construction. The model drives every module through the virtual
 * operations below; the base gives one-line access to the model's queue, VCP access, schema
 * readers and settings, keeps the module's settings section, its property snapshot and the
 * analytics rules.
 *
 * Threads: the module lives on the thread that made its model. Hardware work runs on the model's
 * queue. The sync switches, firstSyncPending, the section and the snapshot may be read from any
 * thread. A module's own values that one thread writes and another reads (what a write's commit
 * or the sync batch keeps on the queue, what getters, setters and the property snapshot read
 * elsewhere) are LvModuleValue members; values set only during set-up need none. Each module's
 * header says which thread writes and which reads.
 */
class LVSHARED_EXPORT LvModelModuleInterface : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(LvModule)
    QML_UNCREATABLE("Internal class")
    Q_PROPERTY(bool syncEnable READ syncEnable WRITE setSyncEnable NOTIFY syncEnableChanged)
    Q_PROPERTY(bool syncEnableOverride READ syncEnableOverride WRITE setSyncEnableOverride NOTIFY
            syncEnableOverrideChanged)

public:
    // Registers the module with the model, which becomes its parent.
    explicit LvModelModuleInterface(LvMonitorModel *model);
    ~LvModelModuleInterface() override;

    LvMonitorModel *monitorModel() const;

    // Reads the module's switches from the monitor's schema extension.
    virtual void readSchemaExt(const QByteArray &ext) = 0;
    // Reads that precede the batch in every forced sync.
    virtual void syncAtBeginning() = 0;
    // A new batch of hardware reads owned by the caller, or null.
    virtual LvSyncTasks *syncPeriodically() = 0;
    virtual void loadSettings() = 0;
    virtual void applyValues() = 0;
    virtual void registerShortcutActions();
    // Logs and re-reads the hardware on the monitor's queue (on this thread in the tool
    // application).
    virtual void onForceSyncRequested();
    virtual void onFireUpdateSettingEventRequested(
        const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource source);
    virtual void fireExitEvent();
    // The extra analytics parameters the module passes to fireOnOffEvent.
    virtual QStringList parametersStrings() const;
    // The value `value` of the property at `path` ("displayBrightness", "inputAutoSwitch.state") as
    // the monitor holds it, in the monitor's own scale: the value itself unless the module maps
    // its values before they reach the monitor.
    virtual QString monitorScale(const QString &path, const QString &value) const;
    // The VCP codes whose reads give the property at `path` its value as the monitor holds it;
    // empty where the module names none: then only its whole sync stands for such a read.
    virtual QList<int> monitorCodes(const QString &path) const;
    // Whether `value` may be set to the property at `path` (a kept record's value): within the
    // property's range where it has one (addRange); else any value.
    virtual bool isValidValue(const QString &path, const QVariant &value) const;

    // The range of the property at `path`, from 0: false for a property without one.
    bool rangeOf(const QString &path, int &minimum, int &maximum) const;
    // `value` held to the range of the property at `path`.
    int bounded(const QString &path, int value) const;

    bool syncEnable() const;
    void setSyncEnable(bool enable);
    bool syncEnableOverride() const;
    void setSyncEnableOverride(bool enable);
    // True until the end of the first forceSyncHardwareState.
    bool isFirstSyncPending() const;

    // inDispatch: queue the re-read on the monitor's queue and return; else run it here:
    // syncAtBeginning, the batch (marked force-synced unless the monitor is connected for the
    // first time), then forceSyncFinished, then what the last end left unwritten and this sync
    // read (LvUnwrittenValues). A model about to be destroyed reads nothing more.
    Q_INVOKABLE void forceSyncHardwareState(bool inDispatch = false);

    Q_INVOKABLE void fireOnOffEvent(LvDataCollection::Action action, bool state,
        LvDataCollection::TriggerSource source, const QStringList &parameters = QStringList());
    Q_INVOKABLE void fireCustomEvent(LvDataCollection::Action action, const QString &eventName,
        LvDataCollection::TriggerSource source, const QStringList &parameters = QStringList());
    Q_INVOKABLE void fireUpdateSettingEvent(
        LvDataCollection::TriggerSource source = LvDataCollection::SOURCE_USER);
    // Every property's value, inherited ones too, replacing the previous snapshot.
    Q_INVOKABLE void takePropertySnapshot();
    QHash<QString, QVariant> propertySnapshot() const;

    // Forwarders to the model and the monitor-access layer.
    // An action without a value (LvMonitorModel::postUniqueAtFront); a setter's write goes
    // through postWrite (the eye-care modules' through LvEyeCareFrame::postSetter).
    void postUniqueAtFront(QObject *owner, const QString &key, std::function<void()> task);
    // A setter's write with its value pending (LvMonitorModel::postWrite), owned by this module:
    // `commit` follows a write that landed, `keep` stores the value asked for when the end cut it.
    void postWrite(const QString &key, const QVariant &value, std::function<bool()> write,
        std::function<void()> commit, std::function<void()> changed, std::function<void()> keep);
    // The same write run here at once (LvMonitorModel::sendWrite).
    void sendWrite(const QString &key, const QVariant &value, std::function<bool()> write,
        std::function<void()> commit, std::function<void()> changed, std::function<void()> keep);
    QVariant requestedValue(const QString &key, const QVariant &committed) const;
    // A read of a code that has a range (addRange) keeps the maximum the monitor reports for it.
    bool getVCP(int code, int &value);
    bool getVCP(int code, int &current, int &maximum);
    // A value outside the range of its code is not written: false, with a line of the log.
    bool setVCP(int code, int value);
    bool loadVCPFunctionOnOffByCategory(const QByteArray &ext, const QString &category);
    void loadVCPFunctionsOnOffByCategory(
        const QByteArray &ext, const QString &category, QHash<QString, bool> &functions);
    void loadVCPFunctionsOnOffByCategory(
        const QByteArray &ext, const QString &category, QMap<QString, bool> &functions);
    bool loadVCPFunctionValueByCategory(const QByteArray &ext, const QString &category, int &value);
    bool loadVCPFunctionStringByCategory(
        const QByteArray &ext, const QString &category, QString &value);
    void loadVCPFunctionsOnByCategory(
        const QByteArray &ext, const QString &category, QStringList &functions);
    void setMonitorSetting(const QString &key, const QVariant &value);
    void removeMonitorSetting(const QString &key);
    bool hasMonitorSetting(const QString &key) const;
    QVariant monitorSetting(const QString &key, const QVariant &defaultValue = QVariant()) const;
    void setOtherFunctionTrigger(bool value);

    // The class name without "Lv" when it is "Lv" and a capital letter; else empty.
    QString settingSection() const;
    // Settings under "<section>/<key>" of the monitor's group.
    void setModuleSetting(const QString &key, const QVariant &value);
    QVariant moduleSetting(const QString &key, const QVariant &defaultValue = QVariant()) const;
    bool hasModuleSetting(const QString &key) const;
    void removeModuleSetting(const QString &key);
    QStringList moduleChildKeys(const QString &group) const;
    QStringList moduleChildGroups(const QString &group) const;

    // Called by the model before each loadSettings: every stored mode with at least one
    // property, then the restore action, registered with the model.
    void loadFocusActions();
    void loadFlowActions();

    // ---- Shortcut, flow and focus actions (main thread) ----

    // An empty handler unregisters the name; else a new action of this module is handed to the
    // model.
    void registerShortcutAction(
        LvShortcutAction::ActionName name, LvShortcutAction::Handler handler);
    void registerShortcutKeys(LvShortcutAction::ActionName name, const QSet<QKeyCombination> &keys);
    // Empty properties register nothing; a module whose class names no action family logs a
    // warning and registers nothing. An action held for the mode loses its stored keys first,
    // so only the new action's keys stay.
    Q_INVOKABLE void registerFocusAction(
        bool active, const QString &modeId, const QVariantMap &props = QVariantMap());
    Q_INVOKABLE void registerFlowAction(
        bool active, const QString &modeId, const QVariantMap &props = QVariantMap());
    void registerFocusRestoreAction(bool active, const QVariantMap &props);
    void registerFlowRestoreAction(bool active, const QVariantMap &props);
    // Removes the held action's stored keys and the action; nothing held: nothing happens.
    Q_INVOKABLE void unregisterFocusAction(const QString &modeId);
    Q_INVOKABLE void unregisterFlowAction(const QString &modeId);
    void unregisterFocusRestoreAction();
    void unregisterFlowRestoreAction();

Q_SIGNALS:
    void syncEnableChanged();
    void syncEnableOverrideChanged();
    void forceSyncRequested();
    void forceSyncFinished();

protected:
    // Set-up only: the property at `path` takes 0 to `maximum`, written as VCP `code` (-1: not
    // through setVCP); once the monitor reported a maximum for the code, that one.
    void addRange(const QString &path, int code, int maximum);

private:
    Q_DISABLE_COPY_MOVE(LvModelModuleInterface)
    QString moduleKey(const QString &key) const;
    LvDataCollection::TriggerSource triggerSource(LvDataCollection::TriggerSource given) const;

    std::unique_ptr<LvModelModuleInterfacePrivate> const d;
};
