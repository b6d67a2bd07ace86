// The feature modules the program reaches on the series package's models: linked as the program
// links them, each class exists once in the process, so its meta-object, qobject_cast and statics
// are the plug-in's too.
#include "featuretesting.h"
#include "lvbrightness.h"
#include "lvmonitormodel.h"
#include "lvmultimonitorsync.h"
#include "lvvolume.h"

#include <QStandardPaths>
#include <QTest>

#include <memory>

// Lets a test data column hold this pointer type, which QTest::addColumn and QFETCH need.
Q_DECLARE_METATYPE(const QMetaObject *)

class TestLvFeatureModules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void oneMetaObject_data();
    void oneMetaObject();

private:
    std::unique_ptr<SimModels> m_sims;
    // Opened through m_sims and not deleted here; not to be used once m_sims is reset.
    LvMonitorModel *m_model = nullptr;
};

// The environment, the application names and the test mode for paths come before clearSettings(),
// so that the settings cleared are the test's own and not a user's.
void TestLvFeatureModules::initTestCase()
{
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    qputenv("LV_TEST_DATA_DIR", LV_APP_TEST_DATA);
    QCoreApplication::setOrganizationName(QStringLiteral("LumivaneTest"));
    QCoreApplication::setApplicationName(QStringLiteral("lvfeaturemodules"));
    QStandardPaths::setTestModeEnabled(true);
    clearSettings();
    QVERIFY(SimModels::package());
    m_sims = std::make_unique<SimModels>(QStringLiteral("monitors_sync_groups.json"));
    m_model = m_sims->open(QStringLiteral("DP-1"));
    QVERIFY(m_model);
}

void TestLvFeatureModules::cleanupTestCase()
{
    m_sims.reset();
}

void TestLvFeatureModules::oneMetaObject_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<const QMetaObject *>("program");
    QTest::newRow("brightness") << QByteArray("brightness") << &LvBrightness::staticMetaObject;
    QTest::newRow("software dimming")
        << QByteArray("softwareDimming") << &LvSoftwareDimming::staticMetaObject;
    QTest::newRow("volume") << QByteArray("volume") << &LvVolume::staticMetaObject;
    QTest::newRow("multi-monitor sync")
        << QByteArray("multiMonitorSync") << &LvMultiMonitorSync::staticMetaObject;
}

// Fetches the module through the property system, as an object made by the plug-in, and compares
// it with the meta-object linked into the test.
void TestLvFeatureModules::oneMetaObject()
{
    QFETCH(QByteArray, property);
    QFETCH(const QMetaObject *, program);
    QObject *owner = m_model;
    // Software dimming is a property of the brightness module, not of the model, so its owner is
    // reached in two steps.
    if (property == "softwareDimming")
        owner = m_model->property("brightness").value<QObject *>();
    QVERIFY(owner);
    QObject *module = owner->property(property.constData()).value<QObject *>();
    QVERIFY(module);
    // This compares addresses. A second copy of the class in the process would have the same name
    // but another meta-object: inherits(), which goes by name, would still pass, while this line
    // and cast() would fail.
    QCOMPARE(module->metaObject(), program);
    QVERIFY(module->inherits(program->className()));
    QCOMPARE(program->cast(module), module);
}

QTEST_MAIN(TestLvFeatureModules)
#include "tst_lvfeaturemodules.moc"
