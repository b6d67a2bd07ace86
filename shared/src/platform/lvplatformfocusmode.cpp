/*
 * Answers each focus-mode query with a constant, without asking the system or keeping state, so
 * the calls need no order.
 */
#include "lvplatformfocusmode.h"

#include "focusmodeinfo.h"

// Empty but complete, because the unique_ptr member needs the full type where the destructor is
// defined.
class LvPlatformFocusModePrivate
{ };

XS_DEFINE_SINGLETON(LvPlatformFocusMode)

LvPlatformFocusMode::LvPlatformFocusMode(QObject *parent) : QObject(parent) { }

LvPlatformFocusMode::~LvPlatformFocusMode() = default;

LvPlatformFocusMode *LvPlatformFocusMode::instance()
{
    return XS::singleton<LvPlatformFocusMode>();
}

bool LvPlatformFocusMode::isFocusModeOn()
{
    return false;
}

QString LvPlatformFocusMode::focusModeName(const QString &)
{
    return {};
}

QString LvPlatformFocusMode::currentFocusModeId()
{
    return {};
}

QList<FocusModeInfo *> LvPlatformFocusMode::focusModeList()
{
    return {};
}

bool LvPlatformFocusMode::grantRequired() const
{
    return false;
}
