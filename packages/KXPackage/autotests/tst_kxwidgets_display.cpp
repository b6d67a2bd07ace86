// The series package's input, picture-in-picture, pivot, daisy-chain, HiDPI and RezoZava widgets
// and its on-screen-menu section in the program's engine on a real X server: the real plug-in,
// the series' simulated monitors (the KX57P on the X server's own output, the KX57PW's schema
// extension with RezoZava on as well), the recording RandR and HiDPI seams of the desktop, the
// monitors' channel traces; any QML warning a failure. Each widget and the section are saved as
// PNGs beside the test.
#include "apptesting.h"
#include "eventtesting.h"
#include "hidpitesting.h"
#include "lvcontext.h"
#include "lvmodelmoduleinterface.h"
#include "lvmonitormodel.h"
#include "xdispatch.h"
#include "lvplatform.h"
#include "monitortesting.h"
#include "qmlhosttesting.h"
#include "randrtesting.h"
#include "sim/simbackend.h"
#include "sim/simmonitor.h"
#include "vcpchannel.h"
#include "vcpnode.h"
#include "xenvironment.h"

#include <QDesktopServices>
#include <QMutex>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Q_ARG types as clang-format writes them ("QObject *"); Qt normalizes the name when it calls.
// clazy:excludeall=connect-not-normalized

namespace {

// The KX57P sits on the X server's one output, so that its rotation reaches the RandR seam.
const QString screenConnector = QStringLiteral("screen");

// Finds the simulated backend by the path held in LUMIVANE_MONITOR_SIM at the moment of the call,
// so that variable must be set first. initTestCase() reaches this only after QmlHost::start() has
// succeeded.
QSharedPointer<SimBackend> simBackend()
{
    return SimBackend::forFile(qEnvironmentVariable("LUMIVANE_MONITOR_SIM"));
}

// Gives the id under which the simulated backend files the monitor's channel. An unknown model
// gives an empty string.
QString connectorOf(const QString &model)
{
    LvMonitorModel *monitor = QmlHost::monitor(model);
    return monitor ? monitor->handler()->osMonitorID() : QString();
}

// Reads one of the monitor's feature objects, such as "pipPbp" or "autoPivot", as a plain QObject,
// so the cases drive it by property name. Null when the model is unknown or the property holds no
// object.
QObject *moduleOf(const QString &model, const char *name)
{
    LvMonitorModel *monitor = QmlHost::monitor(model);
    return monitor ? monitor->property(name).value<QObject *>() : nullptr;
}

QQuickItem *item(QObject *root, const QString &name)
{
    return QmlHost::findItem(root, name);
}

// Sends a real mouse click to the item's window at the item's centre, mapped to the scene: an item
// of 40 x 20 at scene position (100, 50) is clicked at (120, 60). The event goes to the window and
// not to the item, so covering items and disabled controls behave as they would for a user. The
// item must already be in a window.
void click(QQuickItem *target)
{
    QTest::mouseClick(target->window(), Qt::LeftButton, {},
        target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
}

// Opens the combo with the mouse and clicks its entry `index`; the entry clicked, or null when
// it is not there to click.
QQuickItem *clickEntry(QQuickItem *combo, int index)
{
    auto *popup = combo->property("popup").value<QObject *>();
    if (!popup)
        return nullptr;
    click(combo);
    // The list is looked at only once the popup counts as opened; before that its entries may not
    // have been made.
    if (!QTest::qWaitFor([popup] { return popup->property("opened").toBool(); }, 30000))
        return nullptr;
    // The popup's view is taken to be the first child of its content item. The calls by name below
    // fail if it is something else, and the result is then null.
    auto *content = popup->property("contentItem").value<QQuickItem *>();
    const QList<QQuickItem *> children = content ? content->childItems() : QList<QQuickItem *>();
    QQuickItem *list = children.isEmpty() ? nullptr : children.first();
    if (!list)
        return nullptr;
    // Mode 0 is the view's Beginning. A view makes its delegates on demand, so without scrolling
    // there first itemAtIndex could give null for an entry further down.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 0));
    QQuickItem *entry = nullptr;
    if (!QMetaObject::invokeMethod(
            list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, index))
        || !entry)
        return nullptr;
    // The popup takes its height from its entries once they are laid out, which may come after
    // it counts as opened: until then the entry may lie outside it.
    QQuickItem *frame = content->parentItem();
    // The entry's centre must lie within both the list and the item around it. The list alone is
    // not enough, because the popup can still be shorter than its list, and a click outside the
    // popup would not hit the entry.
    const bool shown = frame
        && QTest::qWaitFor(
            [list, entry, frame] {
                const QPointF centre(entry->width() / 2, entry->height() / 2);
                return list->contains(entry->mapToItem(list, centre))
                    && frame->contains(entry->mapToItem(frame, centre));
            },
            10000);
    if (!shown)
        return nullptr;
    // The centre was just found to be visible, which is the point that click() hits. A disabled
    // entry is clicked and returned as well; rezoZavaChoosable() relies on that.
    click(entry);
    return entry;
}

// As above, and the popup closed by the choice.
bool chooseEntry(QQuickItem *combo, int index)
{
    // The popup is fetched before the click for use in the wait afterwards. It may be null here:
    // clickEntry() then gives null and the lambda is not run.
    auto *popup = combo->property("popup").value<QObject *>();
    return clickEntry(combo, index)
        && QTest::qWaitFor([popup] { return !popup->property("visible").toBool(); }, 30000);
}

} // namespace

// Drives the widgets as a user would, with clicks, and checks what comes out at the far end:
// writes in the monitor's trace, requests at the RandR seam, calls at the HiDPI seam, and the
// state of the model's objects. One engine and one set of simulated monitors serve all the cases,
// and init() clears recordings but not monitor state. A case that changes a layout, an angle or a
// switch that others depend on therefore has to put it back itself.
class TestKXWidgetsDisplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    // Qt Test runs the slots in the order declared here, and a slot ending in _data fills the
    // table for the slot it is named after. Renaming one of a pair without the other cuts the test
    // off from its rows.
    void sweep_data();
    void sweep();
    void supported_data();
    void supported();
    void autoPivotPolling();
    void pipPbpModes();
    void pipPbpModesFollowSwitch_data();
    void pipPbpModesFollowSwitch();
    void pbpOffWithoutSmartKvm();
    void pbpOffAsksWithSmartKvmBasic();
    void hidpiRefused();
    void pivotRefused();
    void autoPivotRefused();
    void daisyChainLink();
    void rezoZavaChoosable();
    void osdRows_data();
    void osdRows();
    void osdInputAutoScan();
    void osdStandbyCharging_data();
    void osdStandbyCharging();
    void osdSyncFollowsWindow();

private:
    // The writes on the monitor's wire since the last call, as "w60=19".
    QStringList writes(const QString &model);
    // Waits until the monitor's wire carried `write`; the writes seen so far in `seen`.
    bool waitForWrite(const QString &model, const QString &write, QStringList *seen);
    // Makes the widget from its QML file for the given monitor. The result belongs to m_made and
    // lives until cleanup() or an explicit clear; null when it could not be made.
    QObject *widget(const QString &file, const QString &model);
    // The section made for the monitor in a window of its own, shown.
    QObject *osdSection(const QString &model, QQuickWindow *window);
    // Switches one function of the monitor's on-screen-menu module and waits until it reads back
    // as set; false when there is no such function or the value does not arrive in time.
    bool setFunction(const QString &model, const char *function, bool on);
    // The changes asked of the desktop's HiDPI since the last call; the syncs' reads left out.
    QStringList hidpiChanges();
    QString shotFolder() const { return QCoreApplication::applicationDirPath(); }
    // The widget's page opened with the pivot buttons at 0° (lit) and 90° and no notice shown.
    void openPivotPage(QObject *made);
    // After a refused turn to 90°: the notice below the buttons names the angle, and the model's
    // angle and the lit button are the desktop's (0°).
    void checkPivotRefused(const QString &model);

    // Declared first and so destroyed last: the pages and widgets in the members below go before
    // the engine host does.
    QmlHost m_qml;
    AnalyticsEvents m_analytics;
    // Stands in for the desktop's RandR from initTestCase() to cleanupTestCase(), which hold and
    // drop a pointer to it.
    RecordingRandr m_randr;
    struct
    {
        // Owns the opened page. The three item pointers below point into it and are valid only as
        // long as it lives.
        std::unique_ptr<QQuickItem> page;
        QQuickItem *upright = nullptr;
        QQuickItem *turned = nullptr;
        QQuickItem *notice = nullptr;
        // The style values of a lit and an unlit button, read from the page when it opens, so that
        // the checks need no style numbers of their own.
        int lit = 0;
        int unlit = 0;
    } m_pivot;
    HiDPIDesktop m_hidpi;
    // Holds the simulation file written in initTestCase(). It is a member so that the file
    // outlasts every case; the directory is removed on destruction.
    QTemporaryDir m_folder;
    // Owns the widgets and sections of the current case. Clearing it inside a case is how the
    // tests unload a widget and see what stops with it.
    std::vector<std::unique_ptr<QObject>> m_made;
};

