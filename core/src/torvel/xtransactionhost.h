#pragma once

#include "torvel_export.h"
#include "xtransactionsource.h"

#include <QList>

class QObject;

// XTransactionHost: opens transactions, keeps the open ones (outermost first) and settles them
// from the innermost end when they finish: a committed nested transaction waits in its enclosing
// one; a committed outermost one becomes an XTransactionCommand, pushed onto the command stack
// without running its redo (or merged into the command it was linked to); a rolled-back one is
// undone at once. Without a stack, or with a suspended one, a committed transaction leaves no
// command. The owner's thread.
class TORVEL_EXPORT XTransactionHost : public XTransactionSource
{
public:
    // The owner is the QObject parent of outermost transactions and of the commands.
    explicit XTransactionHost(QObject *owner);
    ~XTransactionHost() override;
    XTransactionHost(const XTransactionHost &) = delete;
    XTransactionHost &operator=(const XTransactionHost &) = delete;

    XTransaction *transaction() const override;
    // Never refuses: the innermost open transaction encloses the new one, finished or not.
    XTransaction *createTransaction(const QString &title) override;
    XCommandStack *commandStack() const override;
    // Not owned.
    void setCommandStack(XCommandStack *stack) override;
    XCommand *finishTransaction(XTransaction *transaction) override;

    QObject *owner() const;

private:
    QObject *m_owner;
    QList<XTransaction *> m_openTransactions;
    XCommandStack *m_commandStack = nullptr;
};
