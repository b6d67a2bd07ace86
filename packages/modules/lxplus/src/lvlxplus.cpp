/*
 * Keeps the sensor-driven brightness of a monitor in step between three places: the monitor's VCP
 * codes, the values held in memory and the stored settings. Setters hand
 * LvEyeCareFrame::postSetter callbacks that write the monitor, then store and announce the value.
 * Periodic reads go the other way: the monitor's answer replaces the held value and is stored. A
 * restore runs loadSettings first and applyValues after it, the second sending what the first
 * loaded. readSchemaExt has to come before these, since the sensor and light meter flags it sets
 * gate reading, restoring and the light meter setter.
 */
#include "lvlxplus.h"

#include "lveyecareframe.h"
#include "lvmonitormodel.h"
#include "lvsynctasks.h"
#include "xs.h"

#include <QDebug>
#include <QMetaEnum>
#include <QMetaMethod>

namespace {

constexpr int vcpStateMode = 0x81;
constexpr int vcpLightMeter = 0xE3;
constexpr int vcpSensitivity = 0xE5;

// These strings are part of the stored setting names, so changing one, even the odd capitals of
// "LightMeter", orphans values already saved. The mode and sensitivity keys also look up the
// snapshot in onFireUpdateSettingEventRequested.
const QString stateKey = QStringLiteral("state");
const QString modeKey = QStringLiteral("mode");
const QString sensitivityKey = QStringLiteral("sensitivity");
const QString lightMeterKey = QStringLiteral("LightMeter");

} // namespace

LvLXPlus::LvLXPlus(LvMonitorModel *model) : LvModelModuleInterface(model)
{
    LvEyeCareFrame::registerColorModeForceSync(this);
    // While on the monitor sets its own brightness: the picture module re-reads it.
    model->registerForceSyncPairs(
        this, QMetaMethod::fromSignal(&LvLXPlus::stateChanged), QStringLiteral("LvBrightness"));
}

LvLXPlus::~LvLXPlus() = default;

QString LvLXPlus::modeName(LXPlusMode mode)
{
    // valueToKey gives null for a number the enum does not name, which getMode can deliver; a raw
    // 3 is then logged as "3".
    const char *key = QMetaEnum::fromType<LXPlusMode>().valueToKey(int(mode));
    return key ? QString::fromLatin1(key) : QString::number(int(mode));
}

QString LvLXPlus::lxPlusKey(const QString &key) const
{
    // Built anew on each call, so a value is filed under the colour mode current at that moment,
    // not the one current when a change was requested.
    return LvEyeCareFrame::colorModeSettingKey(monitorModel(), key);
}

void LvLXPlus::setState(bool on)
{
    // The callbacks are, in order: the monitor write, the update of the held value with its
    // setting and event, the change signal, and a store of the setting alone that leaves m_state
    // untouched.
    LvEyeCareFrame::postSetter<bool>(this, QStringLiteral("setState"), m_state, on,
        {[this](bool value) {
             qInfo().noquote() << "[LvLXPlus] setState:" << XS::formatBool(value);
             // The mode is read when this callback runs, not when setState was called. With ModeLX
             // held, on writes 2; off writes 0 and leaves m_mode alone, so the next on returns to
             // ModeLX.
             return setVCP(vcpStateMode, value ? int(m_mode.value()) : 0);
         },
            [this](bool value, bool otherFunction) {
                m_state.setValue(value);
                setModuleSetting(lxPlusKey(stateKey), value);
                fireOnOffEvent(LvDataCollection::ACT_LX_PLUS_GEN2, value,
                    otherFunction ? LvDataCollection::SOURCE_OTHER_FUNCTION
                                  : LvDataCollection::SOURCE_USER,
                    value ? parametersStrings() : QStringList());
            },
            [this] { Q_EMIT stateChanged(); },
            [this](bool value) { setModuleSetting(lxPlusKey(stateKey), value); }});
}

