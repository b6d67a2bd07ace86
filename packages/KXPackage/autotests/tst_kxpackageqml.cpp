// The series package's QML module in the program's engine, on a real X server: the real plug-in,
// simulated monitors, the analytics hub's events; any QML warning a failure.
#include "eventtesting.h"
#include "kxwidgettesting.h"
#include "lvcontext.h"
#include "qmlhosttesting.h"
#include "lvdatacollection.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvstartup.h"
#include "lvvcpnode.h"
#include "sim/simbackend.h"
#include "sim/simmonitor.h"
#include "xenvironment.h"

#include <algorithm>

#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The tests share one engine and one set of simulated monitors, so what a test changes on a
// monitor is still there for the next one. Each test therefore checks the monitor state it starts
// from, and takes its events and warnings for itself through init() and cleanup().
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
    // The caller owns the widget; the tests hold it in a unique_ptr.
    QObject *widget(const QString &file, LvMonitorModel *monitor);
    // "action|name|trigger" of the events fired since the last call.
    QStringList events();
    // Null when no window is open. The window stays with its loader and is not the caller's to
    // delete.
    QObject *openedWindow(QObject *widget) const;

    QmlHost m_qml;
    AnalyticsEvents m_analytics;
    // Holds the switches file; the folder is removed with the test object, after the last test.
    QTemporaryDir m_env;
    LvPackage *m_package = nullptr;
};

void TestKXPackageQml::initTestCase()
{
    // The switches are written and loaded first; listen() runs only when that worked, and the
    // callback gives false when either step fails.
    QVERIFY(m_qml.start(LV_APP_TEST_DATA "/monitors_unsupported_first.json", 3, [this] {
        // Both switches of the package's widgets on.
        return loadEnvironmentOptions(m_env.filePath(QStringLiteral("switches.env")),
                   {{"using.hdr", "true"}, {"using.focus-assist", "true"}})
            && m_analytics.listen();
    }));
    // value() gives null for an unknown name, so the check below tells whether the program's own
    // loader found the package.
    m_package = LvContext::instance()->packages().value(QStringLiteral("KXPackage"));
    QVERIFY(m_package);
    LvContext::instance()->setWindow(m_qml.host());
}

void TestKXPackageQml::init()
{
    m_qml.clearWarnings();
    // Called only to empty the hub of events left from the start or from an earlier test; the
    // result is not wanted.
    events();
}

void TestKXPackageQml::cleanup()
{
    // Runs after each data row as well, so a QML warning fails the row that raised it and not a
    // later one.
    QVERIFY(m_qml.takeWarnings());
}

void TestKXPackageQml::cleanupTestCase()
{
    m_qml.stop();
}

QObject *TestKXPackageQml::widget(const QString &file, LvMonitorModel *monitor)
{
    return m_qml.widget(file, monitor);
}

QStringList TestKXPackageQml::events()
{
    // The trigger is stored under a key made from its dimension, unlike "action" and "e_n", which
    // are plain keys.
    const QString trigger = AnalyticsEvents::dimension(LvDataCollection::CD_TRIGGER_BY);
    QStringList out;
    // Taking the events removes them, so two calls in one test give two separate stretches of
    // time.
    const QList<QVariantMap> all = m_analytics.take();
    for (const QVariantMap &event : all) {
        const QString action = event.value(QStringLiteral("action")).toString();
        // Colour syncs of the monitors run on their own; not the widgets' events.
        if (action == QLatin1String("color_mode"))
            continue;
        // A key the event lacks gives an empty part: an event with only the action "focus" becomes
        // "focus||". The three values go in with one arg() call, so a "%2" inside a value would
        // not be replaced.
        out.append(QStringLiteral("%1|%2|%3")
                       .arg(action, event.value(QStringLiteral("e_n")).toString(),
                           event.value(trigger).toString()));
    }
    return out;
}

