/*
 * Records a user action as closures and hands them to the host when it finishes. The recording
 * overloads wrap a closure with makeStep and append it to one of four owning lists: undo, done and
 * a refresh list for each. A nested transaction puts a placeholder in the undo and done lists of
 * its enclosing one, which keeps the order across nesting without copying steps. finish runs the
 * commit-time refreshes, closes recording and calls the host, which has a command take the steps
 * or drops them with the transaction.
 */
#include "xtransaction.h"

#include "xtransaction_p.h"
#include "xtransactionhost.h"

#include <memory>

namespace {

XTransactionStep *makeStep(QObject *obj, const QString &name, XTransactionStep::Function function)
{
    auto *step = new XTransactionStep;
    step->object = obj;
    step->name = name;
    step->function = std::move(function);
    return step;
}

// Gives a plain function the signature of a contextual one, so that one loop can run both kinds.
XTransactionStep::Function ignoringContext(XTransaction::Function function)
{
    return [function = std::move(function)](XTransactionContext *) { function(); };
}

// Called with no arguments, its result ignored; the copy is shared by every copy of the function.
XTransaction::Function fromCallback(const QJSValue &callback)
{
    // A script error comes back as the ignored result of call(), so it does not stop the steps
    // that follow.
    auto shared = std::make_shared<QJSValue>(callback);
    return [shared] { shared->call(); };
}

// The first step of the list with that object and name, or null.
XTransactionStep *findNamed(
    const QList<XTransactionStep *> &steps, QObject *obj, const QString &name)
{
    for (XTransactionStep *step : steps) {
        // Placeholders are passed over: a name is matched within one transaction, not in those
        // nested in it.
        if (!step->isTransaction && step->object == obj && step->name == name)
            return step;
    }
    return nullptr;
}

// A list holds at most one placeholder per nested transaction, so the search stops at the first.
// Nothing happens when a command has already taken the steps.
void removeEntryFor(QList<XTransactionStep *> &steps, XTransaction *transaction)
{
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (steps.at(i)->isTransaction && steps.at(i)->transaction == transaction) {
            delete steps.takeAt(i);
            return;
        }
    }
}

} // namespace

XTransaction::XTransaction(
    XTransactionHost *host, XTransaction *enclosing, const QString &title, QObject *parent)
    : QObject(parent), d(std::make_unique<XTransactionPrivate>())
{
    d->host = host;
    d->parent = enclosing;
    d->title = title;
    if (enclosing) {
        enclosing->d->subTransactions.append(this);
        // One placeholder per list, because each list deletes its own entries. On redo, steps
        // recorded before this point run before the nested ones, later steps after them.
        for (QList<XTransactionStep *> *steps :
            {&enclosing->d->undoSteps, &enclosing->d->doneSteps}) {
            auto *entry = new XTransactionStep;
            entry->object = enclosing;
            entry->transaction = this;
            entry->isTransaction = true;
            steps->append(entry);
        }
    }
}

XTransaction::~XTransaction()
{
    for (QList<XTransactionStep *> *steps :
        {&d->undoSteps, &d->doneSteps, &d->undoRefreshSteps, &d->doneRefreshSteps}) {
        qDeleteAll(*steps);
        steps->clear();
    }
    // Its steps were just deleted through doneRefreshSteps, so the pointers are only dropped.
    d->commitRefreshSteps.clear();
    // Nested transactions made by the host are also QObject children. Deleting them before the
    // QObject destructor runs takes them off the child list, so none is deleted twice.
    qDeleteAll(std::exchange(d->subTransactions, {}));
}

QString XTransaction::title() const
{
    return d->title;
}

void XTransaction::setTitle(const QString &title)
{
    if (d->title == title)
        return;
    d->title = title;
    Q_EMIT titleChanged();
}

QString XTransaction::fullTitle(const QString &prefix) const
{
    if (!d->parent)
        return d->title;
    // "Move" nested in "Edit" with the prefix "<< " gives "<< Edit : Move". The enclosing call
    // gets an empty prefix, so the prefix stands once, in front; an outermost transaction ignores
    // it.
    return prefix + d->parent->fullTitle(QString()) + QLatin1String(" : ") + d->title;
}

XTransactionHost *XTransaction::host() const
{
    return d->host;
}

XTransaction *XTransaction::enclosingTransaction() const
{
    return d->parent;
}

XTransactionContext *XTransaction::context() const
{
    return &d->context;
}

bool XTransaction::isFinished() const
{
    return d->finished;
}

bool XTransaction::isCommitted() const
{
    return d->committed;
}

void XTransaction::trackUndo(QObject *obj, const QString &name, Function function)
{
    if (d->finished)
        return;
    // The first one wins: when a value goes from 1 to 2 to 3, the step that restores 1 stays and
    // the one that restores 2 is dropped. Unnamed steps are all kept.
    if (!name.isEmpty() && findNamed(d->undoSteps, obj, name))
        return;
    d->undoSteps.append(makeStep(obj, name, ignoringContext(std::move(function))));
}

void XTransaction::trackDone(QObject *obj, const QString &name, Function function)
{
    if (d->finished)
        return;
    if (!name.isEmpty()) {
        // The last one wins: when a value goes from 1 to 2 to 3, only the step that sets 3 stays,
        // after whatever was recorded in between.
        if (XTransactionStep *previous = findNamed(d->doneSteps, obj, name)) {
            d->doneSteps.removeOne(previous);
            delete previous;
        }
    }
    d->doneSteps.append(makeStep(obj, name, ignoringContext(std::move(function))));
}

void XTransaction::trackContextualUndo(QObject *obj, ContextFunction function)
{
    if (!d->finished)
        d->undoSteps.append(makeStep(obj, QString(), std::move(function)));
}

