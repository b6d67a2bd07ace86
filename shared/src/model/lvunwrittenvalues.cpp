#include "lvunwrittenvalues.h"

#include "lvmodelmoduleinterface.h"
#include "lvmonitormodel.h"

#include <QDebug>
#include <QHash>
#include <QMetaObject>
#include <QMetaProperty>
#include <QSet>
#include <QVariantMap>

namespace {

const QString HeldKey = QStringLiteral("Unwritten/held");
const QString AskedKey = QStringLiteral("Unwritten/asked");

// A value as its text, and as its number when it has one: a write may carry an enumeration's
// number where its property gives the name.
QStringList texts(const QVariant &value)
{
    QStringList out{value.toString()};
    bool ok = false;
    const int number = value.toInt(&ok);
    if (ok && !out.contains(QString::number(number)))
        out << QString::number(number);
    return out;
}

bool isPlainValue(const QVariant &value)
{
    const QMetaType type = value.metaType();
    if (type.flags().testFlag(QMetaType::IsEnumeration))
        return true;
    switch (type.id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
        return true;
    default:
        return false;
    }
}

// The module's own writable properties that hold plain values.
QVariantMap properties(const LvModelModuleInterface *module)
{
    QVariantMap out;
    const QMetaObject *meta = module->metaObject();
    for (int i = LvModelModuleInterface::staticMetaObject.propertyCount();
         i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isWritable())
            continue;
        const QVariant value = property.read(module);
        if (isPlainValue(value))
            out.insert(QString::fromLatin1(property.name()), value);
    }
    return out;
}

} // namespace

void LvUnwrittenValues::remember(const QList<LvWriteQueue::Kept> &kept)
{
    QHash<LvModelModuleInterface *, QStringList> asked;
    QList<LvModelModuleInterface *> order;
    for (const LvWriteQueue::Kept &write : kept) {
        auto *module = qobject_cast<LvModelModuleInterface *>(write.owner);
        if (!module)
            continue;
        if (!asked.contains(module))
            order << module;
        asked[module] << texts(write.value);
    }
    for (LvModelModuleInterface *module : std::as_const(order)) {
        // The members still hold what the monitor took last: a kept value changes the setting only.
        QVariantMap held;
        const QVariantMap now = properties(module);
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            held.insert(it.key(), it.value().toString());
        qInfo().noquote() << "[LvMonitorModel] not written at the end, for the next start:"
                          << module->settingSection() << asked.value(module).join(u',')
                          << module->monitorModel()->modelName();
        module->setModuleSetting(HeldKey, held);
        module->setModuleSetting(AskedKey, asked.value(module));
    }
}

void LvUnwrittenValues::syncAndRestore(
    LvModelModuleInterface *module, const std::function<void()> &sync)
{
    const QVariantMap held = module->moduleSetting(HeldKey).toMap();
    if (held.isEmpty()) {
        sync();
        return;
    }
    const QStringList asked = module->moduleSetting(AskedKey).toStringList();
    const QVariantMap loaded = properties(module);
    sync();
    const QVariantMap read = properties(module);
    module->removeModuleSetting(HeldKey);
    module->removeModuleSetting(AskedKey);
    const QSet<QString> askedTexts(asked.cbegin(), asked.cend());
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        const QVariant value = loaded.value(it.key());
        const QString heldText = it.value().toString();
        const QVariant now = read.value(it.key());
        // Asked back to what the monitor held, while a write of another value was on the bus:
        // that write may have landed, so only a monitor that still holds it is left alone.
        if (!value.isValid() || now.toString() == value.toString())
            continue;
        const QStringList valueTexts = texts(value);
        if (!QSet<QString>(valueTexts.cbegin(), valueTexts.cend()).intersects(askedTexts))
            continue;
        const QString name = module->settingSection() + u'.' + it.key();
        // A write that was on the bus when the end cut it may have landed: its value is ours too.
        const QStringList nowTexts = texts(now);
        if (now.toString() != heldText
            && !QSet<QString>(nowTexts.cbegin(), nowTexts.cend()).intersects(askedTexts)) {
            qInfo().noquote() << "[LvMonitorModel] changed on the monitor since the end, kept:"
                              << name << now.toString();
            continue;
        }
        qInfo().noquote() << "[LvMonitorModel] writes what the end left unwritten:" << name
                          << value.toString();
        QMetaObject::invokeMethod(
            module,
            [module, property = it.key().toLatin1(), value] {
                module->setProperty(property.constData(), value);
            },
            Qt::QueuedConnection);
    }
}
