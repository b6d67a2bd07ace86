/*
 * Carries a wanted level, from a caller or from the schedule, to the monitor, and a level read
 * back from the monitor into the same held value, stored setting and signals. Both paths end in
 * updateState, whose answer decides whether an on/off event or an update-setting event may follow.
 * The order matters on a restore: loadSettings notes the old level and takes the stored one, then
 * applyValues writes what is held by then.
 */
#include "lvlowbluelight.h"

#include "lveyecareframe.h"
#include "lvmonitormodel.h"
#include "lvsynctasks.h"

#include <QDebug>

namespace {

constexpr int vcpLowBlueLight = 0x19;

// Names both the stored setting and the entry looked up in the snapshot of
// onFireUpdateSettingEventRequested.
const QString levelKey = QStringLiteral("level");
const QString setLevelTask = QStringLiteral("setLevel");
const QString updateSettingEvent = QStringLiteral("on_update_setting");

} // namespace

LvLowBlueLight::LvLowBlueLight(LvMonitorModel *model) : LvModelModuleInterface(model)
{
    m_weather = new LvWeather(this);
    LvEyeCareFrame::registerColorModeForceSync(this);
    // The level is read when the slot runs, not when the signal was sent, so a delayed call sets
    // the newest scheduled level.
    connect(m_weather, &LvWeather::lowBlueLightLevelChanged, this,
        [this] { setLevel(m_weather->lowBlueLightLevel()); });
    // Also when another monitor's module switched the circadian mode for all.
    connect(m_weather, &LvWeather::circadianStateChanged, this, [this] {
        Q_EMIT circadianStateChanged();
        updateState();
    });
    connect(
        m_weather, &LvWeather::circadianModeChanged, this, &LvLowBlueLight::circadianModeChanged);
}

LvLowBlueLight::~LvLowBlueLight() = default;

QString LvLowBlueLight::lowBlueLightSettingKey(const QString &key) const
{
    // Built anew at each call: after a change of colour mode the same key text leads to another
    // stored level.
    return LvEyeCareFrame::colorModeSettingKey(monitorModel(), key);
}

QStringList LvLowBlueLight::lowBlueLightParametersStrings() const
{
    return {QString::number(m_level.value())};
}

QStringList LvLowBlueLight::circadianModeParametersStrings() const
{
    return {m_weather->circadianMode() == LvWeather::Manual ? QStringLiteral("manual")
                                                            : QStringLiteral("auto")};
}

LvDataCollection::Action LvLowBlueLight::levelAction() const
{
    // A type of NotSupport also gives the plain action, so callers that may run without the
    // feature check lowBlueLightEnable first.
    return m_type == LowBlueLightPlus ? LvDataCollection::ACT_LOW_BLUE_LIGHT_PLUS
                                      : LvDataCollection::ACT_LOW_BLUE_LIGHT;
}

QStringList LvLowBlueLight::levelParameters(bool on) const
{
    return on ? lowBlueLightParametersStrings() : QStringList();
}

bool LvLowBlueLight::updateState()
{
    // With the circadian state on, a level going from 3 to 0 leaves the module on and this returns
    // false; with it off, the same change turns the module off.
    const bool on = m_weather->circadianState() || m_level.value() > 0;
    if (m_state.exchange(on) == on)
        return false;
    Q_EMIT stateChanged();
    return true;
}

void LvLowBlueLight::setLevel(int level)
{
    LvEyeCareFrame::postSetter<int>(this, setLevelTask, m_level, level,
        {[this](int value) {
             qInfo().noquote() << "[LvLowBlueLight] setLevel:" << value;
             return setVCP(vcpLowBlueLight, value);
         },
            [this](int value, bool otherFunction) {
                // The level comes first, since updateState and the event parameters are derived
                // from it.
                m_level.setValue(value);
                setModuleSetting(lowBlueLightSettingKey(levelKey), value);
                // A change from 2 to 4 keeps the state on: it is reported only when another
                // function caused it, not when the user did.
                if (!updateState()) {
                    if (otherFunction)
                        fireCustomEvent(levelAction(), updateSettingEvent,
                            LvDataCollection::SOURCE_OTHER_FUNCTION,
                            lowBlueLightParametersStrings());
                    return;
                }
                // A change from 0 to 3 with the circadian state off arrives here as an on event
                // with "3"; from 3 to 0 it is an off event without parameters.
                const bool on = m_state.value();
                fireOnOffEvent(levelAction(), on,
                    otherFunction ? LvDataCollection::SOURCE_OTHER_FUNCTION
                                  : LvDataCollection::SOURCE_USER,
                    levelParameters(on));
            },
            [this] { Q_EMIT levelChanged(); },
            [this](int value) { setModuleSetting(lowBlueLightSettingKey(levelKey), value); }});
}