void LvLXPlus::setMode(LXPlusMode mode)
{
    // On the monitor 0 means off, not a mode. Going through setState keeps 0 out of m_mode, which
    // must still hold a real mode for the next switch-on.
    if (int(mode) == 0) {
        setState(false);
        return;
    }
    LvEyeCareFrame::postSetter<LXPlusMode>(this, QStringLiteral("setMode"), m_mode, mode,
        {[this](LXPlusMode value) {
             qInfo().noquote() << "[LvLXPlus] set LX Plus mode:" << modeName(value);
             // The monitor takes a mode as on: the state follows at the next sync.
             return setVCP(vcpStateMode, int(value));
         },
            [this](LXPlusMode value, bool) {
                m_mode.setValue(value);
                setModuleSetting(lxPlusKey(modeKey), int(value));
            },
            [this] { Q_EMIT modeChanged(); },
            [this](LXPlusMode value) { setModuleSetting(lxPlusKey(modeKey), int(value)); }});
}

void LvLXPlus::setSensitivity(int sensitivity)
{
    LvEyeCareFrame::postSetter<int>(this, QStringLiteral("setSensitivity"), m_sensitivity,
        sensitivity,
        {[this](int value) {
             qInfo().noquote() << "[LvLXPlus] set LX Plus sensitivity:" << value;
             return setVCP(vcpSensitivity, value);
         },
            [this](int value, bool) {
                m_sensitivity.setValue(value);
                setModuleSetting(lxPlusKey(sensitivityKey), value);
            },
            [this] { Q_EMIT sensitivityChanged(); },
            [this](int value) { setModuleSetting(lxPlusKey(sensitivityKey), value); }});
}

void LvLXPlus::setLightMeterState(bool on)
{
    if (!m_lightMeterEnable)
        return;
    LvEyeCareFrame::postSetter<bool>(this, QStringLiteral("setLightMeterState"), m_lightMeterState,
        on,
        {[this](bool value) {
             qInfo().noquote() << "[LvLXPlus] set LX Light Meter:" << XS::formatBool(value);
             return setVCP(vcpLightMeter, value ? 1 : 0);
         },
            [this](bool value, bool) {
                m_lightMeterState.setValue(value);
                setModuleSetting(lxPlusKey(lightMeterKey), value);
            },
            [this] { Q_EMIT lightMeterStateChanged(); },
            [this](bool value) { setModuleSetting(lxPlusKey(lightMeterKey), value); }});
}

bool LvLXPlus::getState(bool &on)
{
    int value = 0;
    if (!getVCP(vcpStateMode, value))
        return false;
    on = value != 0;
    return true;
}

bool LvLXPlus::getMode(LXPlusMode &mode)
{
    int value = 0;
    if (!getVCP(vcpStateMode, value))
        return false;
    // The enum has int as its fixed underlying type, so the cast is well defined for numbers it
    // does not name, and they pass through unchanged.
    mode = LXPlusMode(value);
    return true;
}

bool LvLXPlus::getSensitivity(int &sensitivity)
{
    return getVCP(vcpSensitivity, sensitivity);
}

bool LvLXPlus::getLightMeterState(bool &on)
{
    int value = 0;
    if (!getVCP(vcpLightMeter, value))
        return false;
    on = value != 0;
    qInfo().noquote() << "[LvLXPlus] get LX Light Meter:" << XS::formatBool(on);
    return true;
}

