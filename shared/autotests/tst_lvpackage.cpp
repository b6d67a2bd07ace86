/*
 * Exercises LvPackage through two small subclasses, one with a strings file in its resources and
 * one without, and through the static helpers that read a package name out of a URL or a library
 * file name. Most checks are table-driven: a function ending in _data fills the rows, and its
 * partner runs once per row. Tests of instance methods build their own package, so no state passes
 * between them. Only the QML objects made by qmlObject() share an engine, which lives as long as
 * the test object.
 */
#include "lvpackage.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

namespace {

QList<QUrl> testWidgets(const QString &base)
{
    QList<QUrl> urls;
    for (const char *file : {"LvBrightnessWidget.qml", "LvVolumeWidget.qml", "LvVolumeWidget2.qml"})
        urls.append(QUrl(QStringLiteral("qrc:///%1/Widgets/").arg(base) + QLatin1String(file)));
    return urls;
}

} // namespace

// A package whose resources hold Helpers/PackageStrings.qml.
class StringsPackage : public LvPackage
{
    Q_OBJECT
    Q_INTERFACES(LvPackagesInterface)

public:
    // Built on qmlBasePath(), so the addresses carry the class name twice. The expected URLs in
    // widgetUrl() and widgetUrlOfItem() are written out by hand and must change with the name of
    // this class.
    QList<QUrl> widgets() const override { return testWidgets(qmlBasePath()); }
    QStringList monitors() const override { return {QStringLiteral("KT1")}; }
    QColor themeColor() const override { return Qt::red; }
};

// A package without its own strings.
class PlainPackage : public LvPackage
{
    Q_OBJECT
    Q_INTERFACES(LvPackagesInterface)

public:
    QList<QUrl> widgets() const override { return {}; }
    QStringList monitors() const override { return {}; }
    QColor themeColor() const override { return Qt::blue; }
};

class TestLvPackage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void names();
    void widgetUrl_data();
    void widgetUrl();
    void widgetUrlOfItem();
    void actionPopup_data();
    void actionPopup();
    void setEngine();
    void setEngineWithoutStringsModule();
    void qmlPackageName_data();
    void qmlPackageName();
    void resolvedResourceUrl_data();
    void resolvedResourceUrl();
    void packageFile_data();
    void packageFile();

private:
    // An object made by QML from a file at `url` (nothing is read from there).
    QObject *qmlObject(const QUrl &url);

    // A member rather than a local of qmlObject(), because the objects made there are used after
    // it returns and their QML contexts belong to the engine.
    QQmlEngine m_engine;
    QList<QObject *> m_objects;
};

// The same package is looked at from three sides: through the plugin interface, through the class
// itself and through Qt properties, which is how QML reads it.
void TestLvPackage::names()
{
    StringsPackage package;
    LvPackagesInterface *interface = &package;
    QCOMPARE(interface->name(), QStringLiteral("StringsPackage"));
    QCOMPARE(package.property("name").toString(), QStringLiteral("StringsPackage"));
    QCOMPARE(package.qmlBasePath(), QStringLiteral("StringsPackage/qml/StringsPackage"));
    QVERIFY(interface->version.isEmpty());
    // No constructor of its own: the loader builds a plain monitor model.
    QVERIFY(!interface->modelConstructor());
    // Both casts work only while the Q_INTERFACES line is present in the class. The result is
    // compared with the interface pointer, not with the package's own address, because a second
    // base class can sit at another address within the object.
    QCOMPARE(qobject_cast<LvPackagesInterface *>(&package), interface);
    QCOMPARE(package.qt_metacast(LvPackagesInterface_iid), static_cast<void *>(interface));
    QCOMPARE(package.property("themeColor").value<QColor>(), QColor(Qt::red));
    // Three is the length of the list in testWidgets(); a widget added there changes this number.
    QCOMPARE(package.property("widgets").value<QList<QUrl>>().size(), 3);
}

// An empty second column means that no widget may be found. The name has to equal the file's base
// name in full and in the same letter case, without the suffix.
void TestLvPackage::widgetUrl_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("whole base name")
        << QStringLiteral("LvVolumeWidget") << QStringLiteral("LvVolumeWidget.qml");
    QTest::newRow("a prefix of a base name") << QStringLiteral("LvVolume") << QString();
    QTest::newRow("other letter case") << QStringLiteral("lvvolumewidget") << QString();
    QTest::newRow("with suffix") << QStringLiteral("LvVolumeWidget.qml") << QString();
    // LvVolumeWidget comes earlier in the list and is a prefix of this name, so a search that
    // stops at the first partial match would return the wrong file.
    QTest::newRow("the later of two similar")
        << QStringLiteral("LvVolumeWidget2") << QStringLiteral("LvVolumeWidget2.qml");
    QTest::newRow("empty") << QString() << QString();
}