// Order matters here: the simulation file and the RandR override have to be in place before the
// engine starts, and tracing begins only after a monitor's initial sync.
void TestKXWidgetsDisplay::initTestCase()
{
    QVERIFY(m_folder.isValid());
    // The series fixture with the KX57P moved onto the X server's output.
    const QString simFile = m_folder.filePath(QStringLiteral("kx_display_sim.json"));
    // The number of monitors in the written file is passed on to start() below. Zero or less means
    // there is nothing to test with.
    const int monitors = writeSimFileOnConnector(
        QStringLiteral(KX_SIM_FILE), QStringLiteral("KX57P"), screenConnector, simFile);
    QVERIFY(monitors > 0);

    m_randr.serveDummyLayout();
    // Installed before the engine starts, so that start-up already meets the recording seam and
    // not the X server's own RandR.
    LvPlatformRandr::setOverride(&m_randr);

    QVERIFY(m_qml.start(simFile.toLocal8Bit(), monitors, [this] {
        // Linux keeps both off; the widgets are tested as the platforms that offer them show them.
        XEnvironment::varRef(QStringLiteral("using.daisy-chain")) = true;
        XEnvironment::varRef(QStringLiteral("using.hi-dpi")) = true;
        return m_analytics.listen();
    }));
    LvContext::instance()->setWindow(m_qml.host());
    for (const char *model : {"KX53N", "KX57P", "KX57PW"}) {
        LvMonitorModel *monitor = QmlHost::monitor(QString::fromLatin1(model));
        QVERIFY(monitor);
        // The enum is compared as int so that a failure prints numbers. The wait is long because
        // the first sync goes through the monitor's whole set of values.
        QTRY_COMPARE_WITH_TIMEOUT(
            int(monitor->initialSyncStatus()), int(LvMonitorModel::InitialSyncCompleted), 60000);
        const QSharedPointer<VcpChannel> channel
            = simBackend()->channel(connectorOf(monitor->modelName()));
        QVERIFY(channel);
        // writes() depends on this: without tracing it would return nothing and each wait for a
        // write would time out. Switched on after the initial sync, it leaves that traffic out.
        channel->setTraceEnabled(true);
    }
}

// Runs before each case and each data row, and brings the recordings and the current monitor to a
// known start.
void TestKXWidgetsDisplay::init()
{
    m_qml.clearWarnings();
    // Qt forgets this pattern when a test function ends, so it is set here for each one and not
    // once in initTestCase(). From here on, a message that mentions qrc:, .qml or QML fails the
    // running case.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:|\\.qml|QML|qml:")));
    // The cases count on the KX57PW being current at their start; some make another monitor
    // current and leave it so.
    LvContext::instance()->setCurrentMonitorModel(QmlHost::monitor(QStringLiteral("KX57PW")));
    // Called for its side effect: reading the trace empties it, so late writes of the previous
    // case are not taken for this one's.
    for (const char *model : {"KX53N", "KX57P", "KX57PW"})
        writes(QString::fromLatin1(model));
    m_randr.requests.clear();
    m_hidpi.takeCalls();
    // hidpiRefused() makes the desktop refuse and does not undo it; this line does so for the case
    // that follows.
    m_hidpi.setAccepts(true);
    m_analytics.takeLines();
}

// Runs after failed cases too, so nothing of a case that returned early lives on into the next.
void TestKXWidgetsDisplay::cleanup()
{
    // The pivot page goes first, since it was opened from a widget that m_made still owns. The
    // assignment also nulls the item pointers into it.
    m_pivot = {};
    m_made.clear();
    // Checked last, so that QML warnings raised while the pages and widgets are torn down count as
    // well.
    QVERIFY(m_qml.takeWarnings());
}

void TestKXWidgetsDisplay::cleanupTestCase()
{
    // The engine stops while the override is still set, so that nothing still running can reach
    // the real RandR.
    m_qml.stop();
    LvPlatformRandr::setOverride(nullptr);
}

// Drains the channel's trace and returns its writes in order, dropping the reads. A second call
// returns only what came since. A model without a channel gives an empty list, just like one with
// no writes.
QStringList TestKXWidgetsDisplay::writes(const QString &model)
{
    QStringList out;
    const QSharedPointer<VcpChannel> channel = simBackend()->channel(connectorOf(model));
    if (!channel)
        return out;
    // Kept in a local list, because the trace is cleared before the loop runs over it.
    const QList<VcpChannel::TraceEntry> trace = channel->trace();
    channel->clearTrace();
    for (const VcpChannel::TraceEntry &e : trace) {
        // The code is printed as two hex digits and the value in decimal: code 0x60 with value 19
        // becomes "w60=19", and a code of 0x07 would begin "w07".
        if (e.write)
            out << QStringLiteral("w%1=%2").arg(e.code, 2, 16, QLatin1Char('0')).arg(e.value);
    }
    return out;
}

bool TestKXWidgetsDisplay::waitForWrite(
    const QString &model, const QString &write, QStringList *seen)
{
    // Each poll moves the trace into `seen`, so writes that arrive together with the awaited one
    // stay there for a later wait. The reverse holds too: a write already in a reused list
    // satisfies the wait at once, so a caller waiting for a repeated write needs a fresh list.
    return QTest::qWaitFor(
        [&] {
            *seen += writes(model);
            return seen->contains(write);
        },
        30000);
}

QObject *TestKXWidgetsDisplay::widget(const QString &file, const QString &model)
{
    QObject *made = m_qml.widget(file, QmlHost::monitor(model));
    // Only a made widget is stored, and callers get the plain pointer. They must not delete it.
    if (made)
        m_made.emplace_back(made);
    return made;
}

// Setting the parent property shows the section in the given window, while ownership stays with
// m_made. The section must therefore be released before a window that belongs to the test itself
// is destroyed.
QObject *TestKXWidgetsDisplay::osdSection(const QString &model, QQuickWindow *window)
{
    QObject *made
        = m_qml.make(QUrl(QStringLiteral(
                         "qrc:///KXPackage/qml/KXPackage/Settings/Advanced/SectionOsdSetting.qml")),
            {{QStringLiteral("monitor"), QVariant::fromValue(QmlHost::monitor(model))},
                {QStringLiteral("parent"), QVariant::fromValue(window->contentItem())},
                {QStringLiteral("width"), 560}});
    if (made)
        m_made.emplace_back(made);
    return made;
}

bool TestKXWidgetsDisplay::setFunction(const QString &model, const char *function, bool on)
{
    QObject *osd = moduleOf(model, "osdSetting");
    QObject *target = osd ? osd->property(function).value<QObject *>() : nullptr;
    if (!target)
        return false;
    // If the function already has the wanted state, the wait below ends at once, so a caller
    // cannot take success as a sign that something was written.
    target->setProperty("state", on);
    return QTest::qWaitFor([&] { return target->property("state").toBool() == on; }, 30000);
}

