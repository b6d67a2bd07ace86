/*
 * Keeps a set of objects marked for deletion, each with a destroyed() connection that takes it
 * out, so that no dangling pointer stays. Marks move between contexts by mergeContext, which makes
 * the connection anew on the receiving side.
 */
#include "xtransactioncontext.h"

#include <QObject>

class XTransactionContextPrivate
{
public:
    // A member, because the context cannot be a QObject itself: XTransactionCommand already
    // inherits one through XCommand.
    QObject receiver; // the receiving side of the destroyed() connections
    QSet<QObject *> deleted;
};

XTransactionContext::XTransactionContext() : d(std::make_unique<XTransactionContextPrivate>()) { }

XTransactionContext::~XTransactionContext()
{
    commitContext();
}

void XTransactionContext::deleteObject(QObject *object)
{
    if (!object || d->deleted.contains(object))
        return;
    d->deleted.insert(object);
    XTransactionContextPrivate *data = d.get();
    QObject::connect(object, &QObject::destroyed, &d->receiver,
        [data, object] { data->deleted.remove(object); });
}

void XTransactionContext::undeleteObject(QObject *object)
{
    // An unmarked pointer may be null or dangling and must not reach disconnect. Without the
    // disconnect, each round of redo and undo would add another connection.
    if (!d->deleted.remove(object))
        return;
    QObject::disconnect(object, nullptr, &d->receiver, nullptr);
}

void XTransactionContext::mergeContext(XTransactionContext *other)
{
    if (!other || other == this)
        return;
    const QSet<QObject *> objects = std::exchange(other->d->deleted, {});
    for (QObject *object : objects) {
        QObject::disconnect(object, nullptr, &other->d->receiver, nullptr);
        deleteObject(object);
    }
}

void XTransactionContext::commitContext()
{
    const QSet<QObject *> objects = std::exchange(d->deleted, {});
    for (QObject *object : objects) {
        QObject::disconnect(object, nullptr, &d->receiver, nullptr);
        object->deleteLater();
    }
}

bool XTransactionContext::isDeleted(QObject *object) const
{
    return d->deleted.contains(object);
}

QSet<QObject *> XTransactionContext::deletedObjects() const
{
    return d->deleted;
}