void TestLvPackage::widgetUrl()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    StringsPackage package;
    // The empty case is kept apart because the folder address with nothing appended would still be
    // a valid URL, not the empty one that a failed lookup returns.
    const QUrl expected = file.isEmpty()
        ? QUrl()
        : QUrl(QLatin1String("qrc:///StringsPackage/qml/StringsPackage/Widgets/") + file);
    QCOMPARE(package.widgetUrl(name), expected);
}

// Goes the opposite way to widgetUrl(): from a living QML object back to the address of its file.
// This needs a real component loaded from the resources, since the lookup depends on what the
// engine made of that file.
void TestLvPackage::widgetUrlOfItem()
{
    StringsPackage package;
    QQmlEngine engine;
    const QUrl url(
        QStringLiteral("qrc:///StringsPackage/qml/StringsPackage/Widgets/LvVolumeWidget.qml"));
    QQmlComponent component(&engine, url);
    // create() hands the object to the caller. Being declared after the engine and the component,
    // it is also destroyed before them.
    std::unique_ptr<QObject> item(component.create());
    QVERIFY2(item, qPrintable(component.errorString()));
    // The engine names the type after the file, with its generated suffix.
    QVERIFY(QByteArray(item->metaObject()->className()).startsWith("LvVolumeWidget_QMLTYPE_"));
    QCOMPARE(package.widgetUrl(item.get()), url);
    // The cast selects the overload that takes an object; a null object gives an empty URL.
    QCOMPARE(package.widgetUrl(static_cast<QObject *>(nullptr)), QUrl());
}

// Rows with an empty popup are actions for which the package offers none. Note that Brightness
// leads to the colour-mode file while ColorMode itself leads nowhere.
void TestLvPackage::actionPopup_data()
{
    QTest::addColumn<LvActionInterface::ActionTitle>("title");
    QTest::addColumn<QString>("popup");
    const QString none;
    QTest::newRow("Unknown") << LvActionInterface::Unknown << none;
    QTest::newRow("Input") << LvActionInterface::Input << none;
    QTest::newRow("ColorMode") << LvActionInterface::ColorMode << none;
    QTest::newRow("Brightness: the colour-mode popup")
        << LvActionInterface::Brightness << QStringLiteral("LvPopupColorModeAction.qml");
    QTest::newRow("Volume") << LvActionInterface::Volume
                            << QStringLiteral("LvPopupVolumeAction.qml");
    QTest::newRow("NightProtection") << LvActionInterface::NightProtection
                                     << QStringLiteral("LvPopupNightHoursProtectionAction.qml");
    QTest::newRow("EcoPrivacy") << LvActionInterface::EcoPrivacy
                                << QStringLiteral("LvPopupEcoPrivacyAction.qml");
    QTest::newRow("ExtraCopyPaste") << LvActionInterface::ExtraCopyPaste << none;
    QTest::newRow("LXPlus") << LvActionInterface::LXPlus
                            << QStringLiteral("LvPopupLXPlusAction.qml");
    QTest::newRow("LowBlueLight") << LvActionInterface::LowBlueLight
                                  << QStringLiteral("LvPopupLowBlueLightAction.qml");
    QTest::newRow("LXSetting") << LvActionInterface::LXSetting
                               << QStringLiteral("LvPopupLXAction.qml");
    QTest::newRow("BackLight") << LvActionInterface::BackLight
                               << QStringLiteral("LvPopupBackLightAction.qml");
    QTest::newRow("Flow") << LvActionInterface::Flow
                          << QStringLiteral("LvPopupOpenApplication.qml");
    QTest::newRow("KvmSwitch") << LvActionInterface::KvmSwitch << none;
}

