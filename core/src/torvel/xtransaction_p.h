/*
 * Holds the state of one transaction: recording fills the lists, and the command that the host
 * builds empties them, taking over the steps.
 */
#pragma once

#include "xcommand.h"
#include "xtransaction.h"
#include "xtransactioncontext.h"
#include "xtransactionstep.h"

#include <QList>
#include <QPointer>

class XTransactionHost;

// Shared by the transaction, its host and the command it becomes.
class XTransactionPrivate
{
public:
    XTransactionHost *host = nullptr;
    XTransactionContext context;
    XTransaction *parent = nullptr;
    QString title;
    QList<XTransactionStep *> doneSteps;
    QList<XTransactionStep *> undoSteps;
    QList<XTransactionStep *> doneRefreshSteps;
    QList<XTransactionStep *> undoRefreshSteps;
    QList<XTransactionStep *> commitRefreshSteps; // owned by doneRefreshSteps
    QList<XTransaction *> subTransactions;
    // Becomes null by itself when the command is destroyed, as does linkedCommand.
    QPointer<XCommand> command;
    QPointer<XCommand> linkedCommand;
    bool committed = false;
    bool finished = false;
};
