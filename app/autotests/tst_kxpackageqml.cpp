// The series package's QML module in the program's engine, on a real X server: the real plug-in,
// simulated monitors, the analytics hub's events; any QML warning a failure.
#include "lvcontext.h"
#include "lvdatacollection.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvserverlocation.h"
#include "lvstartup.h"
#include "lvvcpnode.h"
#include "sim/simbackend.h"
#include "sim/simmonitor.h"
#include "torvelanalytics.h"
#include "xenvironment.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Loads the package's widgets into one engine and checks what a click, a refused switch or a
// change in the monitor itself does to the model, the popups and the analytics. initTestCase
// builds the shared state once, in a fixed order: environment, settings, analytics, monitors,
// package, engine, host window. The tests make their widgets from it, drive them through
// meta-object calls and compare what events() has collected since its last call. init() empties
// the lists before a test and cleanup() judges the QML warnings after it. The monitor models
// outlive the tests, so a state changed in one is what the next one finds.
class TestKXPackageQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void qmldir_data();
    void qmldir();
    void widgetsLoad_data();
    void widgetsLoad();
    void packageStrings_data();
    void packageStrings();
    void hdrSwitch();
    void hdrWithoutHdr();
    void deactivateOnRemoved();
    void focusAssistWarning();

private:
    QObject *widget(const QString &file, LvMonitorModel *monitor);
    LvMonitorModel *monitor(const QString &modelName) const;
    // "action|name|trigger" of the events fired since the last call.
    QStringList events();
    QObject *openedWindow(QObject *widget) const;

    // Held by pointer because it is made after the packages are loaded and must be destroyed after
    // m_host, at a moment cleanupTestCase chooses.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // Made by a component, so it has no parent and is deleted by hand. Its contentItem is the
    // visual parent of what widget() makes.
    QQuickWindow *m_host = nullptr;
    // Filled while a test runs by the engine's warnings signal, judged in cleanup().
    QList<QQmlError> m_warnings;
    // The property map of an event, with its action added under the key "action". events() reads
    // and clears it.
    QList<QVariantMap> m_events;
    QTemporaryDir m_env;
    // Set in initTestCase and not deleted here. widgetsLoad_data() can rely on it, since QtTest
    // calls data functions after initTestCase.
    LvPackage *m_package = nullptr;
};

void TestKXPackageQml::initTestCase()
{
    // Set before any of the program's own start-up, so it does not matter when the variables are
    // read. hdrSwitch() reads LUMIVANE_MONITOR_SIM again to reach the same simulated monitors.
    qputenv("LUMIVANE_MONITOR_BACKEND", "sim");
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    qputenv("LUMIVANE_MONITOR_SIM", LV_APP_TEST_DATA "/monitors_unsupported_first.json");
    // Tests open and close warning windows. By default the last window to close would ask the
    // application to quit while later waits still need the event loop.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    LvContext::initialize();
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    LvStartup::registerHiddenValues();
    XEnvironment::initializeSettings();
    // Both switches of the package's widgets on.
    QFile env(m_env.filePath(QStringLiteral("switches.env")));
    QVERIFY(env.open(QIODevice::WriteOnly));
    env.write("<environment>\n"
              "  <option key=\"using.hdr\">true</option>\n"
              "  <option key=\"using.focus-assist\">true</option>\n"
              "</environment>\n");
    // loadVars() gets the file by name, so the buffered text has to be written out first.
    env.close();
    XEnvironment::loadVars(env.fileName());

    // Analytics on, the region from the locale: events reach the hub without a network.
    LvServerLocation::instance()->setQueryWithIpEnabled(false);
    // Polls for up to 10 s, so that an update already running has ended before collection is
    // switched on.
    QVERIFY(QTest::qWaitFor([] { return !LvServerLocation::instance()->isUpdating(); }, 10000));
    LvDataCollection::instance()->setActive(true);
    // Connected before the monitors and the package are loaded. The events this set-up causes are
    // therefore recorded too, and init() has to drain them before the first test.
    connect(TorvelAnalytics::instance(), &TorvelAnalytics::eventFired, this,
        [this](const QString &, const QString &action, const QString &, const QDateTime &,
            const QVariantMap &props) {
            QVariantMap event = props;
            event.insert(QStringLiteral("action"), action);
            m_events.append(event);
        });

    LvContext *context = LvContext::instance();
    QSignalSpy updated(context, &LvContext::monitorListUpdated);
    // wait() needs an emission after the call, within 30 s; an earlier one would not count.
    QVERIFY(updated.wait(30000));
    // The folder has to be known before loadPackages(). If the package is then not found under its
    // key, the failed check ends the run, since QtTest skips the tests after a failed
    // initTestCase.
    context->setPackageFolderUrl(QUrl::fromLocalFile(QStringLiteral(LV_PACKAGE_DIR)));
    context->loadPackages();
    m_package = context->packages().value(QStringLiteral("KXPackage"));
    QVERIFY(m_package);
    context->setEulaAgreed(true);
    // The tests address two of the three by name: KX53N, which has HDR, and ZZ100, which has not.
    QCOMPARE(context->monitorList().size(), 3);

    m_engine = std::make_unique<QQmlApplicationEngine>();
    connect(m_engine.get(), &QQmlEngine::warnings, this,
        [this](const QList<QQmlError> &warnings) { m_warnings += warnings; });
    context->setEngine(m_engine.get());
    // Both import paths are in place before the packages get the engine, so imports made from then
    // on can be resolved.
    m_engine->addImportPath(QStringLiteral("qrc:///qml"));
    m_engine->addImportPath(QStringLiteral(LV_APP_TEST_DATA "/sharedqml/imports"));
    context->setPackagesEngine();

    QQmlComponent host(m_engine.get());
    host.setData("import QtQuick\nWindow { width: 1200; height: 700; visible: true }\n", QUrl());
    m_host = qobject_cast<QQuickWindow *>(host.create());
    QVERIFY2(m_host, qPrintable(host.errorString()));
    // The widgets and popups need a window that is really on screen, so the tests wait until the X
    // server has shown it.
    QVERIFY(QTest::qWaitForWindowExposed(m_host));
    context->setWindow(m_host);
}

