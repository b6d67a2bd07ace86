// The types of module "Lumivane" as QML sees them.
#include "logcapture.h"
#include "lvauth.h"
#include "lvcontext.h"
#include "lvdatacollection.h"
#include "lvflowaction.h"
#include "lvmodelmoduleinterface.h"
#include "lvbrightnesssync.h"
#include "lvmultimonitorsynccontrol.h"
#include "lvserverlocation.h"
#include "lvstartup.h"
#include "lvtimeperiod.h"
#include "torvelrectshape.h"
#include "xenvironment.h"
#include "xplatform.h"

#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Compiles short QML snippets against the Lumivane import and compares what they read and write
// with the C++ objects behind them. The import macro links in the static plug-in, without which
// the engines could not resolve the module. Tests take a fresh engine from engine(), but the
// singletons belong to the program and outlive them, so contextFeatures() resets the switches it
// has turned on. main() prepares the platform and the context before the application object
// exists; initTestCase() then sets up the environment and settings before the first engine.
Q_IMPORT_QML_PLUGIN(LumivanePlugin)

namespace {

// A module of the night-protection family without a monitor: enough for QML to read an action.
class LvNightProtection : public LvModelModuleInterface
{
    Q_OBJECT
public:
    // Passes null where the monitor would go. The overrides are empty, so making the module and
    // reading its action never reaches for one.
    LvNightProtection() : LvModelModuleInterface(nullptr) { }
    void readSchemaExt(const QByteArray &) override { }
    void syncAtBeginning() override { }
    LvSyncTasks *syncPeriodically() override { return nullptr; }
    void loadSettings() override { }
    void applyValues() override { }
};

} // namespace

// QtTest runs the slots in the order declared here. That matters for singletonsAreTheInstances(),
// which waits for the monitor enumeration to end so that its messages do not land in
// importFileLoadsQuietly().
class TestLumivaneTypes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void uncreatable_data();
    void uncreatable();
    void creatable_data();
    void creatable();
    void singletonsAreTheInstances();
    void importFileLoadsQuietly();
    void readAndWrite();
    void contextFeatures();

private:
    static std::unique_ptr<QQmlEngine> engine();
};

std::unique_ptr<QQmlEngine> TestLumivaneTypes::engine()
{
    // A new engine per call keeps one test's context properties and loaded types away from the
    // next. The caller owns it and must destroy the objects made with it first.
    auto out = std::make_unique<QQmlEngine>();
    out->addImportPath(QStringLiteral("qrc:///qml"));
    return out;
}

void TestLumivaneTypes::initTestCase()
{
    // Installed first, so that messages from the rest of the set-up onwards already pass through
    // it.
    LogCapture::install();
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    LvStartup::registerHiddenValues();
    XEnvironment::initializeSettings();
}

void TestLumivaneTypes::uncreatable_data()
{
    // The name serves as row label and value alike; it is pasted into the QML source as it stands.
    QTest::addColumn<QByteArray>("type");
    for (const char *type : {"LvAppUpdate", "LvKvm", "LvMediaDevices", "LvModule", "LvModuleAction",
             "LvFlowAction", "LvFocusAction", "LvMonitorModel", "LvPackage", "LvShortcutAction",
             "LvTimePeriod", "LvVCPNode"})
        QTest::newRow(type) << QByteArray(type);
}

void TestLumivaneTypes::uncreatable()
{
    QFETCH(QByteArray, type);
    const std::unique_ptr<QQmlEngine> qml = engine();
    QQmlComponent component(qml.get());
    component.setData("import Lumivane\n" + type + " {}\n", QUrl());
    // The error appears while compiling, so create() is not needed.
    QVERIFY(component.isError());
    // A type missing from the module would be an error as well, but with another text. The reason
    // given at registration shows that the type is known and refused on purpose.
    QVERIFY2(component.errorString().contains(QLatin1String("Internal class")),
        qPrintable(component.errorString()));
}

