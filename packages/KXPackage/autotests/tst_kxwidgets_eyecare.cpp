// The series package's eye-care widgets in the program's engine on a real X server: the real
// plug-in and modules over the series' simulated monitors (one per model, time scale 0), the
// program's brightness sync, each monitor's wire traced, events off the analytics hub; any QML
// warning a failure. Each widget is saved as <TypeName>.png, its page as <TypeName>_page.png,
// beside the test.
#include "apptesting.h"
#include "eventtesting.h"
#include "kxwidgettesting.h"
#include "lvcontext.h"
#include "lvmonitormodel.h"
#include "lvvcpnode.h"
#include "qmlhosttesting.h"
#include "sim/simbackend.h"
#include "sim/simmonitor.h"
#include "vcpchannel.h"
#include "xdispatch.h"
#include "xenvironment.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QQuickItem>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <memory>

namespace {

// How a row drives its widget's main control.
enum class Drive {
    ImageButton, // a click on the widget's button
    PageRadio, // a click on the radio of the value in the page's group
    PageSlider, // the page's slider dragged to the value
};

// The backend is looked up on each call by the simulation file the environment names. The
// connector picks the monitor's channel, whose trace takeWrites reads.
QSharedPointer<VcpChannel> channelOf(const QString &connector)
{
    return SimBackend::forFile(qEnvironmentVariable("LUMIVANE_MONITOR_SIM"))->channel(connector);
}

// A module is reached as a dynamic property of the monitor model named like the module. A null
// monitor gives null, and so does a property that is missing or holds no QObject, so the tests
// check the result before using it.
QObject *moduleOf(LvMonitorModel *monitor, const QString &name)
{
    return monitor ? monitor->property(name.toLatin1()).value<QObject *>() : nullptr;
}

QQuickItem *item(QObject *root, const QString &name)
{
    return QmlHost::findItem(root, name);
}

// mouseClick takes window coordinates, and a Qt Quick scene shares those of its window. The middle
// is taken in the item's own coordinates and then mapped: an unscaled 40 by 20 item at scene
// 100,50 gives 120,60.
QPoint centre(QQuickItem *target)
{
    return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
}

// The item's own box in scene coordinates. Two items with different parents, such as a slider's
// knob and a text beside it, can be compared only after both are mapped like this.
QRectF sceneRect(const QQuickItem *target)
{
    return target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
}

// The shown texts below `root` that read `text`.
QList<QQuickItem *> textsReading(QQuickItem *root, const QString &text)
{
    QList<QQuickItem *> found;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        // Skipping here, before the descent, leaves out the whole subtree: a text inside a hidden
        // parent is not on screen and must not count.
        if (!child->isVisible())
            continue;
        // The type is asked for by class name because QQuickText is a private Qt class. The
        // comparison is exact, so looking for "5" does not find "5 sec.".
        if (child->inherits("QQuickText") && child->property("text").toString() == text)
            found << child;
        // The search goes on below a match too, so the callers see a duplicate nested inside a
        // matching text.
        found << textsReading(child, text);
    }
    return found;
}

// A page's slider of a module's value and the code it writes.
struct SliderRow
{
    // Doubles as the name of the data row.
    const char *name;
    const char *model;
    // The widget's QML type. openSliderPage adds ".qml" to get the file, and refusedLevel builds
    // its picture's name from it.
    const char *type;
    const char *module;
    const char *property;
    // Names the block around the slider, not the slider itself; inside it the item to drag is
    // called "slider" on each page.
    const char *slider;
    // The code on which the tests make the simulated monitor refuse or delay a write. The two back
    // light rows share 0xD9, so its raw value is not the value of either property alone.
    int code;
};

// The order counts: refusedLevel takes the first two rows, moveBackWhileWriting the whole table. A
// row put in front of or between the first two changes what refusedLevel covers.
const SliderRow SliderRows[] = {
    {"low blue light level", "KX53N", "LvLowBlueLightWidget", "lowBlueLight", "level",
        "levelSlider", 0x19},
    {"back light brightness", "KX57PW", "LvBackLightWidget", "backLight", "brightness",
        "brightnessSlider", 0xD9},
    {"back light colour temperature", "KX57PW", "LvBackLightWidget", "backLight",
        "colorTemperature", "colorTemperatureSlider", 0xD9},
    {"picture contrast", "KX53N", "LvBrightnessWidget", "brightness", "displayContrast",
        "contrastBlock", 0x12},
};

// The first `count` rows of SliderRows.
void addSliderRows(int count)
{
    // The column names are what openSliderPage and its two tests fetch by, so a rename here has to
    // be made there too. The values below follow in this same order.
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("code");
    // The count must not exceed the size of SliderRows. The callers pass 2 and std::size of the
    // table.
    for (int i = 0; i < count; ++i) {
        const SliderRow &row = SliderRows[i];
        QTest::newRow(row.name) << QString::fromLatin1(row.model) << QString::fromLatin1(row.type)
                                << QString::fromLatin1(row.module)
                                << QString::fromLatin1(row.property)
                                << QString::fromLatin1(row.slider) << row.code;
    }
}

} // namespace

// Runs the widgets against simulated monitors that live through the whole run. State left in a
// module or a monitor would reach later rows, so a test saves what it changes, puts it back after
// its widget is gone, settles the monitor and drops the events this caused. The trace is the proof
// of what was sent; module properties and QML items show what the program made of it.
class TestKXWidgetsEyeCare : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs initTestCase once before the first test, init and cleanup around each data row,
    // and cleanupTestCase at the end. A slot ending in _data fills the table for the test it is
    // named after.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void sweep_data();
    void sweep();
    void colorModeGate_data();
    void colorModeGate();
    void colorWeakness_data();
    void colorWeakness();
    void ecoPrivacyTimes_data();
    void ecoPrivacyTimes();
    void backLightAutoDimming_data();
    void backLightAutoDimming();
    void backLightRefusedChoice();
    void refusedLevel_data();
    void refusedLevel();
    void moveBackWhileWriting_data();
    void moveBackWhileWriting();
    void sensorGate_data();
    void sensorGate();
    void lowBlueLightTimes();
    void manualTimes_data();
    void manualTimes();
    void pageEvents();
    void nightHoursLevelWhileOff();
    void levelTextBesideHandle_data();
    void levelTextBesideHandle();

private:
    // The writes on the connector's wire since the last call, as "wf3=1".
    QStringList takeWrites(const QString &connector);
    // Waits until the write has been on the wire since the last takeWrites; all writes seen
    // meanwhile land in `seen`.
    bool awaitWrite(const QString &connector, const QString &write, QStringList *seen = nullptr);
    // Runs every task queued on the monitor so far.
    static bool settle(LvMonitorModel *monitor);
    // Returns once the monitor model holds the mode and its queue has settled. The name must be
    // one the model knows, else the test fails.
    void setColorMode(LvMonitorModel *monitor, const QString &name);
    // Sets a module property and waits until the module holds it.
    static bool holdProperty(QObject *module, const char *name, const QVariant &value);
    // What openSliderPage hands to a slider test. The structure owns the widget and the page; the
    // monitor, the module, the group and the handle are borrowed pointers.
    struct SliderPage
    {
        LvMonitorModel *monitor = nullptr;
        QObject *feature = nullptr;
        std::shared_ptr<SimMonitor> sim;
        // Declared before the page so that it is destroyed after it: members go in reverse order,
        // and the page was opened from this widget. An early return from a failed check therefore
        // tears down in the same order as the tests' own resets.
        std::unique_ptr<QObject> shown;
        std::unique_ptr<QQuickItem> page;
        // Lives inside the page, as the handle does; both dangle once the page is reset.
        QQuickItem *group = nullptr;
        // The item named "slider" in the group, that is the whole slider whose value is read and
        // dragged, not its knob.
        QQuickItem *handle = nullptr;
    };
    // Fails the test when something is missing.
    void openSliderPage(SliderPage &opened);
    // The caller owns the widget. Resetting the pointer takes it off the screen, which is also how
    // the tests end a module's polling.
    std::unique_ptr<QObject> widget(const QString &file, LvMonitorModel *monitor)
    {
        return std::unique_ptr<QObject>(m_qml.widget(file, monitor));
    }
    QString shotFolder() const { return QCoreApplication::applicationDirPath(); }
    // Takes the lines gathered since the last call. Called with the result dropped, it clears away
    // what setup or restoring has fired, so that a later check sees its own events.
    QStringList events() { return m_analytics.takeLines({QStringLiteral("color_mode")}); }

    QmlHost m_qml;
    AnalyticsEvents m_analytics;
    // Connectors of the simulated monitors, filled once in initTestCase; init empties the trace of
    // each before a row starts.
    QStringList m_connectors;
};

