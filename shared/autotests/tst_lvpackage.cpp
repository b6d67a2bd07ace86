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
};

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
    QCOMPARE(qobject_cast<LvPackagesInterface *>(&package), interface);
    QCOMPARE(package.qt_metacast(LvPackagesInterface_iid), static_cast<void *>(interface));
    QCOMPARE(package.property("themeColor").value<QColor>(), QColor(Qt::red));
    QCOMPARE(package.property("widgets").value<QList<QUrl>>().size(), 3);
}

void TestLvPackage::widgetUrl_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("whole base name")
        << QStringLiteral("LvVolumeWidget") << QStringLiteral("LvVolumeWidget.qml");
    QTest::newRow("a prefix of a base name") << QStringLiteral("LvVolume") << QString();
    QTest::newRow("other letter case") << QStringLiteral("lvvolumewidget") << QString();
    QTest::newRow("with suffix") << QStringLiteral("LvVolumeWidget.qml") << QString();
    QTest::newRow("the later of two similar")
        << QStringLiteral("LvVolumeWidget2") << QStringLiteral("LvVolumeWidget2.qml");
    QTest::newRow("empty") << QString() << QString();
}

void TestLvPackage::widgetUrl()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    StringsPackage package;
    const QUrl expected = file.isEmpty()
        ? QUrl()
        : QUrl(QLatin1String("qrc:///StringsPackage/qml/StringsPackage/Widgets/") + file);
    QCOMPARE(package.widgetUrl(name), expected);
}

void TestLvPackage::widgetUrlOfItem()
{
    StringsPackage package;
    QQmlEngine engine;
    const QUrl url(
        QStringLiteral("qrc:///StringsPackage/qml/StringsPackage/Widgets/LvVolumeWidget.qml"));
    QQmlComponent component(&engine, url);
    std::unique_ptr<QObject> item(component.create());
    QVERIFY2(item, qPrintable(component.errorString()));
    // The engine names the type after the file, with its generated suffix.
    QVERIFY(QByteArray(item->metaObject()->className()).startsWith("LvVolumeWidget_QMLTYPE_"));
    QCOMPARE(package.widgetUrl(item.get()), url);
    QCOMPARE(package.widgetUrl(static_cast<QObject *>(nullptr)), QUrl());
}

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
    QVERIFY(QMetaObject::invokeMethod(&package, "actionPopup", Q_RETURN_ARG(QUrl, invoked),
        Q_ARG(LvActionInterface::ActionTitle, title)));
    QCOMPARE(invoked, expected);
}

void TestLvPackage::setEngine()
{
    QQmlEngine engine;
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
    QPointer<QObject> own = strings.translator();
    QVERIFY(own);
    QCOMPARE(own->parent(), &strings);
    QCOMPARE(own->property("series").toString(), QStringLiteral("test series"));
    QCOMPARE(own->property("base").toString(), QStringLiteral("base strings"));
    QCOMPARE(strings.property("translator").value<QObject *>(), own.data());
    QVERIFY(engine.importPathList().contains(
        QStringLiteral("qrc:///StringsPackage/qml/StringsPackage/Helpers")));

    // Without its own strings: the shared base.
    plain.setEngine(&engine);
    QPointer<QObject> base = plain.translator();
    QVERIFY(base);
    QCOMPARE(base->parent(), &plain);
    QVERIFY(QByteArray(base->metaObject()->className()).startsWith("PackageStringsBase"));
    QVERIFY(!base->property("series").isValid());

    // Null releases the strings object.
    strings.setEngine(nullptr);
    QCOMPARE(strings.translator(), nullptr);
    QCOMPARE(strings.engine(), nullptr);
    QTRY_VERIFY(own.isNull());
    QVERIFY(base);
}

void TestLvPackage::setEngineWithoutStringsModule()
{
    // No Lumivane.Tools in this engine: no strings object, and no crash for the readers.
    QQmlEngine engine;
    PlainPackage plain;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("PackageStringsBase")));
    plain.setEngine(&engine);
    QCOMPARE(plain.translator(), nullptr);
    QCOMPARE(plain.engine(), &engine);
}

QTEST_MAIN(TestLvPackage)
#include "tst_lvpackage.moc"
