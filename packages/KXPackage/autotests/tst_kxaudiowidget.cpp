// The series package's audio widget and its action popup in the program's engine on a real X
// server: the real plug-in, simulated monitors, the test's own PulseAudio daemon with three null
// sinks (one described as the KX53N's speakers), a recording stand-in of the desktop's settings
// program, events off the analytics hub; any QML warning a failure. The widget's states are
// saved as PNGs beside the test.
#include "eventtesting.h"
#include "lvcontext.h"
#include "lvdatacollection.h"
#include "lvmediadevices.h"
#include "lvmodelmoduleinterface.h"
#include "lvmoduleaction.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvplatform.h"
#include "platformtesting.h"
#include "qmlhosttesting.h"
#include "sim/simbackend.h"
#include "sim/simmonitor.h"
#include "testpulseserver.h"
#include "xdispatch.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Codes handed to the simulated monitor's value(), readVcp() and writeVcp(), so that a test checks
// what reached the device and not just what the model's properties say.
constexpr int Volume = 0x62;
constexpr int Mute = 0x8D;
constexpr int Equaliser = 0x99;

// The result is borrowed: the smart pointer it comes from is not kept here, so the backend has to
// go on holding the monitor.
SimMonitor *sim(const QString &connector)
{
    return SimBackend::forFile(qEnvironmentVariable("LUMIVANE_MONITOR_SIM"))
        ->monitor(connector)
        .get();
}

// Null for a null monitor, and also when the model has no "volume" property of this type, since
// the QVariant conversion then gives null. One QVERIFY on the result therefore checks both the
// monitor and its audio module.
LvModelModuleInterface *volumeOf(LvMonitorModel *monitor)
{
    return monitor ? monitor->property("volume").value<LvModelModuleInterface *>() : nullptr;
}

// Null when nothing under `root` has the name; equalizer() counts on that to see that the bands
// are gone.
QQuickItem *item(QObject *root, const char *name)
{
    return QmlHost::findItem(root, QString::fromLatin1(name));
}

} // namespace

// Qt Test runs init(), the slot and cleanup() for each slot or data row, in the order of
// declaration. The slots share one engine, sound server and KX53N model, so a sink, volume or
// audio mode set by one is still there for the next. A new slot should set the state it depends on
// first and wait until that has arrived.
class TestKXAudioWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void supported_data();
    void supported();
    void otherOutput();
    void monitorOutput();
    void soundSettings();
    void chooseOutput();
    void pageEvents_data();
    void pageEvents();
    void equalizer();
    void volumePopup_data();
    void volumePopup();
    void outputReason_data();
    void outputReason();
    // Last: the sound server goes and a new one comes without the monitor's sink.
    void soundServerGone();

private:
    // "action|name|parameters" of the user's events fired since the last call.
    QStringList events();
    bool setDefaultSink(const QString &sink);
    QString defaultSink() const;
    // The index of the box's last entry whose text holds `name`, or -1.
    static int entryNamed(QQuickItem *box, const QString &name);
    QString shotFolder() const { return QCoreApplication::applicationDirPath(); }

    QmlHost m_qml;
    AnalyticsEvents m_analytics;
    TestPulseServer m_pulse;
    // Holds the stub settings program and the record of its calls. PATH points into this folder
    // for the whole run, so it has to last as long as the test object.
    QTemporaryDir m_stubs;
    // Looked up once in initTestCase() and not deleted here; usable while m_qml runs.
    LvMonitorModel *m_kx = nullptr;
};

