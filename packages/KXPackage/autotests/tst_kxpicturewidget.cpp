// The series package's picture widgets in the program's engine on a real X server with a stand-in
// compositing manager (software dimming needs one): the real plug-in, simulated monitors (a KX53N
// in its User mode with a light sensor, a KX57P in HDR, a KX51N without DDC/CI), the program's
// brightness sync, events off the analytics hub; any QML warning a failure. Each widget's states
// are saved as PNGs beside the test.
#include "eventtesting.h"
#include "lvcontext.h"
#include "lvdatacollection.h"
#include "lvmodelmoduleinterface.h"
#include "lvmoduleaction.h"
#include "lvmonitormodel.h"
#include "lvvcpnode.h"
#include "qmlhosttesting.h"
#include "sim/simbackend.h"
#include "sim/simmonitor.h"
#include "testxclient.h"
#include "xdispatch.h"

#include <QFont>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// The codes by which the tests reach the simulated monitor directly, past the program's modules:
// value() reads what the monitor holds, setValue() changes it as its own menu would, and
// failNext() makes it refuse writes of one code.
constexpr int Brightness = 0x10;
constexpr int Contrast = 0x12;
constexpr int BacklightControl = 0x13;
constexpr int ColorTemperature = 0x14;
constexpr int RedGain = 0x16;
constexpr int GreenGain = 0x18;
constexpr int BlueGain = 0x1A;
constexpr int GreenSaturation = 0x5B;
constexpr int MagentaSaturation = 0x5E;
constexpr int Gamma = 0x72;

// The monitor is found by connector, not by model name: the KX53N hangs on DP-1. The environment
// variable is read again on each call, and the pointer is borrowed, so a caller must not delete
// it.
SimMonitor *sim(const QString &connector)
{
    return SimBackend::forFile(qEnvironmentVariable("LUMIVANE_MONITOR_SIM"))
        ->monitor(connector)
        .get();
}

// Despite the property's name, the module it gives holds more than brightness: contrast,
// sharpness, gamma, colour temperature and the gains are read off the same object. A null monitor
// gives null, so a caller can check once at the end of the chain.
LvModelModuleInterface *pictureOf(LvMonitorModel *monitor)
{
    return monitor ? monitor->property("brightness").value<LvModelModuleInterface *>() : nullptr;
}

// Passes a missing monitor or module on as null. It comes back as a plain QObject, so the tests
// work on "state", "active" and "enabled" through the property system.
QObject *dimmingOf(LvMonitorModel *monitor)
{
    LvModelModuleInterface *picture = pictureOf(monitor);
    return picture ? picture->property("softwareDimming").value<QObject *>() : nullptr;
}

// Names repeat from block to block: "slider" is in the contrast and in the sharpness block,
// "axisR" under the gains. To get the right one, first find the block, then pass it as root.
QQuickItem *item(QObject *root, const char *name)
{
    return QmlHost::findItem(root, QString::fromLatin1(name));
}

} // namespace

// The tests share one running program, so monitor values, colour modes and settings outlive a
// test. Each one that changes them puts them back, mostly to the User mode, because the next test
// starts from there. Qt Test runs the slots in the order they are declared.
class TestKXPictureWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test knows these four by name: initTestCase() and cleanupTestCase() run once around the
    // whole class, init() and cleanup() around each test and each of its data rows. A slot ending
    // in _data fills the table for the test of the same name.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void compact_data();
    void compact();
    void brightnessDrag_data();
    void brightnessDrag();
    void refusedWrite();
    void onlyDimming();
    void pageBlocks_data();
    void pageBlocks();
    void pageWrites();
    void bindings();
    void colorModeSelectable_data();
    void colorModeSelectable();
    void builtInWithoutPanel();
    void settingsEntries_data();
    void settingsEntries();
    void brightnessSyncLink();
    void colorModePopup_data();
    void colorModePopup();
    void colorModeGate_data();
    void colorModeGate();
    void controlTextSize_data();
    void controlTextSize();
    void sliderValues_data();
    void sliderValues();
    void refusedOnPage_data();
    void refusedOnPage();
    void userPresetShowsMonitorGains();

private:
    // "action|name|trigger|parameters" of the events fired since the last call.
    QStringList events();
    QObject *syncManager();
    static QObject *brightnessSync();
    void setColorMode(LvMonitorModel *monitor, const QString &name);
    QString shotFolder() const { return QCoreApplication::applicationDirPath(); }

    TestXClient m_compositor;
    QmlHost m_qml;
    AnalyticsEvents m_analytics;
};

void TestKXPictureWidget::initTestCase()
{
    // Before the program first asks whether the screen blends.
    QVERIFY(m_compositor.standInForCompositingManager());
    // The listener is handed over as a callback for start() to run, not started here. A failed
    // start ends the case at once, since each test needs the monitors of this list.
    QVERIFY(m_qml.start(
        LV_APP_TEST_DATA "/monitors_picture.json", 4, [this] { return m_analytics.listen(); }));
    // Makes the test's own window the program's window. bindings() later hides it, and puts a
    // widget into a different window, to see the polling stop.
    LvContext::instance()->setWindow(m_qml.host());
}

void TestKXPictureWidget::init()
{
    // Warnings collected before this row, for example while the last row's objects were destroyed,
    // must not count against it.
    m_qml.clearWarnings();
    // Qt Test forgets these patterns when a test function ends, so they are installed here and not
    // once in initTestCase(). They match a message by its QML address, file name or module.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:|\\.qml|QML|qml:")));
    // bindings() leaves the KX57P as the current monitor; the tests after it expect the KX53N
    // again.
    LvContext::instance()->setCurrentMonitorModel(QmlHost::monitor(QStringLiteral("KX53N")));
    // Software dimming starts on; off, the monitor shows the brightness the slider gives.
    for (const char *model : {"KX53N", "KX57P"}) {
        // The KX51N is left out of the loop: without DDC/CI it is not offered software dimming in
        // the settings.
        QObject *dimming = dimmingOf(QmlHost::monitor(QString::fromLatin1(model)));
        QVERIFY(dimming);
        dimming->setProperty("state", false);
        // "active" follows "state" with a delay. Going on too early would let a test read a
        // brightness that is still split between monitor and software.
        QTRY_VERIFY(!dimming->property("active").toBool());
    }
    // Switching the dimming may fire events of its own. Taking them here leaves the list empty, so
    // a row sees what it caused itself.
    events();
}

void TestKXPictureWidget::cleanup()
{
    // Looks at the warnings the engine collected, while the failure can still be put down to the
    // row that just ran.
    QVERIFY(m_qml.takeWarnings());
}

void TestKXPictureWidget::cleanupTestCase()
{
    m_qml.stop();
}

// Taking the lines removes them, so a call whose result is ignored, as at the end of many tests,
// clears the list for the next one.
QStringList TestKXPictureWidget::events()
{
    // Colour syncs of the monitors run on their own; not the widgets' events.
    return m_analytics.takeLines({QStringLiteral("color_mode")});
}

// The manager is a QML singleton without a C++ accessor here, so a small QML expression fetches
// it. If that gives no object the result is null, which the callers check.
QObject *TestKXPictureWidget::syncManager()
{
    return m_qml.evaluate("import QtQml\nimport Lumivane.BrightnessSync", "LvBrightnessSyncManager")
        .value<QObject *>();
}

// Static, unlike syncManager(): it asks the program's context and needs no engine from this
// object.
QObject *TestKXPictureWidget::brightnessSync()
{
    return LvContext::instance()->property("brightnessSync").value<QObject *>();
}

