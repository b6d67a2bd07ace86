/*
 * Holds an action's fixed type and module together with its changeable title and active flag, and
 * passes its settings on to the module. Each settings method first asks settingPath() for the full
 * path, and an empty path means that nothing is stored. The path depends on the virtual
 * settingGroup(), so a subclass decides where its settings live.
 */
#include "lvactioninterface.h"

#include "lvmodelmoduleinterface.h"

class LvActionInterfacePrivate
{
public:
    LvActionInterfacePrivate(LvActionInterface::ActionType type, LvModelModuleInterface *module)
        : type(type), module(module)
    { }

    const LvActionInterface::ActionType type;
    LvModelModuleInterface *const module;
    LvActionInterface::ActionTitle title = LvActionInterface::Unknown;
    bool active = false;
};

LvActionInterface::LvActionInterface(ActionType type, LvModelModuleInterface *module)
    : QObject(module), d(std::make_unique<LvActionInterfacePrivate>(type, module))
{ }

LvActionInterface::~LvActionInterface() = default;

LvActionInterface::ActionType LvActionInterface::actionType() const
{
    return d->type;
}

LvModelModuleInterface *LvActionInterface::module() const
{
    return d->module;
}

LvActionInterface::ActionTitle LvActionInterface::title() const
{
    return d->title;
}

void LvActionInterface::setTitle(ActionTitle title)
{
    d->title = title;
}

bool LvActionInterface::isActive() const
{
    return d->active;
}

// The flag is stored and written before the signal goes out, so a slot that reads isActive() or
// the setting sees the new value.
void LvActionInterface::setActive(bool active)
{
    if (active == d->active)
        return;
    d->active = active;
    setActionSetting(QStringLiteral("active"), active);
    Q_EMIT activeChanged();
}

// During this class's own constructor a virtual call ends here, so a subclass's group takes effect
// only once that subclass is being constructed.
QString LvActionInterface::settingGroup() const
{
    return QString();
}

// With the group "FlowAction/7" the key "active" gives "FlowAction/7/active". Both parts are
// filled in by one arg() call, so a "%1" inside the group is not replaced by the key.
QString LvActionInterface::settingPath(const QString &key) const
{
    const QString group = settingGroup();
    if (!d->module || group.isEmpty())
        return QString();
    // An empty key ends the path in "/", which the settings store drops: the group itself.
    return QStringLiteral("%1/%2").arg(group, key);
}

// A path that isn't empty implies a module, which is why the settings methods from here on use the
// module without a null check.
void LvActionInterface::setActionSetting(const QString &key, const QVariant &value)
{
    const QString path = settingPath(key);
    if (!path.isEmpty())
        d->module->setModuleSetting(path, value);
}

QVariant LvActionInterface::actionSetting(const QString &key, const QVariant &defaultValue) const
{
    const QString path = settingPath(key);
    return path.isEmpty() ? defaultValue : d->module->moduleSetting(path, defaultValue);
}

bool LvActionInterface::hasActionSetting(const QString &key) const
{
    const QString path = settingPath(key);
    return !path.isEmpty() && d->module->hasModuleSetting(path);
}

void LvActionInterface::removeActionSetting(const QString &key)
{
    const QString path = settingPath(key);
    if (!path.isEmpty())
        d->module->removeModuleSetting(path);
}

QStringList LvActionInterface::actionSettingChildKeys(const QString &key) const
{
    const QString path = settingPath(key);
    return path.isEmpty() ? QStringList() : d->module->moduleChildKeys(path);
}

QStringList LvActionInterface::actionSettingChildGroups(const QString &key) const
{
    const QString path = settingPath(key);
    return path.isEmpty() ? QStringList() : d->module->moduleChildGroups(path);
}