// The warning window a widget's popup loader holds, when open.
QObject *TestKXPackageQml::openedWindow(QObject *widget) const
{
    // Searches the whole object tree below the widget, as the loader may sit at any depth.
    const QList<QObject *> loaders = widget->findChildren<QObject *>();
    for (QObject *child : loaders) {
        // A popup loader; its own isOpened follows the window a turn late.
        if (!child->property("isOpened").isValid())
            continue;
        auto *window = child->property("window").value<QObject *>();
        // The window's own visibility decides. A loader whose window is missing or hidden is
        // passed over, and the search goes on with the next one.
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
    // The first entry has to be the module line, since qmldir() compares it by position; the order
    // of the others is free. A QML file added to the module as a type needs its line here too.
    QTest::newRow("module")
        << QStringLiteral("qmldir")
        << QStringList{QStringLiteral("module KXPackage"),
               QStringLiteral("linktarget KXPackage_Qml"),
               QStringLiteral("optional plugin KXPackage_Qml"),
               QStringLiteral("classname KXPackagePlugin"),
               QStringLiteral("typeinfo KXPackage_Qml.qmltypes"), prefer,
               QStringLiteral("PackageStrings 1.0 Helpers/PackageStrings.qml"),
               QStringLiteral("LvDpiScalingWidget 1.0 Widgets/LvDpiScalingWidget.qml"),
               QStringLiteral("LvFocusAssistWidget 1.0 Widgets/LvFocusAssistWidget.qml"),
               QStringLiteral("LvHDRWidget 1.0 Widgets/LvHDRWidget.qml"),
               QStringLiteral("LvResolutionShortcutWidget 1.0 "
                              "Widgets/LvResolutionShortcutWidget.qml"),
               QStringLiteral("LvResolutionWidget 1.0 Widgets/LvResolutionWidget.qml"),
               QStringLiteral("BrightnessSyncLink 1.0 Helpers/BrightnessSyncLink.qml"),
               QStringLiteral("ColorModeGate 1.0 Helpers/ColorModeGate.qml"),
               QStringLiteral("SettingEvents 1.0 Helpers/SettingEvents.qml"),
               QStringLiteral("WidgetSyncBinding 1.0 Helpers/WidgetSyncBinding.qml"),
               QStringLiteral("LvBrightnessWidget 1.0 Widgets/LvBrightnessWidget.qml"),
               QStringLiteral("LvBuiltInBrightnessWidget 1.0 "
                              "Widgets/LvBuiltInBrightnessWidget.qml"),
               QStringLiteral("LvVolumeWidget 1.0 Widgets/LvVolumeWidget.qml"),
               QStringLiteral("LvPopupColorModeAction 1.0 "
                              "Popups/LvPopupColorModeAction.qml"),
               QStringLiteral("LvPopupVolumeAction 1.0 Popups/LvPopupVolumeAction.qml"),
               QStringLiteral("LevelNotice 1.0 Helpers/LevelNotice.qml"),
               QStringLiteral("LvPopupBrightnessShortcut 1.0 Popups/LvPopupBrightnessShortcut.qml"),
               QStringLiteral("LvPopupChromalignHint 1.0 Popups/LvPopupChromalignHint.qml"),
               QStringLiteral("LvPopupVolumeShortcut 1.0 Popups/LvPopupVolumeShortcut.qml"),
               QStringLiteral("ButtonImages 1.0 Helpers/ButtonImages.qml"),
               QStringLiteral("ChoiceRadios 1.0 Helpers/ChoiceRadios.qml"),
               QStringLiteral("EyeCarePage 1.0 Helpers/EyeCarePage.qml"),
               QStringLiteral("LightSensorGate 1.0 Helpers/LightSensorGate.qml"),
               QStringLiteral("ValueSlider 1.0 Helpers/ValueSlider.qml"),
               QStringLiteral("SliderValue 1.0 Helpers/SliderValue.qml"),
               QStringLiteral("LvAiContrastWidget 1.0 Widgets/LvAiContrastWidget.qml"),
               QStringLiteral("LvBackLightWidget 1.0 Widgets/LvBackLightWidget.qml"),
               QStringLiteral("LvColorWeaknessWidget 1.0 Widgets/LvColorWeaknessWidget.qml"),
               QStringLiteral("LvEcoPrivacyWidget 1.0 Widgets/LvEcoPrivacyWidget.qml"),
               QStringLiteral("LvLowBlueLightWidget 1.0 Widgets/LvLowBlueLightWidget.qml"),
               QStringLiteral("LvLXPlusWidget 1.0 Widgets/LvLXPlusWidget.qml"),
               QStringLiteral("LvLXSettingWidget 1.0 Widgets/LvLXSettingWidget.qml"),
               QStringLiteral("LvNightProtectionWidget 1.0 Widgets/LvNightProtectionWidget.qml"),
               QStringLiteral("LvSmartKvmBasicWidget 1.0 Widgets/LvSmartKvmBasicWidget.qml"),
               QStringLiteral("LvSmartKvmWidget 1.0 Widgets/LvSmartKvmWidget.qml"),
               QStringLiteral("ActionChoice 1.0 Helpers/ActionChoice.qml"),
               QStringLiteral("ActionInfoList 1.0 Helpers/ActionInfoList.qml"),
               QStringLiteral("ActionPreview 1.0 Helpers/ActionPreview.qml"),
               QStringLiteral("ActionSwitch 1.0 Helpers/ActionSwitch.qml"),
               QStringLiteral("LvPopupBackLightAction 1.0 Popups/LvPopupBackLightAction.qml"),
               QStringLiteral("LvPopupEcoPrivacyAction 1.0 Popups/LvPopupEcoPrivacyAction.qml"),
               QStringLiteral("LvPopupLowBlueLightAction 1.0 "
                              "Popups/LvPopupLowBlueLightAction.qml"),
               QStringLiteral("LvPopupLXAction 1.0 Popups/LvPopupLXAction.qml"),
               QStringLiteral("LvPopupLXPlusAction 1.0 Popups/LvPopupLXPlusAction.qml"),
               QStringLiteral("LvPopupNightHoursProtectionAction 1.0 "
                              "Popups/LvPopupNightHoursProtectionAction.qml"),
               QStringLiteral("PivotButtons 1.0 Helpers/PivotButtons.qml"),
               QStringLiteral("RezoZavaBase 1.0 Helpers/RezoZavaBase.qml"),
               QStringLiteral("LvInputSourceWidget 1.0 Widgets/LvInputSourceWidget.qml"),
               QStringLiteral("LvPIPPBPWidget 1.0 Widgets/LvPIPPBPWidget.qml"),
               QStringLiteral("LvAutoPivotWidget 1.0 Widgets/LvAutoPivotWidget.qml"),
               QStringLiteral("LvPivotWidget 1.0 Widgets/LvPivotWidget.qml"),
               QStringLiteral("LvDaisyChainWidget 1.0 Widgets/LvDaisyChainWidget.qml"),
               QStringLiteral("LvHiDPIWidget 1.0 Widgets/LvHiDPIWidget.qml"),
               QStringLiteral("LvRezoZavaWidget 1.0 Widgets/LvRezoZavaWidget.qml"),
               QStringLiteral("LvRezoZavaPlusWidget 1.0 Widgets/LvRezoZavaPlusWidget.qml"),
               QStringLiteral("SectionOsdSetting 1.0 Settings/Advanced/SectionOsdSetting.qml"),
               QStringLiteral("LvDirectSearchWidget 1.0 Widgets/LvDirectSearchWidget.qml"),
               QStringLiteral("LvPartitionWidget 1.0 Widgets/LvPartitionWidget.qml"),
               QStringLiteral("LvShortcutsWidget 1.0 Widgets/LvShortcutsWidget.qml"),
               QStringLiteral("LvPopupOpenApplication 1.0 Popups/LvPopupOpenApplication.qml"),
               QStringLiteral("SectionAppMode 1.0 Settings/Advanced/SectionAppMode.qml"),
               QStringLiteral("LvFlowWidget 1.0 Widgets/LvFlowWidget.qml"),
               QStringLiteral("LvPopupFlowNotify 1.0 Popups/LvPopupFlowNotify.qml"),
               QStringLiteral("SectionFlow 1.0 Settings/Advanced/SectionFlow.qml")};

    // The qmldir of each of these folders holds the one prefer line and nothing else, so no type
    // may be listed there.
    for (const char *folder : {"Widgets", "Popups", "Settings/Advanced", "Helpers"})
        QTest::newRow(folder) << QString::fromLatin1(folder) + QStringLiteral("/qmldir")
                              << QStringList{prefer};
}

void TestKXPackageQml::qmldir()
{
    QFETCH(QString, file);
    QFETCH(QStringList, lines);
    // The row "Widgets" opens ":/KXPackage/qml/KXPackage/Widgets/qmldir", the row "module" the
    // qmldir of the module's root.
    QFile qmldir(QStringLiteral(":/KXPackage/qml/KXPackage/") + file);
    QVERIFY(qmldir.open(QIODevice::ReadOnly));
    // The engine reads the lines in any order, but the first names the module.
    QStringList actual = QString::fromUtf8(qmldir.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // first() below must not be called on an empty list.
    QVERIFY(!actual.isEmpty());
    // Has to come before the sort, which loses the place of the first line.
    QCOMPARE(actual.first(), lines.first());
    std::sort(actual.begin(), actual.end());
    QStringList expected = lines;
    std::sort(expected.begin(), expected.end());
    // With both lists sorted, a missing, an extra and a doubled line each make a difference.
    QCOMPARE(actual, expected);
    // Every type line names a file of the module.
    for (const QString &line : lines) {
        // "LvHDRWidget 1.0 Widgets/LvHDRWidget.qml" has three parts with "1.0" in the middle, so
        // its third part is looked up. "optional plugin KXPackage_Qml" has three parts too, but
        // "plugin" in the middle, and is passed over.
        const QStringList parts = line.split(u' ');
        if (parts.size() == 3 && parts.at(1) == QLatin1String("1.0"))
            QVERIFY2(QFile::exists(QStringLiteral(":/KXPackage/qml/KXPackage/") + parts.at(2)),
                qPrintable(line));
    }
}

void TestKXPackageQml::widgetsLoad_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("model");
    // Data functions run after initTestCase, so m_package is set. The rows come from the package
    // itself: a widget added to its list is loaded here without a change to this test.
    const QList<QUrl> urls = m_package->widgets();
    QVERIFY(!urls.isEmpty());
    for (const QUrl &url : urls) {
        // Each widget is loaded for a model the package serves and for one it does not, as the
        // widgets must also load without warnings on a foreign monitor. A row is called, for
        // example, "LvHDRWidget.qml KX53N".
        for (const char *model : {"KX53N", "ZZ100"})
            QTest::addRow("%s %s", qPrintable(url.fileName()), model)
                << url.fileName() << QString::fromLatin1(model);
    }
}

void TestKXPackageQml::widgetsLoad()
{
    QFETCH(QString, file);
    QFETCH(QString, model);
    LvMonitorModel *target = QmlHost::monitor(model);
    QVERIFY(target);
    std::unique_ptr<QObject> item(widget(file, target));
    QVERIFY(item);
    // Shows that the widget got the monitor asked for and has not replaced it while loading.
    QCOMPARE(item->property("monitor").value<LvMonitorModel *>(), target);
    // Every image the widget names is in the package: those of its image set, else those its
    // images show.
    QList<QUrl> urls;
    // A property the widget lacks gives an invalid variant and so a null pointer, which leads on
    // to the next name and, after both, to the search through the images.
    const QObject *images = item->property("widgetImage").value<QObject *>();
    if (!images)
        images = item->property("imageSource").value<QObject *>();
    for (const char *state : {"normal", "hovered"}) {
        if (images)
            urls << images->property(state).toUrl();
    }
    const QList<QQuickItem *> children = item->findChildren<QQuickItem *>();
    for (const QQuickItem *child : children) {
        const QUrl shown = child->property("source").toUrl();
        // Only for widgets without an image set. The class is asked for by name, which needs no
        // private Qt header and also accepts types derived from it. Images without a source show
        // nothing and are left out.
        if (!images && child->inherits("QQuickImage") && !shown.isEmpty())
            urls << shown;
    }
    // Without this a widget in which no image was found would pass, as the loop below would check
    // nothing.
    QVERIFY(!urls.isEmpty());
    for (const QUrl &url : std::as_const(urls))
        QVERIFY2(QFile::exists(u':' + url.path()), qPrintable(url.toString()));
}

void TestKXPackageQml::packageStrings_data()
{
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    // Three temperatures have a text of the package's own; the user-defined one shows that other
    // values still reach the base's function.
    QTest::newRow("6500 K") << QByteArray("colorTemperature")
                            << int(LvVCPNode::ColorTemperature_6500) << "Normal";
    QTest::newRow("9300 K") << QByteArray("colorTemperature")
                            << int(LvVCPNode::ColorTemperature_9300) << "Bluish";
    QTest::newRow("5000 K") << QByteArray("colorTemperature")
                            << int(LvVCPNode::ColorTemperature_5000) << "Reddish";
    QTest::newRow("user defined: the base's")
        << QByteArray("colorTemperature") << int(LvVCPNode::ColorTemperature_UserDefine)
        << "User Define";
    // The three numbers fit a count in steps of 0.2 that starts at 1.8: 1.8 is 1, 2.2 is 3 and 2.6
    // is 5. sRGB and 1.6 lie outside it and keep the base's text.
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
    // The strings object needs an engine; here the program's engine is running, so it must not be
    // null.
    QObject *strings = m_package->translator();
    QVERIFY(strings);
    // The engine adds a running number to the class name of a QML type, so only the start can be
    // compared.
    QVERIFY(QByteArray(strings->metaObject()->className()).startsWith("PackageStrings_QMLTYPE"));
    QVariant result;
    // A QML function without type annotations takes and returns QVariant, so both arguments have
    // to be declared as such; with int or QString the call would find no match and return false.
    QVERIFY(QMetaObject::invokeMethod(
        strings, function.constData(), Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, value)));
    QCOMPARE(result.toString(), text);
}

