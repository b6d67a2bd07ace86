#pragma once

// The native types of module "Lumivane": the application context as its singleton, the monitor
// model, the actions and time periods as uncreatable types, and the model's base, whose properties
// QML reads through it.

#include "MonitorModel.h"
#include "lvcontext.h"
#include "lvflowaction.h"
#include "lvfocusaction.h"
#include "lvmoduleaction.h"
#include "lvmonitormodel.h"
#include "lvshortcutaction.h"
#include "lvtimeperiod.h"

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

struct LvModuleActionForeign
{
    Q_GADGET
    QML_FOREIGN(LvModuleAction)
    QML_NAMED_ELEMENT(LvModuleAction)
    QML_UNCREATABLE("Internal class")
};

struct LvFlowActionForeign
{
    Q_GADGET
    QML_FOREIGN(LvFlowAction)
    QML_NAMED_ELEMENT(LvFlowAction)
    QML_UNCREATABLE("Internal class")
};

struct LvFocusActionForeign
{
    Q_GADGET
    QML_FOREIGN(LvFocusAction)
    QML_NAMED_ELEMENT(LvFocusAction)
    QML_UNCREATABLE("Internal class")
};

struct LvShortcutActionForeign
{
    Q_GADGET
    QML_FOREIGN(LvShortcutAction)
    QML_NAMED_ELEMENT(LvShortcutAction)
    QML_UNCREATABLE("Internal class")
};

struct LvTimePeriodForeign
{
    Q_GADGET
    QML_FOREIGN(LvTimePeriod)
    QML_NAMED_ELEMENT(LvTimePeriod)
    QML_UNCREATABLE("Internal class")
};

struct MonitorModelForeign
{
    Q_GADGET
    QML_FOREIGN(MonitorModel)
    QML_ANONYMOUS
};
