/*
 * Passes each step on to whatever transaction is current at the moment of the call, with the
 * stub's owner as the step's object. The lookup goes through the virtual transaction() to the
 * source, or along the linked stub to that one's source. Nothing is cached, so a step tracked
 * after a nested transaction has opened lands in the nested one.
 */
#include "xtransactionstub.h"

#include "xtransactioncontext.h"
#include "xtransactionsource.h"

XTransactionStub::XTransactionStub(QObject *owner) : m_owner(owner) { }

XTransactionStub::~XTransactionStub() = default;

XTransaction *XTransactionStub::transaction() const
{
    // At most one of the two pointers is set, as each setter clears the other, so the order of
    // these tests decides nothing.
    if (m_source)
        return m_source->transaction();
    if (m_stub)
        return m_stub->transaction();
    return nullptr;
}

XTransaction *XTransactionStub::createTransaction(const QString &title)
{
    if (m_source)
        return m_source->createTransaction(title);
    if (m_stub)
        return m_stub->createTransaction(title);
    // Callers must expect null: with neither a source nor a stub, nothing is opened.
    return nullptr;
}

void XTransactionStub::setTransactionSource(XTransactionSource *source)
{
    m_source = source;
    m_stub = nullptr;
}

void XTransactionStub::setTransactionStub(XTransactionStub *stub)
{
    // A stub linked to itself would recurse without end in transaction(). The early return also
    // keeps the present source.
    if (stub == this)
        return;
    m_source = nullptr;
    m_stub = stub;
}

QObject *XTransactionStub::owner() const
{
    return m_owner;
}

void XTransactionStub::trackUndo(const QString &name, XTransaction::Function function)
{
    if (XTransaction *current = transaction())
        current->trackUndo(m_owner, name, std::move(function));
}

void XTransactionStub::trackDone(const QString &name, XTransaction::Function function)
{
    if (XTransaction *current = transaction())
        current->trackDone(m_owner, name, std::move(function));
}

void XTransactionStub::trackRedo(const QString &name, XTransaction::Function function)
{
    if (XTransaction *current = transaction())
        current->trackRedo(m_owner, name, std::move(function));
    else
        function();
}

void XTransactionStub::trackUndo(XTransaction::Function function)
{
    if (XTransaction *current = transaction())
        current->trackUndo(m_owner, std::move(function));
}

void XTransactionStub::trackDone(XTransaction::Function function)
{
    if (XTransaction *current = transaction())
        current->trackDone(m_owner, std::move(function));
}

void XTransactionStub::trackRedo(XTransaction::Function function)
{
    if (XTransaction *current = transaction())
        current->trackRedo(m_owner, std::move(function));
    else
        function();
}

void XTransactionStub::trackContextualUndo(XTransaction::ContextFunction function)
{
    if (XTransaction *current = transaction())
        current->trackContextualUndo(m_owner, std::move(function));
}

void XTransactionStub::trackContextualDone(XTransaction::ContextFunction function)
{
    if (XTransaction *current = transaction())
        current->trackContextualDone(m_owner, std::move(function));
}

void XTransactionStub::trackContextualRedo(XTransaction::ContextFunction function)
{
    if (XTransaction *current = transaction()) {
        current->trackContextualRedo(m_owner, std::move(function));
        // The function has been moved away and must not be called below.
        return;
    }
    // Lives only for this call, so the function must not keep the pointer.
    XTransactionContext context;
    function(&context);
}