void LvLXPlus::readSchemaExt(const QByteArray &ext)
{
    // Read first but used only if the type matches below; for another type m_sensorEnable keeps
    // its value, false by default. "VO" with the sensor off still changes the display name.
    const bool on = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("LX Sensor"));
    QString type;
    loadVCPFunctionStringByCategory(ext, QStringLiteral("LX Type"), type);
    // Exact: the first generation ("LX") and other spellings are not this sensor.
    const bool visualOptimizer = type == QLatin1String("VO");
    if (visualOptimizer || type == QLatin1String("LX Plus"))
        m_sensorEnable = on;
    // The name follows the type whether or not the sensor is on.
    if (visualOptimizer)
        m_displayNameType = NameVisualOptimizer;
    loadVCPFunctionValueByCategory(ext, QStringLiteral("MinLXSensitivity"), m_minSensitivity);
    loadVCPFunctionValueByCategory(ext, QStringLiteral("MaxLXSensitivity"), m_maxSensitivity);
    loadVCPFunctionValueByCategory(
        ext, QStringLiteral("TransitionStepInterval"), m_transitionStepInterval);
    m_lightMeterEnable = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("VOLightMeter"));
}

void LvLXPlus::syncAtBeginning() { }

LvSyncTasks *LvLXPlus::syncPeriodically()
{
    if (!m_sensorEnable)
        return nullptr;
    return LvEyeCareFrame::readerBatch(this, [this](LvSyncTasks *batch) { readMonitor(batch); });
}

void LvLXPlus::readMonitor(LvSyncTasks *batch)
{
    LXPlusMode mode = ModeLXPlus;
    // A failed read ends the pass here, so held values, settings and events stay as they were.
    if (!getMode(mode))
        return;
    const bool on = int(mode) != 0;
    // Mode and sensitivity found changed; the light meter does not count.
    bool changed = false;
    // A read of 0 is not stored as a mode. If 2 is held and 0 is read, m_mode stays 2 and only
    // m_state changes.
    if (on) {
        // exchange stores the new value and returns the old one, so signal and setting follow only
        // a real difference.
        if (m_mode.exchange(mode) != mode) {
            qInfo().noquote() << "[LvLXPlus] sync LX Plus mode changed:" << modeName(mode);
            changed = true;
            setModuleSetting(lxPlusKey(modeKey), int(mode));
            Q_EMIT modeChanged();
        }
        // Sub-tasks run at once, inside this task.
        batch->addSubTask([this, &changed] {
            // "changed" is a local of readMonitor captured by reference, and fireSyncEvents reads
            // it at the end. Deferring this sub-task would leave the reference dangling and the
            // event without the change. A failed read short-circuits, so the 0 above is never
            // stored.
            int value = 0;
            if (!getSensitivity(value) || m_sensitivity.exchange(value) == value)
                return;
            qInfo().noquote() << "[LvLXPlus] sync LX Plus sensitivity changed:" << value;
            changed = true;
            setModuleSetting(lxPlusKey(sensitivityKey), value);
            Q_EMIT sensitivityChanged();
        });
        // No "changed" here, as parametersStrings does not include the light meter.
        if (m_lightMeterEnable) {
            batch->addSubTask([this] {
                bool lightMeter = false;
                if (!getLightMeterState(lightMeter)
                    || m_lightMeterState.exchange(lightMeter) == lightMeter)
                    return;
                qInfo().noquote() << "[LvLXPlus] sync LX Plus Light Meter changed:"
                                  << XS::formatBool(lightMeter);
                setModuleSetting(lxPlusKey(lightMeterKey), lightMeter);
                Q_EMIT lightMeterStateChanged();
            });
        }
    }
    // The state comes after mode and sensitivity, so listeners to stateChanged and the event's
    // parameters see the values just read.
    const bool wasOn = m_state.exchange(on);
    if (wasOn != on) {
        qInfo().noquote() << "[LvLXPlus] sync LX Plus state changed:" << XS::formatBool(on);
        setModuleSetting(lxPlusKey(stateKey), on);
        Q_EMIT stateChanged();
    }
    LvEyeCareFrame::fireSyncEvents(
        this, LvDataCollection::ACT_LX_PLUS_GEN2, wasOn, on, changed, parametersStrings());
}

