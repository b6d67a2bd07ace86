/*
 * Carries setter writes that had not reached the monitor when a model ended over to the next
 * start. The ending side folds the kept writes into one record per module property, holding the
 * value the monitor had and the values asked for, and stores the records in the module's settings.
 * At the next start the module's sync runs first; the read counters before and after it show which
 * properties were really read. Each record is then dropped, kept for a later sync, or applied
 * through the property's setter. One mutex guards the changes to stored records and the set of
 * properties already decided in this start.
 */
#include "lvunwrittenvalues.h"

#include "lvmodelmoduleinterface.h"
#include "lvmonitormodel.h"
#include "monitorinfo.h"
#include "xdispatch.h"

#include <QDebug>
#include <QHash>
#include <QMetaObject>
#include <QMetaProperty>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// One setting per module: a map from a property's path to its record, itself a map.
const QString RecordsKey = QStringLiteral("Unwritten/values");
// Records of an older layout: one list of values for the whole module.
const QString OldHeldKey = QStringLiteral("Unwritten/held");
// syncAndRestore removes both older settings without restoring anything from them.
const QString OldAskedKey = QStringLiteral("Unwritten/asked");

// A record is read, changed and written back from the queue and the modules' thread.
QMutex &recordsMutex()
{
    static QMutex mutex;
    return mutex;
}

// Admits only types that plainText and valueOfText can carry to text and back. A type added here
// needs its case in valueOfText too, or the default there accepts any text for it.
bool isPlainType(const QMetaType &type)
{
    // An enumeration has a type id of its own, which the switch below would not match.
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

// A value of `property` as text: an enumeration by its number, as a write carries it.
QString plainText(const QMetaProperty &property, QVariant value)
{
    if (property.isEnumType())
        return QString::number(value.toInt());
    // A write may carry another type than the property has. The integer 1 for a bool property
    // becomes "true" here; left as "1" it would not equal the text read from the property, and
    // valueOfText would refuse it.
    if (value.metaType() != property.metaType())
        value.convert(property.metaType());
    return value.toString();
}

// A record's text as a value of `property`; false when it is none (not a number, an enumeration
// with no such value, a truth value other than "true" or "false").
bool valueOfText(const QMetaProperty &property, const QString &text, QVariant &value)
{
    bool ok = false;
    if (property.isEnumType()) {
        const int number = text.toInt(&ok);
        value = number;
        // A combination of flags need not have a key of its own, so any number passes for a flag
        // type. A plain enumeration must know the number.
        return ok && (property.isFlagType() || property.enumerator().valueToKey(number));
    }
    switch (property.metaType().id()) {
    case QMetaType::Bool:
        value = text == QLatin1String("true");
        // "true" passes by the value just set and "false" by the comparison; "1" or an empty text
        // gives false.
        return value.toBool() || text == QLatin1String("false");
    case QMetaType::Int:
        value = text.toInt(&ok);
        return ok;
    case QMetaType::UInt:
        value = text.toUInt(&ok);
        return ok;
    case QMetaType::LongLong:
        value = text.toLongLong(&ok);
        return ok;
    case QMetaType::ULongLong:
        value = text.toULongLong(&ok);
        return ok;
    case QMetaType::Double:
        value = text.toDouble(&ok);
        return ok && std::isfinite(value.toDouble());
    default:
        value = text;
        return true;
    }
}

// A module's property that a record names: "name", or "child.name" for an object the module
// hands out as its property "child" (an on-screen-menu option).
struct Found
{
    // Null marks a miss. Callers test this field, since propertyAt fills in the path even when
    // nothing was found.
    QObject *owner = nullptr;
    QMetaProperty property;
    QString path;
};

// A property must be readable, to compare it with the record, and writable, to set it again; one
// that fails either test or has no plain type counts as not found.
Found findProperty(QObject *owner, const QByteArray &name)
{
    const int index = owner->metaObject()->indexOfProperty(name.constData());
    if (index < 0)
        return {};
    const QMetaProperty property = owner->metaObject()->property(index);
    if (!property.isReadable() || !property.isWritable() || !isPlainType(property.metaType()))
        return {};
    return {owner, property, QString::fromLatin1(name)};
}

// The property that a setter's write of `key` sets: "setLevel" sets "level", an option's
// "<name> setState" its "state".
Found propertyOfWrite(LvModelModuleInterface *module, QObject *owner, const QString &key)
{
    // The last word of the key is the setter: "setLevel" stays whole, "contrast setState" gives
    // "setState".
    QString name = key.section(u' ', -1);
    // The size check keeps a bare "set" out, which would leave no first letter to lower below.
    if (!name.startsWith(QLatin1String("set")) || name.size() < 4)
        return {};
    name = name.mid(3);
    name[0] = name.at(0).toLower();
    Found found = findProperty(owner, name.toLatin1());
    if (!found.owner || owner == module)
        return found;
    // The owner is an object of the module, so its property name alone could not be found again at
    // the next start. The property that hands out this very object gives the first half of the
    // path, as in "child.state".
    const QMetaObject *meta = module->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty child = meta->property(i);
        if (!child.metaType().flags().testFlag(QMetaType::PointerToQObject))
            continue;
        if (child.read(module).value<QObject *>() == owner) {
            found.path = QString::fromLatin1(child.name()) + u'.' + found.path;
            return found;
        }
    }
    // No property hands the object out, so no path would lead back to it: the write cannot be
    // recorded.
    return {};
}

