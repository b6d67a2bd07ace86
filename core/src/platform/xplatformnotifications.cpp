/*
 * Supplies the singleton, with a constructor and destructor adding nothing to QObject.
 */
#include "xplatformnotifications.h"

XS_DEFINE_SINGLETON(XPlatformNotifications)

XPlatformNotifications::XPlatformNotifications(QObject *parent) : QObject(parent) { }

XPlatformNotifications::~XPlatformNotifications() = default;
