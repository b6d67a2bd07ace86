#pragma once

#include "torvel_export.h"

#include <QString>

class XCommand;
class XCommandStack;
class XTransaction;

// XTransactionSource: whatever provides transactions.
class TORVEL_EXPORT XTransactionSource
{
public:
    virtual ~XTransactionSource();

    // The innermost open transaction, or null.
    virtual XTransaction *transaction() const = 0;
    virtual XTransaction *createTransaction(const QString &title) = 0;
    virtual XCommandStack *commandStack() const = 0;
    virtual void setCommandStack(XCommandStack *stack) = 0;
    // Settles a transaction that finished; the command it became, or null.
    virtual XCommand *finishTransaction(XTransaction *transaction) = 0;
};
