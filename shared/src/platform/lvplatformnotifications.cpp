#include "lvplatformnotifications.h"

XS_DEFINE_SINGLETON(LvPlatformNotifications)

LvPlatformNotifications::LvPlatformNotifications(QObject *parent) : QObject(parent)
{
    // By name too, so that connections made from signatures (QML, SIGNAL()) can queue it.
    qRegisterMetaType<AppHandler>("AppHandler");
}

LvPlatformNotifications::~LvPlatformNotifications() = default;

LvPlatformNotifications *LvPlatformNotifications::instance()
{
    return XS::singleton<LvPlatformNotifications>();
}
