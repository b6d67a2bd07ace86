/*
 * Holds the application's action objects in lookup tables: shortcut actions by name, focus and
 * flow actions by mode id and title, and their restore actions by title alone. Registering an
 * action hands it over, because replacing or unregistering it later destroys it. Shortcut actions
 * go through deleteLater(), while the others are deleted on the spot by the shared templates
 * below. Key changes for a shortcut come in through its name, so the action has to be registered
 * first; they also update the duplicate marks on both shortcuts of a clashing pair.
 */
#include "lvactioncoordinator.h"

#include "lvflowaction.h"
#include "lvflowrestoreaction.h"
#include "lvfocusaction.h"
#include "lvfocusrestoreaction.h"

#include <QDebug>
#include <QMetaEnum>

namespace {

// Mode id first, then title, so one title can be held once in each mode.
template <typename Action>
using ModeTable = QHash<QString, QHash<LvActionInterface::ActionTitle, Action *>>;

template <typename Action>
using TitleTable = QHash<LvActionInterface::ActionTitle, Action *>;

// Stores `action` in `slot`; a different action held there is deleted at once.
template <typename Action>
void replace(Action *&slot, Action *action)
{
    // Registering the held action again must not delete it.
    if (slot == action)
        return;
    Action *old = slot;
    // The slot is switched before the delete, so the table never holds a pointer to a destroyed
    // action.
    slot = action;
    delete old;
}

template <typename Action>
void registerMode(ModeTable<Action> &table, Action *action)
{
    // operator[] creates a missing mode and a null slot, so a first registration ends in a
    // harmless delete of null.
    if (action)
        replace(table[action->modeId()][action->title()], action);
}

template <typename Action>
void unregisterMode(ModeTable<Action> &table, Action *action)
{
    // A null action has no mode id or title to look up.
    if (!action)
        return;
    const auto mode = table.find(action->modeId());
    if (mode != table.end()) {
        mode->remove(action->title());
        // Dropping the emptied mode keeps mode ids without actions from piling up in the table.
        if (mode->isEmpty())
            table.erase(mode);
    }
    // Deleted last, since its mode id and title are read above; the caller's pointer is dead after
    // this.
    delete action;
}

template <typename Action>
void clearModes(ModeTable<Action> &table)
{
    // The table is emptied before the first delete, so a lookup made while the actions are being
    // destroyed finds none of them.
    const ModeTable<Action> held = std::exchange(table, {});
    for (const auto &mode : held)
        qDeleteAll(mode);
}

template <typename Action>
QList<Action *> allModes(const ModeTable<Action> &table)
{
    QList<Action *> actions;
    // QHash has no fixed order, so callers can't rely on the order of this list.
    for (const auto &mode : table)
        actions.append(mode.values());
    return actions;
}

template <typename Action>
Action *inMode(
    const ModeTable<Action> &table, const QString &modeId, LvActionInterface::ActionTitle title)
{
    // value() gives an empty inner table for an unknown mode and null for an unknown title, and
    // unlike operator[] it adds no entry.
    return table.value(modeId).value(title);
}

template <typename Action>
void registerTitle(TitleTable<Action> &table, Action *action)
{
    if (action)
        replace(table[action->title()], action);
}

template <typename Action>
void unregisterTitle(TitleTable<Action> &table, Action *action)
{
    if (!action)
        return;
    // The title is the key, so it has to be read before the delete.
    table.remove(action->title());
    delete action;
}

const char *nameText(LvShortcutAction::ActionName name)
{
    // The text belongs to the static meta-object and must not be freed; it is null for a value
    // without an enumerator.
    return QMetaEnum::fromType<LvShortcutAction::ActionName>().valueToKey(name);
}

} // namespace

LvActionCoordinator::LvActionCoordinator(QObject *parent) : QObject(parent) { }

LvActionCoordinator::~LvActionCoordinator() = default;

void LvActionCoordinator::registerShortcutAction(LvShortcutAction *action)
{
    // Without this check, registering the same action again would schedule it for deletion and
    // then put it back in the table.
    if (!action || m_shortcutActions.value(action->name()) == action)
        return;
    unregisterShortcutAction(action->name());
    m_shortcutActions.insert(action->name(), action);
}

void LvActionCoordinator::unregisterShortcutAction(ActionName name)
{
    // take() removes the entry at once, but the object lives on until the event loop runs, so an
    // action may be unregistered from within its own signal.
    if (LvShortcutAction *held = m_shortcutActions.take(name))
        held->deleteLater();
}

