/*
 * Loads the package library with QPluginLoader and checks what it shows to the outside: its
 * plug-in metadata, the values and lists of its LvPackage object, and the QML module it registers.
 * initTestCase loads the library and keeps the instance in m_package, which the later tests use
 * without a check of their own. QTest runs the slots in the order of their declaration, so
 * package() still meets a process without a QML engine, which qmlModule() creates at the end. The
 * expected lists and values are written out here, so a change to the package's version, monitors
 * or widgets needs the same change in this test.
 */
#include "lvpackage.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionInterface>
#include <QFile>
#include <QTest>

// The package plug-in as the program's loader sees it: a library in the package folder.
class TestKXPackage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void metadata();
    void package();
    void monitors_data();
    void monitors();
    void widgets();
    void qmlModule();

private:
    // KX_PACKAGE_FILE must be a string literal macro from the build. Constructing the loader does
    // not load the library; initTestCase does that.
    QPluginLoader m_loader{QStringLiteral(KX_PACKAGE_FILE)};
    // Borrowed from the loader, so it is not deleted here. Null until initTestCase has run.
    LvPackage *m_package = nullptr;
};

void TestKXPackage::initTestCase()
{
    // A failed check in initTestCase makes QTest skip the test functions, so none of them runs
    // with a null m_package.
    QVERIFY2(m_loader.load(), qPrintable(m_loader.errorString()));
    QObject *instance = m_loader.instance();
    QVERIFY(instance);
    // The cast goes by the meta-object, so it gives null for an instance of another class, even
    // across the library border.
    m_package = qobject_cast<LvPackage *>(instance);
    QVERIFY(m_package);
}

void TestKXPackage::metadata()
{
    const QJsonObject meta = m_loader.metaData();
    QCOMPARE(meta.value(QLatin1String("IID")).toString(),
        QStringLiteral("com.zendrel.lvpackagesinterface/1.9"));
    QCOMPARE(meta.value(QLatin1String("className")).toString(), QStringLiteral("KXPackage"));
    // Besides what the loader adds about the build (debug, version, archlevel): nothing.
    QStringList keys = meta.keys();
    for (const char *added : {"debug", "version", "archlevel"})
        keys.removeAll(QLatin1String(added));
    // Capitals sort before small letters, so "IID" comes before "className" in the expected list.
    keys.sort();
    // JSON given to the plug-in macro would show up as one more key, "MetaData", and fail this
    // comparison.
    QCOMPARE(keys, (QStringList{QStringLiteral("IID"), QStringLiteral("className")}));

    // Loading the library registered its QML plug-in as a static plug-in.
    int found = 0;
    const QList<QStaticPlugin> statics = QPluginLoader::staticPlugins();
    for (const QStaticPlugin &plugin : statics) {
        const QJsonObject data = plugin.metaData();
        // Other static plug-ins may be linked into the process; they are passed over by class
        // name.
        if (data.value(QLatin1String("className")).toString() != QLatin1String("KXPackagePlugin"))
            continue;
        ++found;
        QCOMPARE(data.value(QLatin1String("IID")).toString(),
            QStringLiteral("org.qt-project.Qt.QQmlExtensionInterface/1.0"));
        QCOMPARE(
            data.value(QLatin1String("uri")).toArray(), QJsonArray{QStringLiteral("KXPackage")});
        // What the QML engine asks of a plug-in before it initialises the module.
        QVERIFY(qobject_cast<QQmlExtensionInterface *>(plugin.instance()));
    }
    // Zero would mean that the QML plug-in was not registered, two that it was registered twice.
    QCOMPARE(found, 1);
}