// The checks in here return from this helper, not from the test that called it. A failure is still
// recorded against the test, but its remaining steps run on in the old mode.
void TestKXPictureWidget::setColorMode(LvMonitorModel *monitor, const QString &name)
{
    LvVCPNode *node = monitor->getColorModeByName(name);
    QVERIFY(node);
    monitor->setColorMode(node);
    // The change is not finished when setColorMode() returns. Waiting for the node itself, not its
    // name, works because the monitor hands out the same node object for lookup and for the
    // current mode.
    QTRY_COMPARE(monitor->colorMode(), node);
}

void TestKXPictureWidget::compact_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("colorModeRow");
    QTest::addColumn<bool>("opensPage");
    // The colour mode row accounts for the difference in height: 76 with it, 48 without it, so 28
    // for the row and its spacing.
    QTest::newRow("KX53N: colour mode and brightness") << "KX53N" << 76 << true << true;
    QTest::newRow("without DDC/CI: brightness only, no page") << "KX51N" << 48 << false << false;
}

void TestKXPictureWidget::compact()
{
    QFETCH(QString, model);
    QFETCH(int, height);
    QFETCH(bool, colorModeRow);
    QFETCH(bool, opensPage);
    LvMonitorModel *monitor = QmlHost::monitor(model);
    QVERIFY(monitor);
    std::unique_ptr<QObject> widget(
        m_qml.widget(QStringLiteral("LvBrightnessWidget.qml"), monitor));
    QVERIFY(widget);
    auto *root = qobject_cast<QQuickItem *>(widget.get());
    QVERIFY(root);
    QCOMPARE(root->width(), 308.0);
    QCOMPARE(root->height(), double(height));
    // The box is part of the tree in both rows and is merely hidden for the KX51N, so it can be
    // looked up either way.
    QCOMPARE(item(root, "colorModeBox")->isVisible(), colorModeRow);
    QVERIFY(item(root, "brightnessSlider")->isVisible());
    QCOMPARE(widget->property("text").toString(), QStringLiteral("Brightness"));
    QVERIFY(!widget->property("widgetHidable").toBool());

    // The signal is declared in QML and has no C++ member to point at, so it is found by name at
    // run time.
    QSignalSpy pages(widget.get(), QmlHost::signalNamed(widget.get(), "openPageRequested"));
    // The click lands 4 pixels in from the lower right corner, at (304, 72) in the 76 high widget
    // and (304, 44) in the 48 high one, to hit the widget's ground and not a control. QTest wants
    // window coordinates, hence the mapping to the scene.
    QTest::mouseClick(m_qml.host(), Qt::LeftButton, {},
        root->mapToScene(QPointF(root->width() - 4, root->height() - 4)).toPoint());
    QCOMPARE(pages.count(), opensPage ? 1 : 0);
    QVERIFY(m_qml.saveShot(root, shotFolder(), QStringLiteral("brightness_compact_") + model));
}

// A target of -1 is not a brightness: it tells the test to let go of the handle where it was
// pressed.
void TestKXPictureWidget::brightnessDrag_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("connector");
    QTest::addColumn<int>("to");
    QTest::newRow("KX53N to 40") << "KX53N"
                                 << "DP-1" << 40;
    QTest::newRow("released where pressed: no event") << "KX53N"
                                                      << "DP-1" << -1;
}

void TestKXPictureWidget::brightnessDrag()
{
    QFETCH(QString, model);
    QFETCH(QString, connector);
    QFETCH(int, to);
    LvMonitorModel *monitor = QmlHost::monitor(model);
    LvModelModuleInterface *picture = pictureOf(monitor);
    QVERIFY(picture);
    std::unique_ptr<QObject> widget(
        m_qml.widget(QStringLiteral("LvBrightnessWidget.qml"), monitor));
    QVERIFY(widget);
    QQuickItem *slider = item(widget.get(), "brightnessSlider");
    QVERIFY(slider);
    const int before = picture->property("displayBrightness").toInt();
    // The drag below is given "before" as the place to grab the handle, so the slider has to stand
    // there first.
    QCOMPARE(slider->property("value").toInt(), before);

    QmlHost::dragSlider(slider, before, to < 0 ? before : to);
    // Pressing and releasing on the spot changes no value and must not be reported as a use of the
    // slider. There is nothing to restore in this row either.
    if (to < 0) {
        QCOMPARE(events(), QStringList());
        return;
    }
    // A pixel position does not hit a value exactly: a drag to 40 may end on 39, 40 or 41. From
    // here on the value it landed on is the one compared.
    QTRY_VERIFY(qAbs(picture->property("displayBrightness").toInt() - to) <= 1);
    const int shown = picture->property("displayBrightness").toInt();
    QCOMPARE(slider->property("value").toInt(), shown);
    // The monitor holds the same number as the module because init() switched software dimming
    // off. With dimming on, part of the range would be done in software.
    QTRY_COMPARE(sim(connector)->value(Brightness), shown);
    // One event for the whole drag, however many values it passed. For a drag ending on 40 the
    // line is "brightness||app_in_use|40": the name is empty, the trigger is app_in_use and the
    // value is the parameter.
    QCOMPARE(events(), QStringList{QStringLiteral("brightness||app_in_use|%1").arg(shown)});

    // Back where it was, for the next row.
    picture->setProperty("displayBrightness", before);
    QTRY_COMPARE(picture->property("displayBrightness").toInt(), before);
    events();
}

void TestKXPictureWidget::refusedWrite()
{
    LvMonitorModel *monitor = QmlHost::monitor(QStringLiteral("KX53N"));
    LvModelModuleInterface *picture = pictureOf(monitor);
    QVERIFY(picture);
    std::unique_ptr<QObject> widget(
        m_qml.widget(QStringLiteral("LvBrightnessWidget.qml"), monitor));
    QQuickItem *slider = item(widget.get(), "brightnessSlider");
    QVERIFY(slider);
    // Read before the failures are armed: this is the value that slider, module and monitor must
    // agree on after the drag.
    const int before = picture->property("displayBrightness").toInt();
    // Every write of the drag fails: the monitor keeps its value, the slider goes back.
    sim(QStringLiteral("DP-1"))->failNext(Brightness, true, 100);
    QmlHost::dragSlider(slider, before, 20);
    // The handle first moves with the mouse and returns when the refusal has come back, so this
    // one waits. The module and the monitor can then be compared at once.
    QTRY_COMPARE(slider->property("value").toInt(), before);
    QCOMPARE(picture->property("displayBrightness").toInt(), before);
    QCOMPARE(sim(QStringLiteral("DP-1"))->value(Brightness), before);
    // The count of 100 was chosen to outlast the drag. What is left of it would make brightness
    // writes of later tests fail, so it is set back to zero.
    sim(QStringLiteral("DP-1"))->failNext(Brightness, true, 0);
    events();
}

void TestKXPictureWidget::onlyDimming()
{
    // HDR on the KX57P forbids the hardware brightness; dimming alone is left.
    LvMonitorModel *monitor = QmlHost::monitor(QStringLiteral("KX57P"));
    QVERIFY(monitor);
    QVERIFY(monitor->colorMode());
    // A check of the starting point: in another mode the brightness slider could be enabled and
    // the rest of the test would mean nothing.
    QCOMPARE(monitor->colorMode()->name(), QStringLiteral("HDR"));
    QCOMPARE(monitor->colorMode()->brightnessEnable(), VCPNode::FunctionOff);
    QObject *dimming = dimmingOf(monitor);
    QVERIFY(dimming);
    std::unique_ptr<QObject> widget(
        m_qml.widget(QStringLiteral("LvBrightnessWidget.qml"), monitor));
    QVERIFY(widget);
    auto *root = qobject_cast<QQuickItem *>(widget.get());
    // Same height as for the KX53N: the brightness row stays, with its slider disabled, until
    // dimming is switched on and takes its place.
    QCOMPARE(root->height(), 76.0);
    QVERIFY(!item(root, "brightnessSlider")->isEnabled());
    QVERIFY(!item(root, "dimmingCaption")->isVisible());

    // setProperty() gives false for a name the object does not declare, so a renamed property
    // fails here instead of quietly becoming a dynamic one.
    QVERIFY(dimming->setProperty("state", true));
    QTRY_VERIFY(dimming->property("active").toBool());
    // The caption under the dimming slider makes the widget 20 higher, 96 instead of 76. Switched
    // off again below, it must shrink back.
    QCOMPARE(root->height(), 96.0);
    QVERIFY(!item(root, "brightnessSlider")->isVisible());
    QQuickItem *dimSlider = item(root, "dimmingSlider");
    QVERIFY(dimSlider->isVisible());
    // Dimming has a scale of its own that ends at 30, unlike the brightness slider it replaces.
    QCOMPARE(dimSlider->property("to").toInt(), 30);
    QVERIFY(item(root, "dimmingCaption")->isVisible());
    QVERIFY(m_qml.saveShot(root, shotFolder(), QStringLiteral("brightness_compact_dimming")));

    QVERIFY(dimming->setProperty("state", false));
    QTRY_COMPARE(root->height(), 76.0);
    events();
}