// Checks the direct C++ call and the call by name against the same expected address.
void TestLvPackage::actionPopup()
{
    QFETCH(LvActionInterface::ActionTitle, title);
    QFETCH(QString, popup);
    StringsPackage package;
    const QUrl expected = popup.isEmpty()
        ? QUrl()
        : QUrl(QLatin1String("qrc:///StringsPackage/qml/StringsPackage/Popups/") + popup);
    QCOMPARE(package.actionPopup(title), expected);
    // QML calls it by the enumeration's value.
    QUrl invoked;
    // The call by name fails, returning false, if the method is not invokable or the argument type
    // does not match. The result has to be verified: in rows without a popup, an untouched empty
    // URL would otherwise pass for a correct answer.
    QVERIFY(QMetaObject::invokeMethod(&package, "actionPopup", Q_RETURN_ARG(QUrl, invoked),
        Q_ARG(LvActionInterface::ActionTitle, title)));
    QCOMPARE(invoked, expected);
}

// Follows the strings object through its life: none before an engine is set, one per package
// afterwards, and none again once the engine is taken away. The engine is declared before both
// packages and so outlives them.
void TestLvPackage::setEngine()
{
    QQmlEngine engine;
    // Makes the shared strings module available to this engine. setEngineWithoutStringsModule()
    // leaves this path out, and there no strings object can be made.
    engine.addImportPath(QStringLiteral("qrc:/testimports"));
    StringsPackage strings;
    PlainPackage plain;

    // Null before any engine: nothing happens.
    strings.setEngine(nullptr);
    QCOMPARE(strings.translator(), nullptr);
    QCOMPARE(strings.engine(), nullptr);

    // The package's own strings, which build on the shared base.
    strings.setEngine(&engine);
    QCOMPARE(strings.engine(), &engine);
    // A QPointer turns null when its object is deleted, which is how the release is noticed
    // further down.
    QPointer<QObject> own = strings.translator();
    QVERIFY(own);
    QCOMPARE(own->parent(), &strings);
    QCOMPARE(own->property("series").toString(), QStringLiteral("test series"));
    QCOMPARE(own->property("base").toString(), QStringLiteral("base strings"));
    QCOMPARE(strings.property("translator").value<QObject *>(), own.data());
    // Setting the engine also adds the package's Helpers folder to the import paths of that
    // engine.
    QVERIFY(engine.importPathList().contains(
        QStringLiteral("qrc:///StringsPackage/qml/StringsPackage/Helpers")));

    // Without its own strings: the shared base.
    plain.setEngine(&engine);
    QPointer<QObject> base = plain.translator();
    QVERIFY(base);
    QCOMPARE(base->parent(), &plain);
    // Compared by its beginning only, as the engine may append a suffix of its own. The missing
    // series property then proves that this is the bare base and not a package's own strings.
    QVERIFY(QByteArray(base->metaObject()->className()).startsWith("PackageStringsBase"));
    QVERIFY(!base->property("series").isValid());

    // Null releases the strings object.
    strings.setEngine(nullptr);
    QCOMPARE(strings.translator(), nullptr);
    QCOMPARE(strings.engine(), nullptr);
    // Waits with the event loop running, so a deletion put off until control returns to the loop
    // counts as well. The other package's strings, made on the same engine, must survive it.
    QTRY_VERIFY(own.isNull());
    QVERIFY(base);
}

void TestLvPackage::setEngineWithoutStringsModule()
{
    // No Lumivane.Tools in this engine: no strings object, and no crash for the readers.
    QQmlEngine engine;
    PlainPackage plain;
    // Has to be announced before the call that triggers it. Qt Test also fails the function if the
    // warning does not come, so this line is a check in itself.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("PackageStringsBase")));
    plain.setEngine(&engine);
    QCOMPARE(plain.translator(), nullptr);
    // The engine is remembered even though no strings could be created.
    QCOMPARE(plain.engine(), &engine);
}

// The address given to setData() becomes the object's origin, so a test can place an object in
// whatever folder it needs. The caller of create() owns the result, which therefore outlives the
// local component. If the text does not compile, the errors are printed and null is returned, so
// callers verify the pointer first.
QObject *TestLvPackage::qmlObject(const QUrl &url)
{
    QQmlComponent component(&m_engine);
    component.setData("import QtQml\nQtObject {}\n", url);
    QObject *object = component.create();
    if (!object)
        qWarning() << component.errors();
    m_objects.append(object);
    return object;
}

