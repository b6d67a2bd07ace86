#pragma once

#include <QObject>
#include <QString>

#include <functional>

class XTransaction;
class XTransactionContext;

// XTransactionStep: one recorded step of a transaction. The list that holds it owns it. With the
// name, the object is the key under which named steps replace one another; the command that runs
// the step later skips it once the object is gone. An entry that stands for a nested transaction
// has the enclosing transaction as object, no name and no function.
struct XTransactionStep
{
    using Function = std::function<void(XTransactionContext *)>;

    QObject *object = nullptr;
    QString name;
    Function function;
    XTransaction *transaction = nullptr;
    bool isTransaction = false;
};