void TestKXPictureWidget::pageBlocks_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");
    // The blocks the test knows on the page. A new block has to be added here, or neither row
    // looks at it.
    const QStringList all{QStringLiteral("contrastBlock"), QStringLiteral("sharpnessBlock"),
        QStringLiteral("gammaBlock"), QStringLiteral("gamutBlock"),
        QStringLiteral("colorTemperatureBlock"), QStringLiteral("gainSliders"),
        QStringLiteral("hueBlock"), QStringLiteral("saturationBlock"),
        QStringLiteral("saturationSlider"), QStringLiteral("uniformitySwitch")};
    const QStringList user{QStringLiteral("contrastBlock"), QStringLiteral("sharpnessBlock"),
        QStringLiteral("gammaBlock"), QStringLiteral("colorTemperatureBlock"),
        QStringLiteral("gainSliders"), QStringLiteral("saturationSlider")};
    const QStringList srgb{QStringLiteral("contrastBlock"), QStringLiteral("sharpnessBlock")};
    // Gives the blocks that are not in the shown list, so each row checks the whole list one way
    // or the other: for User 6 shown and 4 hidden, for sRGB 2 shown and 8 hidden.
    const auto rest = [&all](const QStringList &shown) {
        QStringList out;
        for (const QString &name : all) {
            if (!shown.contains(name))
                out << name;
        }
        return out;
    };
    QTest::newRow("User: gamma, temperature with gains, saturation")
        << "User" << user << rest(user);
    QTest::newRow("sRGB: contrast and sharpness only") << "sRGB" << srgb << rest(srgb);
}

void TestKXPictureWidget::pageBlocks()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    LvMonitorModel *monitor = QmlHost::monitor(QStringLiteral("KX53N"));
    // Set before the widget and its page exist, so they are built in this mode and do not have to
    // follow a change.
    setColorMode(monitor, mode);
    std::unique_ptr<QObject> widget(
        m_qml.widget(QStringLiteral("LvBrightnessWidget.qml"), monitor));
    QVERIFY(widget);
    // The test owns the page. Declared after the widget, it is also destroyed before it when a
    // failed check leaves the function early.
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QVERIFY(page);
    for (const QString &name : std::as_const(shown))
        QVERIFY2(item(page.get(), name.toLatin1())->isVisible(), qPrintable(name));
    // A hidden block still exists in the page and is found by name; being absent is not the same
    // as being hidden here.
    for (const QString &name : std::as_const(hidden))
        QVERIFY2(!item(page.get(), name.toLatin1())->isVisible(), qPrintable(name));

    if (mode == QLatin1String("User")) {
        // The monitor's gamma (sRGB) is not one the model offers: no radio is checked; the
        // offered ones carry the package's texts.
        QQuickItem *gamma = item(page.get(), "gammaBlock");
        int visibleRadios = 0;
        // The direct children include more than radios, so the loop goes by object name. Radios
        // the model does not offer are there too, but hidden, and are not counted.
        const QList<QQuickItem *> radios = gamma->childItems();
        for (QQuickItem *radio : radios) {
            if (!radio->objectName().startsWith(QLatin1String("radio")) || !radio->isVisible())
                continue;
            QVERIFY(!radio->property("checked").toBool());
            ++visibleRadios;
        }
        // Without the count the loop would also pass with no radio shown at all, as its check
        // would never run.
        QCOMPARE(visibleRadios, 5);
        // Looks through hidden radios as well, which the sRGB check below needs.
        const auto radio = [&radios](int value) {
            for (QQuickItem *one : radios) {
                if (one->objectName() == QStringLiteral("radio%1").arg(value))
                    return one;
            }
            // The cast gives both returns of the lambda the same type; a bare nullptr would not
            // let it be deduced.
            return static_cast<QQuickItem *>(nullptr);
        };
        // The text is the package's own label for this gamma, "3", and not the gamma figure.
        QCOMPARE(radio(LvVCPNode::Gamma_22)->property("text").toString(), QStringLiteral("3"));
        QVERIFY(!radio(LvVCPNode::Gamma_sRGB)->isVisible());
    }
    QVERIFY(m_qml.saveShot(page.get(), shotFolder(), QStringLiteral("brightness_page_") + mode));
    // The page goes before the mode is changed back, so it does not have to rebuild itself for a
    // mode this test no longer looks at.
    page.reset();
    setColorMode(monitor, QStringLiteral("User"));
    events();
}

void TestKXPictureWidget::pageWrites()
{
    LvMonitorModel *monitor = QmlHost::monitor(QStringLiteral("KX53N"));
    setColorMode(monitor, QStringLiteral("User"));
    LvModelModuleInterface *picture = pictureOf(monitor);
    std::unique_ptr<QObject> widget(
        m_qml.widget(QStringLiteral("LvBrightnessWidget.qml"), monitor));
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QVERIFY(page);
    // Taken from the monitor before the drag; the reset further down must bring back exactly this
    // value.
    const int factory = sim(QStringLiteral("DP-1"))->value(Contrast);

    // The contrast slider writes the monitor and the value of this colour mode.
    QQuickItem *contrast = item(item(page.get(), "contrastBlock"), "slider");
    QVERIFY(contrast);
    QmlHost::dragSlider(contrast, contrast->property("value").toDouble(), 30);
    QTRY_VERIFY(qAbs(sim(QStringLiteral("DP-1"))->value(Contrast) - 30) <= 1);
    // The drag may miss 30 by one, so the module and the stored setting are compared with what the
    // monitor really got.
    const int written = sim(QStringLiteral("DP-1"))->value(Contrast);
    QTRY_COMPARE(picture->property("displayContrast").toInt(), written);
    // The setting's key starts with the colour mode's name, so each mode keeps its own contrast.
    // Read under another mode's name this value would not be found.
    QCOMPARE(picture->moduleSetting(QStringLiteral("User/displayContrast")).toInt(), written);
    // No contrast event. (A colour-mode change of an earlier step may still be re-reading the
    // monitor's brightness through the light-sensor modules: not this slider's doing.)
    const QStringList fired = events();
    // Looks for the word in the event lines instead of asking for an empty list; the joined lines
    // are the message if it fails.
    QVERIFY2(fired.filter(QStringLiteral("contrast")).isEmpty(), qPrintable(fired.join(u';')));

    // "Reset Color" resets the colour mode on the monitor; the page follows.
    QQuickItem *reset = item(page.get(), "resetColorButton");
    QVERIFY(reset && reset->isVisible());
    // Emitting "clicked" runs the button's handler without depending on where the button lies or
    // whether the page is scrolled to it.
    QVERIFY(QMetaObject::invokeMethod(reset, "clicked"));
    QTRY_COMPARE(sim(QStringLiteral("DP-1"))->value(Contrast), factory);
    // The page shows it once the next periodic sync has read the monitor.
    QTRY_COMPARE_WITH_TIMEOUT(contrast->property("value").toInt(), factory, 30000);
    events();
}

