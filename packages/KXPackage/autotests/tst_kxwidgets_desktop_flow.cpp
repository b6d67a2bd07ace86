// The series package's flow widget, its notice and its settings section, with the program's flow
// and focus dialogs, in the program's engine on a real X server: the real plug-in, the series'
// simulated monitors with flows switched on, the wire of the KX53N traced, the program's popup
// controller; any QML warning a failure. A picture of each widget, notice, section and dialog is
// saved as <TypeName>.png beside the test.
#include "kxwidgettesting.h"
#include "lvactioninterface.h"
#include "lvcontext.h"
#include "lvflowaction.h"
#include "lvfocusaction.h"
#include "lvmodelmoduleinterface.h"
#include "lvmonitormodel.h"
#include "qmlhosttesting.h"
#include "sim/simbackend.h"
#include "sim/simmonitor.h"
#include "vcpchannel.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSequentialIterable>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The key by which the simulated backend knows the monitor under test. The channel and the stored
// values are looked up by it, while the model is found by the name "KX53N".
const QString kx53n = u"DP-2"_s;
// Control codes as the wire carries them. The trace helper prints them in hex, so the tests look
// for "w10=" and "w62=".
constexpr int Brightness = 0x10;
constexpr int Volume = 0x62;

// The simulation file is named by an environment variable read at each call, so the variable must
// be set by then; initTestCase() first calls this after the engine has started.
QSharedPointer<SimBackend> simBackend()
{
    return SimBackend::forFile(qEnvironmentVariable("LUMIVANE_MONITOR_SIM"));
}

// Modules are read as properties of the monitor model. A null monitor, or a property that holds no
// object, gives null, so callers check the result before using it.
QObject *moduleOf(LvMonitorModel *monitor, const char *name)
{
    return monitor ? monitor->property(name).value<QObject *>() : nullptr;
}

// The objects of a list property (QList<LvFlowInfo *>, QList<TimePeriod *>).
QList<QObject *> objectsOf(QObject *object, const char *property)
{
    QList<QObject *> out;
    const QVariant list = object->property(property);
    // The iterable walks a list without knowing its element type, which lets one helper read lists
    // of different object pointers.
    const auto iterable = list.value<QSequentialIterable>();
    for (const QVariant &entry : iterable)
        out << entry.value<QObject *>();
    return out;
}

QList<QObject *> flowsOf(QObject *flow)
{
    return objectsOf(flow, "modeList");
}

// The first flow with exactly this name, or null. Tests also poll it to see a new flow arrive, so
// null is an ordinary answer.
QObject *flowNamed(QObject *flow, const QString &name)
{
    const QList<QObject *> flows = flowsOf(flow);
    for (QObject *entry : flows) {
        if (entry->property("name").toString() == name)
            return entry;
    }
    return nullptr;
}

QString flowId(QObject *flowInfo)
{
    return flowInfo ? flowInfo->property("id").toString() : QString();
}

// Seven repeat entries, Sunday first, from "0100000" (Monday only).
QVariantList days(const QString &pattern)
{
    // The position is the day and only '1' sets it: "0000011" gives Friday and Saturday. The
    // length is not checked, so a pattern needs its seven characters.
    QVariantList out;
    for (QChar c : pattern)
        out.append(c == u'1');
    return out;
}

// Emits the control's signal through the meta-object, with no mouse event. The position,
// visibility and enabled state of the control play no part, so tests that care check those
// separately. False for a null control or an unknown signal.
bool press(QObject *control, const char *signal = "clicked")
{
    return control && QMetaObject::invokeMethod(control, signal);
}

// Null as long as the loader has made nothing, or when its item is not a window. Tests ask again
// after a dialog is reopened and do not rely on the earlier pointer.
QQuickWindow *loaded(QObject *loader)
{
    return loader ? qobject_cast<QQuickWindow *>(loader->property("item").value<QObject *>())
                  : nullptr;
}

// Looks once and does not wait. A QQuickWindow argument picks the overload below instead, as the
// closer match, and that one does wait.
QQuickItem *item(QObject *root, const QString &name)
{
    return QmlHost::findItem(root, name);
}

// A window's content is made once the window shows, a turn after it was asked to.
QQuickItem *item(QQuickWindow *window, const QString &name)
{
    // `found` carries the answer out of the lambda, so the result of the wait itself can be
    // dropped. It stays null for a null window or when 30 seconds pass without the item.
    QQuickItem *found = nullptr;
    if (window)
        (void)QTest::qWaitFor(
            [&] { return (found = QmlHost::findItem(window->contentItem(), name)) != nullptr; },
            30000);
    return found;
}

