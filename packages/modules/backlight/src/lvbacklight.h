#pragma once

#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

/*
 * The light on the back of one monitor (the Orvelune light): mode, brightness, colour
 * temperature, angle and non-stop mode, packed in two codes. VCP 0xD7 = angle << 8 | mode |
 * non-stop (0x10 off, 0x20 on, 0x30 automatic dimming; the low nibble 1 for non-stop), VCP 0xD9 =
 * colour temperature << 8 | brightness. Every write of a code is rebuilt from the members. Section
 * "BackLight", every value stored per colour mode; a colour-mode change re-reads the monitor at
 * once.
 *
 * Threads: the setters queue their write, so that a slow monitor never holds the window.
 * readSchemaExt and
 * loadSettings run on the main thread; the tasks, the sync batch and applyValues on the monitor's
 * queue, and emit there. The values cross the two (LvModuleValue).
 */
class LvBackLight : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool backLightEnable READ backLightEnable CONSTANT)
    Q_PROPERTY(BackLightState state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(int brightness READ brightness WRITE setBrightness NOTIFY brightnessChanged)
    Q_PROPERTY(int colorTemperature READ colorTemperature WRITE setColorTemperature NOTIFY
            colorTemperatureChanged)
    Q_PROPERTY(BackLightAngle angle READ angle WRITE setAngle NOTIFY angleChanged)
    Q_PROPERTY(bool nonStopMode READ nonStopMode WRITE setNonStopMode NOTIFY nonStopModeChanged)

public:
    // The monitor's codes; a read may give others, which are kept as they are.
    enum BackLightState : int {
        Auto = 0x30,
        On = 0x20,
        Off = 0x10,
    };
    Q_ENUM(BackLightState)
    enum BackLightAngle : int {
        Angle_270 = 1,
        Angle_360 = 2,
    };
    Q_ENUM(BackLightAngle)
    enum BackLightNonStop {
        NonStopOn = 1,
        NonStopOff = 0,
    };
    Q_ENUM(BackLightNonStop)

    explicit LvBackLight(LvMonitorModel *model);
    ~LvBackLight() override;

    // The words written to VCP 0xD7 and 0xD9.
    static int encodeSwitch(BackLightAngle angle, BackLightState state, bool nonStop);
    static int encodeLevel(int high, int low);

    bool backLightEnable() const { return m_backLightEnable; }
    BackLightState state() const { return m_state.value(); }
    int brightness() const { return m_brightness.value(); }
    int colorTemperature() const { return m_colorTemperature.value(); }
    BackLightAngle angle() const { return m_angle.value(); }
    bool nonStopMode() const { return m_nonStopMode.value(); }

    // Main thread. Each queues its write under its name ("setState", "setBrightness", ...); the
    // value last asked for does nothing.
    void setState(BackLightState state);
    void setBrightness(int brightness);
    void setColorTemperature(int colorTemperature);
    void setAngle(BackLightAngle angle);
    void setNonStopMode(bool nonStop);

    // "<colour mode>/<key>".
    QString backLightSettingKey(const QString &key) const;

    // Codec helpers on the thread that calls them. The getters fill their outputs only when the
    // read succeeded, and return whether it did.
    bool getBackLightSwitch(BackLightAngle &angle, BackLightState &state, bool &nonStop);
    bool setBackLightSwitch(BackLightAngle angle, BackLightState state, bool nonStop);
    bool getBackLightLevel(int &high, int &low);
    bool setBackLightLevel(int high, int low);
    bool getBackLightState(int code, int &high, int &low);
    bool setBackLightState(int code, int high, int low);

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Null without the feature; else the batch "LvBackLight": VCP 0xD9, then VCP 0xD7.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;
    void onFireUpdateSettingEventRequested(
        const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource source) override;
    void fireExitEvent() override;
    // "270_degree" or "360_degree"; empty for another angle.
    QStringList parametersStrings() const override;

Q_SIGNALS:
    void stateChanged();
    void brightnessChanged();
    void colorTemperatureChanged();
    void angleChanged();
    void nonStopModeChanged();

private:
    Q_DISABLE_COPY_MOVE(LvBackLight)

    // Queue thread.
    void readLevel();
    void readSwitch();
    void reportState(BackLightState state, LvDataCollection::TriggerSource source);
    void fireNonStopEvent(bool on, LvDataCollection::TriggerSource source);
    bool writeSwitch();
    bool writeLevel();

    bool m_backLightEnable = false;
    LvModuleValue<BackLightState> m_state{Off};
    LvModuleValue<int> m_brightness{0};
    LvModuleValue<int> m_colorTemperature{0};
    LvModuleValue<BackLightAngle> m_angle{Angle_270};
    LvModuleValue<bool> m_nonStopMode{false};
    LvModuleValue<BackLightState> m_stateBeforeLoad{Off};
};