void TestLumivaneTypes::creatable_data()
{
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<QByteArray>("className");

    // The QML name and the C++ class differ here, LvRectShape against TorvelRectShape; in the next
    // row they are the same. Setting border.width also requires that the shape comes with a border
    // object.
    QTest::newRow("rectangle shape with its border")
        << QByteArray("LvRectShape { border.width: 2 }") << QByteArray("TorvelRectShape");
    QTest::newRow("tray band") << QByteArray("LvSystemTrayBand {}")
                               << QByteArray("LvSystemTrayBand");
}

void TestLumivaneTypes::creatable()
{
    QFETCH(QByteArray, qml);
    QFETCH(QByteArray, className);
    // Called with the class name because the local variable of the same name hides the method.
    const std::unique_ptr<QQmlEngine> engine = TestLumivaneTypes::engine();
    QQmlComponent component(engine.get());
    component.setData("import Lumivane\n" + qml + '\n', QUrl());
    // Declared after the engine and the component, so it is destroyed before them.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    // The snippet adds no property of its own to the root object, so the meta-object still carries
    // the plain C++ class name.
    QCOMPARE(QByteArray(object->metaObject()->className()), className);
    QVERIFY(!object->parent());
    // True for the rectangle row alone; the tray band skips these checks.
    if (auto *shape = qobject_cast<TorvelRectShape *>(object.get())) {
        const auto *border = shape->property("border").value<QObject *>();
        QVERIFY(border);
        QCOMPARE(border->property("width").toReal(), 2.0);
    }
}

void TestLumivaneTypes::singletonsAreTheInstances()
{
    // Declared outside the block so that it can be asked after the engine is gone. A QPointer
    // turns null when its object is deleted, which would happen if the engine took ownership of
    // the singleton.
    QPointer<LvContext> context;
    {
        const std::unique_ptr<QQmlEngine> engine = TestLumivaneTypes::engine();
        const QByteArray source
            = "import QtQml\nimport Lumivane\nQtObject {\n"
              "    property QtObject context: LvContext\n"
              "    property QtObject update: LvContext.appUpdate\n"
              "    property QtObject location: LvServerLocation\n"
              "    property QtObject collection: LvDataCollection\n"
              "    property QtObject auth: LvAuth\n"
              "    property int failed: LvAuth.LoginFailed\n"
              "    property int guest: LvContext.MemberGuest\n"
              "    property int firstLaunch: LvDataCollection.SOURCE_FIRST_LAUNCH\n"
              "    property int scheme: LvContext.userColorScheme\n"
              "    property int hintLimit: LvContext.skipMinimizedHintNum\n"
              "}\n";
        QQmlComponent first(engine.get());
        first.setData(source, QUrl(QStringLiteral("qrc:/first.qml")));
        // The same source under a second URL makes a separate document with an import of its own.
        // Both must be handed the same objects.
        QQmlComponent second(engine.get());
        second.setData(source, QUrl(QStringLiteral("qrc:/second.qml")));
        std::unique_ptr<QObject> one(first.create());
        QVERIFY2(one, qPrintable(first.errorString()));
        std::unique_ptr<QObject> two(second.create());
        QVERIFY2(two, qPrintable(second.errorString()));

        context = LvContext::instance();
        const QList<std::pair<const char *, QObject *>> expected{{"context", context.data()},
            {"location", LvServerLocation::instance()},
            {"collection", LvDataCollection::instance()}, {"update", context->appUpdate()},
            {"auth", LvAuth::instance()}};
        // Compares addresses, not contents: a second instance made for QML would fail here even
        // with equal values.
        for (const auto &[name, instance] : expected) {
            QVERIFY(instance);
            QCOMPARE(one->property(name).value<QObject *>(), instance);
            QCOMPARE(two->property(name).value<QObject *>(), instance);
        }
        // Compared with the number itself, as is hintLimit below, so a change of either value
        // shows up. The enum checks between them follow the C++ side, whatever its numbers are.
        QCOMPARE(one->property("guest").toInt(), 1);
        QCOMPARE(one->property("firstLaunch").toInt(), int(LvDataCollection::SOURCE_FIRST_LAUNCH));
        QCOMPARE(one->property("failed").toInt(), int(LvAuth::LoginFailed));
        QCOMPARE(one->property("scheme").toInt(), int(context->userColorScheme()));
        QCOMPARE(one->property("hintLimit").toInt(), 5);
    }
    // The engine is gone; the objects stay the program's.
    QVERIFY(context);
    QCOMPARE(LvContext::instance(), context.data());
    // The context's first monitor enumeration ends here, not inside the next test.
    QTRY_VERIFY_WITH_TIMEOUT(!context->isUpdatingMonitorList(), 30000);
}

