/*
 * Fixes the action type to focus restore; LvModuleAction does the rest.
 */
#include "lvfocusrestoreaction.h"

LvFocusRestoreAction::LvFocusRestoreAction(LvModelModuleInterface *module)
    : LvModuleAction(FocusRestoreType, module)
{ }