void LvLXPlus::loadSettings()
{
    if (!m_sensorEnable)
        return;
    // Must precede the next line, which overwrites m_state; applyValues compares this copy with
    // the loaded state.
    m_preLoadState.setValue(m_state.value());
    // The held value is the default, so a colour mode with nothing stored carries on with the
    // present values. No signals are emitted here; applyValues does that.
    m_state.setValue(moduleSetting(lxPlusKey(stateKey), m_state.value()).toBool());
    m_mode.setValue(LXPlusMode(moduleSetting(lxPlusKey(modeKey), int(m_mode.value())).toInt()));
    m_sensitivity.setValue(moduleSetting(lxPlusKey(sensitivityKey), m_sensitivity.value()).toInt());
    m_lightMeterState.setValue(
        moduleSetting(lxPlusKey(lightMeterKey), m_lightMeterState.value()).toBool());
}

void LvLXPlus::applyValues()
{
    if (!m_sensorEnable)
        return;
    // Taken once, so that the write, the launch check and the event agree even if m_state changes
    // meanwhile.
    const bool on = m_state.value();
    const LXPlusMode mode = m_mode.value();
    // One write settles both state and mode: on with mode 2 sends 2, off sends 0 and the mode
    // stays in memory only.
    if (on) {
        qInfo().noquote() << "[LvLXPlus] apply LX Plus mode:" << modeName(mode);
        setVCP(vcpStateMode, int(mode));
    } else {
        qInfo().noquote() << "[LvLXPlus] apply LX Plus state:" << XS::formatBool(false);
        setVCP(vcpStateMode, 0);
    }
    Q_EMIT stateChanged();
    Q_EMIT modeChanged();

    // Sent while off too, so the monitor already has it when the sensor is switched on.
    const int sensitivity = m_sensitivity.value();
    qInfo().noquote() << "[LvLXPlus] apply LX Plus sensitivity:" << sensitivity;
    setVCP(vcpSensitivity, sensitivity);
    Q_EMIT sensitivityChanged();

    if (m_lightMeterEnable) {
        const bool lightMeter = m_lightMeterState.value();
        qInfo().noquote() << "[LvLXPlus] apply LX Plus Light Meter:" << XS::formatBool(lightMeter);
        setVCP(vcpLightMeter, lightMeter ? 1 : 0);
        Q_EMIT lightMeterStateChanged();
    }

    // Off before and after: the off report below measures nothing from the launch.
    if (!m_preLoadState.value() && !on)
        monitorModel()->setSkipApplyValuesWithLaunchTime(this, true);
    fireOnOffEvent(LvDataCollection::ACT_LX_PLUS_GEN2, on, LvDataCollection::SOURCE_RESTORE,
        on ? parametersStrings() : QStringList());
}

void LvLXPlus::onFireUpdateSettingEventRequested(
    const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource source)
{
    // The snapshot uses the bare keys, without a colour mode. A missing entry counts as 0, so a
    // snapshot without a mode differs from a held mode 1. Sensitivity 3 in the snapshot against 4
    // held counts as changed.
    const bool changed = snapshot.value(modeKey, 0).toInt() != int(m_mode.value())
        || snapshot.value(sensitivityKey).toInt() != m_sensitivity.value();
    // Nothing is reported while off; on/off is not compared here.
    const bool on = m_state.value();
    // The same state is passed as before and after, so no switch shows up in this report.
    LvEyeCareFrame::fireUpdateEvents(this, LvDataCollection::ACT_LX_PLUS_GEN2, source, on, on,
        changed && on, parametersStrings());
}

void LvLXPlus::fireExitEvent()
{
    if (m_sensorEnable)
        LvEyeCareFrame::fireExitEvent(this, LvDataCollection::ACT_LX_PLUS_GEN2, m_state.value());
}

QStringList LvLXPlus::parametersStrings() const
{
    // Works from the held values, so callers update those first. Mode 2 with sensitivity 3 gives
    // "brightness_only", "3".
    return {m_mode.value() == ModeLXPlus ? QStringLiteral("brightness_colorTemp")
                                         : QStringLiteral("brightness_only"),
        QString::number(m_sensitivity.value())};
}
