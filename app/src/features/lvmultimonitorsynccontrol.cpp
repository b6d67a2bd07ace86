/*
 * Makes a group of monitors follow a base monitor through their sync modules. A change of base
 * detaches the old list, collects the monitors that match the new base, then settles `enabled` and
 * the switch. Flipping the switch leaves the list alone. Both paths end in applyState, which reads
 * the switch, the base and the list, so all three must be set before it runs.
 */
#include "lvmultimonitorsynccontrol.h"

#include "lvmonitormodel.h"
#include "lvmultimonitorsync.h"

LvMultiMonitorSyncControl::LvMultiMonitorSyncControl(QObject *parent)
    : LvMonitorFeatureInterface(parent)
{
    // Assigned directly, since setState would write the value back and emit a signal. A stored
    // true takes effect once a base yields a list.
    m_state = setting(QStringLiteral("state")).toBool();
}

LvMultiMonitorSyncControl::~LvMultiMonitorSyncControl() = default;

void LvMultiMonitorSyncControl::reset()
{
    m_availableMonitorList.clear();
    LvMonitorFeatureInterface::reset();
}

bool LvMultiMonitorSyncControl::isMonitorSupported(LvMonitorModel *monitor)
{
    const LvMultiMonitorSync *module = syncModule(monitor);
    return module && module->enabled();
}

bool LvMultiMonitorSyncControl::state() const
{
    return m_state;
}

void LvMultiMonitorSyncControl::setState(bool state)
{
    if (state == m_state)
        return;
    // Changed before applyState, which reads it to choose between handing over the base and
    // clearing it.
    m_state = state;
    setSetting(QStringLiteral("state"), state);
    applyState();
    Q_EMIT stateChanged();
}

bool LvMultiMonitorSyncControl::enabled() const
{
    return m_enabled;
}

QList<LvMonitorModel *> LvMultiMonitorSyncControl::availableMonitorList() const
{
    QList<LvMonitorModel *> monitors;
    for (const QPointer<LvMonitorModel> &monitor : m_availableMonitorList) {
        if (monitor)
            monitors.append(monitor.data());
    }
    return monitors;
}

LvMonitorModel *LvMultiMonitorSyncControl::baseMonitorModel() const
{
    return m_baseMonitorModel.data();
}

void LvMultiMonitorSyncControl::setBaseMonitorModel(LvMonitorModel *model)
{
    if (model == m_baseMonitorModel)
        return;
    m_baseMonitorModel = model;
    rebuildAvailableMonitorList();
}

LvMultiMonitorSync *LvMultiMonitorSyncControl::syncModule(LvMonitorModel *model)
{
    if (!model)
        return nullptr;
    // Null also when the property is missing or holds another type.
    return model->property("multiMonitorSync").value<LvMultiMonitorSync *>();
}

void LvMultiMonitorSyncControl::applyState()
{
    for (LvMonitorModel *monitor : availableMonitorList()) {
        LvMultiMonitorSync *module = syncModule(monitor);
        if (!module)
            continue;
        if (m_state)
            module->setTargetModel(m_baseMonitorModel.data());
        else
            module->clearTargetModel();
    }
}

void LvMultiMonitorSyncControl::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Q_EMIT enabledChanged();
}

void LvMultiMonitorSyncControl::rebuildAvailableMonitorList()
{
    // Detached first, or a monitor outside the new base's group would go on following the old
    // base.
    if (!m_availableMonitorList.isEmpty()) {
        for (LvMonitorModel *monitor : availableMonitorList()) {
            if (LvMultiMonitorSync *module = syncModule(monitor))
                module->clearTargetModel();
        }
        m_availableMonitorList.clear();
        Q_EMIT availableMonitorListChanged();
    }

    LvMonitorModel *base = m_baseMonitorModel.data();
    // The list is empty by now, so switching off only stores and announces the state.
    if (!base) {
        setEnabled(false);
        setState(false);
        return;
    }

    const LvMultiMonitorSync *baseModule = syncModule(base);
    const QList<LvMonitorModel *> supported = supportedMonitors();
    for (LvMonitorModel *monitor : supported) {
        // A base without a sync module matches nothing, which leads to the switch-off below.
        if (monitor == base || !baseModule)
            continue;
        const LvMultiMonitorSync *module = syncModule(monitor);
        // With a base in group A and others in A, B and A, the first and third are listed.
        if (module && module->syncValue() == baseModule->syncValue())
            m_availableMonitorList.append(monitor);
    }

    if (!m_availableMonitorList.isEmpty()) {
        setEnabled(true);
        // Called directly because setState returns early when the switch is already on.
        applyState();
    } else {
        setEnabled(false);
        // Stays off, also when matching monitors come back, until the user switches it on.
        setState(false);
    }
    Q_EMIT availableMonitorListChanged();
}