void TestKXWidgetsEyeCare::initTestCase()
{
    // Periodic syncs every half second, so that polled values arrive while a widget shows.
    LvMonitorModel::setDelayScale(0.05);
    // The analytics listener goes in as a callback instead of being called here, which leaves the
    // moment of hooking up to start(). The result is checked because nothing below works without a
    // running host.
    QVERIFY(m_qml.start(KX_SIM_FILE, 7, [this] { return m_analytics.listen(); }));
    LvContext::instance()->setWindow(m_qml.host());
    const QList<LvMonitorModel *> models = LvContext::instance()->monitorList();
    // takeWrites can report only what a channel has traced, so tracing goes on here for the
    // monitors in the list before the first test. Clearing drops what start-up has already sent.
    for (LvMonitorModel *model : models) {
        const QString connector = model->handler()->osMonitorID();
        const QSharedPointer<VcpChannel> channel = channelOf(connector);
        QVERIFY(channel);
        channel->setTraceEnabled(true);
        channel->clearTrace();
        m_connectors << connector;
    }
}

void TestKXWidgetsEyeCare::init()
{
    m_qml.clearWarnings();
    // Qt Test forgets these patterns when a test ends, so they are set again for each row instead
    // of once in initTestCase.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:|\\.qml|QML|qml:")));
    // Syncs and restores may have written since the row before; left in the trace, such a write
    // could satisfy or spoil a check of this row.
    for (const QString &connector : std::as_const(m_connectors))
        takeWrites(connector);
    events();
}

void TestKXWidgetsEyeCare::cleanup()
{
    // Fails the row for warnings the host has gathered since init cleared them, including those
    // raised while the page and the widget were being destroyed.
    QVERIFY(m_qml.takeWarnings());
}

void TestKXWidgetsEyeCare::cleanupTestCase()
{
    m_qml.stop();
    // The scale is static and so outlives the host; 1 is the normal speed.
    LvMonitorModel::setDelayScale(1);
}

// Draining: the trace is copied and then cleared, so a write is reported by one call and is gone
// for the next. A test that wants to look at the same writes twice has to keep the list.
QStringList TestKXWidgetsEyeCare::takeWrites(const QString &connector)
{
    QStringList out;
    const QSharedPointer<VcpChannel> channel = channelOf(connector);
    const QList<VcpChannel::TraceEntry> trace = channel->trace();
    channel->clearTrace();
    for (const VcpChannel::TraceEntry &e : trace) {
        // Reads and refused writes are left out. The code is printed as two lower-case hex digits
        // and the value in decimal: code 0xF3 with value 1 reads "wf3=1", code 0x19 with value 3
        // reads "w19=3".
        if (e.write && e.ok)
            out << QStringLiteral("w%1=%2").arg(e.code, 2, 16, QLatin1Char('0')).arg(e.value);
    }
    return out;
}

bool TestKXWidgetsEyeCare::awaitWrite(
    const QString &connector, const QString &write, QStringList *seen)
{
    // Each poll empties the trace, so the writes have to be gathered here. Checking a single poll
    // would miss nothing on the wire but would lose the earlier writes for the message and for the
    // caller.
    QStringList all;
    // qWaitFor handles events between polls, so the click or drag that leads to the write can
    // still work its way through the engine. After a success the writes seen are gone from the
    // trace.
    const bool found = QTest::qWaitFor(
        [&] {
            all += takeWrites(connector);
            return all.contains(write);
        },
        30000);
    // On a timeout the log names the writes that did come, which tells a wrong value from no
    // write.
    if (!found)
        qWarning("%s not among: %s", qPrintable(write), qPrintable(all.join(u' ')));
    // The caller's list is replaced, not appended to, and it is filled after a timeout as well.
    if (seen)
        *seen = all;
    return found;
}

bool TestKXWidgetsEyeCare::settle(LvMonitorModel *monitor)
{
    // One round is not enough: a finished task reports back through the event loop, and handling
    // that may queue further tasks. The empty task passed to sync waits behind those already
    // queued, processEvents then delivers their results, and the next round catches what these
    // started. A chain longer than three rounds is not waited for.
    for (int round = 0; round < 3; ++round) {
        if (!monitor->dispatch()->sync(nullptr, {}))
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

void TestKXWidgetsEyeCare::setColorMode(LvMonitorModel *monitor, const QString &name)
{
    // Looked up as a node because the model is set and compared by node; the check below needs the
    // very same object back.
    LvVCPNode *node = monitor->getColorModeByName(name);
    QVERIFY(node);
    monitor->setColorMode(node);
    // Setting the mode only asks for it. A test that opened its widget before the model has the
    // new mode would look at the gate of the old one.
    QTRY_COMPARE_WITH_TIMEOUT(monitor->colorMode(), node, 30000);
    QVERIFY(settle(monitor));
}

bool TestKXWidgetsEyeCare::holdProperty(QObject *module, const char *name, const QVariant &value)
{
    // Enumerations compare by their number; a write queued before may still land: asked again.
    const auto held = [&] {
        // A module may return an enumeration, which does not equal a QVariant holding a plain int,
        // so an int is compared through toInt. A value read from the module earlier keeps its own
        // type and is compared as it is.
        const QVariant current = module->property(name);
        return value.typeId() == QMetaType::Int ? current.toInt() == value.toInt()
                                                : current == value;
    };
    // Looks before it writes: a property that already has the value is left alone. Otherwise the
    // value is set again at each poll until it sticks, so an older queued write that lands in
    // between is overwritten. Callers settle the monitor afterwards when they need the queue
    // empty.
    return QTest::qWaitFor(
        [&] {
            if (held())
                return true;
            module->setProperty(name, value);
            return false;
        },
        30000);
}

void TestKXWidgetsEyeCare::sweep_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("module");
    // A Drive stored as int; sweep compares it with int(Drive::...).
    QTest::addColumn<int>("drive");
    QTest::addColumn<QString>("control"); // the page's group or slider
    // The radio's value or the slider's target. Rows driven by the widget's button carry 0 here
    // and an empty control, and sweep uses neither.
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("write");
    // Restored in the order listed, one after the other.
    QTest::addColumn<QStringList>("restored"); // module properties put back afterwards

    QTest::newRow("AI contrast of the KX53N: on")
        << "LvAiContrastWidget"
        << "KX53N"
        << "Local Contrast"
        << "aiContrast" << int(Drive::ImageButton) << QString() << 0 << "wf3=1"
        << QStringList{QStringLiteral("state")};
    // The slider is signed, red to the left, so position -3 means the red filter at strength 3.
    // The write packs both into one value: 3 * 256 + 3 = 771, or 0x0303.
    QTest::newRow("colour weakness: red 3")
        << "LvColorWeaknessWidget"
        << "KX53N"
        << "Color Weakness"
        << "colorWeakness" << int(Drive::PageSlider) << "weaknessSlider" << -3 << "wfd=771"
        << QStringList{QStringLiteral("weakness"), QStringLiteral("mode")};
    // On is written as 255 here, unlike the plain 1 of the local contrast row.
    QTest::newRow("L.X. of the KX57P: on")
        << "LvLXSettingWidget"
        << "KX57P"
        << "L.X. Gen2"
        << "lxSetting" << int(Drive::ImageButton) << QString() << 0 << "we2=255"
        << QStringList{QStringLiteral("currentLX")};
    QTest::newRow("visual optimizer of the KX57PW: on, its mode")
        << "LvLXPlusWidget"
        << "KX57PW"
        << "Visual Optimizer"
        << "lxPlus" << int(Drive::ImageButton) << QString() << 0 << "w81=1"
        << QStringList{QStringLiteral("state")};
    QTest::newRow("low blue light: level 3")
        << "LvLowBlueLightWidget"
        << "KX53N"
        << "Low Blue Light"
        << "lowBlueLight" << int(Drive::PageSlider) << "levelSlider" << 3 << "w19=3"
        << QStringList{QStringLiteral("level")};
    QTest::newRow("night hours protection: On")
        << "LvNightProtectionWidget"
        << "KX53N"
        << "Night Hours Protection"
        << "nightProtection" << int(Drive::PageRadio) << "stateRadios" << 1 << "wd1=1"
        << QStringList{QStringLiteral("state")};
    // The radio stands for state 0x20, yet the write is 288, or 0x120: the 0x100 above the state
    // has to go along, else the click would change more than the state.
    QTest::newRow("Orvelune light: On, angle 270 kept")
        << "LvBackLightWidget"
        << "KX57P"
        << "Orvelune"
        << "backLight" << int(Drive::PageRadio) << "stateRadios" << 0x20 << "wd7=288"
        << QStringList{QStringLiteral("state")};
    // The button sends the held time itself, 10, as the value that switches the feature on; a
    // plain 1 would be a different time.
    QTest::newRow("EcoPrivacy: on with the held time")
        << "LvEcoPrivacyWidget"
        << "KX57PW"
        << "EcoPrivacy"
        << "ecoPrivacy" << int(Drive::ImageButton) << QString() << 0 << "we7=10"
        << QStringList{QStringLiteral("state")};
}

// Saves the module's properties, shows the widget, drives its control, checks the write and the
// widget's active state, then takes everything down and restores. The wire is checked before the
// widget so that a failure tells which side went wrong.
void TestKXWidgetsEyeCare::sweep()
{
    QFETCH(QString, type);
    QFETCH(QString, model);
    QFETCH(QString, title);
    QFETCH(QString, module);
    QFETCH(int, drive);
    QFETCH(QString, control);
    QFETCH(int, value);
    QFETCH(QString, write);
    QFETCH(QStringList, restored);
    LvMonitorModel *monitor = QmlHost::monitor(model);
    QVERIFY(monitor);
    const QString connector = monitor->handler()->osMonitorID();
    LvContext::instance()->setCurrentMonitorModel(monitor);
    QObject *feature = moduleOf(monitor, module);
    QVERIFY(feature);
    // Runs parallel to `restored`: the value at an index belongs to the name at that index.
    QVariantList before;
    for (const QString &name : std::as_const(restored))
        before << feature->property(name.toLatin1());

    std::unique_ptr<QObject> shown = widget(type + u".qml", monitor);
    QVERIFY(shown);
    auto *root = qobject_cast<QQuickItem *>(shown.get());
    QVERIFY(root);
    QVERIFY(shown->property("functionSupported").toBool());
    QCOMPARE(shown->property("text").toString(), title);
    // Shown on screen: the module polls its monitor.
    QTRY_VERIFY_WITH_TIMEOUT(feature->property("syncEnable").toBool(), 30000);
    QVERIFY(m_qml.saveShot(root, shotFolder(), type));
    // Showing the widget starts syncs of its own. Their writes are dropped so that the one awaited
    // below can only come from the control.
    takeWrites(connector);

    std::unique_ptr<QQuickItem> page;
    // Button widgets act without a page, so `page` stays null and the later page picture is
    // skipped.
    if (drive == int(Drive::ImageButton)) {
        auto *button = shown->property("imageButton").value<QQuickItem *>();
        QVERIFY(button && button->isEnabled());
        QTest::mouseClick(m_qml.host(), Qt::LeftButton, {}, centre(button));
    } else {
        page.reset(m_qml.openPage(shown.get(), 340));
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->isVisible(), 30000);
        QQuickItem *group = item(page.get(), control);
        QVERIFY2(group, qPrintable(control));
        if (drive == int(Drive::PageRadio)) {
            // The radios are named by their value in decimal: state 0x20 is "radio32", state 1 is
            // "radio1".
            QQuickItem *radio = item(group, QStringLiteral("radio%1").arg(value));
            QVERIFY(radio && radio->isEnabled());
            QTest::mouseClick(m_qml.host(), Qt::LeftButton, {}, centre(radio));
        } else {
            QQuickItem *slider = item(group, QStringLiteral("slider"));
            QVERIFY(slider);
            // The drag starts from where the slider stands now, as the knob has to be caught
            // there.
            QmlHost::dragSlider(slider, slider->property("value").toDouble(), value);
        }
    }
    // The monitor's side comes first; the widget turns active a little later, when the module's
    // change has come back through the event loop.
    QVERIFY(awaitWrite(connector, write));
    QTRY_VERIFY_WITH_TIMEOUT(shown->property("active").toBool(), 30000);
    if (page)
        QVERIFY(m_qml.saveShot(page.get(), shotFolder(), type + u"_page"));
    // The page was opened from the widget and goes before it.
    page.reset();
    shown.reset();
    // Checked without waiting: destroying the widget must stop the polling at once. This is the
    // counterpart of the wait for syncEnable above.
    QVERIFY(!feature->property("syncEnable").toBool());

    for (int i = 0; i < restored.size(); ++i)
        QVERIFY(holdProperty(feature, restored.at(i).toLatin1(), before.at(i)));
    // Lets the restoring writes land within this row, so that neither they nor their events run
    // into the next one.
    QVERIFY(settle(monitor));
    events();
}

