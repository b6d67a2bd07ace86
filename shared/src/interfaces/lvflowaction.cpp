/*
 * Stores a flow's mode id and the settings group built from it once, at construction; the base
 * class then places the action's settings under that group.
 */
#include "lvflowaction.h"

class LvFlowActionPrivate
{
public:
    LvFlowActionPrivate(const QString &modeId, const QString &group) : modeId(modeId), group(group)
    { }

    const QString modeId;
    const QString group;
};

// The base is constructed before d, so settingSection() can be called here.
LvFlowAction::LvFlowAction(LvModelModuleInterface *module, const QString &modeId)
    : LvModuleAction(FlowType, module)
    , d(std::make_unique<LvFlowActionPrivate>(
          modeId, QStringLiteral("%1/%2").arg(settingSection(), modeId)))
{ }

LvFlowAction::~LvFlowAction() = default;

QString LvFlowAction::modeId() const
{
    return d->modeId;
}

QString LvFlowAction::settingGroup() const
{
    return d->group;
}
