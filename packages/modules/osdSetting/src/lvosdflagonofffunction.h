#pragma once

#include "lvosdstatefunction.h"

/*
 * An on/off option kept as bits of a VCP value that other options share. With one mask, on is
 * "the onFlag bits set"; with two, also "the offFlag bits clear" (the off bits win). Every write
 * reads the value first and changes only the option's bits. Threads as LvOsdFunction.
 */
class LvOsdFlagOnOffFunction : public LvOsdStateFunction
{
    Q_OBJECT

public:
    using LvOsdStateFunction::LvOsdStateFunction;
    ~LvOsdFlagOnOffFunction() override;

    bool isOnFlagOnly() const { return m_onFlagOnly; }
    int onFlag() const { return m_onFlag; }
    int offFlag() const { return m_offFlag; }
    // Set-up only, before the function is used.
    void setOnFlag(int mask) { m_onFlag = mask; }
    // Switches to two masks.
    void setOffFlag(int mask);

    bool getHwState(bool &on) override;
    // Reads the value, then writes it back with the option's bits changed; writes nothing when
    // the read fails. Whether both went through.
    bool setHwState(bool on) override;

protected:
    const char *logTag() const override { return "[LvOsdFlagOnOffFunction]"; }

private:
    Q_DISABLE_COPY_MOVE(LvOsdFlagOnOffFunction)

    bool m_onFlagOnly = true;
    int m_onFlag = 0;
    int m_offFlag = 0;
};