// The order matters: the environment first, then the sound server with its sinks, then the
// program's connection to it, and the QML host last, so that the first widget made already finds
// all the outputs.
void TestKXAudioWidget::initTestCase()
{
    // The desktop is read once per process: GNOME with a recording settings program.
    QVERIFY(PlatformTesting::writeStub(m_stubs.path(), QStringLiteral("gnome-control-center")));
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    // The stub's folder goes first, so that it is found before an installed gnome-control-center;
    // the rest of PATH stays for the other programs the test runs.
    qputenv("PATH", (m_stubs.path() + u':' + qEnvironmentVariable("PATH")).toLocal8Bit());
    // soundSettings() deletes this file and then waits for the stub to write it again.
    qputenv("LV_STUB_RECORD", m_stubs.filePath(QStringLiteral("record")).toLocal8Bit());

    // Three outputs; the monitor's speakers name the model.
    QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
    // Comes before startPulseAudio() and the first QMediaDevices call, so that both meet the
    // test's daemon and not the sound server of the session.
    m_pulse.useInThisProcess();
    // Adds the third sink to the two the daemon starts with, alpha and beta. It is loaded into
    // this running daemon alone, so the one started anew in soundServerGone() does not have it.
    QVERIFY(m_pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
        QStringLiteral("sink_name=kxmon"),
        QStringLiteral("sink_properties=device.description=KX53N")}));
    QVERIFY(m_pulse.pactl({QStringLiteral("set-default-sink"), QStringLiteral("alpha")}));
    LvPlatform::startPulseAudio();
    QVERIFY(LvPlatform::isPulseAudioConnected());
    // Qt learns of the sinks asynchronously. Without this wait the output box could be filled too
    // early, and the fixed counts and indexes in the tests below would not hold.
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::audioOutputs().size(), 3, 30000);

    QVERIFY(m_qml.start(
        LV_APP_TEST_DATA "/monitors_picture.json", 4, [this] { return m_analytics.listen(); }));
    LvContext::instance()->setWindow(m_qml.host());
    m_kx = QmlHost::monitor(QStringLiteral("KX53N"));
    QVERIFY(volumeOf(m_kx));
}

void TestKXAudioWidget::init()
{
    // Drops what earlier tests left, so that cleanup() judges this test's warnings alone.
    m_qml.clearWarnings();
    // Qt Test forgets the pattern at the end of each test function, so it has to be set again here
    // and not once in initTestCase().
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:|\\.qml|QML|qml:")));
    LvContext::instance()->setCurrentMonitorModel(m_kx);
    // Called for its side effect: taking the events empties the list, and this test starts with
    // none pending.
    events();
}

void TestKXAudioWidget::cleanup()
{
    QVERIFY(m_qml.takeWarnings());
}

void TestKXAudioWidget::cleanupTestCase()
{
    // The engine goes first, while the sound connection that its objects use is still there.
    m_qml.stop();
    LvPlatform::stopPulseAudio();
}

// Taking the lines also removes them from the recorder, so a second call returns just what was
// fired in between. Tests call it without using the result to drop events they do not want to
// compare.
QStringList TestKXAudioWidget::events()
{
    // The user's events only: the monitors' syncs run on their own.
    QStringList out;
    const QStringList all = m_analytics.takeLines({QStringLiteral("color_mode")});
    for (const QString &line : all) {
        QStringList fields = line.split(u'|');
        // A line has four fields: action, name, trigger, parameters. With the trigger "app_in_use"
        // it is kept and that field dropped: "audio_output|monitor_speaker|app_in_use|" becomes
        // "audio_output|monitor_speaker|". split() keeps empty fields, so the last bar survives,
        // and the expected strings in the tests need it.
        if (fields.size() == 4 && fields.at(2) == QLatin1String("app_in_use")) {
            fields.removeAt(2);
            out.append(fields.join(u'|'));
        }
    }
    return out;
}

QString TestKXAudioWidget::defaultSink() const
{
    QString out;
    // A failed pactl call gives an empty name, which matches no sink, so a QTRY comparison simply
    // tries again.
    if (!m_pulse.pactl({QStringLiteral("get-default-sink")}, &out))
        return {};
    // pactl ends its output with a newline, which would spoil the comparison with the plain name.
    return out.trimmed();
}

// Returns once the program has followed the change, not when pactl is done; false when pactl fails
// or the program has not followed within 30 seconds. Widgets made afterwards thus start from the
// new output.
bool TestKXAudioWidget::setDefaultSink(const QString &sink)
{
    auto *volume = volumeOf(m_kx);
    const bool monitorSink = sink == QLatin1String("kxmon");
    if (!m_pulse.pactl({QStringLiteral("set-default-sink"), sink}))
        return false;
    return QTest::qWaitFor(
        [&] {
            // Both conditions are needed. From beta to alpha isCurrentAudioOutput is false before
            // and after, so it alone would end the wait at once; the device id shows that the
            // default has really moved.
            return volume->property("isCurrentAudioOutput").toBool() == monitorSink
                && LvMediaDevices::instance()->defaultAudioOutputDevice().id() == sink.toUtf8();
        },
        30000);
}

