#pragma once

#include "xqmlplugin.h"

/*
 * The QML extension plug-in of module "BasicPackage", a static plug-in of the program. It answers
 * no package interface, so the package loader passes it by.
 */
class BasicPackagePlugin : public XQmlPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QQmlExtensionInterface/1.0")

public:
    explicit BasicPackagePlugin(QObject *parent = nullptr);
};