// For items that must not be there: no wait.
QQuickItem *itemNow(QQuickWindow *window, const QString &name)
{
    // An absent item proves something only once the window has its content, so callers first wait
    // with item() for another item of the same window.
    return window ? QmlHost::findItem(window->contentItem(), name) : nullptr;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and all of them work on one monitor model
// and one list of flows. What a test adds or renames stays for the next: flowEndToEnd() leaves
// "Standup" behind, flowName() leaves its new names, and removeFlows() takes the list down to one
// flow, so it has to stay last. Names such as "Work", "Game" and "Movie" must survive until then.
class TestKXWidgetsDesktopFlow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void flowWidget();
    void noticeAtStart_data();
    void noticeAtStart();
    void flowEndToEnd();
    void scheduleText_data();
    void scheduleText();
    void flowName_data();
    void flowName();
    void scheduleDialog();
    void focusActions();
    void removeFlows();

private:
    QString shotFolder() const { return QCoreApplication::applicationDirPath(); }
    // False for a null window, for one that is not exposed in time and for a picture that cannot
    // be written, so a missing picture fails the test.
    bool saveWindow(QQuickWindow *window, const QString &name) const;
    // The writes on the KX53N's wire since the last call, as "w10=40".
    QStringList writes();
    // Waits for a write on the wire starting with `prefix` ("w62="); the writes seen.
    QStringList waitForWrite(const QString &prefix);
    // The loaders are found by object name below the popup controller; null if there is none of
    // that name.
    QObject *popupLoader(const char *name) const
    {
        return m_controller->findChild<QObject *>(QString::fromLatin1(name));
    }
    // The caller owns the section; the tests hold it in a unique_ptr so that it is gone before the
    // next test starts.
    QObject *makeSection();
    // The section's block of the flow, by its shown name.
    QQuickItem *flowBlock(QObject *section, const QString &name) const;
    bool setVolume(int value);

    // Runs the engine that the models, the widgets and the dialogs live in. It is stopped in
    // cleanupTestCase(), after the objects made here have gone.
    QmlHost m_qml;
    QTemporaryDir m_folder;
    // A small QML object that only hands out the popup controller. The pointer below is what it
    // handed out and is not owned here.
    std::unique_ptr<QObject> m_controllerRef;
    QObject *m_controller = nullptr;
    // Both the model and its flow module are borrowed from the running program, set once in
    // initTestCase() and shared by every test.
    LvMonitorModel *m_kx = nullptr;
    QObject *m_flow = nullptr;
    // The traced wire. Tracing starts at the end of initTestCase(), so writes made during start-up
    // are not in it.
    QSharedPointer<VcpChannel> m_channel;
};

void TestKXWidgetsDesktopFlow::initTestCase()
{
    // The file with the flow switch goes into this folder, so nothing below can work without it.
    QVERIFY(m_folder.isValid());
    // Flows are off on this platform as shipped; the models read the switch when they are made.
    QVERIFY(m_qml.start(LV_KX_TEST_DATA "/kx_sim.json", 7, [this] {
        return loadEnvironmentOptions(
            m_folder.filePath(u"switches.env"_s), {{"using.flow", "true"}});
    }));
    LvContext::instance()->setWindow(m_qml.host());
    m_kx = QmlHost::monitor(u"KX53N"_s);
    QVERIFY(m_kx);
    m_flow = moduleOf(m_kx, "flow");
    QVERIFY(m_flow);
    QVERIFY(m_flow->property("flowEnabled").toBool());
    // A first start: the five default flows.
    QTRY_COMPARE(flowsOf(m_flow).size(), 5);

    // The controller is a QML singleton. A tiny object imports its module and exposes it as a
    // property, from which C++ can take the pointer.
    m_controllerRef.reset(m_qml.make(
        "import QtQuick\nimport Lumivane.Popups\nQtObject { readonly property var controller: "
        "LvPopupController }\n",
        QUrl(u"qrc:/flowtest/controller.qml"_s), {{u"parent"_s, QVariant()}}));
    QVERIFY(m_controllerRef);
    m_controller = m_controllerRef->property("controller").value<QObject *>();
    QVERIFY(m_controller);

    m_channel = simBackend()->channel(kx53n);
    QVERIFY(m_channel);
    // writes() and waitForWrite() read this trace, and would see nothing if it were off.
    m_channel->setTraceEnabled(true);
}

// Runs before every data row as well. It switches flows and notices back on, since flowWidget()
// leaves the first off and a row of noticeAtStart() the second. Old warnings are dropped so that
// each row answers only for its own.
void TestKXWidgetsDesktopFlow::init()
{
    m_qml.clearWarnings();
    LvContext::instance()->setCurrentMonitorModel(m_kx);
    QVERIFY(m_flow->setProperty("state", true));
    QVERIFY(m_flow->setProperty("notify", true));
}

// Runs after a failed test too, so a dialog left open half way or a flow left active does not
// reach the next one. The warnings are judged last, so those raised while the dialogs close count
// as well.
void TestKXWidgetsDesktopFlow::cleanup()
{
    // No dialog stays open into the next test.
    for (const char *name : {"flowNameLoader", "flowScheduleLoader", "flowActionSelectionLoader",
             "focusActionSelectionLoader", "flowActionLoader", "focusActionLoader"}) {
        // A dialog the test never opened has no window here and is passed over.
        if (QQuickWindow *window = loaded(popupLoader(name)))
            window->close();
    }
    m_flow->setProperty("state", true);
    QMetaObject::invokeMethod(m_flow, "clearActiveFlow");
    QVERIFY(m_qml.takeWarnings());
}

void TestKXWidgetsDesktopFlow::cleanupTestCase()
{
    // The object goes first, while the engine it was made in is still running.
    m_controllerRef.reset();
    m_qml.stop();
}

