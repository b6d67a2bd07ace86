/*
 * Keeps a set of named values and writes them onto a module's properties through Qt's meta-object
 * system. addActionProperty fills the set and passes each value on to the action's settings;
 * trigger checks the active flag, then lets doAction write the whole set. The class names of the
 * module and of the action supply the title and the settings group, both through one prefix match.
 */
#include "lvmoduleaction.h"

#include "lvmodelmoduleinterface.h"

#include <QDebug>
#include <QHash>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QRegularExpression>

class LvModuleActionPrivate
{
public:
    QHash<QString, QVariant> properties;
};

namespace {

// "LvBrightness" gives "Brightness"; a name without the prefix gives an empty text.
QString nameWithoutPrefix(const QObject *object)
{
    static const QRegularExpression pattern(QStringLiteral("^Lv([A-Z].*)$"));
    const QRegularExpressionMatch match
        = pattern.match(QLatin1String(object->metaObject()->className()));
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

LvModuleAction::LvModuleAction(ActionType type, LvModelModuleInterface *module)
    : LvActionInterface(type, module), d(std::make_unique<LvModuleActionPrivate>())
{
    setTitle(moduleToTitle(module));
}

LvModuleAction::~LvModuleAction() = default;

LvActionInterface::ActionTitle LvModuleAction::moduleToTitle(LvModelModuleInterface *module)
{
    if (!module)
        return Unknown;
    const QString key = nameWithoutPrefix(module);
    if (key.isEmpty())
        return Unknown;
    // keyToValue also returns a number for an unknown key (-1), so the flag and not the value
    // decides.
    bool found = false;
    const int value = QMetaEnum::fromType<ActionTitle>().keyToValue(key.toLatin1(), &found);
    return found ? ActionTitle(value) : Unknown;
}

QString LvModuleAction::settingSection() const
{
    // metaObject() is virtual: a subclass gets its own name here, but during this class's
    // constructor the name is still that of LvModuleAction.
    return nameWithoutPrefix(this);
}

QString LvModuleAction::settingGroup() const
{
    return settingSection();
}

void LvModuleAction::addActionProperty(const QString &name, const QVariant &value)
{
    if (name.isEmpty() || value.isNull())
        return;
    qInfo().noquote() << "[LvModuleAction] addActionProperty:" << name << value;
    d->properties.insert(name, value);
    setActionSetting(name, value);
}

QVariant LvModuleAction::actionProperty(const QString &name) const
{
    return d->properties.value(name);
}

QSet<QString> LvModuleAction::actionProperties() const
{
    const QList<QString> names = d->properties.keys();
    return QSet<QString>(names.cbegin(), names.cend());
}

bool LvModuleAction::doAction()
{
    LvModelModuleInterface *target = module();
    bool result = true;
    // The hash has no fixed order, so the stored properties must not rely on one being written
    // before another.
    for (auto it = d->properties.cbegin(); it != d->properties.cend(); ++it) {
        // Testing the module inside the loop means that a null module fails only when there is
        // something to write.
        if (!it.value().metaType().isValid() || it.value().isNull() || !target) {
            result = false;
            continue;
        }
        // Written through the meta-object only: an undeclared name must not become a dynamic
        // property of the module.
        const QMetaObject *meta = target->metaObject();
        const int index = meta->indexOfProperty(it.key().toLocal8Bit().constData());
        // The mark lets the module's setter report the change as another function's.
        target->setOtherFunctionTrigger(true);
        // An undeclared name gives index -1 and skips the write; write itself gives false for a
        // read-only property or a value it can't convert.
        const bool written = index >= 0 && meta->property(index).write(target, it.value());
        target->setOtherFunctionTrigger(false);
        result = result && written;
    }
    return result;
}

bool LvModuleAction::trigger()
{
    if (!isActive())
        return false;
    qInfo().noquote() << "[LvModuleAction] trigger an active action" << title();
    return doAction();
}
