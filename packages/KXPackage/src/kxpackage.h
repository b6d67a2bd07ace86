#pragma once

#include "lvpackage.h"

// Also stored per monitor, where a change marks the next connection as a first one.
inline constexpr QLatin1String KXPackageVersion("1.1.4.0");

/*
 * The package of the KX series: the models it serves, its widgets, its theme colour and the
 * factory of its monitor model. The plug-in's instance; main thread.
 */
class KXPackage : public LvPackage
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID LvPackagesInterface_iid)
    Q_INTERFACES(LvPackagesInterface)

public:
    explicit KXPackage(QObject *parent = nullptr);
    ~KXPackage() override;

    ModelConstructor modelConstructor() const override;
    // Built once, at the first call.
    QList<QUrl> widgets() const override;
    QStringList monitors() const override;
    QColor themeColor() const override;

private:
    Q_DISABLE_COPY_MOVE(KXPackage)
};