void TestLumivaneTypes::importFileLoadsQuietly()
{
    // Made before the engine, and the inner block ends before the messages are read. Warnings from
    // registering, creating and destroying are thus all included.
    const LogCapture warnings(QtWarningMsg);
    {
        const std::unique_ptr<QQmlEngine> engine = TestLumivaneTypes::engine();
        QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/qml/Lumivane/import.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
    }
    // Qt 6.4's web-engine module warns about three of its own value types when it registers.
    const QRegularExpression webEngineNotice(QStringLiteral(
        "^QWebEngine\\w+ is neither a QObject, nor default- and copy-constructible\\."));
    QStringList messages = LogCapture::messages();
    // The pattern is anchored at the start and wants a class name beginning with QWebEngine. The
    // same complaint about a type of another name stays in the list and fails the test.
    messages.removeIf([&](const QString &m) { return webEngineNotice.match(m).hasMatch(); });
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'\n')));
}

void TestLumivaneTypes::readAndWrite()
{
    LvNightProtection module;
    auto *action = new LvFlowAction(&module, QStringLiteral("X"));
    // An action without a module: its properties and its switch must work without one.
    LvFlowAction orphan(nullptr, QStringLiteral("Y"));
    LvTimePeriod period;
    orphan.addActionProperty(QStringLiteral("level"), 4);
    // Set up before the snippet runs, so that the count covers the assignment made in
    // Component.onCompleted.
    QSignalSpy activated(&orphan, &LvActionInterface::activeChanged);

    const std::unique_ptr<QQmlEngine> qml = engine();
    // Context properties have to be set before the component is created, or its bindings would not
    // find the names. The module, the orphan and the period are declared before the engine and so
    // outlive it.
    qml->rootContext()->setContextProperty(QStringLiteral("action"), action);
    qml->rootContext()->setContextProperty(QStringLiteral("orphan"), &orphan);
    qml->rootContext()->setContextProperty(QStringLiteral("module"), &module);
    qml->rootContext()->setContextProperty(QStringLiteral("period"), &period);
    QQmlComponent component(qml.get());
    // The bindings are evaluated first, then Component.onCompleted writes. modify() sets 8:30 to
    // 17:00 with days 5 and 1, and the assignment after it replaces the days with Monday and
    // Wednesday, 1 and 3. Months count from 0 in a JavaScript date, so 0 is January.
    component.setData(
        "import QtQml\nimport Lumivane\nQtObject {\n"
        "    property int title: action.title\n"
        "    property string modeId: action.modeId\n"
        "    property bool sameModule: action.module === module\n"
        "    property bool active: action.active\n"
        "    property int secondDay: period.days.length > 1 ? period.days[1] : 0\n"
        "    property int stored: orphan.actionProperty(\"level\")\n"
        "    property bool noneStored: orphan.actionProperty(\"none\") === undefined\n"
        "    Component.onCompleted: {\n"
        "        orphan.active = true\n"
        "        period.modify(new Date(2024, 0, 15, 8, 30), new Date(2024, 0, 15,"
        " 17, 0), [5, 1])\n"
        "        period.days = [Qt.Monday, Qt.Wednesday]\n"
        "    }\n}\n",
        QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    // Nothing here sets the title; it has to follow from the module the action was given.
    QCOMPARE(object->property("title").toInt(), int(LvActionInterface::NightProtection));
    QCOMPARE(object->property("modeId").toString(), QStringLiteral("X"));
    QVERIFY(object->property("sameModule").toBool());
    QVERIFY(!object->property("active").toBool());
    QCOMPARE(object->property("stored").toInt(), 4);
    // The comparison in QML is strict: a name never stored must read as undefined, and null would
    // not do.
    QVERIFY(object->property("noneStored").toBool());

    QVERIFY(orphan.isActive());
    // One assignment, one signal.
    QCOMPARE(activated.count(), 1);
    // The dates passed to modify() are gone; what remains is the time of day.
    QCOMPARE(period.startTime(), QTime(8, 30));
    QCOMPARE(period.endTime(), QTime(17, 0));
    QCOMPARE(period.days(), (QList<Qt::DayOfWeek>{Qt::Monday, Qt::Wednesday}));
    // The binding had run before the days were written, so it can show 3 because the change signal
    // made QML evaluate it again.
    QCOMPARE(object->property("secondDay").toInt(), int(Qt::Wednesday));
}

// The context's cross-monitor features as QML sees them: the sync control's switch written from
// QML is stored; the keyboard features are never made.
void TestLumivaneTypes::contextFeatures()
{
    const std::unique_ptr<QQmlEngine> qml = engine();
    QQmlComponent component(qml.get());
    component.setData("import QtQml\nimport Lumivane\nQtObject {\n"
                      "    property bool noKeyboards: LvContext.brightnessIKeyboard === null"
                      " && LvContext.volumeIKeyboard === null\n"
                      "    property bool enabled: LvContext.multiMonitorSyncControl.enabled\n"
                      "    property bool syncActive: LvContext.brightnessSync.active\n"
                      "    Component.onCompleted: {\n"
                      "        LvContext.multiMonitorSyncControl.state = true\n"
                      "        LvContext.brightnessSync.state = true\n"
                      "    }\n"
                      "}\n",
        QUrl());
    // Component.onCompleted runs inside create(), so both switches have been written when it
    // returns.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QVERIFY(object->property("noKeyboards").toBool());
    // The switch and its effect are separate: the state set from QML is true, yet the control does
    // not count as enabled here.
    QVERIFY(!object->property("enabled").toBool());
    LvMultiMonitorSyncControl *control = LvContext::instance()->multiMonitorSyncControl();
    QVERIFY(control->state());
    // Read through a new QSettings object, which shows that the value went into the program's
    // settings and not just into the control.
    QVERIFY(QSettings().value(QStringLiteral("multiMonitorSyncControl/state")).toBool());
    // Settings outlive the process, so the switch is turned off again for later runs. The
    // brightness sync gets the same at the end.
    control->setState(false);
    // The brightness sync is known to QML: its switch is stored, inactive without monitors.
    LvBrightnessSync *sync = LvContext::instance()->brightnessSync();
    QVERIFY(sync->state());
    // state is the stored wish, active tells whether syncing takes place; the first is true while
    // the second stays false.
    QVERIFY(!object->property("syncActive").toBool());
    QVERIFY(QSettings().value(QStringLiteral("brightnessSync/state")).toBool());
    sync->setState(false);
}

// Written out in place of QTEST_MAIN, which would make the application object first and leave no
// room for the two calls that have to come before it.
int main(int argc, char **argv)
{
    // The web engine's QML module wants its start-up before the application object.
    XPlatform::initializePlatform(argc, argv);
    LvContext::initialize();
    // Declared before the test object, so it is destroyed after it.
    QGuiApplication application(argc, argv);
    TestLumivaneTypes test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_lumivanetypes.moc"
