#pragma once

#include "lvmoduleaction.h"
#include "lvshared_export.h"

#include <QString>

#include <memory>

class LvFlowActionPrivate;

/*
 * The values one module takes when a flow runs: the module's settings group
 * "FlowAction/<mode id>". An empty mode id addresses the parent of every such group, which
 * lists the stored mode ids.
 */
class LVSHARED_EXPORT LvFlowAction : public LvModuleAction
{
    Q_OBJECT
    Q_PROPERTY(QString modeId READ modeId CONSTANT)

public:
    LvFlowAction(LvModelModuleInterface *module, const QString &modeId);
    ~LvFlowAction() override;

    QString modeId() const;
    QString settingGroup() const override;

private:
    Q_DISABLE_COPY_MOVE(LvFlowAction)
    std::unique_ptr<LvFlowActionPrivate> const d;
};
