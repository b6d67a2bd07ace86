#pragma once

#include "xqmllistpropertydelegate.h"

#include <QQmlListProperty>

// XQmlListProperty: a QML list property whose data is an XQmlListPropertyDelegate. Replace and
// remove-last are the caller's to give; without them Qt falls back to clearing and appending
// again.
template <typename T>
class XQmlListProperty : public QQmlListProperty<T>
{
public:
    XQmlListProperty(QObject *object, XQmlListPropertyDelegate *delegate,
        typename QQmlListProperty<T>::ReplaceFunction replace = nullptr,
        typename QQmlListProperty<T>::RemoveLastFunction removeLast = nullptr)
        : QQmlListProperty<T>(
            object, delegate, &doAppend, &doCount, &doAt, &doClear, replace, removeLast)
    { }

    static XQmlListPropertyDelegate *delegate(QQmlListProperty<T> *list)
    {
        return static_cast<XQmlListPropertyDelegate *>(list->data);
    }

    static void doAppend(QQmlListProperty<T> *list, T *item)
    {
        if (!delegate(list)->onQmlListAppend(item))
            QMessageLogger("XQmlListProperty", 49, Q_FUNC_INFO)
                .warning("[FAIL] unable to add item to list property");
    }
    static qsizetype doCount(QQmlListProperty<T> *list) { return delegate(list)->onQmlListCount(); }
    static T *doAt(QQmlListProperty<T> *list, qsizetype index)
    {
        return qobject_cast<T *>(delegate(list)->onQmlListAt(int(index)));
    }
    static void doClear(QQmlListProperty<T> *list) { delegate(list)->onQmlListClear(); }
};