void TestKXPackageQml::hdrSwitch()
{
    LvMonitorModel *kx = QmlHost::monitor(QStringLiteral("KX53N"));
    QVERIFY(kx);
    // HDR must be available and still off, or the switch below would change nothing and fire no
    // event.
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
    QCOMPARE(events(), QStringList{QStringLiteral("hdr|on|app_in_use")});

    // The monitor switches back by itself: the model reads it, the widget follows with one sync
    // event.
    SimMonitor *sim = SimBackend::forFile(qEnvironmentVariable("LUMIVANE_MONITOR_SIM"))
                          ->monitor(QStringLiteral("DP-1"))
                          .get();
    QVERIFY(sim);
    // Writes to the simulated monitor behind the model's back, as a button on the monitor would; 0
    // is off and 1 is on.
    QVERIFY(sim->writeState(VcpDevice::State::Hdr, 0));
    kx->updateHDR();
    // The widget may follow only after a turn of the event loop, so the test waits here and takes
    // the events afterwards.
    QTRY_VERIFY(!item->property("active").toBool());
    QCOMPARE(events(), QStringList{QStringLiteral("hdr|off|app_sync")});

    // A widget that has not switched yet hears the monitor's own change as well.
    item.reset(widget(QStringLiteral("LvHDRWidget.qml"), kx));
    QVERIFY(item);
    // The first widget was deleted by reset(), so the single sync event expected below can only
    // come from the new one.
    QVERIFY(sim->writeState(VcpDevice::State::Hdr, 1));
    kx->updateHDR();
    QTRY_VERIFY(item->property("active").toBool());
    QCOMPARE(events(), QStringList{QStringLiteral("hdr|on|app_sync")});
    // A switch by the user after a sync must carry the user's trigger again, not the one of the
    // sync before it.
    QVERIFY(QMetaObject::invokeMethod(item.get(), "setActive", Q_ARG(bool, false)));
    QCOMPARE(events(), QStringList{QStringLiteral("hdr|off|app_in_use")});
    // On a monitor with HDR neither way of switching may open the warning that hdrWithoutHdr()
    // expects.
    QVERIFY(!openedWindow(item.get()));
}

