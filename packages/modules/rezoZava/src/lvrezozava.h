#pragma once

#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"
#include "lvvcpnode.h"

#include <QStringList>

/*
 * RezoZava: the monitor shows its picture in two colour modes at once, the current one and a
 * second one, the dual mode. The monitor holds both in VCP 0xF4: the low byte 1 for on (any
 * non-zero low byte reads as on), the high byte the low 8 bits of the dual mode's colour-mode
 * code; off is 0. Two variants switch it on, "Rezozava" and "RezozavaPlus" of the schema
 * extension; they share everything but the analytics action. Settings "state" and "mode" (the
 * dual mode's name) of section "RezoZava".
 *
 * Threads: the setters, readSchemaExt and loadSettings run on the main thread; the writes, the
 * sync task and applyValues on the monitor's queue, which emits there. State and dual mode are
 * kept on the queue and read anywhere: LvModuleValues. The dual mode points into the model's
 * colour-mode list, which lives as long as the model.
 */
class LvRezoZava : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool dualModeEnable READ dualModeEnable CONSTANT)
    Q_PROPERTY(bool dualModePlusEnable READ dualModePlusEnable CONSTANT)
    Q_PROPERTY(bool state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(LvVCPNode *currentDualMode READ currentDualMode WRITE setCurrentDualMode NOTIFY
            currentDualModeChanged)

public:
    explicit LvRezoZava(LvMonitorModel *model);
    ~LvRezoZava() override;

    bool dualModeEnable() const { return m_dualModeEnable; }
    bool dualModePlusEnable() const { return m_dualModePlusEnable; }
    bool state() const { return m_state.value(); }
    LvVCPNode *currentDualMode() const { return m_currentDualMode.value(); }

    // Main thread: queues "setState" unless `on` is the state last asked for. Switching on
    // without a dual mode only warns. A write the monitor refuses keeps the old state and its
    // setting, signals it and reports nothing.
    void setState(bool on);
    // Main thread: queues "setCurrentDualMode" unless `node` is the one last asked for. A node
    // is written with the on bit whatever the state; the next sync brings the state in line.
    // Refusals as for setState.
    void setCurrentDualMode(LvVCPNode *node);
    // The first colour mode whose 0xF4 value, (code × 256) mod 65536 + 1, is `value`; null when
    // none is.
    LvVCPNode *getNodeFromCode(int value) const;

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // The batch "LvRezoZava" with the read of 0xF4; null when neither variant is on.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;
    void fireExitEvent() override;
    // The current colour mode's name (empty without one), then the dual mode's (empty without).
    QStringList parametersStrings() const override;

Q_SIGNALS:
    void stateChanged();
    void currentDualModeChanged();

private:
    Q_DISABLE_COPY_MOVE(LvRezoZava)

    // Queue thread.
    void syncDualMode();
    // The on/off event of the variant: plain RezoZava with its parameters while on; Plus never.
    void fireStateEvent(bool on, LvDataCollection::TriggerSource source);
    void fireUpdateEvent(LvDataCollection::TriggerSource source);

    bool m_dualModeEnable = false;
    bool m_dualModePlusEnable = false;
    LvModuleValue<bool> m_state{false};
    LvModuleValue<LvVCPNode *> m_currentDualMode{nullptr};
};
