/*
 * Keeps the KVM link in step with the monitor: it reacts to changes of picture layout, window
 * source, screen and user setting, and keeps a target USB port ready for the moment control leaves
 * this computer. A switch reported by the link stops it, has the monitor's queue write the port,
 * and then restarts it on the main thread. Schema reading comes first, since loading, applying and
 * the first activation do nothing until it has enabled the module. Most paths are gated by
 * basicState(), so the state is stored before anything that depends on it is called.
 */
#include "lvsmartkvmbasic.h"

#include "lvinputsource.h"
#include "lvmonitormodel.h"
#include "lvpippbp.h"
#include "lvplatform.h"
#include "lvplatformnotifications.h"
#include "xdispatch.h"

#include <QDebug>

namespace {

const QString stateKey = QStringLiteral("state");
const QString locationKey = QStringLiteral("KvmLocation");

} // namespace

LvSmartKvmBasic::LvSmartKvmBasic(
    LvMonitorModel *model, LvPipPbp *pipPbp, LvInputSource *inputSource, LvKvmSwitch *kvmSwitch)
    : LvModelModuleInterface(model)
    , m_pipPbp(pipPbp)
    , m_kvm(LvKvm::instance())
    , m_kvmSwitch(kvmSwitch)
    , m_inputSource(inputSource)
{
    // A layout that goes away takes the feature with it: the state is switched off and stored as
    // off, so a later return of the layout does not turn it on again by itself.
    connect(m_pipPbp, &LvPipPbp::stateChanged, this, [this] {
        if (!m_pipPbp->state() && basicState())
            setBasicState(false);
    });
    connect(m_pipPbp, &LvPipPbp::modeChanged, this, [this] {
        if (!m_pipPbp->isPbpMode() && basicState())
            setBasicState(false);
    });
    // These go straight to updateTargetKvmUsb(), which checks layout and state itself; the source
    // it reads is picked by the current mode, so a signal for another layout only repeats the same
    // result.
    connect(m_pipPbp, &LvPipPbp::pbpSourceChanged, this, &LvSmartKvmBasic::updateTargetKvmUsb);
    connect(m_pipPbp, &LvPipPbp::pbp5_9SourceChanged, this, &LvSmartKvmBasic::updateTargetKvmUsb);
    connect(m_pipPbp, &LvPipPbp::pbp3_1SourceChanged, this, &LvSmartKvmBasic::updateTargetKvmUsb);
    connect(m_pipPbp, &LvPipPbp::pbp2_1SourceChanged, this, &LvSmartKvmBasic::updateTargetKvmUsb);
    // Swapped windows put this computer's picture on the other side. LeftLocation becomes
    // RightLocation, and any other value becomes LeftLocation; setDeviceLocation() then works out
    // the port anew.
    connect(m_pipPbp, &LvPipPbp::swapped, this, [this] {
        if (!m_pipPbp->isPbpMode() || !basicState())
            return;
        setDeviceLocation(m_kvm->getKvmDeviceLocation() == LvKvm::LeftLocation
                ? LvKvm::RightLocation
                : LvKvm::LeftLocation);
    });
    connect(m_inputSource, &LvInputSource::currentMainInputSourceChanged, this, [this] {
        if (m_pipPbp->isPbpMode() && basicState())
            updateTargetKvmUsb();
    });
    connect(m_kvm, &LvKvm::kvmChanged, this, [this] {
        if (basicState())
            onKvmChanged();
    });
    connect(LvPlatformNotifications::instance(), &LvPlatformNotifications::screenGeometryChanged,
        this, &LvSmartKvmBasic::updateScreenRect);
    connect(model, &MonitorModel::screenChanged, this, &LvSmartKvmBasic::updateScreenRect);
    connect(m_kvm, &LvKvm::deviceLocationChanged, this, &LvSmartKvmBasic::deviceLocationChanged);
    // A virtual call from a constructor runs this class's version in any case; the qualified name
    // makes that plain.
    LvSmartKvmBasic::updateScreenRect();
}

LvSmartKvmBasic::~LvSmartKvmBasic() = default;

LvKvm::KvmDeviceLocation LvSmartKvmBasic::deviceLocation() const
{
    return m_kvm->getKvmDeviceLocation();
}

void LvSmartKvmBasic::setBasicState(bool on)
{
    if (on == basicState())
        return;
    qInfo() << "[LvSmartKvmBasic] setBasicState:" << on;
    // Stored before updateKvmActivation(), which reads the state to decide between starting and
    // stopping the link.
    m_basicState.setValue(on);
    updateKvmActivation();
    if (!on)
        m_kvmSwitch->setKvmSwitch(LvKvmSwitch::Auto, true);
    setModuleSetting(stateKey, on);
    Q_EMIT basicStateChanged();
}

