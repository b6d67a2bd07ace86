/*
 * Keeps one held angle in step with the desktop. A sensor reading or a picked angle goes through
 * setCurrentPivot, which turns the desktop first and takes the angle only when that succeeds. A
 * turn made elsewhere comes back through syncOrientation, which adopts it without turning
 * anything. Stored values are loaded silently and then pushed out by applyValues.
 */
#include "lvautopivot.h"

#include "lvmonitormodel.h"
#include "lvplatform.h"
#include "lvplatformnotifications.h"
#include "lvsynctasks.h"
#include "xdispatch.h"

#include <QDebug>
#include <QTimer>

namespace {

constexpr int vcpOrientation = 0xAA;
// The desktop settles its new layout before the screen is read again.
constexpr int followDelayMs = 300;

const QString stateKey = QStringLiteral("state");
const QString degreeKey = QStringLiteral("degree");

} // namespace

LvAutoPivot::LvAutoPivot(LvMonitorModel *model) : LvModelModuleInterface(model)
{
    // Every notice starts a timer of its own.
    connect(LvPlatformNotifications::instance(), &LvPlatformNotifications::screenGeometryChanged,
        this, [this] { QTimer::singleShot(followDelayMs, this, [this] { syncOrientation(); }); });
}

LvAutoPivot::~LvAutoPivot() = default;

int LvAutoPivot::degreesOf(int status)
{
    switch (status) {
    case PivotVertical:
        return 90;
    case PivotReverseVertical:
        return 270;
    // Readings outside the enum end here as well, so a raw 7 gives 0 degrees.
    default:
        return 0;
    }
}

void LvAutoPivot::onMainThread(const QString &name, std::function<void()> task)
{
    // A caller already on the main thread gets the work done before this returns; from another
    // thread the work may still be pending afterwards.
    if (XDispatch::isMainThread())
        task();
    else
        XDispatch::main()->post(this, name, std::move(task));
}

void LvAutoPivot::setState(bool on)
{
    if (on == state())
        return;
    // Set before the signal, so whoever reads state() on stateChanged sees the new value.
    m_state.setValue(on);
    setModuleSetting(stateKey, on);
    Q_EMIT stateChanged();
    fireStateEvent(on, LvDataCollection::SOURCE_USER);
}

void LvAutoPivot::setCurrentPivot(int degrees)
{
    // The whole call is posted, so the comparison below sees the angle held when the main thread
    // gets to it. Of two queued requests for 90, the second finds 90 held and does nothing.
    if (!XDispatch::isMainThread()) {
        XDispatch::main()->post(
            this, QStringLiteral("setCurrentPivot"), [this, degrees] { setCurrentPivot(degrees); });
        return;
    }
    if (degrees == currentPivot())
        return;
    qInfo() << "[LvAutoPivot] set current pivot:" << degrees;
    if (!LvPlatform::setMonitorPivot(monitorModel()->handler(), degrees)) {
        qWarning() << "[LvAutoPivot] the desktop did not turn to" << degrees;
        // The views that asked snap back to the angle the desktop keeps.
        Q_EMIT currentPivotChanged();
        Q_EMIT currentPivotFailed(degrees);
        return;
    }
    keepPivot(degrees);
    setModuleSetting(degreeKey, degrees);
    Q_EMIT currentPivotChanged();
}

void LvAutoPivot::syncOrientation()
{
    onMainThread(QStringLiteral("syncOrientation"), [this] {
        LvMonitorModel *model = monitorModel();
        qInfo() << "[LvAutoPivot] sync orientation:" << model->modelName();
        const int degrees = LvPlatform::getMonitorPivot(model->handler());
        if (degrees == currentPivot())
            return;
        qInfo() << "[LvAutoPivot] sync orientation changed:" << degrees;
        // As this angle is not stored, the next loadSettings brings back the last one that went
        // through setCurrentPivot.
        keepPivot(degrees);
        Q_EMIT currentPivotChanged();
    });
}

