#pragma once

// What the action tests share: small feature modules whose class names give their families and
// sections, and a maker for each kind of action.

#include "lvactioninterface.h"
#include "lvflowaction.h"
#include "lvflowrestoreaction.h"
#include "lvfocusaction.h"
#include "lvfocusrestoreaction.h"
#include "lvmodelmoduleinterface.h"
#include "lvmoduleaction.h"
#include "lvmonitormodel.h"
#include "sealedsettings.h"

#include <QStringList>

// A module with two writable properties; each setter call is recorded with whether the module
// was marked as changed by another function at that moment.
class TestModule : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(int level READ level WRITE setLevel)
    Q_PROPERTY(QString mode READ mode WRITE setMode)

public:
    using LvModelModuleInterface::LvModelModuleInterface;

    void readSchemaExt(const QByteArray &) override { }
    void syncAtBeginning() override { }
    LvSyncTasks *syncPeriodically() override { return nullptr; }
    void loadSettings() override { }
    void applyValues() override { }

    int level() const { return m_level; }
    void setLevel(int level)
    {
        m_level = level;
        record(QStringLiteral("level=%1").arg(level));
    }
    QString mode() const { return m_mode; }
    void setMode(const QString &mode)
    {
        m_mode = mode;
        record(QStringLiteral("mode=") + mode);
    }

    // "level=40:other" or "level=40:user", in call order.
    QStringList writes;

private:
    void record(const QString &write)
    {
        const bool other = monitorModel()->isOtherFunctionTrigger(this);
        writes << write + (other ? QStringLiteral(":other") : QStringLiteral(":user"));
    }

    int m_level = 0;
    QString m_mode;
};

class LvNightProtection : public TestModule
{
    Q_OBJECT
public:
    using TestModule::TestModule;
};

class LvInputSource : public TestModule
{
    Q_OBJECT
public:
    using TestModule::TestModule;
};

// No "Lv" prefix: no family, and an empty section.
class NightGuard : public TestModule
{
    Q_OBJECT
public:
    using TestModule::TestModule;
};

// One of the modules above by class name; null for any other name.
inline TestModule *makeModule(const QString &className, LvMonitorModel *model)
{
    if (className == QLatin1String("LvNightProtection"))
        return new LvNightProtection(model);
    if (className == QLatin1String("LvInputSource"))
        return new LvInputSource(model);
    if (className == QLatin1String("NightGuard"))
        return new NightGuard(model);
    return nullptr;
}

// An action of a kind ("base", "module", "flow", "focus", "flowRestore", "focusRestore"); the
// module action and the base are made as flow actions' type.
inline LvActionInterface *makeAction(
    const QString &kind, LvModelModuleInterface *module, const QString &modeId)
{
    if (kind == QLatin1String("base"))
        return new LvActionInterface(LvActionInterface::FlowType, module);
    if (kind == QLatin1String("module"))
        return new LvModuleAction(LvActionInterface::FlowType, module);
    if (kind == QLatin1String("flow"))
        return new LvFlowAction(module, modeId);
    if (kind == QLatin1String("focus"))
        return new LvFocusAction(module, modeId);
    if (kind == QLatin1String("flowRestore"))
        return new LvFlowRestoreAction(module);
    if (kind == QLatin1String("focusRestore"))
        return new LvFocusRestoreAction(module);
    return nullptr;
}