void TestKXAudioWidget::supported_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("supported");
    QTest::newRow("KX53N: speakers") << "KX53N" << true;
    QTest::newRow("a model no package serves: no module") << "ZZ100" << false;
}

void TestKXAudioWidget::supported()
{
    QFETCH(QString, model);
    QFETCH(bool, supported);
    std::unique_ptr<QObject> widget(
        m_qml.widget(QStringLiteral("LvVolumeWidget.qml"), QmlHost::monitor(model)));
    QVERIFY(widget);
    // The checks from here on hold for both rows: without an audio module the widget still loads
    // and keeps its title and size, and just reports the function as unsupported.
    QCOMPARE(widget->property("functionSupported").toBool(), supported);
    QCOMPARE(widget->property("text").toString(), QStringLiteral("Audio"));
    QVERIFY(widget->property("widgetHidable").toBool());
    QCOMPARE(widget->property("width").toDouble(), 308.0);
    QCOMPARE(widget->property("height").toDouble(), 48.0);
}

int TestKXAudioWidget::entryNamed(QQuickItem *box, const QString &name)
{
    int index = -1;
    for (int i = 0; i < box->property("count").toInt(); ++i) {
        QString text;
        // The method is called by name, and a failed call merely skips the entry, so a box without
        // entryText gives -1 like one without a match. The loop does not stop at a match, so a
        // later one replaces it.
        if (QMetaObject::invokeMethod(box, "entryText", Q_RETURN_ARG(QString, text), Q_ARG(int, i))
            && text.contains(name)) {
            index = i;
        }
    }
    return index;
}

void TestKXAudioWidget::otherOutput()
{
    QVERIFY(setDefaultSink(QStringLiteral("alpha")));
    std::unique_ptr<QObject> widget(m_qml.widget(QStringLiteral("LvVolumeWidget.qml"), m_kx));
    QVERIFY(widget);
    QVERIFY(!item(widget.get(), "volumeSlider")->isEnabled());
    QVERIFY(m_qml.saveShot(qobject_cast<QQuickItem *>(widget.get()), shotFolder(),
        QStringLiteral("volume_compact_other_output")));

    // Declared after the widget it was opened from, so it is destroyed before it. The other tests
    // keep the same order.
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QVERIFY(page);
    QVERIFY(!item(page.get(), "modelName")->isVisible());
    QVERIFY(!item(page.get(), "pageVolumeSlider")->isVisible());
    QVERIFY(item(page.get(), "systemVolumeSlider")->isVisible());
    QVERIFY(item(page.get(), "audioModeBlock")->isVisible());
    QVERIFY(!item(page.get(), "equalizerBlock")->isVisible());
    QQuickItem *outputs = item(page.get(), "outputBox");
    // Three sinks and the settings entry, which is last and so has index 3.
    QCOMPARE(outputs->property("count").toInt(), 4);
    QVERIFY(outputs->property("displayText").toString().contains(QLatin1String("Alpha")));
    QString last;
    QVERIFY(QMetaObject::invokeMethod(
        outputs, "entryText", Q_RETURN_ARG(QString, last), Q_ARG(int, 3)));
    QCOMPARE(last, QStringLiteral("Sound Settings"));
    QVERIFY(m_qml.saveShot(page.get(), shotFolder(), QStringLiteral("volume_page_other_output")));
}

