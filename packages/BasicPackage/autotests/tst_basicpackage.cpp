// The built-in package over simulated monitors: a foreign model with DDC/CI and a built-in panel
// without it get a BasicMonitorModel; the desktop's automatic brightness through its seam.
#include "basicmonitormodel.h"
#include "basicpackage.h"
#include "logcapture.h"
#include "lvplatform.h"
#include "lvsynctasks.h"
#include "monitorbackend.h"
#include "monitormanager.h"
#include "vcpchannel.h"
#include "xenvironment.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>

namespace {

// Builds a fresh monitor list on each call and picks the entry by its connector name, such as
// "DP-2". An unknown name gives a null pointer, which openModel turns into a null model.
MonitorInfoPtr simulatedMonitor(const QString &connector)
{
    MonitorManager manager;
    manager.updateMonitorModel();
    const QList<MonitorInfoPtr> monitors = manager.getMonitorHandlers();
    for (const MonitorInfoPtr &info : monitors) {
        if (info->osMonitorID() == connector)
            return info;
    }
    return {};
}

// What a desktop with automatic brightness reports for every monitor.
std::atomic_bool desktopAutoBrightness{false};

} // namespace

// Qt Test runs the private slots in their declared order, initTestCase once before the others and
// cleanup after each test, once per data row. All of them share the one package object.
class TestBasicPackage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void identity();
    void widgetsBuiltOnce();
    void modelOfUnlistedMonitor_data();
    void modelOfUnlistedMonitor();
    void autoBrightness_data();
    void autoBrightness();

private:
    // `traffic`, when given, receives what went over the monitor's DDC/CI wire until the model's
    // first sync completed ("none" for a monitor without a channel).
    std::unique_ptr<LvMonitorModel> openModel(const QString &connector, QString *traffic = nullptr);
    BasicPackage m_package;
};

void TestBasicPackage::initTestCase()
{
    LogCapture::install();
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    XEnvironment::initializeSettings();
}

void TestBasicPackage::cleanup()
{
    // Runs after a failed row too, so a source installed by autoBrightness never outlives its data
    // row.
    LvPlatform::setAutoBrightnessSource({});
}

// Returns null when the connector is unknown or the first sync doesn't complete in time, so
// callers check the result before using it.
std::unique_ptr<LvMonitorModel> TestBasicPackage::openModel(
    const QString &connector, QString *traffic)
{
    const MonitorInfoPtr info = simulatedMonitor(connector);
    if (!info)
        return {};
    const QSharedPointer<VcpChannel> channel = MonitorBackend::channelOf(info.data());
    // The trace has to be on and empty before the model exists, because the model's constructor
    // can already start the first sync.
    if (channel) {
        channel->setTraceEnabled(true);
        channel->clearTrace();
    }
    // The first call fetches the factory, the second runs it. With a null parent the unique_ptr is
    // the model's only owner.
    std::unique_ptr<LvMonitorModel> model(m_package.modelConstructor()(nullptr, info));
    // qWaitFor keeps the event loop running while it waits and returns as soon as the condition
    // holds; 60 seconds is only the upper limit.
    const bool synced = QTest::qWaitFor(
        [&model] { return model->initialSyncStatus() == LvMonitorModel::InitialSyncCompleted; },
        60000);
    if (traffic) {
        QStringList codes;
        const QList<VcpChannel::TraceEntry> trace
            = channel ? channel->trace() : QList<VcpChannel::TraceEntry>();
        // Each entry becomes a direction letter and at least two hex digits: a read of code 16
        // gives "r10", a write of code 10 gives "w0a".
        for (const VcpChannel::TraceEntry &e : trace)
            codes << QStringLiteral("%1%2")
                         .arg(QChar(e.write ? u'w' : u'r'))
                         .arg(e.code, 2, 16, QLatin1Char('0'));
        *traffic = channel ? codes.join(u' ') : QStringLiteral("none");
    }
    // After a timeout the model is destroyed on return, though the traffic text has already been
    // filled in.
    return synced ? std::move(model) : nullptr;
}

void TestBasicPackage::identity()
{
    QCOMPARE(m_package.name(), QStringLiteral("BasicPackage"));
    QCOMPARE(m_package.version, QStringLiteral("1.1.4.0"));
    QVERIFY(m_package.monitors().isEmpty());
    QCOMPARE(m_package.themeColor(), QColor(0, 0, 0, 153));
    QCOMPARE(m_package.qmlBasePath(), QStringLiteral("BasicPackage/qml/BasicPackage"));
}

void TestBasicPackage::widgetsBuiltOnce()
{
    const QList<QUrl> first = m_package.widgets();
    QCOMPARE(m_package.widgets(), first);
    // The two widgets in their order, the brightness first.
    const QString folder = QStringLiteral("qrc:///BasicPackage/qml/BasicPackage/Widgets/");
    const QList<QUrl> expected{
        QUrl(folder + u"LvBrightnessWidget.qml"), QUrl(folder + u"LvResolutionShortcutWidget.qml")};
    QCOMPARE(first, expected);
}

