#pragma once

#include "lvactioninterface.h"
#include "lvshared_export.h"

#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>

class LvModuleActionPrivate;

/*
 * An action that, when triggered, writes a stored set of property values onto its module (a
 * colour mode for the picture module, a volume level for the audio module). Each property is
 * also kept in the action's settings under its name, beside the "active" flag.
 *
 * Threads: the thread its module lives on (the main thread); the module's setters queue the
 * hardware work themselves.
 */
class LVSHARED_EXPORT LvModuleAction : public LvActionInterface
{
    Q_OBJECT

public:
    // The title is the module's family (moduleToTitle).
    LvModuleAction(ActionType type, LvModelModuleInterface *module);
    ~LvModuleAction() override;

    // The ActionTitle key that the module's class name names after its "Lv" prefix, else
    // Unknown (also for a null module).
    static ActionTitle moduleToTitle(LvModelModuleInterface *module);
    // This action's class name without its "Lv" prefix ("ModuleAction", "FlowAction", ...);
    // empty when the name has no such prefix.
    QString settingSection() const;
    // settingSection(), looked up at each call.
    QString settingGroup() const override;

    // An empty name or a null value does nothing; else the value replaces any earlier one of
    // that name and is written as the action setting of that name.
    void addActionProperty(const QString &name, const QVariant &value);
    // The stored value; invalid when none is stored.
    Q_INVOKABLE QVariant actionProperty(const QString &name) const;
    QSet<QString> actionProperties() const;

    // Writes every stored property onto the module, each marked as a change by another
    // function. True without properties; false when a value has no type or a write failed (the
    // other writes still run).
    virtual bool doAction();
    // An inactive action does nothing and gives false; else doAction().
    bool trigger();

private:
    Q_DISABLE_COPY_MOVE(LvModuleAction)
    std::unique_ptr<LvModuleActionPrivate> const d;
};
