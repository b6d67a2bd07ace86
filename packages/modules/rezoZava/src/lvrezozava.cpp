/*
 * Translates the on/off state and the dual mode into values of VCP 0xF4 and back. The setters post
 * a write to the monitor's queue; only when it succeeds are the value and its setting updated.
 * syncDualMode() goes the other way and takes over what the monitor reports. loadSettings() fills
 * the values silently, and applyValues() then writes and signals them. readSchemaExt() has to come
 * before these, since loading, syncing and applying do nothing while both flags are false.
 */
#include "lvrezozava.h"

#include "lvmonitormodel.h"
#include "lvsynctasks.h"

#include <QDebug>

#include <memory>

namespace {

constexpr int vcpRezoZava = 0xF4;

const QString stateKey = QStringLiteral("state");
const QString modeKey = QStringLiteral("mode");
const QString setStateTask = QStringLiteral("setState");
const QString setDualModeTask = QStringLiteral("setCurrentDualMode");
const QString updateSettingEvent = QStringLiteral("on_update_setting");

// 0xF4 for "on with this dual mode".
int onValue(const LvVCPNode *node)
{
    // `node` must not be null. Code 0x0A gives 10 × 256 + 1 = 2561. Only the low 8 bits of the
    // code survive, so 0x1FF and 0xFF both give 0xFF01.
    return (node->code() * 256) % 65536 + 1;
}

QString nameOf(const LvVCPNode *node)
{
    return node ? node->name() : QString();
}

QVariant nodeId(const LvVCPNode *node)
{
    // The pointer as a plain number, so that requests can be compared as QVariants; null becomes
    // 0.
    return QVariant::fromValue(quintptr(node));
}

} // namespace

LvRezoZava::LvRezoZava(LvMonitorModel *model) : LvModelModuleInterface(model)
{
    // A direct connection runs the lambda at once in the emitting thread, so the event is built
    // while the new colour mode is current.
    connect(
        model, &LvMonitorModel::colorModeChanged, model,
        [this] {
            if (m_dualModeEnable && state())
                fireUpdateEvent(LvDataCollection::SOURCE_USER);
        },
        Qt::DirectConnection);
}

LvRezoZava::~LvRezoZava() = default;

void LvRezoZava::setState(bool on)
{
    // Compares with the last request still waiting, not just with the state: "on" then "off" on a
    // busy queue would otherwise lose the "off".
    if (requestedValue(setStateTask, state()).toBool() == on)
        return;
    // Switching on without a dual mode only warns: no write, no signal, no event. The three
    // steps run on the queue one after the other.
    struct Outcome
    {
        bool skipped = false;
        bool written = false;
    };
    // Shared because the steps run after this function has returned, and each lambda holds its own
    // copy of the pointer.
    auto outcome = std::make_shared<Outcome>();
    postWrite(
        setStateTask, on,
        [this, on, outcome] {
            // Read when the task runs, not when it is posted, so a dual mode set in between is the
            // one written.
            const LvVCPNode *node = currentDualMode();
            if (on && !node) {
                qWarning() << "[LvRezoZava] m_currentDualMode is null in setState";
                outcome->skipped = true;
                return true;
            }
            qInfo() << "[LvRezoZava] setState:" << on;
            outcome->written = setVCP(vcpRezoZava, on ? onValue(node) : 0);
            return outcome->written;
        },
        [this, on, outcome] {
            if (outcome->skipped)
                return;
            m_state.setValue(on);
            setModuleSetting(stateKey, on);
        },
        [this, on, outcome] {
            if (outcome->skipped)
                return;
            // Reached after a refused write too: the signal makes QML read the kept state again,
            // while `written` holds the event back.
            Q_EMIT stateChanged();
            if (outcome->written)
                fireStateEvent(on, LvDataCollection::SOURCE_USER);
        },
        [this, on] {
            // Switching on without a dual mode writes nothing: nothing to keep either.
            if (!on || currentDualMode())
                setModuleSetting(stateKey, on);
        });
}

void LvRezoZava::setCurrentDualMode(LvVCPNode *node)
{
    if (requestedValue(setDualModeTask, nodeId(currentDualMode())) == nodeId(node))
        return;
    postWrite(
        setDualModeTask, nodeId(node),
        [this, node] {
            // A null node clears the dual mode without a write, and the stored name stays as it
            // was.
            if (!node)
                return true;
            qInfo() << "[LvRezoZava] setCurrentDualMode:" << node->name();
            return setVCP(vcpRezoZava, onValue(node));
        },
        [this, node] {
            m_currentDualMode.setValue(node);
            if (!node)
                return;
            setModuleSetting(modeKey, node->name());
            if (m_dualModeEnable)
                fireUpdateEvent(LvDataCollection::SOURCE_USER);
        },
        [this] { Q_EMIT currentDualModeChanged(); },
        [this, node] {
            if (node)
                setModuleSetting(modeKey, node->name());
        });
}

LvVCPNode *LvRezoZava::getNodeFromCode(int value) const
{
    const QList<LvVCPNode *> nodes = monitorModel()->colorModes();
    for (LvVCPNode *node : nodes) {
        // The first match wins: 0xFF01 finds a mode with code 0xFF before a later one with 0x1FF.
        // The whole value must match, so 0x0502 finds none.
        if (node && onValue(node) == value)
            return node;
    }
    return nullptr;
}

