/*
 * Keeps one monitor's scaling in step with the desktop. Readings come in through syncDpiScaling,
 * at the first sync and after geometry changes, and keepReading stores what differs. Values go out
 * through setCurrentDpiScaling for a user's choice, or through loadSettings followed by
 * applyValues for a restore. The held percentage links the two directions: a reading or a choice
 * equal to it is dropped.
 */
#include "lvdpiscaling.h"

#include "lvmonitormodel.h"
#include "lvplatform.h"
#include "lvplatformnotifications.h"
#include "xdispatch.h"
#include "xenvironment.h"

#include <QDebug>

namespace {

const QString SettingKey = QStringLiteral("dpiScaling");

} // namespace

LvDpiScaling::LvDpiScaling(LvMonitorModel *model)
    : LvModelModuleInterface(model)
    , m_dpiScalingEnable(
          XEnvironment::varDeviceChoice(QStringLiteral("using.dpi-scaling")).toBool())
{ }

LvDpiScaling::~LvDpiScaling() = default;

void LvDpiScaling::readSchemaExt(const QByteArray &)
{
    if (!m_dpiScalingEnable)
        return;
    // A burst of geometry changes ends in one read.
    connect(LvPlatformNotifications::instance(), &LvPlatformNotifications::screenGeometryChanged,
        this, [this] {
            XDispatch::main()->postUnique(this, QStringLiteral("syncDpiScalingOnGeometryChanged"),
                [this] { syncDpiScaling(); });
        });
}

void LvDpiScaling::syncAtBeginning()
{
    if (m_dpiScalingEnable)
        syncDpiScaling();
}

LvSyncTasks *LvDpiScaling::syncPeriodically()
{
    return nullptr;
}

void LvDpiScaling::loadSettings()
{
    if (!m_dpiScalingEnable)
        return;
    // The held value is the default, so a missing key changes nothing. Text that is no number
    // becomes 0, which applyValues does not push.
    m_currentDpiScaling.setValue(moduleSetting(SettingKey, currentDpiScaling()).toInt());
}

void LvDpiScaling::applyValues()
{
    if (!m_dpiScalingEnable)
        return;
    const int percent = currentDpiScaling();
    if (percent == 0)
        return;
    qInfo().noquote() << "[LvDpiScaling] apply dpiScaling:" << percent;
    LvPlatform::setMonitorDpiScaling(monitorModel()->handler(), percent);
    Q_EMIT currentDpiScalingChanged();
    fireCustomEvent(LvDataCollection::ACT_ADJUST_RESOLUTION, toString(percent),
        LvDataCollection::SOURCE_RESTORE);
}

void LvDpiScaling::setCurrentDpiScaling(int percent)
{
    if (percent == currentDpiScaling())
        return;
    qInfo().noquote() << "[LvDpiScaling] setCurrentDpiScaling:" << percent;
    // Held before the desktop is told: if the change comes back as a geometry signal, the sync
    // finds the same percentage and does not store or report it a second time.
    m_currentDpiScaling.setValue(percent);
    LvPlatform::setMonitorDpiScaling(monitorModel()->handler(), percent);
    setModuleSetting(SettingKey, percent);
    Q_EMIT currentDpiScalingChanged();
    fireCustomEvent(
        LvDataCollection::ACT_ADJUST_RESOLUTION, toString(percent), LvDataCollection::SOURCE_USER);
}

void LvDpiScaling::syncDpiScaling()
{
    LvMonitorModel *model = monitorModel();
    qInfo().noquote() << "[LvDpiScaling] sync:" << model->modelName();
    const MonitorInfoPtr monitor = model->handler();
    const QList<int> list = LvPlatform::availableMonitorDpiScalings(monitor);
    const int percent = LvPlatform::getMonitorDpiScaling(monitor);
    // Taken now: the first connection ends with the initial sync, before the main thread runs.
    const LvDataCollection::TriggerSource source = model->isFirstTimeConnected()
        ? LvDataCollection::SOURCE_FIRST_LAUNCH
        : LvDataCollection::SOURCE_SYNC;
    if (XDispatch::isMainThread()) {
        keepReading(list, percent, source);
        return;
    }
    // The reading is copied into the task because it runs after this function has returned.
    XDispatch::main()->post(this, QStringLiteral("keepDpiScaling"),
        [this, list, percent, source] { keepReading(list, percent, source); });
}

QString LvDpiScaling::toString(int percent)
{
    // Only %1 is a place marker; the last percent sign stays, so 125 gives 125%.
    return QStringLiteral("%1%").arg(percent);
}

void LvDpiScaling::keepReading(
    const QList<int> &list, int percent, LvDataCollection::TriggerSource source)
{
    // The list is handled before the percentage check, so new choices are published even when the
    // desktop gives 0 for the scaling.
    if (list != dpiScalingList()) {
        m_dpiScalingList.setValue(list);
        Q_EMIT dpiScalingListChanged();
    }
    // With 100 held, a reading of 125 goes on to be stored and signalled; 100 or 0 ends here with
    // no event.
    if (percent == 0 || percent == currentDpiScaling())
        return;
    qInfo().noquote() << "[LvDpiScaling] sync dpiScaling changed:" << percent;
    m_currentDpiScaling.setValue(percent);
    setModuleSetting(SettingKey, percent);
    Q_EMIT currentDpiScalingChanged();
    fireCustomEvent(LvDataCollection::ACT_ADJUST_RESOLUTION, toString(percent), source);
}
