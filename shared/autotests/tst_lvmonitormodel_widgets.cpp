// The monitor model's widget list, hidden widgets, app banner, desktop shortcuts and its own
// analytics events, over simulated monitors with the sealed settings file.

#include "lvmonitormodel.h"

#include "eventtesting.h"
#include "lvdatacollection.h"
#include "lvpackage.h"
#include "monitortesting.h"
#include "platformtesting.h"
#include "sealedsettings.h"
#include "xdispatch.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Widgets one, two and three: names the event table knows.
class WidgetsPackage : public LvPackage
{
    Q_OBJECT
    Q_INTERFACES(LvPackagesInterface)

public:
    // The order of this list is the order the model must report: showAndHide compares the visible
    // widgets as an ordered list, so swapping two entries here breaks its rows.
    QList<QUrl> widgets() const override
    {
        return {url(QStringLiteral("LvHDRWidget")), url(QStringLiteral("LvFlowWidget")),
            url(QStringLiteral("LvVolumeWidget"))};
    }
    // Matches the first part of HiddenKey. The settings of the simulated monitor on DP-3 are
    // stored under the same model name, followed by its serial.
    QStringList monitors() const override { return {QStringLiteral("KXT4")}; }
    QColor themeColor() const override { return Qt::green; }

    // Builds the same URL for the package and for the tests, so expected values can't drift from
    // what widgets() returns. Both placeholders are filled in one arg() call, so a percent sign in
    // the first value is not taken for a placeholder.
    QUrl url(const QString &name) const
    {
        return QUrl(QStringLiteral("qrc:///%1/Widgets/%2.qml").arg(qmlBasePath(), name));
    }
};

// Full settings key: model, serial, then the key relative to the monitor. Tests write through the
// full key, while stored() and an imported backup use only the part after the serial,
// "Widgets/hiddenWidgets".
const QString HiddenKey = QStringLiteral("KXT4/T4-0001/Widgets/hiddenWidgets");

// Flattens an event to one comparable string. A missing field becomes an empty part and the bars
// stay, so an event with only an action "resolution" reads "resolution||".
QString eventOf(const QVariantMap &event)
{
    const QString trigger
        = event.value(AnalyticsEvents::dimension(LvDataCollection::CD_TRIGGER_BY)).toString();
    return QStringLiteral("%1|%2|%3")
        .arg(event.value(QStringLiteral("action")).toString(),
            event.value(QStringLiteral("e_n")).toString(), trigger);
}

} // namespace

// Each test gets fresh monitors, settings and events from init(), while the engine, the QML
// objects and the analytics receiver are shared by the whole run. A test that needs stored
// settings must write them before it calls model().
class TestLvMonitorModelWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void showAndHide_data();
    void showAndHide();
    void noPackage();
    void unchangedRecomputeIsQuiet();
    void importFollowsHiddenList();
    void appBanner();
    void eventNames_data();
    void eventNames();
    void eventNameOfQmlObject();
    void firstLaunchEvents();
    void desktopShortcuts();

private:
    // An object whose class name is `name` plus the engine's "_QMLTYPE_" suffix.
    QObject *widget(const QString &name);
    std::unique_ptr<LvMonitorModel> model();
    QStringList events();

    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
    WidgetsPackage m_package;
    QQmlEngine m_engine;
    QTemporaryDir m_qml;
    QTemporaryDir m_stubs;
    // Cache by type name. Asking twice for the same name gives the same object, which is what a
    // widget hidden twice in one row relies on.
    QHash<QString, QObject *> m_widgets;
};

void TestLvMonitorModelWidgets::initTestCase()
{
    // The desktop is read once per process: GNOME with a recording settings program.
    QVERIFY(PlatformTesting::writeStub(m_stubs.path(), QStringLiteral("gnome-control-center")));
    // Must be set before anything asks for the desktop, because the first answer holds for the
    // rest of the process.
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    // The stub's directory goes first, so a lookup of gnome-control-center finds the recording
    // stub ahead of an installed one.
    qputenv("PATH", (m_stubs.path() + u':' + qEnvironmentVariable("PATH")).toLocal8Bit());
    // Names the file in which the stub leaves its command line; desktopShortcuts() reads it back.
    qputenv("LV_STUB_RECORD", m_stubs.filePath(QStringLiteral("record")).toLocal8Bit());
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    // Redirects the standard paths to test locations, before the settings are initialized, so a
    // run does not touch the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_analytics.start());
    QVERIFY(SealedSettings::initialize());
}