void TestKXPackageQml::init()
{
    m_warnings.clear();
    // QtTest drops the pattern at the end of a test function, so it is set again for the next one.
    // It catches warnings printed through the message handler, while m_warnings catches those the
    // engine reports.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:|\\.qml|QML|qml:")));
    // The result is thrown away on purpose: the call drains events left by the set-up or the
    // previous test.
    events();
}

void TestKXPackageQml::cleanup()
{
    // Gives posted work one pass, so that a late warning is charged to the test that caused it.
    QCoreApplication::processEvents();
    // Printed before the check, because QVERIFY by itself would show just the failed condition and
    // not the warnings.
    for (const QQmlError &warning : std::as_const(m_warnings))
        qWarning("%s", qPrintable(warning.toString()));
    QVERIFY(m_warnings.isEmpty());
}

void TestKXPackageQml::cleanupTestCase()
{
    // The order matters: the context lets go of the window before it is deleted, and the window
    // goes before the engine that made it. If initTestCase stopped early, m_host is null and the
    // delete does nothing.
    LvContext::instance()->setWindow(nullptr);
    delete m_host;
    m_engine.reset();
}

// Compares the whole name, case included, and returns the first match or null; callers check for
// null.
LvMonitorModel *TestKXPackageQml::monitor(const QString &modelName) const
{
    const QList<LvMonitorModel *> models = LvContext::instance()->monitorList();
    for (LvMonitorModel *model : models) {
        if (model->modelName() == modelName)
            return model;
    }
    return nullptr;
}

QObject *TestKXPackageQml::widget(const QString &file, LvMonitorModel *monitor)
{
    // The caller owns the result: "parent" sets the visual parent of an item, not its QObject
    // parent. Both properties are set before creation completes, so the widget's own start-up code
    // already sees its monitor. On failure the component's errors are printed, as the caller would
    // just see null.
    QQmlComponent component(
        m_engine.get(), QUrl(QStringLiteral("qrc:///KXPackage/qml/KXPackage/Widgets/") + file));
    QObject *made = component.createWithInitialProperties(
        {{QStringLiteral("monitor"), QVariant::fromValue(monitor)},
            {QStringLiteral("parent"), QVariant::fromValue(m_host->contentItem())}});
    if (!made)
        qWarning("%s", qPrintable(component.errorString()));
    return made;
}

