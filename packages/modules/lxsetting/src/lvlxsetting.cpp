/*
 * Carries three values between the properties, the monitor's VCP codes and the settings of the
 * current colour mode. The setters hand postSetter the functions that write, hold, store and
 * signal a value; the periodic reader goes the other way and stores and signals only what differs
 * from the value held. For a restore, loadSettings() comes first and applyValues() after it,
 * because the load also keeps the earlier state that applyValues() compares with. readSchemaExt()
 * decides whether the sensor exists and has to run before the load, the reader, applyValues() and
 * the exit event, which otherwise do nothing.
 */
#include "lvlxsetting.h"

#include "lveyecareframe.h"
#include "lvmonitormodel.h"
#include "lvsynctasks.h"
#include "xs.h"

#include <QDebug>
#include <QMetaMethod>

namespace {

constexpr int vcpLXState = 0xE2;
constexpr int vcpLightMeter = 0xE3;
constexpr int vcpSensitivity = 0xE5;
// The monitor takes 0xFF as on.
constexpr int lxOn = 0xFF;

// Part of the stored keys, as in "Cinema/currentLX": after a rename, values saved earlier would no
// longer be found.
const QString currentLXKey = QStringLiteral("currentLX");
const QString lightMeterKey = QStringLiteral("LightMeter");
const QString sensitivityKey = QStringLiteral("Sensitivity");

} // namespace

LvLXSetting::LvLXSetting(LvMonitorModel *model) : LvModelModuleInterface(model)
{
    // Without this, a new colour mode would show the old mode's values until the next periodic
    // pass.
    LvEyeCareFrame::registerColorModeForceSync(this);
    // While L.X. is on the monitor sets its own brightness: the picture module re-reads it.
    model->registerForceSyncPairs(this, QMetaMethod::fromSignal(&LvLXSetting::currentLXChanged),
        QStringLiteral("LvBrightness"));
}

LvLXSetting::~LvLXSetting() = default;

QString LvLXSetting::lxSettingKey(const QString &key) const
{
    // Formed anew at each call, so a setter's task that runs later stores under the mode current
    // at that time, not the one at the call.
    return LvEyeCareFrame::colorModeSettingKey(monitorModel(), key);
}

void LvLXSetting::setCurrentLX(bool on)
{
    // The first function writes and returns whether the monitor took the value; the second holds,
    // stores and reports it, and is not run after a refused write. The third signals, and the last
    // only stores, without holding or reporting.
    LvEyeCareFrame::postSetter<bool>(this, QStringLiteral("setCurrentLX"), m_currentLX, on,
        {[this](bool value) {
             qInfo().noquote() << "[LvLXSetting] set LX state:" << XS::formatBool(value);
             return setVCP(vcpLXState, value ? lxOn : 0);
         },
            [this](bool value, bool otherFunction) {
                m_currentLX.setValue(value);
                setModuleSetting(lxSettingKey(currentLXKey), value);
                fireOnOffEvent(LvDataCollection::ACT_LX_GEN2, value,
                    otherFunction ? LvDataCollection::SOURCE_OTHER_FUNCTION
                                  : LvDataCollection::SOURCE_USER);
            },
            [this] { Q_EMIT currentLXChanged(); },
            [this](bool value) { setModuleSetting(lxSettingKey(currentLXKey), value); }});
}

void LvLXSetting::setLightMeterState(bool on)
{
    // The monitor shows its light meter only while L.X. is on.
    if (!m_currentLX.value())
        return;
    LvEyeCareFrame::postSetter<bool>(this, QStringLiteral("setLightMeterState"), m_lightMeterState,
        on,
        {[this](bool value) {
             qInfo().noquote() << "[LvLXSetting] set LX Light Meter:" << XS::formatBool(value);
             return setVCP(vcpLightMeter, value ? 1 : 0);
         },
            [this](bool value, bool) {
                // The unnamed second argument tells whether another function asked. It is ignored
                // because the light meter is not reported to analytics.
                m_lightMeterState.setValue(value);
                setModuleSetting(lxSettingKey(lightMeterKey), value);
            },
            [this] { Q_EMIT lightMeterStateChanged(); },
            [this](bool value) { setModuleSetting(lxSettingKey(lightMeterKey), value); }});
}

