#pragma once

#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

/*
 * The second-generation ambient-light brightness of one monitor: while on, the monitor's sensor
 * drives its brightness alone or its brightness and colour temperature. On/off and the mode share
 * VCP 0x81 (0 off, else the mode); the light meter (0xE3, only where the schema offers it) and the
 * sensitivity (0xE5, written as given) as in the first generation. Only models whose schema
 * extension says "LX Sensor" on with "LX Type" exactly "LX Plus" or "VO" have it; "VO" shows it
 * under the visual-optimizer name. Values are kept per colour mode in section "LXPlus" ("state",
 * "mode", "sensitivity", "LightMeter"); every colour-mode change re-reads the monitor at once,
 * and every change of the state makes the picture module re-read the brightness at once.
 * Analytics: ACT_LX_PLUS_GEN2 with the mode's text and the sensitivity.
 *
 * Threads: the setters, readSchemaExt and loadSettings run on the main thread; the setters'
 * tasks, the reader, the get helpers and applyValues on the monitor's queue, and emit there. The
 * values are read on both: LvModuleValue members. The schema values are set during set-up.
 */
class LvLXPlus : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(LXPlusDisplayNameType displayNameType READ displayNameType CONSTANT)
    Q_PROPERTY(bool sensorEnable READ sensorEnable CONSTANT)
    Q_PROPERTY(int minSensitivity READ minSensitivity CONSTANT)
    Q_PROPERTY(int maxSensitivity READ maxSensitivity CONSTANT)
    Q_PROPERTY(int transitionStepInterval READ transitionStepInterval CONSTANT)
    Q_PROPERTY(bool lightMeterEnable READ lightMeterEnable CONSTANT)
    Q_PROPERTY(bool state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(LXPlusMode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(int sensitivity READ sensitivity WRITE setSensitivity NOTIFY sensitivityChanged)
    Q_PROPERTY(bool lightMeterState READ lightMeterState WRITE setLightMeterState NOTIFY
            lightMeterStateChanged)

public:
    // The monitor's own values of 0x81 while on; a read may give others, kept as they are.
    enum LXPlusMode : int {
        ModeLXPlus = 1, // brightness and colour temperature follow the sensor
        ModeLX = 2, // brightness only
    };
    Q_ENUM(LXPlusMode)

    enum LXPlusDisplayNameType {
        NameLXPlus = 1,
        NameVisualOptimizer = 2,
    };
    Q_ENUM(LXPlusDisplayNameType)

    explicit LvLXPlus(LvMonitorModel *model);
    ~LvLXPlus() override;

    LXPlusDisplayNameType displayNameType() const { return m_displayNameType; }
    bool sensorEnable() const { return m_sensorEnable; }
    int minSensitivity() const { return m_minSensitivity; }
    int maxSensitivity() const { return m_maxSensitivity; }
    // Milliseconds per step with which a view animates a brightness change the sensor made; 0:
    // none.
    int transitionStepInterval() const { return m_transitionStepInterval; }
    bool lightMeterEnable() const { return m_lightMeterEnable; }
    bool state() const { return m_state.value(); }
    LXPlusMode mode() const { return m_mode.value(); }
    int sensitivity() const { return m_sensitivity.value(); }
    bool lightMeterState() const { return m_lightMeterState.value(); }

    // Main thread: each queues its write ("setState", "setMode", "setSensitivity",
    // "setLightMeterState") unless the value is the one held. Switching on writes the held mode.
    // A mode of 0 switches off instead; another mode written while off switches the monitor on,
    // and the state follows at the next sync. The light meter only where the schema offers it.
    void setState(bool on);
    void setMode(LXPlusMode mode);
    void setSensitivity(int sensitivity);
    void setLightMeterState(bool on);

    // Queue thread: one read each (0x81 twice over, 0xE5, 0xE3); false when it failed, the value
    // then untouched. getMode gives 0x81 as it is, 0 while off.
    bool getState(bool &on);
    bool getMode(LXPlusMode &mode);
    bool getSensitivity(int &sensitivity);
    bool getLightMeterState(bool &on);
    // "<colour mode>/<key>" of the monitor's current colour mode.
    QString lxPlusKey(const QString &key) const;

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Null without the sensor; else the batch "LvLXPlus": 0x81, and while on the sensitivity and
    // the light meter.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;
    // Reports a changed mode or sensitivity while on; light meter and on/off are not looked at.
    void onFireUpdateSettingEventRequested(
        const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource source) override;
    void fireExitEvent() override;
    // "brightness_colorTemp" for ModeLXPlus, "brightness_only" for any other mode; then the
    // sensitivity.
    QStringList parametersStrings() const override;

Q_SIGNALS:
    void stateChanged();
    void modeChanged();
    void sensitivityChanged();
    void lightMeterStateChanged();

private:
    Q_DISABLE_COPY_MOVE(LvLXPlus)

    // Queue thread.
    void readMonitor(LvSyncTasks *batch);
    static QString modeName(LXPlusMode mode);

    LXPlusDisplayNameType m_displayNameType = NameLXPlus;
    bool m_sensorEnable = false;
    int m_minSensitivity = 1;
    int m_maxSensitivity = 5;
    int m_transitionStepInterval = 0;
    bool m_lightMeterEnable = false;
    LvModuleValue<bool> m_state{false};
    LvModuleValue<LXPlusMode> m_mode{ModeLXPlus};
    LvModuleValue<int> m_sensitivity{0};
    LvModuleValue<bool> m_lightMeterState{false};
    // state just before the last loadSettings.
    LvModuleValue<bool> m_preLoadState{false};
};
