#pragma once

#include "lvpackage.h"

/*
 * The program's own package: it serves every monitor model that no loaded package lists, so it
 * lists none itself and is only ever the fallback. A static plug-in of the program; main thread.
 */
class BasicPackage : public LvPackage
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID LvPackagesInterface_iid)
    Q_INTERFACES(LvPackagesInterface)

public:
    explicit BasicPackage(QObject *parent = nullptr);
    ~BasicPackage() override;

    ModelConstructor modelConstructor() const override;
    // Built once, at the first call.
    QList<QUrl> widgets() const override;
    // Empty.
    QStringList monitors() const override;
    QColor themeColor() const override;

private:
    Q_DISABLE_COPY_MOVE(BasicPackage)
};
