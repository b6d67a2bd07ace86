#pragma once

// A module of the series' own model: made in its slot, shown as a property typed for QML, and
// registered by the package as a type that QML cannot create.

#include "lvmonitormodel.h"

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QString>

#include <memory>

// Empty when the model's property `name` is typed `Module*` and holds a child of the model, and
// the package registers `Module` as a QML type that cannot be created; else what is wrong.
template <typename Module>
QString checkSeriesSlot(LvMonitorModel &monitor, const char *name)
{
    const QByteArray className = Module::staticMetaObject.className();
    const QMetaObject *meta = monitor.metaObject();
    const QByteArray typeName = meta->property(meta->indexOfProperty(name)).typeName();
    if (typeName != className + '*')
        return QStringLiteral("property typed ") + QString::fromLatin1(typeName);
    auto *module = monitor.property(name).template value<Module *>();
    if (!module || module->parent() != &monitor)
        return QStringLiteral("no module of the model");
    QQmlEngine engine;
    QQmlComponent made(&engine);
    made.setData("import KXPackage\n" + className + " {}\n", QUrl());
    const std::unique_ptr<QObject> object(made.create());
    if (object || !made.errorString().contains(QLatin1String("Internal class")))
        return QStringLiteral("creatable from QML: ") + made.errorString();
    return {};
}