void LvLowBlueLight::setCircadianState(bool on)
{
    if (m_weather->circadianState() == on)
        return;
    // Taken before the call, because the weather object's signal leads to updateState, which
    // replaces it. Switching on at level 3 changes no state, so only the circadian event follows.
    const bool before = m_state.value();
    m_weather->setCircadianState(on);
    const bool state = m_state.value();
    if (state != before)
        fireOnOffEvent(levelAction(), state, LvDataCollection::SOURCE_USER, levelParameters(state));
    fireCustomEvent(LvDataCollection::ACT_CIRCADIAN_MODE,
        on ? QStringLiteral("on") : QStringLiteral("off"),
        monitorModel()->isOtherFunctionTrigger(this) ? LvDataCollection::SOURCE_OTHER_FUNCTION
                                                     : LvDataCollection::SOURCE_USER,
        on ? circadianModeParametersStrings() : QStringList());
}

void LvLowBlueLight::readSchemaExt(const QByteArray &ext)
{
    QString value;
    // When the category can't be loaded the type keeps its value, while an unknown text sets it to
    // NotSupport.
    if (!loadVCPFunctionStringByCategory(ext, QStringLiteral("LowBlueLight"), value))
        return;
    const QString type = value.toLower();
    if (type == QLatin1String("normal"))
        m_type = LowBlueLightNormal;
    else if (type == QLatin1String("plus"))
        m_type = LowBlueLightPlus;
    else
        m_type = LowBlueLightNotSupport;
}

void LvLowBlueLight::syncAtBeginning()
{
    // After a colour-mode change or a new connection the monitor follows the schedule again.
    const int scheduled = m_weather->lowBlueLightLevel();
    // A scheduled level of -1 means that there is none to send yet.
    if (m_weather->circadianState() && scheduled != -1)
        setLevel(scheduled);
}

LvSyncTasks *LvLowBlueLight::syncPeriodically()
{
    if (!lowBlueLightEnable())
        return nullptr;
    return LvEyeCareFrame::readerBatch(this, [this] { readMonitor(); });
}

void LvLowBlueLight::readMonitor()
{
    int value = 0;
    // A failed read leaves level, setting and state as they were.
    if (!getVCP(vcpLowBlueLight, value))
        return;
    const bool circadian = m_weather->circadianState();
    // The exchange yields the old level, which decides below about the signal as well as the
    // event.
    const int oldLevel = m_level.exchange(value);
    if (oldLevel != value) {
        setModuleSetting(lowBlueLightSettingKey(levelKey), value);
        Q_EMIT levelChanged();
    }
    const bool stateChangedNow = updateState();
    const bool on = m_state.value();
    const bool firstTime = monitorModel()->isFirstTimeConnected();
    // Reported on a first connection even when the level read equals the one held.
    if (firstTime && circadian)
        fireCustomEvent(LvDataCollection::ACT_CIRCADIAN_MODE, QStringLiteral("on"),
            LvDataCollection::SOURCE_FIRST_LAUNCH, circadianModeParametersStrings());
    if (on && firstTime) {
        fireOnOffEvent(levelAction(), true, LvDataCollection::SOURCE_FIRST_LAUNCH,
            lowBlueLightParametersStrings());
        // The first-launch event stands in for the sync event, so one reading is not reported
        // twice.
        return;
    }
    if (value == oldLevel)
        return;
    // With the circadian state off, 0 to 3 is an on event and 3 to 5 an update event.
    if (stateChangedNow)
        fireOnOffEvent(levelAction(), on, LvDataCollection::SOURCE_SYNC, levelParameters(on));
    else
        fireCustomEvent(levelAction(), updateSettingEvent, LvDataCollection::SOURCE_SYNC,
            lowBlueLightParametersStrings());
}

void LvLowBlueLight::loadSettings()
{
    if (!lowBlueLightEnable())
        return;
    const int current = m_level.value();
    m_levelBeforeLoad.setValue(current);
    // Without a stored value the current level is the default and stays. levelChanged is left to
    // applyValues.
    m_level.setValue(moduleSetting(lowBlueLightSettingKey(levelKey), current).toInt());
    updateState();
}

void LvLowBlueLight::applyValues()
{
    if (!lowBlueLightEnable())
        return;
    const int level = m_level.value();
    qInfo().noquote() << "[LvLowBlueLight] apply low blue light level:" << level;
    setVCP(vcpLowBlueLight, level);
    Q_EMIT levelChanged();
    // Holds only when the filter was off before the load and is off after it; neither 0 to 3 nor 3
    // to 0 sets the mark.
    if (m_levelBeforeLoad.value() == 0 && level == 0)
        monitorModel()->setSkipApplyValuesWithLaunchTime(this, true);
    const bool on = m_state.value();
    fireOnOffEvent(levelAction(), on, LvDataCollection::SOURCE_RESTORE, levelParameters(on));
}

void LvLowBlueLight::onFireUpdateSettingEventRequested(
    const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource source)
{
    if (!m_state.value())
        return;
    // A snapshot without the level counts as 0, so a module that is on only through the circadian
    // state, at level 0, reports nothing.
    if (snapshot.value(levelKey, 0).toInt() != m_level.value())
        fireCustomEvent(levelAction(), updateSettingEvent, source, lowBlueLightParametersStrings());
}

void LvLowBlueLight::fireExitEvent()
{
    if (lowBlueLightEnable())
        LvEyeCareFrame::fireExitEvent(this, levelAction(), m_state.value());
}
