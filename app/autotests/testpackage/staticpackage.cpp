// A package compiled into the test program as a static plug-in, as the built-in one is.

#include "lvpackage.h"

#include <QtPlugin>

class TestStaticPackage : public LvPackage
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID LvPackagesInterface_iid)
    Q_INTERFACES(LvPackagesInterface)

public:
    TestStaticPackage() { version = QStringLiteral("0.1"); }

    QList<QUrl> widgets() const override { return {}; }
    QStringList monitors() const override { return {QStringLiteral("KS1")}; }
    QColor themeColor() const override { return {}; }
};

#include "staticpackage.moc"
