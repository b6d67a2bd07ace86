/*
 * Keeps the monitor's KVM hub port in step between a cached value, a stored setting and the
 * monitor itself. Changes from the property, the shortcut or other modules go through
 * setKvmSwitch, which hands a write, a commit and a signal to the base class under one task name.
 * The periodic batch goes the other way and takes over a port changed at the monitor.
 * readSchemaExt has to run first, because the list and the enabled flag it sets decide whether the
 * later steps do anything.
 */
#include "lvkvmswitch.h"

#include "lvmonitormodel.h"
#include "lvshortcutaction.h"
#include "lvsynctasks.h"

#include <QDebug>
#include <QKeyEvent>

namespace {

constexpr int vcpKvmSwitch = 0xE4;

const QString kvmSwitchKey = QStringLiteral("KvmSwitch");
// Serves both as the name of the write and as the key for requestedValue, so the two uses must
// match for repeated requests to be recognised.
const QString setModeTask = QStringLiteral("setMode");

} // namespace

LvKvmSwitch::LvKvmSwitch(LvMonitorModel *model) : LvModelModuleInterface(model) { }

LvKvmSwitch::~LvKvmSwitch() = default;

void LvKvmSwitch::setKvmSwitch(KvmSwitch value, bool queued)
{
    // Compared with the port last asked for, so that A->B->A before the queue runs ends at A.
    if (requestedValue(setModeTask, int(kvmSwitch())).toInt() == int(value))
        return;
    // The lambdas copy `value` because a queued write runs after this call has returned.
    auto write = [this, value] {
        qInfo() << "[LvKvmSwitch] set switch mode: " << value;
        return setKvmSwitchCommand(value);
    };
    auto commit = [this, value] {
        m_kvmSwitch.setValue(value);
        setModuleSetting(kvmSwitchKey, int(value));
    };
    auto changed = [this] { Q_EMIT kvmSwitchChanged(); };
    // Unlike commit, this leaves m_kvmSwitch alone and only stores the setting.
    auto keep = [this, value] { setModuleSetting(kvmSwitchKey, int(value)); };
    if (queued) {
        postWrite(setModeTask, int(value), std::move(write), std::move(commit), std::move(changed),
            std::move(keep));
    } else {
        sendWrite(setModeTask, int(value), std::move(write), std::move(commit), std::move(changed),
            std::move(keep));
    }
}

bool LvKvmSwitch::setKvmSwitchCommand(KvmSwitch value)
{
    return setVCP(vcpKvmSwitch, int(value));
}

bool LvKvmSwitch::getKvmSwitch(KvmSwitch &value)
{
    int code = 0;
    if (!getVCP(vcpKvmSwitch, code))
        return false;
    // Cast without a range check: a code of 7 would be kept as 7, and loopKvmSwitch would then not
    // find it in the list.
    value = KvmSwitch(code);
    return true;
}

void LvKvmSwitch::syncKvmSwitch()
{
    KvmSwitch value = Auto;
    // The read comes first, so a failed one never puts the initial Auto into the cache. exchange
    // stores the new port and returns the old one: with TypeC cached and TypeB read it returns
    // TypeC, which differs, so the change is stored and signalled.
    if (!getKvmSwitch(value) || m_kvmSwitch.exchange(value) == value)
        return;
    qInfo() << "[LvKvmSwitch] sync KVM switch changed:" << value;
    setModuleSetting(kvmSwitchKey, int(value));
    Q_EMIT kvmSwitchChanged();
}

void LvKvmSwitch::readSchemaExt(const QByteArray &ext)
{
    QList<KvmSwitch> ports;
    QStringList types;
    loadVCPFunctionsOnByCategory(ext, QStringLiteral("Kvm"), types);
    // Unknown names are skipped, and the order of the rows becomes the order in which the shortcut
    // steps through the ports.
    for (const QString &type : std::as_const(types)) {
        if (type == QLatin1String("TBT"))
            ports.append(TBT);
        else if (type == QLatin1String("TypeC"))
            ports.append(TypeC);
        else if (type == QLatin1String("TypeB"))
            ports.append(TypeB);
        else if (type == QLatin1String("Auto"))
            ports.append(Auto);
    }
    m_kvmSwitchList = ports;
    m_enabled = !ports.isEmpty();
}

void LvKvmSwitch::syncAtBeginning() { }

LvSyncTasks *LvKvmSwitch::syncPeriodically()
{
    if (!m_enabled)
        return nullptr;
    auto *batch = new LvSyncTasks(QStringLiteral("LvKvmSwitch"));
    batch->addTask([this] { syncKvmSwitch(); });
    return batch;
}

void LvKvmSwitch::loadSettings()
{
    if (!m_enabled)
        return;
    // The current port is the fallback when nothing is stored. No signal here; applyValues emits
    // it.
    m_kvmSwitch.setValue(KvmSwitch(moduleSetting(kvmSwitchKey, int(kvmSwitch())).toInt()));
}

void LvKvmSwitch::applyValues()
{
    if (!m_enabled)
        return;
    const KvmSwitch value = kvmSwitch();
    qInfo() << "[LvKvmSwitch] apply KVM Switch:" << value;
    // Written directly, since setKvmSwitch would drop a value equal to the current one.
    setKvmSwitchCommand(value);
    Q_EMIT kvmSwitchChanged();
}

void LvKvmSwitch::registerShortcutActions()
{
    if (!m_enabled)
        return;
    registerShortcutAction(LvShortcutAction::Kvm_LoopAllKvmSwitch,
        [this](const QKeyEvent &event) { return loopKvmSwitch(event); });
}

bool LvKvmSwitch::loopKvmSwitch(const QKeyEvent &event)
{
    if (event.isAutoRepeat())
        return false;
    // From the port last asked for, so that two quick presses move two steps.
    const auto current = KvmSwitch(requestedValue(setModeTask, int(kvmSwitch())).toInt());
    // An empty list also gives -1, so the modulo below never divides by zero.
    const qsizetype index = m_kvmSwitchList.indexOf(current);
    if (index < 0)
        return false;
    // Wraps at the end: with TBT, TypeC, Auto and Auto current, (2 + 1) % 3 = 0 gives TBT.
    setKvmSwitch(m_kvmSwitchList.at((index + 1) % m_kvmSwitchList.size()), true);
    return true;
}