// Follows one change the whole way: slider, model property, simulated device, analytics event.
void TestKXAudioWidget::monitorOutput()
{
    QVERIFY(setDefaultSink(QStringLiteral("kxmon")));
    auto *volume = volumeOf(m_kx);
    std::unique_ptr<QObject> widget(m_qml.widget(QStringLiteral("LvVolumeWidget.qml"), m_kx));
    QVERIFY(widget);
    QQuickItem *slider = item(widget.get(), "volumeSlider");
    QVERIFY(slider->isEnabled());
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QVERIFY(item(page.get(), "modelName")->isVisible());
    QCOMPARE(item(page.get(), "modelName")->property("text").toString(), QStringLiteral("KX53N"));
    QVERIFY(item(page.get(), "pageVolumeSlider")->isVisible());
    QVERIFY(m_qml.saveShot(page.get(), shotFolder(), QStringLiteral("volume_page_monitor")));
    // A page sends its events when it goes, so it is closed first and the events dropped after;
    // the other way round they would mix with those of the drag below.
    page.reset();
    events();

    // Muted, the sliders show 0; moving one unmutes.
    QVERIFY(volume->setProperty("mute", true));
    // For this code the device holds 1 when muted and 2 when not, hence the 2 expected after the
    // drag.
    QTRY_COMPARE(sim(QStringLiteral("DP-1"))->value(Mute), 1);
    QTRY_COMPARE(slider->property("value").toInt(), 0);
    const int maximum = slider->property("to").toInt();
    QmlHost::dragSlider(slider, 0, maximum / 2);
    QTRY_COMPARE(sim(QStringLiteral("DP-1"))->value(Mute), 2);
    QTRY_VERIFY(!volume->property("mute").toBool());
    // The drag ends on a whole pixel, so the value may miss the middle by one: with a maximum of
    // 100, 49 to 51 pass. The checks below use the value reached, not the one aimed at.
    QTRY_VERIFY2(qAbs(volume->property("displayVolume").toInt() - maximum / 2) <= 1,
        qPrintable(volume->property("displayVolume").toString()));
    const int shown = volume->property("displayVolume").toInt();
    QTRY_COMPARE(sim(QStringLiteral("DP-1"))->value(Volume), shown);
    const int system = volume->property("systemVolume").toInt();
    const QStringList fired = events();
    // The parameters are the monitor's volume and the system's: 50 and 100 would give
    // "volume||50,100", with the name field empty. The list is searched, not compared whole, so
    // further events from the drag do no harm.
    QVERIFY2(fired.contains(QStringLiteral("volume||%1,%2").arg(shown).arg(system)),
        qPrintable(fired.join(u';')));
}

void TestKXAudioWidget::soundSettings()
{
    QVERIFY(setDefaultSink(QStringLiteral("alpha")));
    const QString record = m_stubs.filePath(QStringLiteral("record"));
    // A record left from an earlier call would end the wait below before the stub has run.
    QFile::remove(record);
    std::unique_ptr<QObject> widget(m_qml.widget(QStringLiteral("LvVolumeWidget.qml"), m_kx));
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QQuickItem *outputs = item(page.get(), "outputBox");
    QVERIFY(outputs);
    // Sends the signal that picking an entry sends; 3 is the settings entry after the three
    // outputs.
    QVERIFY(QMetaObject::invokeMethod(outputs, "activated", Q_ARG(int, 3)));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
    // The stub writes its name and then each argument on a line of its own.
    QCOMPARE(PlatformTesting::readLines(record),
        (QStringList{QStringLiteral("gnome-control-center"), QStringLiteral("sound")}));
    // The settings entry is not an output: picking it must leave the default sink alone and the
    // box showing the output in use.
    QCOMPARE(defaultSink(), QStringLiteral("alpha"));
    QVERIFY(outputs->property("displayText").toString().contains(QLatin1String("Alpha")));
}

void TestKXAudioWidget::chooseOutput()
{
    QVERIFY(setDefaultSink(QStringLiteral("alpha")));
    std::unique_ptr<QObject> widget(m_qml.widget(QStringLiteral("LvVolumeWidget.qml"), m_kx));
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QQuickItem *outputs = item(page.get(), "outputBox");
    // Found by its text, since the order of the outputs is not fixed by this test.
    const int index = entryNamed(outputs, QStringLiteral("KX53N"));
    QVERIFY(index >= 0);
    events();
    QVERIFY(QMetaObject::invokeMethod(outputs, "activated", Q_ARG(int, index)));
    // The choice goes out to the server and comes back, so the checks follow that path: the
    // server's default, then the model's flag, then the box's index. The event is compared after
    // all three.
    QTRY_COMPARE_WITH_TIMEOUT(defaultSink(), QStringLiteral("kxmon"), 30000);
    QTRY_VERIFY(volumeOf(m_kx)->property("isCurrentAudioOutput").toBool());
    QTRY_COMPARE(outputs->property("currentIndex").toInt(), index);
    QCOMPARE(events(), QStringList{QStringLiteral("audio_output|monitor_speaker|")});
    QVERIFY(item(page.get(), "pageVolumeSlider")->isVisible());
}