QStringList TestKXPackageQml::events()
{
    // The marker is fired last, so once it has arrived the events fired before it are in m_events
    // as well. This avoids a fixed delay, also when no event is expected, but relies on the hub
    // keeping the order.
    LvDataCollection::instance()->fireCustomEvent(
        LvDataCollection::ACT_UNKNOWN, QStringLiteral("marker"));
    const bool arrived = QTest::qWaitFor(
        [&] {
            return !m_events.isEmpty()
                && m_events.last().value(QStringLiteral("e_n")) == QLatin1String("marker");
        },
        10000);
    if (!arrived)
        qWarning("the marker event never arrived");
    const QString trigger
        = LvDataCollection::customDimensionString(LvDataCollection::CD_TRIGGER_BY);
    QStringList out;
    // Stops one short to leave out the marker. With "hdr" and the marker in the list, i takes the
    // value 0 alone and one string comes out.
    for (qsizetype i = 0; i + 1 < m_events.size(); ++i) {
        const QVariantMap &event = m_events.at(i);
        const QString action = event.value(QStringLiteral("action")).toString();
        // Colour syncs of the monitors run on their own; not the widgets' events.
        if (action == QLatin1String("color_mode"))
            continue;
        // A property the event lacks gives an empty field, so an event without name and trigger
        // reads "focus||".
        out.append(QStringLiteral("%1|%2|%3")
                       .arg(action, event.value(QStringLiteral("e_n")).toString(),
                           event.value(trigger).toString()));
    }
    m_events.clear();
    return out;
}

// The warning window a widget's popup loader holds, when open.
QObject *TestKXPackageQml::openedWindow(QObject *widget) const
{
    // Searches the whole QObject tree below the widget and takes a child with an isOpened property
    // for a loader, so no object name is needed.
    const QList<QObject *> loaders = widget->findChildren<QObject *>();
    for (QObject *child : loaders) {
        // A popup loader; its own isOpened follows the window a turn late.
        if (!child->property("isOpened").isValid())
            continue;
        auto *window = child->property("window").value<QObject *>();
        if (window && window->property("visible").toBool())
            return window;
    }
    return nullptr;
}

void TestKXPackageQml::qmldir_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("lines");
    const QString prefer = QStringLiteral("prefer :/KXPackage/qml/KXPackage/");
    QTest::newRow("module") << QStringLiteral("qmldir")
                            << QStringList{QStringLiteral("module KXPackage"),
                                   QStringLiteral("linktarget KXPackage_Qml"),
                                   QStringLiteral("optional plugin KXPackage_Qml"),
                                   QStringLiteral("classname KXPackagePlugin"),
                                   QStringLiteral("typeinfo KXPackage_Qml.qmltypes"), prefer,
                                   QStringLiteral("PackageStrings 1.0 Helpers/PackageStrings.qml"),
                                   QStringLiteral(
                                       "LvFocusAssistWidget 1.0 Widgets/LvFocusAssistWidget.qml"),
                                   QStringLiteral("LvHDRWidget 1.0 Widgets/LvHDRWidget.qml")};
    // These folders are expected to hold the "prefer" line and nothing else, pointing back to the
    // module's root.
    for (const char *folder : {"Widgets", "Popups", "Settings/Advanced", "Helpers"})
        QTest::newRow(folder) << QString::fromLatin1(folder) + QStringLiteral("/qmldir")
                              << QStringList{prefer};
}

void TestKXPackageQml::qmldir()
{
    QFETCH(QString, file);
    QFETCH(QStringList, lines);
    QFile qmldir(QStringLiteral(":/KXPackage/qml/KXPackage/") + file);
    QVERIFY(qmldir.open(QIODevice::ReadOnly));
    // Blank lines are dropped, but the order of the lines counts.
    QCOMPARE(QString::fromUtf8(qmldir.readAll()).split(u'\n', Qt::SkipEmptyParts), lines);
    // Every type line names a file of the module.
    for (const QString &line : lines) {
        const QStringList parts = line.split(u' ');
        // "LvHDRWidget 1.0 Widgets/LvHDRWidget.qml" has three parts with the version in the
        // middle, so part 2 is looked up. "optional plugin KXPackage_Qml" has three parts too, but
        // no version, and is passed over.
        if (parts.size() == 3 && parts.at(1) == QLatin1String("1.0"))
            QVERIFY2(QFile::exists(QStringLiteral(":/KXPackage/qml/KXPackage/") + parts.at(2)),
                qPrintable(line));
    }
}

void TestKXPackageQml::widgetsLoad_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("model");
    const QList<QUrl> urls = m_package->widgets();
    // An empty list would make no rows, and no widget would be tested; it has to fail here.
    QVERIFY(!urls.isEmpty());
    for (const QUrl &url : urls) {
        for (const char *model : {"KX53N", "ZZ100"})
            QTest::addRow("%s %s", qPrintable(url.fileName()), model)
                << url.fileName() << QString::fromLatin1(model);
    }
}

