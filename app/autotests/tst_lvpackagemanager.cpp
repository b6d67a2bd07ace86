/*
 * Checks which packages LvPackageManager names as missing for a given list of monitor models. The
 * data-driven test writes a small package list to a temporary folder, loads the statically linked
 * package, reads the list and compares the answer, including its order. A model counts as served
 * when the package listed for it is loaded.
 */
#include "lvpackagemanager.h"

#include "torvelcontext.h"
#include "xenvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtPlugin>

// The package manager on its own, without a context that enumerates monitors: the models are
// given, several packages are missing at once.
class TestLvPackageManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void missingPackages_data();
    void missingPackages();
};

// Registers the statically linked plug-in with Qt, which makes it available without any library
// file in the folder.
Q_IMPORT_PLUGIN(TestStaticPackage)

void TestLvPackageManager::initTestCase()
{
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    XEnvironment::initializeSettings();
}

void TestLvPackageManager::missingPackages_data()
{
    QTest::addColumn<QStringList>("models");
    QTest::addColumn<QStringList>("expected");

    // B1 names PackageB, A1 names PackageA; A2 and the second B1 point to packages already named
    // and add nothing.
    QTest::newRow("each package once, in the order first needed")
        << QStringList{QStringLiteral("B1"), QStringLiteral("A1"), QStringLiteral("A2"),
               QStringLiteral("B1")}
        << QStringList{QStringLiteral("PackageB"), QStringLiteral("PackageA")};
    // KS1 belongs to TestStaticPackage, which is loaded, so only A2 leads to an entry.
    QTest::newRow("a loaded package is not named") << QStringList{QStringLiteral("KS1"),
        QStringLiteral("A2")} << QStringList{QStringLiteral("PackageA")};
    QTest::newRow("a model no package lists is passed over") << QStringList{
        QStringLiteral("ZZ100"), QStringLiteral("B1")} << QStringList{QStringLiteral("PackageB")};
    QTest::newRow("every model served") << QStringList{QStringLiteral("KS1")} << QStringList();
    QTest::newRow("no monitors") << QStringList() << QStringList();
}

void TestLvPackageManager::missingPackages()
{
    QFETCH(QStringList, models);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString list = dir.filePath(QStringLiteral("PackagesInfo.xml"));
    QFile file(list);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PackageList>\n"
               "    <Package name=\"PackageA\">\n        <Monitor name=\"A1\" />\n"
               "        <Monitor name=\"A2\" />\n    </Package>\n"
               "    <Package name=\"PackageB\">\n        <Monitor name=\"B1\" />\n"
               "    </Package>\n    <Package name=\"TestStaticPackage\">\n"
               "        <Monitor name=\"KS1\" />\n    </Package>\n</PackageList>\n");
    // Closing flushes the buffered text, so the manager reads the complete list.
    file.close();

    LvPackageManager manager(TorvelContext::instance());
    // Only the static package: the folder is empty.
    manager.setPackageFolderUrl(QUrl::fromLocalFile(dir.path()));
    manager.loadPackages();
    // The rows rely on exactly this one package being loaded; PackageA and PackageB exist only in
    // the list.
    QCOMPARE(manager.packages().keys(), QStringList{QStringLiteral("TestStaticPackage")});
    manager.loadPackageInfo(list);

    QCOMPARE(manager.missingPackages(models), expected);
}

QTEST_MAIN(TestLvPackageManager)
#include "tst_lvpackagemanager.moc"
