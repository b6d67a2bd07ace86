/*
 * Keeps the stack of open transactions and turns finished ones into commands. A new transaction
 * nests in the innermost open one; finishing works from the innermost outwards and stops at the
 * first that is still open. A rolled back transaction is undone at once through a temporary
 * command, while a committed one waits for the outermost, whose command is pushed or merged into
 * the linked one.
 */
#include "xtransactionhost.h"

#include "xcommandstack.h"
#include "xtransaction_p.h"
#include "xtransactioncommand.h"

#include <QDebug>
#include <QQmlEngine>

XTransactionHost::XTransactionHost(QObject *owner) : m_owner(owner) { }

XTransactionHost::~XTransactionHost() = default;

XTransaction *XTransactionHost::transaction() const
{
    return m_openTransactions.isEmpty() ? nullptr : m_openTransactions.last();
}

XTransaction *XTransactionHost::createTransaction(const QString &title)
{
    XTransaction *enclosing = transaction();
    auto *created = new XTransaction(
        this, enclosing, title, enclosing ? static_cast<QObject *>(enclosing) : m_owner);
    // Held by the open list, never by a JavaScript engine.
    QQmlEngine::setObjectOwnership(created, QQmlEngine::CppOwnership);
    m_openTransactions.append(created);
    return created;
}

XCommandStack *XTransactionHost::commandStack() const
{
    return m_commandStack;
}

void XTransactionHost::setCommandStack(XCommandStack *stack)
{
    m_commandStack = stack;
}

QObject *XTransactionHost::owner() const
{
    return m_owner;
}

XCommand *XTransactionHost::finishTransaction(XTransaction *transaction)
{
    if (m_openTransactions.isEmpty())
        return nullptr;
    if (m_openTransactions.last() != transaction) {
        qWarning() << "[FAIL] transaction:" << transaction->fullTitle()
                   << "is not finished in expected order";
    }
    // Builds the command of a finished tree; false when the tree recorded no steps.
    const auto build = [this](XTransaction *t, XTransactionCommand *&cmd) {
        cmd = new XTransactionCommand(m_owner);
        cmd->setTitle(t->fullTitle());
        // Two separate calls, not one || expression: both must run, as each empties its own lists.
        const bool hasDone = cmd->takeDoneSteps(t, cmd->m_doneSteps);
        const bool hasUndo = cmd->takeUndoSteps(t, cmd->m_undoSteps);
        cmd->takeContexts(t);
        return hasDone || hasUndo;
    };

    // If A is committed while B is still open inside it, the loop stops at B. Committing B then
    // handles both, and A's command is returned to B's commit.
    while (!m_openTransactions.isEmpty()) {
        XTransaction *top = m_openTransactions.last();
        if (!top->d->finished)
            return nullptr;
        // Removed before any undo step runs, so a transaction opened by such a step does not nest
        // in this one.
        m_openTransactions.removeLast();

        if (!top->d->committed) {
            qInfo().noquote() << "[ROLLBACK]" << top->fullTitle(QStringLiteral("<< "));
            XTransactionCommand *cmd = nullptr;
            const bool hasSteps = build(top, cmd);
            // Takes the placeholders out of the enclosing transaction, so its command does not
            // include the undone steps. Deletion must wait, because finish is still running on a
            // transaction.
            top->detach();
            top->deleteLater();
            if (hasSteps)
                cmd->runUndo();
            cmd->deleteLater();
            continue;
        }

        // The steps are dropped without being undone: the changes stay, and marked objects are
        // deleted when the transaction goes.
        if (!m_commandStack || m_commandStack->isSuspended()) {
            top->detach();
            top->deleteLater();
            return nullptr;
        }
        if (!m_openTransactions.isEmpty()) {
            qInfo().noquote() << "[COMMIT]" << top->fullTitle(QStringLiteral("<< "));
            continue;
        }

        XTransactionCommand *cmd = nullptr;
        const bool hasSteps = build(top, cmd);
        top->detach();
        top->deleteLater();
        if (!hasSteps) {
            cmd->deleteLater();
            return nullptr;
        }
        XCommand *linked = top->d->linkedCommand;
        // XTransactionCommand has no Q_OBJECT macro, so qobject_cast cannot be used here.
        auto *linkedTransaction = dynamic_cast<XTransactionCommand *>(linked);
        if (linked && linked->isTransactional() && linkedTransaction) {
            qInfo().noquote() << "[COMMIT]" << linked->title() << "+" << cmd->title();
            linkedTransaction->merge(cmd);
            return linked;
        }
        qInfo().noquote() << "[COMMIT]" << cmd->title();
        m_commandStack->push(cmd, false);
        return cmd;
    }
    return nullptr;
}
