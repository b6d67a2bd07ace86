/*
 * Keeps a list of commands with two positions in it, the last done command and the one marked
 * saved. Stepping, jumping and pushing run commands first and move the index afterwards through
 * markIndex and moveIndex, which refresh the titles and emit signals for what changed. Trimming in
 * checkUndoLimit emits nothing itself; its callers compare values saved beforehand and announce
 * the difference. The title setters read the current index and list, so both must be up to date
 * before they are called.
 */
#include "xcommandstack.h"

#include "xcommand.h"

#include <QList>
#include <QQmlEngine>

class XCommandStackPrivate
{
public:
    QList<XCommand *> commands;
    QString undoTitle;
    QString redoTitle;
    int undoLimit = 100;
    int index = -1;
    // Equal to index on a new stack (-1 and -1), so an empty history counts as clean.
    int cleanIndex = -1;
    int suspendCount = 0;
    bool undoing = false;
    bool redoing = false;

    // Gives an empty string outside the list, so callers can pass index (maybe -1) or index + 1
    // (maybe the size) unchecked.
    QString titleAt(int position) const
    {
        return position >= 0 && position < commands.size() ? commands.at(position)->title()
                                                           : QString();
    }
};

XCommandStack::XCommandStack(QObject *parent)
    : QObject(parent), d(std::make_unique<XCommandStackPrivate>())
{ }

XCommandStack::~XCommandStack()
{
    // Runs in the destructor body, while d still exists; slots connected to the signals can still
    // read the stack.
    clear();
}

bool XCommandStack::canUndo() const
{
    return d->index >= 0;
}

bool XCommandStack::isUndoing() const
{
    return d->undoing;
}

QString XCommandStack::undoTitle() const
{
    return d->undoTitle;
}

bool XCommandStack::canRedo() const
{
    // With one command and index -1 the test is 0 < 1, so that command can be redone.
    return d->index + 1 < d->commands.size();
}

bool XCommandStack::isRedoing() const
{
    return d->redoing;
}

QString XCommandStack::redoTitle() const
{
    return d->redoTitle;
}

int XCommandStack::depth() const
{
    return int(d->commands.size());
}

int XCommandStack::index() const
{
    return d->index;
}

bool XCommandStack::cleanState() const
{
    return d->index == d->cleanIndex;
}

int XCommandStack::cleanIndex() const
{
    return d->cleanIndex;
}

int XCommandStack::undoLimit() const
{
    return d->undoLimit;
}

void XCommandStack::setIndex(int index)
{
    if (d->commands.isEmpty())
        return;
    // The lower bound is 0, so this setter cannot undo the first command; only undo() steps down
    // to -1.
    const int target = qMax(qMin(index, depth() - 1), 0);
    if (target == d->index)
        return;
    if (target < d->index) {
        setUndoing(true);
        // Runs from the newest down and stops above the target, which stays done: from 3 to 1 it
        // undoes 3, then 2.
        for (int position = d->index; position > target; --position)
            d->commands.at(position)->runUndo();
        setUndoing(false);
    } else {
        setRedoing(true);
        for (int position = d->index + 1; position <= target; ++position)
            d->commands.at(position)->runRedo();
        setRedoing(false);
    }
    // The index moves once, after the whole run; until then index() gives the old position to the
    // commands and to slots.
    markIndex(target, false);
}

void XCommandStack::setUndoLimit(int limit)
{
    if (limit == d->undoLimit)
        return;
    // checkUndoLimit changes these values silently, so they are saved first to decide which
    // signals are due.
    const int oldIndex = d->index;
    const int oldCleanIndex = d->cleanIndex;
    const bool wasClean = cleanState();
    const int oldDepth = depth();
    d->undoLimit = limit;
    checkUndoLimit();
    Q_EMIT undoLimitChanged();
    if (d->index != oldIndex)
        Q_EMIT indexChanged();
    if (cleanState() != wasClean)
        Q_EMIT cleanStateChanged();
    if (d->cleanIndex != oldCleanIndex)
        Q_EMIT cleanIndexChanged();
    announceListChange(oldIndex, oldDepth, false);
}

void XCommandStack::clear()
{
    if (d->commands.isEmpty())
        return;
    const bool wasClean = cleanState();
    // The list is emptied before the first signal, so slots see a consistent empty stack; deferred
    // deletion keeps the commands valid until then.
    const QList<XCommand *> commands = std::exchange(d->commands, {});
    for (XCommand *cmd : commands)
        cmd->deleteLater();
    d->index = -1;
    d->cleanIndex = -1;
    Q_EMIT depthChanged();
    Q_EMIT indexChanged();
    Q_EMIT cleanIndexChanged();
    Q_EMIT canUndoChanged();
    Q_EMIT canRedoChanged();
    // Needs the index at -1 already: the setter then picks "Can't Undo" whatever the argument is.
    setUndoTitle(QString());
    setRedoTitle(QString());
    if (!wasClean)
        Q_EMIT cleanStateChanged();
}

