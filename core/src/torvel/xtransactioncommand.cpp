/*
 * Flattens a tree of recorded steps into two lists in run order and replays them. The host fills a
 * new command by taking the done steps, the undo steps and the contexts, which leaves the
 * transactions without them. m_objects is kept up to date through destroyed() and decides, just
 * before each step, whether it may run.
 */
#include "xtransactioncommand.h"

#include "xtransaction_p.h"

#include <QDebug>

XTransactionCommand::XTransactionCommand(QObject *parent) : XCommand(parent)
{
    setTransactional(true);
}

XTransactionCommand::~XTransactionCommand()
{
    qDeleteAll(std::exchange(m_doneSteps, {}));
    qDeleteAll(std::exchange(m_undoSteps, {}));
    m_objects.clear();
}

void XTransactionCommand::runRedo()
{
    qInfo().noquote() << "[REDO]" << title();
    runSteps(this, &m_objects, m_doneSteps);
}

void XTransactionCommand::runUndo()
{
    qInfo().noquote() << "[UNDO]" << title();
    runSteps(this, &m_objects, m_undoSteps);
}

void XTransactionCommand::runSteps(XTransactionContext *context, const QSet<QObject *> *objects,
    const QList<XTransactionStep *> &steps)
{
    for (const XTransactionStep *step : steps) {
        // The pointer is only compared, never followed, as the object may be gone. The lookup is
        // made anew for each step, so an object destroyed by an earlier step is noticed. Without a
        // set, every step is skipped.
        if (!objects || !objects->contains(step->object)) {
            qWarning("[FAIL] context object is destroyed before running");
            continue;
        }
        step->function(context);
    }
}

void XTransactionCommand::trackObject(QObject *object)
{
    if (m_objects.contains(object))
        return;
    // Null goes into the set too, so that steps recorded without an object pass the test in
    // runSteps.
    m_objects.insert(object);
    if (object) {
        connect(object, &QObject::destroyed, this, [this, object] { m_objects.remove(object); });
    }
}

void XTransactionCommand::merge(XTransactionCommand *later)
{
    // Redo runs older changes first, undo newer ones first: done lists a and b become a, b, while
    // their undo lists become b, a.
    m_doneSteps.append(std::exchange(later->m_doneSteps, {}));
    m_undoSteps = std::exchange(later->m_undoSteps, {}) + m_undoSteps;
    const QSet<QObject *> objects = std::exchange(later->m_objects, {});
    for (QObject *object : objects) {
        if (object)
            disconnect(object, nullptr, later, nullptr);
        trackObject(object);
    }
    // What the later changes marked deleted must stay for the merged undo to bring it back.
    mergeContext(later);
    later->deleteLater();
}

bool XTransactionCommand::takeDoneSteps(
    XTransaction *transaction, QList<XTransactionStep *> &target)
{
    XTransactionPrivate *t = transaction->d.get();
    bool result = !t->doneSteps.isEmpty();
    for (XTransactionStep *step : std::exchange(t->doneSteps, {})) {
        if (step->isTransaction) {
            // The call stands left of || so that the nested steps are taken even when result is
            // already true.
            result = takeDoneSteps(step->transaction, target) || result;
            delete step;
        } else {
            trackObject(step->object);
            target.append(step);
        }
    }
    for (XTransactionStep *step : std::exchange(t->doneRefreshSteps, {})) {
        trackObject(step->object);
        target.append(step);
    }
    t->commitRefreshSteps.clear();
    return result;
}

bool XTransactionCommand::takeUndoSteps(
    XTransaction *transaction, QList<XTransactionStep *> &target)
{
    XTransactionPrivate *t = transaction->d.get();
    QList<XTransactionStep *> steps;
    bool result = !t->undoSteps.isEmpty();
    for (XTransactionStep *step : std::exchange(t->undoSteps, {})) {
        if (step->isTransaction) {
            result = takeUndoSteps(step->transaction, steps) || result;
            delete step;
        } else {
            trackObject(step->object);
            // Prepending reverses the recorded order. Undo steps u1, nested (b1, b2, refresh br),
            // u2 and refresh ar become u2, b2, b1, br, u1, ar.
            steps.prepend(step);
        }
    }
    for (XTransactionStep *step : std::exchange(t->undoRefreshSteps, {})) {
        trackObject(step->object);
        steps.append(step);
    }
    target = steps + target;
    return result;
}

void XTransactionCommand::takeContexts(XTransaction *transaction)
{
    XTransactionPrivate *t = transaction->d.get();
    // The marks move to the command, so destroying the transaction does not delete the marked
    // objects.
    mergeContext(&t->context);
    for (XTransaction *nested : std::exchange(t->subTransactions, {})) {
        takeContexts(nested);
        // Later, not at once: the nested transaction may be the one whose commit is running.
        nested->deleteLater();
    }
}
