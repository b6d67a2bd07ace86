/*
 * Moves the mode and level of night-hours protection between the page, the stored settings and the
 * monitor. A setter hands LvEyeCareFrame::postSetter a write to the monitor and the follow-ups
 * that keep, store, report and signal the value. The periodic sync goes the other way, reading the
 * mode first and the level in a subtask after it. A restore is loadSettings() followed by
 * applyValues(), linked by m_stateBeforeLoad. readSchemaExt() has to come before syncing, loading,
 * applying and shortcut registration, since those return early while the feature flag is false.
 */
#include "lvnightprotection.h"

#include "lveyecareframe.h"
#include "lvmonitormodel.h"
#include "lvsynctasks.h"

#include <QDebug>
#include <QKeyEvent>

namespace {

constexpr int vcpLevel = 0xD0;
constexpr int vcpState = 0xD1;
constexpr int minLevel = 1;
constexpr int maxLevel = 10;

const QString stateKey = QStringLiteral("state");
// Names both the stored setting and the snapshot entry that onFireUpdateSettingEventRequested()
// compares, so a new spelling affects both.
const QString levelKey = QStringLiteral("level");
const QString autoSwitchEvent = QStringLiteral("auto_switch");
const QString updateSettingEvent = QStringLiteral("on_update_setting");

} // namespace

LvNightProtection::LvNightProtection(LvMonitorModel *model) : LvModelModuleInterface(model) { }

LvNightProtection::~LvNightProtection() = default;

const QMap<LvNightProtection::NightHourState, int> &LvNightProtection::nightProtectionMap()
{
    // The monitor's codes run opposite to the enum's numbers: 0 on the wire is Off, while 0 in the
    // settings is Auto, because settings store int(state). Convert through this map, never by a
    // cast. stateOfValue() searches it backwards, so the codes must stay distinct.
    static const QMap<NightHourState, int> map{{Auto, 2}, {On, 1}, {Off, 0}};
    return map;
}

LvNightProtection::NightHourState LvNightProtection::stateOfValue(int value)
{
    return nightProtectionMap().key(value, Auto);
}

QString LvNightProtection::nightProtectionSettingKey(const QString &key) const
{
    return LvEyeCareFrame::colorModeSettingKey(monitorModel(), key);
}

void LvNightProtection::setState(NightHourState state)
{
    LvEyeCareFrame::postSetter<NightHourState>(this, QStringLiteral("setState"), m_state, state,
        {[this](NightHourState value) {
             qInfo().noquote() << "[LvNightProtection] set Night Hours Protection state:"
                               << LvEyeCareFrame::enumName(value);
             return setVCP(vcpState, nightProtectionMap().value(value));
         },
            [this](NightHourState value, bool otherFunction) {
                m_state.setValue(value);
                setModuleSetting(nightProtectionSettingKey(stateKey), int(value));
                reportState(value,
                    otherFunction ? LvDataCollection::SOURCE_OTHER_FUNCTION
                                  : LvDataCollection::SOURCE_USER);
            },
            [this] { Q_EMIT stateChanged(); },
            [this](NightHourState value) {
                // Stores the setting alone: m_state stays as it is and no event is reported.
                setModuleSetting(nightProtectionSettingKey(stateKey), int(value));
            }});
}

void LvNightProtection::setLevel(int level)
{
    // Also stops shortcut steps at the ends: from 10 a step up asks for 11 and is dropped here,
    // before anything is queued.
    if (level < minLevel || level > maxLevel)
        return;
    LvEyeCareFrame::postSetter<int>(this, QStringLiteral("setLevel"), m_level, level,
        {[this](int value) {
             qInfo().noquote() << "[LvNightProtection] set Night Hours Protection Level:" << value;
             return setVCP(vcpLevel, value);
         },
            [this, shortcut = m_shortcutTrigger](int value, bool) {
                // Comes before the event because parametersStrings() reads m_level: a step from 4
                // to 5 has to report "5".
                m_level.setValue(value);
                setModuleSetting(nightProtectionSettingKey(levelKey), value);
                if (shortcut) {
                    fireCustomEvent(LvDataCollection::ACT_NIGHT_HOURS_PROTECTION,
                        updateSettingEvent, LvDataCollection::SOURCE_USER, parametersStrings());
                }
            },
            [this] { Q_EMIT levelChanged(); },
            [this](int value) { setModuleSetting(nightProtectionSettingKey(levelKey), value); }});
}

// On reports an "on" event, Off an "off" event without parameters, Auto the automatic switching.
void LvNightProtection::reportState(NightHourState state, LvDataCollection::TriggerSource source)
{
    const auto action = LvDataCollection::ACT_NIGHT_HOURS_PROTECTION;
    if (state == On)
        fireOnOffEvent(action, true, source, parametersStrings());
    else if (state == Off)
        fireOnOffEvent(action, false, source);
    else
        LvEyeCareFrame::fireAutoModeEvent(this, action, autoSwitchEvent, source, {});
}

bool LvNightProtection::getNightHourState(NightHourState &state)
{
    int value = 0;
    const bool ok = getVCP(vcpState, value);
    // A failed read leaves the caller's state untouched.
    if (ok)
        state = stateOfValue(value);
    qInfo().noquote() << "[LvNightProtection] get LvNightProtection state";
    return ok;
}

bool LvNightProtection::getLevel(int &level)
{
    const bool ok = getVCP(vcpLevel, level);
    qInfo().noquote() << "[LvNightProtection] get LvNightProtection level";
    return ok;
}

void LvNightProtection::readSchemaExt(const QByteArray &ext)
{
    m_nightProtectionEnable
        = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("NightProtection"));
}

void LvNightProtection::syncAtBeginning() { }