void XCommandStack::push(XCommand *cmd, bool runRedo)
{
    if (!cmd)
        return;
    // Comes before the suspension check, so a command pushed while suspended still takes effect
    // and is merely not recorded.
    if (runRedo) {
        setRedoing(true);
        cmd->runRedo();
        setRedoing(false);
    }
    // From here the stack decides the lifetime; without this the JavaScript garbage collector
    // could delete a command still in the list.
    QQmlEngine::setObjectOwnership(cmd, QQmlEngine::CppOwnership);
    if (d->suspendCount > 0) {
        cmd->deleteLater();
        return;
    }
    const int oldDepth = depth();
    // Undone commands cannot be redone once a new one follows the done ones.
    while (d->index + 1 < d->commands.size())
        d->commands.takeLast()->deleteLater();
    const bool wasClean = cleanState();
    const int oldCleanIndex = d->cleanIndex;
    // The saved state lay among the commands just dropped and cannot be reached again. With index
    // 1 and cleanIndex 3, the mark becomes -1.
    if (d->cleanIndex > d->index)
        d->cleanIndex = -1;
    cmd->setParent(this);
    d->commands.append(cmd);
    // Must precede the move, since trimming lowers the index. With limit 3, three done commands
    // and index 2, the append makes four; one is dropped, the index falls to 1, and markIndex sets
    // 2.
    checkUndoLimit();
    markIndex(d->index + 1, false);
    if (cleanState() != wasClean)
        Q_EMIT cleanStateChanged();
    if (d->cleanIndex != oldCleanIndex)
        Q_EMIT cleanIndexChanged();
    // No signal when additions and removals balance, as in a push onto a full history.
    if (depth() != oldDepth)
        Q_EMIT depthChanged();
}

void XCommandStack::undo()
{
    if (d->index < 0)
        return;
    XCommand *cmd = d->commands.at(d->index);
    setUndoing(true);
    cmd->runUndo();
    setUndoing(false);
    // Moves only after the undo has run, so the command still counts as done meanwhile.
    markIndex(d->index - 1, false);
}

void XCommandStack::redo()
{
    if (d->index + 1 >= d->commands.size())
        return;
    XCommand *cmd = d->commands.at(d->index + 1);
    setRedoing(true);
    cmd->runRedo();
    setRedoing(false);
    markIndex(d->index + 1, false);
}

bool XCommandStack::discard(XCommand *cmd, bool runUndo)
{
    const int position = int(d->commands.indexOf(cmd));
    if (!cmd || position < 0)
        return false;
    const int oldIndex = d->index;
    const int oldDepth = depth();
    const int oldCleanIndex = d->cleanIndex;
    const bool wasClean = cleanState();
    // Taken out before its undo runs, so the command no longer finds itself in the history.
    d->commands.removeAt(position);
    if (runUndo) {
        setUndoing(true);
        cmd->runUndo();
        setUndoing(false);
    }
    cmd->deleteLater();
    // The saved state moves down with the commands above the removed one; an undone command
    // takes it away.
    if (d->cleanIndex >= position)
        d->cleanIndex = runUndo ? -1 : d->cleanIndex - 1;
    // Removing a done command shifts the index down by one; removing an undone one leaves it and
    // changes only the list. With index 3, discarding position 1 gives index 2.
    const bool moved = d->index >= position;
    if (moved)
        moveIndex(d->index - 1, false, wasClean);
    else if (cleanState() != wasClean)
        Q_EMIT cleanStateChanged();
    if (d->cleanIndex != oldCleanIndex)
        Q_EMIT cleanIndexChanged();
    announceListChange(oldIndex, oldDepth, moved);
    return true;
}

bool XCommandStack::isSuspended() const
{
    return d->suspendCount > 0;
}

void XCommandStack::suspend()
{
    // A count lets suspensions nest: recording starts again only when each suspend has had its
    // resume.
    ++d->suspendCount;
}

void XCommandStack::resume()
{
    --d->suspendCount;
}

QString XCommandStack::title(int index) const
{
    return d->titleAt(index);
}

XCommand *XCommandStack::command(int index) const
{
    return index >= 0 && index < d->commands.size() ? d->commands.at(index) : nullptr;
}