void TestKXPackageQml::hdrWithoutHdr()
{
    LvMonitorModel *plain = QmlHost::monitor(QStringLiteral("ZZ100"));
    QVERIFY(plain);
    // The precondition of the whole test: this monitor has no HDR to switch.
    QVERIFY(!plain->isHDREnable());
    std::unique_ptr<QObject> item(widget(QStringLiteral("LvHDRWidget.qml"), plain));
    QVERIFY(item);
    QVERIFY(QMetaObject::invokeMethod(item.get(), "setActive", Q_ARG(bool, true)));
    QVERIFY(!plain->isHDR());
    // The popup may open a little later than the call. The window is looked up again below,
    // because the macro keeps no result.
    QTRY_VERIFY(openedWindow(item.get()));
    QObject *warning = openedWindow(item.get());
    QVERIFY(warning->property("title").toString().contains(
        QLatin1String("not supported in this Mode")));
    // Closes the window through its own function, so that it is not left open for the tests that
    // follow.
    QMetaObject::invokeMethod(warning, "closeWindow");
    // The refused switch changed nothing, so it must not be reported as one.
    QCOMPARE(events(), QStringList());
}

void TestKXPackageQml::deactivateOnRemoved()
{
    LvMonitorModel *kx = QmlHost::monitor(QStringLiteral("KX53N"));
    QVERIFY(kx);
    // The widget calls below go through the monitor, so it has to be tied to the package loaded by
    // this program.
    QCOMPARE(kx->package(), m_package);
    QQmlComponent component(m_qml.engine());
    component.setData("import QtQuick\nimport Lumivane.Widgets\nLvBasicWidget {\n"
                      "    property int offCalls: 0\n"
                      "    deactivateOnRemoved: true\n"
                      "    function setActive(state: bool) { if (!state) ++offCalls }\n"
                      "}\n",
        QUrl(QStringLiteral("qrc:/kxpackageqml_test/LvHDRWidget.qml")));
    // The monitor is set while the object is being created, so bindings and completion handlers
    // never see the widget without it.
    std::unique_ptr<QObject> item(component.createWithInitialProperties(
        {{QStringLiteral("monitor"), QVariant::fromValue(kx)}}));
    QVERIFY2(item, qPrintable(component.errorString()));
    // The widget must be in the monitor's list first, or hiding it would prove nothing.
    QVERIFY(kx->inWidgets(QStringLiteral("LvHDRWidget")));
    kx->hideWidget(item.get());
    // Hiding has to switch the function off exactly once.
    QCOMPARE(item->property("offCalls").toInt(), 1);
    QVERIFY(!kx->inWidgets(QStringLiteral("LvHDRWidget")));
    kx->showWidget(item.get());
    // Still 1: showing the widget again does not switch it off. A call that switches on would not
    // be counted.
    QCOMPARE(item->property("offCalls").toInt(), 1);
    // Hiding carries the user's trigger, showing has none, hence the empty part after the last
    // bar.
    QCOMPARE(events(),
        (QStringList{
            QStringLiteral("function_off|hdr|app_in_use"), QStringLiteral("function_on|hdr|")}));
}

void TestKXPackageQml::focusAssistWarning()
{
    LvMonitorModel *kx = QmlHost::monitor(QStringLiteral("KX53N"));
    QVERIFY(kx);
    std::unique_ptr<QObject> item(widget(QStringLiteral("LvFocusAssistWidget.qml"), kx));
    QVERIFY(item);
    // The widget itself counts as supported here; the warning below is about the system, not about
    // the monitor.
    QVERIFY(item->property("functionSupported").toBool());
    // Invoked by name, so no mouse event or visible position is needed.
    QVERIFY(QMetaObject::invokeMethod(item.get(), "clicked"));
    QTRY_VERIFY(openedWindow(item.get()));
    QObject *warning = openedWindow(item.get());
    QCOMPARE(warning->property("title").toString(),
        QStringLiteral("This function is not supported by your current system."));
    QMetaObject::invokeMethod(warning, "closeWindow");
    // The click is reported although the function cannot run, with an action but neither name nor
    // trigger.
    QCOMPARE(events(), QStringList{QStringLiteral("focus||")});
}

// Widgets and popup windows need a GUI application, so the variant without one would not do here.
QTEST_MAIN(TestKXPackageQml)
#include "tst_kxpackageqml.moc"