void LvRezoZava::readSchemaExt(const QByteArray &ext)
{
    m_dualModeEnable = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("Rezozava"));
    m_dualModePlusEnable = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("RezozavaPlus"));
}

void LvRezoZava::syncAtBeginning() { }

LvSyncTasks *LvRezoZava::syncPeriodically()
{
    if (!m_dualModeEnable && !m_dualModePlusEnable)
        return nullptr;
    // Ownership passes to the caller.
    auto *batch = new LvSyncTasks(QStringLiteral("LvRezoZava"));
    batch->addTask([this] { syncDualMode(); });
    return batch;
}

void LvRezoZava::syncDualMode()
{
    qInfo() << "[LvRezoZava] sync:" << monitorModel()->modelName();
    int value = 0;
    if (!getVCP(vcpRezoZava, value))
        return;
    const bool newState = (value % 256) != 0;
    // Kept from before the update, since the choice of event below needs both the old and the new
    // state.
    const bool oldState = state();
    bool modeChanged = false;
    if (newState) {
        LvVCPNode *node = getNodeFromCode(value);
        // A value that fits no colour mode leaves the dual mode alone; the state is still taken
        // over.
        if (node && node != currentDualMode()) {
            qInfo() << "[LvRezoZava] sync dualMode changed:" << node->name();
            m_currentDualMode.setValue(node);
            setModuleSetting(modeKey, node->name());
            Q_EMIT currentDualModeChanged();
            modeChanged = true;
        }
    }
    if (newState != oldState) {
        qInfo() << "[LvRezoZava] sync state changed:" << newState;
        m_state.setValue(newState);
        setModuleSetting(stateKey, newState);
        Q_EMIT stateChanged();
    }

    // On a first connection "on" is reported even if it was already stored, "off" only if it
    // replaces an "on".
    if (monitorModel()->isFirstTimeConnected()) {
        if (newState)
            fireStateEvent(true, LvDataCollection::SOURCE_FIRST_LAUNCH);
        else if (oldState)
            fireStateEvent(false, LvDataCollection::SOURCE_SYNC);
    } else if (newState != oldState) {
        fireStateEvent(newState, LvDataCollection::SOURCE_SYNC);
    } else if (m_dualModeEnable && modeChanged && newState) {
        // Only when the state is unchanged: an "on" event already carries the new dual mode.
        fireUpdateEvent(LvDataCollection::SOURCE_SYNC);
    }
}

void LvRezoZava::loadSettings()
{
    if (!m_dualModeEnable && !m_dualModePlusEnable)
        return;
    // The current state is the default, so a missing setting changes nothing.
    m_state.setValue(moduleSetting(stateKey, state()).toBool());
    const QString name = moduleSetting(modeKey).toString();
    const QList<LvVCPNode *> nodes = monitorModel()->colorModes();
    for (LvVCPNode *node : nodes) {
        if (node && node->name() == name) {
            m_currentDualMode.setValue(node);
            return;
        }
    }
    // value(0) gives null for an empty list, so a monitor without colour modes keeps no dual mode.
    if (!currentDualMode())
        m_currentDualMode.setValue(nodes.value(0));
}

void LvRezoZava::applyValues()
{
    if (!m_dualModeEnable && !m_dualModePlusEnable)
        return;
    const bool on = state();
    const LvVCPNode *node = currentDualMode();
    qInfo() << "[LvRezoZava] apply state:" << on << "mode:" << nameOf(node);
    // On without a dual mode has no mode to select: the next sync brings the state in line.
    if (!on)
        setVCP(vcpRezoZava, 0);
    else if (node)
        setVCP(vcpRezoZava, onValue(node));
    // Signalled even if nothing was written, because loadSettings() changes both values without a
    // signal.
    Q_EMIT currentDualModeChanged();
    Q_EMIT stateChanged();
    fireStateEvent(on, LvDataCollection::SOURCE_RESTORE);
}

void LvRezoZava::fireExitEvent()
{
    // Only the event is sent; the monitor is not switched off and the state stays.
    if (state() && m_dualModeEnable)
        fireOnOffEvent(LvDataCollection::ACT_REZOZAVA, false, LvDataCollection::SOURCE_EXIT);
}

QStringList LvRezoZava::parametersStrings() const
{
    return {nameOf(monitorModel()->colorMode()), nameOf(currentDualMode())};
}

void LvRezoZava::fireStateEvent(bool on, LvDataCollection::TriggerSource source)
{
    // The plain variant decides if both flags are set.
    if (m_dualModeEnable) {
        fireOnOffEvent(
            LvDataCollection::ACT_REZOZAVA, on, source, on ? parametersStrings() : QStringList());
    } else {
        fireOnOffEvent(LvDataCollection::ACT_REZOZAVA_PLUS, on, source);
    }
}

void LvRezoZava::fireUpdateEvent(LvDataCollection::TriggerSource source)
{
    // The action is fixed to plain RezoZava, so callers check m_dualModeEnable first.
    fireCustomEvent(
        LvDataCollection::ACT_REZOZAVA, updateSettingEvent, source, parametersStrings());
}
