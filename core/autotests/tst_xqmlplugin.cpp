#include "xenvironment.h"
#include "xqmlplugin.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

namespace {

const auto packFile = QLatin1String(":/torvel-test-pack/hello.txt");

QString moduleFolder()
{
    return QStringLiteral(LV_QML_TEST_IMPORT_DIR "/TorvelTestModule");
}

QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

} // namespace

// The test module of qmlmodule/ as the QML engine meets it: its qmldir and plug-in in a folder on
// the import path, its translations inside the plug-in, its resource pack beside the qmldir.
class TestXQmlPlugin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        XEnvironment::initialize(QStringLiteral("LvQmlPluginTest"),
            QStringLiteral("tst_xqmlplugin"), QStringLiteral("1.0"));
        XEnvironment::varRef(QStringLiteral("language")) = QStringLiteral("de");
        XEnvironment::initializeLanguage();
        QCOMPARE(XEnvironment::uiLanguage(), QStringLiteral("de"));
    }

    void pluginDeclaresTheModule()
    {
        QPluginLoader loader(QStringLiteral(LV_QML_TEST_PLUGIN));
        const QJsonObject metaData = loader.metaData();
        QCOMPARE(metaData.value(QLatin1String("IID")).toString(),
            QStringLiteral("org.qt-project.Qt.QQmlExtensionInterface/1.0"));
        QCOMPARE(metaData.value(QLatin1String("className")).toString(),
            QStringLiteral("TorvelTestModulePlugin"));
        QCOMPARE(metaData.value(QLatin1String("uri")).toArray(),
            QJsonArray{QStringLiteral("TorvelTestModule")});

        QFile qmldir(moduleFolder() + QLatin1String("/qmldir"));
        QVERIFY(qmldir.open(QIODevice::ReadOnly));
        const QByteArray text = qmldir.readAll();
        QVERIFY2(text.contains("\noptional plugin core_test_qmlmodule\n"), text.constData());
        QVERIFY2(text.contains("\nclassname TorvelTestModulePlugin\n"), text.constData());
    }

    void importInstallsTranslationsAndPack()
    {
        // Nothing of the module is there before its first import.
        QCOMPARE(QCoreApplication::translate("Greeting", "greeting"), QStringLiteral("greeting"));
        QVERIFY(!QFile::exists(packFile));

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral(LV_QML_TEST_IMPORT_DIR));
        QQmlComponent component(&engine);
        component.setData("import TorvelTestModule\n"
                          "Greeting { property TestGreeter greeter: TestGreeter {} }\n",
            QUrl());
        std::unique_ptr<QObject> greeting(component.create());
        QVERIFY2(greeting, qPrintable(component.errorString()));

        // The module's own texts, from QML and from C++, in the UI language.
        QCOMPARE(greeting->property("text").toString(), QStringLiteral("Hallo (Greeting)"));
        auto *greeter = greeting->property("greeter").value<QObject *>();
        QVERIFY(greeter);
        QCOMPARE(greeter->property("text").toString(), QStringLiteral("Hallo (TestGreeter)"));
        // The pack beside the qmldir is reachable under ":/".
        QCOMPARE(readAll(packFile), QStringLiteral("The pack beside the module's qmldir."));
    }

    void deletedPluginTakesItsTranslationsAndPackAway()
    {
        // The loader hands out the one instance that the engine initialised.
        QPluginLoader loader(QStringLiteral(LV_QML_TEST_PLUGIN));
        auto *plugin = dynamic_cast<XQmlPlugin *>(loader.instance());
        QVERIFY(plugin);
        QCOMPARE(QCoreApplication::translate("Greeting", "greeting"),
            QStringLiteral("Hallo (Greeting)"));
        QVERIFY(QFile::exists(packFile));

        delete plugin;
        QCOMPARE(QCoreApplication::translate("Greeting", "greeting"), QStringLiteral("greeting"));
        QCOMPARE(
            QCoreApplication::translate("TestGreeter", "greeting"), QStringLiteral("greeting"));
        QVERIFY(!QFile::exists(packFile));
    }
};

QTEST_MAIN(TestXQmlPlugin)

#include "tst_xqmlplugin.moc"
