#pragma once

#include <QObject>

// XQmlListPropertyDelegate: what a QML list property built by XQmlListProperty asks for.
class XQmlListPropertyDelegate
{
public:
    virtual ~XQmlListPropertyDelegate() = default;
    virtual int onQmlListCount() const = 0;
    // Null for an index out of range.
    virtual QObject *onQmlListAt(int index) const = 0;
    // False when the object is not taken.
    virtual bool onQmlListAppend(QObject *object) = 0;
    virtual void onQmlListClear() = 0;
};

#define XQmlListPropertyDelegate_iid "XQmlListPropertyDelegate"
Q_DECLARE_INTERFACE(XQmlListPropertyDelegate, XQmlListPropertyDelegate_iid)