// Runs before each test function and before each data row, so rows don't see each other's
// monitors, hidden lists or events.
void TestLvMonitorModelWidgets::init()
{
    m_sims = std::make_unique<SimMonitors>();
    SealedSettings::clear();
    LvMonitorModel::setDelayScale(0);
    // The result is dropped on purpose: events left over from the previous test would otherwise
    // show up in this test's first events() call.
    m_analytics.take();
}

// Gets the class name by writing an empty QML type to a file of that name and instantiating it:
// the engine derives the type name from the file name. Returns null if the file can't be written
// or the component fails; a null entry in the cache counts as absent, so the next call tries
// again.
QObject *TestLvMonitorModelWidgets::widget(const QString &name)
{
    if (QObject *made = m_widgets.value(name))
        return made;
    const QString path = m_qml.filePath(name + QStringLiteral(".qml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write("import QtQml\nQtObject {}\n");
    // Closed before the component loads it, so that the buffered text is on disk by then.
    file.close();
    QQmlComponent component(&m_engine, QUrl::fromLocalFile(path));
    QObject *made = component.create();
    if (!made)
        qWarning("%s", qPrintable(component.errorString()));
    else
        made->setParent(this);
    m_widgets.insert(name, made);
    return made;
}

// Builds a model for the simulated monitor on DP-3 with the three-widget package. The package is
// attached after construction; noPackage() builds its model by hand to leave that step out.
std::unique_ptr<LvMonitorModel> TestLvMonitorModelWidgets::model()
{
    auto made = std::make_unique<LvMonitorModel>(nullptr, m_sims->info(QStringLiteral("DP-3")));
    made->setPackage(&m_package);
    return made;
}

// "action|name|trigger" of each event fired since the last call, the model's own only.
QStringList TestLvMonitorModelWidgets::events()
{
    QStringList out;
    const QList<QVariantMap> all = m_analytics.take();
    for (const QVariantMap &event : all) {
        // The test below includes the bar, so just the exact action "color_mode" is dropped; an
        // action that merely begins with those letters would be kept.
        const QString text = eventOf(event);
        if (!text.startsWith(QLatin1String("color_mode|")))
            out.append(text);
    }
    return out;
}

void TestLvMonitorModelWidgets::showAndHide_data()
{
    QTest::addColumn<QStringList>("stored"); // the hidden list before the model, as stored
    QTest::addColumn<QString>("call"); // "show:<name>" or "hide:<name>", comma-separated
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden"); // stored afterwards
    QTest::addColumn<QStringList>("signals");
    QTest::addColumn<QStringList>("events");

    const WidgetsPackage package;
    const QString hdr = package.url(QStringLiteral("LvHDRWidget")).toString();
    const QString flow = package.url(QStringLiteral("LvFlowWidget")).toString();
    const QString volume = package.url(QStringLiteral("LvVolumeWidget")).toString();
    // A well-formed widget URL that widgets() doesn't return, standing for an entry left in the
    // stored list.
    const QString gone = QStringLiteral("qrc:///WidgetsPackage/qml/WidgetsPackage/Widgets/Old.qml");

    QTest::newRow("two hidden: one, three")
        << QStringList{flow} << QString() << QStringList{hdr, volume} << QStringList{flow}
        << QStringList() << QStringList();
    // The flow widget returns between the other two, not at the end: the visible list is derived
    // from the package's order and not from the order of the calls.
    QTest::newRow("showing two: the package's order")
        << QStringList{flow} << QStringLiteral("show:LvFlowWidget")
        << QStringList{hdr, flow, volume} << QStringList()
        << QStringList{QStringLiteral("aboutToShow"), QStringLiteral("showed")}
        << QStringList{QStringLiteral("function_on|floW|")};
    // The second call must change nothing: one stored URL, one pair of signals and one event for
    // two hides.
    QTest::newRow("hiding twice stores the URL once")
        << QStringList() << QStringLiteral("hide:LvVolumeWidget,hide:LvVolumeWidget")
        << QStringList{hdr, flow} << QStringList{volume}
        << QStringList{QStringLiteral("aboutToHide"), QStringLiteral("hided")}
        << QStringList{QStringLiteral("function_off|audio|app_in_use")};
    // Traced: the list starts as old, flow; hiding HDR appends it, giving old, flow, hdr; showing
    // flow removes just that entry, leaving old, hdr. The old URL survives in storage but is never
    // among the visible widgets.
    QTest::newRow("a URL the package no longer lists stays")
        << QStringList{gone, flow} << QStringLiteral("hide:LvHDRWidget,show:LvFlowWidget")
        << QStringList{flow, volume} << QStringList{gone, hdr}
        << QStringList{QStringLiteral("aboutToHide"), QStringLiteral("hided"),
               QStringLiteral("aboutToShow"), QStringLiteral("showed")}
        << QStringList{
               QStringLiteral("function_off|hdr|app_in_use"), QStringLiteral("function_on|floW|")};
    QTest::newRow("showing a shown widget: nothing")
        << QStringList() << QStringLiteral("show:LvHDRWidget") << QStringList{hdr, flow, volume}
        << QStringList() << QStringList() << QStringList();
    // Not a widget of the package: no show to report.
    QTest::newRow("showing an unlisted widget: nothing")
        << QStringList{flow} << QStringLiteral("show:LvShortcutsWidget,hide:LvShortcutsWidget")
        << QStringList{hdr, volume} << QStringList{flow} << QStringList() << QStringList();
}

void TestLvMonitorModelWidgets::showAndHide()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, call);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    // A local with this name compiles only while Qt's lower-case keyword macros are disabled.
    QFETCH(QStringList, signals);
    QFETCH(QStringList, events);

    // Rows with no stored list leave the key out altogether, so they also cover a monitor that has
    // never had one.
    if (!stored.isEmpty())
        QSettings().setValue(HiddenKey, stored);
    std::unique_ptr<LvMonitorModel> monitor = model();
    QStringList seen;
    // Gives each signal a slot that appends to one shared list, so the order across the four
    // signals is checked, which separate spies would not show. The name is kept as a pointer,
    // which is fine for string literals.
    const auto record = [&](const char *name) {
        return [&seen, name](QObject *) { seen.append(QLatin1String(name)); };
    };
    connect(monitor.get(), &LvMonitorModel::aboutToShowWidget, this, record("aboutToShow"));
    connect(monitor.get(), &LvMonitorModel::widgetShowed, this, record("showed"));
    connect(monitor.get(), &LvMonitorModel::aboutToHideWidget, this, record("aboutToHide"));
    connect(monitor.get(), &LvMonitorModel::widgetHided, this, record("hided"));
    // Skipping empty parts makes an empty call string mean no steps; otherwise it would give one
    // step with an empty widget name.
    const QStringList steps = call.split(u',', Qt::SkipEmptyParts);
    for (const QString &step : steps) {
        QObject *item = widget(step.section(u':', 1));
        QVERIFY(item);
        if (step.startsWith(QLatin1String("show:")))
            monitor->showWidget(item);
        else
            monitor->hideWidget(item);
    }

    QStringList widgets;
    for (const QUrl &url : monitor->widgets())
        widgets.append(url.toString());
    QCOMPARE(widgets, shown);
    QCOMPARE(seen, signals);
    // Drops the model and serial, leaving "Widgets/hiddenWidgets", since the map from stored() is
    // keyed relative to its prefix.
    const QString key = HiddenKey.section(u'/', 2);
    const QVariantMap file = SealedSettings::stored(QStringLiteral("KXT4/T4-0001/"));
    if (hidden.isEmpty() && stored.isEmpty())
        QVERIFY(!file.contains(key) || file.value(key).toStringList().isEmpty());
    else
        QCOMPARE(file.value(key).toStringList(), hidden);
    // Qualified with this because the fetched column of the same name hides the member function.
    QCOMPARE(this->events(), events);
    for (const QString &name : {QStringLiteral("LvHDRWidget"), QStringLiteral("LvFlowWidget")})
        QCOMPARE(monitor->inWidgets(name), shown.contains(m_package.url(name).toString()));
}