// The way back from a stored path to a live property, the reverse of propertyOfWrite. One part is
// looked up on the module and two parts through a child object; a path with more parts gives
// nothing.
Found propertyAt(LvModelModuleInterface *module, const QString &path)
{
    const QStringList parts = path.split(u'.');
    if (parts.size() == 1)
        return findProperty(module, parts.at(0).toLatin1());
    if (parts.size() != 2)
        return {};
    auto *child = module->property(parts.at(0).toLatin1().constData()).value<QObject *>();
    if (!child)
        return {};
    // findProperty knows only the last part, so the full path is put back.
    Found found = findProperty(child, parts.at(1).toLatin1());
    found.path = path;
    return found;
}

// Binds the property to functions that work on text, so that restore can compare, check and set a
// value without knowing its type.
LvUnwrittenValues::Target targetOf(LvModelModuleInterface *module, const Found &found)
{
    LvUnwrittenValues::Target target;
    target.owner = found.owner;
    // The functions may run later from a queue, so they hold a guarded pointer: with the owner
    // gone, read gives an empty text and set does nothing.
    QPointer<QObject> owner = found.owner;
    const QMetaProperty property = found.property;
    target.read = [owner, property] {
        return owner ? plainText(property, property.read(owner)) : QString();
    };
    target.text = [property](const QVariant &value) { return plainText(property, value); };
    target.scale = [module, path = found.path](
                       const QString &value) { return module->monitorScale(path, value); };
    target.set = [owner, property](const QString &text) {
        if (!owner)
            return;
        // Reverses plainText: an enumeration goes back from its number, another type by conversion
        // from the text.
        QVariant value = property.isEnumType() ? QVariant(text.toInt()) : QVariant(text);
        if (!property.isEnumType())
            value.convert(property.metaType());
        property.write(owner, value);
    };
    // Two checks in turn: the text must parse as the property's type, then the module must accept
    // the value for this path.
    target.valid = [module, property, path = found.path](const QString &text) {
        QVariant value;
        return valueOfText(property, text, value) && module->isValidValue(path, value);
    };
    return target;
}

QVariantMap records(LvModelModuleInterface *module)
{
    return module->moduleSetting(RecordsKey).toMap();
}

// Per module of this start: the properties whose record a sync that read them has decided.
// Under recordsMutex.
QHash<const QObject *, QSet<QString>> &decidedPaths()
{
    static QHash<const QObject *, QSet<QString>> decided;
    return decided;
}

void markDecided(LvModelModuleInterface *module, const QString &path)
{
    QMutexLocker lock(&recordsMutex());
    auto it = decidedPaths().find(module);
    if (it == decidedPaths().end()) {
        // The cleanup is connected only with the module's first entry, so once per module. Without
        // it, a later module at the same address would inherit the decided paths of this one. The
        // pointer serves as a key only and is not followed once the module is being destroyed.
        it = decidedPaths().insert(module, {});
        const QObject *key = module;
        QObject::connect(module, &QObject::destroyed, module, [key] {
            QMutexLocker lock(&recordsMutex());
            decidedPaths().remove(key);
        });
    }
    it->insert(path);
}

