#pragma once

// What the UI-sizing tests share: the types under test registered for QML as the
// program would, and scenes made from QML text.

#include "xuisize.h"
#include "xuisizeattached.h"
#include "xuisizelayout.h"
#include "xunit.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqml.h>

namespace UISizeTesting {

inline void registerTypes()
{
    qmlRegisterType<XUISpecLayout>("Lv.Test", 1, 0, "UISpecLayout");
    qmlRegisterUncreatableType<XUISpec>("Lv.Test", 1, 0, "UISpec", QStringLiteral("attached"));
    qmlRegisterUncreatableType<XUnit>("Lv.Test", 1, 0, "Unit", QStringLiteral("from a spec"));
}

// The root object of the QML text, or null with the errors in *error.
inline QObject *create(QQmlEngine *engine, const QByteArray &qml, QString *error)
{
    QQmlComponent component(engine);
    component.setData(qml, QUrl(QStringLiteral("file:///scene.qml")));
    QObject *root = component.create();
    if (!root && error)
        *error = component.errorString();
    return root;
}

} // namespace UISizeTesting