// Without a package there is nothing to show or hide, so the calls must be silent and leave the
// stored list at its one entry: the show doesn't remove it and the hide doesn't add a second.
void TestLvMonitorModelWidgets::noPackage()
{
    QSettings().setValue(
        HiddenKey, QStringList{m_package.url(QStringLiteral("LvFlowWidget")).toString()});
    LvMonitorModel monitor(nullptr, m_sims->info(QStringLiteral("DP-3")));
    QSignalSpy changed(&monitor, &LvMonitorModel::widgetsChanged);
    QSignalSpy showing(&monitor, &LvMonitorModel::aboutToShowWidget);
    QVERIFY(!monitor.inWidgets(QStringLiteral("LvHDRWidget")));
    monitor.showWidget(widget(QStringLiteral("LvFlowWidget")));
    monitor.hideWidget(widget(QStringLiteral("LvHDRWidget")));
    monitor.updateWidgets();
    QVERIFY(monitor.widgets().isEmpty());
    QCOMPARE(changed.count(), 0);
    QCOMPARE(showing.count(), 0);
    QCOMPARE(monitor.hiddenWidgets().size(), 1);
    QCOMPARE(events(), QStringList());
}

void TestLvMonitorModelWidgets::unchangedRecomputeIsQuiet()
{
    std::unique_ptr<LvMonitorModel> monitor = model();
    QCOMPARE(monitor->widgets().size(), 3);
    QSignalSpy changed(monitor.get(), &LvMonitorModel::widgetsChanged);
    // Nothing has changed since the list was first computed, so the recompute must not signal. The
    // hide below proves that the spy does see a real change.
    monitor->updateWidgets();
    QCOMPARE(changed.count(), 0);
    monitor->hideWidget(widget(QStringLiteral("LvHDRWidget")));
    QCOMPARE(changed.count(), 1);
}