void LvLXSetting::setSensitivity(int sensitivity)
{
    // The value is passed on without a limit: with a maximum of 10, a request for 12 is written
    // and kept as 12.
    LvEyeCareFrame::postSetter<int>(this, QStringLiteral("setSensitivity"), m_sensitivity,
        sensitivity,
        {[this](int value) {
             qInfo().noquote() << "[LvLXSetting] set LX Sensitivity:" << value;
             return setVCP(vcpSensitivity, value);
         },
            [this](int value, bool) {
                m_sensitivity.setValue(value);
                setModuleSetting(lxSettingKey(sensitivityKey), value);
            },
            [this] { Q_EMIT sensitivityChanged(); },
            [this](int value) { setModuleSetting(lxSettingKey(sensitivityKey), value); }});
}

bool LvLXSetting::getLXState(bool &on)
{
    int value = 0;
    if (!getVCP(vcpLXState, value))
        return false;
    // Wider than what is written: the setter sends 0 or 255, but a monitor answering 1 is on as
    // well.
    on = value != 0;
    qInfo().noquote() << "[LvLXSetting] get LX state" << XS::formatBool(on);
    return true;
}

bool LvLXSetting::getLightMeterState(bool &on)
{
    int value = 0;
    if (!getVCP(vcpLightMeter, value))
        return false;
    on = value != 0;
    qInfo().noquote() << "[LvLXSetting] get LX Light Meter" << XS::formatBool(on);
    return true;
}

bool LvLXSetting::getSensitivity(int &sensitivity)
{
    if (!getVCP(vcpSensitivity, sensitivity))
        return false;
    qInfo().noquote() << "[LvLXSetting] get LX Sensitivity" << sensitivity;
    return true;
}

void LvLXSetting::readSchemaExt(const QByteArray &ext)
{
    const bool on = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("LX Sensor"));
    QString type;
    loadVCPFunctionStringByCategory(ext, QStringLiteral("LX Type"), type);
    // Exact: the second generation ("VO", "LX Plus") and other spellings are not this sensor.
    m_lxSensorEnable = on && type == QLatin1String("LX");
    // The member goes in with its default and is replaced only if the schema has the row: without
    // one, 10 stays here and 0 for the step interval.
    loadVCPFunctionValueByCategory(ext, QStringLiteral("Max LX Sensitivity"), m_maxSensitivity);
    loadVCPFunctionValueByCategory(
        ext, QStringLiteral("TransitionStepInterval"), m_transitionStepInterval);
}

// Nothing to do: the state is read by the periodic batch, whose first pass is told apart in
// fireSyncEvents().
void LvLXSetting::syncAtBeginning() { }

LvSyncTasks *LvLXSetting::syncPeriodically()
{
    if (!m_lxSensorEnable)
        return nullptr;
    return LvEyeCareFrame::readerBatch(this, [this](LvSyncTasks *batch) { readMonitor(batch); });
}

void LvLXSetting::readMonitor(LvSyncTasks *batch)
{
    bool on = false;
    if (!getLXState(on))
        return;
    // Puts the new state in and gets the replaced one in a single call, so the comparison and the
    // report both use the value that was really replaced.
    const bool wasOn = m_currentLX.exchange(on);
    if (wasOn != on) {
        qInfo().noquote() << "[LvLXSetting] sync LX changed:" << XS::formatBool(on);
        setModuleSetting(lxSettingKey(currentLXKey), on);
        Q_EMIT currentLXChanged();
    }
    // Outside the condition above, since a first connection that finds L.X. on is reported even if
    // it was already held as on.
    LvEyeCareFrame::fireSyncEvents(this, LvDataCollection::ACT_LX_GEN2, wasOn, on, false, {});
    if (!on)
        return;
    // Two separate sub-tasks, so that a failed read of the light meter does not keep the
    // sensitivity from being read.
    batch->addSubTask([this] { readLightMeter(); });
    batch->addSubTask([this] { readSensitivity(); });
}

