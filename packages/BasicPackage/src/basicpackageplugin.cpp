#include "basicpackageplugin.h"

extern void qml_register_types_BasicPackage();

BasicPackagePlugin::BasicPackagePlugin(QObject *parent) : XQmlPlugin(parent)
{
    // Keeps the module's type registration linked in.
    volatile auto registration = &qml_register_types_BasicPackage;
    Q_UNUSED(registration)
}
