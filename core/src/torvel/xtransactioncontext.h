#pragma once

#include "torvel_export.h"

#include <QSet>

#include <memory>

class QObject;
class XTransactionContextPrivate;

// XTransactionContext: the objects that steps marked deleted. Marking does not touch an object
// (the step takes it out of view itself); an undo can unmark it. What is still marked when the
// context commits, or goes, is deleted later through the event loop; a marked object destroyed by
// other means leaves the set by itself. The thread of the transactions.
class TORVEL_EXPORT XTransactionContext
{
public:
    XTransactionContext();
    // Commits the context.
    virtual ~XTransactionContext();
    XTransactionContext(const XTransactionContext &) = delete;
    XTransactionContext &operator=(const XTransactionContext &) = delete;

    virtual void deleteObject(QObject *object);
    virtual void undeleteObject(QObject *object);

    // Takes over what the other context marked; the other one is left empty.
    void mergeContext(XTransactionContext *other);
    // Deletes later every marked object and empties the set.
    void commitContext();

    bool isDeleted(QObject *object) const;
    QSet<QObject *> deletedObjects() const;

private:
    std::unique_ptr<XTransactionContextPrivate> const d;
};