void TestKXPackageQml::widgetsLoad()
{
    QFETCH(QString, file);
    QFETCH(QString, model);
    LvMonitorModel *target = monitor(model);
    QVERIFY(target);
    std::unique_ptr<QObject> item(widget(file, target));
    QVERIFY(item);
    QCOMPARE(item->property("monitor").value<LvMonitorModel *>(), target);
    // Every image the widget names is in the package.
    const QObject *images = item->property("widgetImage").value<QObject *>();
    // Widgets offer their pictures under one of two property names; the second is tried when the
    // first gives no object.
    if (!images)
        images = item->property("imageSource").value<QObject *>();
    QVERIFY(images);
    for (const char *state : {"normal", "hovered"}) {
        const QUrl url = images->property(state).toUrl();
        // QFile wants ":/a.png" where the URL says "qrc:/a.png". The URL's path is "/a.png", so a
        // colon in front makes the resource name.
        QVERIFY2(QFile::exists(u':' + url.path()), qPrintable(url.toString()));
    }
}

void TestKXPackageQml::packageStrings_data()
{
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("6500 K") << QByteArray("colorTemperature")
                            << int(LvVCPNode::ColorTemperature_6500) << "Normal";
    QTest::newRow("9300 K") << QByteArray("colorTemperature")
                            << int(LvVCPNode::ColorTemperature_9300) << "Bluish";
    QTest::newRow("5000 K") << QByteArray("colorTemperature")
                            << int(LvVCPNode::ColorTemperature_5000) << "Reddish";
    QTest::newRow("user defined: the base's")
        << QByteArray("colorTemperature") << int(LvVCPNode::ColorTemperature_UserDefine)
        << "User Define";
    // The package numbers these gammas: 1.8 reads "1", 2.2 reads "3" and 2.6 reads "5". The two
    // rows after them expect texts that name the gamma itself.
    QTest::newRow("gamma 2.2") << QByteArray("gamma") << int(LvVCPNode::Gamma_22) << "3";
    QTest::newRow("gamma 1.8") << QByteArray("gamma") << int(LvVCPNode::Gamma_18) << "1";
    QTest::newRow("gamma 2.6") << QByteArray("gamma") << int(LvVCPNode::Gamma_26) << "5";
    QTest::newRow("gamma sRGB: the base's")
        << QByteArray("gamma") << int(LvVCPNode::Gamma_sRGB) << "sRGB";
    QTest::newRow("gamma 1.6: the base's")
        << QByteArray("gamma") << int(LvVCPNode::Gamma_16) << "1.6";
}

void TestKXPackageQml::packageStrings()
{
    QFETCH(QByteArray, function);
    QFETCH(int, value);
    QFETCH(QString, text);
    QObject *strings = m_package->translator();
    QVERIFY(strings);
    // The engine adds "_QMLTYPE_" and a running number to the name of a type written in QML, so
    // just the start is compared.
    QVERIFY(QByteArray(strings->metaObject()->className()).startsWith("PackageStrings_QMLTYPE"));
    QVariant result;
    // A QML function without type annotations takes and returns QVariant. With other argument
    // types the call would not find it and would return false.
    QVERIFY(QMetaObject::invokeMethod(
        strings, function.constData(), Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, value)));
    QCOMPARE(result.toString(), text);
}

void TestKXPackageQml::hdrSwitch()
{
    LvMonitorModel *kx = monitor(QStringLiteral("KX53N"));
    QVERIFY(kx);
    QVERIFY(kx->isHDREnable());
    QVERIFY(!kx->isHDR());
    std::unique_ptr<QObject> item(widget(QStringLiteral("LvHDRWidget.qml"), kx));
    QVERIFY(item);
    QVERIFY(item->property("functionSupported").toBool());
    QVERIFY(!item->property("active").toBool());

    // The user's switch: the monitor follows, one event from the user.
    QVERIFY(QMetaObject::invokeMethod(item.get(), "setActive", Q_ARG(bool, true)));
    QVERIFY(kx->isHDR());
    QVERIFY(item->property("active").toBool());
    // Reading the events also empties the list, so the later check sees the sync event alone.
    QCOMPARE(events(), QStringList{QStringLiteral("hdr|on|app_in_use")});

    // The monitor switches back by itself: the model reads it, the widget follows with one sync
    // event.
    SimMonitor *sim = SimBackend::forFile(qEnvironmentVariable("LUMIVANE_MONITOR_SIM"))
                          ->monitor(QStringLiteral("DP-1"))
                          .get();
    QVERIFY(sim);
    QVERIFY(sim->writeState(VcpDevice::State::Hdr, 0));
    // writeState() changed the simulated monitor behind the model's back. The model has to read it
    // again before the widget can follow, and the widget may do so a turn later, hence the
    // retrying check.
    kx->updateHDR();
    QTRY_VERIFY(!item->property("active").toBool());
    QCOMPARE(events(), QStringList{QStringLiteral("hdr|off|app_sync")});
    QVERIFY(!openedWindow(item.get()));
}