// Reads the records afresh under the lock and takes out one path, so records of other properties
// changed in the meantime survive. Removing the last one removes the whole setting.
void forgetRecord(LvModelModuleInterface *module, const QString &path)
{
    QMutexLocker lock(&recordsMutex());
    QVariantMap all = records(module);
    if (!all.remove(path))
        return;
    if (all.isEmpty())
        module->removeModuleSetting(RecordsKey);
    else
        module->setModuleSetting(RecordsKey, all);
}

} // namespace

QVariantMap LvUnwrittenValues::Record::toMap() const
{
    return {{QStringLiteral("key"), key}, {QStringLiteral("held"), held},
        {QStringLiteral("heldScale"), heldScale}, {QStringLiteral("asked"), asked},
        {QStringLiteral("askedScale"), askedScale}};
}

// A missing field becomes an empty value. A map without "asked" thus gives an empty list, which
// restore drops.
LvUnwrittenValues::Record LvUnwrittenValues::Record::fromMap(const QVariant &map)
{
    const QVariantMap m = map.toMap();
    Record record;
    record.key = m.value(QStringLiteral("key")).toString();
    record.held = m.value(QStringLiteral("held")).toString();
    record.heldScale = m.value(QStringLiteral("heldScale")).toString();
    record.asked = m.value(QStringLiteral("asked")).toStringList();
    record.askedScale = m.value(QStringLiteral("askedScale")).toStringList();
    return record;
}

// Tells whether a record can be tied to this very monitor. The serial number must exist, differ
// from the system's monitor id, and not be shared: an index of 0 or more among models with the
// same serial number already rules it out.
bool LvUnwrittenValues::singlesOut(const LvMonitorModel *model)
{
    // Without a serial number of its own the monitor goes by its connector, which another
    // monitor may take.
    const QString serial = model->serialNumber();
    const MonitorInfoPtr info = model->handler();
    return !serial.isEmpty() && (!info || serial != info->osMonitorID())
        && model->indexInSameSerialNumberModels() < 0;
}

// Checks only the container's type; the contents are judged in restore. Both types are accepted
// because toMap reads either.
bool LvUnwrittenValues::isRecord(const QVariant &stored)
{
    const QMetaType type = stored.metaType();
    return type == QMetaType::fromType<QVariantMap>()
        || type == QMetaType::fromType<QVariantHash>();
}

void LvUnwrittenValues::logInvalid(const QString &name, const QString &what)
{
    qInfo().noquote() << "[LvMonitorModel] not a valid record, removed:" << name << what;
}

// Folds the writes in their order, so the last value asked for a property ends up last in its
// list. With 40 held and writes of 50 and then 60, the record has held "40" and asked "50", "60".
void LvUnwrittenValues::remember(LvMonitorModel *model, const QList<LvWriteQueue::Kept> &kept)
{
    struct Pending
    {
        LvModelModuleInterface *module = nullptr;
        Target target;
        Record record;
    };
    QHash<QPair<LvModelModuleInterface *, QString>, Pending> pending;
    QList<QPair<LvModelModuleInterface *, QString>> order;
    for (const LvWriteQueue::Kept &write : kept) {
        // A write of the model itself belongs to no module, so there is no module setting to put
        // it in.
        if (!write.owner || write.owner == model)
            continue;
        // The owner is either the module or an object whose parent is the module, such as an
        // on-screen-menu option.
        auto *module = qobject_cast<LvModelModuleInterface *>(write.owner);
        if (!module)
            module = qobject_cast<LvModelModuleInterface *>(write.owner->parent());
        const Found found = module ? propertyOfWrite(module, write.owner, write.key) : Found();
        if (!found.owner) {
            qInfo().noquote() << "[LvMonitorModel] not kept for the next start:" << write.key
                              << write.value.toString() << model->modelName();
            continue;
        }
        const QPair<LvModelModuleInterface *, QString> id{module, found.path};
        auto it = pending.find(id);
        if (it == pending.end()) {
            Pending entry{module, targetOf(module, found), {}};
            // The property still holds what the monitor took last: a kept value changes the
            // setting only.
            entry.record.key = write.key;
            entry.record.held = entry.target.read();
            entry.record.heldScale = entry.target.scale(entry.record.held);
            it = pending.insert(id, entry);
            order << id;
        }
        // Earlier values are kept as well: one of them may have reached the monitor, and restore
        // must then not take it for a change made on the monitor.
        const QString value = it->target.text(write.value);
        it->record.asked << value;
        it->record.askedScale << it->target.scale(value);
    }
    QMutexLocker lock(&recordsMutex());
    // Each module's map is read once and written once. Its records for other properties stay,
    // while a record with the same path is replaced.
    QHash<LvModelModuleInterface *, QVariantMap> changed;
    for (const auto &id : std::as_const(order)) {
        const Pending &entry = pending.value(id);
        auto it = changed.find(entry.module);
        if (it == changed.end())
            it = changed.insert(entry.module, records(entry.module));
        qInfo().noquote() << "[LvMonitorModel] not written at the end, for the next start:"
                          << entry.module->settingSection() + u'.' + id.second
                          << entry.record.asked.join(u',') << "held" << entry.record.held
                          << model->modelName();
        it->insert(id.second, entry.record.toMap());
    }
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        if (it.value().isEmpty())
            it.key()->removeModuleSetting(RecordsKey);
        else
            it.key()->setModuleSetting(RecordsKey, it.value());
    }
}

