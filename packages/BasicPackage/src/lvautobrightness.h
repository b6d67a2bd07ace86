#pragma once

#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"

/*
 * The desktop's own automatic brightness for one monitor. It touches neither the monitor nor the
 * settings: it mirrors what the desktop reports and switches it there. Whether the desktop offers
 * it is asked once, at construction; without it the module does nothing (always so on Linux).
 *
 * Threads: setState runs on the main thread, the periodic read on the monitor's queue; both
 * write `state`, which is an LvModuleValue for that reason.
 */
class LvAutoBrightness : public LvModelModuleInterface
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Internal class")
    Q_PROPERTY(bool supported READ supported CONSTANT)
    Q_PROPERTY(bool state READ state WRITE setState NOTIFY stateChanged)

public:
    explicit LvAutoBrightness(LvMonitorModel *model);
    ~LvAutoBrightness() override;

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Null unless supported: one read of the desktop's switch.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;

    bool supported() const { return m_supported; }
    bool state() const { return m_state.value(); }
    // Main thread: switches the desktop's automatic brightness at once.
    void setState(bool state);

Q_SIGNALS:
    void stateChanged();

private:
    Q_DISABLE_COPY_MOVE(LvAutoBrightness)

    const bool m_supported;
    LvModuleValue<bool> m_state{false};
};
