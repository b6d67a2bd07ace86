/*
 * Builds setting keys and reader batches for the eye-care modules and turns their state changes
 * into analytics events. It holds no state: each call works on the module or model passed in. The
 * sync, update and exit helpers send at most one event per call, since their cases exclude each
 * other in a fixed order.
 */
#include "lveyecareframe.h"

#include "lvsynctasks.h"
#include "lvutils.h"
#include "lvvcpnode.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaMethod>

namespace {

const QString updateSettingEvent = QStringLiteral("on_update_setting");
const QString startTimeKey = QStringLiteral("dataCollection/startTime");

} // namespace

// A null model, an unsupported monitor and a missing colour mode all share the "Unsupported"
// prefix. Otherwise each mode keeps its own value: key "level" in mode Cinema gives
// "Cinema/level".
QString LvEyeCareFrame::colorModeSettingKey(const LvMonitorModel *model, const QString &key)
{
    const LvVCPNode *mode = model ? model->colorMode() : nullptr;
    const QString modeName
        = model && model->isModelSupported() && mode ? mode->name() : QStringLiteral("Unsupported");
    return QStringLiteral("%1/%2").arg(modeName, key);
}

LvSyncTasks *LvEyeCareFrame::readerBatch(
    LvModelModuleInterface *module, std::function<void()> reader)
{
    // The lambda takes a batch argument, which selects the other overload; one without it would
    // call this function again.
    return readerBatch(module, [reader = std::move(reader)](LvSyncTasks *) { reader(); });
}

LvSyncTasks *LvEyeCareFrame::readerBatch(
    LvModelModuleInterface *module, std::function<void(LvSyncTasks *batch)> reader)
{
    const QString name = LvUtils::className(module);
    auto *batch = new LvSyncTasks(name);
    // The task keeps plain pointers to the module and to the batch that holds it, so the module
    // must outlive the batch, and the batch must not be deleted before its task ends.
    batch->addTask([module, name, batch, reader = std::move(reader)] {
        qInfo().noquote() << QStringLiteral("[%1] sync:").arg(name)
                          << module->monitorModel()->modelName();
        reader(batch);
    });
    return batch;
}

void LvEyeCareFrame::registerColorModeForceSync(LvModelModuleInterface *module)
{
    LvMonitorModel *model = module->monitorModel();
    model->registerForceSyncPairs(model, QMetaMethod::fromSignal(&LvMonitorModel::colorModeChanged),
        LvUtils::className(module));
}

void LvEyeCareFrame::fireSyncEvents(LvModelModuleInterface *module, LvDataCollection::Action action,
    bool wasOn, bool isOn, bool changed, const QStringList &parameters)
{
    // Tested first so that a feature already on before the first connection is still reported;
    // with wasOn and isOn both true the next branch would miss it.
    if (isOn && module->monitorModel()->isFirstTimeConnected())
        module->fireOnOffEvent(action, true, LvDataCollection::SOURCE_FIRST_LAUNCH, parameters);
    else if (wasOn != isOn)
        module->fireOnOffEvent(
            action, isOn, LvDataCollection::SOURCE_SYNC, isOn ? parameters : QStringList());
    else if (changed)
        module->fireCustomEvent(
            action, updateSettingEvent, LvDataCollection::SOURCE_SYNC, parameters);
}

void LvEyeCareFrame::fireUpdateEvents(LvModelModuleInterface *module,
    LvDataCollection::Action action, LvDataCollection::TriggerSource source, bool wasOn, bool isOn,
    bool changed, const QStringList &parameters)
{
    // A transition hides a changed value: switching on with new values gives one "on" event that
    // carries them, not a second event for the update.
    if (wasOn != isOn)
        module->fireOnOffEvent(action, isOn, source, isOn ? parameters : QStringList());
    else if (changed)
        module->fireCustomEvent(action, updateSettingEvent, source, parameters);
}

void LvEyeCareFrame::fireExitEvent(
    LvModelModuleInterface *module, LvDataCollection::Action action, bool isOn)
{
    if (isOn)
        module->fireOnOffEvent(action, false, LvDataCollection::SOURCE_EXIT);
}

void LvEyeCareFrame::fireAutoModeEvent(LvModelModuleInterface *module,
    LvDataCollection::Action action, const QString &eventName,
    LvDataCollection::TriggerSource source, const QStringList &parameters)
{
    // A start time already stored is kept, so repeated reports do not move the beginning of the
    // period forward.
    if (!module->hasModuleSetting(startTimeKey))
        module->setModuleSetting(startTimeKey, QDateTime::currentDateTime());
    module->fireCustomEvent(action, eventName, source, parameters);
}