void TestKXWidgetsEyeCare::colorModeGate_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("module");
    // Left empty where the module needs no preparation; the `on` value is then an invalid QVariant
    // and is not used.
    QTest::addColumn<QString>("state"); // the module's switch, set on before the mode changes
    QTest::addColumn<QVariant>("on");
    // The code that must stay off the wire while the colour mode forbids the feature.
    QTest::addColumn<int>("code");

    QTest::newRow("low blue light on, sRGB forbids it: warning, no 0x19")
        << "LvLowBlueLightWidget"
        << "KX53N"
        << "lowBlueLight"
        << "level" << QVariant(2) << 0x19;
    QTest::newRow("AI contrast in sRGB: warning, no 0xF3")
        << "LvAiContrastWidget"
        << "KX53N"
        << "aiContrast" << QString() << QVariant() << 0xF3;
    QTest::newRow("L.X. in sRGB: warning, no 0xE2")
        << "LvLXSettingWidget"
        << "KX57P"
        << "lxSetting" << QString() << QVariant() << 0xE2;
    QTest::newRow("visual optimizer in sRGB: warning, no 0x81")
        << "LvLXPlusWidget"
        << "KX57PW"
        << "lxPlus" << QString() << QVariant() << 0x81;
}

// The gate is expected to stop the click in the widget: a warning opens, no page is asked for, the
// button stays unchecked and nothing reaches the wire. The module itself may well be on.
void TestKXWidgetsEyeCare::colorModeGate()
{
    QFETCH(QString, type);
    QFETCH(QString, model);
    QFETCH(QString, module);
    QFETCH(QString, state);
    QFETCH(QVariant, on);
    QFETCH(int, code);
    LvMonitorModel *monitor = QmlHost::monitor(model);
    QVERIFY(monitor);
    const QString connector = monitor->handler()->osMonitorID();
    LvContext::instance()->setCurrentMonitorModel(monitor);
    QObject *feature = moduleOf(monitor, module);
    QVERIFY(feature);
    // Kept by name, since setColorMode looks the node up again when restoring.
    const QString modeBefore = monitor->colorMode()->name();
    QVariant stateBefore;
    // The feature is switched on while the monitor is still in its own colour mode. In sRGB, which
    // forbids it, there would be no way to reach this starting point.
    if (!state.isEmpty()) {
        stateBefore = feature->property(state.toLatin1());
        QVERIFY(holdProperty(feature, state.toLatin1(), on));
    }
    setColorMode(monitor, QStringLiteral("sRGB"));

    std::unique_ptr<QObject> shown = widget(type + u".qml", monitor);
    QVERIFY(shown);
    QQuickItem *gate = item(shown.get(), QStringLiteral("colorModeGate"));
    QVERIFY(gate);
    QVERIFY(!gate->property("allowed").toBool());
    // The module may be on; the widget is not.
    if (!state.isEmpty())
        QVERIFY(feature->property("state").toBool());
    QVERIFY(!shown->property("active").toBool());
    takeWrites(connector);

    // Its button: the warning instead of a switch or a page.
    QSignalSpy pages(shown.get(), QmlHost::signalNamed(shown.get(), "openPageRequested"));
    // The signal spy is already in place, so a page request made during the click itself would be
    // counted.
    auto *button = shown->property("imageButton").value<QQuickItem *>();
    QVERIFY(button);
    QTest::mouseClick(m_qml.host(), Qt::LeftButton, {}, centre(button));
    QTRY_VERIFY_WITH_TIMEOUT(gate->property("warningOpen").toBool(), 30000);
    QCOMPARE(pages.count(), 0);
    QVERIFY(!shown->property("active").toBool());
    QVERIFY(!button->property("checked").toBool());
    // That a write did not happen can be said only once the queue is empty; without this, one
    // still waiting would slip past the check below.
    QVERIFY(settle(monitor));
    // The prefix of a write of this code with whatever value: 0x19 gives "w19=". filter() matches
    // substrings, and the trailing "=" ends the code.
    const QString hex = QStringLiteral("w%1=").arg(code, 2, 16, QLatin1Char('0'));
    QCOMPARE(takeWrites(connector).filter(hex), QStringList());
    QVERIFY(QMetaObject::invokeMethod(gate, "closeWarning"));
    QTRY_VERIFY_WITH_TIMEOUT(!gate->property("warningOpen").toBool(), 30000);

    shown.reset();
    // In reverse of the setup: first the mode that allows the feature, then the feature's own
    // value.
    setColorMode(monitor, modeBefore);
    if (!state.isEmpty())
        QVERIFY(holdProperty(feature, state.toLatin1(), stateBefore));
    QVERIFY(settle(monitor));
    events();
}

void TestKXWidgetsEyeCare::colorWeakness_data()
{
    QTest::addColumn<QString>("colorMode"); // empty: the monitor's own
    // The start values are put into the module before the widget is shown.
    QTest::addColumn<int>("startMode");
    QTest::addColumn<int>("startWeakness");
    // Where the slider is let go. It is signed: negative for red, positive for green, 0 for no
    // filter.
    QTest::addColumn<int>("position");
    // The filter and strength expected in the module at the end. In the refused row they equal the
    // start values.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("weakness");
    QTest::addColumn<QString>("write"); // empty: the colour mode refuses
    QTest::addColumn<QString>("red");
    QTest::addColumn<QString>("green");

    // LvColorWeakness: NoFilter 0, RedFilter 3, GreenFilter 4.
    QTest::newRow("right of the middle: green filter")
        << QString() << 0 << 0 << 4 << 4 << 4 << "wfd=1028"
        << "Red: 0"
        << "Green: 4";
    // Starting at red 3 the slider stands at -3. Going back to 0 must clear the filter as well as
    // the strength, hence the write of 0 and not of a filter with strength 0.
    QTest::newRow("back to the middle: no filter, strength 0")
        << QString() << 3 << 3 << 0 << 0 << 0 << "wfd=0"
        << "Red: 0"
        << "Green: 0";
    // The slider is dragged to -3 but the expected values are those of the start, and the empty
    // write selects the branch that looks for the warning.
    QTest::newRow("sRGB has no colour weakness: warning, no 0xFD, the slider back")
        << "sRGB" << 0 << 0 << -3 << 0 << 0 << QString() << "Red: 0"
        << "Green: 0";
}