void TestKXPictureWidget::bindings()
{
    LvMonitorModel *kx = QmlHost::monitor(QStringLiteral("KX53N"));
    LvMonitorModel *hdr = QmlHost::monitor(QStringLiteral("KX57P"));
    LvModelModuleInterface *picture = pictureOf(hdr);
    QObject *dimming = dimmingOf(hdr);
    QObject *manager = syncManager();
    QVERIFY(manager);
    QObject *sync = brightnessSync();
    QVERIFY(sync);
    // Brightness sync on, driven by the KX53N's light sensor: it keeps dimming off elsewhere.
    sync->setProperty("state", false);
    // toggle() is tried from a known state: the sync was switched off just before, so finding it
    // on proves the call did it.
    QVERIFY(QMetaObject::invokeMethod(manager, "toggle", Q_ARG(bool, true)));
    QVERIFY(sync->property("state").toBool());
    QVERIFY(sync->property("active").toBool());
    // A QML function takes its untyped parameters as QVariant. The monitor is therefore wrapped,
    // and first turned into a QObject pointer, the type the null case further down uses too.
    QVERIFY(QMetaObject::invokeMethod(
        manager, "pickSensor", Q_ARG(QVariant, QVariant::fromValue<QObject *>(kx))));
    QTRY_VERIFY(!manager->property("allowSoftwareDimming").toBool());
    // The manager switched the KX57P's dimming off; back to its default, the binding must do it.
    QVERIFY(dimming->setProperty("enabled", true));
    LvContext::instance()->setCurrentMonitorModel(hdr);
    // The KX57P is current already and still not polled: being current is not enough, a widget has
    // to be there. These two checks give the ones after the widget's creation their meaning.
    QVERIFY(!picture->syncEnable());
    QVERIFY(!hdr->syncCurrentColorMode());

    std::unique_ptr<QObject> widget(m_qml.widget(QStringLiteral("LvBrightnessWidget.qml"), hdr));
    QVERIFY(widget);
    QVERIFY(picture->syncEnable());
    QVERIFY(hdr->syncCurrentColorMode());
    // HDR forbids the hardware brightness.
    QVERIFY(!picture->property("hardwareBrightnessEnable").toBool());
    // Enabled by hand a few lines up, so the widget's binding is what switched it off, following
    // the manager's allowSoftwareDimming.
    QVERIFY(!dimming->property("enabled").toBool());

    // The sensor off: dimming allowed again (the manager still switches it off on the monitors
    // it does not take as source; on by hand). The widget connected the monitor's dimming to the
    // sync, so switching it remaps the monitor's baseline.
    QVERIFY(QMetaObject::invokeMethod(
        manager, "pickSensor", Q_ARG(QVariant, QVariant::fromValue<QObject *>(nullptr))));
    QTRY_VERIFY(manager->property("allowSoftwareDimming").toBool());
    QVERIFY(dimming->setProperty("enabled", true));
    // Switching dimming on turns a baseline of 50 into 65, and switching it off gives 50 again.
    // The return shows that the remapping is undone and does not add up over several switches.
    QVERIFY(picture->setProperty("syncBaseline", 50));
    QVERIFY(dimming->setProperty("state", true));
    QTRY_VERIFY(dimming->property("active").toBool());
    QCOMPARE(picture->property("syncBaseline").toInt(), 65);
    QVERIFY(dimming->setProperty("state", false));
    QTRY_VERIFY(!dimming->property("active").toBool());
    QCOMPARE(picture->property("syncBaseline").toInt(), 50);

    // Another monitor current, or the window hidden: no polling.
    LvContext::instance()->setCurrentMonitorModel(kx);
    // Changing the current monitor acts at once, so no wait is needed. Hiding the window below
    // takes effect through the event loop and is waited for.
    QVERIFY(!picture->syncEnable());
    QVERIFY(!hdr->syncCurrentColorMode());
    LvContext::instance()->setCurrentMonitorModel(hdr);
    QVERIFY(picture->syncEnable());
    m_qml.host()->hide();
    QTRY_VERIFY(!picture->syncEnable());
    QVERIFY(!hdr->syncCurrentColorMode());
    m_qml.host()->show();
    // The window must really be on the screen again: the polling depends on it, and later tests
    // click into this window.
    QVERIFY(QTest::qWaitForWindowExposed(m_qml.host()));
    QTRY_VERIFY(picture->syncEnable());

    // Gone: the defaults, the dimming let go of the sync first.
    widget.reset();
    // Destroying the widget has to give back each property it had bound, or the monitor would go
    // on being polled, or keep its dimming locked, with no widget shown.
    QVERIFY(!picture->syncEnable());
    QVERIFY(!hdr->syncCurrentColorMode());
    QVERIFY(picture->property("hardwareBrightnessEnable").toBool());
    QVERIFY(dimming->property("enabled").toBool());
    QVERIFY(dimming->setProperty("state", true));
    QTRY_VERIFY(dimming->property("active").toBool());
    // With a widget this same switch gave 65. Staying at 50 shows that the dimming is no longer
    // connected to the sync.
    QCOMPARE(picture->property("syncBaseline").toInt(), 50);
    QVERIFY(dimming->setProperty("state", false));
    QTRY_VERIFY(!dimming->property("active").toBool());

    // A widget outside the main window binds nothing.
    QQuickWindow other;
    // Declared after the window whose content item is its parent, so it is destroyed first even
    // when a check fails. Passing the parent as an initial property puts it into that window from
    // the start.
    std::unique_ptr<QObject> preview(m_qml.make(
        QUrl(QStringLiteral("qrc:///KXPackage/qml/KXPackage/Widgets/LvBrightnessWidget.qml")),
        {{QStringLiteral("monitor"), QVariant::fromValue(hdr)},
            {QStringLiteral("parent"), QVariant::fromValue(other.contentItem())}}));
    QVERIFY(preview);
    QVERIFY(!picture->syncEnable());
    QVERIFY(picture->property("hardwareBrightnessEnable").toBool());
    QVERIFY(dimming->setProperty("state", true));
    QTRY_VERIFY(dimming->property("active").toBool());
    // The same switch as above once more: a widget in a foreign window does not connect the
    // dimming, so the baseline is not remapped.
    QCOMPARE(picture->property("syncBaseline").toInt(), 50);
    QVERIFY(dimming->setProperty("state", false));
    QTRY_VERIFY(!dimming->property("active").toBool());
    preview.reset();
    sync->setProperty("state", false);
    events();
}

// The monitors' current modes decide the rows: the KX53N is in User and the KX57P in HDR. A mode
// can be chosen while it is on the same side of HDR as the current one.
void TestKXPictureWidget::colorModeSelectable_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("selectable");
    QTest::newRow("in User: Cinema") << "KX53N"
                                     << "Cinema" << true;
    QTest::newRow("in User: not HDR") << "KX53N"
                                      << "HDR" << false;
    QTest::newRow("in HDR: HDR") << "KX57P"
                                 << "HDR" << true;
    QTest::newRow("in HDR: not User") << "KX57P"
                                      << "User" << false;
}

void TestKXPictureWidget::colorModeSelectable()
{
    QFETCH(QString, model);
    QFETCH(QString, mode);
    QFETCH(bool, selectable);
    LvMonitorModel *monitor = QmlHost::monitor(model);
    std::unique_ptr<QObject> widget(
        m_qml.widget(QStringLiteral("LvBrightnessWidget.qml"), monitor));
    QVERIFY(widget);
    LvVCPNode *node = monitor->getColorModeByName(mode);
    QVERIFY(node);
    // Starts as the opposite of what is expected, so a call that leaves the result untouched fails
    // the comparison.
    bool result = !selectable;
    // invokeMethod() matches the types given here: a bool result and a QVariant argument. Changing
    // the result type in the QML function means changing this call.
    QVERIFY(QMetaObject::invokeMethod(widget.get(), "selectable", Q_RETURN_ARG(bool, result),
        Q_ARG(QVariant, QVariant::fromValue(static_cast<QObject *>(node)))));
    QCOMPARE(result, selectable);
}