bool TestKXWidgetsDesktopFlow::saveWindow(QQuickWindow *window, const QString &name) const
{
    if (!window || !QTest::qWaitForWindowExposed(window))
        return false;
    // Lets changes that are still queued reach the window before the picture is taken.
    QCoreApplication::processEvents();
    return window->grabWindow().save(shotFolder() + u'/' + name + u".png");
}

// Reads the trace and then empties it, so an entry is returned once. Tests also call it for that
// effect alone, to forget earlier traffic before the step they measure.
QStringList TestKXWidgetsDesktopFlow::writes()
{
    QStringList out;
    const QList<VcpChannel::TraceEntry> trace = m_channel->trace();
    for (const VcpChannel::TraceEntry &e : trace) {
        // Reads and failed writes are left out. The code is two hex digits and the value is
        // decimal: code 0x62 with value 23 becomes "w62=23".
        if (e.write && e.ok)
            out << u"w%1=%2"_s.arg(e.code, 2, 16, QLatin1Char('0')).arg(e.value);
    }
    m_channel->clearTrace();
    return out;
}

QStringList TestKXWidgetsDesktopFlow::waitForWrite(const QString &prefix)
{
    QStringList seen;
    // The caller checks what was seen.
    (void)QTest::qWaitFor(
        [&] {
            // writes() empties the trace at each turn, so the entries are gathered here; otherwise
            // those of earlier turns would be lost. After 30 seconds without a match the list is
            // returned all the same, which lets the caller print what did come.
            seen += writes();
            return std::any_of(seen.cbegin(), seen.cend(),
                [&prefix](const QString &entry) { return entry.startsWith(prefix); });
        },
        30000);
    return seen;
}

QObject *TestKXWidgetsDesktopFlow::makeSection()
{
    return m_qml.make(QUrl(u"qrc:///KXPackage/qml/KXPackage/Settings/Advanced/SectionFlow.qml"_s),
        {{u"monitor"_s, QVariant::fromValue(m_kx)}, {u"width"_s, 600}});
}

// The blocks are named by index, so they are tried in turn and told apart by the name they show. A
// missing index is skipped and does not end the search; from index 20 on nothing is looked at, so
// the list of flows must stay shorter than that.
QQuickItem *TestKXWidgetsDesktopFlow::flowBlock(QObject *section, const QString &name) const
{
    for (int i = 0; i < 20; ++i) {
        QQuickItem *block = item(section, u"flowBlock_%1"_s.arg(i));
        if (!block)
            continue;
        QQuickItem *title = item(block, u"flowName"_s);
        if (title && title->property("text").toString() == name)
            return block;
    }
    return nullptr;
}

// Sets the volume through the module and returns once the simulated monitor holds it, so the next
// step starts from a settled value. The write also lands in the trace.
bool TestKXWidgetsDesktopFlow::setVolume(int value)
{
    QObject *volume = moduleOf(m_kx, "volume");
    if (!volume || !volume->setProperty("displayVolume", value))
        return false;
    return QTest::qWaitFor(
        [value] { return simBackend()->monitor(kx53n)->value(Volume) == value; }, 30000);
}