void TestKXWidgetsEyeCare::colorWeakness()
{
    QFETCH(QString, colorMode);
    QFETCH(int, startMode);
    QFETCH(int, startWeakness);
    QFETCH(int, position);
    QFETCH(int, mode);
    QFETCH(int, weakness);
    QFETCH(QString, write);
    QFETCH(QString, red);
    QFETCH(QString, green);
    LvMonitorModel *monitor = QmlHost::monitor(QStringLiteral("KX53N"));
    LvContext::instance()->setCurrentMonitorModel(monitor);
    QObject *feature = moduleOf(monitor, QStringLiteral("colorWeakness"));
    QVERIFY(feature);
    // The filter and its strength are set while the colour mode still allows them; a mode that
    // refuses comes after.
    QVERIFY(holdProperty(feature, "mode", startMode));
    QVERIFY(holdProperty(feature, "weakness", startWeakness));
    const QString modeBefore = monitor->colorMode()->name();
    if (!colorMode.isEmpty())
        setColorMode(monitor, colorMode);
    QVERIFY(settle(monitor));

    std::unique_ptr<QObject> shown = widget(QStringLiteral("LvColorWeaknessWidget.qml"), monitor);
    QVERIFY(shown);
    // The widget counts as active by the strength; the filter alone does not make it so.
    QCOMPARE(shown->property("active").toBool(), startWeakness != 0);
    std::unique_ptr<QQuickItem> page(m_qml.openPage(shown.get(), 340));
    QVERIFY(page);
    QQuickItem *slider
        = item(item(page.get(), QStringLiteral("weaknessSlider")), QStringLiteral("slider"));
    QVERIFY(slider);
    // Turns the module's pair into the slider's signed value: filter 3 with strength 3 is -3,
    // filter 4 with strength 4 would be 4, and strength 0 is the middle either way.
    const int start = startMode == 3 ? -startWeakness : startWeakness;
    QCOMPARE(slider->property("value").toInt(), start);
    // DP-2 is the connector of the KX53N in the simulation. Its trace is emptied so that the start
    // values written above are not taken for the drag.
    takeWrites(QStringLiteral("DP-2"));

    QmlHost::dragSlider(slider, start, position);
    // The refused drag: a warning, an untouched wire and the slider back at its start. The queue
    // is settled first so that a late write would still be caught.
    if (write.isEmpty()) {
        QQuickItem *gate = item(shown.get(), QStringLiteral("colorModeGate"));
        QTRY_VERIFY_WITH_TIMEOUT(gate->property("warningOpen").toBool(), 30000);
        QVERIFY(settle(monitor));
        QCOMPARE(takeWrites(QStringLiteral("DP-2")).filter(QStringLiteral("wfd=")), QStringList());
        QCOMPARE(slider->property("value").toInt(), start);
        QVERIFY(QMetaObject::invokeMethod(gate, "closeWarning"));
        QTRY_VERIFY_WITH_TIMEOUT(!gate->property("warningOpen").toBool(), 30000);
    } else {
        QVERIFY(awaitWrite(QStringLiteral("DP-2"), write));
        // After an accepted move the handle must stay where it was let go and not jump back while
        // the module catches up.
        QCOMPARE(slider->property("value").toInt(), position);
    }
    // Checked after both branches: the new pair after an accepted write, the old one after a
    // refusal.
    QTRY_COMPARE_WITH_TIMEOUT(feature->property("mode").toInt(), mode, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(feature->property("weakness").toInt(), weakness, 30000);
    // The module's signals reach the page after its values changed.
    QTRY_COMPARE_WITH_TIMEOUT(
        item(page.get(), QStringLiteral("redLabel"))->property("text").toString(), red, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(
        item(page.get(), QStringLiteral("greenLabel"))->property("text").toString(), green, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(shown->property("active").toBool(), weakness != 0, 30000);

    page.reset();
    shown.reset();
    // The module's values below can be reset only in a colour mode that allows them, so the mode
    // comes first.
    if (!colorMode.isEmpty())
        setColorMode(monitor, modeBefore);
    QVERIFY(holdProperty(feature, "weakness", 0));
    QVERIFY(holdProperty(feature, "mode", 0));
    QVERIFY(settle(monitor));
    events();
}

void TestKXWidgetsEyeCare::ecoPrivacyTimes_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("times");
    // Whether the page offers its group of modes; one model has them, the other does not.
    QTest::addColumn<bool>("modeShown");

    // The times both models share; the second row adds two more at the end.
    const QStringList five{QStringLiteral("5 sec."), QStringLiteral("10 sec."),
        QStringLiteral("20 sec."), QStringLiteral("30 sec."), QStringLiteral("60 sec.")};
    QTest::newRow("KX51N: five times up to a minute, no mode") << "KX51N" << five << false;
    QTest::newRow("KX57PW: all seven, the Orvelune mode")
        << "KX57PW" << (five + QStringList{QStringLiteral("5 min."), QStringLiteral("10 min.")})
        << true;
}

void TestKXWidgetsEyeCare::ecoPrivacyTimes()
{
    QFETCH(QString, model);
    QFETCH(QStringList, times);
    QFETCH(bool, modeShown);
    LvMonitorModel *monitor = QmlHost::monitor(model);
    QVERIFY(monitor);
    const QString connector = monitor->handler()->osMonitorID();
    LvContext::instance()->setCurrentMonitorModel(monitor);
    QObject *feature = moduleOf(monitor, QStringLiteral("ecoPrivacy"));
    QVERIFY(feature);
    const QVariant timeBefore = feature->property("activeTime");
    std::unique_ptr<QObject> shown = widget(QStringLiteral("LvEcoPrivacyWidget.qml"), monitor);
    QVERIFY(shown);
    std::unique_ptr<QQuickItem> page(m_qml.openPage(shown.get(), 340));
    QVERIFY(page);
    QQuickItem *box = item(page.get(), QStringLiteral("activeTimeBox"));
    QVERIFY(box);
    // The count is compared first, so that each index asked for below exists and a surplus entry
    // is noticed too.
    QCOMPARE(box->property("count").toInt(), times.size());
    QStringList texts;
    for (int i = 0; i < times.size(); ++i) {
        QString text;
        // The texts come from the box's own function, so the list need not be opened to read them.
        QVERIFY(QMetaObject::invokeMethod(
            box, "entryText", Q_RETURN_ARG(QString, text), Q_ARG(int, i)));
        texts << text;
    }
    QCOMPARE(texts, times);
    QCOMPARE(item(page.get(), QStringLiteral("modeRadios"))->isVisible(), modeShown);
    QVERIFY(m_qml.saveShot(
        page.get(), shotFolder(), QStringLiteral("LvEcoPrivacyWidget_page_") + model));

    // The last time offered, chosen in the box, goes to the monitor; the box shows it once the
    // monitor took it.
    takeWrites(connector);
    const int last = times.size() - 1;
    // Invoking the signal stands for the user's choice without opening the list. The index checked
    // at the end then shows that the box followed the module.
    QVERIFY(QMetaObject::invokeMethod(box, "activated", Q_ARG(int, last)));
    // The last of seven entries is "10 min." and goes over the wire as 160, not as 600 seconds;
    // the last of five is "60 sec." and goes as 60.
    const int code = times.size() == 7 ? 160 : 60;
    QVERIFY(awaitWrite(connector, QStringLiteral("we7=%1").arg(code)));
    QTRY_COMPARE_WITH_TIMEOUT(feature->property("activeTime").toInt(), code, 30000);
    QTRY_COMPARE(box->property("currentIndex").toInt(), last);

    page.reset();
    shown.reset();
    QVERIFY(holdProperty(feature, "activeTime", timeBefore));
    // The time travels on 0xE7, the same code that switches the feature on, so after choosing or
    // restoring a time the feature is put to off explicitly.
    QVERIFY(holdProperty(feature, "state", false));
    QVERIFY(settle(monitor));
    events();
}

void TestKXWidgetsEyeCare::backLightAutoDimming_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("lx"); // L.X. switched on first
    QTest::addColumn<bool>("autoEnabled");
    QTest::addColumn<bool>("hint");

    QTest::newRow("KX57P, L.X. off: no automatic dimming, the hint")
        << "KX57P" << false << false << true;
    QTest::newRow("KX57P, L.X. on: automatic dimming") << "KX57P" << true << true << true;
    // Here the automatic mode is available although L.X. is not switched on, so the choice must
    // not be tied to L.X. for this model.
    QTest::newRow("KX57PW without the L.X. sensor: automatic dimming, no hint")
        << "KX57PW" << false << true << false;
}

void TestKXWidgetsEyeCare::backLightAutoDimming()
{
    QFETCH(QString, model);
    QFETCH(bool, lx);
    QFETCH(bool, autoEnabled);
    QFETCH(bool, hint);
    LvMonitorModel *monitor = QmlHost::monitor(model);
    QVERIFY(monitor);
    LvContext::instance()->setCurrentMonitorModel(monitor);
    QObject *lxSetting = moduleOf(monitor, QStringLiteral("lxSetting"));
    QVERIFY(lxSetting);
    // Set before the widget exists, so that the page opens with L.X. already on.
    if (lx)
        QVERIFY(holdProperty(lxSetting, "currentLX", true));
    std::unique_ptr<QObject> shown = widget(QStringLiteral("LvBackLightWidget.qml"), monitor);
    QVERIFY(shown);
    std::unique_ptr<QQuickItem> page(m_qml.openPage(shown.get(), 340));
    QVERIFY(page);
    QQuickItem *radios = item(page.get(), QStringLiteral("stateRadios"));
    QVERIFY(radios);
    // 0x30 is the automatic mode, the item "radio48"; 0x20 is On, "radio32", and must be free to
    // choose in each row.
    QCOMPARE(item(radios, QStringLiteral("radio%1").arg(0x30))->isEnabled(), autoEnabled);
    QVERIFY(item(radios, QStringLiteral("radio%1").arg(0x20))->isEnabled());
    QCOMPARE(item(page.get(), QStringLiteral("autoDimmingHint"))->isVisible(), hint);
    // The brightness slider is for the light's own modes, not the automatic one.
    QVERIFY(item(page.get(), QStringLiteral("brightnessSlider"))->isEnabled());
    if (lx) {
        QVERIFY(
            m_qml.saveShot(page.get(), shotFolder(), QStringLiteral("LvBackLightWidget_page_lx")));
        // Switched off with the page still open: the radio has to follow the change live, not just
        // when a page is built.
        QVERIFY(holdProperty(lxSetting, "currentLX", false));
        // L.X. off takes the choice away again.
        QTRY_VERIFY_WITH_TIMEOUT(
            !item(radios, QStringLiteral("radio%1").arg(0x30))->isEnabled(), 30000);
    }
    page.reset();
    shown.reset();
    QVERIFY(settle(monitor));
    events();
}

// A mode the monitor refuses: the radios go back to the mode the light still has.
void TestKXWidgetsEyeCare::backLightRefusedChoice()
{
    LvMonitorModel *monitor = QmlHost::monitor(QStringLiteral("KX57PW"));
    QVERIFY(monitor);
    LvContext::instance()->setCurrentMonitorModel(monitor);
    QObject *backLight = moduleOf(monitor, QStringLiteral("backLight"));
    QVERIFY(backLight);
    const int before = backLight->property("state").toInt();
    // Must differ from the present mode, else the click would ask for nothing: from 0x20 it asks
    // for 0x10, from another mode for 0x20.
    const int asked = before == 0x20 ? 0x10 : 0x20;
    const std::shared_ptr<SimMonitor> sim
        = SimBackend::forFile(qEnvironmentVariable("LUMIVANE_MONITOR_SIM"))
              ->monitor(monitor->handler()->osMonitorID());
    QVERIFY(sim);
    std::unique_ptr<QObject> shown = widget(QStringLiteral("LvBackLightWidget.qml"), monitor);
    QVERIFY(shown);
    std::unique_ptr<QQuickItem> page(m_qml.openPage(shown.get(), 340));
    QVERIFY(page);
    QQuickItem *radios = item(page.get(), QStringLiteral("stateRadios"));
    QVERIFY(radios);
    QQuickItem *current = item(radios, QStringLiteral("radio%1").arg(before));
    QQuickItem *clicked = item(radios, QStringLiteral("radio%1").arg(asked));
    QVERIFY(current && clicked);
    // The starting point has to show on the page, or the return checked below would prove nothing.
    QVERIFY(current->property("checked").toBool());

    // Makes the next write of 0xD7 fail, once. It is armed directly before the click so that no
    // earlier write of that code uses it up.
    sim->failNext(0xD7, true, 1);
    QTest::mouseClick(m_qml.host(), Qt::LeftButton, {}, centre(clicked));
    // The module must not take over the asked mode before the monitor has accepted it, so its
    // state is still the old one right after the click.
    QCOMPARE(backLight->property("state").toInt(), before);
    // The click itself checks the radio; the page has to undo that when the refusal arrives, which
    // takes a moment and is waited for.
    QTRY_VERIFY(!clicked->property("checked").toBool());
    QVERIFY(current->property("checked").toBool());
    QVERIFY(
        m_qml.saveShot(page.get(), shotFolder(), QStringLiteral("LvBackLightWidget_page_refused")));
    page.reset();
    shown.reset();
    QVERIFY(settle(monitor));
    events();
}

void TestKXWidgetsEyeCare::sensorGate_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("code");
    // False for the monitor whose sensor drives the sync: it may still be switched by its own
    // widget.
    QTest::addColumn<bool>("blocked");

    QTest::newRow("visual optimizer of the KX57PW: warning, no 0x81") << "LvLXPlusWidget"
                                                                      << "KX57PW"
                                                                      << "lxPlus"
                                                                      << "state" << 0x81 << true;
    QTest::newRow("L.X. of the KX57P: warning, no 0xE2") << "LvLXSettingWidget"
                                                         << "KX57P"
                                                         << "lxSetting"
                                                         << "currentLX" << 0xE2 << true;
    QTest::newRow("the source's own sensor: switched off") << "LvLXPlusWidget"
                                                           << "KX53N"
                                                           << "lxPlus"
                                                           << "state" << 0x81 << false;
}

