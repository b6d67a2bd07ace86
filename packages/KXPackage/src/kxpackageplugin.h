#pragma once

#include "xqmlplugin.h"

/*
 * The QML extension plug-in of module "KXPackage". It is a static plug-in of the package
 * library: loading the library registers it, so "import KXPackage" needs no plug-in file.
 */
class KXPackagePlugin : public XQmlPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QQmlExtensionInterface/1.0")

public:
    explicit KXPackagePlugin(QObject *parent = nullptr);
};
