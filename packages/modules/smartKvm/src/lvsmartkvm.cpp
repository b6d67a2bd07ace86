/*
 * Ties the software link to the monitor's cable state, so that both go on and off together.
 * Requests enter through setState, whose write runs switchCable; a change made at the monitor
 * enters through syncState, which only moves the link. Cable writes run on the calling thread or
 * the monitor's queue, while starting and stopping the link is posted to the main thread. The
 * device location follows a separate path: orientation changes and picture swaps end in
 * setDeviceLocation, which remembers one place for sideways and one for top or bottom.
 */
#include "lvsmartkvm.h"

#include "lvautopivot.h"
#include "lvmonitormodel.h"
#include "lvpippbp.h"
#include "lvplatformnotifications.h"
#include "lvsynctasks.h"
#include "xdispatch.h"

#include <QDebug>

namespace {

constexpr int vcpCableState = 0x6F;

const QString stateKey = QStringLiteral("state");
const QString setStateTask = QStringLiteral("setState");
const QString landscapeKey = QStringLiteral("KvmLocationLandscape");
const QString portraitKey = QStringLiteral("KvmLocationPortrait");

// Selects the slot in setDeviceLocation: left and right belong to landscape, top and bottom to
// portrait.
bool isSideways(LvKvm::KvmDeviceLocation location)
{
    return location == LvKvm::LeftLocation || location == LvKvm::RightLocation;
}

LvKvm::KvmDeviceLocation mirrored(LvKvm::KvmDeviceLocation location)
{
    switch (location) {
    case LvKvm::LeftLocation:
        return LvKvm::RightLocation;
    case LvKvm::RightLocation:
        return LvKvm::LeftLocation;
    case LvKvm::TopLocation:
        return LvKvm::BottomLocation;
    case LvKvm::BottomLocation:
        return LvKvm::TopLocation;
    }
    // Reached only by a value outside the four cases, which is returned unchanged.
    return location;
}

} // namespace

LvSmartKvm::LvSmartKvm(LvMonitorModel *model, LvPipPbp *pipPbp, LvInputSource *inputSource,
    LvKvmSwitch *kvmSwitch, LvAutoPivot *autoPivot)
    : LvSmartKvmBasic(model, pipPbp, inputSource, kvmSwitch), m_autoPivot(autoPivot)
{
    // Direct: the cable goes off inside the multi-picture write, before the layout is written.
    connect(
        pipPbp, &LvPipPbp::stateAboutToBeChanged, this,
        [this] {
            // Goes through the accessor because the constructor's parameter of the same name is
            // not captured. Unqueued, so the cable write is done before the emitting module
            // continues.
            if (!this->pipPbp()->state() && state())
                setState(false, false);
        },
        Qt::DirectConnection);
    connect(
        pipPbp, &LvPipPbp::modeAboutToBeChanged, this,
        [this] {
            // The cable survives a mode change only while multi-picture is on and in PBP mode;
            // otherwise it goes off.
            const LvPipPbp *pip = this->pipPbp();
            if (pip->state() && pip->isPbpMode())
                return;
            if (state())
                setState(false, false);
        },
        Qt::DirectConnection);
    connect(kvm(), &LvKvm::isConnectedChanged, this, &LvSmartKvm::isConnectedChanged);
    connect(kvm(), &LvKvm::isDriverInstalledChanged, this, [this] {
        if (kvm()->isDriverInstalled()) {
            // Writes the cable code alone: m_state and the setting stay as they are until
            // syncState reads the monitor.
            postUniqueAtFront(
                this, QStringLiteral("powerOff"), [this] { setVCP(vcpCableState, 0); });
        }
        Q_EMIT isDriverInstalledChanged();
    });
    // Swapping the two PBP pictures changes their sides, so the other device moves too: left
    // becomes right, top becomes bottom.
    connect(pipPbp, &LvPipPbp::swapped, this, [this] {
        if (this->pipPbp()->isPbpMode() && state())
            setDeviceLocation(mirrored(kvm()->getKvmDeviceLocation()));
    });
    // Needed for both directions: connecting sets the rectangle, disconnecting clears it.
    connect(kvm(), &LvKvm::isConnectedChanged, this, &LvSmartKvm::updateScreenRect);
    connect(LvPlatformNotifications::instance(), &LvPlatformNotifications::screenGeometryChanged,
        this, &LvSmartKvm::updateScreenRect);
    connect(model, &MonitorModel::screenChanged, this, &LvSmartKvm::updateScreenRect);
    connect(autoPivot, &LvAutoPivot::isLandscapeChanged, this, &LvSmartKvm::updateLocation);
    // Qualified because a virtual call in a constructor reaches this class's version, not an
    // override further down.
    LvSmartKvm::updateScreenRect();
}

