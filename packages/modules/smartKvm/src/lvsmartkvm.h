#pragma once

#include "lvsmartkvmbasic.h"

class LvAutoPivot;

/*
 * The full smart KVM: the link's own transport with its driver, switched by the monitor's KVM
 * cable state (VCP 0x6F), with one device location for landscape and one for portrait, picked by
 * the monitor's orientation. Settings "state", "KvmLocationLandscape" and "KvmLocationPortrait" of
 * section "SmartKvm"; the schema's "SmartKvm Type" row "SmartKvm" turns it on. The basic module's
 * connections stay but never act: this class does not use the basic state.
 *
 * Threads: QML writes, installDriver, the orientation and link handlers run on the main thread;
 * the "setState", "installDriver" and "powerOff" tasks and the periodic batch run on the monitor's
 * queue. The handlers of the multi-picture module's about-to-change signals run where it emits
 * them (its queue), so the cable is off before the layout is written. The link is always started
 * and stopped from the main thread's queue. The state and the two locations are read anywhere.
 */
class LvSmartKvm : public LvSmartKvmBasic
{
    Q_OBJECT
    Q_PROPERTY(bool smartKvmEnable READ smartKvmEnable CONSTANT)
    Q_PROPERTY(bool state READ state WRITE setStateQueued NOTIFY stateChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(bool isDriverInstalled READ isDriverInstalled NOTIFY isDriverInstalledChanged)
    Q_PROPERTY(bool isDriverRequired READ isDriverRequired CONSTANT)

public:
    LvSmartKvm(LvMonitorModel *model, LvPipPbp *pipPbp, LvInputSource *inputSource,
        LvKvmSwitch *kvmSwitch, LvAutoPivot *autoPivot);
    ~LvSmartKvm() override;

    bool smartKvmEnable() const { return m_smartKvmEnable; }
    bool state() const { return m_state.value(); }
    bool isConnected() const;
    bool isDriverInstalled() const;
    bool isDriverRequired() const { return false; }
    LvKvm::KvmDeviceLocation landscapeLocation() const;
    LvKvm::KvmDeviceLocation portraitLocation() const;

    // Nothing when unchanged; the write "setState" queued or run at once on the calling thread
    // (LvModelModuleInterface::postWrite, sendWrite).
    void setState(bool on, bool queued);
    // The location of the current orientation, through setDeviceLocation. Main thread.
    void updateLocation();
    // Reads VCP 0x6F; false (and `on` untouched) when the read fails. Monitor's queue.
    bool getState(bool &on);
    // Cable on, then the link's driver installation, queued as "installDriver".
    Q_INVOKABLE void installDriver();

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Null when off; else the batch "LvSmartKvm" re-reading the cable state.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;

    void setDeviceLocation(LvKvm::KvmDeviceLocation location) override;
    void updateKvmActivation() override;
    void updateScreenRect() override;

Q_SIGNALS:
    void stateChanged();
    void isConnectedChanged();
    void isDriverInstalledChanged();

private:
    Q_DISABLE_COPY_MOVE(LvSmartKvm)

    void setStateQueued(bool on) { setState(on, true); }
    bool setCable(bool on);
    // The cable and the link in the order each way needs; off also asks the hub for Auto.
    // Whether the monitor took the cable's state.
    bool switchCable(bool on, bool queuedAuto);
    // The link (de)activated on the main thread, where it lives.
    void activateLink(bool on);
    void syncState();

    LvAutoPivot *const m_autoPivot;
    bool m_smartKvmEnable = false;
    LvModuleValue<bool> m_state{false};
    LvModuleValue<int> m_landscapeLocation{LvKvm::LeftLocation};
    LvModuleValue<int> m_portraitLocation{LvKvm::TopLocation};
};
