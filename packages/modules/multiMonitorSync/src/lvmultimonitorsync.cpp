/*
 * Copies property changes from the modules of a followed monitor to the modules of the same class
 * on this one. The schema decides whether that is on and which modules take part. Setting a target
 * pairs the two lists by class name and stores a copy function for each property, keyed by its
 * notify signal. A notification then arrives at one common slot, which finds the function and runs
 * it. HDR is connected directly, and the colour mode is copied only on request. Clearing the
 * target empties the table, which is what ends the copying.
 */
#include "lvmultimonitorsync.h"

#include "lvmonitormodel.h"
#include "lvutils.h"

#include <QDataStream>
#include <QDebug>
#include <QMetaMethod>

namespace {

const QString syncCategory = QStringLiteral("Multi Monitor Sync");
const QString syncModulesCategory = QStringLiteral("Multi Monitor Sync Modules");

} // namespace

LvMultiMonitorSync::LvMultiMonitorSync(LvMonitorModel *model) : LvModelModuleInterface(model) { }

LvMultiMonitorSync::~LvMultiMonitorSync() = default;

// The followed modules are picked from the model's list as it is now, so they must have been
// created before this runs. A name without a matching module is passed over silently.
void LvMultiMonitorSync::readSchemaExt(const QByteArray &ext)
{
    loadVCPFunctionStringByCategory(ext, syncCategory, m_syncValue);
    if (!m_syncValue.isEmpty())
        m_enabled = true;

    QString names;
    loadVCPFunctionStringByCategory(ext, syncModulesCategory, names);
    // Nothing is trimmed: "LvBrightness, LvVolume" gives "LvBrightness" and " LvVolume", and the
    // second matches no class.
    m_syncModuleNames = names.split(u',');

    const QList<LvModelModuleInterface *> modules = monitorModel()->modules();
    for (LvModelModuleInterface *module : modules) {
        if (m_syncModuleNames.contains(LvUtils::className(module)))
            m_syncModules.append(module);
    }
}

void LvMultiMonitorSync::syncAtBeginning() { }

LvSyncTasks *LvMultiMonitorSync::syncPeriodically()
{
    return nullptr;
}

void LvMultiMonitorSync::loadSettings() { }

void LvMultiMonitorSync::applyValues() { }

void LvMultiMonitorSync::setTargetModel(LvMonitorModel *target)
{
    if (!m_enabled || !target || target == m_targetModel || target == monitorModel())
        return;
    // The old target goes first, so that its signals and copy functions cannot act beside those of
    // the new one.
    clearTargetModel();
    m_targetModel = target;

    // A queued change may arrive after the target was dropped: it names its target.
    connect(target, &MonitorModel::isHDRChanged, this, [this, target] {
        if (m_targetModel != target)
            return;
        qInfo().noquote() << "[LvMultiMonitorSync] isHDRChanged";
        monitorModel()->setHDR(target->isHDR());
    });
    connect(
        target, &LvMonitorModel::aboutToBeDestroyed, this, &LvMultiMonitorSync::clearTargetModel);
    // QPointer is already null when destroyed is emitted, so clearTargetModel would return early
    // and leave the copy functions behind. dropTarget has no such check.
    connect(target, &QObject::destroyed, this, &LvMultiMonitorSync::dropTarget);

    LvMultiMonitorSync *targetSync = getMultiMonitorSyncModule(target);
    if (!targetSync) {
        qWarning().noquote() << "[LvMultiMonitorSync] can't find target monitor"
                             << target->modelName() + QStringLiteral(", serial Number: ")
                + target->serialNumber();
        return;
    }
    // A module follows only when both monitors name it in their schema, since each list holds just
    // the named ones.
    for (LvModelModuleInterface *source : std::as_const(targetSync->m_syncModules)) {
        const QString name = LvUtils::className(source);
        for (LvModelModuleInterface *destination : std::as_const(m_syncModules)) {
            if (LvUtils::className(destination) == name) {
                registerModuleProperty(source, destination);
                break;
            }
        }
    }
}

void LvMultiMonitorSync::clearTargetModel()
{
    if (!m_targetModel)
        return;
    // Removes every connection from the target to this object, the HDR lambda included because it
    // was made with this object as its context.
    disconnect(m_targetModel, nullptr, this, nullptr);
    dropTarget();
}

void LvMultiMonitorSync::dropTarget()
{
    // The connections of the target's modules to onLambdaProxy stay: with no copy functions
    // they forward nothing.
    m_targetModel = nullptr;
    m_proxyFunctions.clear();
}