LvSmartKvm::~LvSmartKvm() = default;

bool LvSmartKvm::isConnected() const
{
    return kvm()->isConnected();
}

bool LvSmartKvm::isDriverInstalled() const
{
    return kvm()->isDriverInstalled();
}

LvKvm::KvmDeviceLocation LvSmartKvm::landscapeLocation() const
{
    return LvKvm::KvmDeviceLocation(m_landscapeLocation.value());
}

LvKvm::KvmDeviceLocation LvSmartKvm::portraitLocation() const
{
    return LvKvm::KvmDeviceLocation(m_portraitLocation.value());
}

void LvSmartKvm::setState(bool on, bool queued)
{
    // Compared with the state last asked for, so that off->on->off before the queue runs ends off.
    if (requestedValue(setStateTask, state()).toBool() == on)
        return;
    // `queued` is passed on so that the hub's change to Auto runs the same way as the cable write:
    // an unqueued switch-off also writes the hub at once.
    auto write = [this, on, queued] {
        qInfo() << "[LvSmartKvm] setState:" << on;
        return switchCable(on, queued);
    };
    auto commit = [this, on] {
        m_state.setValue(on);
        setModuleSetting(stateKey, on);
    };
    auto changed = [this] { Q_EMIT stateChanged(); };
    auto keep = [this, on] { setModuleSetting(stateKey, on); };
    if (queued) {
        postWrite(setStateTask, on, std::move(write), std::move(commit), std::move(changed),
            std::move(keep));
    } else {
        sendWrite(setStateTask, on, std::move(write), std::move(commit), std::move(changed),
            std::move(keep));
    }
}

void LvSmartKvm::updateLocation()
{
    setDeviceLocation(m_autoPivot->isLandscape() ? landscapeLocation() : portraitLocation());
}

bool LvSmartKvm::getState(bool &on)
{
    int value = 0;
    if (!getVCP(vcpCableState, value))
        return false;
    // Only code 1 counts as on; any other code reads as off.
    on = value == 1;
    return true;
}

void LvSmartKvm::installDriver()
{
    postUniqueAtFront(this, QStringLiteral("installDriver"), [this] {
        // The cable goes on before the installation is handed to the link's thread. m_state is not
        // touched here.
        setCable(true);
        onLinkThread([this] { kvm()->installDriver(); });
    });
}

void LvSmartKvm::readSchemaExt(const QByteArray &ext)
{
    QString type;
    loadVCPFunctionStringByCategory(ext, QStringLiteral("SmartKvm Type"), type);
    // Done before the base class reads the same data, so it already finds the enable flag and the
    // link type set.
    if (type == QLatin1String("SmartKvm")) {
        m_smartKvmEnable = true;
        setSmartKvmBasicEnable(true);
        kvm()->setKvmType(LvKvm::SmartKvm);
        kvm()->loadLibrary();
    }
    LvSmartKvmBasic::readSchemaExt(ext);
}

void LvSmartKvm::syncAtBeginning()
{
    if (!m_smartKvmEnable)
        return;
    // Both reach the link, so both go to its thread, in this order.
    onLinkThread([this] { updateLocation(); });
    updateKvmActivation();
}

LvSyncTasks *LvSmartKvm::syncPeriodically()
{
    if (!m_smartKvmEnable)
        return nullptr;
    auto *batch = new LvSyncTasks(QStringLiteral("LvSmartKvm"));
    batch->addTask([this] { syncState(); });
    return batch;
}