void LvAutoPivot::keepPivot(int degrees)
{
    // Taken before the value changes, because isLandscape is computed from it. From 0 to 180 the
    // shape stays and no signal goes out; from 180 to 270 it flips.
    const bool wasLandscape = isLandscape();
    m_currentPivot.setValue(degrees);
    if (isLandscape() != wasLandscape)
        Q_EMIT isLandscapeChanged();
}

bool LvAutoPivot::getPivotStatus(PivotStatus &status)
{
    int value = 0;
    if (!getVCP(vcpOrientation, value))
        return false;
    status = PivotStatus(value);
    return true;
}

void LvAutoPivot::readSchemaExt(const QByteArray &ext)
{
    m_autoPivotEnable = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("Auto Pivot"));
}

void LvAutoPivot::syncAtBeginning()
{
    syncOrientation();
}

LvSyncTasks *LvAutoPivot::syncPeriodically()
{
    // Tested before the general check, which would return for an off switch without any report.
    if (m_autoPivotEnable && !state() && monitorModel()->isFirstTimeConnected()) {
        fireStateEvent(false, LvDataCollection::SOURCE_FIRST_LAUNCH);
        return nullptr;
    }
    if (!m_autoPivotEnable || !state())
        return nullptr;
    auto *batch = new LvSyncTasks(QStringLiteral("LvAutoPivot"));
    batch->addTask([this] { syncSensor(); });
    return batch;
}

void LvAutoPivot::syncSensor()
{
    qInfo() << "[LvAutoPivot] sync:" << monitorModel()->modelName();
    PivotStatus status = PivotHorizontal;
    // A failed read leaves the desktop alone instead of turning it to the landscape that status
    // starts with.
    if (!getPivotStatus(status))
        return;
    setCurrentPivot(degreesOf(status));
}

void LvAutoPivot::loadSettings()
{
    // Needs readSchemaExt to have run; without the sensor the switch stays off whatever is stored.
    if (m_autoPivotEnable)
        m_state.setValue(moduleSetting(stateKey, state()).toBool());
    // The hand-picked angle counts on every model.
    m_currentPivot.setValue(moduleSetting(degreeKey, currentPivot()).toInt());
}

void LvAutoPivot::applyValues()
{
    onMainThread(QStringLiteral("applyValues"), [this] { applyOnMainThread(); });
}

void LvAutoPivot::applyOnMainThread()
{
    const int degrees = currentPivot();
    if (!m_autoPivotEnable) {
        qInfo() << "[LvAutoPivot] apply pivot:" << degrees;
        LvPlatform::setMonitorPivot(monitorModel()->handler(), degrees);
        return;
    }
    const bool on = state();
    qInfo() << "[LvAutoPivot] apply state:" << on << "pivot:" << degrees;
    // While on, the sensor decides.
    if (!on)
        LvPlatform::setMonitorPivot(monitorModel()->handler(), degrees);
    // loadSettings replaced the values without signalling, so views are told here unconditionally.
    Q_EMIT currentPivotChanged();
    Q_EMIT isLandscapeChanged();
    Q_EMIT stateChanged();
    fireStateEvent(on, LvDataCollection::SOURCE_RESTORE);
}

void LvAutoPivot::onFireUpdateSettingEventRequested(
    const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource source)
{
    const int before = snapshot.value(QStringLiteral("currentPivot"), 0).toInt();
    // While the switch is on the sensor owns the angle, so only a change with it off is reported:
    // 0 in the snapshot and 90 now sends "90".
    if (before == currentPivot() || state())
        return;
    fireCustomEvent(LvDataCollection::ACT_AUTO_PIVOT, QStringLiteral("off_update_setting"), source,
        parametersStrings());
}

QStringList LvAutoPivot::parametersStrings() const
{
    return {QString::number(currentPivot())};
}

void LvAutoPivot::fireStateEvent(bool on, LvDataCollection::TriggerSource source)
{
    fireOnOffEvent(
        LvDataCollection::ACT_AUTO_PIVOT, on, source, on ? QStringList() : parametersStrings());
}