LvSyncTasks *LvNightProtection::syncPeriodically()
{
    if (!m_nightProtectionEnable)
        return nullptr;
    auto *batch = new LvSyncTasks(QStringLiteral("LvNightProtection"));
    // The task captures its own batch so that readState() can append the level read to it.
    batch->addTask([this, batch] {
        qInfo().noquote() << "[LvNightProtection] sync:" << monitorModel()->modelName();
        readState(batch);
    });
    return batch;
}

void LvNightProtection::readState(LvSyncTasks *batch)
{
    NightHourState state = Off;
    // A failed mode read ends the round here, so the level is not read either.
    if (!getNightHourState(state))
        return;
    // Storing and comparing in one exchange means the value compared is the one replaced, even if
    // another thread sets the state meanwhile.
    const bool changed = m_state.exchange(state) != state;
    if (changed) {
        setModuleSetting(nightProtectionSettingKey(stateKey), int(state));
        qInfo().noquote() << "[LvNightProtection] sync NightProtection state changed:"
                          << LvEyeCareFrame::enumName(state);
        Q_EMIT stateChanged();
    }
    // On a first connection a mode other than Off is reported even if it equals the one held, and
    // with its own source. Later rounds report changes only.
    if (monitorModel()->isFirstTimeConnected()) {
        if (state != Off)
            reportState(state, LvDataCollection::SOURCE_FIRST_LAUNCH);
    } else if (changed) {
        reportState(state, LvDataCollection::SOURCE_SYNC);
    }
    // Also while off: the page shows the level the monitor holds, not a default.
    batch->addSubTask([this] { readLevel(); });
}

void LvNightProtection::readLevel()
{
    int level = 0;
    if (!getLevel(level))
        return;
    if (m_level.exchange(level) == level)
        return;
    setModuleSetting(nightProtectionSettingKey(levelKey), level);
    qInfo().noquote() << "[LvNightProtection] sync NightProtection level changed:" << level;
    Q_EMIT levelChanged();
    // Only On reports a level change found by the sync; in Auto or Off it is stored and signalled
    // without an event.
    if (m_state.value() == On) {
        fireCustomEvent(LvDataCollection::ACT_NIGHT_HOURS_PROTECTION, updateSettingEvent,
            LvDataCollection::SOURCE_SYNC, parametersStrings());
    }
}

void LvNightProtection::loadSettings()
{
    if (!m_nightProtectionEnable)
        return;
    const NightHourState state = m_state.value();
    // Keeps the mode held before the load, since the next statement overwrites it and
    // applyValues() needs both.
    m_stateBeforeLoad.setValue(state);
    // The value held serves as the default, so a colour mode with nothing stored keeps the current
    // mode; the level below works alike.
    m_state.setValue(
        NightHourState(moduleSetting(nightProtectionSettingKey(stateKey), int(state)).toInt()));
    m_level.setValue(moduleSetting(nightProtectionSettingKey(levelKey), m_level.value()).toInt());
}

void LvNightProtection::applyValues()
{
    if (!m_nightProtectionEnable)
        return;
    const NightHourState state = m_state.value();
    const int level = m_level.value();
    qInfo().noquote() << "[LvNightProtection] apply Night Hours Protection state:"
                      << LvEyeCareFrame::enumName(state);
    setVCP(vcpState, nightProtectionMap().value(state));
    Q_EMIT stateChanged();
    // This line has always carried the low-blue-light tag; log readers look for it.
    qInfo().noquote() << "[LvLowBlueLight] apply Night Hours Protection level:" << level;
    setVCP(vcpLevel, level);
    Q_EMIT levelChanged();
    // True only when the mode was Off before the load and is Off after it. Off to On, or On to
    // Off, does not set the skip.
    if (state == Off && m_stateBeforeLoad.value() == Off)
        monitorModel()->setSkipApplyValuesWithLaunchTime(this, true);
    reportState(state, LvDataCollection::SOURCE_RESTORE);
}

void LvNightProtection::registerShortcutActions()
{
    if (!m_nightProtectionEnable)
        return;
    registerShortcutAction(LvShortcutAction::NightProtection_Decrease,
        [this](const QKeyEvent &event) { return stepLevel(event, -1); });
    registerShortcutAction(LvShortcutAction::NightProtection_Increase,
        [this](const QKeyEvent &event) { return stepLevel(event, 1); });
}

bool LvNightProtection::stepLevel(const QKeyEvent &event, int step)
{
    // Holding the key down gives one step, as repeats are turned away.
    if (m_state.value() == Off || event.isAutoRepeat())
        return false;
    // Must be raised before setLevel() and lowered after it, so that this call alone is marked as
    // coming from a shortcut.
    m_shortcutTrigger = true;
    setLevel(m_level.value() + step);
    m_shortcutTrigger = false;
    // Also true when the step fell outside 1 to 10 and setLevel() dropped it.
    return true;
}

void LvNightProtection::onFireUpdateSettingEventRequested(
    const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource)
{
    // A snapshot without a level counts as 0, which lies outside 1 to 10, so any level in that
    // range then reads as changed.
    if (snapshot.value(levelKey, 0).toInt() != m_level.value() && m_state.value() != Off) {
        fireCustomEvent(LvDataCollection::ACT_NIGHT_HOURS_PROTECTION, updateSettingEvent,
            LvDataCollection::SOURCE_USER, parametersStrings());
    }
}

void LvNightProtection::fireExitEvent()
{
    // Auto counts as in use here, just like On.
    LvEyeCareFrame::fireExitEvent(
        this, LvDataCollection::ACT_NIGHT_HOURS_PROTECTION, m_state.value() != Off);
}

QStringList LvNightProtection::parametersStrings() const
{
    return {QString::number(m_level.value())};
}
