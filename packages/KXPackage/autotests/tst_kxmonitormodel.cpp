/*
 * Builds the series' monitor model through the loaded package, once per data row, and checks what
 * construction must leave behind: colour modes, write delays, module properties and the state of
 * the initial sync. The package is loaded once and shared by the rows, while settings and the tool
 * application flag are set afresh for each. Both have to be in place before the model is built,
 * because the expected outcome depends on them. Outside the tool application the test waits for
 * the initial sync to complete; inside it, the sync must stay idle and the package version must
 * not be stored.
 */
#include "kxtesting.h"
#include "lvmodelmoduleinterface.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvutils.h"
#include "lvvcpnode.h"
#include "monitorbackend.h"
#include "vcpchannel.h"
#include "xdispatch.h"

#include <QMetaProperty>
#include <QSettings>
#include <QTest>

// The series' monitor model as the package's constructor builds it on simulated monitors.
class TestKXMonitorModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void construct_data();
    void construct();

private:
    // Set once by initTestCase(). Qt Test skips the rows when that function fails, so construct()
    // uses the pointer without checking it.
    LvPackage *m_package = nullptr;
};

void TestKXMonitorModel::initTestCase()
{
    // A default-constructed QSettings finds its store by these two names, so they are set first;
    // the clear() in each row then empties the test's own store.
    QCoreApplication::setOrganizationName(QStringLiteral("LumivaneTest"));
    QCoreApplication::setApplicationName(QStringLiteral("kxmonitormodel"));
    QString error;
    // The cast gives null both when nothing was loaded and when the loaded object is of another
    // type, so one check covers both.
    m_package = qobject_cast<LvPackage *>(loadKXPackage(&error));
    QVERIFY2(m_package, qPrintable(error));
}

// Runs after every row, also one that stopped at a failed check, so the flag cannot leak from a
// tool application row into the next.
void TestKXMonitorModel::cleanup()
{
    LvUtils::setIsToolApp(false);
}

void TestKXMonitorModel::construct_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("toolApp");
    QTest::newRow("KX53N") << QStringLiteral("KX53N") << false;
    QTest::newRow("KX57PW") << QStringLiteral("KX57PW") << false;
    QTest::newRow("KX53N in the tool application") << QStringLiteral("KX53N") << true;
    QTest::newRow("KX57PW in the tool application") << QStringLiteral("KX57PW") << true;
}