void TestKXWidgetsDesktopFlow::flowWidget()
{
    // "Work" sets the brightness.
    QObject *work = flowNamed(m_flow, u"Work"_s);
    QVERIFY(work);
    QObject *picture = moduleOf(m_kx, "brightness");
    // Takes a value the monitor does not have yet, 60 if it shows 40 and 40 otherwise, so that the
    // flow has something to change.
    const int brightness = picture->property("displayBrightness").toInt() == 40 ? 60 : 40;
    QVERIFY(QMetaObject::invokeMethod(picture, "registerFlowAction", Q_ARG(bool, true),
        Q_ARG(QString, flowId(work)),
        Q_ARG(QVariantMap, (QVariantMap{{u"displayBrightness"_s, brightness}}))));
    QVERIFY(m_kx->flowAction(flowId(work), LvActionInterface::Brightness));

    std::unique_ptr<QObject> widget(m_qml.widget(u"LvFlowWidget.qml"_s, m_kx));
    QVERIFY(widget);
    QVERIFY(widget->property("functionSupported").toBool());
    QCOMPARE(widget->property("text").toString(), u"FloW"_s);
    QVERIFY(widget->property("active").toBool());
    QVERIFY(
        m_qml.saveShot(qobject_cast<QQuickItem *>(widget.get()), shotFolder(), u"LvFlowWidget"_s));

    // Declared after the widget it belongs to, so it is destroyed before it.
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QVERIFY(page);
    // The rows are named by the flow's place in the module's list.
    const int index = flowsOf(m_flow).indexOf(work);
    QQuickItem *row = item(page.get(), u"flowRow_%1"_s.arg(index));
    QVERIFY(row);
    // Forgets the traffic so far, so what is seen below comes from the click.
    writes();
    QVERIFY(press(row));
    QTRY_COMPARE(m_flow->property("activeFlow").value<QObject *>(), work);
    QCOMPARE(m_flow->property("manualFlow").value<QObject *>(), work);
    const QStringList seen = waitForWrite(u"w10="_s);
    // The value expected on the wire is the one the simulated monitor now holds.
    QVERIFY2(seen.contains(u"w10=%1"_s.arg(simBackend()->monitor(kx53n)->value(Brightness))),
        qPrintable(seen.join(u' ')));
    QTRY_COMPARE(widget->property("infoContext").toString(), u"Activated: Work"_s);
    QTRY_VERIFY(item(row, u"manualMark"_s)->isVisible());
    QVERIFY(m_qml.saveShot(page.get(), shotFolder(), u"LvFlowWidget_page"_s));

    // A click on the active flow ends it, and its notice with it.
    QQuickWindow *notice = loaded(widget->findChild<QObject *>(u"flowNotifyLoader"_s));
    QVERIFY(notice);
    QTRY_VERIFY(notice->isVisible());
    QVERIFY(press(row));
    // With no flow active the property still holds an object, one with an empty name. The name is
    // compared for that reason, not the pointer with null.
    QTRY_COMPARE(
        m_flow->property("activeFlow").value<QObject *>()->property("name").toString(), QString());
    QTRY_VERIFY(!notice->isVisible());
    QVERIFY(!item(row, u"manualMark"_s)->isVisible());

    // Switched off, the widget says so.
    QQuickItem *flowSwitch = item(page.get(), u"flowSwitch"_s);
    QVERIFY(flowSwitch);
    // Emitting the signal does not flip the switch, so the new position is set first and the
    // handler is then told.
    QVERIFY(flowSwitch->setProperty("checked", false));
    QVERIFY(press(flowSwitch, "toggled"));
    QTRY_VERIFY(!m_flow->property("state").toBool());
    QCOMPARE(widget->property("infoContext").toString(), u"None"_s);
    QVERIFY(!widget->property("active").toBool());

    // "FloW Setting": the settings window at the Advanced page.
    QQuickItem *link = item(page.get(), u"flowSettingLink"_s);
    QVERIFY(link);
    // A real mouse click this time, so the link must lie where its geometry says in the host
    // window. Its centre is mapped to scene coordinates, which are those of the window.
    QTest::mouseClick(m_qml.host(), Qt::LeftButton, {},
        link->mapToScene(QPointF(link->width() / 2, link->height() / 2)).toPoint());
    const QByteArray settings = "import QtQuick\nimport Lumivane.Settings";
    QTRY_VERIFY(m_qml.evaluate(settings, "LvSettings.visible").toBool());
    QCOMPARE(m_qml.evaluate(settings, "LvSettings.currentPage").toInt(), 1);
    m_qml.evaluate(settings, "LvSettings.close()");
    QTRY_VERIFY(!m_qml.evaluate(settings, "LvSettings.visible").toBool());
    // The flow outlives this test, so the brightness action is taken off "Work" again.
    QVERIFY(
        QMetaObject::invokeMethod(picture, "unregisterFlowAction", Q_ARG(QString, flowId(work))));
}

void TestKXWidgetsDesktopFlow::noticeAtStart_data()
{
    QTest::addColumn<bool>("notify");
    QTest::newRow("notices wanted: one notice") << true;
    QTest::newRow("notices off: none, the flag still taken back") << false;
}

// Makes a flow active and raises the flag before the widget exists, as the widget looks at both
// when it is made. The flag is compared without waiting: it must be down by the time the widget is
// returned.
void TestKXWidgetsDesktopFlow::noticeAtStart()
{
    QFETCH(bool, notify);
    QObject *game = flowNamed(m_flow, u"Game"_s);
    QVERIFY(m_flow->setProperty("manualFlow", QVariant::fromValue(game)));
    QVERIFY(QMetaObject::invokeMethod(m_flow, "executeManualFlow"));
    QTRY_COMPARE(m_flow->property("activeFlow").value<QObject *>(), game);
    QVERIFY(m_flow->setProperty("notify", notify));
    QVERIFY(m_flow->setProperty("initialNotify", true));

    std::unique_ptr<QObject> widget(m_qml.widget(u"LvFlowWidget.qml"_s, m_kx));
    QVERIFY(widget);
    QVERIFY(!m_flow->property("initialNotify").toBool());
    QQuickWindow *notice = loaded(widget->findChild<QObject *>(u"flowNotifyLoader"_s));
    // Without notices the loader may have no window at all or a hidden one; either is right.
    if (!notify) {
        QVERIFY(!notice || !notice->isVisible());
        return;
    }
    QVERIFY(notice);
    QTRY_VERIFY(notice->isVisible());
    QCOMPARE(notice->property("flowName").toString(), u"Game"_s);
}

