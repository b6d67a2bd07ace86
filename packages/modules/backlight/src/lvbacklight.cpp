/*
 * Drives a monitor's back light through two packed VCP words, keeping a copy of each value in
 * members, in the settings and in the views. A change takes one of three roads: a setter hands
 * callbacks to LvEyeCareFrame::postSetter, the sync batch reads both words back and takes over
 * what differs, or loadSettings fills the members and applyValues writes them out. As each word
 * holds several values, a change to one is sent along with the current members for the rest. The
 * feature flag read by readSchemaExt must be set before syncing, loading or applying does
 * anything.
 */
#include "lvbacklight.h"

#include "lveyecareframe.h"
#include "lvmonitormodel.h"
#include "lvsynctasks.h"

#include <QDebug>

namespace {

constexpr int vcpSwitch = 0xD7;
constexpr int vcpLevel = 0xD9;

// These strings name the stored values, so renaming one orphans what was saved under it. angleKey
// is also the key looked up in the snapshot given to onFireUpdateSettingEventRequested.
const QString stateKey = QStringLiteral("state");
const QString brightnessKey = QStringLiteral("brightness");
const QString colorTemperatureKey = QStringLiteral("colorTemperature");
const QString angleKey = QStringLiteral("angle");
const QString nonStopModeKey = QStringLiteral("nonStopMode");
const QString autoDimmingEvent = QStringLiteral("auto_dimming");
const QString updateSettingEvent = QStringLiteral("on_update_setting");

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

QString trueFalse(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

LvBackLight::LvBackLight(LvMonitorModel *model) : LvModelModuleInterface(model)
{
    LvEyeCareFrame::registerColorModeForceSync(this);
}

LvBackLight::~LvBackLight() = default;

int LvBackLight::encodeSwitch(BackLightAngle angle, BackLightState state, bool nonStop)
{
    // Angle_360 with Auto and non-stop gives 0x200 | 0x31 = 0x231. The flag is added to the mode,
    // which relies on the mode's low nibble being 0, as it is for the enumerators and for what
    // getBackLightSwitch decodes.
    return ((int(angle) << 8) & 0xFFFF) | ((int(state) + (nonStop ? 1 : 0)) & 0xFF);
}

int LvBackLight::encodeLevel(int high, int low)
{
    // Colour temperature 5 and brightness 80 give 0x0550. Each part is cut to its low 8 bits, not
    // clamped: 256 would go out as 0, so callers have to stay within 0 to 255.
    return ((high << 8) & 0xFFFF) | (low & 0xFF);
}

QString LvBackLight::backLightSettingKey(const QString &key) const
{
    // The key depends on the colour mode at the time of the call, so it is built anew for each
    // access and must not be kept across a mode change.
    return LvEyeCareFrame::colorModeSettingKey(monitorModel(), key);
}

bool LvBackLight::getBackLightSwitch(BackLightAngle &angle, BackLightState &state, bool &nonStop)
{
    int value = 0;
    if (!getVCP(vcpSwitch, value))
        return false;
    // The reverse of encodeSwitch: 0x0231 gives angle 2, mode 0x30 and non-stop on. The casts
    // check nothing, so an angle byte of 0 becomes an angle without an enumerator.
    angle = BackLightAngle((value >> 8) & 0xFF);
    state = BackLightState(value & 0xF0);
    // Any non-zero low nibble counts as on: 0x22 reads as On with non-stop, and would be written
    // back as 0x21.
    nonStop = (value & 0x0F) != 0;
    return true;
}

bool LvBackLight::setBackLightSwitch(BackLightAngle angle, BackLightState state, bool nonStop)
{
    return setVCP(vcpSwitch, encodeSwitch(angle, state, nonStop));
}

bool LvBackLight::getBackLightLevel(int &high, int &low)
{
    // The high byte is the colour temperature and the low byte the brightness; swapping the
    // arguments would still compile, since both are int.
    return getBackLightState(vcpLevel, high, low);
}

bool LvBackLight::setBackLightLevel(int high, int low)
{
    return setBackLightState(vcpLevel, high, low);
}

bool LvBackLight::getBackLightState(int code, int &high, int &low)
{
    int value = 0;
    if (!getVCP(code, value))
        return false;
    high = (value >> 8) & 0xFF;
    low = value & 0xFF;
    return true;
}

bool LvBackLight::setBackLightState(int code, int high, int low)
{
    return setVCP(code, encodeLevel(high, low));
}

// For applyValues, whose members already hold the wanted values. The setters can't use it: they
// must send a value that is not in its member yet.
bool LvBackLight::writeSwitch()
{
    return setVCP(vcpSwitch, encodeSwitch(m_angle.value(), m_state.value(), m_nonStopMode.value()));
}

bool LvBackLight::writeLevel()
{
    return setVCP(vcpLevel, encodeLevel(m_colorTemperature.value(), m_brightness.value()));
}

void LvBackLight::setState(BackLightState state)
{
    // A mode the monitor refuses is neither taken nor stored; the change signal still brings the
    // radios back to the mode in force.
    LvEyeCareFrame::postSetter<BackLightState>(this, QStringLiteral("setState"), m_state, state,
        {[this](BackLightState value) {
             // The new mode comes as an argument because m_state takes it only in the next
             // callback. Angle and non-stop are read when this runs, not when setState was called,
             // so changes taken in between are sent along and not undone.
             return setBackLightSwitch(m_angle.value(), value, m_nonStopMode.value());
         },
            [this](BackLightState value, bool otherFunction) {
                m_state.setValue(value);
                setModuleSetting(backLightSettingKey(stateKey), int(value));
                reportState(value,
                    otherFunction ? LvDataCollection::SOURCE_OTHER_FUNCTION
                                  : LvDataCollection::SOURCE_USER);
            },
            [this] { Q_EMIT stateChanged(); },
            [this](BackLightState value) {
                // Stores the value only: no member changes and no event goes out.
                setModuleSetting(backLightSettingKey(stateKey), int(value));
            }});
}

void LvBackLight::setBrightness(int brightness)
{
    // Brightness shares its word with the colour temperature, so the write repeats the current
    // one. With colour temperature 5, asking for 80 sends 0x0550. Unlike the mode, a new level is
    // not reported as an event.
    LvEyeCareFrame::postSetter<int>(this, QStringLiteral("setBrightness"), m_brightness, brightness,
        {[this](int value) { return setBackLightLevel(m_colorTemperature.value(), value); },
            [this](int value, bool) {
                m_brightness.setValue(value);
                setModuleSetting(backLightSettingKey(brightnessKey), value);
            },
            [this] { Q_EMIT brightnessChanged(); },
            [this](int value) { setModuleSetting(backLightSettingKey(brightnessKey), value); }});
}

void LvBackLight::setColorTemperature(int colorTemperature)
{
    // The mirror of setBrightness: the new value goes into the high byte, the current brightness
    // into the low one.
    LvEyeCareFrame::postSetter<int>(this, QStringLiteral("setColorTemperature"), m_colorTemperature,
        colorTemperature,
        {[this](int value) { return setBackLightLevel(value, m_brightness.value()); },
            [this](int value, bool) {
                m_colorTemperature.setValue(value);
                setModuleSetting(backLightSettingKey(colorTemperatureKey), value);
            },
            [this] { Q_EMIT colorTemperatureChanged(); },
            [this](
                int value) { setModuleSetting(backLightSettingKey(colorTemperatureKey), value); }});
}

void LvBackLight::setAngle(BackLightAngle angle)
{
    // No event is fired here. An angle chosen by the user is reported by
    // onFireUpdateSettingEventRequested, which compares it with an earlier snapshot.
    LvEyeCareFrame::postSetter<BackLightAngle>(this, QStringLiteral("setAngle"), m_angle, angle,
        {[this](BackLightAngle value) {
             return setBackLightSwitch(value, m_state.value(), m_nonStopMode.value());
         },
            [this](BackLightAngle value, bool) {
                m_angle.setValue(value);
                setModuleSetting(backLightSettingKey(angleKey), int(value));
            },
            [this] { Q_EMIT angleChanged(); },
            [this](BackLightAngle value) {
                setModuleSetting(backLightSettingKey(angleKey), int(value));
            }});
}

void LvBackLight::setNonStopMode(bool nonStop)
{
    LvEyeCareFrame::postSetter<bool>(this, QStringLiteral("setNonStopMode"), m_nonStopMode, nonStop,
        {[this](bool value) { return setBackLightSwitch(m_angle.value(), m_state.value(), value); },
            [this](bool value, bool) {
                m_nonStopMode.setValue(value);
                setModuleSetting(backLightSettingKey(nonStopModeKey), value);
                // Both switching on and switching off are reported, always as the user's doing;
                // the callback's second argument is ignored here, whereas setState uses it to pick
                // the source.
                fireNonStopEvent(value, LvDataCollection::SOURCE_USER);
            },
            [this] { Q_EMIT nonStopModeChanged(); },
            [this](bool value) { setModuleSetting(backLightSettingKey(nonStopModeKey), value); }});
}

// On reports an "on" event, Off an "off" event without parameters, Auto the automatic dimming;
// a code without a mode of its own nothing.
void LvBackLight::reportState(BackLightState state, LvDataCollection::TriggerSource source)
{
    const auto action = LvDataCollection::ACT_ORVELUNE;
    if (state == On)
        fireOnOffEvent(action, true, source, parametersStrings());
    else if (state == Off)
        fireOnOffEvent(action, false, source);
    else if (state == Auto)
        LvEyeCareFrame::fireAutoModeEvent(
            this, action, autoDimmingEvent, source, parametersStrings());
}

void LvBackLight::fireNonStopEvent(bool on, LvDataCollection::TriggerSource source)
{
    fireCustomEvent(LvDataCollection::ACT_ORVELUNE_NONSTOP, onOff(on), source);
}

void LvBackLight::readSchemaExt(const QByteArray &ext)
{
    // The flag starts as false, so until this has run syncPeriodically returns null, and
    // loadSettings and applyValues return at once. The setters do not look at it.
    m_backLightEnable = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("BackLightEnable"));
}

// Nothing is read at this point; the monitor's values arrive through the batch of
// syncPeriodically.
void LvBackLight::syncAtBeginning() { }

LvSyncTasks *LvBackLight::syncPeriodically()
{
    if (!m_backLightEnable)
        return nullptr;
    LvSyncTasks *batch = LvEyeCareFrame::readerBatch(this, [this] { readLevel(); });
    // The two words are separate tasks, each handling its own failed read, so the switch word does
    // not depend on the level word having been read.
    batch->addTask([this] { readSwitch(); });
    return batch;
}

void LvBackLight::readLevel()
{
    int colorTemperature = 0;
    int brightness = 0;
    // On a failed read the members, settings and views keep the last known values.
    if (!getBackLightLevel(colorTemperature, brightness))
        return;
    // exchange puts the new value in and gives back the old one, so an unchanged reading is
    // neither stored nor signalled again. With 60 kept and 0x0550 read, brightness becomes 80 and
    // is announced once.
    if (m_brightness.exchange(brightness) != brightness) {
        qInfo().noquote() << "[LvBackLight] sync BackLight brightness changed:" << brightness;
        setModuleSetting(backLightSettingKey(brightnessKey), brightness);
        Q_EMIT brightnessChanged();
    }
    if (m_colorTemperature.exchange(colorTemperature) != colorTemperature) {
        qInfo().noquote() << "[LvBackLight] sync BackLight colorTemperature changed:"
                          << colorTemperature;
        setModuleSetting(backLightSettingKey(colorTemperatureKey), colorTemperature);
        Q_EMIT colorTemperatureChanged();
    }
}

void LvBackLight::readSwitch()
{
    // Placeholders only: a successful read overwrites all three, and a failed one returns before
    // they are used.
    BackLightAngle angle = Angle_270;
    BackLightState state = Off;
    bool nonStop = false;
    if (!getBackLightSwitch(angle, state, nonStop))
        return;
    if (m_angle.exchange(angle) != angle) {
        qInfo().noquote() << "[LvBackLight] sync BackLight angle changed:"
                          << LvEyeCareFrame::enumName(angle);
        setModuleSetting(backLightSettingKey(angleKey), int(angle));
        Q_EMIT angleChanged();
        // Must follow the exchange above, as parametersStrings takes the angle from m_angle. It is
        // sent whatever the mode is.
        fireCustomEvent(LvDataCollection::ACT_ORVELUNE, updateSettingEvent,
            LvDataCollection::SOURCE_SYNC, parametersStrings());
    }
    // The outcome is kept because the mode is reported only further down, after all three members
    // have been updated.
    const bool stateChangedNow = m_state.exchange(state) != state;
    if (stateChangedNow) {
        qInfo().noquote() << "[LvBackLight] sync BackLight m_state changed:"
                          << LvEyeCareFrame::enumName(state);
        setModuleSetting(backLightSettingKey(stateKey), int(state));
        Q_EMIT stateChanged();
    }
    const bool oldNonStop = m_nonStopMode.exchange(nonStop);
    if (oldNonStop != nonStop) {
        qInfo().noquote() << "[LvBackLight] sync BackLight nonStopMode changed:"
                          << trueFalse(nonStop);
        setModuleSetting(backLightSettingKey(nonStopModeKey), nonStop);
        Q_EMIT nonStopModeChanged();
    }

    // On a first connection what counts is what is on, not what changed: On is reported even if
    // m_state already held it, and Off is not reported at all. Non-stop off is reported only if it
    // was on before, and then as a sync change.
    if (monitorModel()->isFirstTimeConnected()) {
        if (state != Off)
            reportState(state, LvDataCollection::SOURCE_FIRST_LAUNCH);
        if (nonStop)
            fireNonStopEvent(true, LvDataCollection::SOURCE_FIRST_LAUNCH);
        else if (oldNonStop)
            fireNonStopEvent(false, LvDataCollection::SOURCE_SYNC);
        // Without this return, a changed mode or non-stop value would be reported a second time
        // below.
        return;
    }
    if (stateChangedNow)
        reportState(state, LvDataCollection::SOURCE_SYNC);
    if (oldNonStop != nonStop)
        fireNonStopEvent(nonStop, LvDataCollection::SOURCE_SYNC);
}

void LvBackLight::loadSettings()
{
    if (!m_backLightEnable)
        return;
    // Must come before m_state is overwritten below: applyValues needs to know whether the light
    // was off before the stored mode came in.
    m_stateBeforeLoad.setValue(m_state.value());
    // The current value serves as the default, here and for the others, so a key never stored for
    // this colour mode leaves the member as it is. No signal is emitted; applyValues does that.
    m_brightness.setValue(
        moduleSetting(backLightSettingKey(brightnessKey), m_brightness.value()).toInt());
    m_colorTemperature.setValue(
        moduleSetting(backLightSettingKey(colorTemperatureKey), m_colorTemperature.value())
            .toInt());
    m_angle.setValue(
        BackLightAngle(moduleSetting(backLightSettingKey(angleKey), int(m_angle.value())).toInt()));
    m_state.setValue(
        BackLightState(moduleSetting(backLightSettingKey(stateKey), int(m_state.value())).toInt()));
    m_nonStopMode.setValue(
        moduleSetting(backLightSettingKey(nonStopModeKey), m_nonStopMode.value()).toBool());
}

void LvBackLight::applyValues()
{
    if (!m_backLightEnable)
        return;
    // Taken once, so that the log lines, the skip test and the events below speak of the same
    // values.
    const BackLightState state = m_state.value();
    const bool nonStop = m_nonStopMode.value();
    qInfo().noquote() << "[LvBackLight] apply BackLight state: " << LvEyeCareFrame::enumName(state);
    qInfo().noquote() << "[LvBackLight] apply BackLight angle: "
                      << LvEyeCareFrame::enumName(m_angle.value());
    qInfo().noquote() << "[LvBackLight] apply BackLight nonStopMode: " << trueFalse(nonStop);
    // One write carries angle, mode and non-stop. The signals follow without comparing or checking
    // the result, since loadSettings may have replaced the members silently.
    writeSwitch();
    Q_EMIT angleChanged();
    Q_EMIT stateChanged();
    Q_EMIT nonStopModeChanged();
    qInfo().noquote() << "[LvBackLight] apply BackLight colorTemperature: "
                      << m_colorTemperature.value();
    qInfo().noquote() << "[LvBackLight] apply BackLight brightness: " << m_brightness.value();
    writeLevel();
    Q_EMIT brightnessChanged();
    Q_EMIT colorTemperatureChanged();
    // Only when the light was off before loading and is still off after it. Off before with On
    // stored, or On before with Off stored, does not get here.
    if (state == Off && m_stateBeforeLoad.value() == Off)
        monitorModel()->setSkipApplyValuesWithLaunchTime(this, true);
    reportState(state, LvDataCollection::SOURCE_RESTORE);
    fireNonStopEvent(nonStop, LvDataCollection::SOURCE_RESTORE);
}

void LvBackLight::onFireUpdateSettingEventRequested(
    const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource)
{
    // A snapshot without the angle gives 0, which matches neither enumerator and so counts as a
    // change. From 1 to Angle_360 with the light On, the event carries "360_degree"; with the
    // light Off nothing is sent.
    const auto before = BackLightAngle(snapshot.value(angleKey).toInt());
    if (before != m_angle.value() && m_state.value() != Off) {
        fireCustomEvent(LvDataCollection::ACT_ORVELUNE, updateSettingEvent,
            LvDataCollection::SOURCE_USER, parametersStrings());
    }
}

void LvBackLight::fireExitEvent()
{
    // Any mode other than Off counts as on, including a code without an enumerator.
    LvEyeCareFrame::fireExitEvent(this, LvDataCollection::ACT_ORVELUNE, m_state.value() != Off);
}

QStringList LvBackLight::parametersStrings() const
{
    switch (m_angle.value()) {
    case Angle_270:
        return {QStringLiteral("270_degree")};
    case Angle_360:
        return {QStringLiteral("360_degree")};
    }
    // Reached for an angle other than 1 or 2, which a read or a stored setting can bring in. The
    // list still has one entry, so its length is the same for every angle.
    return {QString()};
}
