#pragma once

// The native types of module "Lumivane": the application context as its singleton, the monitor
// model as an uncreatable type, and the model's base, whose properties QML reads through it.

#include "MonitorModel.h"
#include "lvcontext.h"
#include "lvmonitormodel.h"

#include <QJSEngine>
#include <QtQml/qqml.h>

struct LvContextForeign
{
    Q_GADGET
    QML_FOREIGN(LvContext)
    QML_NAMED_ELEMENT(LvContext)
    QML_SINGLETON

public:
    // The program's own context; it outlives every engine.
    static LvContext *create(QQmlEngine *, QJSEngine *)
    {
        LvContext *context = LvContext::instance();
        QJSEngine::setObjectOwnership(context, QJSEngine::CppOwnership);
        return context;
    }
};

struct LvMonitorModelForeign
{
    Q_GADGET
    QML_FOREIGN(LvMonitorModel)
    QML_NAMED_ELEMENT(LvMonitorModel)
    QML_UNCREATABLE("Internal class")
};

struct MonitorModelForeign
{
    Q_GADGET
    QML_FOREIGN(MonitorModel)
    QML_ANONYMOUS
};