void TestBasicPackage::modelOfUnlistedMonitor_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<bool>("builtIn");
    // An empty text means a channel that carried nothing, "none" means no channel at all;
    // openModel keeps the two apart.
    QTest::addColumn<QString>("traffic");

    // The foreign model answers over DDC/CI, yet nothing of its wire is used.
    QTest::newRow("foreign model with DDC/CI") << "DP-2" << false << "";
    QTest::newRow("built-in panel without DDC/CI") << "eDP-1" << true << "none";
}

void TestBasicPackage::modelOfUnlistedMonitor()
{
    QFETCH(QString, connector);
    QFETCH(bool, builtIn);
    QFETCH(QString, traffic);

    QString wire;
    std::unique_ptr<LvMonitorModel> model = openModel(connector, &wire);
    QVERIFY(model);
    QCOMPARE(wire, traffic);
    auto *basic = qobject_cast<BasicMonitorModel *>(model.get());
    QVERIFY(basic);
    QCOMPARE(basic->isModelBuiltIn(), builtIn);
    QVERIFY(!basic->isModelSupported());

    // Exactly the four modules, as properties and in the model's walk order.
    const QMetaObject *meta = &BasicMonitorModel::staticMetaObject;
    // propertyOffset() skips the inherited properties, so only those BasicMonitorModel declares
    // itself are compared, in the order of their declaration.
    QStringList names;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        names << QString::fromLatin1(meta->property(i).name());
    QCOMPARE(names,
        QStringList({QStringLiteral("autoBrightness"), QStringLiteral("brightness"),
            QStringLiteral("dpiScaling"), QStringLiteral("resolution")}));
    // Compares pointers, so both the identity of the modules and their order count; the order
    // comes from the creation order in the model's constructor.
    const QList<LvModelModuleInterface *> expected{
        basic->autoBrightness(), basic->brightness(), basic->dpiScaling(), basic->resolution()};
    QCOMPARE(basic->modules(), expected);

    // Declared after the model, the engine is destroyed before it, so the context never holds a
    // deleted object. Reading a property the object lacks yields undefined in QML, not an error,
    // which lets the probe ask for a volume.
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("monitor"), basic);
    QQmlExpression probe(engine.rootContext(), nullptr,
        QStringLiteral("[monitor.volume === undefined, monitor.brightness !== null]"));
    QCOMPARE(probe.evaluate().toList(), QVariantList({true, true}));
}

void TestBasicPackage::autoBrightness_data()
{
    QTest::addColumn<bool>("desktopHasIt");

    QTest::newRow("desktop without automatic brightness (Linux)") << false;
    QTest::newRow("desktop with it, switched on outside the program") << true;
}

void TestBasicPackage::autoBrightness()
{
    QFETCH(bool, desktopHasIt);

    desktopAutoBrightness = false;
    if (desktopHasIt) {
        // Must be installed before openModel: the module asks for support only once, in its
        // constructor. A source that reports false still means supported, just switched off.
        LvPlatform::setAutoBrightnessSource(
            [](const MonitorInfoPtr &) -> std::optional<bool> { return desktopAutoBrightness; });
    }
    std::unique_ptr<LvMonitorModel> model = openModel(QStringLiteral("eDP-1"));
    QVERIFY(model);
    LvAutoBrightness *module = qobject_cast<BasicMonitorModel *>(model.get())->autoBrightness();
    QCOMPARE(module->supported(), desktopHasIt);
    QCOMPARE(module->state(), false);
    QSignalSpy changed(module, &LvAutoBrightness::stateChanged);

    if (!desktopHasIt) {
        // Emptied here so that the check for the module's log prefix sees only what the calls
        // below write.
        LogCapture::clear();
        module->setState(true);
        QCOMPARE(module->state(), false);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!module->syncPeriodically());
        QVERIFY(!LogCapture::contains(QStringLiteral("[LvAutoBrightness]")));
        return;
    }

    // Changes the desktop's side only; the module learns of it at its next periodic read.
    desktopAutoBrightness = true;
    // The batch comes without a parent, so the caller has to own it. The checks after start() rely
    // on its task having run by the time start() returns.
    std::unique_ptr<LvSyncTasks> batch(module->syncPeriodically());
    QVERIFY(batch);
    QCOMPARE(batch->name(), QStringLiteral("LvAutoBrightness"));
    LogCapture::clear();
    batch->start();
    QCOMPARE(module->state(), true);
    QCOMPARE(changed.count(), 1);
    QVERIFY(LogCapture::contains(
        QStringLiteral("[LvAutoBrightness] sync autoBrightness changed: true")));

    // Unchanged on the desktop: nothing more.
    std::unique_ptr<LvSyncTasks> again(module->syncPeriodically());
    // The task finds the value equal to the stored one and returns before the signal, so the count
    // stays at 1.
    again->start();
    QCOMPARE(changed.count(), 1);

    module->setState(false);
    QCOMPARE(module->state(), false);
    // One signal came from the periodic read and one from setState.
    QCOMPARE(changed.count(), 2);
    QVERIFY(LogCapture::contains(QStringLiteral("[LvAutoBrightness] setState: false")));
}

// The moc output is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestBasicPackage)
#include "tst_basicpackage.moc"
