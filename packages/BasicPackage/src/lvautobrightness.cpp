/*
 * Keeps one flag in step with the desktop's automatic brightness in both directions. The periodic
 * task copies the desktop's switch into the flag, while setState stores the new value first and
 * then passes it to the desktop. Both stop early on an equal value, so stateChanged follows only a
 * change.
 */
#include "lvautobrightness.h"

#include "lvmonitormodel.h"
#include "lvplatform.h"
#include "lvsynctasks.h"

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

LvAutoBrightness::LvAutoBrightness(LvMonitorModel *model)
    : LvModelModuleInterface(model)
    , m_supported(LvPlatform::isAutoBrightnessSupported(model->handler()))
{ }

LvAutoBrightness::~LvAutoBrightness() = default;

void LvAutoBrightness::readSchemaExt(const QByteArray &) { }

void LvAutoBrightness::syncAtBeginning() { }

LvSyncTasks *LvAutoBrightness::syncPeriodically()
{
    if (!m_supported)
        return nullptr;
    auto *batch = new LvSyncTasks(QStringLiteral("LvAutoBrightness"));
    // The task captures the module itself, so the module must still exist when the batch runs.
    batch->addTask([this] {
        LvMonitorModel *model = monitorModel();
        qInfo().noquote() << "[LvAutoBrightness] sync:" << model->modelName();
        const bool enabled = LvPlatform::getAutoBrightnessEnabled(model->handler());
        if (enabled == m_state.value())
            return;
        m_state.setValue(enabled);
        qInfo().noquote() << "[LvAutoBrightness] sync autoBrightness changed:" << boolText(enabled);
        Q_EMIT stateChanged();
    });
    return batch;
}

void LvAutoBrightness::loadSettings() { }

void LvAutoBrightness::applyValues() { }

void LvAutoBrightness::setState(bool state)
{
    // Without this check a repeated value would reach the desktop and signal again.
    if (!m_supported || state == m_state.value())
        return;
    m_state.setValue(state);
    qInfo().noquote() << "[LvAutoBrightness] setState:" << boolText(state);
    LvPlatform::setAutoBrightnessEnabled(monitorModel()->handler(), state);
    Q_EMIT stateChanged();
}
