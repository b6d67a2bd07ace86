#pragma once

#include "lvmoduleaction.h"
#include "lvshared_export.h"

// The values one module goes back to when a flow ends: the module's settings group
// "FlowRestoreAction".
class LVSHARED_EXPORT LvFlowRestoreAction : public LvModuleAction
{
    Q_OBJECT

public:
    explicit LvFlowRestoreAction(LvModelModuleInterface *module);
};
