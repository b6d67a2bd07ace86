#pragma once

#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"

/*
 * The desktop's high-density (HiDPI) rendering of one monitor, switched through the desktop only
 * (LvPlatform::getMonitorHiDPI and setMonitorHiDPI), never over VCP. Setting "HiDPI" of section
 * "Hidpi". The environment's "using.hi-dpi", read once at construction, switches the feature per
 * platform; only while it is on does the "Hidpi" row of the schema extension decide. While off:
 * no batch, nothing loaded or applied; the QML setter still asks the desktop.
 *
 * Threads: setHidpiState runs on its caller's thread (the main thread); the sync batch and
 * applyValues run on the monitor's queue and emit there. The state is an LvModuleValue;
 * `hidpiEnable` is set during set-up only.
 */
class LvHidpi : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool hidpiEnable READ hidpiEnable CONSTANT)
    Q_PROPERTY(bool hidpiState READ hidpiState WRITE setHidpiState NOTIFY hidpiStateChanged)

public:
    explicit LvHidpi(LvMonitorModel *model);
    ~LvHidpi() override;

    bool hidpiEnable() const { return m_hidpiEnable; }
    bool hidpiState() const { return m_hidpiState.value(); }

    // Asks the desktop at once; a refusal keeps state and setting and emits hidpiFail.
    void setHidpiState(bool on);

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Null while disabled; else the batch "LvHidpi" with one read of the desktop.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;

Q_SIGNALS:
    void hidpiStateChanged();
    // The desktop refused a change asked for with setHidpiState.
    void hidpiFail();

private:
    Q_DISABLE_COPY_MOVE(LvHidpi)

    // Monitor's queue.
    void syncState();

    bool m_hidpiEnable;
    LvModuleValue<bool> m_hidpiState{false};
};
