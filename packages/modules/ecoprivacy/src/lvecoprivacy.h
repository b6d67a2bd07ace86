#pragma once

#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"

#include <QList>
#include <QString>

class QKeyEvent;

/*
 * The presence sensor of one monitor: it dims the monitor after a chosen time without anyone in
 * front of it. VCP 0xE7 holds off (0) or the inactivity time's code, VCP 0xE8 what the sensor
 * dims (models with the Orvelune light), VCP 0xE9 its reach. Section "EcoPrivacy" with plain keys,
 * the same in every colour mode; no re-read on a colour-mode change. One shortcut switches it on
 * and off. The sensor itself never reaches the program: the monitor dims on its own.
 *
 * Threads: the setters queue their write, so that a slow monitor never holds the window.
 * readSchemaExt,
 * registerShortcutActions and loadSettings run on the main thread; the tasks, the sync batch and
 * applyValues on the monitor's queue, and emit there. The values cross the two (LvModuleValue);
 * type and the list of times are set during set-up only.
 */
class LvEcoPrivacy : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool ecoPrivacyEnable READ ecoPrivacyEnable CONSTANT)
    Q_PROPERTY(bool state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(ActiveTime activeTime READ activeTime WRITE setActiveTime NOTIFY activeTimeChanged)
    Q_PROPERTY(SensorSensitivity sensorSensitivity READ sensorSensitivity WRITE setSensorSensitivity
            NOTIFY sensorSensitivityChanged)
    Q_PROPERTY(EcoPrivacyType type READ type CONSTANT)
    Q_PROPERTY(EcoPrivacyMode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QList<LvEcoPrivacy::ActiveTime> activeTimeList READ activeTimeList CONSTANT)

public:
    // The monitor's codes on VCP 0xE7: seconds up to 60; five and ten minutes are 80 and 160.
    enum ActiveTime : int {
        Off = 0,
        FiveSecs = 5,
        TenSecs = 10,
        TwentySecs = 20,
        ThirtySecs = 30,
        SixtySecs = 60,
        FiveMins = 80,
        TenMins = 160,
    };
    Q_ENUM(ActiveTime)
    enum SensorSensitivity : int {
        Near = 1,
        Middle = 2,
        Far = 3,
    };
    Q_ENUM(SensorSensitivity)
    enum EcoPrivacyType {
        Normal = 1,
        Orvelune = 2,
    };
    Q_ENUM(EcoPrivacyType)
    enum EcoPrivacyMode : int {
        DisplayAndOrvelune = 1,
        Display = 2,
    };
    Q_ENUM(EcoPrivacyMode)

    explicit LvEcoPrivacy(LvMonitorModel *model);
    ~LvEcoPrivacy() override;

    // The schema's option text (seconds separated by ","): the times in its order, duplicates
    // kept; parts that are no number or no offered time are dropped.
    static QList<ActiveTime> parseActiveTimes(const QString &options);

    bool ecoPrivacyEnable() const { return m_ecoPrivacyEnable; }
    bool state() const { return m_state.value(); }
    ActiveTime activeTime() const { return m_activeTime.value(); }
    SensorSensitivity sensorSensitivity() const { return m_sensorSensitivity.value(); }
    EcoPrivacyType type() const { return m_type; }
    EcoPrivacyMode mode() const { return m_mode.value(); }
    QList<ActiveTime> activeTimeList() const { return m_activeTimeList; }

    // Main thread: queue "setState" unless the state is held.
    void setState(bool state);
    // Main thread: queue "setActiveTime" unless held; the state follows at the next sync.
    void setActiveTime(ActiveTime activeTime);
    // Main thread: queue "setSensorSensitivity" unless held.
    void setSensorSensitivity(SensorSensitivity sensitivity);
    // Main thread: with the Orvelune light only, queue "setMode" (the held mode too).
    void setMode(EcoPrivacyMode mode);

    // Writes VCP 0xE7 on the calling thread; a time other than Off becomes the held time.
    // Whether the monitor took it; only then is an active time other than Off kept.
    bool forceSetActiveTime(ActiveTime activeTime);
    // Queue thread: read VCP 0xE7 / 0xE9 / 0xE8; whether the read succeeded.
    bool getEcoPrivacyState(ActiveTime &activeTime);
    bool getSensorSensitivity(SensorSensitivity &sensitivity);
    bool getMode(EcoPrivacyMode &mode);

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Null without the feature; else the batch "LvEcoPrivacy": state and time, reach, and the
    // mode with the Orvelune light.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;
    void registerShortcutActions() override;
    void fireExitEvent() override;

Q_SIGNALS:
    void stateChanged();
    void activeTimeChanged();
    void sensorSensitivityChanged();
    void modeChanged();

private:
    Q_DISABLE_COPY_MOVE(LvEcoPrivacy)

    // Queue thread: the write of VCP 0xE7 with its log line; whether the monitor took it.
    bool writeActiveTime(ActiveTime activeTime);
    // A time other than Off becomes the held time and is stored.
    void keepActiveTime(ActiveTime activeTime);

    // Queue thread.
    void readState();
    void readSensorSensitivity();
    void readMode();

    bool m_ecoPrivacyEnable = false;
    LvModuleValue<bool> m_state{false};
    LvModuleValue<ActiveTime> m_activeTime{TenSecs};
    LvModuleValue<SensorSensitivity> m_sensorSensitivity{Near};
    LvModuleValue<bool> m_stateBeforeLoad{false};
    EcoPrivacyType m_type = Normal;
    LvModuleValue<EcoPrivacyMode> m_mode{Display};
    QList<ActiveTime> m_activeTimeList;
};
