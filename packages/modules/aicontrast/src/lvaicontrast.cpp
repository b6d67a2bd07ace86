/*
 * Moves one on/off value between the monitor and m_state in both directions. The setter and
 * applyValues write it out as 1 or 0; readMonitor, run from the batch that syncPeriodically
 * returns, brings the monitor's value in. readSchemaExt has to come first, because loadSettings,
 * syncPeriodically and applyValues do nothing while m_aiContrastEnable is false.
 */
#include "lvaicontrast.h"

#include "lveyecareframe.h"
#include "lvmonitormodel.h"
#include "lvsynctasks.h"
#include "lvvcpnode.h"
#include "xs.h"

#include <QDebug>

namespace {

constexpr int vcpAiContrast = 0xF3;

const QString stateKey = QStringLiteral("state");

} // namespace

LvAiContrast::LvAiContrast(LvMonitorModel *model) : LvModelModuleInterface(model)
{
    LvEyeCareFrame::registerColorModeForceSync(this);
}

LvAiContrast::~LvAiContrast() = default;

void LvAiContrast::setState(bool on)
{
    // Nothing stored: the monitor keeps it, and a sync reads it back.
    LvEyeCareFrame::postSetter<bool>(this, QStringLiteral("setState"), m_state, on,
        {[this](bool value) { return setVCP(vcpAiContrast, value ? 1 : 0); },
            [this](bool value, bool) {
                qInfo().noquote() << "[LvAiContrast] set AiContrast state:"
                                  << XS::formatBool(value);
                m_state.setValue(value);
            },
            [this] { Q_EMIT stateChanged(); }, {}});
}

void LvAiContrast::readSchemaExt(const QByteArray &ext)
{
    m_aiContrastEnable = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("AiContrast"));
    QString type;
    loadVCPFunctionStringByCategory(ext, QStringLiteral("AiContrast Type"), type);
    // Exact: another spelling keeps the default name.
    if (type == QLatin1String("LocalContrast"))
        m_displayNameType = NameLocalContrast;
}

void LvAiContrast::syncAtBeginning() { }

LvSyncTasks *LvAiContrast::syncPeriodically()
{
    if (!m_aiContrastEnable)
        return nullptr;
    const LvVCPNode *mode = monitorModel()->colorMode();
    if (!mode || mode->aiContrastEnable() != VCPNode::FunctionOn)
        return nullptr;
    return LvEyeCareFrame::readerBatch(this, [this] { readMonitor(); });
}

void LvAiContrast::readMonitor()
{
    int value = 0;
    if (!getVCP(vcpAiContrast, value))
        return;
    const bool on = value == 1;
    // exchange hands back the value held before. With true held and 2 read, on is false and
    // differs from it, so the change is stored and signalled; an equal value ends here.
    if (m_state.exchange(on) == on)
        return;
    setModuleSetting(stateKey, on);
    qInfo().noquote() << "[LvAiContrast] sync LvAiContrast state changed:" << XS::formatBool(on);
    Q_EMIT stateChanged();
}

void LvAiContrast::loadSettings()
{
    // The held value is the fallback, so an empty store changes nothing. No signal is sent here.
    if (m_aiContrastEnable)
        m_state.setValue(moduleSetting(stateKey, m_state.value()).toBool());
}

void LvAiContrast::applyValues()
{
    if (!m_aiContrastEnable)
        return;
    const bool on = m_state.value();
    qInfo().noquote() << "[LvAiContrast] apply LvAiContrast state:" << XS::formatBool(on);
    setVCP(vcpAiContrast, on ? 1 : 0);
    // Signalled even when the value is unchanged, since loadSettings may have replaced it
    // silently.
    Q_EMIT stateChanged();
}
