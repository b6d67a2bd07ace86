#pragma once

#include "torvel_export.h"
#include "xcommand.h"
#include "xtransactioncontext.h"
#include "xtransactionstep.h"

#include <QList>
#include <QSet>

class XTransaction;

// XTransactionCommand: what a finished transaction tree becomes, made only by
// XTransactionHost::finishTransaction. It holds the steps in the order redo and undo run them,
// runs them with its own context, skips (with a warning) a step whose object is gone, and keeps
// the objects that its steps marked deleted until it goes itself. To QML it is an XCommand.
class TORVEL_EXPORT XTransactionCommand : public XCommand, public XTransactionContext
{
public:
    explicit XTransactionCommand(QObject *parent = nullptr);
    ~XTransactionCommand() override;

    // Logs "[REDO]" ("[UNDO]") and the title, then runs the done (undo) steps.
    void runRedo() override;
    void runUndo() override;

    // Runs each step whose object is in `objects` with the context; skips the others.
    static void runSteps(XTransactionContext *context, const QSet<QObject *> *objects,
        const QList<XTransactionStep *> &steps);

private:
    friend class XTransactionHost;

    void trackObject(QObject *object);
    // Takes over a later command's steps and objects; it keeps its own title.
    void merge(XTransactionCommand *later);
    // From a transaction tree, in run order; true when the tree recorded steps of the kind.
    bool takeDoneSteps(XTransaction *transaction, QList<XTransactionStep *> &target);
    bool takeUndoSteps(XTransaction *transaction, QList<XTransactionStep *> &target);
    void takeContexts(XTransaction *transaction);

    QList<XTransactionStep *> m_doneSteps;
    QList<XTransactionStep *> m_undoSteps;
    QSet<QObject *> m_objects; // the objects of its steps that still exist
};
