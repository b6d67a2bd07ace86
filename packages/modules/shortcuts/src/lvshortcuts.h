#pragma once

#include "lvactioninterface.h"
#include "lvmodelmoduleinterface.h"
#include "lvshortcutaction.h"

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

class LvClipboard;
class LvVCPNode;
class QSettings;
class XXmlInput;

/*
 * Keyboard shortcuts for one monitor's functions. Each shortcut action of the monitor gets the
 * key combination the user stored (top-level settings "<Title>/<Name>", shared by every monitor,
 * loaded by a monitor's module when its monitor becomes current),
 * else the series default ("MacKeys" of ":/<package>/schema/<prefix>DefaultShortcuts.xml").
 * The colour-mode and extra copy/paste shortcuts are run here; the other modules' actions only
 * get their keys and their use reported. Key texts are words joined by "+": "Ctrl", "Alt",
 * "Shift" in that order, then the key's portable text; "Meta", "Opt" and "Cmd" name no modifier.
 *
 * The user's switch (top-level setting "Shortcuts/active") is one for every monitor: set through
 * one monitor's module it reaches the modules of all.
 *
 * Switched by the environment's "using.shortcuts" and the schema's "Shortcuts" category. Desktop
 * key events come through LvPlatformNotifications::activeKeyEvent, which this platform never
 * emits; only the module of the current monitor acts on them.
 *
 * Threads: main thread, except the delayed activity update ("setModifyShortcuts", 50 ms later on
 * the monitor's queue), which reads shortcutsEnable, modifyShortcuts and active there and hands
 * the actions' new state to the main thread.
 */
class LvShortcuts : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool shortcutsEnable READ shortcutsEnable CONSTANT)
    Q_PROPERTY(QString pressKeyName READ pressKeyName NOTIFY pressKeyNameChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool repeatShortcuts READ repeatShortcuts WRITE setRepeatShortcuts NOTIFY
            repeatShortcutsChanged)
    Q_PROPERTY(bool modifyShortcuts READ modifyShortcuts WRITE setModifyShortcuts NOTIFY
            modifyShortcutsChanged)