void TestKXPackage::package()
{
    QObject *instance = m_loader.instance();
    // Both casts: by the class name and by the interface id.
    auto *byName = qobject_cast<LvPackagesInterface *>(instance);
    QVERIFY(byName);
    // qt_metacast returns a void pointer already moved to the interface's part of the object, so
    // reinterpret_cast is right here. The same cast on the plain QObject pointer would be wrong
    // whenever the interface is not at the object's start.
    auto *byId = reinterpret_cast<LvPackagesInterface *>(
        instance->qt_metacast("com.zendrel.lvpackagesinterface/1.9"));
    QCOMPARE(byId, byName);
    QCOMPARE(static_cast<LvPackagesInterface *>(m_package), byName);

    QCOMPARE(byName->name(), QStringLiteral("KXPackage"));
    QCOMPARE(m_package->property("name").toString(), QStringLiteral("KXPackage"));
    QCOMPARE(byName->version, QStringLiteral("1.1.4.0"));
    QCOMPARE(m_package->qmlBasePath(), QStringLiteral("KXPackage/qml/KXPackage"));
    // 0x1A, 0xC5, 0xC3 with alpha 255 equals "#1AC5C3" below, because a six-digit colour name is
    // opaque.
    QCOMPARE(byName->themeColor(), QColor(0x1A, 0xC5, 0xC3, 255));
    QCOMPARE(m_package->property("themeColor").value<QColor>(), QColor(QStringLiteral("#1AC5C3")));
    QVERIFY(byName->modelConstructor());
    // No engine yet: no strings object.
    QCOMPARE(byName->translator(), nullptr);

    // The loader hands out the one instance it made.
    QCOMPARE(m_loader.instance(), instance);
    // Loaders of the same file share one library and its root object, so a second loader must not
    // make a second package.
    QPluginLoader second{QStringLiteral(KX_PACKAGE_FILE)};
    QCOMPARE(second.instance(), instance);
}

void TestKXPackage::monitors_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("served");
    for (const char *model : {"KX51N", "KX53N", "KX57P", "KX57PS", "KX57PW", "KX62P", "KX62PS"})
        QTest::newRow(model) << QString::fromLatin1(model) << true;
    // The three refused names differ from served ones by a cut, by letter case and by an added
    // letter, so a lookup by prefix or without regard to case would fail here.
    QTest::newRow("prefix of a served model") << QStringLiteral("KX57") << false;
    QTest::newRow("other letter case") << QStringLiteral("kx57pw") << false;
    QTest::newRow("longer than a served model") << QStringLiteral("KX57PWX") << false;
}

void TestKXPackage::monitors()
{
    QFETCH(QString, model);
    QFETCH(bool, served);
    QCOMPARE(m_package->monitors().contains(model), served);
    // The seven served rows are different names, so together with this size they fix the whole
    // list: nothing more and nothing twice.
    QCOMPARE(m_package->monitors().size(), 7);
}

void TestKXPackage::widgets()
{
    // The package's full list, in its order.
    const char *const all[] = {"LvVolumeWidget", "LvBrightnessWidget", "LvBuiltInBrightnessWidget",
        "LvResolutionWidget", "LvDpiScalingWidget", "LvBackLightWidget", "LvNightProtectionWidget",
        "LvLXPlusWidget", "LvLXSettingWidget", "LvLowBlueLightWidget", "LvEcoPrivacyWidget",
        "LvAutoPivotWidget", "LvPivotWidget", "LvDaisyChainWidget", "LvPartitionWidget",
        "LvShortcutsWidget", "LvHDRWidget", "LvHiDPIWidget", "LvColorWeaknessWidget",
        "LvPIPPBPWidget", "LvRezoZavaPlusWidget", "LvFlowWidget", "LvAiContrastWidget",
        "LvSmartKvmBasicWidget", "LvInputSourceWidget", "LvDirectSearchWidget",
        "LvFocusAssistWidget"};
    // A comma forgotten between two literals would join them into one name and leave 26 entries.
    QCOMPARE(std::size(all), size_t(27));
    // Every one has its file in the package's resources.
    QList<QUrl> expected;
    for (const char *name : all) {
        const QString path
            = QStringLiteral("/KXPackage/qml/KXPackage/Widgets/%1.qml").arg(QLatin1String(name));
        QVERIFY2(QFile::exists(u':' + path), name);
        expected.append(QUrl(QStringLiteral("qrc://") + path));
    }
    const QList<QUrl> widgets = m_package->widgets();
    QCOMPARE(widgets, expected);
    // A second call must give the same list, not one that has grown.
    QCOMPARE(m_package->widgets(), widgets);
    QCOMPARE(m_package->property("widgets").value<QList<QUrl>>(), widgets);
    QCOMPARE(m_package->widgetUrl(QStringLiteral("LvHDRWidget")),
        QUrl(QStringLiteral("qrc:///KXPackage/qml/KXPackage/Widgets/LvHDRWidget.qml")));
    // A name outside the list has no URL.
    QVERIFY(m_package->widgetUrl(QStringLiteral("LvSmartKvmWidget")).isEmpty());
}