LvMultiMonitorSync *LvMultiMonitorSync::getMultiMonitorSyncModule(LvMonitorModel *model) const
{
    if (!model)
        return nullptr;
    // A model without such a property returns an invalid QVariant, which becomes a null pointer
    // here.
    return model->property("multiMonitorSync").value<LvMultiMonitorSync *>();
}

void LvMultiMonitorSync::syncColorMode()
{
    if (!m_enabled || !m_targetModel)
        return;
    const LvVCPNode *mode = m_targetModel->colorMode();
    if (!mode)
        return;
    // This monitor's own node of that mode: the target's node goes with the target.
    monitorModel()->setColorMode(monitorModel()->getColorModeByName(mode->name()));
}

// The notify signals are known only at run time, as QMetaMethod values, and such a signal can be
// connected to a slot given the same way but not to a lambda. So all of them go to onLambdaProxy,
// and the table holds the function for each.
void LvMultiMonitorSync::registerModuleProperty(
    LvModelModuleInterface *source, LvModelModuleInterface *destination)
{
    if (!source || !destination)
        return;
    const QMetaObject *meta = metaObject();
    const int proxyIndex = meta->indexOfSlot("onLambdaProxy()");
    if (proxyIndex < 0) {
        qWarning().noquote() << "[LvMultiMonitorSync] Slot 'onLambdaProxy' not found!";
        return;
    }
    const QMetaMethod proxy = meta->method(proxyIndex);
    const QMetaMethod senderDestroyed = meta->method(meta->indexOfSlot("onSenderDestroyed()"));
    connect(source, QMetaMethod::fromSignal(&QObject::destroyed), this, senderDestroyed,
        Qt::UniqueConnection);

    // Only what the module's own class declares: the module base's switches stay per monitor.
    const QMetaObject *sourceMeta = source->metaObject();
    for (int i = sourceMeta->propertyOffset(); i < sourceMeta->propertyCount(); ++i) {
        const QMetaProperty property = sourceMeta->property(i);
        if (!property.hasNotifySignal() || !property.isReadable() || !property.isWritable())
            continue;
        if (isRejectProperty(destination, QString::fromLatin1(property.name())))
            continue;
        // The table has one entry per signal, so each followed property needs a notify signal of
        // its own.
        m_proxyFunctions[source][property.notifySignalIndex()] =
            [this, source, destination, property] { syncProperty(source, destination, property); };
        // A connection may remain from an earlier time with the same target. Keeping it unique
        // means one copy per change after the target is set again.
        connect(source, property.notifySignal(), this, proxy, Qt::UniqueConnection);
    }
}

bool LvMultiMonitorSync::isRejectProperty(LvModelModuleInterface *module, const QString &name) const
{
    // Brightness sync keeps each monitor's brightness.
    return LvUtils::className(module) == QLatin1String("LvBrightness")
        && name == QLatin1String("displayBrightness");
}

void LvMultiMonitorSync::syncProperty(LvModelModuleInterface *source,
    LvModelModuleInterface *destination, const QMetaProperty &property)
{
    if (!source || !destination)
        return;
    const QVariant value = convertVariant(property, property.read(source));
    if (!value.isValid())
        return;
    qInfo().noquote() << "[LvMultiMonitorSync] send Property" << property.name() << "changed to"
                      << value;
    // The mark is up only during the write, so the change is reported as caused by another
    // function. Left on, it would also label later changes made by the user.
    destination->setOtherFunctionTrigger(true);
    destination->setProperty(property.name(), value);
    destination->setOtherFunctionTrigger(false);
}

QVariant LvMultiMonitorSync::convertVariant(const QMetaProperty &property, const QVariant &value)
{
    // This comes before the switch because an enumeration has a type id of its own and would not
    // match Int.
    if (property.isEnumType())
        return value.toInt();
    switch (property.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
        return value.toInt();
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    default:
        break;
    }
    // A QUrl ends here as its text, while a QList<int> goes on to the stream.
    if (value.canConvert<QString>())
        return value.toString();
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << value;
    return bytes;
}

void LvMultiMonitorSync::onLambdaProxy()
{
    QObject *source = sender();
    // The same numbering as notifySignalIndex(), which makes it the key into the table. It is -1
    // when the slot was not called through a signal.
    const int index = senderSignalIndex();
    if (!source || index == -1)
        return;
    const auto functions = m_proxyFunctions.constFind(source);
    if (functions == m_proxyFunctions.cend())
        return;
    const auto function = functions->constFind(index);
    if (function == functions->cend())
        return;
    // A copy: the write may reach code that changes the table.
    const std::function<void()> copy = *function;
    copy();
}

void LvMultiMonitorSync::onSenderDestroyed()
{
    // The pointer serves only as a key, as the object is being destroyed. Without the removal, a
    // new object at the same address could find the old functions.
    m_proxyFunctions.remove(sender());
}
