#pragma once

#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

class LvSyncTasks;
class QKeyEvent;

/*
 * The night-hours protection of one monitor: a mode (automatic switching, on, off) on VCP 0xD1
 * and a level from 1 to 10 on VCP 0xD0. Section "NightProtection", "state" and "level" stored per
 * colour mode. Two shortcuts lower or raise the level while the mode is not off. A colour-mode
 * change does not re-read the monitor; the next periodic sync does.
 *
 * Threads: the setters, the shortcut handlers, readSchemaExt and loadSettings run on the main
 * thread; the setters' tasks, the readers and applyValues on the monitor's queue, and emit there.
 * State and level cross the two (LvModuleValue); the shortcut flag lives on the main thread and
 * is captured into the level task.
 */
class LvNightProtection : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool nightProtectionEnable READ nightProtectionEnable CONSTANT)
    Q_PROPERTY(NightHourState state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(int level READ level WRITE setLevel NOTIFY levelChanged)

public:
    enum NightHourState : int {
        Auto = 0,
        On = 1,
        Off = 2,
    };
    Q_ENUM(NightHourState)

    explicit LvNightProtection(LvMonitorModel *model);
    ~LvNightProtection() override;

    // The monitor's codes on VCP 0xD1: Auto 2, On 1, Off 0.
    static const QMap<NightHourState, int> &nightProtectionMap();
    // The state of a VCP 0xD1 value; a value no state has reads as Auto.
    static NightHourState stateOfValue(int value);

    bool nightProtectionEnable() const { return m_nightProtectionEnable; }
    NightHourState state() const { return m_state.value(); }
    int level() const { return m_level.value(); }

    // Main thread: queue "setState" unless the state is the one held.
    void setState(NightHourState state);
    // Main thread: queue "setLevel" unless the level is held or outside 1 to 10.
    void setLevel(int level);

    // "<colour mode>/<key>".
    QString nightProtectionSettingKey(const QString &key) const;
    // Queue thread: read VCP 0xD1 / 0xD0; whether the read succeeded.
    bool getNightHourState(NightHourState &state);
    bool getLevel(int &level);

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Null without the feature; else the batch "LvNightProtection": the mode, then the level
    // (also while off, so that the page shows the monitor's).
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;
    void registerShortcutActions() override;
    void onFireUpdateSettingEventRequested(
        const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource source) override;
    void fireExitEvent() override;
    // The level in decimal.
    QStringList parametersStrings() const override;

Q_SIGNALS:
    void stateChanged();
    void levelChanged();

private:
    Q_DISABLE_COPY_MOVE(LvNightProtection)

    // Queue thread.
    void readState(LvSyncTasks *batch);
    void readLevel();
    void reportState(NightHourState state, LvDataCollection::TriggerSource source);
    // Main thread: a shortcut's step of the level.
    bool stepLevel(const QKeyEvent &event, int step);

    bool m_nightProtectionEnable = false;
    LvModuleValue<NightHourState> m_state{Off};
    LvModuleValue<int> m_level{0};
    LvModuleValue<NightHourState> m_stateBeforeLoad{Off};
    bool m_shortcutTrigger = false;
};
