// The monitor model's action registry and key handling: thin forwards to its LvActionCoordinator.

#include "lvmonitormodel.h"

#include "lvactioncoordinator.h"
#include "lvflowaction.h"
#include "lvflowrestoreaction.h"
#include "lvfocusaction.h"
#include "lvfocusrestoreaction.h"

#include <QDebug>
#include <QKeyEvent>
#include <QMetaEnum>

// Shortcut actions are removed and given keys by name, while focus and flow actions are removed by
// pointer. This forward emits no signal of its own.
void LvMonitorModel::registerShortcutAction(LvShortcutAction *action)
{
    actionCoordinator()->registerShortcutAction(action);
}

void LvMonitorModel::unregisterShortcutAction(LvShortcutAction::ActionName name)
{
    actionCoordinator()->unregisterShortcutAction(name);
}

void LvMonitorModel::registerShortcutKeys(
    LvShortcutAction::ActionName name, const QSet<QKeyCombination> &keys)
{
    actionCoordinator()->registerShortcutKeys(name, keys);
}

QList<LvShortcutAction *> LvMonitorModel::shortcutActions() const
{
    return actionCoordinator()->shortcutActions();
}

// The first active action whose keys contain the pressed combination decides the result, in the
// order of the coordinator's list. If its trigger returns false the search ends there, so a later
// action with the same keys is not tried. True means that an action was triggered.
bool LvMonitorModel::handleKeyEvent(const QKeyEvent &event)
{
    // The modifiers are part of the value compared, so the match is exact: an action registered
    // for Ctrl+K does not answer to Ctrl+Shift+K.
    const QKeyCombination combination(event.modifiers(), Qt::Key(event.key()));
    // The loop runs over its own list, so a trigger that registers or unregisters actions does not
    // disturb the iteration.
    const QList<LvShortcutAction *> actions = shortcutActions();
    for (LvShortcutAction *action : actions) {
        if (!action->isActive() || !action->keyCombinations().contains(combination))
            continue;
        if (!action->trigger(event))
            return false;
        // The action is still used here for its name, so it must outlive its own trigger.
        qInfo().noquote() << "[LvMonitorModel] shortcut action triggered:"
                          << QMetaEnum::fromType<LvShortcutAction::ActionName>().valueToKey(
                                 action->name())
                          << combination;
        return true;
    }
    return false;
}

// A null action is ignored without a signal. Otherwise the signal follows the coordinator's call,
// so a directly connected slot that asks for focusActions() gets the list as that call left it.
void LvMonitorModel::registerFocusAction(LvFocusAction *action)
{
    if (!action)
        return;
    actionCoordinator()->registerFocusAction(action);
    Q_EMIT focusActionRegistered();
}

// As with registering, the signal goes out for any non-null pointer, whatever the coordinator did
// with it.
void LvMonitorModel::unregisterFocusAction(LvFocusAction *action)
{
    if (!action)
        return;
    actionCoordinator()->unregisterFocusAction(action);
    Q_EMIT focusActionUnregistered();
}

// One signal stands for the whole clearing; the model does not emit focusActionUnregistered here
// for the single actions.
void LvMonitorModel::clearFocusActions()
{
    actionCoordinator()->clearFocusActions();
    Q_EMIT focusActionCleared();
}

QList<LvFocusAction *> LvMonitorModel::focusActions() const
{
    return actionCoordinator()->focusActions();
}

QList<LvFocusAction *> LvMonitorModel::focusActions(const QString &modeId) const
{
    return actionCoordinator()->focusActions(modeId);
}

LvFocusAction *LvMonitorModel::focusAction(
    const QString &modeId, LvActionInterface::ActionTitle title) const
{
    return actionCoordinator()->focusAction(modeId, title);
}

// Follows the same rules as registerFocusAction, with flow signals of its own, so a listener must
// connect to both sets to follow both kinds.
void LvMonitorModel::registerFlowAction(LvFlowAction *action)
{
    if (!action)
        return;
    actionCoordinator()->registerFlowAction(action);
    Q_EMIT flowActionRegistered();
}

void LvMonitorModel::unregisterFlowAction(LvFlowAction *action)
{
    if (!action)
        return;
    actionCoordinator()->unregisterFlowAction(action);
    Q_EMIT flowActionUnregistered();
}

// As for focus actions, a listener that tracks single removals must handle this signal as well.
void LvMonitorModel::clearFlowActions()
{
    actionCoordinator()->clearFlowActions();
    Q_EMIT flowActionCleared();
}

QList<LvFlowAction *> LvMonitorModel::flowActions() const
{
    return actionCoordinator()->flowActions();
}

QList<LvFlowAction *> LvMonitorModel::flowActions(const QString &modeId) const
{
    return actionCoordinator()->flowActions(modeId);
}

LvFlowAction *LvMonitorModel::flowAction(
    const QString &modeId, LvActionInterface::ActionTitle title) const
{
    return actionCoordinator()->flowAction(modeId, title);
}

// Restore actions are passed on as they are, null included, and the model emits no signal for
// them, unlike for focus and flow actions.
void LvMonitorModel::registerFocusRestoreAction(LvFocusRestoreAction *action)
{
    actionCoordinator()->registerFocusRestoreAction(action);
}

void LvMonitorModel::unregisterFocusRestoreAction(LvFocusRestoreAction *action)
{
    actionCoordinator()->unregisterFocusRestoreAction(action);
}

QList<LvFocusRestoreAction *> LvMonitorModel::focusRestoreActions() const
{
    return actionCoordinator()->focusRestoreActions();
}

LvFocusRestoreAction *LvMonitorModel::focusRestoreAction(LvActionInterface::ActionTitle title) const
{
    return actionCoordinator()->focusRestoreAction(title);
}

// Goes through the same lookup as focusRestoreAction, so the two cannot disagree: a null result
// means that there is none for the title.
bool LvMonitorModel::hasFocusRestoreAction(LvActionInterface::ActionTitle title) const
{
    return focusRestoreAction(title) != nullptr;
}

void LvMonitorModel::registerFlowRestoreAction(LvFlowRestoreAction *action)
{
    actionCoordinator()->registerFlowRestoreAction(action);
}

void LvMonitorModel::unregisterFlowRestoreAction(LvFlowRestoreAction *action)
{
    actionCoordinator()->unregisterFlowRestoreAction(action);
}

QList<LvFlowRestoreAction *> LvMonitorModel::flowRestoreActions() const
{
    return actionCoordinator()->flowRestoreActions();
}

LvFlowRestoreAction *LvMonitorModel::flowRestoreAction(LvActionInterface::ActionTitle title) const
{
    return actionCoordinator()->flowRestoreAction(title);
}

// The flow counterpart of hasFocusRestoreAction, again decided by the lookup alone.
bool LvMonitorModel::hasFlowRestoreAction(LvActionInterface::ActionTitle title) const
{
    return flowRestoreAction(title) != nullptr;
}