// Finds the port by elimination. With this computer on the left its picture is the main source: if
// that is not USB-C, the other computer is taken to be on TypeC; if it is, the other one gets the
// last port offered besides Auto and TypeC.
void LvSmartKvmBasic::updateTargetKvmUsb()
{
    const LvPipPbp::PIPPBPMode mode = m_pipPbp->mode();
    if (!LvPipPbp::isPbpLayout(mode) || !basicState())
        return;
    const QString mainSource = m_inputSource->currentMainInputSource();
    const LvKvm::KvmDeviceLocation location = m_kvm->getKvmDeviceLocation();
    // The fallback is set first, so that each early return below leaves TypeC as the target.
    m_target.setValue(LvKvmSwitch::TypeC);

    QString subSource;
    switch (mode) {
    case LvPipPbp::PBP:
        subSource = m_pipPbp->pbpSource();
        break;
    case LvPipPbp::PBP5_9:
        subSource = m_pipPbp->pbp5_9Source();
        break;
    case LvPipPbp::PBP3_1:
        subSource = m_pipPbp->pbp3_1Source();
        break;
    case LvPipPbp::PBP2_1:
        subSource = m_pipPbp->pbp2_1Source();
        break;
    default:
        qWarning() << "[LvSmartKvmBasic] can't mapping Pbp mode set target kvm usb:"
                   << LvKvmSwitch::TypeC;
        return;
    }

    // With a location that is neither left nor right the source test is skipped and the choice
    // falls to the port list.
    if (location == LvKvm::LeftLocation || location == LvKvm::RightLocation) {
        const QString own = location == LvKvm::LeftLocation ? mainSource : subSource;
        // This computer is not on the USB-C upstream: the other one is.
        if (!own.contains(QLatin1String("USB-C"))) {
            qInfo() << "[LvSmartKvmBasic] set target kvm usb:" << LvKvmSwitch::TypeC;
            return;
        }
    }
    QList<LvKvmSwitch::KvmSwitch> ports = m_kvmSwitch->kvmSwitchList();
    ports.removeAll(LvKvmSwitch::Auto);
    ports.removeAll(LvKvmSwitch::TypeC);
    if (ports.isEmpty()) {
        qWarning() << "[LvSmartKvmBasic] can't find the target kvm usb set default kvm usb:"
                   << LvKvmSwitch::TypeC;
        return;
    }
    m_target.setValue(ports.last());
    qInfo() << "[LvSmartKvmBasic] set target kvm usb:" << ports.last();
}

void LvSmartKvmBasic::setDeviceLocation(LvKvm::KvmDeviceLocation location)
{
    if (location == m_kvm->getKvmDeviceLocation())
        return;
    // The link gets the location first, because updateTargetKvmUsb() reads it back from there.
    m_kvm->setKvmDeviceLocation(location);
    qInfo() << "[LvSmartKvmBasic] set Device Location: " << location;
    setModuleSetting(locationKey, int(location));
    updateTargetKvmUsb();
}

void LvSmartKvmBasic::updateKvmActivation()
{
    // The link's state is unguarded and lives on the main thread.
    if (!XDispatch::isMainThread()) {
        XDispatch::main()->post(this, QString(), [this] { updateKvmActivation(); });
        return;
    }
    if (basicState()) {
        // The link is given the screen rectangle before it starts.
        updateScreenRect();
        m_kvm->activate();
        updateTargetKvmUsb();
    } else {
        m_kvm->deactivate();
    }
}

void LvSmartKvmBasic::updateScreenRect()
{
    if (!basicState())
        return;
    onLinkThread([this] { m_kvm->setScreenRect(nativeScreenRect()); });
}

void LvSmartKvmBasic::readSchemaExt(const QByteArray &ext)
{
    QString type;
    loadVCPFunctionStringByCategory(ext, QStringLiteral("SmartKvm Type"), type);
    if (type != QLatin1String("SmartKvmBasic"))
        return;
    m_enabled = true;
    m_kvm->setKvmType(LvKvm::SmartKvmBasic);
}

void LvSmartKvmBasic::syncAtBeginning()
{
    if (m_enabled)
        updateKvmActivation();
}

LvSyncTasks *LvSmartKvmBasic::syncPeriodically()
{
    return nullptr;
}

void LvSmartKvmBasic::loadSettings()
{
    if (!m_enabled)
        return;
    // The current values serve as defaults, so a missing key changes nothing. The link is not
    // started here; syncAtBeginning() or applyValues() does that.
    m_basicState.setValue(moduleSetting(stateKey, basicState()).toBool());
    const int location = moduleSetting(locationKey, int(m_kvm->getKvmDeviceLocation())).toInt();
    m_kvm->setKvmDeviceLocation(LvKvm::KvmDeviceLocation(location));
}

void LvSmartKvmBasic::applyValues()
{
    if (!m_enabled)
        return;
    qInfo() << "[LvSmartKvmBasic] apply state:" << basicState();
    // The location is the link's: read where the link lives, then the activation in order.
    onLinkThread([this] {
        qInfo() << "[LvSmartKvmBasic] apply device location:" << m_kvm->getKvmDeviceLocation();
        updateKvmActivation();
    });
    if (!basicState())
        m_kvmSwitch->setKvmSwitch(LvKvmSwitch::Auto, true);
    Q_EMIT basicStateChanged();
}

void LvSmartKvmBasic::onLinkThread(std::function<void()> call)
{
    if (XDispatch::isMainThread())
        call();
    else
        XDispatch::main()->post(this, QString(), std::move(call));
}

QRect LvSmartKvmBasic::nativeScreenRect() const
{
    const MonitorInfoPtr info = monitorModel()->handler();
    return LvPlatform::getNativeScreenRect(info ? info->osMonitorID() : QString());
}

// The link rests while the port is switched and starts again only after the queue's task has done
// its work. The target is read when that task runs, not when it is posted.
void LvSmartKvmBasic::onKvmChanged()
{
    m_kvm->deactivate();
    monitorModel()->dispatch()->postUnique(this, QStringLiteral("kvmChanged"), [this] {
        m_kvmSwitch->setKvmSwitchCommand(targetKvmUsb());
        m_kvmSwitch->syncKvmSwitch();
        // The port work is done here; the link itself is driven from the main thread.
        onLinkThread([this] {
            updateScreenRect();
            m_kvm->activate();
        });
    });
}