// Empties the seam's record and keeps what does not begin with "get ". A call such as "set DP-2
// true" stays; the reads come from periodic syncs at times the test cannot foresee and would break
// an exact comparison.
QStringList TestKXWidgetsDisplay::hidpiChanges()
{
    QStringList out = m_hidpi.takeCalls();
    out.removeIf([](const QString &call) { return call.startsWith(QLatin1String("get ")); });
    return out;
}

// Each row names a widget file, a monitor, one user action and its visible result.
// "combo:inputBox:USB-C" opens the combo named inputBox and clicks the entry shown as USB-C.
void TestKXWidgetsDisplay::sweep_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("model");
    // What is driven: "combo:<object>:<entry>", "image" (the widget's own button) or
    // "page:<button>".
    QTest::addColumn<QString>("drive");
    // What must follow: "wire:<write>", "randr:<rotation>", "hidpi:<call>".
    QTest::addColumn<QString>("expected");

    // The value after the equals sign is decimal, as writes() prints it, so 19 here is 0x13.
    QTest::newRow("input source: USB-C") << "LvInputSourceWidget"
                                         << "KX53N"
                                         << "combo:inputBox:USB-C"
                                         << "wire:w60=19";
    QTest::newRow("PIP / PBP: on in its PIP layout") << "LvPIPPBPWidget"
                                                     << "KX57PW"
                                                     << "image"
                                                     << "wire:w7d=1";
    // A further kind of result, "state:<module>": the module's state turns on, and no monitor
    // write is awaited.
    QTest::newRow("auto pivot: on, no write") << "LvAutoPivotWidget"
                                              << "KX57PW"
                                              << "image"
                                              << "state:autoPivot";
    // Uses the KX57P because it alone is placed on the X server's output. The 2 is RandR's
    // rotation flag for 90 degrees, not an angle.
    QTest::newRow("pivot: 90 degrees turns the output") << "LvPivotWidget"
                                                        << "KX57P"
                                                        << "page:pivot90"
                                                        << "randr:2";
    QTest::newRow("daisy chain: on") << "LvDaisyChainWidget"
                                     << "KX57PW"
                                     << "image"
                                     << "wire:we6=1";
    QTest::newRow("HiDPI: asks the desktop") << "LvHiDPIWidget"
                                             << "KX53N"
                                             << "image"
                                             << "hidpi:set DP-2 true";
    // "wire:rezo" stands for a write that cannot be spelled out in the table, because it depends
    // on the dual mode's code. sweep() works it out when the row runs.
    QTest::newRow("RezoZava: on with the dual mode") << "LvRezoZavaWidget"
                                                     << "KX57PW"
                                                     << "image"
                                                     << "wire:rezo";
    QTest::newRow("RezoZava Plus: the right mode chosen") << "LvRezoZavaPlusWidget"
                                                          << "KX57PW"
                                                          << "combo:rightModeBox:Game"
                                                          << "wire:rezo";
}

// One pass for each row: make the widget, take its picture, drive it with the mouse, check the
// result of the kind the row names, then undo it so the next row starts from the same state.
void TestKXWidgetsDisplay::sweep()
{
    QFETCH(QString, type);
    QFETCH(QString, model);
    QFETCH(QString, drive);
    QFETCH(QString, expected);
    // Set before the widget is made, so that the widget finds its own monitor current, in place of
    // the KX57PW chosen by init().
    LvContext::instance()->setCurrentMonitorModel(QmlHost::monitor(model));
    QObject *made = widget(type + u".qml", model);
    QVERIFY(made);
    auto *shown = qobject_cast<QQuickItem *>(made);
    QVERIFY(made->property("functionSupported").toBool());
    // Taken before anything is clicked, so the picture shows the widget in its starting state.
    QVERIFY(m_qml.saveShot(shown, shotFolder(), type));
    QObject *rezo = moduleOf(model, "rezoZava");

    // Local to the case, so the page is gone before cleanup() destroys the widget it was opened
    // from. The pivot row also closes it early on purpose.
    std::unique_ptr<QQuickItem> page;
    const QStringList steps = drive.split(u':');
    if (steps.first() == QLatin1String("image")) {
        auto *button = made->property("imageButton").value<QQuickItem *>();
        QVERIFY(button);
        click(button);
    } else {
        QObject *root = made;
        // A widget with a page has its controls there; one without has them in itself. `root` is
        // where the named control is looked up in either case.
        if (!made->property("page").isNull()) {
            page.reset(m_qml.openPage(made, 340));
            QVERIFY(page);
            root = page.get();
        }
        if (steps.first() == QLatin1String("page")) {
            QQuickItem *button = item(root, steps.at(1));
            QVERIFY(button);
            click(button);
        } else {
            // A RezoZava mode is chosen while the feature is on.
            if (type.startsWith(QLatin1String("LvRezoZava")) && !rezo->property("state").toBool()) {
                // Set through the model and not by a click, since the row is about the mode's
                // combo and not about the switch.
                rezo->setProperty("state", true);
                QTRY_VERIFY(rezo->property("state").toBool());
            }
            QQuickItem *combo = item(root, steps.at(1));
            QVERIFY(combo);
            // Stays at -1 when no entry carries the name, and the row then fails with that name in
            // the message.
            int index = -1;
            for (int i = 0; i < combo->property("count").toInt(); ++i) {
                // The entry's value: an input's name or a colour mode.
                QVariant entry;
                // Entries are found by the name a user sees, not by position, so a change in the
                // order of the choices does not break the row.
                QVERIFY(QMetaObject::invokeMethod(
                    combo, "entryAt", Q_RETURN_ARG(QVariant, entry), Q_ARG(int, i)));
                auto *node = entry.value<VCPNode *>();
                if ((node ? node->displayName() : entry.toString()) == steps.at(2))
                    index = i;
            }
            QVERIFY2(index >= 0, qPrintable(steps.at(2)));
            // Throws away what switching the feature on has written so far; the wait further down
            // is for the write that the choice causes.
            writes(model);
            QVERIFY(chooseEntry(combo, index));
        }
    }

    QStringList seen;
    // Splits at the first colon only: "hidpi:set DP-2 true" gives the kind "hidpi" and the value
    // "set DP-2 true".
    const QString kind = expected.section(u':', 0, 0);
    const QString value = expected.section(u':', 1);
    if (kind == QLatin1String("wire") && value == QLatin1String("rezo")) {
        // 0xF4 holds the dual mode's code in its high byte and 1 for on.
        QTRY_VERIFY(rezo->property("state").toBool());
        auto *dual = rezo->property("currentDualMode").value<VCPNode *>();
        QVERIFY(dual);
        if (drive.startsWith(QLatin1String("combo")))
            QTRY_COMPARE(
                rezo->property("currentDualMode").value<VCPNode *>()->displayName(), steps.at(2));
        // Read again, because after a choice in the combo the current node may be another one than
        // the node fetched above.
        dual = rezo->property("currentDualMode").value<VCPNode *>();
        // A code of 5 gives 5 * 256 + 1 = 1281, so the awaited write is "wf4=1281". The modulo
        // keeps just the low byte of a wider code: 261 * 256 = 66816, which leaves 1280, and again
        // 1281 with the on bit.
        const QString write = QStringLiteral("wf4=%1").arg((dual->code() * 256) % 65536 + 1);
        QVERIFY2(waitForWrite(model, write, &seen), qPrintable(seen.join(u' ')));
        // Off writes a plain 0, without the mode's code. Waiting for it also makes sure the
        // feature is off for the next row.
        rezo->setProperty("state", false);
        QVERIFY(waitForWrite(model, QStringLiteral("wf4=0"), &seen));
    } else if (kind == QLatin1String("wire")) {
        QVERIFY2(waitForWrite(model, value, &seen), qPrintable(seen.join(u' ')));
        if (drive.startsWith(QLatin1String("combo")))
            QTRY_COMPARE(item(page ? static_cast<QObject *>(page.get()) : made, steps.at(1))
                             ->property("displayText")
                             .toString(),
                steps.at(2));
    } else if (kind == QLatin1String("state")) {
        // The row's value is the property name of the module on the monitor, here "autoPivot".
        QObject *module = moduleOf(model, value.toLatin1().constData());
        QTRY_VERIFY(module->property("state").toBool());
        QVERIFY(made->property("active").toBool());
        // Left on, the sensor would go on steering the angle in the cases that follow.
        module->setProperty("state", false);
        QTRY_VERIFY(!module->property("state").toBool());
    } else if (kind == QLatin1String("randr")) {
        // The request is made some time after the click, hence the wait. Only the first request is
        // examined.
        QTRY_VERIFY_WITH_TIMEOUT(!m_randr.requests.isEmpty(), 30000);
        QVERIFY2(m_randr.requests.first().startsWith(QLatin1String("crtc 10 ")),
            qPrintable(m_randr.requests.join(u'\n')));
        QVERIFY2(m_randr.requests.first().contains(QStringLiteral(" rotation %1 ").arg(value)),
            qPrintable(m_randr.requests.first()));
        // The model counts in degrees while the request carried the RandR flag, so the same turn
        // reads 90 here and 2 there.
        QTRY_COMPARE(moduleOf(model, "autoPivot")->property("currentPivot").toInt(), 90);
        QTRY_VERIFY(made->property("active").toBool());
        // Leaving the page reports the changed angle.
        page.reset();
        // Exactly one settings event may end in "|90": none would mean the change went unreported,
        // two that it was reported twice.
        const QStringList events = m_analytics.takeLines();
        QVERIFY2(events.filter(QStringLiteral("|off_update_setting|"))
                     .filter(QRegularExpression(QStringLiteral("\\|90$")))
                     .size()
                == 1,
            qPrintable(events.join(u'\n')));
        // Back to upright and waited for, because pivotRefused() requires the KX57P to start at 0.
        moduleOf(model, "autoPivot")->setProperty("currentPivot", 0);
        QTRY_COMPARE(moduleOf(model, "autoPivot")->property("currentPivot").toInt(), 0);
    } else if (kind == QLatin1String("hidpi")) {
        // Compared without a wait, so the call to the desktop has to happen within the click
        // itself, once and with no other change beside it.
        QCOMPARE(hidpiChanges(), QStringList{value});
        QTRY_VERIFY(moduleOf(model, "hidpi")->property("hidpiState").toBool());
        QVERIFY(made->property("active").toBool());
        moduleOf(model, "hidpi")->setProperty("hidpiState", false);
    } else {
        // A row with a misspelled kind fails here instead of passing with nothing checked.
        QFAIL(qPrintable(expected));
    }
    // Undo what the image button switched on.
    if (type == QLatin1String("LvPIPPBPWidget")) {
        // PIP / PBP has to be off when the row ends, because later cases open its page and expect
        // to switch it on themselves.
        moduleOf(model, "pipPbp")->setProperty("state", false);
        QVERIFY(waitForWrite(model, QStringLiteral("w7d=0"), &seen));
    } else if (type == QLatin1String("LvDaisyChainWidget")) {
        moduleOf(model, "daisyChain")->setProperty("state", false);
        QVERIFY(waitForWrite(model, QStringLiteral("we6=0"), &seen));
    }
}

