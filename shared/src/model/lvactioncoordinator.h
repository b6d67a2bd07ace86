#pragma once

#include "lvactioninterface.h"
#include "lvshortcutaction.h"

#include <QHash>
#include <QKeyCombination>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class LvFlowAction;
class LvFlowRestoreAction;
class LvFocusAction;
class LvFocusRestoreAction;

/*
 * One monitor's registry of the actions its modules made: shortcut actions by name, flow and
 * focus actions by mode id and title, restore actions by title. The actions stay children of
 * their modules; the registry deletes one when another replaces it or when it is unregistered,
 * and leaves the rest alone when it goes.
 *
 * Threads: the thread of its monitor model (the main thread); no lock.
 */
class LvActionCoordinator : public QObject
{
    Q_OBJECT

public:
    using ActionName = LvShortcutAction::ActionName;
    using ActionTitle = LvActionInterface::ActionTitle;

    explicit LvActionCoordinator(QObject *parent);
    ~LvActionCoordinator() override;

    // Null, or the object already held under its name, changes nothing; another action held
    // under the name is scheduled for deletion.
    void registerShortcutAction(LvShortcutAction *action);
    void unregisterShortcutAction(ActionName name);
    // Gives the action of `name` its keys and keeps the duplicate flags in pairs.
    void registerShortcutKeys(ActionName name, const QSet<QKeyCombination> &keys);
    QList<LvShortcutAction *> shortcutActions() const;

    // Replacing deletes the other action at once; unregistering removes the entry of the
    // action's mode id and title whatever it holds and deletes the action passed in.
    void registerFocusAction(LvFocusAction *action);
    void unregisterFocusAction(LvFocusAction *action);
    void clearFocusActions();
    QList<LvFocusAction *> focusActions() const;
    QList<LvFocusAction *> focusActions(const QString &modeId) const;
    LvFocusAction *focusAction(const QString &modeId, ActionTitle title) const;

    void registerFocusRestoreAction(LvFocusRestoreAction *action);
    void unregisterFocusRestoreAction(LvFocusRestoreAction *action);
    QList<LvFocusRestoreAction *> focusRestoreActions() const;
    LvFocusRestoreAction *focusRestoreAction(ActionTitle title) const;

    void registerFlowAction(LvFlowAction *action);
    void unregisterFlowAction(LvFlowAction *action);
    void clearFlowActions();
    QList<LvFlowAction *> flowActions() const;
    QList<LvFlowAction *> flowActions(const QString &modeId) const;
    LvFlowAction *flowAction(const QString &modeId, ActionTitle title) const;

    void registerFlowRestoreAction(LvFlowRestoreAction *action);
    void unregisterFlowRestoreAction(LvFlowRestoreAction *action);
    QList<LvFlowRestoreAction *> flowRestoreActions() const;
    LvFlowRestoreAction *flowRestoreAction(ActionTitle title) const;

private:
    Q_DISABLE_COPY_MOVE(LvActionCoordinator)

    QHash<ActionName, LvShortcutAction *> m_shortcutActions;
    QHash<QString, QHash<ActionTitle, LvFocusAction *>> m_focusActions;
    QHash<ActionTitle, LvFocusRestoreAction *> m_focusRestoreActions;
    QHash<QString, QHash<ActionTitle, LvFlowAction *>> m_flowActions;
    QHash<ActionTitle, LvFlowRestoreAction *> m_flowRestoreActions;
};
