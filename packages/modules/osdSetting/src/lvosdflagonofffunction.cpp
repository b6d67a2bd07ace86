/*
 * Reads and writes an on/off option as bits of a larger VCP value.
 */
#include "lvosdflagonofffunction.h"

LvOsdFlagOnOffFunction::~LvOsdFlagOnOffFunction() = default;

void LvOsdFlagOnOffFunction::setOffFlag(int mask)
{
    m_offFlag = mask;
    m_onFlagOnly = false;
}

bool LvOsdFlagOnOffFunction::getHwState(bool &on)
{
    int value = 0;
    if (!getVCP(value))
        return false;
    // One matching bit is enough: with onFlag 0x06, a value of 0x02 reads as on.
    on = (value & m_onFlag) != 0 && (m_onFlagOnly || (value & m_offFlag) == 0);
    return true;
}

bool LvOsdFlagOnOffFunction::setHwState(bool on)
{
    int value = 0;
    if (!getVCP(value))
        return false;
    // Two masks, onFlag 0x01 and offFlag 0x04: on turns 0x14 into 0x11, off turns 0x11 back into
    // 0x14.
    if (m_onFlagOnly)
        value = on ? value | m_onFlag : value & ~m_onFlag;
    else
        value = on ? (value | m_onFlag) & ~m_offFlag : (value & ~m_onFlag) | m_offFlag;
    return setVCP(value);
}