// The title is checked for unsupported rows as well, since a widget keeps its text whether or not
// its function is offered. The KX53N, with no PIP, shows the short "PBP".
void TestKXWidgetsDisplay::supported_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("supported");
    QTest::addColumn<QString>("text");

    QTest::newRow("PIP / PBP: KX57PW offers both") << "LvPIPPBPWidget"
                                                   << "KX57PW" << true << "PIP / PBP";
    QTest::newRow("PIP / PBP: none on the KX53N") << "LvPIPPBPWidget"
                                                  << "KX53N" << false << "PBP";
    QTest::newRow("auto pivot: the KX57PW's sensor") << "LvAutoPivotWidget"
                                                     << "KX57PW" << true << "Auto Pivot";
    QTest::newRow("auto pivot: KX53N without a sensor") << "LvAutoPivotWidget"
                                                        << "KX53N" << false << "Auto Pivot";
    // Together with the next row and the two auto pivot rows this pins down that the two widgets
    // exclude each other: the KX53N gets Pivot without Auto Pivot, the KX57PW the reverse.
    QTest::newRow("pivot: KX53N picks by hand") << "LvPivotWidget"
                                                << "KX53N" << true << "Pivot";
    QTest::newRow("pivot: hidden where auto pivot shows") << "LvPivotWidget"
                                                          << "KX57PW" << false << "Pivot";
    QTest::newRow("RezoZava: not on the KX53N") << "LvRezoZavaWidget"
                                                << "KX53N" << false << "RezoZava";
    QTest::newRow("RezoZava Plus: KX57PW") << "LvRezoZavaPlusWidget"
                                           << "KX57PW" << true << "RezoZava Plus";
    QTest::newRow("input source: every model") << "LvInputSourceWidget"
                                               << "KX57P" << true << "Input source";
    QTest::newRow("daisy chain: KX53N has none") << "LvDaisyChainWidget"
                                                 << "KX53N" << false << "Daisy Chain (MST)";
}

void TestKXWidgetsDisplay::supported()
{
    QFETCH(QString, type);
    QFETCH(QString, model);
    QFETCH(bool, supported);
    QFETCH(QString, text);
    // The current monitor stays the KX57PW from init(), so for the other models this also shows
    // that the answer follows the monitor the widget was made for.
    QObject *made = widget(type + u".qml", model);
    QVERIFY(made);
    QCOMPARE(made->property("functionSupported").toBool(), supported);
    QCOMPARE(made->property("text").toString(), text);
}

// Checks the three things that decide whether a module is polled: whether its monitor is current,
// whether the window shows, and whether a widget for it exists. syncEnable is the module's own
// view of the outcome.
void TestKXWidgetsDisplay::autoPivotPolling()
{
    // The sensor is polled while the monitor is current, even with the window hidden; the
    // picture-in-picture only while it shows.
    QObject *autoPivot = moduleOf(QStringLiteral("KX57PW"), "autoPivot");
    QObject *pipPbp = moduleOf(QStringLiteral("KX57PW"), "pipPbp");
    QVERIFY(widget(QStringLiteral("LvAutoPivotWidget.qml"), QStringLiteral("KX57PW")));
    QVERIFY(widget(QStringLiteral("LvPIPPBPWidget.qml"), QStringLiteral("KX57PW")));
    QVERIFY(autoPivot->property("syncEnable").toBool());
    QVERIFY(pipPbp->property("syncEnable").toBool());

    m_qml.host()->hide();
    // Waiting for this one first proves that the hiding has been dealt with. Only then does the
    // next line, that the sensor is still polled, mean anything.
    QTRY_VERIFY(!pipPbp->property("syncEnable").toBool());
    QVERIFY(autoPivot->property("syncEnable").toBool());
    m_qml.host()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_qml.host()));
    QTRY_VERIFY(pipPbp->property("syncEnable").toBool());

    LvContext::instance()->setCurrentMonitorModel(QmlHost::monitor(QStringLiteral("KX53N")));
    QTRY_VERIFY(!autoPivot->property("syncEnable").toBool());
    // Needs no wait of its own, because the change of monitor has already reached the other
    // module.
    QVERIFY(!pipPbp->property("syncEnable").toBool());

    // Gone with the widgets.
    LvContext::instance()->setCurrentMonitorModel(QmlHost::monitor(QStringLiteral("KX57PW")));
    // Polling has to be on again before the widgets go; otherwise the checks below would pass
    // without the removal having done anything.
    QTRY_VERIFY(autoPivot->property("syncEnable").toBool());
    m_made.clear();
    QVERIFY(!autoPivot->property("syncEnable").toBool());
    QVERIFY(!pipPbp->property("syncEnable").toBool());
}