void XCommandStack::markClean()
{
    markIndex(d->index, true);
}

void XCommandStack::setUndoTitle(const QString &title)
{
    QString text;
    // The position decides before the title does, so an untitled command gives plain "Undo" and
    // not "Can't Undo".
    if (d->index < 0)
        text = tr("Can't Undo");
    else if (title.isEmpty())
        text = tr("Undo");
    else
        text = tr("Undo %1").arg(title);
    if (text == d->undoTitle)
        return;
    d->undoTitle = text;
    Q_EMIT undoTitleChanged();
}

void XCommandStack::setRedoTitle(const QString &title)
{
    QString text;
    if (d->index + 1 >= d->commands.size())
        text = tr("Can't Redo");
    else if (title.isEmpty())
        text = tr("Redo");
    else
        text = tr("Redo %1").arg(title);
    if (text == d->redoTitle)
        return;
    d->redoTitle = text;
    Q_EMIT redoTitleChanged();
}

void XCommandStack::setUndoing(bool undoing)
{
    if (d->undoing == undoing)
        return;
    d->undoing = undoing;
    Q_EMIT isUndoingChanged();
}

void XCommandStack::setRedoing(bool redoing)
{
    if (d->redoing == redoing)
        return;
    d->redoing = redoing;
    Q_EMIT isRedoingChanged();
}

void XCommandStack::markIndex(int index, bool markClean)
{
    // Takes the present clean state as the baseline; discard has already shifted cleanIndex by
    // then, so it calls moveIndex with the earlier state.
    moveIndex(index, markClean, cleanState());
}

// wasClean: the clean state before the operation that ends with this move.
void XCommandStack::moveIndex(int index, bool markClean, bool wasClean)
{
    const int oldIndex = d->index;
    // Without a move there is nothing to announce except a newly placed saved mark.
    if (index == oldIndex) {
        if (markClean && index != d->cleanIndex) {
            d->cleanIndex = index;
            Q_EMIT cleanIndexChanged();
            if (cleanState() != wasClean)
                Q_EMIT cleanStateChanged();
        }
        return;
    }
    const int depth = int(d->commands.size());
    // Set before the title setters, which read it to tell whether undo or redo is possible.
    d->index = index;
    setUndoTitle(d->titleAt(index));
    setRedoTitle(index + 1 < depth ? d->titleAt(index + 1) : QString());
    if ((oldIndex < 0) != (index < 0))
        Q_EMIT canUndoChanged();
    if ((oldIndex + 1 < depth) != (index + 1 < depth))
        Q_EMIT canRedoChanged();
    Q_EMIT indexChanged();
    if (markClean && d->cleanIndex != index) {
        d->cleanIndex = index;
        Q_EMIT cleanIndexChanged();
    }
    if (cleanState() != wasClean)
        Q_EMIT cleanStateChanged();
}

void XCommandStack::checkUndoLimit()
{
    const int depth = int(d->commands.size());
    if (d->undoLimit <= 0 || depth <= d->undoLimit)
        return;
    // Five commands, index 1, limit 2: the excess is 3, two go from the front and one from the
    // back, leaving old positions 2 and 3 with index -1.
    const int excess = depth - d->undoLimit;
    // The oldest done commands go first; when they do not suffice, the newest undone ones, so
    // that the index stays at -1 or above.
    const int fromOldest = qMin(excess, d->index + 1);
    const int fromNewest = excess - fromOldest;
    for (int n = 0; n < fromOldest; ++n)
        d->commands.takeFirst()->deleteLater();
    for (int n = 0; n < fromNewest; ++n)
        d->commands.takeLast()->deleteLater();
    d->index -= fromOldest;
    // A mark on a dropped command is lost; a surviving one shifts with the front. In that example
    // old mark 3 becomes 1, while 1 and 4 become -1.
    if (d->cleanIndex >= depth - fromNewest || d->cleanIndex < fromOldest)
        d->cleanIndex = -1;
    else
        d->cleanIndex -= fromOldest;
}

// After a change of the list: when the move routine did not run, the titles and the availability;
// then, last, the depth.
void XCommandStack::announceListChange(int oldIndex, int oldDepth, bool moved)
{
    if (depth() == oldDepth)
        return;
    if (!moved) {
        setUndoTitle(d->titleAt(d->index));
        setRedoTitle(d->titleAt(d->index + 1));
        if ((oldIndex >= 0) != canUndo())
            Q_EMIT canUndoChanged();
        if ((oldIndex + 1 < oldDepth) != canRedo())
            Q_EMIT canRedoChanged();
    }
    Q_EMIT depthChanged();
}