void TestKXPackage::qmlModule()
{
    // The library registered module "KXPackage" and its plug-in; no file on disk is needed.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport KXPackage 1.0\nQtObject {}\n", QUrl());
    // The caller owns what create() returns. Declared after the engine, the object is destroyed
    // before it.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    // This test links no window class: only the plug-in can have registered the overlay type.
    QVERIFY(QMetaType::fromName("LvQuickWindow*").isValid());
    // The modules and the flow records are its types, for QML to name, not to create.
    for (const char *type : {"LvAiContrast", "LvApplicationMode", "LvBackLight", "LvBrightness",
             "LvColorWeakness", "LvDirectSearch", "LvDpiScaling", "LvEcoPrivacy", "LvFlow",
             "LvFlowInfo", "LvLowBlueLight", "LvLXPlus", "LvLXSetting", "LvNightProtection",
             "LvPartitionView", "LvResolution", "LvShortcuts", "LvWeather", "TimePeriod"}) {
        QQmlComponent module(&engine);
        module.setData(QByteArray("import QtQml\nimport KXPackage\n") + type + " {}\n", QUrl());
        QVERIFY2(module.isError(), type);
        // A misspelt type is an error too; the message text tells it from a type that is known but
        // cannot be created.
        QVERIFY2(module.errorString().contains(QLatin1String("Internal class")),
            qPrintable(module.errorString()));
    }
    // The eye-care modules' enumerations, by name.
    QQmlComponent enums(&engine);
    enums.setData("import QtQml\nimport KXPackage\nQtObject {\n"
                  "    property int red: LvColorWeakness.RedFilter\n"
                  "    property int local: LvAiContrast.NameLocalContrast\n"
                  "    property int brightnessOnly: LvLXPlus.ModeLX\n"
                  "    property int optimizer: LvLXPlus.NameVisualOptimizer\n"
                  "    property int plus: LvLowBlueLight.LowBlueLightPlus\n"
                  "    property int manual: LvWeather.Manual\n"
                  "    property int limit: LvWeather.APILimit\n"
                  "    property int night: LvNightProtection.Off\n"
                  "    property int light: LvBackLight.Auto\n"
                  "    property int minutes: LvEcoPrivacy.TenMins\n"
                  "    property int fourths: LvPartitionView.PartitionTypeHorizontal_2_2\n"
                  "    property int youtube: LvDirectSearch.Youtube\n}\n",
        QUrl());
    std::unique_ptr<QObject> values(enums.create());
    QVERIFY2(values, qPrintable(enums.errorString()));
    // None of the expected values is 0, the value an int property keeps when its enumerator is not
    // found, so a missing name cannot pass.
    QCOMPARE(values->property("red").toInt(), 3);
    QCOMPARE(values->property("local").toInt(), 2);
    QCOMPARE(values->property("brightnessOnly").toInt(), 2);
    QCOMPARE(values->property("optimizer").toInt(), 2);
    QCOMPARE(values->property("plus").toInt(), 2);
    QCOMPARE(values->property("manual").toInt(), 1);
    QCOMPARE(values->property("limit").toInt(), 4);
    QCOMPARE(values->property("night").toInt(), 2);
    QCOMPARE(values->property("light").toInt(), 0x30);
    QCOMPARE(values->property("minutes").toInt(), 160);
    QCOMPARE(values->property("fourths").toInt(), 4);
    QCOMPARE(values->property("youtube").toInt(), 4);
    // Only the major version differs from the first import, so the error comes from the version
    // asked for.
    QQmlComponent unknown(&engine);
    unknown.setData("import QtQml\nimport KXPackage 2.0\nQtObject {}\n", QUrl());
    QVERIFY(unknown.isError());
}

QTEST_GUILESS_MAIN(TestKXPackage)
#include "tst_kxpackage.moc"