void TestKXWidgetsDesktopFlow::flowEndToEnd()
{
    std::unique_ptr<QObject> section(makeSection());
    QVERIFY(section);
    // The content of the section arrives after the section itself, and the button is looked up
    // without waiting.
    QTRY_VERIFY(section->property("content").value<QObject *>());

    // A new flow, named in the dialog.
    QVERIFY(press(item(section.get(), u"addFlowButton"_s)));
    QQuickWindow *nameDialog = loaded(popupLoader("flowNameLoader"));
    QVERIFY(nameDialog);
    QTRY_VERIFY(nameDialog->isVisible());
    QQuickItem *field = item(nameDialog, u"flowNameField"_s);
    QVERIFY(field);
    QVERIFY(field->setProperty("text", u"Standup"_s));
    QVERIFY(saveWindow(nameDialog, u"LvPopupFlowName"_s));
    QVERIFY(press(item(nameDialog, u"doneButton"_s)));
    QTRY_VERIFY(flowNamed(m_flow, u"Standup"_s));
    QObject *standup = flowNamed(m_flow, u"Standup"_s);
    // Actions are stored under the id, not under the name; the model is asked with it below.
    const QString id = flowId(standup);
    QTRY_VERIFY(!nameDialog->isVisible());
    QQuickItem *block = nullptr;
    QTRY_VERIFY((block = flowBlock(section.get(), u"Standup"_s)));

    // Mondays from 09:00 to 17:00.
    QVERIFY(press(item(block, u"addScheduleButton"_s), "activated"));
    QQuickWindow *schedule = loaded(popupLoader("flowScheduleLoader"));
    QVERIFY(schedule);
    QTRY_VERIFY(schedule->isVisible());
    // Shown: its values are loaded.
    QVERIFY(item(schedule, u"doneButton"_s));
    QVERIFY(schedule->setProperty("startHour", 9));
    QVERIFY(schedule->setProperty("endHour", 17));
    QQuickItem *dayRow = item(schedule, u"repeatDays"_s);
    QVERIFY(dayRow);
    // Days count from Sunday as 0, so 1 is Monday.
    QVERIFY(QMetaObject::invokeMethod(dayRow, "toggle", Q_ARG(int, 1)));
    QVERIFY(saveWindow(schedule, u"LvPopupFlowSchedule"_s));
    QVERIFY(press(item(schedule, u"doneButton"_s)));
    QTRY_VERIFY(!schedule->isVisible());
    QTRY_COMPARE(
        item(block, u"scheduleText"_s)->property("text").toString(), u"09:00-17:00 / Mon"_s);

    // A volume action: chosen in the selection, edited in the audio widgets' popup.
    QVERIFY(setVolume(40));
    QVERIFY(press(item(block, u"addActionButton"_s), "activated"));
    QQuickWindow *selection = loaded(popupLoader("flowActionSelectionLoader"));
    QVERIFY(selection);
    QTRY_VERIFY(selection->isVisible());
    // The entries are named by the number of the action. Waiting for this one also makes sure the
    // content is there before the picture is taken.
    QTRY_VERIFY(item(selection, u"actionTitle_%1"_s.arg(LvActionInterface::Volume)));
    QVERIFY(saveWindow(selection, u"LvPopupFlowActionSelection"_s));
    QVERIFY(press(item(selection, u"actionTitle_%1"_s.arg(LvActionInterface::Volume))));
    QTRY_VERIFY(!selection->isVisible());
    QQuickWindow *editor = loaded(popupLoader("flowActionLoader"));
    QVERIFY(editor);
    // The engine adds a suffix of its own to the class name of a QML type, so only the beginning
    // is compared.
    QVERIFY(QByteArray(editor->metaObject()->className()).startsWith("LvPopupVolumeAction"));
    QTRY_VERIFY(editor->isVisible());
    // The editor works on the live monitor: the volume is changed there, and "Done" stores the
    // value it has at that moment, here 23.
    QVERIFY(setVolume(23));
    QVERIFY(press(item(editor, u"doneButton"_s)));
    QTRY_VERIFY(!editor->isVisible());
    LvFlowAction *action = m_kx->flowAction(id, LvActionInterface::Volume);
    QVERIFY(action);
    QVERIFY(action->isActive());
    QCOMPARE(action->actionProperty(u"displayVolume"_s).toInt(), 23);
    QTRY_VERIFY(item(block, u"actionName_%1"_s.arg(LvActionInterface::Volume)));
    QCOMPARE(
        item(block, u"actionName_%1"_s.arg(LvActionInterface::Volume))->property("text").toString(),
        u"Audio"_s);
    QVERIFY(
        m_qml.saveShot(qobject_cast<QQuickItem *>(section.get()), shotFolder(), u"SectionFlow"_s));

    // The selection no longer offers the volume.
    QVERIFY(press(item(block, u"addActionButton"_s), "activated"));
    QTRY_VERIFY(selection = loaded(popupLoader("flowActionSelectionLoader")));
    QTRY_VERIFY(selection->isVisible());
    // Waits until the content is there, without which the missing volume on the next line would
    // prove nothing.
    QVERIFY(item(selection, u"actionTitle_%1"_s.arg(LvActionInterface::Brightness)));
    QVERIFY(!itemNow(selection, u"actionTitle_%1"_s.arg(LvActionInterface::Volume)));
    QVERIFY(press(item(selection, u"cancelButton"_s)));
    QTRY_VERIFY(!selection->isVisible());

    // Picked in the widget: the volume goes to 23 and the notice tells, until its time is up. On
    // a Monday in working hours the schedule made it active already: it starts from none.
    QVERIFY(QMetaObject::invokeMethod(m_flow, "clearActiveFlow"));
    QTRY_COMPARE(
        m_flow->property("activeFlow").value<QObject *>()->property("name").toString(), QString());
    // Moves the volume away from 23 so that the flow has to write it, and the next line empties
    // the trace. The editor's own write of 23 would otherwise pass for the flow's.
    QVERIFY(setVolume(30));
    writes();
    std::unique_ptr<QObject> widget(m_qml.widget(u"LvFlowWidget.qml"_s, m_kx));
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QVERIFY(page);
    QQuickItem *row = item(page.get(), u"flowRow_%1"_s.arg(flowsOf(m_flow).indexOf(standup)));
    QVERIFY(press(row));
    QTRY_COMPARE(m_flow->property("activeFlow").value<QObject *>(), standup);
    const QStringList seen = waitForWrite(u"w62="_s);
    QVERIFY2(seen.contains(u"w62=23"_s), qPrintable(seen.join(u' ')));
    QCOMPARE(simBackend()->monitor(kx53n)->value(Volume), 23);

    QQuickWindow *notice = loaded(widget->findChild<QObject *>(u"flowNotifyLoader"_s));
    QVERIFY(notice);
    QTRY_VERIFY(notice->isVisible());
    QCOMPARE(notice->property("flowName").toString(), u"Standup"_s);
    QVERIFY(saveWindow(notice, u"LvPopupFlowNotify"_s));
    // The monitor shows on no screen here: the primary one, centred, 9/10 of the free height down.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // On a 1920 by 1080 screen at the origin, a notice of 400 by 100 stands at x = (1920 - 400) /
    // 2 = 760 and y = (1080 - 100) * 9 / 10 = 882. One wider than the screen starts at its left
    // edge.
    QTRY_COMPARE(notice->x(), screen.x() + qMax(0, (screen.width() - notice->width()) / 2));
    QTRY_COMPARE(notice->y(), screen.y() + (screen.height() - notice->height()) * 9 / 10);
    auto *timer = notice->findChild<QObject *>(u"closeTimer"_s);
    QVERIFY(timer);
    QCOMPARE(timer->property("interval").toInt(), 3000);
    QVERIFY(timer->property("running").toBool());
    QVERIFY(notice->isVisible());
    // Its time is up.
    QVERIFY(QMetaObject::invokeMethod(timer, "triggered"));
    QTRY_VERIFY(!notice->isVisible());
}