void TestLvMonitorModelWidgets::importFollowsHiddenList()
{
    std::unique_ptr<LvMonitorModel> monitor = model();
    // Waits for an empty job on the model's queue before the spy is attached, to keep earlier
    // queued work from being counted as the import's.
    monitor->dispatch()->sync(nullptr, {});
    QSignalSpy changed(monitor.get(), &LvMonitorModel::widgetsChanged);
    const QString volume = m_package.url(QStringLiteral("LvVolumeWidget")).toString();
    QJsonObject backup;
    backup.insert(QStringLiteral("Widgets/hiddenWidgets"), QJsonArray{volume});
    monitor->importMonitorSettings(backup);
    // A lower bound, as the import may signal more than once; the checks that follow pin down the
    // final list.
    QVERIFY(changed.count() >= 1);
    QVERIFY(!monitor->inWidgets(QStringLiteral("LvVolumeWidget")));
    QCOMPARE(monitor->widgets().size(), 2);
    monitor->dispatch()->sync(nullptr, {});
}

void TestLvMonitorModelWidgets::appBanner()
{
    {
        // The inner scope destroys this model before the second one is built, so the second can
        // learn the value only from the settings.
        std::unique_ptr<LvMonitorModel> monitor = model();
        QVERIFY(monitor->appBannerVisible());
        QSignalSpy changed(monitor.get(), &LvMonitorModel::appBannerVisibleChanged);
        // setProperty() returns true only for a declared property, so this also checks that QML
        // can write it. The direct call after it repeats the value and must not signal again.
        QVERIFY(monitor->setProperty("appBannerVisible", false));
        monitor->setAppBannerVisible(false);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(SealedSettings::stored(QStringLiteral("KXT4/T4-0001/"))
                     .value(QStringLiteral("appBannerVisible"))
                     .toBool(),
            false);
        // Needed beside the comparison above, because a missing key would also convert to false.
        QVERIFY(SealedSettings::stored(QStringLiteral("KXT4/T4-0001/"))
                    .contains(QStringLiteral("appBannerVisible")));
    }
    std::unique_ptr<LvMonitorModel> again = model();
    QVERIFY(!again->appBannerVisible());
    QCOMPARE(events(), QStringList());
}

void TestLvMonitorModelWidgets::eventNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("event");
    const char *const rows[][2] = {
        {"LvAppBannersWidget", "app_banner"},
        {"LvAutoPivotWidget", "auto_pivot"},
        {"LvPivotWidget", "pivot"},
        {"LvBackLightWidget", "orvelune"},
        {"LvLXPlusWidget", "lx_plus_gen2"},
        {"LvLXSettingWidget", "lx_gen2"},
        {"LvBrightnessWidget", "brightness"},
        {"LvBuiltInBrightnessWidget", "built_in_brightness"},
        {"LvColorWeaknessWidget", "color_weakness"},
        {"LvDaisyChainWidget", "daisy_chain"},
        {"LvDirectSearchWidget", "direct_search"},
        {"LvDpiScalingWidget", "scaled_resolution"},
        {"LvRezoZavaPlusWidget", "dual_view_plus"},
        {"LvRezoZavaWidget", "dual_view"},
        {"LvEcoPrivacyWidget", "eco_privacy"},
        {"LvFlowWidget", "floW"},
        {"LvFocusAssistWidget", "focus"},
        {"LvFocusSyncWidget", "focuSync"},
        {"LvHDRWidget", "hdr"},
        {"LvHiDPIWidget", "hidpi"},
        {"LvChromalignWidget", "icc_sync"},
        {"LvInputSourceWidget", "input_source"},
        {"LvLowBlueLightWidget", "low_blue_light"},
        {"LvNightProtectionWidget", "night_hours_protection"},
        {"LvPartitionWidget", "desktop_partition"},
        {"LvPIPPBPWidget", "pip_pbp"},
        {"LvPomodoroTimerWidget", "pomodoro_timer"},
        {"LvPrintAssistWidget", "print_assist"},
        {"LvResolutionShortcutWidget", "resolution"},
        {"LvResolutionWidget", "scaled_resolution"},
        {"LvScenarioWidget", "scenario"},
        {"LvShortcutsWidget", "shortcuts"},
        {"LvVolumeWidget", "audio"},
        {"LvMonitorListWidget", ""},
    };
    // Change this number together with the table: 33 names with an event and one known name
    // without.
    QCOMPARE(std::size(rows), size_t(34));
    for (const auto &row : rows)
        QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
    QTest::newRow("unknown name") << "LvNoSuchWidget"
                                  << "";
    QTest::newRow("case matters") << "lvhdrwidget"
                                  << "";
    // The string overload matches the whole name exactly, so nothing is stripped from the
    // argument.
    QTest::newRow("the file name, not the type") << "LvHDRWidget.qml"
                                                 << "";
}

