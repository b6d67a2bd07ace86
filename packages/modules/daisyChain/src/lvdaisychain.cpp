/*
 * Keeps a monitor's daisy-chain output in step with a held on/off state, its setting and the
 * analytics events. The feature needs both the platform switch, read at construction, and the
 * monitor's schema row; without them loading, periodic reading and applying do nothing. A user's
 * request is queued and becomes the held state only once the monitor has accepted it, while the
 * periodic reader takes over whatever the monitor reports.
 */
#include "lvdaisychain.h"

#include "lvmonitormodel.h"
#include "lvsynctasks.h"
#include "xenvironment.h"

#include <QDebug>

namespace {

constexpr int vcpDaisyChain = 0xE6;

const QString stateKey = QStringLiteral("state");
const QString setStateTask = QStringLiteral("setState");

} // namespace

LvDaisyChain::LvDaisyChain(LvMonitorModel *model)
    : LvModelModuleInterface(model)
    , m_daisyChainEnable(
          XEnvironment::varDeviceChoice(QStringLiteral("using.daisy-chain")).toBool())
{ }

LvDaisyChain::~LvDaisyChain() = default;

void LvDaisyChain::setState(bool on)
{
    // Compared with the state last asked for, so that on->off before the queue runs ends off.
    if (requestedValue(setStateTask, state()).toBool() == on)
        return;
    // The callback that stores and reports runs only after a successful write. The change signal
    // is also sent after a refusal, so that QML returns to the held state.
    postWrite(
        setStateTask, on, [this, on] { return setVCP(vcpDaisyChain, on ? 1 : 0); },
        [this, on] {
            qInfo() << "[LvDaisyChain] set DaisyChain state: " << on;
            m_state.setValue(on);
            setModuleSetting(stateKey, on);
            // Only a state that landed is reported.
            fireOnOffEvent(LvDataCollection::ACT_DAISY_CHAIN, on, LvDataCollection::SOURCE_USER);
        },
        [this] { Q_EMIT stateChanged(); }, [this, on] { setModuleSetting(stateKey, on); });
}

bool LvDaisyChain::getDaisyChainState(bool &on)
{
    int value = 0;
    // On failure the caller's variable is left untouched, so the result has to be checked before
    // it is used.
    if (!getVCP(vcpDaisyChain, value))
        return false;
    // Only 1 is on: 0, 2 or 7 all give off.
    on = value == 1;
    return true;
}

void LvDaisyChain::readSchemaExt(const QByteArray &ext)
{
    // The row can only take the feature away. With the platform switch off it isn't even looked
    // at.
    if (m_daisyChainEnable)
        m_daisyChainEnable = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("DaisyChain"));
}

void LvDaisyChain::syncAtBeginning() { }

LvSyncTasks *LvDaisyChain::syncPeriodically()
{
    if (!m_daisyChainEnable)
        return nullptr;
    auto *batch = new LvSyncTasks(QStringLiteral("LvDaisyChain"));
    // The task captures this, so the module has to outlive the batch.
    batch->addTask([this] { syncState(); });
    return batch;
}

void LvDaisyChain::syncState()
{
    qInfo() << "[LvDaisyChain] sync:" << monitorModel()->modelName();
    bool on = false;
    if (!getDaisyChainState(on))
        return;
    // A first connection reports a chain that is on, whether or not it changed.
    const bool firstLaunchOn = on && monitorModel()->isFirstTimeConnected();
    // exchange stores the new state and returns the old one, so the comparison tells whether this
    // read changed anything.
    if (m_state.exchange(on) != on) {
        setModuleSetting(stateKey, on);
        qInfo() << "[LvDaisyChain] sync LvDaisyChain state changed:" << on;
        Q_EMIT stateChanged();
        fireOnOffEvent(LvDataCollection::ACT_DAISY_CHAIN, on,
            firstLaunchOn ? LvDataCollection::SOURCE_FIRST_LAUNCH : LvDataCollection::SOURCE_SYNC);
    } else if (firstLaunchOn) {
        fireOnOffEvent(
            LvDataCollection::ACT_DAISY_CHAIN, true, LvDataCollection::SOURCE_FIRST_LAUNCH);
    }
}

void LvDaisyChain::loadSettings()
{
    // The held state is the fallback when no setting is stored.
    if (m_daisyChainEnable)
        m_state.setValue(moduleSetting(stateKey, state()).toBool());
}

void LvDaisyChain::applyValues()
{
    if (!m_daisyChainEnable)
        return;
    const bool on = state();
    qInfo() << "[LvDaisyChain] apply LvDaisyChain state:" << on;
    setVCP(vcpDaisyChain, on ? 1 : 0);
    // Signalled and reported even if the restored state equals the old one.
    Q_EMIT stateChanged();
    fireOnOffEvent(LvDataCollection::ACT_DAISY_CHAIN, on, LvDataCollection::SOURCE_RESTORE);
}