// Follows the page from its opening through two layouts and back to off. The order of the buttons
// is checked, not just their presence.
void TestKXWidgetsDisplay::pipPbpModes()
{
    QObject *made = widget(QStringLiteral("LvPIPPBPWidget.qml"), QStringLiteral("KX57PW"));
    QVERIFY(made);
    std::unique_ptr<QQuickItem> page(m_qml.openPage(made, 340));
    QVERIFY(page);
    QQuickItem *buttons = item(page.get(), QStringLiteral("modeButtons"));
    QVERIFY(buttons);
    QStringList shown;
    const QList<QQuickItem *> children = buttons->childItems();
    for (QQuickItem *child : children) {
        // The container may hold other children too; only those named "mode" plus a number are
        // layout buttons.
        if (child->objectName().startsWith(QLatin1String("mode")))
            shown << child->property("text").toString();
    }
    // The model offers PIP, PBP, 3:1 and 2:1; they show in the fixed order.
    QCOMPARE(shown,
        (QStringList{QStringLiteral("PIP"), QStringLiteral("PBP"), QStringLiteral("PBP 2:1"),
            QStringLiteral("PBP 3:1")}));
    // The page opens with layout 1, PIP, chosen: the size of the small picture can be set, and
    // there is no choice of audio source.
    QVERIFY(item(page.get(), QStringLiteral("subSizeBox"))->isVisible());
    QVERIFY(!item(page.get(), QStringLiteral("audioSourceBox"))->isVisible());
    QVERIFY(m_qml.saveShot(page.get(), shotFolder(), QStringLiteral("LvPIPPBPWidget_page")));

    // Switched on, then PBP 2:1 chosen: each layout goes to the monitor, the PIP controls go.
    QObject *pipPbp = moduleOf(QStringLiteral("KX57PW"), "pipPbp");
    writes(QStringLiteral("KX57PW"));
    click(item(page.get(), QStringLiteral("pipPbpSwitch")));
    QStringList seen;
    QVERIFY2(waitForWrite(QStringLiteral("KX57PW"), QStringLiteral("w7d=1"), &seen),
        qPrintable(seen.join(u' ')));
    QTRY_VERIFY(made->property("active").toBool());
    // The number in the button's name is the layout's value, the same that `mode` holds and that
    // is written to 0x7D while the feature is on.
    click(item(page.get(), QStringLiteral("mode8")));
    QTRY_COMPARE(pipPbp->property("mode").toInt(), 8);
    QVERIFY2(waitForWrite(QStringLiteral("KX57PW"), QStringLiteral("w7d=8"), &seen),
        qPrintable(seen.join(u' ')));
    QTRY_VERIFY(!item(page.get(), QStringLiteral("subSizeBox"))->isVisible());
    // The model decides whether an audio source can be chosen in a PBP layout, so the box is
    // compared with the module's answer and not with a fixed one.
    QCOMPARE(item(page.get(), QStringLiteral("audioSourceBox"))->isVisible(),
        pipPbp->property("pbpAudioSourceEnable").toBool());

    pipPbp->setProperty("state", false);
    QVERIFY(waitForWrite(QStringLiteral("KX57PW"), QStringLiteral("w7d=0"), &seen));
    // Layout 1 again, set after switching off. pipPbpModesFollowSwitch() begins by checking for
    // it.
    pipPbp->setProperty("mode", 1);
    QTRY_COMPARE(pipPbp->property("mode").toInt(), 1);
}

// An empty reason stands for a hidden hint, so the column gives both the text and whether it
// shows.
void TestKXWidgetsDisplay::pipPbpModesFollowSwitch_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("reason");
    QTest::newRow("off: buttons greyed, the reason beside them")
        << false << QStringLiteral("Switch PIP / PBP on to choose a layout.");
    QTest::newRow("on: buttons live, no reason") << true << QString();
}

void TestKXWidgetsDisplay::pipPbpModesFollowSwitch()
{
    QFETCH(bool, on);
    QFETCH(QString, reason);
    QObject *pipPbp = moduleOf(QStringLiteral("KX57PW"), "pipPbp");
    // Guards against an earlier case that left another layout behind, which would make the click
    // on PBP below meaningless.
    QCOMPARE(pipPbp->property("mode").toInt(), 1);
    if (on) {
        // Switched on before the widget is made, so the page is seen as it opens in this state and
        // not as it changes.
        pipPbp->setProperty("state", true);
        QStringList seen;
        QVERIFY(waitForWrite(QStringLiteral("KX57PW"), QStringLiteral("w7d=1"), &seen));
    }
    QObject *made = widget(QStringLiteral("LvPIPPBPWidget.qml"), QStringLiteral("KX57PW"));
    QVERIFY(made);
    std::unique_ptr<QQuickItem> page(m_qml.openPage(made, 340));
    QVERIFY(page);
    QQuickItem *buttons = item(page.get(), QStringLiteral("modeButtons"));
    QQuickItem *pbp = item(page.get(), QStringLiteral("mode2"));
    QCOMPARE(pbp->isEnabled(), on);
    // Greyed as a whole: a plain button keeps its colours when disabled.
    QCOMPARE(buttons->opacity() < 1.0, !on);
    QQuickItem *why = item(page.get(), QStringLiteral("modeReason"));
    QVERIFY(why);
    QCOMPARE(why->isVisible(), !reason.isEmpty());
    if (!reason.isEmpty())
        QCOMPARE(why->property("text").toString(), reason);
    QVERIFY(m_qml.saveShot(
        page.get(), shotFolder(), QStringLiteral("LvPIPPBPWidget_modes_") + (on ? u"on" : u"off")));

    // A click on PBP changes the layout only while one is on.
    QSignalSpy clicked(pbp, SIGNAL(clicked()));
    click(pbp);
    // Counted straight after the click. A disabled button must not report one at all, which is
    // stronger than the layout staying the same.
    QCOMPARE(clicked.count(), on ? 1 : 0);
    if (on) {
        QTRY_COMPARE(pipPbp->property("mode").toInt(), 2);
        pipPbp->setProperty("state", false);
        QStringList seen;
        QVERIFY(waitForWrite(QStringLiteral("KX57PW"), QStringLiteral("w7d=0"), &seen));
        pipPbp->setProperty("mode", 1);
        QTRY_COMPARE(pipPbp->property("mode").toInt(), 1);
    }
}

// The counterpart of the case below: the same click on the same widget with PBP running, but
// without basic smart KVM.
void TestKXWidgetsDisplay::pbpOffWithoutSmartKvm()
{
    // Basic smart KVM off: PBP goes off at once, with no question.
    QObject *pipPbp = moduleOf(QStringLiteral("KX57PW"), "pipPbp");
    // The layout is chosen while the feature is off, and switching on then writes it: "w7d=2" in
    // place of the 1 that PIP gives.
    pipPbp->setProperty("mode", 2);
    QTRY_COMPARE(pipPbp->property("mode").toInt(), 2);
    pipPbp->setProperty("state", true);
    QStringList seen;
    QVERIFY(waitForWrite(QStringLiteral("KX57PW"), QStringLiteral("w7d=2"), &seen));

    QObject *made = widget(QStringLiteral("LvPIPPBPWidget.qml"), QStringLiteral("KX57PW"));
    QVERIFY(made);
    QVERIFY(made->property("active").toBool());
    click(made->property("imageButton").value<QQuickItem *>());
    QVERIFY2(waitForWrite(QStringLiteral("KX57PW"), QStringLiteral("w7d=0"), &seen),
        qPrintable(seen.join(u' ')));
    // The question object is there from the start; that it has not opened is what shows the user
    // was not asked.
    QVERIFY(!item(made, QStringLiteral("pbpOffQuestion"))->property("isOpened").toBool());
    pipPbp->setProperty("mode", 1);
    QTRY_COMPARE(pipPbp->property("mode").toInt(), 1);
}

