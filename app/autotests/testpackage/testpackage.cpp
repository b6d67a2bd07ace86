// A feature package plug-in for the loader's tests; the build makes one library per variant.
// LV_TEST_NOT_PACKAGE makes an object that answers the package interface id without being a
// package.

#include "lvpackage.h"

#include <QtPlugin>

#ifndef LV_TEST_NOT_PACKAGE

class TestPackage : public LvPackage
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID LvPackagesInterface_iid)
    Q_INTERFACES(LvPackagesInterface)

public:
    TestPackage() { version = QStringLiteral(LV_TEST_PACKAGE_VERSION); }

    QString name() const override { return QStringLiteral(LV_TEST_PACKAGE_NAME); }
    QList<QUrl> widgets() const override { return {}; }
    QStringList monitors() const override
    {
        return QString::fromLatin1(LV_TEST_PACKAGE_MONITORS).split(u',', Qt::SkipEmptyParts);
    }
    QColor themeColor() const override { return {}; }
};

#else

class TestPackage : public QObject, public LvPackagesInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID LvPackagesInterface_iid)
    Q_INTERFACES(LvPackagesInterface)

public:
    QString name() const override { return QStringLiteral(LV_TEST_PACKAGE_NAME); }
    QList<QUrl> widgets() const override { return {}; }
    QStringList monitors() const override { return {}; }
    QColor themeColor() const override { return {}; }
    QObject *translator() const override { return nullptr; }
};

#endif

#include "testpackage.moc"