void LvSmartKvm::loadSettings()
{
    if (!m_smartKvmEnable)
        return;
    // Fills the cached values only. The link gets its location from updateLocation and the monitor
    // its cable state from applyValues.
    m_state.setValue(moduleSetting(stateKey, state()).toBool());
    m_landscapeLocation.setValue(
        moduleSetting(landscapeKey, int(kvm()->getKvmDeviceLocation())).toInt());
    m_portraitLocation.setValue(moduleSetting(portraitKey, int(LvKvm::TopLocation)).toInt());
}

void LvSmartKvm::applyValues()
{
    if (!m_smartKvmEnable)
        return;
    const bool on = state();
    qInfo() << "[LvSmartKvm] apply state:" << on;
    // Called directly, because setState would drop a state equal to the current one. When off,
    // this also queues Auto for the hub.
    switchCable(on, true);
    onLinkThread([this] {
        qInfo() << "[LvSmartKvm] apply device location:" << kvm()->getKvmDeviceLocation();
    });
    Q_EMIT stateChanged();
}

void LvSmartKvm::setDeviceLocation(LvKvm::KvmDeviceLocation location)
{
    // The slot follows the side, not the current orientation: choosing top while in landscape
    // changes the portrait location.
    const bool sideways = isSideways(location);
    (sideways ? m_landscapeLocation : m_portraitLocation).setValue(location);
    // The slot above is already updated at this point; the setting is written only when the link
    // really moves. Turning from landscape at left to portrait at top moves the link and stores
    // "KvmLocationPortrait".
    if (location == kvm()->getKvmDeviceLocation())
        return;
    kvm()->setKvmDeviceLocation(location);
    qInfo() << "[LvSmartKvm] set Device Location: " << location;
    setModuleSetting(sideways ? landscapeKey : portraitKey, int(location));
}

void LvSmartKvm::updateKvmActivation()
{
    activateLink(state());
}

void LvSmartKvm::activateLink(bool on)
{
    // `on` is copied at the time of the call, so a later change of m_state does not alter what
    // this task does. The caller does not wait for the link.
    XDispatch::main()->post(this, QString(), [this, on] {
        if (on)
            kvm()->activate();
        else
            kvm()->deactivate();
    });
}

void LvSmartKvm::updateScreenRect()
{
    // The connection is checked when the task runs on the link's thread, not when it is posted.
    // Without a connection the link gets an empty rectangle.
    onLinkThread(
        [this] { kvm()->setScreenRect(kvm()->isConnected() ? nativeScreenRect() : QRect()); });
}

bool LvSmartKvm::switchCable(bool on, bool queuedAuto)
{
    // On: the cable before the link; off: the link stopped before the cable and the hub.
    if (on) {
        // A refused cable write returns before the link is touched.
        if (!setCable(true))
            return false;
        activateLink(true);
        return true;
    }
    activateLink(false);
    if (!setCable(false)) {
        // Refused: the cable is still on, and so the link stays.
        activateLink(true);
        return false;
    }
    // Reached only once the cable is off. Has no effect when Auto was already the port last asked
    // for, and its outcome is not part of the result.
    kvmSwitch()->setKvmSwitch(LvKvmSwitch::Auto, queuedAuto);
    return true;
}

bool LvSmartKvm::setCable(bool on)
{
    return setVCP(vcpCableState, on ? 1 : 0);
}

void LvSmartKvm::syncState()
{
    qInfo() << "[LvSmartKvm] sync:" << monitorModel()->modelName();
    bool on = false;
    // A failed read changes nothing, so a lost reply is not taken for a cable that went off.
    if (!getState(on) || on == state())
        return;
    qInfo() << "[LvSmartKvm] sync cable state changed:" << on;
    // Must precede updateKvmActivation, which reads state() to decide between starting and
    // stopping the link. The monitor already has this cable state, so nothing is written back and
    // the hub's port is left alone.
    m_state.setValue(on);
    setModuleSetting(stateKey, on);
    updateKvmActivation();
    Q_EMIT stateChanged();
}