void TestKXPictureWidget::builtInWithoutPanel()
{
    // No monitor of the list is a laptop's panel: the widget stays hidden.
    LvMonitorModel *kx = QmlHost::monitor(QStringLiteral("KX53N"));
    std::unique_ptr<QObject> widget(
        m_qml.widget(QStringLiteral("LvBuiltInBrightnessWidget.qml"), kx));
    QVERIFY(widget);
    // The widget is created without a panel too and reports itself as unsupported; that flag is
    // what keeps it out of sight.
    QVERIFY(!widget->property("functionSupported").toBool());
    QCOMPARE(widget->property("text").toString(), QStringLiteral("Built-in brightness"));
    QVERIFY(!widget->property("widgetHidable").toBool());
}

void TestKXPictureWidget::settingsEntries_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("dimmingShown");
    QTest::addColumn<QString>("sensor"); // the light sensor the dimming description names
    QTest::newRow("KX53N: dimming and brightness sync")
        << "KX53N" << true << QStringLiteral("Visual Optimizer");
    QTest::newRow("without DDC/CI: no dimming entry")
        << "KX51N" << false << QStringLiteral("L.X. Gen2");
}

void TestKXPictureWidget::settingsEntries()
{
    QFETCH(QString, model);
    QFETCH(bool, dimmingShown);
    QFETCH(QString, sensor);
    LvMonitorModel *monitor = QmlHost::monitor(model);
    std::unique_ptr<QObject> widget(
        m_qml.widget(QStringLiteral("LvBrightnessWidget.qml"), monitor));
    QVERIFY(widget);
    // The widget carries its settings page as a property, so the entries can be read without
    // opening any settings window.
    auto *page = widget->property("settingsInnerPage").value<QObject *>();
    QVERIFY(page);
    QCOMPARE(page->property("title").toString(), QStringLiteral("Brightness"));
    QCOMPARE(page->property("description").toString(), QStringLiteral("Settings of brightness."));
    const QVariantList entries = page->property("model").toList();
    // The list has two entries for both monitors. One that does not apply is marked by its
    // "visible" value and not left out, so the positions 0 and 1 can be relied on.
    QCOMPARE(entries.size(), 2);
    const QVariantMap dimming = entries.at(0).toMap();
    QCOMPARE(dimming.value(QStringLiteral("title")).toString(), QStringLiteral("Software Dimming"));
    QCOMPARE(dimming.value(QStringLiteral("visible")).toBool(), dimmingShown);
    // A property path starting at the monitor, the same one dimmingOf() follows. Renaming a
    // property along it would leave the switch without a target.
    QCOMPARE(dimming.value(QStringLiteral("targetProperty")).toString(),
        QStringLiteral("brightness.softwareDimming.state"));
    // The monitor's light sensor switches dimming off while it is on.
    QCOMPARE(dimming.value(QStringLiteral("description")).toString(),
        QStringLiteral("When enable the software dimming function, the brightness can be further "
                       "reduced by the software. When %1 is activated, software dimming will be "
                       "temporarily disabled.")
            .arg(sensor));
    const QVariantMap sync = entries.at(1).toMap();
    QCOMPARE(sync.value(QStringLiteral("title")).toString(), QStringLiteral("Brightness Sync"));
    QCOMPARE(sync.value(QStringLiteral("description")).toString(),
        QStringLiteral("Enable Brightness Sync to automatically synchronize the brightness of all "
                       "monitors to the same visual level. To further choose an auto control "
                       "sensor can automatically detect the ambient light and adjust the screen "
                       "brightness."));
    // Compared with the module's own flag and not with a column of the table: the entry has to
    // follow the module, whatever that says for this monitor.
    QCOMPARE(sync.value(QStringLiteral("visible")).toBool(),
        pictureOf(monitor)->property("brightnessSyncEnable").toBool());
}

void TestKXPictureWidget::brightnessSyncLink()
{
    LvMonitorModel *kx = QmlHost::monitor(QStringLiteral("KX53N"));
    QObject *manager = syncManager();
    QVERIFY(manager);
    QObject *sync = brightnessSync();
    QVERIFY(sync);
    sync->setProperty("state", false);
    // The manager is known here as a plain QObject, so the signal is given as text. Its spelling
    // must match the manager's declaration letter for letter, or the spy is not connected.
    QSignalSpy popup(manager, SIGNAL(openBrighessSyncPopupRequested(bool)));
    std::unique_ptr<QObject> widget(m_qml.widget(QStringLiteral("LvBrightnessWidget.qml"), kx));
    QQuickItem *link = item(widget.get(), "brightnessSyncLink");
    QVERIFY(link);
    // Both monitors with DDC/CI can follow the sync.
    QCOMPARE(manager->property("synchronizableMonitorList").toList().size(), 2);
    // The link needs at least two monitors that can follow; the second half of the test takes one
    // away and expects it to vanish.
    QVERIFY(link->isVisible());
    QVERIFY(link->isEnabled());
    // The link switches the sync on at once; the page's box switches it off, then asks for the
    // popup.
    QVERIFY(QMetaObject::invokeMethod(link, "clicked"));
    QVERIFY(sync->property("state").toBool());
    QVERIFY(link->property("checked").toBool());
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QQuickItem *box = item(page.get(), "syncCheckBox");
    QVERIFY(box && box->isVisible());
    QVERIFY(box->isEnabled());
    QVERIFY(box->property("checked").toBool());
    // The box is bound to the sync's state, so emitting "toggled" runs its handler without
    // changing the check mark. What the handler does depends on whether the sync is on.
    QVERIFY(QMetaObject::invokeMethod(box, "toggled"));
    QVERIFY(!sync->property("state").toBool());
    QVERIFY(!link->property("checked").toBool());
    QCOMPARE(popup.count(), 0);
    // The same signal with the sync off: the box does not switch it on itself but asks once for
    // the popup, with false as argument.
    QVERIFY(QMetaObject::invokeMethod(box, "toggled"));
    QVERIFY(!sync->property("state").toBool());
    QCOMPARE(popup.count(), 1);
    QCOMPARE(popup.first().first().toBool(), false);

    // In HDR with its backlight control on the KX53N cannot follow: one monitor is not enough.
    sim(QStringLiteral("DP-1"))->setValue(BacklightControl, 1);
    setColorMode(kx, QStringLiteral("HDR"));
    // The simulated monitor was changed behind the program's back, so the program learns of it
    // when it next reads the monitor. That can take longer than the usual wait of a few seconds.
    QTRY_COMPARE_WITH_TIMEOUT(
        manager->property("synchronizableMonitorList").toList().size(), 1, 30000);
    QVERIFY(!link->isVisible());
    // The page is still open, so this also shows that link and box follow the list while they
    // exist, not just when they are made.
    QVERIFY(!box->isVisible());

    // Its backlight control off again: two monitors, the link back.
    sim(QStringLiteral("DP-1"))->setValue(BacklightControl, 0);
    QTRY_VERIFY_WITH_TIMEOUT(link->isVisible(), 30000);
    QCOMPARE(manager->property("synchronizableMonitorList").toList().size(), 2);
    QVERIFY(link->isEnabled());
    // Back to User while page and widget still exist, then they are destroyed, the page before the
    // widget it was opened from.
    setColorMode(kx, QStringLiteral("User"));
    page.reset();
    widget.reset();
    events();
}

