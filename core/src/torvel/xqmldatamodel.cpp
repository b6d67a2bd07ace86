/*
 * Serves one QML list from two sources: first the lists of the added delegates, then the objects
 * held here. Objects enter through onQmlListAppend while the declaration loads, and
 * componentComplete then offers each of them to the delegates. An object is held with this model
 * as parent and with a connection to its destroyed signal, so code that lets a living object go
 * has to drop that connection as well.
 */
#include "xqmldatamodel.h"

#include "xqmllistproperty.h"

#include <QJSEngine>
#include <QList>

class XQmlDataModelPrivate
{
public:
    QList<QObject *> objects;
    QList<XQmlListPropertyDelegate *> delegates;

    // Also the offset of the model's own objects in the combined list: doReplace subtracts it to
    // turn a list index into an index of objects.
    int delegateCount() const
    {
        int count = 0;
        for (const XQmlListPropertyDelegate *delegate : delegates)
            count += delegate->onQmlListCount();
        return count;
    }
};

XQmlDataModel::XQmlDataModel(QObject *parent)
    : QObject(parent), d(std::make_unique<XQmlDataModelPrivate>())
{ }

XQmlDataModel::~XQmlDataModel()
{
    // The objects still held go as children; they must not call back into a half-destroyed model.
    for (QObject *object : std::as_const(d->objects))
        disconnect(object, &QObject::destroyed, this, nullptr);
}

QQmlListProperty<QObject> XQmlDataModel::contentData()
{
    // The first argument is the object that doReplace and doRemoveLast cast back from
    // list->object; the second is the delegate that append, count, at and clear go through.
    return XQmlListProperty<QObject>(
        this, this, &XQmlDataModel::doReplace, &XQmlDataModel::doRemoveLast);
}

void XQmlDataModel::withDelegate(XQmlListPropertyDelegate *delegate)
{
    if (delegate)
        d->delegates.append(delegate);
}

void XQmlDataModel::classBegin() { }

void XQmlDataModel::componentComplete()
{
    if (d->delegates.isEmpty())
        return;
    // Walks a copy, because an object that a delegate takes leaves d->objects inside the loop.
    const QList<QObject *> objects = d->objects;
    for (QObject *object : objects) {
        for (XQmlListPropertyDelegate *delegate : std::as_const(d->delegates)) {
            // The first delegate that accepts the object gets it, in the order of adding. An
            // object that none accepts stays among the model's own.
            if (delegate->onQmlListAppend(object)) {
                d->objects.removeOne(object);
                disconnect(object, &QObject::destroyed, this, nullptr);
                break;
            }
        }
    }
}

int XQmlDataModel::onQmlListCount() const
{
    return int(d->objects.size()) + d->delegateCount();
}

QObject *XQmlDataModel::onQmlListAt(int index) const
{
    // With delegates of 2 and 3 items, index 6 becomes 4, then 1, and so names the second own
    // object.
    for (const XQmlListPropertyDelegate *delegate : std::as_const(d->delegates)) {
        const int count = delegate->onQmlListCount();
        if (index < count)
            return delegate->onQmlListAt(index);
        index -= count;
    }
    return index >= 0 && index < d->objects.size() ? d->objects.at(index) : nullptr;
}

bool XQmlDataModel::onQmlListAppend(QObject *object)
{
    if (!object)
        return false;
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    object->setParent(this);
    connect(object, &QObject::destroyed, this, &XQmlDataModel::onObjectDestroyed);
    d->objects.append(object);
    return true;
}

void XQmlDataModel::onQmlListClear()
{
    for (XQmlListPropertyDelegate *delegate : std::as_const(d->delegates))
        delegate->onQmlListClear();
    // The list is emptied before the first release, so the model no longer counts objects that
    // still wait for deletion.
    for (QObject *object : std::exchange(d->objects, {}))
        release(object);
}

void XQmlDataModel::onObjectDestroyed(QObject *object)
{
    d->objects.removeOne(object);
}

void XQmlDataModel::release(QObject *object)
{
    disconnect(object, &QObject::destroyed, this, nullptr);
    object->deleteLater();
}

void XQmlDataModel::doReplace(QQmlListProperty<QObject> *list, qsizetype index, QObject *object)
{
    auto *model = static_cast<XQmlDataModel *>(list->object);
    const qsizetype own = index - model->d->delegateCount();
    if (own < 0 || own >= model->d->objects.size() || !object) {
        qWarning("[FAIL] unable to replace item of list property");
        return;
    }
    QObject *leaving = model->d->objects.at(own);
    if (leaving == object)
        return;
    // Appending gives the new object its ownership, parent and connection; the extra entry then
    // goes. Replacing B by X in [A, B, C] runs through [A, B, C, X] and [A, B, C] to [A, X, C].
    model->onQmlListAppend(object);
    model->d->objects.removeLast();
    model->d->objects.replace(own, object);
    model->release(leaving);
}

void XQmlDataModel::doRemoveLast(QQmlListProperty<QObject> *list)
{
    auto *model = static_cast<XQmlDataModel *>(list->object);
    if (model->d->objects.isEmpty()) {
        qWarning("[FAIL] unable to remove item from list property");
        return;
    }
    model->release(model->d->objects.takeLast());
}
