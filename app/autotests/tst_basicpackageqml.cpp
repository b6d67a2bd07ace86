// The built-in package in the program: chosen for the monitors no package lists, and every type
// of its QML module made for them on a real X server without a QML warning.
#include "logcapture.h"
#include "lvpackage.h"
#include "qmlhosttesting.h"

#include <QFile>
#include <QQuickItem>

class TestBasicPackageQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void packageChoice_data();
    void packageChoice();
    void typesMade_data();
    void typesMade();
    void nativeTypesInternal_data();
    void nativeTypesInternal();

private:
    QmlHost m_qml;
};

void TestBasicPackageQml::initTestCase()
{
    LogCapture::install();
    QVERIFY(m_qml.start(LV_APP_TEST_DATA "/monitors_unlisted.json", 3));
    QVERIFY(LogCapture::contains(QStringLiteral("[LvContext] package loaded: BasicPackage")));
    for (LvMonitorModel *model : LvContext::instance()->monitorList()) {
        QTRY_COMPARE_WITH_TIMEOUT(
            int(model->initialSyncStatus()), int(LvMonitorModel::InitialSyncCompleted), 30000);
    }
    m_qml.engine()->addImportPath(QStringLiteral("qrc:///BasicPackage/qml"));
}

void TestBasicPackageQml::cleanupTestCase()
{
    m_qml.stop();
}

void TestBasicPackageQml::init()
{
    m_qml.clearWarnings();
}

void TestBasicPackageQml::cleanup()
{
    QVERIFY(m_qml.takeWarnings());
}

void TestBasicPackageQml::packageChoice_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("modelClass");

    QTest::newRow("series model") << "DP-1"
                                  << "KXPackage"
                                  << "KXMonitorModel";
    QTest::newRow("foreign model") << "DP-2"
                                   << "BasicPackage"
                                   << "BasicMonitorModel";
    QTest::newRow("built-in panel") << "eDP-1"
                                    << "BasicPackage"
                                    << "BasicMonitorModel";
}

void TestBasicPackageQml::packageChoice()
{
    QFETCH(QString, connector);
    QFETCH(QString, package);
    QFETCH(QString, modelClass);

    LvMonitorModel *model = nullptr;
    for (LvMonitorModel *candidate : LvContext::instance()->monitorList()) {
        if (candidate->handler()->osMonitorID() == connector)
            model = candidate;
    }
    QVERIFY(model);
    QVERIFY(model->package());
    QCOMPARE(model->package()->name(), package);
    QCOMPARE(QString::fromLatin1(model->metaObject()->className()), modelClass);
}

void TestBasicPackageQml::typesMade_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("connector");

    // Every type the module's qmldir lists.
    QFile qmldir(QStringLiteral(":/BasicPackage/qml/BasicPackage/qmldir"));
    QVERIFY(qmldir.open(QIODevice::ReadOnly));
    int types = 0;
    const QList<QByteArray> lines = qmldir.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 3 || parts.at(1) != "1.0")
            continue;
        ++types;
        for (const char *connector : {"DP-2", "eDP-1"}) {
            QTest::addRow("%s %s", parts.at(0).constData(), connector)
                << QString::fromLatin1(parts.at(0)) << QString::fromLatin1(connector);
        }
    }
    QVERIFY(types >= 4);
}

void TestBasicPackageQml::typesMade()
{
    QFETCH(QString, type);
    QFETCH(QString, connector);

    LvMonitorModel *model = nullptr;
    for (LvMonitorModel *candidate : LvContext::instance()->monitorList()) {
        if (candidate->handler()->osMonitorID() == connector)
            model = candidate;
    }
    QVERIFY(model);
    QQmlComponent component(m_qml.engine());
    // Made from inside the package's folder, as the main window loads its widgets, so that the
    // widgets' images resolve into the package.
    component.setData("import BasicPackage\n" + type.toLatin1() + " {}\n",
        QUrl(QStringLiteral("qrc:/BasicPackage/qml/BasicPackage/Probe.qml")));
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    QVariantMap initial;
    if (type != u"PackageStrings") {
        initial.insert(QStringLiteral("monitor"), QVariant::fromValue(model));
        initial.insert(QStringLiteral("parent"), QVariant::fromValue(m_qml.host()->contentItem()));
    }
    std::unique_ptr<QObject> made(component.createWithInitialProperties(initial));
    QVERIFY2(made, qPrintable(component.errorString()));
    QCoreApplication::processEvents();
}

void TestBasicPackageQml::nativeTypesInternal_data()
{
    QTest::addColumn<QByteArray>("type");
    for (const char *type :
        {"LvAutoBrightness", "LvBrightness", "LvDpiScaling", "LvFrequencyGainHash",
            "LvMultiMonitorSync", "LvResolution", "LvSoftwareDimming", "LvVolume"})
        QTest::newRow(type) << QByteArray(type);
}

void TestBasicPackageQml::nativeTypesInternal()
{
    QFETCH(QByteArray, type);
    QQmlComponent component(m_qml.engine());
    component.setData("import BasicPackage\n" + type + " {}\n", QUrl());
    QVERIFY(component.isError());
    QVERIFY2(component.errorString().contains(QLatin1String("Internal class")),
        qPrintable(component.errorString()));
}

QTEST_MAIN(TestBasicPackageQml)
#include "tst_basicpackageqml.moc"