void TestKXWidgetsDesktopFlow::scheduleText_data()
{
    QTest::addColumn<QTime>("start");
    QTest::addColumn<QTime>("end");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("text");
    QTest::newRow("no day: the times alone")
        << QTime(8, 30) << QTime(12, 0) << u"0000000"_s << u"08:30-12:00"_s;
    QTest::newRow("all seven days: every day")
        << QTime(9, 0) << QTime(17, 0) << u"1111111"_s << u"09:00-17:00 / Every day"_s;
    QTest::newRow("Sunday and Saturday: weekends")
        << QTime(10, 0) << QTime(11, 0) << u"1000001"_s << u"10:00-11:00 / Weekends"_s;
    QTest::newRow("Monday and Saturday: their short names")
        << QTime(10, 0) << QTime(11, 0) << u"0100001"_s << u"10:00-11:00 / Mon, Sat"_s;
    QTest::newRow("Sunday, Monday and Saturday: names, Sunday first")
        << QTime(10, 0) << QTime(11, 0) << u"1100001"_s << u"10:00-11:00 / Sun, Mon, Sat"_s;
    // An end before the start is allowed and shown as it is, and only the day given is named:
    // 22:00 to 06:05 stays "Fri".
    QTest::newRow("past midnight on Fridays")
        << QTime(22, 0) << QTime(6, 5) << u"0000010"_s << u"22:00-06:05 / Fri"_s;
}

void TestKXWidgetsDesktopFlow::scheduleText()
{
    QFETCH(QTime, start);
    QFETCH(QTime, end);
    QFETCH(QString, repeat);
    QFETCH(QString, text);
    QObject *focusMax = flowNamed(m_flow, u"Focus Max"_s);
    QVERIFY(focusMax);
    std::unique_ptr<QObject> section(makeSection());
    QVERIFY(section);
    QQuickItem *block = nullptr;
    QTRY_VERIFY((block = flowBlock(section.get(), u"Focus Max"_s)));
    // The row starts from a flow without a period, so the text found later can only be that of the
    // period added here.
    QVERIFY(!item(block, u"scheduleText"_s));
    QVERIFY(QMetaObject::invokeMethod(focusMax, "appendFlowTimePeriodList", Q_ARG(QTime, start),
        Q_ARG(QTime, end), Q_ARG(QVariantList, days(repeat))));
    QTRY_VERIFY(item(block, u"scheduleText"_s));
    QCOMPARE(item(block, u"scheduleText"_s)->property("text").toString(), text);
    // The flow had no other period, so this one is at index 0. Removing it gives the next row the
    // clean start it checks for.
    QVERIFY(QMetaObject::invokeMethod(focusMax, "removeFlowTimePeriodList", Q_ARG(int, 0)));
    QTRY_VERIFY(!item(block, u"scheduleText"_s));
}

// An empty `renamed` means a new flow, and an empty `stored` means the name is refused. The hint
// belongs to names already taken: a blank one is refused without it. The rows share one list, so
// "Lunch", "Presentation" and "Colours" remain after theirs.
void TestKXWidgetsDesktopFlow::flowName_data()
{
    QTest::addColumn<QString>("renamed");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("takenHint");
    QTest::newRow("new, blank: refused") << QString() << u"   "_s << QString() << false;
    QTest::newRow("new, the name of another flow: refused with the hint")
        << QString() << u"Movie"_s << QString() << true;
    QTest::newRow("new: added") << QString() << u"Lunch"_s << u"Lunch"_s << false;
    QTest::newRow("new, 13 characters: cut to 12")
        << QString() << u"Presentation1"_s << u"Presentation"_s << false;
    QTest::newRow("rename: the flow takes the name")
        << u"True Color"_s << u"Colours"_s << u"Colours"_s << false;
    QTest::newRow("rename to its own name: kept") << u"Game"_s << u"Game"_s << u"Game"_s << false;
    QTest::newRow("rename to the name of another flow: refused with the hint")
        << u"Movie"_s << u"Work"_s << QString() << true;
}

