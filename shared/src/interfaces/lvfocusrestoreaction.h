#pragma once

#include "lvmoduleaction.h"
#include "lvshared_export.h"

// The values one module goes back to when a focus mode ends: the module's settings group
// "FocusRestoreAction".
class LVSHARED_EXPORT LvFocusRestoreAction : public LvModuleAction
{
    Q_OBJECT

public:
    explicit LvFocusRestoreAction(LvModelModuleInterface *module);
};