// Must wrap the sync rather than follow it: the read counters are taken before it and compared
// after it. The sync runs exactly once on either path.
void LvUnwrittenValues::syncAndRestore(
    LvModelModuleInterface *module, const std::function<bool()> &sync)
{
    if (module->hasModuleSetting(OldHeldKey) || module->hasModuleSetting(OldAskedKey)) {
        module->removeModuleSetting(OldHeldKey);
        module->removeModuleSetting(OldAskedKey);
    }
    if (const QVariant stored = module->moduleSetting(RecordsKey);
        stored.isValid() && !isRecord(stored)) {
        logInvalid(module->settingSection(), stored.toString());
        QMutexLocker lock(&recordsMutex());
        module->removeModuleSetting(RecordsKey);
    }
    QVariantMap all = records(module);
    QSet<QString> decided;
    {
        QMutexLocker lock(&recordsMutex());
        decided = decidedPaths().value(module);
    }
    // A decided record may still be stored while its write is under way. Leaving it out here keeps
    // a later sync in this start from judging it again.
    for (const QString &path : std::as_const(decided))
        all.remove(path);
    if (all.isEmpty()) {
        sync();
        return;
    }
    LvMonitorModel *model = module->monitorModel();
    // What the sync read, per property: each of its codes, else the whole module.
    QHash<QString, Target> targets;
    // For each path, its monitor codes with the number of successful reads before the sync.
    QHash<QString, QList<QPair<int, quint64>>> codeReads;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        const Found found = propertyAt(module, it.key());
        // The module no longer has such a property; without a target, the record is forgotten
        // after the sync.
        if (!found.owner)
            continue;
        targets.insert(it.key(), targetOf(module, found));
        QList<QPair<int, quint64>> &reads = codeReads[it.key()];
        for (const int code : module->monitorCodes(it.key()))
            reads.append({code, model->succeededReads(code)});
    }
    const quint64 failedBefore = model->failedReads();
    const quint64 readsBefore = model->succeededReads();
    const bool whole = sync();
    // The fallback for a property without codes: the sync reported success, no read failed and at
    // least one succeeded. With successes going from 10 to 12, failures staying at 3 count as
    // read, but failures going from 3 to 4 do not.
    const bool moduleRead
        = whole && model->failedReads() == failedBefore && model->succeededReads() != readsBefore;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        const QString path = it.key();
        const auto forget = [module, path] { forgetRecord(module, path); };
        if (!isRecord(it.value())) {
            logInvalid(module->settingSection() + u'.' + path, it.value().toString());
            forget();
            continue;
        }
        if (!targets.contains(path)) {
            forget();
            continue;
        }
        const QList<QPair<int, quint64>> reads = codeReads.value(path);
        // With codes, each of them must have gained a successful read. If only one of two was
        // read, the property counts as unread.
        bool read = reads.isEmpty() ? moduleRead : true;
        for (const auto &[code, before] : reads)
            read = read && model->succeededReads(code) != before;
        // Marked before restore, which may only queue its write. An unread property stays
        // unmarked, so the next sync tries its record again.
        if (read)
            markDecided(module, path);
        restore(model, module->settingSection() + u'.' + path, targets.value(path),
            Record::fromMap(it.value()), read, forget);
    }
}

