/*
 * Compares the whole VCP value with onValue to read the option, and writes one of two fixed
 * values.
 */
#include "lvosdonofffunction.h"

LvOsdOnOffFunction::~LvOsdOnOffFunction() = default;

bool LvOsdOnOffFunction::getHwState(bool &on)
{
    int value = 0;
    if (!getVCP(value))
        return false;
    on = value == m_onValue;
    return true;
}

bool LvOsdOnOffFunction::setHwState(bool on)
{
    return setVCP(on ? m_onValue : m_offValue);
}
