#pragma once

#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"

#include <QString>

/*
 * The first-generation ambient-light brightness of one monitor: while L.X. is on (VCP 0xE2, written
 * 255 or 0, any other value read as on) the monitor's own sensor sets its brightness. Beside it
 * the light meter shown on the monitor (0xE3) and the sensor's sensitivity (0xE5, written as
 * given, no range check). Only models whose schema extension says "LX Sensor" on with "LX Type"
 * exactly "LX" have it. Values are kept per colour mode in section "LXSetting" ("currentLX",
 * "LightMeter", "Sensitivity"); every colour-mode change re-reads the monitor at once, and every
 * change of currentLX makes the picture module re-read the brightness at once. Analytics:
 * ACT_LX_GEN2 on/off without parameters.
 *
 * Threads: the setters, readSchemaExt and loadSettings run on the main thread; the setters'
 * tasks, the reader, the get helpers and applyValues on the monitor's queue, and emit there. The
 * values are read on both: LvModuleValue members. The schema values are set during set-up.
 */
class LvLXSetting : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool lxSensorEnable READ lxSensorEnable CONSTANT)
    Q_PROPERTY(int maxSensitivity READ maxSensitivity CONSTANT)
    Q_PROPERTY(int transitionStepInterval READ transitionStepInterval CONSTANT)
    Q_PROPERTY(bool currentLX READ currentLX WRITE setCurrentLX NOTIFY currentLXChanged)
    Q_PROPERTY(bool lightMeterState READ lightMeterState WRITE setLightMeterState NOTIFY
            lightMeterStateChanged)
    Q_PROPERTY(int sensitivity READ sensitivity WRITE setSensitivity NOTIFY sensitivityChanged)

public:
    explicit LvLXSetting(LvMonitorModel *model);
    ~LvLXSetting() override;

    bool lxSensorEnable() const { return m_lxSensorEnable; }
    // The top of the sensitivity scale offered to the user (10 unless the schema says otherwise).
    int maxSensitivity() const { return m_maxSensitivity; }
    // Milliseconds per step with which a view animates a brightness change the sensor made; 0:
    // none.
    int transitionStepInterval() const { return m_transitionStepInterval; }
    bool currentLX() const { return m_currentLX.value(); }
    bool lightMeterState() const { return m_lightMeterState.value(); }
    int sensitivity() const { return m_sensitivity.value(); }

    // Main thread: each queues its write ("setCurrentLX", "setLightMeterState", "setSensitivity")
    // unless the value is the one held. The light meter is switched only while L.X. is on.
    void setCurrentLX(bool on);
    void setLightMeterState(bool on);
    void setSensitivity(int sensitivity);

    // Queue thread: one read each (0xE2, 0xE3, 0xE5); false when it failed, the value then
    // untouched.
    bool getLXState(bool &on);
    bool getLightMeterState(bool &on);
    bool getSensitivity(int &sensitivity);
    // "<colour mode>/<key>" of the monitor's current colour mode.
    QString lxSettingKey(const QString &key) const;

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Null without the sensor; else the batch "LvLXSetting": the state, and while on the light
    // meter and the sensitivity.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    // Writes all three, the light meter and sensitivity also while L.X. is off.
    void applyValues() override;
    void fireExitEvent() override;

Q_SIGNALS:
    void currentLXChanged();
    void lightMeterStateChanged();
    void sensitivityChanged();

private:
    Q_DISABLE_COPY_MOVE(LvLXSetting)

    // Queue thread.
    void readMonitor(LvSyncTasks *batch);
    void readLightMeter();
    void readSensitivity();

    bool m_lxSensorEnable = false;
    int m_maxSensitivity = 10;
    int m_transitionStepInterval = 0;
    LvModuleValue<bool> m_currentLX{false};
    LvModuleValue<bool> m_lightMeterState{false};
    LvModuleValue<int> m_sensitivity{0};
    // currentLX just before the last loadSettings.
    LvModuleValue<bool> m_preLoadState{false};
};