// With the brightness sync driven by one monitor's sensor, the other monitors' sensor widgets must
// refuse a click with a warning, while the source's own widget works as usual.
void TestKXWidgetsEyeCare::sensorGate()
{
    QFETCH(QString, type);
    QFETCH(QString, model);
    QFETCH(QString, module);
    QFETCH(QString, state);
    QFETCH(int, code);
    QFETCH(bool, blocked);
    // The manager is a QML object without a pointer on the C++ side, so a small QML expression
    // fetches it from its module.
    QObject *manager
        = m_qml.evaluate("import QtQml\nimport Lumivane.BrightnessSync", "LvBrightnessSyncManager")
              .value<QObject *>();
    QVERIFY(manager);
    auto *sync = LvContext::instance()->property("brightnessSync").value<QObject *>();
    QVERIFY(sync);
    // The sync on, driven by the KX53N's sensor.
    LvMonitorModel *source = QmlHost::monitor(QStringLiteral("KX53N"));
    QObject *sourceSensor = moduleOf(source, QStringLiteral("lxPlus"));
    // The sync is switched on and seen active before a sensor is picked; the pick is then
    // confirmed through the manager.
    QVERIFY(QMetaObject::invokeMethod(manager, "toggle", Q_ARG(bool, true)));
    QTRY_VERIFY_WITH_TIMEOUT(sync->property("active").toBool(), 30000);
    QVERIFY(QMetaObject::invokeMethod(
        manager, "pickSensor", Q_ARG(QVariant, QVariant::fromValue<QObject *>(source))));
    QTRY_COMPARE_WITH_TIMEOUT(
        manager->property("currentSensorSource").value<QObject *>(), source, 30000);
    // Picking the source switches its sensor on. The row of the source depends on it, as its click
    // is expected to switch the sensor off.
    QTRY_VERIFY_WITH_TIMEOUT(sourceSensor->property("state").toBool(), 30000);

    LvMonitorModel *monitor = QmlHost::monitor(model);
    QVERIFY(monitor);
    const QString connector = monitor->handler()->osMonitorID();
    QObject *feature = moduleOf(monitor, module);
    QVERIFY(feature);
    // Starting the sync may have queued work on this monitor. It has to be through before the
    // trace is emptied, or it could pass for a result of the click.
    QVERIFY(settle(monitor));
    LvContext::instance()->setCurrentMonitorModel(monitor);
    std::unique_ptr<QObject> shown = widget(type + u".qml", monitor);
    QVERIFY(shown);
    QQuickItem *gate = item(shown.get(), QStringLiteral("sensorGate"));
    QVERIFY(gate);
    QCOMPARE(gate->property("blocked").toBool(), blocked);
    const bool before = feature->property(state.toLatin1()).toBool();
    takeWrites(connector);

    auto *button = shown->property("imageButton").value<QQuickItem *>();
    QVERIFY(button);
    QTest::mouseClick(m_qml.host(), Qt::LeftButton, {}, centre(button));
    const QString hex = QStringLiteral("w%1=").arg(code, 2, 16, QLatin1Char('0'));
    if (blocked) {
        QTRY_VERIFY_WITH_TIMEOUT(gate->property("warningOpen").toBool(), 30000);
        QVERIFY(m_qml.saveShot(qobject_cast<QQuickItem *>(shown.get()), shotFolder(),
            type + QStringLiteral("_sensorGate")));
        QVERIFY(settle(monitor));
        // Neither the wire nor the module may have moved: an empty trace alone would not show a
        // module that changed its own value.
        QCOMPARE(takeWrites(connector).filter(hex), QStringList());
        QCOMPARE(feature->property(state.toLatin1()).toBool(), before);
        auto *warning = item(gate, QStringLiteral("sensorSyncWarning"));
        QVERIFY(warning);
        QVERIFY(QMetaObject::invokeMethod(warning, "close"));
        QTRY_VERIFY_WITH_TIMEOUT(!gate->property("warningOpen").toBool(), 30000);
    } else {
        // The source switches its own sensor as it likes.
        QVERIFY(before);
        // The source's click writes "w81=0", the sensor switched off.
        QVERIFY(awaitWrite(connector, hex + u'0'));
        QTRY_VERIFY_WITH_TIMEOUT(!feature->property(state.toLatin1()).toBool(), 30000);
        QVERIFY(!gate->property("warningOpen").toBool());
    }

    shown.reset();
    // The sync ends first. After that the source's sensor, which the pick had switched on, is put
    // off and the choice of source is cleared, so the next row starts without either.
    sync->setProperty("state", false);
    QTRY_VERIFY_WITH_TIMEOUT(!sync->property("active").toBool(), 30000);
    QVERIFY(holdProperty(sourceSensor, "state", false));
    QVERIFY(QMetaObject::invokeMethod(
        manager, "pickSensor", Q_ARG(QVariant, QVariant::fromValue<QObject *>(nullptr))));
    QVERIFY(settle(source));
    QVERIFY(settle(monitor));
    events();
}