void TestKXPackageQml::hdrWithoutHdr()
{
    LvMonitorModel *plain = monitor(QStringLiteral("ZZ100"));
    QVERIFY(plain);
    QVERIFY(!plain->isHDREnable());
    std::unique_ptr<QObject> item(widget(QStringLiteral("LvHDRWidget.qml"), plain));
    QVERIFY(item);
    // True here means that the function was found and called, not that HDR came on; the next check
    // shows it stayed off.
    QVERIFY(QMetaObject::invokeMethod(item.get(), "setActive", Q_ARG(bool, true)));
    QVERIFY(!plain->isHDR());
    QTRY_VERIFY(openedWindow(item.get()));
    QObject *warning = openedWindow(item.get());
    QVERIFY(warning->property("title").toString().contains(
        QLatin1String("not supported in this Mode")));
    QMetaObject::invokeMethod(warning, "closeWindow");
    // A refused switch must not be reported: neither the attempt nor the closing of the warning
    // leaves an event.
    QCOMPARE(events(), QStringList());
}

void TestKXPackageQml::deactivateOnRemoved()
{
    LvMonitorModel *kx = monitor(QStringLiteral("KX53N"));
    QVERIFY(kx);
    QCOMPARE(kx->package(), m_package);
    QQmlComponent component(m_engine.get());
    component.setData("import QtQuick\nimport Lumivane.Widgets\nLvBasicWidget {\n"
                      "    property int offCalls: 0\n"
                      "    deactivateOnRemoved: true\n"
                      "    function setActive(state: bool) { if (!state) ++offCalls }\n"
                      "}\n",
        QUrl(QStringLiteral("qrc:/kxpackageqml_test/LvHDRWidget.qml")));
    std::unique_ptr<QObject> item(component.createWithInitialProperties(
        {{QStringLiteral("monitor"), QVariant::fromValue(kx)}}));
    QVERIFY2(item, qPrintable(component.errorString()));
    QVERIFY(kx->inWidgets(QStringLiteral("LvHDRWidget")));
    kx->hideWidget(item.get());
    QCOMPARE(item->property("offCalls").toInt(), 1);
    QVERIFY(!kx->inWidgets(QStringLiteral("LvHDRWidget")));
    kx->showWidget(item.get());
    // Still 1: hiding switched the function off once, and showing it again adds no second call. A
    // call with true would not be counted.
    QCOMPARE(item->property("offCalls").toInt(), 1);
    // Hiding carries a trigger, showing does not, so the second string ends in a bare "|".
    QCOMPARE(events(),
        (QStringList{
            QStringLiteral("function_off|hdr|app_in_use"), QStringLiteral("function_on|hdr|")}));
}

void TestKXPackageQml::focusAssistWarning()
{
    LvMonitorModel *kx = monitor(QStringLiteral("KX53N"));
    QVERIFY(kx);
    std::unique_ptr<QObject> item(widget(QStringLiteral("LvFocusAssistWidget.qml"), kx));
    QVERIFY(item);
    QVERIFY(item->property("functionSupported").toBool());
    // Invoked by name, so no mouse event or position is needed.
    QVERIFY(QMetaObject::invokeMethod(item.get(), "clicked"));
    QTRY_VERIFY(openedWindow(item.get()));
    QObject *warning = openedWindow(item.get());
    QCOMPARE(warning->property("title").toString(),
        QStringLiteral("This function is not supported by your current system."));
    QMetaObject::invokeMethod(warning, "closeWindow");
    // The click is reported although it ended in a warning: one event with neither name nor
    // trigger.
    QCOMPARE(events(), QStringList{QStringLiteral("focus||")});
}

// The macro makes the application object before the test object, so initTestCase already runs with
// one in place.
QTEST_MAIN(TestKXPackageQml)
#include "tst_kxpackageqml.moc"
