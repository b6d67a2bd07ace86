/*
 * Maps application ids to colour-mode nodes and sets the matching mode when the active application
 * changes. The handler acts only while two flags are both on: one cleared when the monitor is in
 * HDR or has no current mode, the other the user's switch. Each edit of the map runs in one order:
 * change the map, store the whole record, signal, then report. Loading fills the map and the
 * switch silently; applyValues signals and reports them afterwards, using the switch value that
 * loading set aside.
 */
#include "lvapplicationmode.h"

#include "lvmonitormodel.h"
#include "lvplatformprogram.h"
#include "lvvcpnode.h"
#include "xdispatch.h"
#include "xenvironment.h"
#include "xs.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>

namespace {

const QString stateKey = QStringLiteral("state");
const QString recordKey = QStringLiteral("record");
const QString addSettingEvent = QStringLiteral("add_setting");
const QString updateSettingEvent = QStringLiteral("update_setting");
const QString removeSettingEvent = QStringLiteral("remove_setting");
constexpr qsizetype parameterLength = 45;

// A variant that holds no LvVCPNode pointer gives null, which nameOf turns into an empty name.
LvVCPNode *nodeOf(const QVariant &value)
{
    return value.value<LvVCPNode *>();
}

QString nameOf(const QVariant &value)
{
    LvVCPNode *node = nodeOf(value);
    return node ? node->name() : QString();
}

} // namespace

LvApplicationMode::LvApplicationMode(LvMonitorModel *model) : LvModelModuleInterface(model)
{
    // Without the platform choice nothing is connected, so the active application and the colour
    // mode are never followed. m_enabled starts true and is first corrected by syncAtBeginning or
    // a colour-mode change.
    m_appModeEnabled
        = XEnvironment::varDeviceChoice(QStringLiteral("using.application-mode")).toBool();
    if (!m_appModeEnabled)
        return;
    connect(LvPlatformNotifications::instance(), &LvPlatformNotifications::activeAppChanged, this,
        &LvApplicationMode::onActiveAppChanged);
    connect(model, &LvMonitorModel::colorModeChanged, this, &LvApplicationMode::checkHdr);
}

LvApplicationMode::~LvApplicationMode() = default;

void LvApplicationMode::onActiveAppChanged(AppHandler app)
{
    if (!m_enabled || !m_state)
        return;
    const QString appId = LvPlatformProgram::instance()->appId(app);
    // constFind looks the id up without adding an entry, so an unlisted application leaves the map
    // and the monitor's present mode as they are.
    const auto it = m_modeMap.constFind(appId);
    if (it == m_modeMap.cend())
        return;
    qInfo() << "[LvApplicationMode] application mode:" << appId;
    monitorModel()->setColorMode(nodeOf(it.value()));
}

void LvApplicationMode::checkHdr()
{
    // A monitor without a current mode counts as disabled, just like one in HDR. This overwrites a
    // value given through setEnabled at the next colour-mode change.
    const LvVCPNode *current = monitorModel()->colorMode();
    applyEnabled(current && !current->isHdr());
}

void LvApplicationMode::setEnabled(bool enabled)
{
    applyEnabled(enabled);
}

void LvApplicationMode::applyEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // active is derived from two flags, so it is compared before and after. With the switch off,
    // enabled going from true to false emits enabledChanged alone, since active was false and
    // stays false.
    const bool wasActive = active();
    m_enabled = enabled;
    Q_EMIT enabledChanged();
    if (active() != wasActive)
        Q_EMIT activeChanged();
}

void LvApplicationMode::setState(bool state)
{
    if (state == m_state)
        return;
    qInfo() << "[LvApplicationMode] set state:" << state;
    const bool wasActive = active();
    m_state = state;
    // Stored before the signals, so a slot that reads the setting finds the new value.
    setModuleSetting(stateKey, state);
    Q_EMIT stateChanged();
    if (active() != wasActive)
        Q_EMIT activeChanged();
    fireOnOffEvent(LvDataCollection::ACT_APP_COLOR_MODE, state, LvDataCollection::SOURCE_USER);
}

// colorMode must not be null here or in replaceMode, as its name is read for the log and the
// event.
void LvApplicationMode::registerMode(const QUrl &appUrl, LvVCPNode *colorMode)
{
    const QString appId = LvPlatformProgram::instance()->appId(appUrl);
    // Where the platform names no application from its file, an entry under the empty id could
    // never match a running application.
    if (appId.isEmpty()) {
        qWarning() << "[LvApplicationMode] register mode: no application for" << appUrl;
        return;
    }
    qInfo() << "[LvApplicationMode] register mode:" << appId << colorMode->name();
    m_modeMap.insert(appId, QVariant::fromValue(colorMode));
    updateSettings();
    Q_EMIT modeMapChanged();
    fireModeEvent(addSettingEvent, LvDataCollection::SOURCE_USER, appId, colorMode->name());
}