void TestKXAudioWidget::pageEvents_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("expected");
    // An empty mode makes pageEvents() leave the box alone, so the page is opened and closed with
    // nothing changed.
    QTest::newRow("nothing changed: no event") << QString() << QStringList();
    QTest::newRow("audio mode changed: one event")
        << "Dialogue" << QStringList{QStringLiteral("audio_mode|Dialogue|")};
}

void TestKXAudioWidget::pageEvents()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, expected);
    auto *volume = volumeOf(m_kx);
    QVERIFY(volume->setProperty("audioMode", QStringLiteral("Standard")));
    // Waits for the write to reach the device, so that the starting mode is settled before the
    // page opens; the tests here pair 1 with "Standard" and 3 with "Music".
    QTRY_COMPARE(sim(QStringLiteral("DP-1"))->value(0x94), 1);
    std::unique_ptr<QObject> widget(m_qml.widget(QStringLiteral("LvVolumeWidget.qml"), m_kx));
    events();
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QVERIFY(page);
    if (!mode.isEmpty()) {
        QQuickItem *box = item(page.get(), "audioModeBox");
        QVERIFY(box);
        // The index in the model's list serves as the index in the box, so this also needs both to
        // have the same order.
        const int index = volume->property("audioModeList").toStringList().indexOf(mode);
        QVERIFY(QMetaObject::invokeMethod(box, "activated", Q_ARG(int, index)));
        QTRY_COMPARE(volume->property("audioMode").toString(), mode);
        QTRY_COMPARE(box->property("currentIndex").toInt(), index);
    }
    // The events come when the page goes.
    QCOMPARE(events(), QStringList());
    page.reset();
    QCOMPARE(events(), expected);
}

void TestKXAudioWidget::equalizer()
{
    // A model whose schema has an editable audio mode, made by the package's own constructor.
    SimBackend backend(QStringLiteral(LV_APP_TEST_DATA "/monitors_equalizer.json"));
    const QList<MonitorInfoPtr> infos = backend.enumerate();
    QCOMPARE(infos.size(), 1);
    LvPackage *package = LvContext::instance()->packages().value(QStringLiteral("KXPackage"));
    QVERIFY(package);
    std::unique_ptr<LvMonitorModel> monitor(package->modelConstructor()(nullptr, infos.first()));
    QVERIFY(monitor);
    auto *volume = volumeOf(monitor.get());
    QVERIFY(volume);
    QTRY_COMPARE(volume->property("audioMode").toString(), QStringLiteral("Music"));
    QVERIFY(monitor->dispatch()->sync(nullptr, {}));

    std::unique_ptr<QObject> widget(
        m_qml.widget(QStringLiteral("LvVolumeWidget.qml"), monitor.get()));
    QVERIFY(widget);
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QVERIFY(page);
    QTRY_VERIFY(item(page.get(), "equalizerBlock")->isVisible());
    // The gains the simulated monitor starts with. Apart from band1K they differ from 0, so the
    // check after the reset can tell that something was changed.
    const QList<std::pair<const char *, int>> bands{
        {"band100", -2}, {"band300", 3}, {"band1K", 0}, {"band3K", -6}, {"band10K", 6}};
    for (const auto &[name, gain] : bands) {
        QQuickItem *band = item(page.get(), name);
        QVERIFY2(band && band->isVisible(), name);
        QCOMPARE(band->property("value").toInt(), gain);
    }
    QVERIFY(m_qml.saveShot(page.get(), shotFolder(), QStringLiteral("volume_page_equalizer")));

    // "RESET": every band 0 on the monitor and on the page.
    QQuickItem *reset = item(page.get(), "resetGainsButton");
    QVERIFY(reset);
    QVERIFY(QMetaObject::invokeMethod(reset, "clicked"));
    for (const auto &[name, gain] : bands)
        QTRY_COMPARE(item(page.get(), name)->property("value").toInt(), 0);
    // The page may show zeros before the writes have reached the monitor, so the model's
    // dispatcher is synced before the device is read directly.
    QVERIFY(monitor->dispatch()->sync(nullptr, {}));
    SimMonitor *device = backend.monitor(QStringLiteral("DP-3")).get();
    // The five bands in units of 100 Hz: band100 is 1, band1K is 10, band10K is 100.
    for (int frequency : {1, 3, 10, 30, 100}) {
        // Starts at a value other than the expected 0, so a read that leaves it untouched fails
        // the comparison.
        int current = -1;
        int maximum = 0;
        // A band is read in two steps: this write names it in the high byte, and the read after it
        // returns its gain. For 1 kHz the value is (10 << 8) | 0xFF = 0x0AFF. The 0xFF stands
        // where a gain would and must not be stored as one, or the check for 0 would fail.
        QVERIFY(device->writeVcp(Equaliser, (frequency << 8) | 0xFF));
        QVERIFY(device->readVcp(Equaliser, &current, &maximum));
        QCOMPARE(current, 0);
    }

    // A mode that cannot be edited has no equaliser.
    QVERIFY(volume->setProperty("audioMode", QStringLiteral("Standard")));
    QTRY_VERIFY(!item(page.get(), "equalizerBlock")->isVisible());
    // The block stays as a hidden item, while the bands inside it are gone altogether, so the
    // lookup gives null.
    QTRY_VERIFY(!item(page.get(), "band100"));
    // Closed by hand, page before widget, while the monitor model they show still exists, and so
    // that events() below also drops what the closing page sends.
    page.reset();
    widget.reset();
    events();
}