// The name is the folder that ends in Package and is directly followed by a qml folder:
// qrc:/qt/qml/KXPackage/qml/Widget.qml gives KXPackage. A digit in the folder name, or no qml
// folder after it, gives an empty name.
void TestLvPackage::qmlPackageName_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("package");
    QTest::newRow("package module") << QUrl(QStringLiteral("qrc:/qt/qml/KXPackage/qml/Widget.qml"))
                                    << QStringLiteral("KXPackage");
    QTest::newRow("file in a package folder")
        << QUrl(QStringLiteral("file:///opt/lv/BasicPackage/qml/Main.qml"))
        << QStringLiteral("BasicPackage");
    QTest::newRow("digits are no package name")
        << QUrl(QStringLiteral("qrc:/K9Package/qml/W.qml")) << QStringLiteral("");
    QTest::newRow("no qml folder") << QUrl(QStringLiteral("qrc:/KXPackage/W.qml")) << QString();
}

void TestLvPackage::qmlPackageName()
{
    QFETCH(QUrl, url);
    QFETCH(QString, package);
    QObject *object = qmlObject(url);
    QVERIFY(object);
    QCOMPARE(LvPackage::packageName(object), package);
}

// The package name goes in just before the images or audios folder, wherever in the path that is:
// /shared/audios/packages/ becomes /shared/KXPackage/audios/packages/. Only qrc addresses with a
// packages folder below it are rewritten; the other rows come back as they were.
void TestLvPackage::resolvedResourceUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("packaged");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one slash") << "qrc:/images/packages/right.svg" << true
                               << "qrc:/KXPackage/images/packages/right.svg";
    QTest::newRow("three slashes")
        << "qrc:///images/packages/right.svg" << true << "qrc:/KXPackage/images/packages/right.svg";
    QTest::newRow("audios, deeper") << "qrc:/shared/audios/packages/a b.wav" << true
                                    << "qrc:/shared/KXPackage/audios/packages/a b.wav";
    QTest::newRow("local file unchanged")
        << "file:///images/packages/right.svg" << true << "file:///images/packages/right.svg";
    QTest::newRow("web address unchanged") << "https://example.org/images/packages/r.svg" << true
                                           << "https://example.org/images/packages/r.svg";
    QTest::newRow("no match unchanged")
        << "qrc:/images/common/right.svg" << true << "qrc:/images/common/right.svg";
    QTest::newRow("object without package")
        << "qrc:/images/packages/right.svg" << false << "qrc:/images/packages/right.svg";
}

void TestLvPackage::resolvedResourceUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, packaged);
    QFETCH(QString, expected);
    // An object not made by QML has no file of origin, hence no package name to insert.
    QObject plain;
    QObject *object = packaged
        ? qmlObject(QUrl(QStringLiteral("qrc:/qt/qml/KXPackage/qml/Widget.qml")))
        : &plain;
    QVERIFY(object);
    const QUrl resolved = LvPackage::resolvedResourceUrl(QUrl(url), object);
    QCOMPARE(resolved, QUrl(expected));
}

// An empty second column means that the file is not a package library. The name is what remains
// without the lib prefix and the library suffix: libKXPackage.so.1 gives KXPackage. After .so only
// the end or a further dot may follow.
void TestLvPackage::packageFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("package");
    QTest::newRow("dylib") << "libKXPackage.dylib"
                           << "KXPackage";
    QTest::newRow("dll") << "KXPackage.dll"
                         << "KXPackage";
    QTest::newRow("so on this platform") << "libKXPackage.so"
                                         << "KXPackage";
    QTest::newRow("versioned so") << "libKXPackage.so.1"
                                  << "KXPackage";
    QTest::newRow("not a library") << "libKXPackage.txt"
                                   << "";
    QTest::newRow("word starting with so is no library") << "libKXPackage.sorted"
                                                         << "";
    QTest::newRow("digits before Package") << "lib42Package.so"
                                           << "";
}

void TestLvPackage::packageFile()
{
    QFETCH(QString, fileName);
    QFETCH(QString, package);
    // The two functions must agree: a file counts as a package exactly when a name can be taken
    // from it.
    QCOMPARE(LvPackage::isPackageFile(fileName), !package.isEmpty());
    QCOMPARE(LvPackage::getPackageName(fileName), package);
}

// The include of the .moc file after this is needed because the classes with Q_OBJECT are defined
// in a source file; their meta-object code would otherwise be missing at link time.
QTEST_MAIN(TestLvPackage)
#include "tst_lvpackage.moc"