// Goes through both answers to the question in one run, declining first, because that has to leave
// everything on for the second round.
void TestKXWidgetsDisplay::pbpOffAsksWithSmartKvmBasic()
{
    const QString model = QStringLiteral("KX57PW");
    LvMonitorModel *monitor = QmlHost::monitor(model);
    QObject *pipPbp = moduleOf(model, "pipPbp");
    QObject *kvm = moduleOf(model, "smartKvmBasic");
    QVERIFY(kvm);
    pipPbp->setProperty("mode", 2);
    QTRY_COMPARE(pipPbp->property("mode").toInt(), 2);
    pipPbp->setProperty("state", true);
    QStringList seen;
    QVERIFY(waitForWrite(model, QStringLiteral("w7d=2"), &seen));
    kvm->setProperty("basicState", true);
    QTRY_VERIFY(kvm->property("basicState").toBool());

    QObject *made = widget(QStringLiteral("LvPIPPBPWidget.qml"), model);
    QVERIFY(made);
    QQuickItem *question = item(made, QStringLiteral("pbpOffQuestion"));
    auto *button = made->property("imageButton").value<QQuickItem *>();

    // Both spies are in place before the first click and live through both rounds, so the counts
    // add up: the second opening is awaited as 2.
    QSignalSpy opened(question, SIGNAL(opened()));
    QSignalSpy closed(question, SIGNAL(closed()));
    // Declined: the window closes and nothing reaches the monitor.
    click(button);
    QTRY_COMPARE(opened.count(), 1);
    // Read only after the question has reported itself open.
    auto *window = question->property("window").value<QObject *>();
    QVERIFY(window);
    QVERIFY(window->property("visible").toBool());
    QCOMPARE(window->property("currentTitle").toString(),
        QStringLiteral("Do you want to turn off PBP Mode and Smart KVM Basic?"));
    if (auto *shown = qobject_cast<QQuickWindow *>(window)) {
        // The contents can be grabbed only once the window is on the screen.
        QTRY_VERIFY(shown->isExposed());
        QVERIFY(
            shown->grabWindow().save(shotFolder() + QStringLiteral("/LvPIPPBPWidget_pbpOff.png")));
    }
    // The answer is given by calling the window's own members by name, without looking for its
    // buttons. Declining takes two calls, the answer and the closing.
    QVERIFY(QMetaObject::invokeMethod(window, "cancelled"));
    QVERIFY(QMetaObject::invokeMethod(window, "closeWindow"));
    QTRY_COMPARE(closed.count(), 1);
    // That a write stays out cannot be waited for. A sync goes through the monitor's dispatcher
    // first, and the trace is read only after it.
    QVERIFY(monitor->dispatch()->sync(nullptr, {}));
    seen += writes(model);
    // Covers all that was collected since PBP was switched on, so an off at any earlier point
    // would show here too.
    QVERIFY2(!seen.contains(QStringLiteral("w7d=0")), qPrintable(seen.join(u' ')));
    QVERIFY(pipPbp->property("state").toBool());
    QVERIFY(kvm->property("basicState").toBool());
    // The click itself was on a lit button, so after a refusal the button has to come back to lit,
    // in line with PBP still running.
    QTRY_VERIFY(button->property("checked").toBool());

    // Confirmed: basic smart KVM goes off, then PBP.
    click(button);
    QTRY_COMPARE(opened.count(), 2);
    // Fetched anew and not reused, since the pointer from the first round belongs to a window that
    // has since closed.
    window = question->property("window").value<QObject *>();
    QVERIFY(window);
    QVERIFY(QMetaObject::invokeMethod(window, "confirmed"));
    QVERIFY2(waitForWrite(model, QStringLiteral("w7d=0"), &seen), qPrintable(seen.join(u' ')));
    QTRY_VERIFY(!kvm->property("basicState").toBool());
    QTRY_VERIFY(!pipPbp->property("state").toBool());
    pipPbp->setProperty("mode", 1);
    QTRY_COMPARE(pipPbp->property("mode").toInt(), 1);
}

// The desktop turns the request down: the user is told in a window, and neither the button nor the
// module may claim that HiDPI is on.
void TestKXWidgetsDisplay::hidpiRefused()
{
    QObject *made = widget(QStringLiteral("LvHiDPIWidget.qml"), QStringLiteral("KX53N"));
    QVERIFY(made);
    m_hidpi.setAccepts(false);
    click(made->property("imageButton").value<QQuickItem *>());
    // The request goes out all the same; the refusal comes from the desktop and is not foreseen by
    // the widget.
    QCOMPARE(hidpiChanges(), QStringList{QStringLiteral("set DP-2 true")});
    QObject *warning = made->findChild<QObject *>(QStringLiteral("hidpiWarning"));
    QVERIFY(warning);
    QTRY_VERIFY(warning->property("isOpened").toBool());
    auto *window = warning->property("window").value<QObject *>();
    QCOMPARE(window->property("title").toString(), QStringLiteral("HiDPI"));
    QVERIFY(!made->property("active").toBool());
    QVERIFY(!moduleOf(QStringLiteral("KX53N"), "hidpi")->property("hidpiState").toBool());
    // Closed and waited for, so that the warning does not stay open while the widget is destroyed.
    QMetaObject::invokeMethod(warning, "close");
    QTRY_VERIFY(!warning->property("isOpened").toBool());
}

// Fills m_pivot for the two refusal cases. A failing check in here leaves only this helper, so a
// caller must ask QTest::currentTestFailed() before it uses the items.
void TestKXWidgetsDisplay::openPivotPage(QObject *made)
{
    QVERIFY(made);
    m_pivot.page.reset(m_qml.openPage(made, 340));
    QVERIFY(m_pivot.page);
    m_pivot.upright = item(m_pivot.page.get(), QStringLiteral("pivot0"));
    m_pivot.turned = item(m_pivot.page.get(), QStringLiteral("pivot90"));
    m_pivot.notice = item(m_pivot.page.get(), QStringLiteral("pivotFailedText"));
    QVERIFY(m_pivot.upright && m_pivot.turned && m_pivot.notice);
    // Valid as a reference only because the page opens upright: the button for 0 shows the lit
    // style and the one for 90 the unlit style. Equal values would make the later comparisons
    // empty, hence the check below.
    m_pivot.lit = m_pivot.upright->property("style").toInt();
    m_pivot.unlit = m_pivot.turned->property("style").toInt();
    QVERIFY(m_pivot.lit != m_pivot.unlit);
    QVERIFY(!m_pivot.notice->isVisible());
}

void TestKXWidgetsDisplay::checkPivotRefused(const QString &model)
{
    // The notice comes first because its appearance shows that the refusal has been dealt with;
    // the checks after it do not wait.
    QTRY_VERIFY_WITH_TIMEOUT(m_pivot.notice->isVisible(), 30000);
    // Asked from the platform and not from the model, so that the model is measured against the
    // desktop's actual angle.
    const int held = LvPlatform::getMonitorPivot(QmlHost::monitor(model)->handler());
    QCOMPARE(held, 0);
    QCOMPARE(moduleOf(model, "autoPivot")->property("currentPivot").toInt(), held);
    QCOMPARE(m_pivot.upright->property("style").toInt(), m_pivot.lit);
    QCOMPARE(m_pivot.turned->property("style").toInt(), m_pivot.unlit);
    QVERIFY2(m_pivot.notice->property("text").toString().contains(QStringLiteral("90")),
        qPrintable(m_pivot.notice->property("text").toString()));
}

