/*
 * Forwards the on/off state's public calls to the inherited value steps; when the monitor read
 * fails, readValue returns false and leaves the caller's value untouched.
 */
#include "lvosdstatefunction.h"

LvOsdStateFunction::~LvOsdStateFunction() = default;

void LvOsdStateFunction::setState(bool on)
{
    requestValue(QStringLiteral("setState"), on);
}

void LvOsdStateFunction::syncHwState()
{
    syncValue();
}

void LvOsdStateFunction::loadSettings()
{
    loadValue();
}

void LvOsdStateFunction::applyValues()
{
    applyValue();
}

bool LvOsdStateFunction::readValue(QVariant &value)
{
    bool on = false;
    if (!getHwState(on))
        return false;
    value = on;
    return true;
}