void TestKXWidgetsEyeCare::lowBlueLightTimes()
{
    LvMonitorModel *monitor = QmlHost::monitor(QStringLiteral("KX53N"));
    LvContext::instance()->setCurrentMonitorModel(monitor);
    QObject *feature = moduleOf(monitor, QStringLiteral("lowBlueLight"));
    QVERIFY(feature);
    auto *weather = feature->property("weather").value<QObject *>();
    QVERIFY(weather);
    std::unique_ptr<QObject> shown = widget(QStringLiteral("LvLowBlueLightWidget.qml"), monitor);
    QVERIFY(shown);
    std::unique_ptr<QQuickItem> page(m_qml.openPage(shown.get(), 340));
    QVERIFY(page);
    QQuickItem *autoTimes = item(page.get(), QStringLiteral("autoTimes"));
    // The times belong to the circadian setting and stay hidden until its switch is on.
    QVERIFY(!autoTimes->isVisible());

    // Circadian on: no position is known here, so the times cannot be had.
    QTest::mouseClick(m_qml.host(), Qt::LeftButton, {},
        centre(item(page.get(), QStringLiteral("circadianSwitch"))));
    QTRY_VERIFY_WITH_TIMEOUT(feature->property("circadianState").toBool(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(autoTimes->isVisible(), 30000);
    // The request for the times runs on its own, so the test waits for the status to leave 0. It
    // must then not be 1, which goes with the placeholders and the failure text expected below.
    QTRY_VERIFY_WITH_TIMEOUT(weather->property("status").toInt() != 0, 30000);
    QVERIFY(weather->property("status").toInt() != 1);
    // The time is the last child of its block, so the order of the children in the QML matters to
    // this check; the same holds for the sunset.
    QCOMPARE(item(page.get(), QStringLiteral("sunRiseText"))
                 ->childItems()
                 .last()
                 ->property("text")
                 .toString(),
        QStringLiteral("--:--"));
    QCOMPARE(item(page.get(), QStringLiteral("sunSetText"))
                 ->childItems()
                 .last()
                 ->property("text")
                 .toString(),
        QStringLiteral("--:--"));
    QVERIFY(item(page.get(), QStringLiteral("failureText"))->isVisible());
    QVERIFY(
        m_qml.saveShot(page.get(), shotFolder(), QStringLiteral("LvLowBlueLightWidget_page_auto")));

    // The credit's logo opens the weather service's page.
    AppTesting::UrlCatcher desktop;
    // Catches the link inside the test, so that no browser is opened. The handler is in place only
    // around the click and is removed while the catcher still exists.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &desktop, "open");
    QQuickItem *logo = item(page.get(), QStringLiteral("weatherLogo"));
    QVERIFY(logo && logo->isVisible());
    QTest::mouseClick(m_qml.host(), Qt::LeftButton, {}, centre(logo));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // The address comes from the program's own settings, so the test does not repeat it. Its
    // scheme is checked because the handler above catches https only.
    const QUrl expected(XEnvironment::var(QStringLiteral("openweather.url")).toString());
    QCOMPARE(expected.scheme(), QStringLiteral("https"));
    QCOMPARE(desktop.urls, QList<QUrl>{expected});

    page.reset();
    shown.reset();
    // setProperty tells whether the property exists and took the value, not that the module has
    // acted on it; the wait below covers that.
    QVERIFY(feature->setProperty("circadianState", false));
    QTRY_VERIFY_WITH_TIMEOUT(!feature->property("circadianState").toBool(), 30000);
    QVERIFY(settle(monitor));
    events();
}

void TestKXWidgetsEyeCare::manualTimes_data()
{
    // The item's name on the page. It also decides which of the two hour properties is compared.
    QTest::addColumn<QString>("field"); // the time button edited
    QTest::addColumn<int>("hour");
    QTest::addColumn<bool>("applied");

    // The four rows sit on both sides of noon: a sunrise hour may be 0 to 11, a sunset hour 12 to
    // 23. So 11 and 12 swap between accepted and refused with the field.
    QTest::newRow("sunset at 11: out of range") << "sunSetTime" << 11 << false;
    QTest::newRow("sunrise at 12: out of range") << "sunRiseTime" << 12 << false;
    QTest::newRow("sunset at 12: the earliest") << "sunSetTime" << 12 << true;
    QTest::newRow("sunrise at 11: the latest") << "sunRiseTime" << 11 << true;
}

void TestKXWidgetsEyeCare::manualTimes()
{
    QFETCH(QString, field);
    QFETCH(int, hour);
    QFETCH(bool, applied);
    LvMonitorModel *monitor = QmlHost::monitor(QStringLiteral("KX53N"));
    LvContext::instance()->setCurrentMonitorModel(monitor);
    QObject *feature = moduleOf(monitor, QStringLiteral("lowBlueLight"));
    auto *weather = feature->property("weather").value<QObject *>();
    QVERIFY(weather);
    // The schedule may move the level while circadian is on, so it is saved although the test does
    // not set it.
    const int levelBefore = feature->property("level").toInt();
    const char *hourProperty
        = field == QLatin1String("sunSetTime") ? "manualSunSetHour" : "manualSunRiseHour";
    const int hourBefore = weather->property(hourProperty).toInt();
    // A second monitor shows whether a time applied on one page reaches the others, and whether a
    // refused one stays away from them.
    LvMonitorModel *other = QmlHost::monitor(QStringLiteral("KX57PW"));
    auto *otherWeather
        = moduleOf(other, QStringLiteral("lowBlueLight"))->property("weather").value<QObject *>();
    QVERIFY(otherWeather);
    const int otherHourBefore = otherWeather->property(hourProperty).toInt();
    QVERIFY(feature->setProperty("circadianState", true));
    QVERIFY(weather->setProperty("circadianMode", 1)); // Manual

    std::unique_ptr<QObject> shown = widget(QStringLiteral("LvLowBlueLightWidget.qml"), monitor);
    QVERIFY(shown);
    std::unique_ptr<QQuickItem> page(m_qml.openPage(shown.get(), 340));
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(item(page.get(), QStringLiteral("manualTimes"))->isVisible(), 30000);
    QVERIFY(!item(page.get(), QStringLiteral("weatherCredit"))->isVisible());
    QQuickItem *time = item(page.get(), field);
    QVERIFY(time);
    // As typed into the hour field.
    QVERIFY(QMetaObject::invokeMethod(time, "typedHour", Q_ARG(QString, QString::number(hour))));
    // The field takes the hour even when it is out of range; the range is checked when Apply is
    // clicked.
    QCOMPARE(time->property("hour").toInt(), hour);
    QQuickItem *apply = item(page.get(), QStringLiteral("applyButton"));
    QTest::mouseClick(m_qml.host(), Qt::LeftButton, {}, centre(apply));
    QQuickItem *warning = item(page.get(), QStringLiteral("outOfRangeWarning"));
    QVERIFY(warning);
    if (applied) {
        QTRY_COMPARE_WITH_TIMEOUT(weather->property(hourProperty).toInt(), hour, 30000);
        QVERIFY(!warning->property("isOpened").toBool());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(warning->property("isOpened").toBool(), 30000);
        auto *window = warning->property("window").value<QObject *>();
        QCOMPARE(window->property("title").toString(), QStringLiteral("Out of Range"));
        QCOMPARE(window->property("description").toString(),
            QStringLiteral("Set the sunrise time range from 00:00 to 11:59 and the sunset time "
                           "range from 12:00 to 23:59."));
        // A refusal leaves the stored hour as it was, though the field still shows the typed one.
        QCOMPARE(weather->property(hourProperty).toInt(), hourBefore);
        QVERIFY(QMetaObject::invokeMethod(warning, "close"));
        QTRY_VERIFY_WITH_TIMEOUT(!warning->property("isOpened").toBool(), 30000);
    }

    // The other monitor's page shows the time applied, else the one it held.
    page.reset();
    shown.reset();
    std::unique_ptr<QObject> otherShown = widget(QStringLiteral("LvLowBlueLightWidget.qml"), other);
    QVERIFY(otherShown);
    std::unique_ptr<QQuickItem> otherPage(m_qml.openPage(otherShown.get(), 340));
    QVERIFY(otherPage);
    // Circadian and its manual mode were set on the KX53N alone, so this page can show the manual
    // times only if the setting reaches the other monitor.
    QTRY_VERIFY_WITH_TIMEOUT(
        item(otherPage.get(), QStringLiteral("manualTimes"))->isVisible(), 30000);
    QCOMPARE(
        item(otherPage.get(), field)->property("hour").toInt(), applied ? hour : otherHourBefore);
    otherPage.reset();
    otherShown.reset();
    // Switched off before the mode and the hour go back, so that the restored times are not acted
    // on by a running schedule.
    QVERIFY(feature->setProperty("circadianState", false));
    QVERIFY(weather->setProperty("circadianMode", 0));
    QVERIFY(weather->setProperty(hourProperty, hourBefore));
    // The schedule's last level first.
    QVERIFY(settle(monitor));
    QVERIFY(holdProperty(feature, "level", levelBefore));
    QVERIFY(settle(monitor));
    events();
}

void TestKXWidgetsEyeCare::pageEvents()
{
    // A visit of the night-hours page that changed the level reports it once, as it closes.
    LvMonitorModel *monitor = QmlHost::monitor(QStringLiteral("KX53N"));
    LvContext::instance()->setCurrentMonitorModel(monitor);
    QObject *feature = moduleOf(monitor, QStringLiteral("nightProtection"));
    QVERIFY(feature);
    const QVariant stateBefore = feature->property("state");
    // On before the level, as the level is open to change only while the protection is on.
    QVERIFY(holdProperty(feature, "state", 1)); // On
    QVERIFY(holdProperty(feature, "level", 5));
    QVERIFY(settle(monitor));
    // Drops the events caused by the preparation; from here on a line can come only from the page.
    events();

    std::unique_ptr<QObject> shown = widget(QStringLiteral("LvNightProtectionWidget.qml"), monitor);
    QVERIFY(shown);
    std::unique_ptr<QQuickItem> page(m_qml.openPage(shown.get(), 340));
    QVERIFY(page);
    QQuickItem *slider
        = item(item(page.get(), QStringLiteral("levelSlider")), QStringLiteral("slider"));
    QVERIFY(slider && slider->isEnabled());
    QmlHost::dragSlider(slider, 5, 8);
    QVERIFY(awaitWrite(QStringLiteral("DP-2"), QStringLiteral("wd0=8")));
    QTRY_COMPARE_WITH_TIMEOUT(feature->property("level").toInt(), 8, 30000);
    // Nothing while the page is open.
    QCOMPARE(events(), QStringList());
    page.reset();
    QStringList fired;
    // The report comes some time after the page has closed, so it is polled for, and the lines are
    // gathered because events() empties the hub's list.
    QVERIFY(QTest::qWaitFor(
        [&] {
            fired += events();
            return !fired.isEmpty();
        },
        30000));
    // One line for the visit, ending in the new level, 8. A line per step of the drag would make
    // the list longer and fail here.
    QCOMPARE(fired,
        QStringList{QStringLiteral("night_hours_protection|on_update_setting|app_in_use|8")});

    // The fixture's level back; off, the level is not the user's to move.
    QVERIFY(holdProperty(feature, "level", 5));
    QVERIFY(holdProperty(feature, "state", 2));
    // The same widget opens a second page. The slider has to be looked up anew, as the old one
    // went with the first page.
    page.reset(m_qml.openPage(shown.get(), 340));
    slider = item(item(page.get(), QStringLiteral("levelSlider")), QStringLiteral("slider"));
    QTRY_VERIFY_WITH_TIMEOUT(!shown->property("active").toBool(), 30000);
    // The slider is disabled while the protection is off, even though the level is still shown.
    QVERIFY(!slider->isEnabled());
    page.reset();
    shown.reset();
    QVERIFY(holdProperty(feature, "state", stateBefore));
    QVERIFY(settle(monitor));
    events();
}

void TestKXWidgetsEyeCare::levelTextBesideHandle_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("module");
    QTest::addColumn<int>("level");

    // 10 and 1 are the ends of the night hours range, 5 the top of the low blue light one: the
    // places where the knob comes closest to a text at the slider's side.
    QTest::newRow("night hours at the top of the range: the knob at the right end")
        << QStringLiteral("LvNightProtectionWidget.qml") << QStringLiteral("nightProtection") << 10;
    QTest::newRow("night hours at the bottom of the range")
        << QStringLiteral("LvNightProtectionWidget.qml") << QStringLiteral("nightProtection") << 1;
    QTest::newRow("low blue light at the top of its range")
        << QStringLiteral("LvLowBlueLightWidget.qml") << QStringLiteral("lowBlueLight") << 5;
}

// A page's level is written where the slider's knob never covers it, at either end.
void TestKXWidgetsEyeCare::levelTextBesideHandle()
{
    QFETCH(QString, file);
    QFETCH(QString, module);
    QFETCH(int, level);

    LvMonitorModel *monitor = QmlHost::monitor(QStringLiteral("KX53N"));
    LvContext::instance()->setCurrentMonitorModel(monitor);
    QObject *feature = moduleOf(monitor, module);
    QVERIFY(feature);
    const QVariant levelBefore = feature->property("level");
    const QVariant stateBefore = feature->property("state");
    if (module == QLatin1String("nightProtection"))
        QVERIFY(holdProperty(feature, "state", 1)); // On
    // Comes after the switch above, since the night hours level can be set only while the
    // protection is on.
    QVERIFY(holdProperty(feature, "level", level));
    QVERIFY(settle(monitor));

    std::unique_ptr<QObject> shown = widget(file, monitor);
    QVERIFY(shown);
    std::unique_ptr<QQuickItem> page(m_qml.openPage(shown.get(), 340));
    QVERIFY(page);
    QQuickItem *block = item(page.get(), QStringLiteral("levelSlider"));
    QVERIFY(block);
    QQuickItem *slider = item(block, QStringLiteral("slider"));
    QVERIFY(slider);
    // Waits until the slider stands at the level, as the knob's place is measured next.
    QTRY_COMPARE_WITH_TIMEOUT(slider->property("value").toInt(), level, 30000);
    const auto *handle = slider->property("handle").value<QQuickItem *>();
    QVERIFY(handle && handle->isVisible());
    const QList<QQuickItem *> texts = textsReading(block, QString::number(level));
    // Exactly one text may read the level; a second one, such as a scale mark with the same
    // number, would leave open which of them to measure.
    QCOMPARE(texts.size(), 1);
    const QRectF knob = sceneRect(handle);
    const QRectF value = sceneRect(texts.constFirst());
    // The glyphs, not the text item's box: a right-aligned text may be wider than its digits.
    const qreal glyphs = texts.constFirst()->property("contentWidth").toReal();
    // Narrows the box to the part with digits: for a right-aligned box from 200 to 240 with 16
    // wide glyphs that is 224 to 240, otherwise 200 to 216. Other alignments are treated as left.
    const QRectF drawn
        = texts.constFirst()->property("horizontalAlignment").toInt() == Qt::AlignRight
        ? QRectF(value.right() - glyphs, value.top(), glyphs, value.height())
        : QRectF(value.left(), value.top(), glyphs, value.height());
    // Touching edges do not count as an overlap; the message carries both rectangles as x, y,
    // width and height.
    QVERIFY2(!drawn.intersects(knob),
        qPrintable(QStringLiteral("the level \"%1\" at %2,%3 %4x%5 lies under the knob at %6,%7 "
                                  "%8x%9")
                       .arg(level)
                       .arg(drawn.x())
                       .arg(drawn.y())
                       .arg(drawn.width())
                       .arg(drawn.height())
                       .arg(knob.x())
                       .arg(knob.y())
                       .arg(knob.width())
                       .arg(knob.height())));
    QVERIFY(m_qml.saveShot(page.get(), shotFolder(),
        QFileInfo(file).baseName() + QStringLiteral("_level_") + QString::number(level)));
    page.reset();
    shown.reset();

    // The level goes back before the state, while the protection is still on.
    QVERIFY(holdProperty(feature, "level", levelBefore));
    if (module == QLatin1String("nightProtection"))
        QVERIFY(holdProperty(feature, "state", stateBefore));
    QVERIFY(settle(monitor));
    events();
}

// Off, the page shows the level the monitor holds, changed there by its own buttons.
void TestKXWidgetsEyeCare::nightHoursLevelWhileOff()
{
    LvMonitorModel *monitor = QmlHost::monitor(QStringLiteral("KX53N"));
    LvContext::instance()->setCurrentMonitorModel(monitor);
    QObject *feature = moduleOf(monitor, QStringLiteral("nightProtection"));
    QVERIFY(feature);
    const QVariant stateBefore = feature->property("state");
    // Brought into the range 1 to 10, since this value is set again at the end and has to be one
    // the module can hold: a level of 0 is restored as 1.
    const int levelBefore = qBound(1, feature->property("level").toInt(), 10);
    QVERIFY(holdProperty(feature, "state", 2)); // Off
    QVERIFY(settle(monitor));
    // Another level than the present one, so that the page cannot show it by chance: 7, or 4 if 7
    // is what the module had.
    const int held = levelBefore == 7 ? 4 : 7;
    const std::shared_ptr<SimMonitor> sim
        = SimBackend::forFile(qEnvironmentVariable("LUMIVANE_MONITOR_SIM"))
              ->monitor(monitor->handler()->osMonitorID());
    QVERIFY(sim);
    // Set in the simulated monitor itself, past the module, as its own buttons would do. The
    // module has to find out by reading the monitor.
    sim->setValue(0xD0, held);

    std::unique_ptr<QObject> shown = widget(QStringLiteral("LvNightProtectionWidget.qml"), monitor);
    QVERIFY(shown);
    std::unique_ptr<QQuickItem> page(m_qml.openPage(shown.get(), 340));
    QVERIFY(page);
    QQuickItem *slider
        = item(item(page.get(), QStringLiteral("levelSlider")), QStringLiteral("slider"));
    QVERIFY(slider);
    // The new level gets here through the sync that runs while the widget is shown, hence the
    // wait.
    QTRY_COMPARE_WITH_TIMEOUT(slider->property("value").toInt(), held, 30000);
    QVERIFY(!slider->isEnabled());
    QCOMPARE(feature->property("level").toInt(), held);
    QVERIFY(
        m_qml.saveShot(page.get(), shotFolder(), QStringLiteral("LvNightProtectionWidget_off")));
    page.reset();
    shown.reset();

    QVERIFY(holdProperty(feature, "level", levelBefore));
    QVERIFY(holdProperty(feature, "state", stateBefore));
    QVERIFY(settle(monitor));
    events();
}

// The row's widget page open on its monitor, with the slider's group and handle.
void TestKXWidgetsEyeCare::openSliderPage(SliderPage &opened)
{
    // QFETCH reads the running test's current row, so it works in a helper too. The property and
    // the code are left for the tests to fetch.
    QFETCH(QString, model);
    QFETCH(QString, type);
    QFETCH(QString, module);
    QFETCH(QString, slider);
    opened.monitor = QmlHost::monitor(model);
    QVERIFY(opened.monitor);
    LvContext::instance()->setCurrentMonitorModel(opened.monitor);
    opened.feature = moduleOf(opened.monitor, module);
    QVERIFY(opened.feature);
    opened.sim = SimBackend::forFile(qEnvironmentVariable("LUMIVANE_MONITOR_SIM"))
                     ->monitor(opened.monitor->handler()->osMonitorID());
    QVERIFY(opened.sim);
    opened.shown = widget(type + u".qml", opened.monitor);
    QVERIFY(opened.shown);
    opened.page.reset(m_qml.openPage(opened.shown.get(), 340));
    QVERIFY(opened.page);
    opened.group = item(opened.page.get(), slider);
    QVERIFY2(opened.group, qPrintable(slider));
    opened.handle = item(opened.group, QStringLiteral("slider"));
    QVERIFY(opened.handle);
}

void TestKXWidgetsEyeCare::refusedLevel_data()
{
    // The two rows whose slider block has a "valueText" item, which refusedLevel looks up and
    // compares, must stay at the front of the table.
    addSliderRows(2);
}

// A level the monitor refuses is not left on the page: the handle and its number go back to the
// monitor's level.
void TestKXWidgetsEyeCare::refusedLevel()
{
    QFETCH(QString, type);
    QFETCH(QString, property);
    QFETCH(int, code);
    SliderPage opened;
    openSliderPage(opened);
    // A failed check inside openSliderPage returns from that helper alone, so the test asks here
    // before it uses pointers that may be null.
    if (QTest::currentTestFailed())
        return;
    LvMonitorModel *monitor = opened.monitor;
    QObject *feature = opened.feature;
    const std::shared_ptr<SimMonitor> &sim = opened.sim;
    std::unique_ptr<QObject> &shown = opened.shown;
    std::unique_ptr<QQuickItem> &page = opened.page;
    QQuickItem *group = opened.group;
    QQuickItem *handle = opened.handle;
    QQuickItem *label = item(group, QStringLiteral("valueText"));
    QVERIFY(handle && label);
    QVERIFY(handle->isEnabled());
    const int before = feature->property(property.toLatin1()).toInt();
    // The raw value on the monitor. It is compared with itself later, not with the property,
    // because 0xD9 serves two properties at once.
    const int onMonitor = sim->value(code);
    QCOMPARE(qRound(handle->property("value").toDouble()), before);
    // 3, or 1 if the module already holds 3, so that the drag is a real change.
    const int asked = before == 3 ? 1 : 3;

    sim->failNext(code, true, 1);
    QmlHost::dragSlider(handle, before, asked);
    // The drag leaves the handle at the asked value; it has to return by itself once the refusal
    // is known. Values are rounded because a slider works in doubles.
    QTRY_COMPARE(qRound(handle->property("value").toDouble()), before);
    QCOMPARE(label->property("text").toString(), QString::number(before));
    QCOMPARE(feature->property(property.toLatin1()).toInt(), before);
    QCOMPARE(sim->value(code), onMonitor);
    QVERIFY(m_qml.saveShot(page.get(), shotFolder(), type + u"_page_refused"));
    page.reset();
    shown.reset();
    QVERIFY(settle(monitor));
    events();
}

void TestKXWidgetsEyeCare::moveBackWhileWriting_data()
{
    // Here the picture contrast and the colour temperature are covered as well.
    addSliderRows(int(std::size(SliderRows)));
}

// A slider let go at a value and, while that write is still on the bus, back at the value the
// module holds: the monitor, the module and the page end where the user left it.
void TestKXWidgetsEyeCare::moveBackWhileWriting()
{
    QFETCH(QString, property);
    QFETCH(int, code);
    SliderPage opened;
    openSliderPage(opened);
    if (QTest::currentTestFailed())
        return;
    LvMonitorModel *monitor = opened.monitor;
    QObject *feature = opened.feature;
    const std::shared_ptr<SimMonitor> &sim = opened.sim;
    QQuickItem *handle = opened.handle;
    QVERIFY(handle->isEnabled());
    // Earlier writes have to be done before the hook goes in, as it stops the first successful
    // write of the code whoever sent it.
    QVERIFY(settle(monitor));
    const int before = feature->property(property.toLatin1()).toInt();
    const int onMonitor = sim->value(code);
    QCOMPARE(qRound(handle->property("value").toDouble()), before);
    const int asked = before == 3 ? 1 : 3;

    // The first write stays on the bus, landed on the monitor but not yet told to the module,
    // until the handle is back.
    QSemaphore onBus;
    QSemaphore go;
    // Atomic because the hook runs on the monitor's thread. It marks that the one write to be
    // stopped has come.
    std::atomic_bool held{false};
    // Stops the first write that succeeded; reads, refusals and later writes pass. onBus tells the
    // test that the monitor has the value, and the wait for `go` keeps the module from hearing of
    // it. The limit of 30 seconds frees the thread even if the test gives up.
    sim->setAccessHook(code, [&onBus, &go, &held](bool write, int, bool ok) {
        if (write && ok && !held.exchange(true)) {
            onBus.release();
            go.tryAcquire(1, 30000);
        }
    });
    // Runs on each way out, including a failed check. Releasing `go` first frees a write still
    // held; the hook then has to go because it refers to locals of this test. Declared after the
    // semaphores, the guard runs before they are destroyed.
    const auto unhook = qScopeGuard([&sim, &go, code] {
        go.release();
        sim->setAccessHook(code, {});
    });
    QmlHost::dragSlider(handle, before, asked);
    // Blocks the test's thread without handling events, so nothing can reach the module in the
    // meantime.
    QVERIFY(onBus.tryAcquire(1, 30000));
    // The monitor has the new value while the module still holds the old one. That gap is what
    // this test needs.
    QCOMPARE(feature->property(property.toLatin1()).toInt(), before);
    // Let go at the value the module still believes to be current. Comparing with the module alone
    // would find nothing to write and leave the monitor at the first value.
    QmlHost::dragSlider(handle, asked, before);
    go.release();
    QVERIFY(settle(monitor));

    QTRY_COMPARE(feature->property(property.toLatin1()).toInt(), before);
    // The raw value must be back where it started, which takes a second write after the one that
    // was held.
    QCOMPARE(sim->value(code), onMonitor);
    QTRY_COMPARE(qRound(handle->property("value").toDouble()), before);
    opened.page.reset();
    opened.shown.reset();
    QVERIFY(settle(monitor));
    events();
}

QTEST_MAIN(TestKXWidgetsEyeCare)
#include "tst_kxwidgets_eyecare.moc"
