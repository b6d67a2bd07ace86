/*
 * Ties an action to one focus mode of one module and works out its settings group once, at
 * construction.
 */
#include "lvfocusaction.h"

class LvFocusActionPrivate
{
public:
    LvFocusActionPrivate(const QString &modeId, const QString &group) : modeId(modeId), group(group)
    { }

    const QString modeId;
    const QString group;
};

LvFocusAction::LvFocusAction(LvModelModuleInterface *module, const QString &modeId)
    : LvModuleAction(FocusType, module)
    , d(std::make_unique<LvFocusActionPrivate>(
          modeId, QStringLiteral("%1/%2").arg(settingSection(), modeId)))
{ }

LvFocusAction::~LvFocusAction() = default;

QString LvFocusAction::modeId() const
{
    return d->modeId;
}

QString LvFocusAction::settingGroup() const
{
    return d->group;
}