void TestKXAudioWidget::volumePopup_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted: the stored values stay") << true;
    QTest::newRow("cancelled: the values before") << false;
}

void TestKXAudioWidget::volumePopup()
{
    QFETCH(bool, accept);
    auto *volume = volumeOf(m_kx);
    // The starting values, 30 and "Standard", differ from the action's 12 and "Music", so both the
    // preview and its undoing can be seen on the device. Waiting for them here keeps a late write
    // from passing for the popup's.
    QVERIFY(volume->setProperty("mute", false));
    QVERIFY(volume->setProperty("displayVolume", 30));
    QVERIFY(volume->setProperty("audioMode", QStringLiteral("Standard")));
    QTRY_COMPARE(sim(QStringLiteral("DP-1"))->value(0x94), 1);
    QTRY_COMPARE(sim(QStringLiteral("DP-1"))->value(Volume), 30);
    // The popup gets a pointer to this local object, so it is declared before the popup and
    // outlives it.
    LvModuleAction action(LvActionInterface::FlowType, volume);
    action.addActionProperty(QStringLiteral("displayVolume"), 12);
    action.addActionProperty(QStringLiteral("audioMode"), QStringLiteral("Music"));

    std::unique_ptr<QObject> popup(m_qml.make(
        QUrl(QStringLiteral("qrc:///KXPackage/qml/KXPackage/Popups/LvPopupVolumeAction.qml")),
        {{QStringLiteral("monitor"), QVariant::fromValue(m_kx)},
            {QStringLiteral("action"), QVariant::fromValue(&action)},
            {QStringLiteral("parent"), QVariant()}}));
    QVERIFY(popup);
    QSignalSpy accepted(popup.get(), QmlHost::signalNamed(popup.get(), "accepted"));
    QVERIFY(accepted.isValid());
    // Opened as the program opens it.
    QVERIFY(QMetaObject::invokeMethod(popup.get(), "openFor", Q_ARG(QVariant, QVariantMap{})));
    // The stored values are previewed at once.
    QTRY_COMPARE(sim(QStringLiteral("DP-1"))->value(Volume), 12);
    QTRY_COMPARE(sim(QStringLiteral("DP-1"))->value(0x94), 3);
    QTRY_VERIFY(popup->property("content").value<QObject *>());
    QVERIFY(m_qml.saveShot(popup->property("contentItem").value<QQuickItem *>(), shotFolder(),
        QStringLiteral("volume_popup")));

    auto *button = popup->findChild<QObject *>(
        accept ? QStringLiteral("doneButton") : QStringLiteral("cancelButton"));
    QVERIFY(button);
    QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    if (accept) {
        // Compared without waiting, so the signal has to be sent during the click itself. Its
        // arguments are the module and a map of the chosen values.
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(accepted.at(0).at(0).value<LvModelModuleInterface *>(), volume);
        QCOMPARE(accepted.at(0).at(1).toMap(),
            (QVariantMap{{QStringLiteral("displayVolume"), 12},
                {QStringLiteral("audioMode"), QStringLiteral("Music")}}));
        // Accepting leaves the previewed value on the monitor.
        QCOMPARE(sim(QStringLiteral("DP-1"))->value(Volume), 12);
    } else {
        QCOMPARE(accepted.count(), 0);
        // Cancelling takes the preview back, from 12 to 30 and from 3 to 1. These writes reach the
        // device later, hence the retries.
        QTRY_COMPARE(sim(QStringLiteral("DP-1"))->value(Volume), 30);
        QTRY_COMPARE(sim(QStringLiteral("DP-1"))->value(0x94), 1);
        QCOMPARE(volume->property("audioMode").toString(), QStringLiteral("Standard"));
    }
    popup.reset();
    events();
}