void LvActionCoordinator::registerShortcutKeys(ActionName name, const QSet<QKeyCombination> &keys)
{
    LvShortcutAction *action = m_shortcutActions.value(name);
    if (!action) {
        qWarning().noquote() << "[LvActionCoordinator] update shortcut keys failed, callback not "
                                "registered:"
                             << nameText(name);
        return;
    }
    if (action->keyCombinations() == keys)
        return;
    const QList<LvShortcutAction *> actions = shortcutActions();
    // Old clashes are looked up while the action still has its old keys; after
    // setKeyCombinations() the former partners could no longer be found. If A and B are marked as
    // a pair and B moves to keys that match C, this loop unmarks A and B, and the one below marks
    // B and C.
    if (action->isShortcutDuplicated()) {
        for (LvShortcutAction *other : actions) {
            if (other->name() != name && other->matchShortcut(action)) {
                other->setShortcutDuplicated(false);
                action->setShortcutDuplicated(false);
            }
        }
    }
    action->setKeyCombinations(keys);
    qInfo().noquote() << "[LvActionCoordinator] update shortcut keys:" << nameText(name) << keys;
    // An empty set leaves the shortcut without keys, so there is nothing to compare.
    if (keys.isEmpty())
        return;
    for (LvShortcutAction *other : actions) {
        if (other->name() != name && other->matchShortcut(action)) {
            other->setShortcutDuplicated(true);
            action->setShortcutDuplicated(true);
            qWarning().noquote().nospace()
                << "[LvActionCoordinator] find the duplicate shortcut keys: "
                << nameText(other->name()) << " and " << nameText(name);
        }
    }
}

QList<LvShortcutAction *> LvActionCoordinator::shortcutActions() const
{
    return m_shortcutActions.values();
}

void LvActionCoordinator::registerFocusAction(LvFocusAction *action)
{
    registerMode(m_focusActions, action);
}

void LvActionCoordinator::unregisterFocusAction(LvFocusAction *action)
{
    unregisterMode(m_focusActions, action);
}

void LvActionCoordinator::clearFocusActions()
{
    clearModes(m_focusActions);
}

QList<LvFocusAction *> LvActionCoordinator::focusActions() const
{
    return allModes(m_focusActions);
}

QList<LvFocusAction *> LvActionCoordinator::focusActions(const QString &modeId) const
{
    // An unknown mode gives an empty list.
    return m_focusActions.value(modeId).values();
}

LvFocusAction *LvActionCoordinator::focusAction(const QString &modeId, ActionTitle title) const
{
    return inMode(m_focusActions, modeId, title);
}

void LvActionCoordinator::registerFocusRestoreAction(LvFocusRestoreAction *action)
{
    registerTitle(m_focusRestoreActions, action);
}

void LvActionCoordinator::unregisterFocusRestoreAction(LvFocusRestoreAction *action)
{
    unregisterTitle(m_focusRestoreActions, action);
}

QList<LvFocusRestoreAction *> LvActionCoordinator::focusRestoreActions() const
{
    return m_focusRestoreActions.values();
}

LvFocusRestoreAction *LvActionCoordinator::focusRestoreAction(ActionTitle title) const
{
    return m_focusRestoreActions.value(title);
}

void LvActionCoordinator::registerFlowAction(LvFlowAction *action)
{
    registerMode(m_flowActions, action);
}

void LvActionCoordinator::unregisterFlowAction(LvFlowAction *action)
{
    unregisterMode(m_flowActions, action);
}

void LvActionCoordinator::clearFlowActions()
{
    clearModes(m_flowActions);
}

QList<LvFlowAction *> LvActionCoordinator::flowActions() const
{
    return allModes(m_flowActions);
}

QList<LvFlowAction *> LvActionCoordinator::flowActions(const QString &modeId) const
{
    return m_flowActions.value(modeId).values();
}

LvFlowAction *LvActionCoordinator::flowAction(const QString &modeId, ActionTitle title) const
{
    return inMode(m_flowActions, modeId, title);
}

void LvActionCoordinator::registerFlowRestoreAction(LvFlowRestoreAction *action)
{
    registerTitle(m_flowRestoreActions, action);
}

void LvActionCoordinator::unregisterFlowRestoreAction(LvFlowRestoreAction *action)
{
    unregisterTitle(m_flowRestoreActions, action);
}

QList<LvFlowRestoreAction *> LvActionCoordinator::flowRestoreActions() const
{
    return m_flowRestoreActions.values();
}

LvFlowRestoreAction *LvActionCoordinator::flowRestoreAction(ActionTitle title) const
{
    return m_flowRestoreActions.value(title);
}