void LvApplicationMode::replaceMode(const QString &appId, LvVCPNode *colorMode)
{
    qInfo() << "[LvApplicationMode] replace mode:" << appId << colorMode->name();
    m_modeMap.insert(appId, QVariant::fromValue(colorMode));
    updateSettings();
    Q_EMIT modeMapChanged();
    fireModeEvent(updateSettingEvent, LvDataCollection::SOURCE_USER, appId, colorMode->name());
}

void LvApplicationMode::removeMode(const QString &appId)
{
    if (!m_modeMap.contains(appId))
        return;
    qInfo() << "[LvApplicationMode] remove mode:" << appId;
    // Taken out before the record is written, and kept because the event still needs the mode's
    // name.
    const QVariant removed = m_modeMap.take(appId);
    updateSettings();
    Q_EMIT modeMapChanged();
    fireModeEvent(removeSettingEvent, LvDataCollection::SOURCE_USER, appId, nameOf(removed));
}

// Rewrites the whole record from the map. Names are stored because node pointers mean nothing in
// the next run; loadSettings finds the nodes again by name.
void LvApplicationMode::updateSettings()
{
    QJsonObject record;
    for (auto it = m_modeMap.cbegin(); it != m_modeMap.cend(); ++it)
        record.insert(it.key(), nameOf(it.value()));
    setModuleSetting(recordKey, QVariant::fromValue(record));
}

QStringList LvApplicationMode::appToParameters(const QString &appId) const
{
    const LvPlatformProgram *program = LvPlatformProgram::instance();
    QString second = appId;
    const QUrl url = program->appUrl(appId);
    if (!url.isEmpty()) {
        const QFileInfo file(url.toLocalFile());
        // A bundle is a directory on macOS, so isFile alone would miss it. When the path is
        // neither, the id stays as the second text.
        if ((file.isFile() || file.isBundle()) && !file.fileName().isEmpty())
            second = file.fileName();
    }
    return {program->appDisplayName(appId), second.left(parameterLength)};
}

void LvApplicationMode::fireModeEvent(const QString &event, LvDataCollection::TriggerSource source,
    const QString &appId, const QString &modeName)
{
    fireCustomEvent(
        LvDataCollection::ACT_APP_COLOR_MODE, event, source, appToParameters(appId) << modeName);
}

void LvApplicationMode::fireListEvents(LvDataCollection::TriggerSource source)
{
    // A restored or first-launch list is reported as one add_setting per entry; the source tells
    // it apart from the user's own additions.
    for (auto it = m_modeMap.cbegin(); it != m_modeMap.cend(); ++it)
        fireModeEvent(addSettingEvent, source, it.key(), nameOf(it.value()));
}

void LvApplicationMode::readSchemaExt(const QByteArray &) { }

void LvApplicationMode::syncAtBeginning()
{
    if (!m_appModeEnabled)
        return;
    // enabled is read and written on the main thread, like the colour-mode connection.
    if (QThread::currentThread() == thread())
        checkHdr();
    else
        XDispatch::main()->postUnique(this, QStringLiteral("checkHdr"), [this] { checkHdr(); });
}

LvSyncTasks *LvApplicationMode::syncPeriodically()
{
    if (m_appModeEnabled && monitorModel()->isFirstTimeConnected()) {
        // A switch that is off is not reported here, but the list is reported either way.
        if (m_state) {
            fireOnOffEvent(
                LvDataCollection::ACT_APP_COLOR_MODE, true, LvDataCollection::SOURCE_FIRST_LAUNCH);
        }
        fireListEvents(LvDataCollection::SOURCE_FIRST_LAUNCH);
    }
    return nullptr;
}

void LvApplicationMode::loadSettings()
{
    if (!m_appModeEnabled)
        return;
    // Kept for applyValues, which has to know whether the switch was on before this load.
    m_stateBeforeLoad = m_state;
    m_state = moduleSetting(stateKey, m_state).toBool();
    const QList<LvVCPNode *> nodes = monitorModel()->colorModes();
    const QJsonObject record = moduleSetting(recordKey).toJsonObject();
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        const QString name = XS::optString(it.value());
        // The first node with the stored name wins. A name that no node bears adds no entry.
        for (LvVCPNode *node : nodes) {
            if (node && node->name() == name) {
                m_modeMap.insert(it.key(), QVariant::fromValue(node));
                break;
            }
        }
    }
}

void LvApplicationMode::applyValues()
{
    if (!m_appModeEnabled)
        return;
    Q_EMIT modeMapChanged();
    Q_EMIT stateChanged();
    // Needs the switch off both before and after the load. If it went from on to off, the flag is
    // not set.
    if (!m_stateBeforeLoad && !m_state)
        monitorModel()->setSkipApplyValuesWithLaunchTime(this, true);
    fireOnOffEvent(LvDataCollection::ACT_APP_COLOR_MODE, m_state, LvDataCollection::SOURCE_RESTORE);
    fireListEvents(LvDataCollection::SOURCE_RESTORE);
}

void LvApplicationMode::fireExitEvent()
{
    // Reports an off event only; the switch and its stored value stay on for the next start.
    if (m_state)
        fireOnOffEvent(LvDataCollection::ACT_APP_COLOR_MODE, false, LvDataCollection::SOURCE_EXIT);
}
