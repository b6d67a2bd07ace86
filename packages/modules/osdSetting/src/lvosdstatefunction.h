#pragma once

#include "lvmodulevalue.h"
#include "lvosdfunction.h"

/*
 * What the two on/off kinds share: the state, its setter and signal. A kind says how the state is
 * read from and written to the monitor. Threads as LvOsdFunction.
 */
class LvOsdStateFunction : public LvOsdFunction
{
    Q_OBJECT
    Q_PROPERTY(bool state READ state WRITE setState NOTIFY stateChanged)

public:
    using LvOsdFunction::LvOsdFunction;
    ~LvOsdStateFunction() override;

    bool state() const { return m_state.value(); }
    // Main thread: queues "<name> setState" unless `on` is the state last asked for.
    void setState(bool on);

    // Reads the code; false when the read failed.
    virtual bool getHwState(bool &on) = 0;
    // Writes at once, on the calling thread; whether the monitor took it.
    virtual bool setHwState(bool on) = 0;

    void syncHwState() override;
    void loadSettings() override;
    void applyValues() override;

Q_SIGNALS:
    void stateChanged();

protected:
    QVariant value() const override { return state(); }
    void keepValue(const QVariant &value) override { m_state.setValue(value.toBool()); }
    bool readValue(QVariant &value) override;
    bool writeValue(const QVariant &value) override { return setHwState(value.toBool()); }
    void emitChanged() override { Q_EMIT stateChanged(); }

private:
    Q_DISABLE_COPY_MOVE(LvOsdStateFunction)

    LvModuleValue<bool> m_state{false};
};