public:
    using ActionTitle = LvActionInterface::ActionTitle;
    using ActionName = LvShortcutAction::ActionName;

    explicit LvShortcuts(LvMonitorModel *model);
    ~LvShortcuts() override;

    bool shortcutsEnable() const { return m_shortcutsEnable; }
    QString pressKeyName() const { return m_pressKeyName; }
    bool active() const { return m_active; }
    // Stores the switch, which every monitor's module then holds, each re-applying its actions'
    // activity; reports on/off once.
    void setActive(bool active);
    bool repeatShortcuts() const { return m_repeatShortcuts; }
    void setRepeatShortcuts(bool repeat);
    bool modifyShortcuts() const { return m_modifyShortcuts; }
    // Each change posts its own activity update 50 ms later on the monitor's queue.
    void setModifyShortcuts(bool modify);

    // Starts editing the first action with this title and name; the bool is not used.
    Q_INVOKABLE void registerShortcuts(
        LvShortcuts::ActionTitle title, LvShortcuts::ActionName name, bool unused);
    Q_INVOKABLE bool checkModifyShortcuts(
        LvShortcuts::ActionTitle title, LvShortcuts::ActionName name) const;
    // Every action's keys cleared, then the defaults loaded and stored.
    Q_INVOKABLE void resetToDefaultSetting();
    // Signals even when the text is empty already.
    Q_INVOKABLE void clearSetShortcutsName();
    // The key text of the first action of this name; empty without one. The title is not used.
    Q_INVOKABLE QString shortcutCombo(
        LvShortcuts::ActionTitle title, LvShortcuts::ActionName name) const;
    // The words of a key text, arrows as "←", "→", "↑", "↓".
    Q_INVOKABLE QStringList displayKeyList(const QString &keyText) const;
    Q_INVOKABLE bool isShortcutDuplicated(
        LvShortcuts::ActionTitle title, LvShortcuts::ActionName name) const;
    // ColorMode_NotSupported for a name no colour-mode shortcut has (exact case).
    Q_INVOKABLE LvShortcuts::ActionName stringToColorMode(const QString &colorMode) const;

    // ---- Key texts ----
    static QString convertKeyString(Qt::KeyboardModifiers modifiers, Qt::Key key);
    static Qt::KeyboardModifiers convertStringModifiers(const QString &keyText);
    // Qt::Key_unknown when every word is a modifier word; 0 for an empty word.
    static Qt::Key convertStringKey(const QString &keyText);
    static QString convertDisplayKeyName(const QString &word);
    // Ctrl, Alt or Shift with an arrow, F1-F12, a digit, a letter or Space. Sets `sequence` only
    // on success.
    static bool checkShortcutsRule(
        Qt::KeyboardModifiers modifiers, Qt::Key key, QKeySequence &sequence);
    // "<Title>/<Name without "<Title>_">": the settings key of a shortcut.
    static QString enumToString(ActionTitle title, ActionName name);
    // The "MacKeys" texts of a default-shortcuts file, by name, read up to its first XML error;
    // none, with a warning, when the input refused the file.
    static QHash<int, QString> readDefaultShortcuts(XXmlInput &input);
    // The series default of a name; the file is read once per process, when it yields entries.
    QString defaultShortcuts(ActionName name) const;
    // The stored text, else the default.
    QString loadShortcutCombo(ActionTitle title, ActionName name) const;

    // ---- Loading and storing ----
    // Only on the current monitor; then the activity of every action re-applied.
    void loadAllShortcuts(bool useDefault);
    void loadColorModeShortcuts(bool useDefault);
    void loadShortcut(ActionTitle title, ActionName name, bool useDefault);
    // A combination the rule refuses changes nothing.
    void setShortcuts(
        ActionTitle title, ActionName name, Qt::KeyboardModifiers modifiers, Qt::Key key);
    // Stores the combination when it differs from the stored one; while all are loaded, into the
    // load's settings, written once at its end. A name without an action on this monitor keeps
    // its stored text.
    void saveShortcuts(ActionTitle title, ActionName name);
    void clearAllShortcuts();
    // Active exactly when enabled, switched on and not editing. Any thread: the flags are read
    // where it runs, the actions are set on the main thread.
    void updateActionsActive();

    // ---- Key events ----
    void handleActiveKeyEvent(Qt::KeyboardModifiers modifiers, Qt::Key key, bool autoRepeat);
    void runFunction(int index, bool autoRepeat);
    int findCustomShortcuts(const QKeySequence &sequence) const;
    bool checkCustomShortcuts(const QKeySequence &sequence) const;
    bool isBlockedShortcuts(const QKeySequence &sequence) const;
    bool isPressShortcutEvent(const QKeySequence &sequence, bool autoRepeat) const;
    void setModifyShortcutsNumber(int index);
    void setPressKeyName(const QString &name);

    static QString colorModeToString(ActionName name);
    // The next position after `index` (wrapping, at most the list's length) whose mode is not
    // HDR; the last one tried is `index` itself.
    static bool getNextAvailableColorMode(int &index, const QList<LvVCPNode *> &colorModes);
    static QString toDataCollectionString(ActionName name);
    static const QHash<ActionName, QString> &_colorModeToStringHash();
    static const QHash<ActionName, QString> &_actionNameHash();
    static const QList<QKeySequence> &blockedKeyList();

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Null; reports the switch on a first connection.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;
    void fireExitEvent() override;

Q_SIGNALS:
    void pressKeyNameChanged();
    void activeChanged();
    void repeatShortcutsChanged();
    void modifyShortcutsChanged();

private:
    Q_DISABLE_COPY_MOVE(LvShortcuts)

    static bool isOwnTitle(ActionTitle title);
    void switchColorMode(ActionName name);
    void fireShortcutEvent(const QString &event, ActionName name);
    void selectForEdit(int index);
    void endEdit();
    void applyActivity(bool on);
    // Holds the switch stored through any monitor's module: its actions follow, and its change
    // signal.
    void takeActive(bool active);
    const LvShortcutAction *firstAction(ActionName name) const;

    std::atomic_bool m_shortcutsEnable{false};
    std::atomic_bool m_active{false};
    QString m_pressKeyName;
    bool m_repeatShortcuts = false;
    std::atomic_bool m_modifyShortcuts{false};
    int m_modifyShortcutsNumber = -1;
    QKeySequence m_pressedSequence;
    bool m_pressedValid = false;
    bool m_lastAutoRepeat = false;
    bool m_running = false;
    bool m_clipboardBusy = false;
    LvClipboard *m_clipboard = nullptr;
    QList<QKeySequence> m_blockedList;
    QSettings *m_loadSettings = nullptr;
};