// The X server refuses to turn the output: the page keeps the angle the desktop has and says so.
void TestKXWidgetsDisplay::pivotRefused()
{
    const QString model = QStringLiteral("KX57P");
    QObject *autoPivot = moduleOf(model, "autoPivot");
    QVERIFY(autoPivot);
    // The case turns from 0 to 90, so it needs an upright start; sweep() turns this monitor too
    // and sets it back.
    QCOMPARE(autoPivot->property("currentPivot").toInt(), 0);
    QObject *made = widget(QStringLiteral("LvPivotWidget.qml"), model);
    openPivotPage(made);
    if (QTest::currentTestFailed())
        return;

    m_randr.refusedCrtcs = {10};
    // Lifts the refusal even when a check returns early; otherwise the cases after this one could
    // not turn the output.
    const auto accept = qScopeGuard([this] { m_randr.refusedCrtcs.clear(); });
    click(m_pivot.turned);
    // value(0) gives an empty string when there was no request, so the check fails with a message
    // instead of reading past the end.
    QVERIFY2(m_randr.requests.value(0).contains(QLatin1String(" rotation 2 ")),
        qPrintable(m_randr.requests.join(u'\n')));
    // The widget may not light up for an angle that was asked for but not reached.
    QVERIFY(!made->property("active").toBool());
    checkPivotRefused(model);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(
        m_qml.saveShot(m_pivot.page.get(), shotFolder(), QStringLiteral("LvPivotWidget_refused")));

    // Accepted the next time: the button lights and the notice goes.
    m_randr.refusedCrtcs.clear();
    // The same button on the same page once more, to show that a refusal does not block a later
    // attempt and that the notice does not outlast it.
    click(m_pivot.turned);
    QTRY_COMPARE(autoPivot->property("currentPivot").toInt(), 90);
    QCOMPARE(m_pivot.turned->property("style").toInt(), m_pivot.lit);
    QVERIFY(!m_pivot.notice->isVisible());
    // From here on the item pointers in m_pivot are no longer to be used, as they pointed into
    // this page.
    m_pivot.page.reset();
    autoPivot->setProperty("currentPivot", 0);
    QTRY_COMPARE(autoPivot->property("currentPivot").toInt(), 0);
}

// Auto pivot on and the sensor turned to portrait, but the KX57PW's output is no screen of the
// desktop, so it cannot turn: the page keeps the desktop's angle and says so.
void TestKXWidgetsDisplay::autoPivotRefused()
{
    const QString model = QStringLiteral("KX57PW");
    QObject *autoPivot = moduleOf(model, "autoPivot");
    // The simulated monitor itself, not its channel: values set here appear as if the hardware had
    // changed them, with no write from the program.
    const std::shared_ptr<SimMonitor> sim = simBackend()->monitor(connectorOf(model));
    QVERIFY(autoPivot && sim);
    QCOMPARE(autoPivot->property("currentPivot").toInt(), 0);
    openPivotPage(widget(QStringLiteral("LvAutoPivotWidget.qml"), model));
    if (QTest::currentTestFailed())
        return;
    QQuickItem *toggle = item(m_pivot.page.get(), QStringLiteral("autoPivotSwitch"));
    QVERIFY(toggle);

    const int upright0xAA = sim->value(0xAA);
    // Runs at every way out of the case. It holds its own shared reference to the monitor, and it
    // switches auto pivot off before the sensor goes back, so that putting the sensor back starts
    // no further turn.
    const auto restore = qScopeGuard([autoPivot, sim, upright0xAA] {
        autoPivot->setProperty("state", false);
        sim->setValue(0xAA, upright0xAA);
    });
    click(toggle);
    QTRY_VERIFY(autoPivot->property("state").toBool());
    // Turns the sensor only after auto pivot is on, so the turn has to come from the polling and
    // not from the switch.
    sim->setValue(0xAA, 2);
    // The next periodic pass reads the sensor; its turn is refused.
    checkPivotRefused(model);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_qml.saveShot(
        m_pivot.page.get(), shotFolder(), QStringLiteral("LvAutoPivotWidget_refused")));
}

void TestKXWidgetsDisplay::daisyChainLink()
{
    AppTesting::UrlCatcher recorder;
    // Links with https go to the recorder while it is registered, so no browser opens.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    QObject *made = widget(QStringLiteral("LvDaisyChainWidget.qml"), QStringLiteral("KX57PW"));
    QVERIFY(made);
    std::unique_ptr<QQuickItem> page(m_qml.openPage(made, 340));
    QVERIFY(page);
    QVERIFY(m_qml.saveShot(page.get(), shotFolder(), QStringLiteral("LvDaisyChainWidget_page")));
    click(item(page.get(), QStringLiteral("daisyChainAbout")));
    // Taken out right after the click, before the checks on the link, because the recorder is
    // local and would be gone if one of them returned.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    const QString link = XEnvironment::var(QStringLiteral("knowledge.daisyChain.api")).toString();
    QVERIFY(link.startsWith(QLatin1String("https://")));
    // The address comes from the program's own settings, so the test follows a change there.
    // Comparing whole lists also rules out a second opening.
    QCOMPARE(recorder.urls, QList<QUrl>{QUrl(link)});
}

// Asks the widget's own rule about each entry first, then tries the refused entry with the mouse,
// so that the rule and the combo are known to agree.
void TestKXWidgetsDisplay::rezoZavaChoosable()
{
    // In a non-HDR mode the HDR mode cannot be the dual mode; the others can.
    const QString kx57pw = QStringLiteral("KX57PW");
    QObject *made = widget(QStringLiteral("LvRezoZavaWidget.qml"), kx57pw);
    QVERIFY(made);
    std::unique_ptr<QQuickItem> page(m_qml.openPage(made, 340));
    QVERIFY(page);
    QVERIFY(m_qml.saveShot(page.get(), shotFolder(), QStringLiteral("LvRezoZavaWidget_page")));
    QQuickItem *right = item(page.get(), QStringLiteral("rightModeBox"));
    QVERIFY(right);
    auto *current = QmlHost::monitor(kx57pw)->property("colorMode").value<QObject *>();
    QVERIFY(current);
    // The rule depends on the monitor's present colour mode. In an HDR mode the expected result
    // would be a different one, so this is checked beforehand.
    QVERIFY(!current->property("isHdr").toBool());
    QStringList refused;
    int hdr = -1;
    for (int i = 0; i < right->property("count").toInt(); ++i) {
        QVariant entry;
        QVERIFY(QMetaObject::invokeMethod(
            right, "entryAt", Q_RETURN_ARG(QVariant, entry), Q_ARG(int, i)));
        auto *node = entry.value<VCPNode *>();
        QVERIFY(node);
        bool allowed = false;
        // The two arguments are the entry and the present colour mode, both handed over as
        // QVariant, as QML functions take them.
        QVERIFY(QMetaObject::invokeMethod(made, "selectable", Q_RETURN_ARG(bool, allowed),
            Q_ARG(QVariant, entry), Q_ARG(QVariant, QVariant::fromValue(current))));
        if (!allowed)
            refused << node->displayName();
        if (node->displayName() == QLatin1String("HDR"))
            hdr = i;
    }
    // Besides the rule, this secures the index: one refused entry named HDR means the loop has met
    // it, so `hdr` is no longer -1.
    QCOMPARE(refused, QStringList{QStringLiteral("HDR")});

    // A click on the refused entry chooses nothing.
    QObject *rezo = moduleOf(kx57pw, "rezoZava");
    auto *before = rezo->property("currentDualMode").value<QObject *>();
    writes(kx57pw);
    // Uses clickEntry() and not chooseEntry(), because a refused entry leaves the popup open and
    // waiting for it to close would fail.
    QQuickItem *entry = clickEntry(right, hdr);
    QVERIFY(entry);
    QVERIFY(!entry->isEnabled());
    auto *popup = right->property("popup").value<QObject *>();
    QVERIFY(popup->property("visible").toBool());
    // The popup did not close by itself, so the test closes it before going on.
    QMetaObject::invokeMethod(popup, "close");
    QTRY_VERIFY(!popup->property("visible").toBool());
    QCOMPARE(rezo->property("currentDualMode").value<QObject *>(), before);
    // Neither the chosen mode nor the wire may show a trace of the click.
    QVERIFY(!writes(kx57pw).join(u' ').contains(QLatin1String("wf4")));
}

