/*
 * Fixes the action type to flow restore; LvModuleAction does the rest.
 */
#include "lvflowrestoreaction.h"

LvFlowRestoreAction::LvFlowRestoreAction(LvModelModuleInterface *module)
    : LvModuleAction(FlowRestoreType, module)
{ }
