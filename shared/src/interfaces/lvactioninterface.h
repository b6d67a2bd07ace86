#pragma once

#include "lvshared_export.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

Q_MOC_INCLUDE("lvmodelmoduleinterface.h")

class LvActionInterfacePrivate;
class LvModelModuleInterface;

/*
 * The base of every action: something a feature module does to its monitor when a shortcut, a
 * flow or a focus mode asks. An action is a child of its module and keeps its own settings
 * inside the module's section of the monitor's settings, under its settingGroup(); an action
 * with an empty group (or without a module) keeps none.
 *
 * Threads: the thread its module lives on (the main thread).
 */
class LVSHARED_EXPORT LvActionInterface : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ActionTitle title READ title CONSTANT)
    Q_PROPERTY(LvModelModuleInterface *module READ module CONSTANT)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)

public:
    // The kind of action; not visible to QML.
    enum ActionType {
        ShortcutType = 1,
        FocusType = 2,
        FocusRestoreType = 3,
        FlowType = 4,
        FlowRestoreType = 5,
    };

    // The feature family of an action; QML picks a flow or focus action's editor by it and the
    // monitor model looks flow and focus actions up by it.
    enum ActionTitle {
        Unknown = 0,
        Input = 1,
        ColorMode = 2,
        Brightness = 3,
        Volume = 4,
        NightProtection = 5,
        EcoPrivacy = 6,
        ExtraCopyPaste = 7,
        LXPlus = 8,
        LowBlueLight = 9,
        LXSetting = 10,
        BackLight = 11,
        Flow = 12,
        KvmSwitch = 13,
    };
    Q_ENUM(ActionTitle)

    // The module becomes the parent; the title is Unknown and the action inactive until set.
    LvActionInterface(ActionType type, LvModelModuleInterface *module);
    ~LvActionInterface() override;

    ActionType actionType() const;
    LvModelModuleInterface *module() const;
    ActionTitle title() const;
    // Set once by a subclass constructor; no signal.
    void setTitle(ActionTitle title);
    bool isActive() const;
    // An unchanged flag does nothing; else it is stored, written as the setting "active" and
    // announced.
    void setActive(bool active);

    // Where the action's settings live inside its module's section; empty: nowhere.
    virtual QString settingGroup() const;

    // The action's settings: "<group>/<key>" handed to the module's setting of the same kind.
    // Without a module or group a write is dropped, a read gives the default, a test false and a
    // listing nothing. An empty key addresses the group itself: removing it removes every key
    // of the group, listing it lists the group's keys or sub-groups.
    void setActionSetting(const QString &key, const QVariant &value);
    QVariant actionSetting(const QString &key, const QVariant &defaultValue = QVariant()) const;
    bool hasActionSetting(const QString &key) const;
    void removeActionSetting(const QString &key);
    QStringList actionSettingChildKeys(const QString &key) const;
    QStringList actionSettingChildGroups(const QString &key) const;

Q_SIGNALS:
    void activeChanged();

private:
    Q_DISABLE_COPY_MOVE(LvActionInterface)
    // "<group>/<key>", or empty when the action keeps no settings.
    QString settingPath(const QString &key) const;

    std::unique_ptr<LvActionInterfacePrivate> const d;
};