void TestKXMonitorModel::construct()
{
    QFETCH(QString, model);
    QFETCH(bool, toolApp);
    {
        // Without this, the KX53N tool row would find the packageVersion stored by the plain KX53N
        // row before it. The scope ends the object, which writes the cleared state out before the
        // model is built.
        QSettings settings;
        settings.clear();
    }
    LvUtils::setIsToolApp(toolApp);
    const MonitorInfoPtr info = simulatedMonitor(model);
    QVERIFY(info);

    const LvPackagesInterface::ModelConstructor construct = m_package->modelConstructor();
    QVERIFY(construct);
    // Owned by this function, so the model is gone before cleanup() resets the flag.
    std::unique_ptr<LvMonitorModel> monitor(construct(nullptr, info));
    QVERIFY(monitor);
    QCOMPARE(monitor->metaObject()->className(), "KXMonitorModel");
    QCOMPARE(monitor->modelName(), model);
    QVERIFY(monitor->isModelSupported());
    // The colour modes come from the package's schema, as the product's nodes.
    const QList<VCPNode *> nodes = monitor->colorModeList();
    // Checked before first() and last() below, which must not be called on an empty list.
    QCOMPARE(nodes.size(), 10);
    auto *hdr = qobject_cast<LvVCPNode *>(nodes.last());
    QVERIFY(hdr);
    QCOMPARE(hdr->name(), QStringLiteral("HDR"));
    QVERIFY(hdr->isHdr());
    QVERIFY(!qobject_cast<LvVCPNode *>(nodes.first())->isHdr());

    // The series' write delays, and the model's own on KX57PW.
    const QSharedPointer<VcpChannel> channel = info->handle()->channel;
    QVERIFY(channel);
    QCOMPARE(channel->extraDelay(0xDC), 500);
    QCOMPARE(channel->extraDelay(0x08), 5000);
    const bool kx57pw = model == QLatin1String("KX57PW");
    // The zeros count as well: they catch a delay meant for KX57PW that is applied to KX53N too.
    QCOMPARE(channel->extraDelay(0x04), kx57pw ? 2000 : 0);
    QCOMPARE(channel->extraDelay(0x94), kx57pw ? 700 : 0);
    QCOMPARE(channel->extraDelay(0xE4), kx57pw ? 1000 : 0);
    QCOMPARE(channel->extraDelay(0x13), kx57pw ? 500 : 0);
    // A monitor never seen before is connected for the first time until its initial sync ended;
    // without an initial sync that ends with construction.
    if (toolApp)
        QVERIFY(!monitor->isFirstTimeConnected());

    // The modules as QML and the program reach them: constant properties in this order, each
    // the same object for the model's life.
    static const char *const names[] = {"aiContrast", "applicationMode", "autoPivot", "backLight",
        "lxPlus", "lxSetting", "brightness", "colorWeakness", "daisyChain", "directSearch",
        "dpiScaling", "rezoZava", "ecoPrivacy", "flow", "hidpi", "inputSource", "kvmSwitch",
        "lowBlueLight", "multiMonitorSync", "nightProtection", "osdSetting", "partition", "pipPbp",
        "shortcuts", "smartKvmBasic", "resolution", "volume"};
    const QMetaObject *meta = monitor->metaObject();
    // propertyOffset() is the number of inherited properties, so the difference counts what the
    // class itself declares. A new module property means changing this number, the loop's bound
    // and names[] together.
    QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 27);
    const QList<LvModelModuleInterface *> modules = monitor->modules();
    for (int i = 0; i < 27; ++i) {
        const QMetaProperty property = meta->property(meta->propertyOffset() + i);
        QCOMPARE(property.name(), names[i]);
        QVERIFY(property.isConstant());
        QVERIFY(!property.isWritable());
        QObject *module = property.read(monitor.get()).value<QObject *>();
        QCOMPARE(monitor->property(names[i]).value<QObject *>(), module);
        // A null property passes here. A module that exists must be a child of the model, which
        // deletes it along with itself, and must be listed in modules().
        if (module) {
            QCOMPARE(module->parent(), monitor.get());
            QVERIFY(modules.contains(qobject_cast<LvModelModuleInterface *>(module)));
        }
    }

    // The walks over the modules follow the creation order.
    QStringList created;
    for (const LvModelModuleInterface *module : modules)
        created << QString::fromLatin1(module->metaObject()->className());
    // This order differs from that of the properties: flow is the 14th property, but LvFlow is the
    // 26th module created.
    QCOMPARE(created,
        (QStringList{QStringLiteral("LvAiContrast"), QStringLiteral("LvApplicationMode"),
            QStringLiteral("LvAutoPivot"), QStringLiteral("LvBackLight"),
            QStringLiteral("LvLXPlus"), QStringLiteral("LvLXSetting"),
            QStringLiteral("LvBrightness"), QStringLiteral("LvColorWeakness"),
            QStringLiteral("LvDaisyChain"), QStringLiteral("LvDirectSearch"),
            QStringLiteral("LvDpiScaling"), QStringLiteral("LvRezoZava"),
            QStringLiteral("LvEcoPrivacy"), QStringLiteral("LvHidpi"),
            QStringLiteral("LvInputSource"), QStringLiteral("LvKvmSwitch"),
            QStringLiteral("LvLowBlueLight"), QStringLiteral("LvNightProtection"),
            QStringLiteral("LvPartition"), QStringLiteral("LvPipPbp"),
            QStringLiteral("LvSmartKvmBasic"), QStringLiteral("LvResolution"),
            QStringLiteral("LvVolume"), QStringLiteral("LvMultiMonitorSync"),
            QStringLiteral("LvOsdSetting"), QStringLiteral("LvFlow"),
            QStringLiteral("LvShortcuts")}));

    // The eye-care and desktop modules are typed for QML, with the series' schema switches.
    for (const char *name : {"aiContrast", "applicationMode", "directSearch", "shortcuts",
             "backLight", "lxPlus", "lxSetting", "colorWeakness", "ecoPrivacy", "lowBlueLight",
             "nightProtection", "partition"}) {
        const QMetaProperty property = meta->property(meta->indexOfProperty(name));
        QVERIFY(property.metaType().flags() & QMetaType::PointerToQObject);
        // A property declared as a plain QObject pointer would pass the flag check above but fail
        // here, since the object's own class must be the declared one.
        QCOMPARE(property.read(monitor.get()).value<QObject *>()->metaObject(),
            property.metaType().metaObject());
    }
    QCOMPARE(monitor->property("colorWeakness").value<QObject *>()->property("colorWeaknessEnable"),
        QVariant(true));
    QCOMPARE(monitor->property("aiContrast").value<QObject *>()->property("aiContrastEnable"),
        QVariant(true));
    // Both models have the second-generation light sensor, so not the first.
    QCOMPARE(
        monitor->property("lxPlus").value<QObject *>()->property("sensorEnable"), QVariant(true));
    // Compared as a QVariant rather than with toBool(): a property that does not exist reads as an
    // invalid variant, which toBool() would pass off as false.
    QCOMPARE(monitor->property("lxSetting").value<QObject *>()->property("lxSensorEnable"),
        QVariant(false));
    QCOMPARE(monitor->property("lowBlueLight").value<QObject *>()->property("lowBlueLightEnable"),
        QVariant(true));
    QCOMPARE(
        monitor->property("nightProtection").value<QObject *>()->property("nightProtectionEnable"),
        QVariant(true));
    // Here the models differ: the back light and eco privacy are enabled on KX57PW and off on
    // KX53N.
    QCOMPARE(monitor->property("backLight").value<QObject *>()->property("backLightEnable"),
        QVariant(kx57pw));
    QCOMPARE(monitor->property("ecoPrivacy").value<QObject *>()->property("ecoPrivacyEnable"),
        QVariant(kx57pw));

    // Flows are made on every platform; the shipped environment leaves them off here.
    QObject *flow = monitor->property("flow").value<QObject *>();
    QVERIFY(flow);
    QCOMPARE(flow->metaObject()->className(), "LvFlow");
    QCOMPARE(flow->property("flowEnabled"), QVariant(false));

    if (toolApp) {
        // Nothing is started and nothing is stored.
        monitor->dispatch()->sync(nullptr, {});
        QCOMPARE(monitor->initialSyncStatus(), LvMonitorModel::InitialSyncIdle);
        QVERIFY(!monitor->hasMonitorSetting(QStringLiteral("packageVersion")));
    } else {
        // The initial sync may finish before a spy could connect: wait on its status.
        QTRY_COMPARE(monitor->initialSyncStatus(), LvMonitorModel::InitialSyncCompleted);
        // The row started from cleared settings, so this value can only come from the model built
        // here.
        QCOMPARE(monitor->monitorSetting(QStringLiteral("packageVersion")).toString(),
            QStringLiteral("1.1.4.0"));
    }
    // For the rows with an initial sync this is the only check of the flag, as an earlier one
    // would depend on how far the sync had got.
    QVERIFY(!monitor->isFirstTimeConnected());
}

QTEST_MAIN(TestKXMonitorModel)
#include "tst_kxmonitormodel.moc"