void TestKXPictureWidget::colorModePopup_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("after");
    QTest::newRow("accepted: the stored mode stays") << true << "Cinema";
    QTest::newRow("cancelled: the mode before") << false << "User";
}

void TestKXPictureWidget::colorModePopup()
{
    QFETCH(bool, accept);
    QFETCH(QString, after);
    LvMonitorModel *monitor = QmlHost::monitor(QStringLiteral("KX53N"));
    setColorMode(monitor, QStringLiteral("User"));
    LvModelModuleInterface *picture = pictureOf(monitor);
    // The action lives on the stack and the popup gets its address. Declared before the popup, it
    // is destroyed after it.
    LvModuleAction action(LvActionInterface::FlowType, picture);
    // The mode the action had stored before it was opened for editing. It differs from the current
    // User mode, so both the preview and the return on cancel can be seen.
    action.addActionProperty(QStringLiteral("colorModeName"), QStringLiteral("Cinema"));

    std::unique_ptr<QObject> popup(m_qml.make(
        QUrl(QStringLiteral("qrc:///KXPackage/qml/KXPackage/Popups/LvPopupColorModeAction.qml")),
        {{QStringLiteral("monitor"), QVariant::fromValue(monitor)},
            {QStringLiteral("action"), QVariant::fromValue(&action)},
            {QStringLiteral("parent"), QVariant()}}));
    QVERIFY(popup);
    QSignalSpy accepted(popup.get(), QmlHost::signalNamed(popup.get(), "accepted"));
    QVERIFY(accepted.isValid());
    // Opened as the program opens it.
    QVERIFY(QMetaObject::invokeMethod(popup.get(), "openFor", Q_ARG(QVariant, QVariantMap{})));
    // The stored mode is previewed at once.
    QTRY_COMPARE(monitor->colorMode()->name(), QStringLiteral("Cinema"));
    // Only modes of the current HDR state are offered.
    const QVariantList modes = popup->property("modes").toList();
    // An empty list would let the loop below pass without checking anything.
    QVERIFY(!modes.isEmpty());
    QStringList names;
    for (const QVariant &mode : modes) {
        auto *node = mode.value<LvVCPNode *>();
        QVERIFY(node);
        // The monitor is in User, so no HDR mode may be in the list; changing into or out of HDR
        // is not something the popup offers.
        QVERIFY(!node->isHdr());
        names << node->name();
    }
    QVERIFY(names.contains(QStringLiteral("User")));
    QVERIFY(!names.contains(QStringLiteral("HDR")));
    QTRY_VERIFY(popup->property("content").value<QObject *>());
    // On a loaded machine the popup's content is laid out a few frames after it exists.
    QTRY_VERIFY(m_qml.saveShot(popup->property("contentItem").value<QQuickItem *>(), shotFolder(),
        QStringLiteral("colormode_popup")));

    // Both buttons exist in the popup; the row decides which one is pressed.
    auto *button = popup->findChild<QObject *>(
        accept ? QStringLiteral("doneButton") : QStringLiteral("cancelButton"));
    QVERIFY(button);
    QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    // After the preview the monitor is in Cinema. Accepting leaves it there, while cancelling has
    // to switch it back to User, which takes a moment.
    QTRY_COMPARE(monitor->colorMode()->name(), after);
    QCOMPARE(accepted.count(), accept ? 1 : 0);
    if (accept) {
        // The signal carries the module and the action's properties as a map, here the one entry
        // with the mode's name.
        QCOMPARE(accepted.at(0).at(0).value<LvModelModuleInterface *>(), picture);
        QCOMPARE(accepted.at(0).at(1).toMap(),
            (QVariantMap{{QStringLiteral("colorModeName"), QStringLiteral("Cinema")}}));
    }
    setColorMode(monitor, QStringLiteral("User"));
    events();
}

void TestKXPictureWidget::colorModeGate_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("on: allowed") << int(VCPNode::FunctionOn) << true;
    QTest::newRow("off: the warning") << int(VCPNode::FunctionOff) << false;
    // A function the schema does not mention is treated like one switched off, not like one
    // allowed.
    QTest::newRow("not in the schema: the warning") << int(VCPNode::FunctionUnset) << false;
}

void TestKXPictureWidget::colorModeGate()
{
    QFETCH(int, state);
    QFETCH(bool, allowed);
    // The gate is built from a piece of QML. The address given with it stands in the engine's
    // messages, and its "qrc:" makes a warning match the pattern set in init().
    std::unique_ptr<QObject> gate(m_qml.make(
        "import QtQuick\nimport KXPackage\nColorModeGate { caption: \"Local Contrast\" }\n",
        QUrl(QStringLiteral("qrc:/kxpicturewidget/Gate.qml")),
        {{QStringLiteral("functionState"), state}}));
    QVERIFY(gate);
    QCOMPARE(gate->property("allowed").toBool(), allowed);
    bool result = !allowed;
    // check() does two things at once: it returns whether the function may be used and, if not,
    // opens the warning.
    QVERIFY(QMetaObject::invokeMethod(gate.get(), "check", Q_RETURN_ARG(bool, result)));
    QCOMPARE(result, allowed);
    // The warning has no name to search for, so it is recognised by having an "isOpened" property,
    // and counts once its window is visible. Null means no warning is on the screen.
    const auto window = [&gate] {
        const QList<QObject *> children = gate->findChildren<QObject *>();
        for (QObject *child : children) {
            if (!child->property("isOpened").isValid())
                continue;
            auto *shown = child->property("window").value<QObject *>();
            if (shown && shown->property("visible").toBool())
                return shown;
        }
        return static_cast<QObject *>(nullptr);
    };
    if (allowed) {
        QVERIFY(!window());
        return;
    }
    QTRY_VERIFY(window());
    // The gate's caption is put in front of both texts, so one component serves different
    // functions.
    QCOMPARE(
        window()->property("title").toString(), QStringLiteral("Local Contrast is not supported."));
    QCOMPARE(window()->property("description").toString(),
        QStringLiteral("Local Contrast is not supported in this Mode. Please check your system "
                       "settings to enable this function."));
    QVERIFY(QMetaObject::invokeMethod(gate.get(), "closeWarning"));
    QTRY_VERIFY(!window());
}

// The labels of switches and check boxes in a widget and on its page are as large as the page's
// other texts: its title's.
void TestKXPictureWidget::controlTextSize_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("model");
    QTest::newRow("brightness") << QStringLiteral("LvBrightnessWidget.qml")
                                << QStringLiteral("KX53N");
    QTest::newRow("backlight") << QStringLiteral("LvBackLightWidget.qml")
                               << QStringLiteral("KX53N");
    QTest::newRow("HDR") << QStringLiteral("LvHDRWidget.qml") << QStringLiteral("KX57P");
}

