#pragma once

#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"

#include <QList>

class QKeyEvent;

/*
 * The USB upstream port that the monitor's built-in KVM hub serves (VCP 0xE4): the ports the
 * schema extension's "Kvm" rows offer, the one chosen, kept as setting "KvmSwitch" of section
 * "KvmSwitch", re-read every periodic sync, and a shortcut that moves to the next port. Without
 * "Kvm" rows the module is off: no batch, no shortcut, nothing loaded or applied.
 *
 * Threads: the property write and the shortcut run on the main thread and queue the write
 * "setMode"; the write, the sync batch and applyValues run on the monitor's queue and emit there;
 * an unqueued setKvmSwitch runs on its caller's thread. The port is an LvModuleValue; the list and
 * `enabled` are set during set-up only.
 */
class LvKvmSwitch : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled CONSTANT)
    Q_PROPERTY(QList<LvKvmSwitch::KvmSwitch> kvmSwitchList READ kvmSwitchList CONSTANT)
    Q_PROPERTY(KvmSwitch kvmSwitch READ kvmSwitch WRITE setKvmSwitchQueued NOTIFY kvmSwitchChanged)

public:
    // The value is the VCP 0xE4 code; a read may give others, which are kept as they are.
    enum KvmSwitch : int {
        TBT = 1,
        TypeB = 2,
        TypeC = 3,
        Auto = 4,
    };
    Q_ENUM(KvmSwitch)

    explicit LvKvmSwitch(LvMonitorModel *model);
    ~LvKvmSwitch() override;

    bool enabled() const { return m_enabled; }
    QList<KvmSwitch> kvmSwitchList() const { return m_kvmSwitchList; }
    KvmSwitch kvmSwitch() const { return m_kvmSwitch.value(); }

    // Nothing when `value` is the port last asked for; else writes it, queued as "setMode" or at
    // once on the calling thread. A write the monitor refuses keeps the old port and its setting
    // and signals it.
    void setKvmSwitch(KvmSwitch value, bool queued);
    // Writes the port at once on the calling thread; keeps, stores and signals nothing.
    bool setKvmSwitchCommand(KvmSwitch value);
    // Reads the monitor's port; false (and `value` untouched) when the read fails.
    bool getKvmSwitch(KvmSwitch &value);
    // Re-reads the monitor's port and keeps a new one, stored and signalled. Monitor's queue.
    void syncKvmSwitch();

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Null when off; else the batch "LvKvmSwitch" with syncKvmSwitch.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;
    // Kvm_LoopAllKvmSwitch when on.
    void registerShortcutActions() override;

Q_SIGNALS:
    void kvmSwitchChanged();

private:
    Q_DISABLE_COPY_MOVE(LvKvmSwitch)

    void setKvmSwitchQueued(KvmSwitch value) { setKvmSwitch(value, true); }
    bool loopKvmSwitch(const QKeyEvent &event);

    bool m_enabled = false;
    QList<KvmSwitch> m_kvmSwitchList;
    LvModuleValue<KvmSwitch> m_kvmSwitch{Auto};
};
