#pragma once

#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"

/*
 * The monitor's DisplayPort daisy-chain output (multi-stream transport to a further monitor), VCP
 * 0xE6: 1 reads as on, any other value as off; 1 or 0 is written. Setting "state" of section
 * "DaisyChain". The environment's "using.daisy-chain", read once at construction, switches the
 * feature per platform; only while it is on does the "DaisyChain" row of the schema extension
 * decide. While off: no batch, nothing loaded or applied; the QML setter still writes.
 *
 * Threads: setState runs on the main thread and queues the write "setState"; the write, the sync
 * batch and applyValues run on the monitor's queue and emit there. The state is an LvModuleValue;
 * `daisyChainEnable` is set during set-up only.
 */
class LvDaisyChain : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool daisyChainEnable READ daisyChainEnable CONSTANT)
    Q_PROPERTY(bool state READ state WRITE setState NOTIFY stateChanged)

public:
    explicit LvDaisyChain(LvMonitorModel *model);
    ~LvDaisyChain() override;

    bool daisyChainEnable() const { return m_daisyChainEnable; }
    bool state() const { return m_state.value(); }

    // Main thread: queues the write of `on` unless it is the state last asked for. A write the
    // monitor refuses keeps the old state and its setting and signals it.
    void setState(bool on);
    // Reads VCP 0xE6; false (and `on` untouched) when the read fails.
    bool getDaisyChainState(bool &on);

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Null while disabled; else the batch "LvDaisyChain" with one read of the monitor.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;

Q_SIGNALS:
    void stateChanged();

private:
    Q_DISABLE_COPY_MOVE(LvDaisyChain)

    // Monitor's queue.
    void syncState();

    bool m_daisyChainEnable;
    LvModuleValue<bool> m_state{false};
};
