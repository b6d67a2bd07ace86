#pragma once

#include "lvmoduleaction.h"
#include "lvshared_export.h"

#include <QString>

#include <memory>

class LvFocusActionPrivate;

/*
 * The values one module takes when a focus mode runs: the module's settings group
 * "FocusAction/<mode id>". An empty mode id addresses the parent of every such group, which
 * lists the stored mode ids.
 */
class LVSHARED_EXPORT LvFocusAction : public LvModuleAction
{
    Q_OBJECT
    Q_PROPERTY(QString modeId READ modeId CONSTANT)

public:
    LvFocusAction(LvModelModuleInterface *module, const QString &modeId);
    ~LvFocusAction() override;

    QString modeId() const;
    QString settingGroup() const override;

private:
    Q_DISABLE_COPY_MOVE(LvFocusAction)
    std::unique_ptr<LvFocusActionPrivate> const d;
};