void LvLXSetting::readLightMeter()
{
    bool on = false;
    // The order matters: exchange() runs only after a successful read, otherwise a failed one
    // would put false in place of the held value.
    if (!getLightMeterState(on) || m_lightMeterState.exchange(on) == on)
        return;
    qInfo().noquote() << "[LvLXSetting] sync LX Light Meter changed:" << XS::formatBool(on);
    setModuleSetting(lxSettingKey(lightMeterKey), on);
    Q_EMIT lightMeterStateChanged();
}

void LvLXSetting::readSensitivity()
{
    int value = 0;
    // Held 5 and read 8 goes on to store and signal. Read 5 ends here, as does a failed read, with
    // the held value kept.
    if (!getSensitivity(value) || m_sensitivity.exchange(value) == value)
        return;
    qInfo().noquote() << "[LvLXSetting] sync LX Sensitivity changed:" << value;
    setModuleSetting(lxSettingKey(sensitivityKey), value);
    Q_EMIT sensitivityChanged();
}

void LvLXSetting::loadSettings()
{
    if (!m_lxSensorEnable)
        return;
    // Must come before the next line overwrites the state: applyValues() needs to know whether
    // L.X. was on before the load.
    m_preLoadState.setValue(m_currentLX.value());
    // The held value is the fallback, so a key missing for this colour mode leaves the value as it
    // was instead of switching it off.
    m_currentLX.setValue(moduleSetting(lxSettingKey(currentLXKey), m_currentLX.value()).toBool());
    m_lightMeterState.setValue(
        moduleSetting(lxSettingKey(lightMeterKey), m_lightMeterState.value()).toBool());
    m_sensitivity.setValue(
        moduleSetting(lxSettingKey(sensitivityKey), m_sensitivity.value()).toInt());
}

void LvLXSetting::applyValues()
{
    if (!m_lxSensorEnable)
        return;
    // Read once, so that the write, the launch-time decision and the report agree even if the
    // value changes meanwhile.
    const bool on = m_currentLX.value();
    qInfo().noquote() << "[LvLXSetting] apply LX state:" << XS::formatBool(on);
    setVCP(vcpLXState, on ? lxOn : 0);
    // Sent even for an unchanged value: loadSettings() replaced the values without signalling, so
    // views learn of them here.
    Q_EMIT currentLXChanged();

    const bool lightMeter = m_lightMeterState.value();
    qInfo().noquote() << "[LvLXSetting] apply Light Meter state:" << XS::formatBool(lightMeter);
    setVCP(vcpLightMeter, lightMeter ? 1 : 0);
    Q_EMIT lightMeterStateChanged();

    const int sensitivity = m_sensitivity.value();
    qInfo().noquote() << "[LvLXSetting] apply LX Sensitivity:" << sensitivity;
    setVCP(vcpSensitivity, sensitivity);
    Q_EMIT sensitivityChanged();

    // Off before and after: the off report below measures nothing from the launch.
    if (!m_preLoadState.value() && !on)
        monitorModel()->setSkipApplyValuesWithLaunchTime(this, true);
    // Last, so that the skip flag is already set when the event goes out.
    fireOnOffEvent(LvDataCollection::ACT_LX_GEN2, on, LvDataCollection::SOURCE_RESTORE);
}

void LvLXSetting::fireExitEvent()
{
    // Reports from the held state, with no read of the monitor at exit: on gives an off event, off
    // gives none.
    if (m_lxSensorEnable)
        LvEyeCareFrame::fireExitEvent(this, LvDataCollection::ACT_LX_GEN2, m_currentLX.value());
}
