#pragma once

#include "torvel_export.h"
#include "xtransaction.h"

class XTransactionSource;

// XTransactionStub: records steps under its owner's identity into the current transaction of
// its source (or of another stub it forwards to). Without a transaction, undo and done steps are
// dropped and redo functions run at once, so that a change is made but not recorded. Owns
// neither the source nor the other stub. The owner's thread.
class TORVEL_EXPORT XTransactionStub
{
public:
    explicit XTransactionStub(QObject *owner);
    virtual ~XTransactionStub();
    XTransactionStub(const XTransactionStub &) = delete;
    XTransactionStub &operator=(const XTransactionStub &) = delete;

    virtual XTransaction *transaction() const;
    virtual XTransaction *createTransaction(const QString &title);

    // Each clears the other; a stub given itself is ignored.
    void setTransactionSource(XTransactionSource *source);
    void setTransactionStub(XTransactionStub *stub);

    QObject *owner() const;

    void trackUndo(const QString &name, XTransaction::Function function);
    void trackDone(const QString &name, XTransaction::Function function);
    void trackRedo(const QString &name, XTransaction::Function function);
    void trackUndo(XTransaction::Function function);
    void trackDone(XTransaction::Function function);
    void trackRedo(XTransaction::Function function);
    void trackContextualUndo(XTransaction::ContextFunction function);
    void trackContextualDone(XTransaction::ContextFunction function);
    // Without a transaction the function gets a context of its own, committed right after it.
    void trackContextualRedo(XTransaction::ContextFunction function);

private:
    QObject *m_owner;
    XTransactionSource *m_source = nullptr;
    XTransactionStub *m_stub = nullptr;
};