// The keys are the parts of the row names after "row_", listed from top to bottom. An empty list
// means that the section as a whole has to stay hidden.
void TestKXWidgetsDisplay::osdRows_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("KX53N: its file's nine, in the section's order")
        << "KX53N"
        << QStringLiteral("language inputAutoSwitch usbcAwake powerOnCharging standbyCharging "
                          "powerOffCharging zpr usbcConfiguration deepSleep")
               .split(u' ');
    QTest::newRow("KX57PW: with the backlight control")
        << "KX57PW"
        << QStringLiteral("language inputAutoSwitch usbcAwake powerOnCharging standbyCharging "
                          "powerOffCharging zpr usbcConfiguration deepSleep backlightControl")
               .split(u' ');
    QTest::newRow("KX51N: no definition file, no section") << "KX51N" << QStringList{};
}

void TestKXWidgetsDisplay::osdRows()
{
    QFETCH(QString, model);
    QFETCH(QStringList, rows);
    QQuickWindow *window = m_qml.host();
    QObject *section = osdSection(model, window);
    QVERIFY(section);
    QCOMPARE(section->property("title").toString(), QStringLiteral("Display System Settings"));
    QCOMPARE(section->property("visible").toBool(), !rows.isEmpty());
    if (rows.isEmpty()) {
        // For a monitor without the section the rows are not merely hidden: no content is created
        // at all.
        QVERIFY(!section->property("content").value<QObject *>());
        return;
    }
    auto *content = section->property("content").value<QQuickItem *>();
    QVERIFY(content);
    QStringList shown;
    const QList<QQuickItem *> children = content->childItems();
    for (QQuickItem *child : children) {
        // Rows that exist but do not show for this monitor are left out. "row_zpr" is listed as
        // "zpr", as the prefix is four characters long.
        if (child->objectName().startsWith(QLatin1String("row_")) && child->isVisible())
            shown << child->objectName().mid(4);
    }
    // Compares lists, so a row in the wrong place fails just like a missing one.
    QCOMPARE(shown, rows);

    if (model == QLatin1String("KX53N")) {
        // The monitor's language (0xCC = 2) named in the row's combo.
        QTRY_COMPARE(item(item(content, QStringLiteral("row_language")), QStringLiteral("choice"))
                         ->property("displayText")
                         .toString(),
            QStringLiteral("English"));
        QQuickItem *usbc = item(content, QStringLiteral("row_usbcConfiguration"));
        QCOMPARE(item(usbc, QStringLiteral("usbcDescription"))->property("text").toString(),
            QStringLiteral("[USB 3.2 Gen1]\nRefresh rate: 2560 x 1440 @ 60Hz\nUSB transmission "
                           "speed: 5 Gbps\n[USB 2.0]\nRefresh rate: 2560 x 1440 @ 144Hz\nUSB "
                           "transmission speed: 480 Mbps"));
        // The section gets its height from its layout, and a picture taken before that would be
        // empty.
        QTRY_VERIFY(qobject_cast<QQuickItem *>(section)->height() > 0);
        QVERIFY(m_qml.saveShot(qobject_cast<QQuickItem *>(section), shotFolder(),
            QStringLiteral("SectionOsdSetting")));
    }
}

void TestKXWidgetsDisplay::osdInputAutoScan()
{
    const QString kx53n = QStringLiteral("KX53N");
    // Put to off first, so that the one click below has to turn it on whatever the fixture or an
    // earlier case left.
    QVERIFY(setFunction(kx53n, "inputAutoSwitch", false));
    QObject *section = osdSection(kx53n, m_qml.host());
    QVERIFY(section);
    auto *content = section->property("content").value<QQuickItem *>();
    QQuickItem *row = item(content, QStringLiteral("row_inputAutoSwitch"));
    QVERIFY(row);
    QQuickItem *control = item(row, QStringLiteral("control"));
    QVERIFY(control->isVisible());
    QVERIFY(!control->property("checked").toBool());
    // Drops the writes made so far, so that the "wf6=1" below belongs to the click.
    writes(kx53n);
    click(control);
    QStringList seen;
    QVERIFY2(waitForWrite(kx53n, QStringLiteral("wf6=1"), &seen), qPrintable(seen.join(u' ')));
    QTRY_VERIFY(control->property("checked").toBool());
}

// The four combinations of the two switches. Charging in standby can be set only with both on,
// while charging when powered off follows usbcAwake alone: with only that one on, the results are
// false and true.
void TestKXWidgetsDisplay::osdStandbyCharging_data()
{
    QTest::addColumn<bool>("usbcAwake");
    QTest::addColumn<bool>("powerOn");
    QTest::addColumn<bool>("standby");
    QTest::addColumn<bool>("alwaysOnAndPowerOff");
    QTest::newRow("both off") << false << false << false << false;
    QTest::newRow("awake only") << true << false << false << true;
    QTest::newRow("power-on charging only") << false << true << false << false;
    QTest::newRow("both on") << true << true << true << true;
}

void TestKXWidgetsDisplay::osdStandbyCharging()
{
    QFETCH(bool, usbcAwake);
    QFETCH(bool, powerOn);
    QFETCH(bool, standby);
    QFETCH(bool, alwaysOnAndPowerOff);
    const QString kx53n = QStringLiteral("KX53N");
    // Both functions are set and confirmed before the section is made, so the rows are checked as
    // they open and need no wait.
    QVERIFY(setFunction(kx53n, "usbcAwake", usbcAwake));
    QVERIFY(setFunction(kx53n, "powerOnCharging", powerOn));
    QObject *section = osdSection(kx53n, m_qml.host());
    QVERIFY(section);
    auto *content = section->property("content").value<QQuickItem *>();
    const auto controlOf = [content](const char *key) {
        return item(
            item(content, QStringLiteral("row_") + QLatin1String(key)), QStringLiteral("control"));
    };
    QCOMPARE(controlOf("standbyCharging")->isEnabled(), standby);
    QCOMPARE(controlOf("powerOffCharging")->isEnabled(), alwaysOnAndPowerOff);
    // The two switches that the others depend on must stay usable in all four rows; otherwise a
    // user could not get out of "both off".
    QVERIFY(controlOf("powerOnCharging")->isEnabled());
    QVERIFY(controlOf("usbcAwake")->isEnabled());
}

// Uses a window apart from the host's, because the section's polling has to follow the window it
// sits in, while the host stays visible throughout.
void TestKXWidgetsDisplay::osdSyncFollowsWindow()
{
    QObject *osd = moduleOf(QStringLiteral("KX53N"), "osdSetting");
    QVERIFY(osd);
    // Made in the engine that already runs the program, so that window and section share one
    // engine.
    QQmlComponent windowComponent(qmlEngine(m_qml.host()));
    windowComponent.setData("import QtQuick\nWindow { width: 600; height: 500 }\n", QUrl());
    // Declared before the section is made and outliving it: the section is released by the clear
    // further down, ahead of the window's own end.
    std::unique_ptr<QQuickWindow> settings(qobject_cast<QQuickWindow *>(windowComponent.create()));
    QVERIFY(settings);
    QObject *section = osdSection(QStringLiteral("KX53N"), settings.get());
    QVERIFY(section);
    // A Window made in QML starts hidden unless told otherwise, so the section exists here without
    // being seen and must not poll yet.
    QVERIFY(!osd->property("syncEnable").toBool());
    settings->show();
    QVERIFY(QTest::qWaitForWindowExposed(settings.get()));
    QTRY_VERIFY(osd->property("syncEnable").toBool());
    settings->hide();
    QTRY_VERIFY(!osd->property("syncEnable").toBool());
    settings->show();
    // Polling has to be on again at this point, so that its end below can only come from removing
    // the section.
    QTRY_VERIFY(osd->property("syncEnable").toBool());
    // Unloaded while the window shows: polling stops.
    m_made.clear();
    QVERIFY(!osd->property("syncEnable").toBool());
}

// Supplies main() with a GUI application around the test object. The include after it brings in
// the meta-object code, which is needed because the class with Q_OBJECT stands in a source file
// and not in a header.
QTEST_MAIN(TestKXWidgetsDisplay)
#include "tst_kxwidgets_display.moc"
