/*
 * Moves one on/off state between QML, the settings and the desktop. The setter and applyValues
 * push the state to the desktop and go no further when it refuses, while the sync batch pulls the
 * desktop's answer and follows it. Set-up has to read the schema extension before the settings, as
 * loading depends on the enable flag.
 */
#include "lvhidpi.h"

#include "lvmonitormodel.h"
#include "lvplatform.h"
#include "lvsynctasks.h"
#include "xenvironment.h"

#include <QDebug>

namespace {

const QString stateKey = QStringLiteral("HiDPI");

} // namespace

LvHidpi::LvHidpi(LvMonitorModel *model)
    : LvModelModuleInterface(model)
    , m_hidpiEnable(XEnvironment::varDeviceChoice(QStringLiteral("using.hi-dpi")).toBool())
{ }

LvHidpi::~LvHidpi() = default;

void LvHidpi::setHidpiState(bool on)
{
    if (on == hidpiState())
        return;
    qInfo() << "[LvHidpi] set HiDPI state:" << on;
    if (!LvPlatform::setMonitorHiDPI(monitorModel()->handler(), on)) {
        Q_EMIT hidpiFail();
        return;
    }
    m_hidpiState.setValue(on);
    setModuleSetting(stateKey, on);
    Q_EMIT hidpiStateChanged();
    fireOnOffEvent(LvDataCollection::ACT_HIDPI, on, LvDataCollection::SOURCE_USER);
}

void LvHidpi::readSchemaExt(const QByteArray &ext)
{
    // The row can only turn the feature off: once the environment has it off, the extension is not
    // consulted.
    if (m_hidpiEnable)
        m_hidpiEnable = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("Hidpi"));
}

void LvHidpi::syncAtBeginning() { }

LvSyncTasks *LvHidpi::syncPeriodically()
{
    if (!m_hidpiEnable)
        return nullptr;
    auto *batch = new LvSyncTasks(QStringLiteral("LvHidpi"));
    batch->addTask([this] { syncState(); });
    return batch;
}

void LvHidpi::syncState()
{
    LvMonitorModel *model = monitorModel();
    qInfo() << "[LvHidpi] sync:" << model->modelName();
    const bool on = LvPlatform::getMonitorHiDPI(model->handler());
    // exchange stores the new value and returns the old one in a single step, so the state is
    // already updated when the signal goes out.
    if (m_hidpiState.exchange(on) != on) {
        qInfo() << "[LvHidpi] sync HiDPI changed:" << on;
        setModuleSetting(stateKey, on);
        Q_EMIT hidpiStateChanged();
    }
    if (on && model->isFirstTimeConnected())
        fireOnOffEvent(LvDataCollection::ACT_HIDPI, true, LvDataCollection::SOURCE_FIRST_LAUNCH);
}

void LvHidpi::loadSettings()
{
    // The current state is the default, so a missing setting leaves it as it is.
    if (m_hidpiEnable)
        m_hidpiState.setValue(moduleSetting(stateKey, hidpiState()).toBool());
}

void LvHidpi::applyValues()
{
    if (!m_hidpiEnable)
        return;
    const bool on = hidpiState();
    qInfo() << "[LvHidpi] apply HiDPI:" << on;
    if (!LvPlatform::setMonitorHiDPI(monitorModel()->handler(), on)) {
        qInfo("[LvHidpi] apply HiDPI failed: the option to set resolution and HiDPI not found");
        return;
    }
    // Emitted although the value is the same, so bindings read it again after a restore.
    Q_EMIT hidpiStateChanged();
    fireOnOffEvent(LvDataCollection::ACT_HIDPI, on, LvDataCollection::SOURCE_RESTORE);
}