void TestKXPictureWidget::controlTextSize()
{
    QFETCH(QString, file);
    QFETCH(QString, model);
    std::unique_ptr<QObject> widget(m_qml.widget(file, QmlHost::monitor(model)));
    QVERIFY(widget);
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QVERIFY(page);
    QQuickItem *title = item(page.get(), "pageTitle");
    QVERIFY(title);
    // The text's class is private to Qt Quick, so it is recognised by class name instead of a
    // cast.
    const QList<QObject *> titleTexts = title->findChildren<QObject *>();
    const auto titleText = std::find_if(titleTexts.begin(), titleTexts.end(),
        [](QObject *child) { return child->inherits("QQuickText"); });
    QVERIFY(titleText != titleTexts.end());
    // pixelSize() is -1 for a font set in points. The check for 10 below makes sure a real size is
    // compared with the controls.
    const int size = (*titleText)->property("font").value<QFont>().pixelSize();
    QCOMPARE(size, 10);
    QStringList found;
    // The cast makes both entries plain QObject pointers; a braced list in a loop needs one type.
    for (QObject *root : {widget.get(), static_cast<QObject *>(page.get())}) {
        const QList<QQuickItem *> controls = root->findChildren<QQuickItem *>();
        for (QQuickItem *control : controls) {
            // inherits() also accepts the classes a style derives from these two, so styled
            // switches and check boxes are included.
            if (!control->inherits("QQuickSwitch") && !control->inherits("QQuickCheckBox"))
                continue;
            const int own = control->property("font").value<QFont>().pixelSize();
            // Deviations are gathered and not failed one by one, so a single run names each
            // control with its text and its size.
            if (own != size)
                found << QStringLiteral("%1 \"%2\": %3")
                             .arg(control->objectName(), control->property("text").toString())
                             .arg(own);
        }
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
}

void TestKXPictureWidget::sliderValues_data()
{
    // Three names lead to a row's items: the container is searched on the page, then the slider
    // and its value text inside the container. With an empty container both are searched in the
    // widget itself.
    QTest::addColumn<QString>("container"); // empty: the compact widget, else on the page
    QTest::addColumn<QString>("slider");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("property");
    QTest::addColumn<int>("other"); // a value written to the module, -1: none (it refuses)
    QTest::newRow("main page: brightness") << QString() << "brightnessSlider"
                                           << "brightnessValue"
                                           << "displayBrightness" << 44;
    QTest::newRow("page: brightness") << "pageBrightness"
                                      << "brightnessSlider"
                                      << "brightnessValue"
                                      << "displayBrightness" << 46;
    QTest::newRow("page: contrast") << "contrastBlock"
                                    << "slider"
                                    << "valueText"
                                    << "displayContrast" << 33;
    QTest::newRow("page: sharpness") << "sharpnessBlock"
                                     << "slider"
                                     << "valueText"
                                     << "displaySharpness" << 7;
    QTest::newRow("page: saturation") << "saturationSlider"
                                      << "slider"
                                      << "valueText"
                                      << "displaySaturation" << -1;
    QTest::newRow("page: red gain") << "gainSliders"
                                    << "axisR"
                                    << "axisValueR"
                                    << "displayColorTemperatureR" << -1;
}

// Every slider shows its whole value right of its track, and follows the monitor's value.
void TestKXPictureWidget::sliderValues()
{
    QFETCH(QString, container);
    QFETCH(QString, slider);
    QFETCH(QString, value);
    QFETCH(QString, property);
    QFETCH(int, other);
    LvMonitorModel *monitor = QmlHost::monitor(QStringLiteral("KX53N"));
    // Contrast, saturation and the gains have their blocks on the page in this mode; in sRGB the
    // last two would be hidden.
    setColorMode(monitor, QStringLiteral("User"));
    LvModelModuleInterface *picture = pictureOf(monitor);
    std::unique_ptr<QObject> widget(
        m_qml.widget(QStringLiteral("LvBrightnessWidget.qml"), monitor));
    QVERIFY(widget);
    // Stays null for the compact row. The screenshot further down uses that to choose between page
    // and widget.
    std::unique_ptr<QQuickItem> page;
    QObject *root = widget.get();
    if (!container.isEmpty()) {
        page.reset(m_qml.openPage(widget.get(), 340));
        QVERIFY(page);
        root = QmlHost::findItem(page.get(), container);
        QVERIFY2(root, qPrintable(container));
    }
    QQuickItem *track = QmlHost::findItem(root, slider);
    QQuickItem *label = QmlHost::findItem(root, value);
    QVERIFY2(track && track->isVisible(), qPrintable(slider));
    QVERIFY2(label && label->isVisible(), qPrintable(value));
    // The handle's whole value (the module may hold one below the slider's range).
    QCOMPARE(label->property("text").toString(),
        QString::number(qRound(track->property("value").toDouble())));
    // Beside the track, on the same line, never under the handle.
    const QRectF trackArea = track->mapRectToScene(track->boundingRect());
    // Both areas are in scene coordinates, because track and label may have different parents and
    // their own coordinates could not be compared.
    const QRectF labelArea = label->mapRectToScene(label->boundingRect());
    QVERIFY2(labelArea.left() >= trackArea.right(),
        qPrintable(QStringLiteral("%1 starts at %2, the track ends at %3")
                       .arg(value)
                       .arg(labelArea.left())
                       .arg(trackArea.right())));
    // One pixel is allowed for rounding when an odd and an even height are centred on the same
    // line.
    QVERIFY(qAbs(labelArea.center().y() - trackArea.center().y()) <= 1);
    if (container.isEmpty() || container == QLatin1String("pageBrightness")) {
        QVERIFY(m_qml.saveShot(page ? page.get() : qobject_cast<QQuickItem *>(widget.get()),
            shotFolder(), QStringLiteral("brightness_values_") + (page ? u"page" : u"compact")));
    }

    // The module refuses a value for these rows, so there is nothing to follow and nothing to
    // restore.
    if (other < 0)
        return;
    const int before = picture->property(property.toLatin1()).toInt();
    // Written to the module and not with the mouse: the text has to follow a change from
    // elsewhere. For the first row it must read "44".
    QVERIFY(picture->setProperty(property.toLatin1(), other));
    QTRY_COMPARE(label->property("text").toString(), QString::number(other));
    QVERIFY(picture->setProperty(property.toLatin1(), before));
    QTRY_COMPARE(picture->property(property.toLatin1()).toInt(), before);
    events();
}

// "held" and "asked" have to differ, or a control that kept the refused value could not be told
// from one that went back. The magenta row goes up, from 40 to 60, the others down.
void TestKXPictureWidget::refusedOnPage_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("control"); // a slider, or empty for the container's radios
    QTest::addColumn<QString>("property");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("held"); // the value the monitor holds first
    QTest::addColumn<int>("asked");
    QTest::newRow("contrast") << "contrastBlock"
                              << "slider"
                              << "displayContrast" << Contrast << 40 << 20;
    QTest::newRow("red gain") << "gainSliders"
                              << "axisR"
                              << "displayColorTemperatureR" << RedGain << 40 << 20;
    // Gamma is chosen by radios, which are named after the enumerator's value; the empty control
    // column sends the test down that branch.
    QTest::newRow("gamma") << "gammaBlock" << QString() << "displayGamma" << Gamma
                           << int(LvVCPNode::Gamma_22) << int(LvVCPNode::Gamma_20);
    // A monitor with the six axes shows saturation per axis, under a title that unfolds.
    QTest::newRow("six axes: green saturation")
        << "saturationBlock"
        << "axisG"
        << "displaySaturationG" << GreenSaturation << 40 << 20;
    QTest::newRow("six axes: magenta saturation")
        << "saturationBlock"
        << "axisM"
        << "displaySaturationM" << MagentaSaturation << 40 << 60;
}

