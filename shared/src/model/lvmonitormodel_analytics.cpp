// The monitor model's own analytics events and the event names of the widget types.

#include "lvmonitormodel.h"
#include "lvmonitormodel_p.h"

#include "lvdatacollection.h"
#include "lvutils.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

// The lookup is by the exact class name, case included. A name that is not in the table gives an
// empty string, the same result as the entry for LvMonitorListWidget, so a caller cannot tell the
// two apart. Two classes may share one event name: LvDpiScalingWidget and LvResolutionWidget both
// give "scaled_resolution".
QString LvMonitorModel::dataCollectionEventName(const QString &widgetName)
{
    // Built once; read-only afterwards, so any thread may look up.
    static const QHash<QString, QString> names{
        {QStringLiteral("LvAppBannersWidget"), QStringLiteral("app_banner")},
        {QStringLiteral("LvAutoPivotWidget"), QStringLiteral("auto_pivot")},
        {QStringLiteral("LvPivotWidget"), QStringLiteral("pivot")},
        {QStringLiteral("LvBackLightWidget"), QStringLiteral("orvelune")},
        {QStringLiteral("LvLXPlusWidget"), QStringLiteral("lx_plus_gen2")},
        {QStringLiteral("LvLXSettingWidget"), QStringLiteral("lx_gen2")},
        {QStringLiteral("LvBrightnessWidget"), QStringLiteral("brightness")},
        {QStringLiteral("LvBuiltInBrightnessWidget"), QStringLiteral("built_in_brightness")},
        {QStringLiteral("LvColorWeaknessWidget"), QStringLiteral("color_weakness")},
        {QStringLiteral("LvDaisyChainWidget"), QStringLiteral("daisy_chain")},
        {QStringLiteral("LvDirectSearchWidget"), QStringLiteral("direct_search")},
        {QStringLiteral("LvDpiScalingWidget"), QStringLiteral("scaled_resolution")},
        {QStringLiteral("LvRezoZavaPlusWidget"), QStringLiteral("dual_view_plus")},
        {QStringLiteral("LvRezoZavaWidget"), QStringLiteral("dual_view")},
        {QStringLiteral("LvEcoPrivacyWidget"), QStringLiteral("eco_privacy")},
        {QStringLiteral("LvFlowWidget"), QStringLiteral("floW")},
        {QStringLiteral("LvFocusAssistWidget"), QStringLiteral("focus")},
        {QStringLiteral("LvFocusSyncWidget"), QStringLiteral("focuSync")},
        {QStringLiteral("LvHDRWidget"), QStringLiteral("hdr")},
        {QStringLiteral("LvHiDPIWidget"), QStringLiteral("hidpi")},
        {QStringLiteral("LvChromalignWidget"), QStringLiteral("icc_sync")},
        {QStringLiteral("LvInputSourceWidget"), QStringLiteral("input_source")},
        {QStringLiteral("LvLowBlueLightWidget"), QStringLiteral("low_blue_light")},
        {QStringLiteral("LvNightProtectionWidget"), QStringLiteral("night_hours_protection")},
        {QStringLiteral("LvPartitionWidget"), QStringLiteral("desktop_partition")},
        {QStringLiteral("LvPIPPBPWidget"), QStringLiteral("pip_pbp")},
        {QStringLiteral("LvPomodoroTimerWidget"), QStringLiteral("pomodoro_timer")},
        {QStringLiteral("LvPrintAssistWidget"), QStringLiteral("print_assist")},
        {QStringLiteral("LvResolutionShortcutWidget"), QStringLiteral("resolution")},
        {QStringLiteral("LvResolutionWidget"), QStringLiteral("scaled_resolution")},
        {QStringLiteral("LvScenarioWidget"), QStringLiteral("scenario")},
        {QStringLiteral("LvShortcutsWidget"), QStringLiteral("shortcuts")},
        {QStringLiteral("LvVolumeWidget"), QStringLiteral("audio")},
        {QStringLiteral("LvMonitorListWidget"), QString()},
    };
    return names.value(widgetName);
}

// Uses the class name of the object, so the table's keys must follow any renaming of a widget
// class.
QString LvMonitorModel::dataCollectionEventName(const QObject *widget)
{
    return dataCollectionEventName(LvUtils::className(widget));
}

// The built-in check comes first, so a built-in panel gets the fixed name even when it has a model
// name. The result is never empty.
QString LvMonitorModel::dataCollectionMonitorName() const
{
    if (isModelBuiltIn())
        return QStringLiteral("NB Monitor");
    const QString name = modelName();
    return name.isEmpty() ? QStringLiteral("Unknown") : name;
}

// Null entries are skipped, so the result can be shorter than the input and its indexes need not
// match those of models. Two monitors of the same name give two equal entries.
QStringList LvMonitorModel::dataCollectionMonitorNames(const QList<LvMonitorModel *> &models)
{
    QStringList names;
    for (const LvMonitorModel *model : models) {
        if (model)
            names.append(model->dataCollectionMonitorName());
    }
    return names;
}

// Attaches the monitor's name and its current color mode to the event. The trigger source is
// optional: without one, no such dimension is added, rather than a default value.
void LvMonitorModel::fireModelEvent(
    int action, const QString &name, std::optional<LvTriggerSource::TriggerSource> source)
{
    LvDataCollection *analytics = LvDataCollection::instance();
    LvDataCollection::LvCustomDimensions dimensions = analytics->createCustomDimensions();
    LvDataCollection::addMonitorModel(dataCollectionMonitorName(), dimensions);
    LvDataCollection::addColorMode(colorMode(), dimensions);
    if (source)
        LvDataCollection::addTriggerSource(*source, dimensions);
    analytics->fireCustomEvent(LvDataCollection::Action(action), name, dimensions);
}

// Reports the state a monitor has when it is connected for the first time: HDR if it is on, and
// one "off" event for each hidden widget. For any other connection it sends nothing.
void LvMonitorModel::firstLaunchDataCollectionEvent()
{
    if (!isFirstTimeConnected())
        return;
    // Only HDR that is on is reported; when it is off there is no event.
    if (isHDR())
        fireHdrChangedEvent(true, LvDataCollection::SOURCE_FIRST_LAUNCH);
    // Anchored at the end, so only the extension goes. A URL ending in "/LvFlowWidget.qml" gives
    // "LvFlowWidget", which the table turns into "floW". The QML file must therefore carry the
    // name of the widget's class for its event to be found.
    static const QRegularExpression qmlSuffix(QStringLiteral("\\.qml$"));
    // A copy: the main thread may show or hide a widget meanwhile.
    const QList<QUrl> hidden = hiddenWidgets();
    for (const QUrl &url : hidden) {
        const QString name = url.fileName().remove(qmlSuffix);
        // The same action that hideWidget reports, but with the first launch as its source, which
        // keeps these events apart from a user's own hiding.
        fireModelEvent(LvDataCollection::ACT_FUNCTION_OFF, dataCollectionEventName(name),
            LvDataCollection::SOURCE_FIRST_LAUNCH);
    }
}
