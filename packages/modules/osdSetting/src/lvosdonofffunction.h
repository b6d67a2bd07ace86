#pragma once

#include "lvosdstatefunction.h"

/*
 * An on/off option that owns its whole VCP value: onValue means on, every other value reads as
 * off; off writes offValue. Threads as LvOsdFunction.
 */
class LvOsdOnOffFunction : public LvOsdStateFunction
{
    Q_OBJECT

public:
    using LvOsdStateFunction::LvOsdStateFunction;
    ~LvOsdOnOffFunction() override;

    int offValue() const { return m_offValue; }
    int onValue() const { return m_onValue; }
    // Set-up only, before the function is used.
    void setOffValue(int value) { m_offValue = value; }
    void setOnValue(int value) { m_onValue = value; }

    bool getHwState(bool &on) override;
    // Writes onValue or offValue.
    bool setHwState(bool on) override;

protected:
    const char *logTag() const override { return "[LvOsdOnOffFunction]"; }

private:
    Q_DISABLE_COPY_MOVE(LvOsdOnOffFunction)

    int m_offValue = 0;
    int m_onValue = 1;
};