void TestKXAudioWidget::outputReason_data()
{
    QTest::addColumn<QString>("sink");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("reason");
    QTest::newRow("the monitor's speakers: no reason") << "kxmon" << true << QString();
    QTest::newRow("another output: the slider says so")
        << "alpha" << false << QStringLiteral("Sound goes to another output");
}

void TestKXAudioWidget::outputReason()
{
    QFETCH(QString, sink);
    QFETCH(bool, enabled);
    QFETCH(QString, reason);
    QVERIFY(setDefaultSink(sink));
    std::unique_ptr<QObject> widget(m_qml.widget(QStringLiteral("LvVolumeWidget.qml"), m_kx));
    QVERIFY(widget);
    QQuickItem *slider = item(widget.get(), "volumeSlider");
    QCOMPARE(slider->isEnabled(), enabled);
    QCOMPARE(slider->property("text").toString(), reason);
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QVERIFY(page);
    QQuickItem *why = item(page.get(), "outputReason");
    QVERIFY(why);
    // The line is visible exactly when there is a text for it, so an empty reason leaves no empty
    // line on the page.
    QCOMPARE(why->isVisible(), !reason.isEmpty());
    QCOMPARE(why->property("text").toString(), reason);
    // The page's sliders show their values beside the track.
    auto *volume = volumeOf(m_kx);
    QQuickItem *monitorValue = item(page.get(), "pageVolumeValue");
    QVERIFY(monitorValue);
    QCOMPARE(monitorValue->isVisible(), enabled);
    // Earlier tests may leave any volume or mute state, so the expected text is worked out from
    // the model: at a volume of 30 it is "30", or "0" while muted.
    const int shown
        = volume->property("mute").toBool() ? 0 : volume->property("displayVolume").toInt();
    QCOMPARE(monitorValue->property("text").toString(), QString::number(shown));
    QQuickItem *systemValue = item(page.get(), "systemVolumeValue");
    QVERIFY(systemValue);
    QVERIFY(systemValue->isVisible());
    QTRY_COMPARE(systemValue->property("text").toString(),
        QString::number(volume->property("systemVolume").toInt()));
    // The name depends on the row, so that the second row does not overwrite the pictures of the
    // first.
    QVERIFY(m_qml.saveShot(page.get(), shotFolder(),
        QStringLiteral("volume_page_") + (enabled ? u"monitor_values" : u"other_output_reason")));
    QVERIFY(m_qml.saveShot(qobject_cast<QQuickItem *>(widget.get()), shotFolder(),
        QStringLiteral("volume_compact_") + (enabled ? u"monitor" : u"other_output_reason")));
}

