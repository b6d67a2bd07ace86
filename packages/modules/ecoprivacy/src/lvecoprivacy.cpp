/*
 * Controls a monitor's presence sensor over three VCP codes and keeps the held values, the
 * settings and the signals in step. The setters hand callbacks to LvEyeCareFrame that write to the
 * monitor, hold and store the value, and emit the change. The batch from syncPeriodically goes the
 * other way: it reads the monitor and exchanges the results into the same held values. For a
 * restore, loadSettings must fill the held values before applyValues writes them. One VCP code
 * carries both on/off and the time, which is why switching off leaves the held time alone.
 */
#include "lvecoprivacy.h"

#include "lveyecareframe.h"
#include "lvmonitormodel.h"
#include "lvsynctasks.h"

#include <QDebug>
#include <QHash>
#include <QKeyEvent>

namespace {

constexpr int vcpState = 0xE7;
constexpr int vcpMode = 0xE8;
constexpr int vcpSensitivity = 0xE9;

const QString stateKey = QStringLiteral("state");
const QString activeTimeKey = QStringLiteral("activeTime");
const QString sensitivityKey = QStringLiteral("sensorSensitivity");
const QString modeKey = QStringLiteral("mode");

QString trueFalse(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

LvEcoPrivacy::LvEcoPrivacy(LvMonitorModel *model) : LvModelModuleInterface(model) { }

LvEcoPrivacy::~LvEcoPrivacy() = default;

QList<LvEcoPrivacy::ActiveTime> LvEcoPrivacy::parseActiveTimes(const QString &options)
{
    // Maps the schema's seconds to the monitor's codes: 300 gives FiveMins, sent as 80. The table
    // is also the filter, so 45, or the code 80 itself, finds no entry and is dropped.
    static const QHash<int, ActiveTime> seconds{{5, FiveSecs}, {10, TenSecs}, {20, TwentySecs},
        {30, ThirtySecs}, {60, SixtySecs}, {300, FiveMins}, {600, TenMins}};
    QList<ActiveTime> times;
    const QStringList parts = options.split(u',');
    for (const QString &part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        const auto time = seconds.constFind(value);
        if (ok && time != seconds.cend())
            times.append(*time);
    }
    return times;
}

// There is no separate on command here: switching on writes the held time to 0xE7 and switching
// off writes 0. With 30 held, on, off and on again writes 30, 0, 30.
void LvEcoPrivacy::setState(bool state)
{
    LvEyeCareFrame::postSetter<bool>(this, QStringLiteral("setState"), m_state, state,
        {[this](bool value) {
             // Goes through forceSetActiveTime, so the time is also stored and activeTimeChanged
             // is emitted, even if the time is the same as before.
             if (value)
                 return forceSetActiveTime(m_activeTime.value());
             // A held Off means there is nothing to write, and that counts as success.
             return m_activeTime.value() == Off || forceSetActiveTime(Off);
         },
            [this](bool value, bool otherFunction) {
                m_state.setValue(value);
                setModuleSetting(stateKey, value);
                fireOnOffEvent(LvDataCollection::ACT_ECOPRIVACY, value,
                    otherFunction ? LvDataCollection::SOURCE_OTHER_FUNCTION
                                  : LvDataCollection::SOURCE_USER);
            },
            [this] { Q_EMIT stateChanged(); },
            [this](bool value) { setModuleSetting(stateKey, value); }});
}

void LvEcoPrivacy::setActiveTime(ActiveTime activeTime)
{
    // Off switches the sensor off at the monitor and keeps the time; the state follows at the
    // next sync.
    LvEyeCareFrame::postSetter<ActiveTime>(this, QStringLiteral("setActiveTime"), m_activeTime,
        activeTime,
        {[this](ActiveTime value) { return writeActiveTime(value); },
            [this](ActiveTime value, bool) { keepActiveTime(value); },
            [this] { Q_EMIT activeTimeChanged(); },
            [this](ActiveTime value) {
                // 0 must not reach the setting, or the next loadSettings would hold Off as the
                // time and switching on would write 0.
                if (value != Off)
                    setModuleSetting(activeTimeKey, int(value));
            }});
}

void LvEcoPrivacy::setSensorSensitivity(SensorSensitivity sensitivity)
{
    LvEyeCareFrame::postSetter<SensorSensitivity>(this, QStringLiteral("setSensorSensitivity"),
        m_sensorSensitivity, sensitivity,
        {[this](SensorSensitivity value) {
             qInfo().noquote() << "[LvEcoPrivacy] set EcoPrivacy Sensitivity: "
                               << LvEyeCareFrame::enumName(value);
             return setVCP(vcpSensitivity, int(value));
         },
            [this](SensorSensitivity value, bool) {
                m_sensorSensitivity.setValue(value);
                setModuleSetting(sensitivityKey, int(value));
            },
            [this] { Q_EMIT sensorSensitivityChanged(); },
            [this](SensorSensitivity value) { setModuleSetting(sensitivityKey, int(value)); }});
}

void LvEcoPrivacy::setMode(EcoPrivacyMode mode)
{
    // Without the Orvelune type, 0xE8 is neither written here nor read by the batch, so the mode
    // stays at Display.
    if (m_type != Orvelune)
        return;
    // Compared with nothing: the current mode is written again.
    LvEyeCareFrame::postValue<EcoPrivacyMode>(this, QStringLiteral("setMode"), mode,
        {[this](EcoPrivacyMode value) {
             qInfo().noquote() << "[LvEcoPrivacy] set EcoPrivacy Mode: "
                               << LvEyeCareFrame::enumName(value);
             return setVCP(vcpMode, int(value));
         },
            [this](EcoPrivacyMode value, bool) {
                m_mode.setValue(value);
                setModuleSetting(modeKey, int(value));
            },
            [this] { Q_EMIT modeChanged(); },
            [this](EcoPrivacyMode value) { setModuleSetting(modeKey, int(value)); }});
}

bool LvEcoPrivacy::forceSetActiveTime(ActiveTime activeTime)
{
    // A refused write leaves the held time, the setting and the signal alone, so the held time
    // does not run ahead of the monitor.
    if (!writeActiveTime(activeTime))
        return false;
    if (activeTime != Off) {
        keepActiveTime(activeTime);
        Q_EMIT activeTimeChanged();
    }
    return true;
}

bool LvEcoPrivacy::writeActiveTime(ActiveTime activeTime)
{
    const bool written = setVCP(vcpState, int(activeTime));
    qInfo().noquote() << "[LvEcoPrivacy] set EcoPrivacy activeTime: "
                      << LvEyeCareFrame::enumName(activeTime);
    return written;
}

void LvEcoPrivacy::keepActiveTime(ActiveTime activeTime)
{
    if (activeTime == Off)
        return;
    m_activeTime.setValue(activeTime);
    setModuleSetting(activeTimeKey, int(activeTime));
}

bool LvEcoPrivacy::getEcoPrivacyState(ActiveTime &activeTime)
{
    // The caller's variable is changed only after a successful read; the two getters below keep
    // the same rule.
    int value = 0;
    const bool ok = getVCP(vcpState, value);
    if (ok)
        activeTime = ActiveTime(value);
    qInfo().noquote() << "[LvEcoPrivacy] get LvEcoPrivacy state";
    return ok;
}

bool LvEcoPrivacy::getSensorSensitivity(SensorSensitivity &sensitivity)
{
    int value = 0;
    const bool ok = getVCP(vcpSensitivity, value);
    if (ok)
        sensitivity = SensorSensitivity(value);
    qInfo().noquote() << "[LvEcoPrivacy] get LvEcoPrivacy Sensor Sensitivity level";
    return ok;
}

bool LvEcoPrivacy::getMode(EcoPrivacyMode &mode)
{
    int value = 0;
    const bool ok = getVCP(vcpMode, value);
    if (ok)
        mode = EcoPrivacyMode(value);
    qInfo().noquote() << "[LvEcoPrivacy] get LvEcoPrivacy Mode";
    return ok;
}

void LvEcoPrivacy::readSchemaExt(const QByteArray &ext)
{
    m_ecoPrivacyEnable = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("EcoPrivacy"));
    QString type;
    loadVCPFunctionStringByCategory(ext, QStringLiteral("EcoPrivacy Type"), type);
    // The comparison is case sensitive, and other text leaves the default Normal. This must run
    // before a sync or setMode, which both look at m_type.
    if (type == QLatin1String("Orvelune"))
        m_type = Orvelune;
    QString options;
    loadVCPFunctionStringByCategory(ext, QStringLiteral("EcoPrivacy Options"), options);
    m_activeTimeList = parseActiveTimes(options);
}

// Nothing to do here: state, time, reach and mode are read by the batch of syncPeriodically.
void LvEcoPrivacy::syncAtBeginning() { }

LvSyncTasks *LvEcoPrivacy::syncPeriodically()
{
    if (!m_ecoPrivacyEnable)
        return nullptr;
    // The state is read first, then the reach and the mode; a reader whose read fails gives up
    // only its own part.
    LvSyncTasks *batch = LvEyeCareFrame::readerBatch(this, [this] { readState(); });
    batch->addTask([this] { readSensorSensitivity(); });
    if (m_type == Orvelune)
        batch->addTask([this] { readMode(); });
    return batch;
}

void LvEcoPrivacy::readState()
{
    ActiveTime time = Off;
    // A failed read must end here: time is still Off and would otherwise be taken as the sensor
    // being switched off.
    if (!getEcoPrivacyState(time))
        return;
    const bool on = time != Off;
    const bool changed = m_state.exchange(on) != on;
    if (changed) {
        setModuleSetting(stateKey, on);
        qInfo().noquote() << "[LvEcoPrivacy] sync EcoPrivacy state changed:" << trueFalse(on);
        Q_EMIT stateChanged();
    }
    // Off never reaches the held time: switching on again brings it back.
    if (on && m_activeTime.exchange(time) != time) {
        setModuleSetting(activeTimeKey, int(time));
        qInfo().noquote() << "[LvEcoPrivacy] sync EcoPrivacy activeTime changed:"
                          << LvEyeCareFrame::enumName(time);
        Q_EMIT activeTimeChanged();
    }
    // On the first connection a sensor that is on is reported even if nothing changed, and as
    // first launch only, not as a sync too. Otherwise only a change of state is reported: a time
    // going from 20 to 160 while on gives no event.
    if (on && monitorModel()->isFirstTimeConnected())
        fireOnOffEvent(
            LvDataCollection::ACT_ECOPRIVACY, true, LvDataCollection::SOURCE_FIRST_LAUNCH);
    else if (changed)
        fireOnOffEvent(LvDataCollection::ACT_ECOPRIVACY, on, LvDataCollection::SOURCE_SYNC);
}

void LvEcoPrivacy::readSensorSensitivity()
{
    SensorSensitivity sensitivity = Near;
    // The exchange runs only after a successful read, because || stops at the first true part. An
    // equal value ends here without a store or a signal.
    if (!getSensorSensitivity(sensitivity)
        || m_sensorSensitivity.exchange(sensitivity) == sensitivity)
        return;
    setModuleSetting(sensitivityKey, int(sensitivity));
    qInfo().noquote() << "[LvEcoPrivacy] sync LvEcoPrivacy Sensor Sensitivity level changed:"
                      << LvEyeCareFrame::enumName(sensitivity);
    Q_EMIT sensorSensitivityChanged();
}

void LvEcoPrivacy::readMode()
{
    EcoPrivacyMode mode = Display;
    if (!getMode(mode) || m_mode.exchange(mode) == mode)
        return;
    setModuleSetting(modeKey, int(mode));
    qInfo().noquote() << "[LvEcoPrivacy] sync LvEcoPrivacy Mode changed:"
                      << LvEyeCareFrame::enumName(mode);
    Q_EMIT modeChanged();
}

void LvEcoPrivacy::loadSettings()
{
    if (!m_ecoPrivacyEnable)
        return;
    // Saved before it is overwritten, since applyValues needs to know whether the sensor was on
    // before the load. The current values serve as defaults for missing keys; the mode is not
    // loaded, and no signal is emitted here.
    const bool state = m_state.value();
    m_stateBeforeLoad.setValue(state);
    m_state.setValue(moduleSetting(stateKey, state).toBool());
    m_activeTime.setValue(
        ActiveTime(moduleSetting(activeTimeKey, int(m_activeTime.value())).toInt()));
    m_sensorSensitivity.setValue(
        SensorSensitivity(moduleSetting(sensitivityKey, int(m_sensorSensitivity.value())).toInt()));
}

void LvEcoPrivacy::applyValues()
{
    if (!m_ecoPrivacyEnable)
        return;
    const bool state = m_state.value();
    if (state) {
        qInfo().noquote() << "[LvEcoPrivacy] apply activeTime:"
                          << LvEyeCareFrame::enumName(m_activeTime.value());
        setVCP(vcpState, int(m_activeTime.value()));
    } else {
        qInfo().noquote() << "[LvEcoPrivacy] apply state:" << trueFalse(false);
        setVCP(vcpState, Off);
    }
    // loadSettings changed the values without a signal, so the signals go out here, whether or not
    // a value differs.
    Q_EMIT stateChanged();
    Q_EMIT activeTimeChanged();
    const SensorSensitivity sensitivity = m_sensorSensitivity.value();
    qInfo().noquote() << "[LvEcoPrivacy] apply sensorSensitivity:"
                      << LvEyeCareFrame::enumName(sensitivity);
    setVCP(vcpSensitivity, int(sensitivity));
    Q_EMIT sensorSensitivityChanged();
    // Set only when the sensor was off before the load and is off after it. Going from on to off
    // does not count, because the restore then changes the state.
    if (!state && !m_stateBeforeLoad.value())
        monitorModel()->setSkipApplyValuesWithLaunchTime(this, true);
    fireOnOffEvent(LvDataCollection::ACT_ECOPRIVACY, state, LvDataCollection::SOURCE_RESTORE);
}

void LvEcoPrivacy::registerShortcutActions()
{
    if (!m_ecoPrivacyEnable)
        return;
    registerShortcutAction(LvShortcutAction::EcoPrivacy_TurnOnOff, [this](const QKeyEvent &event) {
        // Returns false so that a repeat does not count as handled; without this, a key held down
        // would keep toggling.
        if (event.isAutoRepeat())
            return false;
        setState(!m_state.value());
        return true;
    });
}

void LvEcoPrivacy::fireExitEvent()
{
    // Uses the held state; no fresh read of 0xE7 is made here.
    LvEyeCareFrame::fireExitEvent(this, LvDataCollection::ACT_ECOPRIVACY, m_state.value());
}