void TestLvMonitorModelWidgets::eventNames()
{
    QFETCH(QString, name);
    QFETCH(QString, event);
    QCOMPARE(LvMonitorModel::dataCollectionEventName(name), event);
}

void TestLvMonitorModelWidgets::eventNameOfQmlObject()
{
    QObject *item = widget(QStringLiteral("LvFocusSyncWidget"));
    QVERIFY(item);
    // Checks the premise first: without the engine's suffix in the class name, the next comparison
    // would not show that the suffix is removed.
    QVERIFY(QByteArray(item->metaObject()->className()).contains("_QMLTYPE_"));
    QCOMPARE(LvMonitorModel::dataCollectionEventName(item), QStringLiteral("focuSync"));
    // The cast selects the object overload, which must answer null with an empty name.
    QCOMPARE(LvMonitorModel::dataCollectionEventName(static_cast<QObject *>(nullptr)), QString());
}

// The HDR state and the hidden HDR widget are separate facts, so hdr appears twice in the expected
// events. The hidden widgets are reported in stored order, volume before hdr.
void TestLvMonitorModelWidgets::firstLaunchEvents()
{
    const QString hdr = m_package.url(QStringLiteral("LvHDRWidget")).toString();
    const QString volume = m_package.url(QStringLiteral("LvVolumeWidget")).toString();
    QSettings().setValue(HiddenKey, QStringList{volume, hdr});
    QVERIFY(m_sims->monitor(QStringLiteral("DP-3"))->writeState(VcpDevice::State::Hdr, 1));
    const QStringList expected{QStringLiteral("hdr|on|first_launch"),
        QStringLiteral("function_off|audio|first_launch"),
        QStringLiteral("function_off|hdr|first_launch")};
    // Two launches over the same settings and version: the first reports its events, the second
    // must report none. Clearing the settings between passes would make the second a first launch
    // again.
    for (const QStringList &want : {expected, QStringList()}) {
        std::unique_ptr<LvMonitorModel> monitor = model();
        QVERIFY(monitor->isHDR());
        monitor->checkFirstConnected(QStringLiteral("1.2.0.0"));
        // Attached before the sync starts, so a completion that comes quickly is still counted.
        QSignalSpy completed(monitor.get(), &LvMonitorModel::initialSyncCompleted);
        monitor->initialSync();
        // Completed on the monitor's queue: it may already have been signalled here.
        QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 30000);
        QCOMPARE(events(), want);
    }
}

void TestLvMonitorModelWidgets::desktopShortcuts()
{
    const QString record = m_stubs.filePath(QStringLiteral("record"));
    // Removes any earlier record, so the file's existence below proves that this call launched the
    // stub.
    QFile::remove(record);
    std::unique_ptr<LvMonitorModel> monitor = model();
    monitor->openResolutionSettings();
    // The stub is a separate process, so its record appears some time after the call returns.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
    QCOMPARE(PlatformTesting::readLines(record),
        (QStringList{QStringLiteral("gnome-control-center"), QStringLiteral("display")}));
    QCOMPARE(events(), QStringList{QStringLiteral("resolution||")});

    // On this desktop the call reports failure, yet the request is still recorded as an event.
    QVERIFY(!monitor->openFocusAssist());
    QCOMPARE(events(), QStringList{QStringLiteral("focus||")});
}

QTEST_MAIN(TestLvMonitorModelWidgets)
#include "tst_lvmonitormodel_widgets.moc"