void TestKXAudioWidget::soundServerGone()
{
    QVERIFY(setDefaultSink(QStringLiteral("alpha")));
    auto *devices = LvMediaDevices::instance();
    QVERIFY(devices->hasSoundServer());
    std::unique_ptr<QObject> widget(m_qml.widget(QStringLiteral("LvVolumeWidget.qml"), m_kx));
    QVERIFY(widget);
    auto *root = qobject_cast<QQuickItem *>(widget.get());
    QQuickItem *slider = item(root, "volumeSlider");
    QVERIFY(!slider->isEnabled());
    // Counts from here to the end of the test: 1 once the server has gone, 2 once the new one is
    // found, so one loss or return must not be announced twice.
    QSignalSpy changed(devices, &LvMediaDevices::soundServerChanged);
    // Retries close together, so that the new server is found soon.
    LvPlatform::setPulseAudioRetryDelay(20, 200);

    // The page stays open while the server goes, after an output was picked on it.
    {
        std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
        QVERIFY(page);
        QQuickItem *outputs = item(page.get(), "outputBox");
        const int beta = entryNamed(outputs, QStringLiteral("Beta"));
        QVERIFY(beta >= 0);
        QVERIFY(QMetaObject::invokeMethod(outputs, "activated", Q_ARG(int, beta)));
        QTRY_COMPARE_WITH_TIMEOUT(defaultSink(), QStringLiteral("beta"), 30000);
        QTRY_COMPARE(outputs->property("currentIndex").toInt(), beta);
        // The new output's volume, as the server has it (a null sink's is full).
        QQuickItem *systemValue = item(page.get(), "systemVolumeValue");
        QTRY_COMPARE_WITH_TIMEOUT(
            systemValue->property("text").toString(), QStringLiteral("100"), 30000);

        m_pulse.kill();
        QTRY_VERIFY_WITH_TIMEOUT(!devices->hasSoundServer(), 30000);
        QCOMPARE(changed.count(), 1);
        // The slider was already disabled because the sound went elsewhere; what changes is the
        // reason in its text.
        QVERIFY(!slider->isEnabled());
        QCOMPARE(slider->property("text").toString(), QStringLiteral("No PulseAudio sound server"));
        QVERIFY(m_qml.saveShot(root, shotFolder(), QStringLiteral("volume_compact_no_server")));
        QCOMPARE(item(page.get(), "outputReason")->property("text").toString(),
            QStringLiteral("No PulseAudio sound server"));
        // What a start without a server shows: no output chosen, and the system volume off at
        // 0, under the text that says why.
        QTRY_COMPARE(outputs->property("count").toInt(), 1);
        QCOMPARE(outputs->property("currentIndex").toInt(), -1);
        QCOMPARE(outputs->property("displayText").toString(), QStringLiteral("None"));
        QVERIFY(!outputs->isEnabled());
        QQuickItem *system = item(page.get(), "systemVolumeSlider");
        QVERIFY(system && system->isVisible());
        QVERIFY(!system->isEnabled());
        QTRY_COMPARE(systemValue->property("text").toString(), QStringLiteral("0"));
        QCOMPARE(devices->systemVolume(), 0);
        QVERIFY(m_qml.saveShot(page.get(), shotFolder(), QStringLiteral("volume_page_no_server")));
    }

    // A new server, without the monitor's speakers: the sound goes elsewhere.
    QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(devices->hasSoundServer(), 30000);
    // The second change and no more, even though the program may have tried several times to
    // connect.
    QCOMPARE(changed.count(), 2);
    QTRY_COMPARE(
        slider->property("text").toString(), QStringLiteral("Sound goes to another output"));
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QVERIFY(page);
    QVERIFY(item(page.get(), "systemVolumeSlider")->isEnabled());
    // The new server's two outputs, the default one shown, and the settings entry.
    QQuickItem *outputs = item(page.get(), "outputBox");
    // Alpha, beta and the settings entry; with the monitor's sink it was four.
    QTRY_COMPARE_WITH_TIMEOUT(outputs->property("count").toInt(), 3, 30000);
    QVERIFY(outputs->isEnabled());
    // Changed from outside while the page is open, so the box has to follow the server and not
    // just its own choices.
    QVERIFY(m_pulse.pactl({QStringLiteral("set-default-sink"), QStringLiteral("beta")}));
    QTRY_VERIFY_WITH_TIMEOUT(
        outputs->property("displayText").toString().contains(QLatin1String("Beta")), 30000);
}

// The class with Q_OBJECT is defined in this .cpp and not in a header, so its moc output has to be
// included here, after the class.
QTEST_MAIN(TestKXAudioWidget)
#include "tst_kxaudiowidget.moc"
