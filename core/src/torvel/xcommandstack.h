#pragma once

#include "torvel_export.h"

#include <QObject>
#include <QString>

#include <memory>

class XCommand;
class XCommandStackPrivate;

// XCommandStack: the undo history. Commands are kept oldest first; `index` is the last done one
// (-1: none), `cleanIndex` the one marked saved. The stack owns what it holds and deletes a
// command only later, through the event loop. At most `undoLimit` commands are kept (0 or below:
// no limit); while suspended, pushed commands are not recorded. The thread that owns the stack;
// commands run synchronously on it.
class TORVEL_EXPORT XCommandStack : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool isUndoing READ isUndoing NOTIFY isUndoingChanged)
    Q_PROPERTY(QString undoTitle READ undoTitle NOTIFY undoTitleChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY canRedoChanged)
    Q_PROPERTY(bool isRedoing READ isRedoing NOTIFY isRedoingChanged)
    Q_PROPERTY(QString redoTitle READ redoTitle NOTIFY redoTitleChanged)
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(bool cleanState READ cleanState NOTIFY cleanStateChanged)
    Q_PROPERTY(int cleanIndex READ cleanIndex NOTIFY cleanIndexChanged)
    Q_PROPERTY(int undoLimit READ undoLimit WRITE setUndoLimit NOTIFY undoLimitChanged)

public:
    explicit XCommandStack(QObject *parent = nullptr);
    // Clears (with its signals) first.
    ~XCommandStack() override;

    bool canUndo() const;
    bool isUndoing() const;
    QString undoTitle() const;
    bool canRedo() const;
    bool isRedoing() const;
    QString redoTitle() const;
    int depth() const;
    int index() const;
    bool cleanState() const;
    int cleanIndex() const;
    int undoLimit() const;

    // Undoes or redoes up to the target, clamped to depth - 1 and then to 0.
    void setIndex(int index);
    // Drops the oldest commands beyond the new limit (undone ones too when the done ones do not
    // suffice, so that the index stays at -1 or above).
    void setUndoLimit(int limit);

    Q_INVOKABLE void clear();
    // Runs the command's redo when asked, then records it after the done ones (dropping the
    // undone ones); while suspended it is deleted later instead.
    Q_INVOKABLE void push(XCommand *cmd, bool runRedo = true);
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    // Removes the command from anywhere in the history, running its undo when asked; false when
    // it is not in the stack.
    Q_INVOKABLE bool discard(XCommand *cmd, bool runUndo = true);
    Q_INVOKABLE bool isSuspended() const;
    // Counted, without a lower bound.
    Q_INVOKABLE void suspend();
    Q_INVOKABLE void resume();
    Q_INVOKABLE QString title(int index) const;
    Q_INVOKABLE XCommand *command(int index) const;
    // The current state becomes the saved one.
    Q_INVOKABLE void markClean();

    // Shared steps of the operations above.
    void setUndoTitle(const QString &title);
    void setRedoTitle(const QString &title);
    void setUndoing(bool undoing);
    void setRedoing(bool redoing);
    void markIndex(int index, bool markClean);
    void checkUndoLimit();

Q_SIGNALS:
    void canUndoChanged();
    void canRedoChanged();
    void isUndoingChanged();
    void isRedoingChanged();
    void undoTitleChanged();
    void redoTitleChanged();
    void undoLimitChanged();
    void depthChanged();
    void indexChanged();
    void cleanStateChanged();
    void cleanIndexChanged();

private:
    void moveIndex(int index, bool markClean, bool wasClean);
    void announceListChange(int oldIndex, int oldDepth, bool moved);

    std::unique_ptr<XCommandStackPrivate> const d;
};
