#include "kxpackageplugin.h"

#include "lvquickwindow.h"

#include <QtPlugin>

extern void qml_register_types_KXPackage();

KXPackagePlugin::KXPackagePlugin(QObject *parent) : XQmlPlugin(parent)
{
    // Keeps the module's type registration linked in.
    volatile auto registration = &qml_register_types_KXPackage;
    Q_UNUSED(registration)
    // The overlay windows of the modules travel through QML and queued calls by this type.
    qRegisterMetaType<LvQuickWindow *>();
}

// This file is compiled with QT_STATICPLUGIN: the package object is the library's one dynamic
// plug-in, this one is registered with Qt when the library is loaded.
#include "moc_kxpackageplugin.cpp"

Q_IMPORT_PLUGIN(KXPackagePlugin)
