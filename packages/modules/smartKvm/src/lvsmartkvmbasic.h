#pragma once

#include "lvkvm.h"
#include "lvkvmswitch.h"
#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"

#include <functional>

class LvInputSource;
class LvPipPbp;

/*
 * One keyboard and mouse for two computers whose pictures the monitor shows side by side: while
 * the user has it on and a picture-by-picture layout is up, the KVM link watches the pointer, and
 * when control moves to the other computer the monitor's KVM hub is switched to that computer's
 * USB upstream port. The module keeps the link running, tells it this monitor's screen and the side
 * on which this computer's picture lies, and works out the other computer's port from the layout,
 * the window sources and the ports the model offers. Settings "state" and "KvmLocation" of section
 * "SmartKvmBasic"; the schema's "SmartKvm Type" row "SmartKvmBasic" turns it on.
 *
 * Threads: the module lives on the main thread; the setters, signal handlers and loadSettings run
 * there. applyValues and the "kvmChanged" task run on the monitor's queue, which writes VCP 0xE4.
 * The link takes its calls on the main thread only: calls from the queue are handed over there
 * (XDispatch::main), after the port work of the same step. The state and the target port are read
 * on both threads.
 */
class LvSmartKvmBasic : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool smartKvmBasicEnable READ smartKvmBasicEnable CONSTANT)
    Q_PROPERTY(bool basicState READ basicState WRITE setBasicState NOTIFY basicStateChanged)
    Q_PROPERTY(LvKvm::KvmDeviceLocation deviceLocation READ deviceLocation WRITE setDeviceLocation
            NOTIFY deviceLocationChanged)

public:
    // The three modules outlive this one (all are the model's children).
    LvSmartKvmBasic(LvMonitorModel *model, LvPipPbp *pipPbp, LvInputSource *inputSource,
        LvKvmSwitch *kvmSwitch);
    ~LvSmartKvmBasic() override;

    bool smartKvmBasicEnable() const { return m_enabled; }
    bool basicState() const { return m_basicState.value(); }
    // The link's location.
    LvKvm::KvmDeviceLocation deviceLocation() const;
    // The port of the other computer, last worked out.
    LvKvmSwitch::KvmSwitch targetKvmUsb() const { return LvKvmSwitch::KvmSwitch(m_target.value()); }

    // Main thread. Nothing when unchanged; off also returns the hub to Auto (queued).
    void setBasicState(bool on);
    // Works out the other computer's port; only in a PBP layout with the state on.
    void updateTargetKvmUsb();

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Always null: nothing to re-read.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;

public Q_SLOTS:
    virtual void setDeviceLocation(LvKvm::KvmDeviceLocation location);
    virtual void updateKvmActivation();
    virtual void updateScreenRect();

Q_SIGNALS:
    void basicStateChanged();
    void deviceLocationChanged();

protected:
    LvPipPbp *pipPbp() const { return m_pipPbp; }
    LvKvm *kvm() const { return m_kvm; }
    LvKvmSwitch *kvmSwitch() const { return m_kvmSwitch; }
    void setSmartKvmBasicEnable(bool on) { m_enabled = on; }
    // Runs `call` at once on the main thread; from another thread it is posted there.
    void onLinkThread(std::function<void()> call);
    // This monitor's screen in the desktop's native pixels.
    QRect nativeScreenRect() const;

private:
    Q_DISABLE_COPY_MOVE(LvSmartKvmBasic)

    void onKvmChanged();

    LvPipPbp *const m_pipPbp;
    LvKvm *const m_kvm;
    LvKvmSwitch *const m_kvmSwitch;
    bool m_enabled = false;
    LvModuleValue<bool> m_basicState{false};
    LvModuleValue<int> m_target{LvKvmSwitch::TypeC};
    LvInputSource *const m_inputSource;
};