void TestKXWidgetsDesktopFlow::flowName()
{
    QFETCH(QString, renamed);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(bool, takenHint);
    // Taken fresh in each row, since the rows before may have changed the list.
    const QStringList before = [this] {
        QStringList names;
        for (QObject *entry : flowsOf(m_flow))
            names << entry->property("name").toString();
        return names;
    }();
    QObject *target = renamed.isEmpty() ? nullptr : flowNamed(m_flow, renamed);
    if (target) {
        QVERIFY(QMetaObject::invokeMethod(m_controller, "openFlowRename",
            Q_ARG(QVariant, QVariant::fromValue(m_kx)), Q_ARG(QString, flowId(target)),
            Q_ARG(QString, renamed)));
    } else {
        // Also reached when the flow to rename is not found; the check then fails the row and
        // keeps it from testing "Add FloW" by mistake.
        QVERIFY(renamed.isEmpty());
        QVERIFY(QMetaObject::invokeMethod(
            m_controller, "openFlowAddName", Q_ARG(QVariant, QVariant::fromValue(m_kx))));
    }
    QQuickWindow *dialog = loaded(popupLoader("flowNameLoader"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->property("title").toString(), target ? u"Rename"_s : u"Add FloW"_s);
    QQuickItem *field = item(dialog, u"flowNameField"_s);
    QVERIFY(field);
    QCOMPARE(field->property("text").toString(), renamed);
    QVERIFY(field->setProperty("text", typed));
    QCOMPARE(item(dialog, u"nameTakenText"_s)->isVisible(), takenHint);
    // press() emits the click whatever the state of the button, so a refused name is really tried
    // here.
    QVERIFY(press(item(dialog, u"doneButton"_s)));

    QStringList after;
    for (QObject *entry : flowsOf(m_flow))
        after << entry->property("name").toString();
    if (stored.isEmpty()) {
        // Refused: the dialog stays and nothing changed.
        QVERIFY(dialog->isVisible());
        QCOMPARE(after, before);
        return;
    }
    QTRY_VERIFY(!dialog->isVisible());
    // A renamed flow keeps its place in the list and a new one goes to the end, so the order is
    // compared along with the names.
    QStringList expected = before;
    if (target)
        expected[before.indexOf(renamed)] = stored;
    else
        expected << stored;
    QCOMPARE(after, expected);
}

void TestKXWidgetsDesktopFlow::scheduleDialog()
{
    QObject *movie = flowNamed(m_flow, u"Movie"_s);
    QVERIFY(movie);
    QVERIFY(QMetaObject::invokeMethod(movie, "appendFlowTimePeriodList", Q_ARG(QTime, QTime(20, 0)),
        Q_ARG(QTime, QTime(23, 30)), Q_ARG(QVariantList, days(u"0000011"_s))));
    // Reads the list anew at each call, so it shows the state after each step.
    const auto periods = [movie] { return objectsOf(movie, "flowTimePeriodList"); };
    QCOMPARE(periods().size(), 1);
    std::unique_ptr<QObject> section(makeSection());
    QQuickItem *block = nullptr;
    QTRY_VERIFY((block = flowBlock(section.get(), u"Movie"_s)));

    // An existing period opens with its values; an end equal to the start cannot be done.
    QTRY_VERIFY(item(block, u"scheduleText"_s));
    QVERIFY(press(item(block, u"scheduleText"_s), "activated"));
    QQuickWindow *dialog = loaded(popupLoader("flowScheduleLoader"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    QTRY_COMPARE(dialog->property("startHour").toInt(), 20);
    QCOMPARE(dialog->property("endHour").toInt(), 23);
    QCOMPARE(dialog->property("endMinute").toInt(), 30);
    QQuickItem *done = item(dialog, u"doneButton"_s);
    QVERIFY(done->isEnabled());
    // The start is 20:00. With the hour alone changed the end would be 20:30, still a valid one;
    // only with the minute at 0 as well are the two equal.
    QVERIFY(dialog->setProperty("endHour", 20));
    QVERIFY(dialog->setProperty("endMinute", 0));
    QVERIFY(!done->isEnabled());
    QVERIFY(dialog->setProperty("endHour", 22));
    QVERIFY(done->isEnabled());
    QVERIFY(press(done));
    QTRY_VERIFY(!dialog->isVisible());
    // Still one period: "Done" changed the opened one and did not add another.
    QCOMPARE(periods().size(), 1);
    QTRY_COMPARE(
        item(block, u"scheduleText"_s)->property("text").toString(), u"20:00-22:00 / Fri, Sat"_s);

    // A new period starts at 00:00 to 00:00, which cannot be done; "Cancel" adds nothing.
    QVERIFY(press(item(block, u"addScheduleButton"_s), "activated"));
    // The dialog is fetched again inside the wait, as the loader may have no window at first.
    QTRY_VERIFY((dialog = loaded(popupLoader("flowScheduleLoader"))) && dialog->isVisible());
    QTRY_COMPARE(dialog->property("startHour").toInt(), 0);
    QCOMPARE(dialog->property("endHour").toInt(), 0);
    // The content comes a turn after the window, so the button is awaited before its state is
    // read.
    QTRY_VERIFY(item(dialog, u"doneButton"_s));
    QVERIFY(!item(dialog, u"doneButton"_s)->isEnabled());
    QVERIFY(press(item(dialog, u"cancelButton"_s)));
    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(periods().size(), 1);
    QVERIFY(QMetaObject::invokeMethod(movie, "removeFlowTimePeriodList", Q_ARG(int, 0)));
}

void TestKXWidgetsDesktopFlow::focusActions()
{
    // This series has no focus module: nothing to choose.
    QVERIFY(QMetaObject::invokeMethod(m_controller, "openFocusActionSelection",
        Q_ARG(QVariant, QVariant::fromValue(m_kx)), Q_ARG(QString, u"focus-1"_s)));
    QQuickWindow *selection = loaded(popupLoader("focusActionSelectionLoader"));
    QVERIFY(selection);
    QTRY_VERIFY(selection->isVisible());
    QVERIFY(item(selection, u"cancelButton"_s));
    QVERIFY(!itemNow(selection, u"actionTitle_%1"_s.arg(LvActionInterface::Volume)));
    QVERIFY(saveWindow(selection, u"LvPopupFocusActionSelection"_s));
    QVERIFY(press(item(selection, u"cancelButton"_s)));
    QTRY_VERIFY(!selection->isVisible());

    // A focus mode's volume: stored on "Done", previewed when opened again.
    QVERIFY(setVolume(35));
    // Used twice: first to store the action, then to open it again with a stored value.
    const auto open = [this] {
        return QMetaObject::invokeMethod(m_controller, "openFocusAction",
            Q_ARG(QVariant, QVariant::fromValue(m_kx)), Q_ARG(QString, u"focus-1"_s),
            Q_ARG(int, LvActionInterface::Volume));
    };
    QVERIFY(open());
    QQuickWindow *editor = loaded(popupLoader("focusActionLoader"));
    QVERIFY(editor);
    QTRY_VERIFY(editor->isVisible());
    QVERIFY(setVolume(12));
    QVERIFY(press(item(editor, u"doneButton"_s)));
    QTRY_VERIFY(!editor->isVisible());
    LvFocusAction *action = m_kx->focusAction(u"focus-1"_s, LvActionInterface::Volume);
    QVERIFY(action);
    QVERIFY(action->isActive());
    QCOMPARE(action->actionProperty(u"displayVolume"_s).toInt(), 12);
    // Flow actions and focus actions are kept apart, so the same id finds nothing among the flows.
    QVERIFY(!m_kx->flowAction(u"focus-1"_s, LvActionInterface::Volume));

    // Puts the monitor back to 35, so the 12 seen next can only come from the preview, and the 35
    // after "Cancel" from the value before it.
    QVERIFY(setVolume(35));
    QVERIFY(open());
    QTRY_VERIFY((editor = loaded(popupLoader("focusActionLoader"))) && editor->isVisible());
    QTRY_COMPARE(simBackend()->monitor(kx53n)->value(Volume), 12);
    // Cancelled: back to the monitor's own.
    QVERIFY(press(item(editor, u"cancelButton"_s)));
    QTRY_COMPARE(simBackend()->monitor(kx53n)->value(Volume), 35);
}

// Removes the first flow again and again until one is left, which is why the name of the last one
// is noted beforehand. The list and the block are looked up anew in each round, because a removal
// may replace both.
void TestKXWidgetsDesktopFlow::removeFlows()
{
    // Last: it takes the flows away. "Remove" is offered while more than one flow is left.
    std::unique_ptr<QObject> section(makeSection());
    QVERIFY(section);
    QTRY_VERIFY(flowBlock(section.get(), u"Work"_s));
    const QString kept = flowsOf(m_flow).constLast()->property("name").toString();
    while (flowsOf(m_flow).size() > 1) {
        const int count = flowsOf(m_flow).size();
        QQuickItem *block
            = flowBlock(section.get(), flowsOf(m_flow).constFirst()->property("name").toString());
        QVERIFY(block);
        QQuickItem *remove = item(block, u"removeFlow"_s);
        QVERIFY(remove && remove->isVisible());
        QVERIFY(press(remove, "activated"));
        // Waits for the list to shrink before the next round, so that a flow on its way out is not
        // picked twice.
        QTRY_COMPARE(flowsOf(m_flow).size(), count - 1);
    }
    QQuickItem *last = nullptr;
    QTRY_VERIFY((last = flowBlock(section.get(), kept)));
    // The entry still exists in the last block and is merely hidden, so its visibility is checked
    // and not its absence.
    QTRY_VERIFY(!item(last, u"removeFlow"_s)->isVisible());
}

// The class with Q_OBJECT stands in this source file and not in a header, so what moc generates
// for it is included below.
QTEST_MAIN(TestKXWidgetsDesktopFlow)
#include "tst_kxwidgets_desktop_flow.moc"