void XTransaction::trackContextualDone(QObject *obj, ContextFunction function)
{
    if (!d->finished)
        d->doneSteps.append(makeStep(obj, QString(), std::move(function)));
}

void XTransaction::refreshUndo(QObject *obj, Function function)
{
    if (!d->finished)
        d->undoRefreshSteps.append(makeStep(obj, QString(), ignoringContext(std::move(function))));
}

void XTransaction::refreshDone(QObject *obj, Function function)
{
    if (!d->finished)
        d->doneRefreshSteps.append(makeStep(obj, QString(), ignoringContext(std::move(function))));
}

void XTransaction::refreshRedo(QObject *obj, Function function)
{
    if (d->finished)
        return;
    // The same step goes into both lists: finish runs it from one at commit, and redo runs it from
    // the other. Only doneRefreshSteps may delete it.
    XTransactionStep *step = makeStep(obj, QString(), ignoringContext(std::move(function)));
    d->doneRefreshSteps.append(step);
    d->commitRefreshSteps.append(step);
}

void XTransaction::link(XCommand *previous)
{
    // The host reads this only when the outermost transaction commits, so a link set on a nested
    // one has no effect.
    d->linkedCommand = previous;
}

bool XTransaction::isEmpty() const
{
    // A placeholder counts as a step, so a transaction is not empty while another is nested in it,
    // even one that recorded nothing.
    return d->doneSteps.isEmpty() && d->undoSteps.isEmpty() && d->doneRefreshSteps.isEmpty()
        && d->undoRefreshSteps.isEmpty();
}

XCommand *XTransaction::commit()
{
    // A nested transaction finished in order gets null, as the command is made when the outermost
    // one commits. A second call changes nothing and returns the same command while that exists.
    finish(true);
    return d->command;
}

void XTransaction::rollback()
{
    finish(false);
}

void XTransaction::trackRedo(QObject *obj, const QString &name, Function function)
{
    // Checked before the call, not just in trackDone: otherwise the change would be made without
    // being recorded.
    if (d->finished)
        return;
    function();
    trackDone(obj, name, std::move(function));
}

void XTransaction::trackUndo(QObject *obj, Function function)
{
    // Goes through the named virtual form, so an override of that one sees these calls too.
    trackUndo(obj, QString(), std::move(function));
}

void XTransaction::trackDone(QObject *obj, Function function)
{
    trackDone(obj, QString(), std::move(function));
}

void XTransaction::trackRedo(QObject *obj, Function function)
{
    trackRedo(obj, QString(), std::move(function));
}

void XTransaction::trackContextualRedo(QObject *obj, ContextFunction function)
{
    if (d->finished)
        return;
    // Now the function gets this transaction's context, on redo the command's, so it must use its
    // argument and not keep the pointer.
    function(&d->context);
    trackContextualDone(obj, std::move(function));
}

void XTransaction::refreshDoneUndo(QObject *obj, Function function)
{
    refreshUndo(obj, function);
    refreshDone(obj, std::move(function));
}

void XTransaction::refreshRedoUndo(QObject *obj, Function function)
{
    refreshUndo(obj, function);
    refreshRedo(obj, std::move(function));
}

void XTransaction::trackUndo(QObject *obj, const QJSValue &callback)
{
    if (!d->finished && callback.isCallable())
        trackUndo(obj, QString(), fromCallback(callback));
}

void XTransaction::trackDone(QObject *obj, const QJSValue &callback)
{
    if (!d->finished && callback.isCallable())
        trackDone(obj, QString(), fromCallback(callback));
}

void XTransaction::trackRedo(QObject *obj, const QJSValue &callback)
{
    if (!d->finished && callback.isCallable())
        trackRedo(obj, QString(), fromCallback(callback));
}

void XTransaction::refreshUndo(QObject *obj, const QJSValue &callback)
{
    if (!d->finished && callback.isCallable())
        refreshUndo(obj, fromCallback(callback));
}

void XTransaction::refreshDone(QObject *obj, const QJSValue &callback)
{
    if (!d->finished && callback.isCallable())
        refreshDone(obj, fromCallback(callback));
}

void XTransaction::refreshRedo(QObject *obj, const QJSValue &callback)
{
    if (!d->finished && callback.isCallable())
        refreshRedo(obj, fromCallback(callback));
}

void XTransaction::refreshDoneUndo(QObject *obj, const QJSValue &callback)
{
    if (!d->finished && callback.isCallable())
        refreshDoneUndo(obj, fromCallback(callback));
}

void XTransaction::refreshRedoUndo(QObject *obj, const QJSValue &callback)
{
    if (!d->finished && callback.isCallable())
        refreshRedoUndo(obj, fromCallback(callback));
}

void XTransaction::finish(bool commit)
{
    if (d->finished)
        return;
    if (commit) {
        // Nothing replays the done steps at commit, so these refreshes run here. A nested
        // transaction runs its own at its own commit; a rollback runs none.
        for (XTransactionStep *step : std::as_const(d->commitRefreshSteps))
            step->function(&d->context);
        d->commitRefreshSteps.clear();
    }
    // Set before the host is called, because the host stops at the first open transaction that is
    // not finished.
    d->finished = true;
    d->committed = commit;
    d->command = d->host ? d->host->finishTransaction(this) : nullptr;
}

void XTransaction::detach()
{
    if (!d->parent)
        return;
    XTransactionPrivate *enclosing = d->parent->d.get();
    // Otherwise the enclosing transaction would keep pointers to one that is about to be deleted.
    // The parent pointer stays, so fullTitle still gives the whole path.
    enclosing->subTransactions.removeOne(this);
    removeEntryFor(enclosing->doneSteps, this);
    removeEntryFor(enclosing->undoSteps, this);
}