// Decides about one record. Damaged records and values set in this session come first, then
// whether the property was read, and last what the monitor shows now. Changes to the property are
// queued to its owner's thread, where the conditions are checked once more.
void LvUnwrittenValues::restore(LvMonitorModel *model, const QString &name, const Target &target,
    const Record &record, bool read, const std::function<void()> &forget)
{
    if (record.asked.isEmpty()) {
        forget();
        return;
    }
    // Edited by hand or damaged: nothing is written from it.
    if (target.valid) {
        // One bad value rejects the whole record, the held one included, since that may be set
        // too.
        const bool valid = std::all_of(record.asked.cbegin(), record.asked.cend(), target.valid)
            && target.valid(record.held);
        if (!valid) {
            logInvalid(name, record.asked.join(u',') + QLatin1String(" held ") + record.held);
            forget();
            return;
        }
    }
    // The newest value is the one to set; the earlier ones serve only for the comparison below.
    const QString asked = record.asked.constLast();
    // Any value the user set in this session wins, also one equal to the monitor's.
    const auto chosen = [model, name, target, record, asked, forget] {
        // The count covers this owner and key, so a write to another property does not discard the
        // record.
        if (model->askedWrites(target.owner, record.key) == 0)
            return false;
        qInfo().noquote() << "[LvMonitorModel] set in this session, not set again:" << name
                          << asked;
        forget();
        return true;
    };
    if (chosen())
        return;
    // The modules' thread.
    const auto toldApart = [model, name, asked, forget] {
        if (singlesOut(model))
            return true;
        qInfo().noquote() << "[LvMonitorModel] not set again, the monitor is not told apart by its"
                          << "serial number:" << name << asked;
        forget();
        return false;
    };
    QObject *owner = target.owner;
    if (!read) {
        // Kept for a sync that reads the property; meanwhile it shows what the monitor held.
        QMetaObject::invokeMethod(
            owner,
            [model, name, target, record, asked, forget, chosen, toldApart] {
                // The user may have set a value between the queueing and this call, so that is
                // asked again here. If the property already shows the held value, there is nothing
                // to change.
                if (!toldApart() || chosen() || target.read() == record.held)
                    return;
                qInfo().noquote() << "[LvMonitorModel] not read, kept:" << name << asked << "shows"
                                  << record.held;
                model->takeValue(
                    target.owner, record.key, [&target, &record] { target.set(record.held); });
            },
            Qt::QueuedConnection);
        return;
    }
    const QString now = target.read();
    // The monitor already has the value asked for, so the record has done its work.
    if (now == asked) {
        forget();
        return;
    }
    const QString nowScale = target.scale(now);
    // Compared on the monitor's scale, the monitor must still have the held value or one of those
    // asked for. With 40 held and 50 and 60 asked, a reading of 50 means that the first write got
    // through, so 60 is still set; a reading of 70 means a change made elsewhere, which wins.
    if (nowScale != record.heldScale && !record.askedScale.contains(nowScale)) {
        qInfo().noquote() << "[LvMonitorModel] changed on the monitor since the end, kept:" << name
                          << now;
        forget();
        return;
    }
    QMetaObject::invokeMethod(
        owner,
        [model, name, target, record, asked, forget, chosen, toldApart] {
            if (!toldApart() || chosen())
                return;
            qInfo().noquote() << "[LvMonitorModel] writes what the end left unwritten:" << name
                              << asked;
            target.set(asked);
            // Taken after the set, so any write it asked for is already counted and only a later
            // one makes the number differ.
            const quint64 writes = model->askedWrites(target.owner, record.key);
            // The record goes once the value reached the monitor, or the user asked another.
            model->dispatch()->post(
                nullptr, QString(), [model, target, record, asked, forget, writes] {
                    // If neither holds, the record stays stored for the next start; as the path is
                    // marked decided, no later sync in this start repeats the attempt.
                    if (target.read() == asked
                        || model->askedWrites(target.owner, record.key) != writes)
                        forget();
                });
        },
        Qt::QueuedConnection);
}