// A value the monitor refuses is not left on the page: the control shows the monitor's value.
void TestKXPictureWidget::refusedOnPage()
{
    QFETCH(QString, container);
    QFETCH(QString, control);
    QFETCH(QString, property);
    QFETCH(int, code);
    QFETCH(int, held);
    QFETCH(int, asked);
    LvMonitorModel *monitor = QmlHost::monitor(QStringLiteral("KX53N"));
    setColorMode(monitor, QStringLiteral("User"));
    LvModelModuleInterface *picture = pictureOf(monitor);
    QVERIFY(picture);
    // No model of the series has the six axes: the KX53N's extension with them, for this row.
    const bool sixAxis = container == QLatin1String("saturationBlock");
    QByteArray ext;
    // The module's extension arrives through the callback. It must be in "ext" before the guard
    // below is made, because the guard takes a copy.
    monitor->readSchemaExt([&ext](const QByteArray &bytes) { ext = bytes; });
    // Restores the extension even when a check returns early. Declared before widget and page, it
    // runs after they are gone.
    const auto restoreExt = qScopeGuard([picture, ext, sixAxis] {
        if (sixAxis)
            picture->readSchemaExt(ext);
    });
    if (sixAxis) {
        // The axes are put just before the closing tag of a copy, so the original stays as it was
        // for the restore.
        QByteArray withAxes = ext;
        withAxes.replace("</VCPList>",
            R"(<VCPcode Type="SixAxis" Name="SixAxis" Category="SixAxis" Value="on"/></VCPList>)");
        picture->readSchemaExt(withAxes);
        // Without this check a changed closing tag would leave the replacement without effect, and
        // the failure would show up much later as a missing block.
        QVERIFY(picture->property("sixAxisEnable").toBool());
    }
    const int factory = sim(QStringLiteral("DP-1"))->value(code);
    QVERIFY(picture->setProperty(property.toLatin1(), held));
    QTRY_COMPARE(picture->property(property.toLatin1()).toInt(), held);
    // The value under the monitor's code need not be the module's number, so what the monitor
    // holds is noted separately and compared at the end.
    const int onMonitor = sim(QStringLiteral("DP-1"))->value(code);
    std::unique_ptr<QObject> widget(
        m_qml.widget(QStringLiteral("LvBrightnessWidget.qml"), monitor));
    QVERIFY(widget);
    if (sixAxis)
        QVERIFY(widget->setProperty("saturationExpanded", true));
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QVERIFY(page);
    QQuickItem *group = QmlHost::findItem(page.get(), container);
    QVERIFY2(group && group->isVisible(), qPrintable(container));

    // Armed after the page is open and the held value written; earlier it would have refused the
    // preparation too.
    sim(QStringLiteral("DP-1"))->failNext(code, true, 100);
    if (control.isEmpty()) {
        QQuickItem *current = QmlHost::findItem(group, QStringLiteral("radio%1").arg(held));
        QQuickItem *clicked = QmlHost::findItem(group, QStringLiteral("radio%1").arg(asked));
        QVERIFY(current && clicked && clicked->isVisible());
        // The held value must be shown before the click. Otherwise the check afterwards could pass
        // on a page that had not yet caught up.
        QTRY_VERIFY(current->property("checked").toBool());
        QTest::mouseClick(m_qml.host(), Qt::LeftButton, {},
            clicked->mapToScene(QPointF(clicked->width() / 2, clicked->height() / 2)).toPoint());
        // The clicked radio checks itself at first and has to let go again once the refusal
        // arrives; the one for the held value must then be checked again.
        QTRY_VERIFY(!clicked->property("checked").toBool());
        QTRY_VERIFY(current->property("checked").toBool());
    } else {
        QQuickItem *handle = QmlHost::findItem(group, control);
        QVERIFY(handle);
        // As with the radios, the handle has to stand on the held value first, both for the
        // comparison afterwards and because the drag grabs it there.
        QTRY_COMPARE(qRound(handle->property("value").toDouble()), held);
        QmlHost::dragSlider(handle, held, asked);
        QTRY_COMPARE(qRound(handle->property("value").toDouble()), held);
    }
    // The control going back is half of it: the module must not have kept the refused value, nor
    // the monitor taken it.
    QCOMPARE(picture->property(property.toLatin1()).toInt(), held);
    QCOMPARE(sim(QStringLiteral("DP-1"))->value(code), onMonitor);
    QVERIFY(m_qml.saveShot(
        page.get(), shotFolder(), QStringLiteral("brightness_refused_") + container));
    // Before the restore below, so no refusal armed for this code reaches the next row.
    sim(QStringLiteral("DP-1"))->failNext(code, true, 0);
    page.reset();
    widget.reset();
    // The monitor as it was, for the rows after this one.
    sim(QStringLiteral("DP-1"))->setValue(code, factory);
    events();
}

// Choosing the user preset shows the gains the monitor holds as soon as their sliders appear,
// not the ones kept from before, without waiting for the periodic sync.
void TestKXPictureWidget::userPresetShowsMonitorGains()
{
    LvMonitorModel *monitor = QmlHost::monitor(QStringLiteral("KX53N"));
    setColorMode(monitor, QStringLiteral("User"));
    LvModelModuleInterface *picture = pictureOf(monitor);
    QVERIFY(picture);
    const int userPreset = int(LvVCPNode::ColorTemperature_UserDefine);
    const int factory = sim(QStringLiteral("DP-1"))->value(RedGain);
    // A fixed preset first: in it the gain sliders are hidden, so choosing the user preset makes
    // them appear, which is the moment tested.
    QVERIFY(picture->setProperty(
        "displayColorTemperature", QVariant::fromValue(LvVCPNode::ColorTemperature_6500)));
    QTRY_COMPARE(picture->property("displayColorTemperature").toInt(),
        int(LvVCPNode::ColorTemperature_6500));
    // Meanwhile the monitor's own menu moved its user gains.
    const int gains[3] = {61, 62, 63};
    // In the same order as the gains and the axes below. The three gains differ from each other,
    // so a mixed-up channel shows.
    const int codes[3] = {RedGain, GreenGain, BlueGain};
    for (int i = 0; i < 3; ++i)
        sim(QStringLiteral("DP-1"))->setValue(codes[i], gains[i]);
    // Writes through the module, so that it and the monitor agree again for later tests, and does
    // so even after a failed check.
    const auto restore = qScopeGuard([picture, factory] {
        for (const char *gain :
            {"displayColorTemperatureR", "displayColorTemperatureG", "displayColorTemperatureB"}) {
            picture->setProperty(gain, factory);
        }
    });

    std::unique_ptr<QObject> widget(
        m_qml.widget(QStringLiteral("LvBrightnessWidget.qml"), monitor));
    QVERIFY(widget);
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QVERIFY(page);
    QQuickItem *sliders = item(page.get(), "gainSliders");
    // The sliders exist but are hidden in the fixed preset; if they were visible already, the test
    // would not see them appear.
    QVERIFY(sliders && !sliders->isVisible());
    QQuickItem *radio = QmlHost::findItem(
        item(page.get(), "colorTemperatureRadios"), QStringLiteral("radio%1").arg(userPreset));
    QVERIFY(radio && radio->isVisible());
    QTest::mouseClick(m_qml.host(), Qt::LeftButton, {},
        radio->mapToScene(QPointF(radio->width() / 2, radio->height() / 2)).toPoint());
    QTRY_COMPARE(sim(QStringLiteral("DP-1"))->value(ColorTemperature), 0x0B);
    // The write's own work done and its announcements delivered: nothing more is waited for.
    QVERIFY(monitor->dispatch()->sync(nullptr, {}));
    // Changes announced from the dispatcher wait in this thread's event queue, and the bindings of
    // the page update as they are delivered here.
    QCoreApplication::processEvents();
    // Plain checks from here on, on purpose: a waiting one would also pass if the gains came with
    // the next periodic sync.
    QVERIFY(sliders->isVisible());
    const char *const axes[3] = {"axisR", "axisG", "axisB"};
    for (int i = 0; i < 3; ++i) {
        QQuickItem *axis = item(sliders, axes[i]);
        QVERIFY(axis);
        // Must be 61, 62 and 63 for red, green and blue; an older number here would be the value
        // the module had kept from before.
        QCOMPARE(qRound(axis->property("value").toDouble()), gains[i]);
    }
    QVERIFY(m_qml.saveShot(page.get(), shotFolder(), QStringLiteral("brightness_user_gains")));
    QCOMPARE(picture->property("displayColorTemperature").toInt(), userPreset);
    events();
}

// The class with Q_OBJECT is declared in this source file, so its generated meta-object code has
// to be included here, after the class.
QTEST_MAIN(TestKXPictureWidget)
#include "tst_kxpicturewidget.moc"
