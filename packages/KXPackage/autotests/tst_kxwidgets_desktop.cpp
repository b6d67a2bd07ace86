// The series package's direct search, partition and shortcuts widgets, the popup of the programs
// a flow opens and the application colour-mode section, in the program's engine on Xvfb under
// openbox: the real plug-in over the series' simulated monitors, the KX57PW's traced channel,
// lvtestwindows as another application activated with xdotool; any QML warning a failure. Each
// view is saved as <TypeName>.png beside the test.
#include "apptesting.h"
#include "eventtesting.h"
#include "lvcontext.h"
#include "lvmodelmoduleinterface.h"
#include "lvmoduleaction.h"
#include "lvmonitormodel.h"
#include "lvplatformprogram_p.h"
#include "lvshortcutaction.h"
#include "lvvcpnode.h"
#include "monitortesting.h"
#include "qmlhosttesting.h"
#include "testwindowsprocess.h"
#include "xenvironment.h"

#include <QDesktopServices>
#include <QFile>
#include <QJSValue>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QKeySequence>
#include <QProcess>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Q_ARG types as clang-format writes them ("QObject *"); Qt normalizes the name when it calls.
// clazy:excludeall=connect-not-normalized

namespace {

// The KX57PW: inputs DisplayPort, HDMI and USB-C, colour modes with HDR.
const QString kx57pw = QStringLiteral("DP-5");
// Names the helper program in the colour-mode tests: it is the key of its entry in the module's
// modeMap, and with "app_" before it the object name of its row on the page.
const QString helperId = QStringLiteral("lvtestwindows");

// Gives null when nothing below root bears that name; several tests rely on this to check that an
// item is absent.
QQuickItem *item(QObject *root, const QString &name)
{
    return QmlHost::findItem(root, name);
}

// Compares the handler's monitor ID with the connector name and skips a model that has no handler
// yet. Null means that no model matches, so callers check the result before they use it.
LvMonitorModel *contextModel(const QString &connector)
{
    const QList<LvMonitorModel *> models = LvContext::instance()->monitorList();
    for (LvMonitorModel *model : models) {
        if (model->handler() && model->handler()->osMonitorID() == connector)
            return model;
    }
    return nullptr;
}

// A module of the plug-in's model, reached as QML reaches it: its types live in the plug-in.
QObject *moduleOf(LvMonitorModel *model, const char *name)
{
    // A null model, a property that does not exist and one that holds no object all end as null,
    // so a single QVERIFY on the result covers the three cases.
    return model ? model->property(name).value<QObject *>() : nullptr;
}

// The search engines by their enumeration values.
enum Engine { Google = 0, ChatGPT = 1, Bing = 2 };

// A QML value as C++ sees it: a script array or object becomes a list or map.
QVariant plain(const QVariant &value)
{
    // Without this step a list built in script arrives as a QJSValue inside the variant, and
    // toStringList() on it would not give the entries. Other values pass through unchanged.
    return value.metaType() == QMetaType::fromType<QJSValue>() ? value.value<QJSValue>().toVariant()
                                                               : value;
}

// Runs xdotool to its end and reports success only for a normal exit with code 0; a program that
// cannot be started or needs more than 30 seconds counts as failed.
bool xdotool(const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    const bool ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    // Filled on failure too, so a caller has to look at the result before trusting the text.
    // Trimming removes the line end, which toUInt() would otherwise have to cope with.
    if (output)
        *output = process.readAllStandardOutput().trimmed();
    return ok;
}

} // namespace

// The test functions share one plug-in, one set of simulated monitors and one helper process, all
// started in initTestCase(). Module state therefore outlives a test: each function sets the values
// it depends on first, and those that change a switch, a colour mode or the input put it back at
// their end.
class TestKXWidgetsDesktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void sweep_data();
    void sweep();
    void directSearch_data();
    void directSearch();
    void directSearchWithoutBrowser();
    void searchEngine();
    void partition_data();
    void partition();
    void shortcutsSwitch_data();
    void shortcutsSwitch();
    void shortcutsGroups_data();
    void shortcutsGroups();
    void openApplication_data();
    void openApplication();
    void appModeFollowsApplication();
    void appModeHdr();

private:
    // The folder of the test executable, whatever the working directory is.
    QString shotFolder() const { return QCoreApplication::applicationDirPath(); }
    // The wire of the KX57PW since the last call.
    QString takeWire();
    // Activates a window and waits until the tracker has seen it.
    bool activate(quint32 xid);
    // False when the monitor has no mode of that name, or when the model does not report it within
    // 30 seconds.
    bool selectColorMode(const QString &name);
    // The shortcut action of the KX57PW with that name and keys; null without one.
    LvShortcutAction *keyedAction(LvShortcutAction::ActionName name) const;
    // The caller owns the section. It is bound to the KX57PW's model, so it has to go before the
    // engine is stopped.
    std::unique_ptr<QObject> makeSection();

    QmlHost m_qml;
    AnalyticsEvents m_analytics;
    TestWindowsProcess m_helper;
    AppTesting::UrlCatcher m_catcher;
    QTemporaryDir m_programs;
    // The traced channel of the simulated KX57PW. takeWire() reads and empties its trace, so two
    // readers would take entries from each other.
    QSharedPointer<VcpChannel> m_channel;
    // Not owned: it points into the context's list of models and is set once in initTestCase().
    LvMonitorModel *m_kx = nullptr;
};

void TestKXWidgetsDesktop::initTestCase()
{
    // xdotool and the window numbers compared in activate() are those of X11, so another platform
    // plug-in would make the activation tests meaningless.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(m_qml.start(LV_KX_SIM_FILE, 7, [this] {
        // Off on this platform by default.
        XEnvironment::varRef(QStringLiteral("using.shortcuts")) = QStringLiteral("true");
        XEnvironment::varRef(QStringLiteral("using.application-mode")) = QStringLiteral("true");
        return m_analytics.listen();
    }));
    LvContext::instance()->setWindow(m_qml.host());
    m_kx = contextModel(kx57pw);
    QVERIFY(m_kx);
    // The tests read and write monitor values through the model, so none may begin before its
    // first synchronization has finished.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_kx->initialSyncStatus(), LvMonitorModel::InitialSyncCompleted, 60000);
    // The same simulation file as the program uses, found through the environment variable, so
    // that this channel is the one the model writes to and not a second simulation.
    m_channel = SimBackend::forFile(qEnvironmentVariable("LUMIVANE_MONITOR_SIM"))->channel(kx57pw);
    QVERIFY(m_channel);
    m_channel->setTraceEnabled(true);
    QVERIFY(m_helper.start(QStringLiteral(LV_TEST_WINDOWS)));
    // From here QDesktopServices passes https addresses to the catcher's open slot instead of
    // starting a browser. The registration is process-wide and lasts until it is removed.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_catcher, "open");
}

// Runs before each data row. The current monitor is set anew because one row of partition() leaves
// another one current, and the caught addresses are emptied so that counts start at zero.
void TestKXWidgetsDesktop::init()
{
    m_qml.clearWarnings();
    LvContext::instance()->setCurrentMonitorModel(m_kx);
    m_catcher.urls.clear();
}

// Runs after each row, also after a failed one, so a QML warning is charged to the row that caused
// it.
void TestKXWidgetsDesktop::cleanup()
{
    QVERIFY(m_qml.takeWarnings());
}

// The handler is removed while the catcher still exists, since QDesktopServices keeps a bare
// pointer to it; the engine stops afterwards.
void TestKXWidgetsDesktop::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    m_qml.stop();
}

// Reading also empties the trace, so each call returns only what was added since the one before.
// Call it once and drop the result to set a starting point.
QString TestKXWidgetsDesktop::takeWire()
{
    const QString wire = SimMonitors::wire(m_channel->trace());
    m_channel->clearTrace();
    return wire;
}

// Success means that the program's own tracker has counted an activation, not merely that the
// window manager has carried it out.
bool TestKXWidgetsDesktop::activate(quint32 xid)
{
    QByteArray active;
    // If no active window can be read, the text is emptied and converts to 0, which matches no
    // real window, so the activation below is still tried.
    if (!xdotool({QStringLiteral("getactivewindow")}, &active))
        active.clear();
    // A window that is already active causes no new notice, and the wait below would run into its
    // 30 seconds.
    if (active.toUInt() == xid)
        return true;
    // Read before the request: the notice may arrive while xdotool is still waiting, and a count
    // taken afterwards would already include it. With 4 notices here, the wait ends at 5 or more.
    const int notices = LvProgramTracking::state().activeNotices;
    if (!xdotool(
            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(xid)}))
        return false;
    // The wait runs the event loop, which the tracker's notices need in order to be counted.
    return QTest::qWaitFor(
        [notices] { return LvProgramTracking::state().activeNotices > notices; }, 30000);
}

bool TestKXWidgetsDesktop::selectColorMode(const QString &name)
{
    LvVCPNode *node = m_kx->getColorModeByName(name);
    if (!node)
        return false;
    // The change may take effect later, so the model is polled until it reports this very node. If
    // the mode is already set, the first check succeeds at once.
    m_kx->setColorMode(node);
    return QTest::qWaitFor([this, node] { return m_kx->colorMode() == node; }, 30000);
}

// An action can be registered without any keys, and one like that is passed over here, because the
// tests need a combination to press or to display.
LvShortcutAction *TestKXWidgetsDesktop::keyedAction(LvShortcutAction::ActionName name) const
{
    const QList<LvShortcutAction *> actions = m_kx->shortcutActions();
    for (LvShortcutAction *action : actions) {
        if (action->name() == name && !action->keyCombinations().isEmpty())
            return action;
    }
    return nullptr;
}

std::unique_ptr<QObject> TestKXWidgetsDesktop::makeSection()
{
    // The width is given because the section stands alone here, without a page around it to size
    // it.
    return std::unique_ptr<QObject>(m_qml.make(
        QUrl(QStringLiteral("qrc:///KXPackage/qml/KXPackage/Settings/Advanced/SectionAppMode.qml")),
        {{QStringLiteral("monitor"), QVariant::fromValue(m_kx)}, {QStringLiteral("width"), 560}}));
}

void TestKXWidgetsDesktop::sweep_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSizeF>("size");
    QTest::newRow("direct search: a plain widget") << "LvDirectSearchWidget"
                                                   << "Direct Search" << QSizeF(308, 48);
    // The title is compared with the widget's text, and the size with what the item has directly
    // after loading, before any page is opened.
    QTest::newRow("partition: a basic widget") << "LvPartitionWidget"
                                               << "Desktop Partition" << QSizeF(96, 88);
    QTest::newRow("shortcuts: a basic widget") << "LvShortcutsWidget"
                                               << "Shortcuts" << QSizeF(96, 88);
}

// Each widget loads for the KX57PW, shows, and opens its page.
void TestKXWidgetsDesktop::sweep()
{
    QFETCH(QString, type);
    QFETCH(QString, title);
    QFETCH(QSizeF, size);
    std::unique_ptr<QObject> widget(m_qml.widget(type + u".qml", m_kx));
    QVERIFY(widget);
    QVERIFY(widget->property("functionSupported").toBool());
    QCOMPARE(widget->property("text").toString(), title);
    auto *shown = qobject_cast<QQuickItem *>(widget.get());
    QCOMPARE(shown->size(), size);
    QVERIFY(m_qml.saveShot(shown, shotFolder(), type));
    // Declared after the widget and so destroyed before it, which keeps the page from outliving
    // the widget it was opened from.
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QVERIFY(page);
    QVERIFY(m_qml.saveShot(page.get(), shotFolder(), type + u"_page"));
}

void TestKXWidgetsDesktop::directSearch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query"); // empty: nothing opened
    // A bare plus sign in a query is commonly read as a blank, so "c++" has to leave as c%2B%2B,
    // or the search would be for "c" alone.
    QTest::newRow("\"c++\": the whole text percent-encoded") << "c++"
                                                             << "q=c%2B%2B";
    // The percent sign becomes %25 and the blank %20, so "50% off" turns into 50%25%20off; an
    // unescaped percent sign could be taken for the start of an escape.
    QTest::newRow("words with a blank and a percent sign") << "50% off"
                                                           << "q=50%25%20off";
    QTest::newRow("empty field: nothing opened") << ""
                                                 << "";
}

void TestKXWidgetsDesktop::directSearch()
{
    QFETCH(QString, text);
    QFETCH(QString, query);
    QObject *search = moduleOf(m_kx, "directSearch");
    QVERIFY(search);
    // The engine is kept in the module from one test to the next, and the host checked below
    // belongs to Google.
    QVERIFY(search->setProperty("searchEngine", int(Google)));
    std::unique_ptr<QObject> widget(m_qml.widget(QStringLiteral("LvDirectSearchWidget.qml"), m_kx));
    QVERIFY(widget);
    QQuickItem *field = item(widget.get(), QStringLiteral("searchField"));
    QVERIFY(field && field->isEnabled());
    field->setProperty("text", text);
    field->forceActiveFocus();
    // The key goes to the window, which passes it to the item with active focus, so pressing
    // Return earlier could miss the field.
    QTRY_VERIFY(field->hasActiveFocus());
    QTest::keyClick(m_qml.host(), Qt::Key_Return);
    // Gives pending events a chance to run, so that the empty row does not pass just because an
    // opening was still queued.
    QCoreApplication::processEvents();
    if (query.isEmpty()) {
        QCOMPARE(m_catcher.urls.size(), 0);
        return;
    }
    QTRY_COMPARE(m_catcher.urls.size(), 1);
    QCOMPARE(m_catcher.urls.first().host(), QStringLiteral("www.google.com"));
    // Taken fully encoded, since the default form of query() would turn %20 back into a blank and
    // hide how the text was escaped.
    QCOMPARE(m_catcher.urls.first().query(QUrl::FullyEncoded), query);
    // A search that was handed over empties the field.
    QCOMPARE(field->property("text").toString(), QString());
}

// With no web browser to hand the search to, the window says so.
void TestKXWidgetsDesktop::directSearchWithoutBrowser()
{
    QObject *search = moduleOf(m_kx, "directSearch");
    QVERIFY(search->setProperty("searchEngine", int(Google)));
    // No handler of ours, and nothing on the path the desktop could start as a browser.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // An empty folder serves as the whole PATH. It is declared before the guard, so the old PATH
    // is back before the folder is deleted.
    QTemporaryDir emptyPath;
    const QByteArray path = qgetenv("PATH");
    const QByteArray browser = qgetenv("BROWSER");
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    qunsetenv("BROWSER");
    // Also runs when a check below returns early; otherwise the later tests would have neither
    // xdotool on the path nor the catcher. BROWSER is set again only if it had a value, so an
    // unset variable stays unset.
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        if (!browser.isEmpty())
            qputenv("BROWSER", browser);
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_catcher, "open");
    });
    std::unique_ptr<QObject> widget(m_qml.widget(QStringLiteral("LvDirectSearchWidget.qml"), m_kx));
    QVERIFY(widget);
    QObject *warning = widget->findChild<QObject *>(QStringLiteral("browserWarning"));
    QVERIFY(warning);
    // Checked closed before the search, so that the opening seen later can only come from the key
    // press.
    QVERIFY(!warning->property("isOpened").toBool());
    QQuickItem *field = item(widget.get(), QStringLiteral("searchField"));
    field->setProperty("text", QStringLiteral("lumivane"));
    field->forceActiveFocus();
    QTRY_VERIFY(field->hasActiveFocus());
    QTest::keyClick(m_qml.host(), Qt::Key_Return);
    QTRY_VERIFY(warning->property("isOpened").toBool());
    auto *window = warning->property("window").value<QObject *>();
    QVERIFY(window);
    QCOMPARE(window->property("title").toString(), QStringLiteral("No web browser found"));
    // Closed through the window's own method, after which the warning has to report itself closed
    // as well.
    QVERIFY(QMetaObject::invokeMethod(window, "closeWindow"));
    QTRY_VERIFY(!warning->property("isOpened").toBool());
    QCOMPARE(m_catcher.urls.size(), 0);
}

// The engine chosen on the page; ChatGPT takes no text here.
void TestKXWidgetsDesktop::searchEngine()
{
    QObject *search = moduleOf(m_kx, "directSearch");
    QVERIFY(search->setProperty("searchEngine", int(Google)));
    std::unique_ptr<QObject> widget(m_qml.widget(QStringLiteral("LvDirectSearchWidget.qml"), m_kx));
    QQuickItem *field = item(widget.get(), QStringLiteral("searchField"));
    QCOMPARE(field->property("placeholderText").toString(), QStringLiteral("Direct Search"));
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QQuickItem *box = item(page.get(), QStringLiteral("engineBox"));
    QVERIFY(box);
    // The page offers more engines than the three named in the enumeration above, which holds just
    // those used here.
    QCOMPARE(box->property("count").toInt(), 5);
    // Sends the box's signal with the index of the entry, as a pick would. The start is 0, then 2
    // and 1 follow, so each step differs from the value before and an ignored signal would show.
    QVERIFY(QMetaObject::invokeMethod(box, "activated", Q_ARG(int, int(Bing))));
    QCOMPARE(search->property("searchEngine").toInt(), int(Bing));
    QVERIFY(QMetaObject::invokeMethod(box, "activated", Q_ARG(int, int(ChatGPT))));
    QCOMPARE(search->property("searchEngine").toInt(), int(ChatGPT));
    // The field belongs to the widget and not to the page, so this shows that a choice on the page
    // reaches the widget through the module.
    QTRY_VERIFY(!field->isEnabled());
    QCOMPARE(field->property("placeholderText").toString(), QStringLiteral("Try ChatGPT"));
    QVERIFY(m_qml.saveShot(qobject_cast<QQuickItem *>(widget.get()), shotFolder(),
        QStringLiteral("LvDirectSearchWidget_chatgpt")));
    // Hands the shared module back with an engine that takes text.
    QVERIFY(search->setProperty("searchEngine", int(Google)));
}

void TestKXWidgetsDesktop::partition_data()
{
    QTest::addColumn<bool>("current");
    QTest::newRow("the monitor is current: its view is active") << true;
    QTest::newRow("another monitor is current: the view stays inactive") << false;
}

void TestKXWidgetsDesktop::partition()
{
    QFETCH(bool, current);
    QObject *partition = moduleOf(m_kx, "partition");
    QVERIFY(partition);
    // The view is a window held by the module, not by the widget. It is still there after the
    // widget has gone, which the last part of this test depends on.
    auto *view = qobject_cast<QQuickWindow *>(partition->property("view").value<QObject *>());
    QVERIFY(view);
    // Starts from off, so that the single toggle below always ends at on.
    QVERIFY(partition->setProperty("state", false));
    // Done before the widget is made, so the widget meets a monitor that is not current from the
    // beginning. init() makes the KX57PW current again for the next row.
    if (!current)
        LvContext::instance()->setCurrentMonitorModel(contextModel(QStringLiteral("DP-2")));

    std::unique_ptr<QObject> widget(m_qml.widget(QStringLiteral("LvPartitionWidget.qml"), m_kx));
    QVERIFY(widget);
    QVERIFY(partition->property("viewInited").toBool());
    // These parts appear in the module's window once the widget exists; a failure prints the name
    // of the missing one.
    for (const char *part : {"partitionPanel", "partitionArrow", "partitionEditorButtons"})
        QVERIFY2(item(view->contentItem(), QString::fromLatin1(part)), part);
    QCOMPARE(view->property("themeColor").value<QColor>(),
        widget->property("themeColor").value<QColor>());
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QQuickItem *onOff = item(page.get(), QStringLiteral("partitionSwitch"));
    QVERIFY(onOff);
    // The flip and its signal are two calls in this order, so that a handler of toggled finds the
    // switch in its new position.
    QVERIFY(QMetaObject::invokeMethod(onOff, "toggle"));
    QVERIFY(QMetaObject::invokeMethod(onOff, "toggled"));
    QVERIFY(partition->property("state").toBool());
    // The feature is switched on in both rows, but the view becomes active only on the current
    // monitor.
    QCOMPARE(view->property("isActive").toBool(), current);

    // The editor over the screen, with the widget's buttons on it.
    QQuickItem *customize = item(page.get(), QStringLiteral("customizeButton"));
    QVERIFY(customize && customize->isEnabled());
    QVERIFY(QMetaObject::invokeMethod(customize, "clicked"));
    QTRY_VERIFY(view->isVisible());
    QVERIFY(view->property("isAdjusting").toBool());
    QQuickItem *buttons = item(view->contentItem(), QStringLiteral("partitionEditorButtons"));
    QVERIFY(buttons && buttons->isVisible());
    QVERIFY(!item(view->contentItem(), QStringLiteral("saveAsButton"))->isEnabled());
    // Both rows would write the same file name, so only the row with the active view saves it.
    if (current)
        QVERIFY(m_qml.saveShot(page.get(), shotFolder(), QStringLiteral("LvPartitionWidget_on")));

    // Gone with the widget: the view hidden and its items taken back; the feature stays on.
    page.reset();
    // The page goes first because it was opened from the widget; the checks that follow are about
    // what the widget's end does to the view.
    widget.reset();
    QVERIFY(!view->isVisible());
    QVERIFY(!view->property("isAdjusting").toBool());
    QVERIFY(!view->property("isActive").toBool());
    QVERIFY(!partition->property("viewInited").toBool());
    // The items may leave the window only after another turn of the event loop, hence the wait
    // here, which also covers the panel checked next.
    QTRY_VERIFY(!item(view->contentItem(), QStringLiteral("partitionEditorButtons")));
    QVERIFY(!item(view->contentItem(), QStringLiteral("partitionPanel")));
    QVERIFY(partition->property("state").toBool());
    QVERIFY(partition->setProperty("state", false));
}

void TestKXWidgetsDesktop::shortcutsSwitch_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("switched on: the key writes 0x60") << true;
    QTest::newRow("switched off: the key writes nothing") << false;
}

void TestKXWidgetsDesktop::shortcutsSwitch()
{
    QFETCH(bool, on);
    QObject *shortcuts = moduleOf(m_kx, "shortcuts");
    QVERIFY(shortcuts && shortcuts->property("shortcutsEnable").toBool());
    // Set to the opposite of the wanted state, so that one toggle lands on it: for the row "on"
    // the module starts at false and the flip gives true.
    QVERIFY(shortcuts->setProperty("active", !on));
    LvShortcutAction *input = keyedAction(LvShortcutAction::Input_SwitchtoHDMI);
    QVERIFY(input);
    std::unique_ptr<QObject> widget(m_qml.widget(QStringLiteral("LvShortcutsWidget.qml"), m_kx));
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QQuickItem *onOff = item(page.get(), QStringLiteral("shortcutsSwitch"));
    QVERIFY(onOff);
    QVERIFY(QMetaObject::invokeMethod(onOff, "toggle"));
    QVERIFY(QMetaObject::invokeMethod(onOff, "toggled"));
    QCOMPARE(shortcuts->property("active").toBool(), on);
    QCOMPARE(widget->property("active").toBool(), on);
    // The action follows the switch with a delay of its own. A key sent before that would test the
    // old state.
    QTRY_VERIFY_WITH_TIMEOUT(input->isActive() == on, 30000);

    // The monitor shows DisplayPort: the HDMI key has something to write.
    QObject *inputSource = moduleOf(m_kx, "inputSource");
    QVERIFY(inputSource);
    // If HDMI were already shown, the key would have nothing to change, and the row that expects a
    // write would fail for the wrong reason.
    QCOMPARE(
        inputSource->property("currentMainInputSource").toString(), QStringLiteral("DisplayPort"));
    // As the program's global key handler hands a desktop key to the current monitor.
    takeWire();
    // The event is handed straight to the model below, so this confirms the condition under which
    // the global handler would have chosen it.
    QVERIFY(m_kx->isCurrentModel());
    m_kx->handleKeyEvent(QKeyEvent(QEvent::KeyPress, input->key(), input->modifiers()));
    QString wire;
    // One polling step: run events, ask whether the dispatcher is idle, and add the new traffic to
    // the text. It has to accumulate, since takeWire() empties the trace and a write seen in one
    // step would be lost in the next; the blank keeps entries of two steps apart.
    const auto settled = [this, &wire] {
        QCoreApplication::processEvents();
        const bool idle = m_kx->dispatch()->sync(nullptr, {});
        wire += u' ' + takeWire();
        return idle;
    };
    if (on) {
        // The write is awaited over as many steps as it takes, and the collected traffic is
        // printed if it never appears.
        QTRY_VERIFY2_WITH_TIMEOUT(
            settled() && wire.contains(QLatin1String("w60=17")), qPrintable(wire), 30000);
    } else {
        // Nothing can be awaited for a write that must not come. Two idle passes in a row are used
        // instead, the second collecting what the events of the first may have set off.
        QVERIFY(settled() && settled());
        QVERIFY2(!wire.contains(QLatin1String("w60=")), qPrintable(wire));
    }
    QVERIFY(shortcuts->setProperty("active", false));
    QVERIFY(inputSource->setProperty("currentMainInputSource", QStringLiteral("DisplayPort")));
    // Read from the simulated monitor itself and not from the model, so the next row starts only
    // when DisplayPort, value 0x0F, has really arrived there.
    QTRY_COMPARE_WITH_TIMEOUT(SimBackend::forFile(qEnvironmentVariable("LUMIVANE_MONITOR_SIM"))
                                  ->monitor(kx57pw)
                                  ->value(0x60),
        0x0F, 30000);
}

void TestKXWidgetsDesktop::shortcutsGroups_data()
{
    QTest::addColumn<bool>("volumeShown");
    QTest::newRow("volume widget shown: a Volume group") << true;
    QTest::newRow("volume widget hidden: no Volume group") << false;
}

void TestKXWidgetsDesktop::shortcutsGroups()
{
    QFETCH(bool, volumeShown);
    // The audio module offers its loop of outputs only (a macOS row); a mute key as another
    // platform's module offers it, so that the group has a row.
    auto *audio = m_kx->property("volume").value<LvModelModuleInterface *>();
    QVERIFY(audio);
    // Owned here while the model is given only the pointer, so it has to be unregistered before it
    // is deleted.
    std::unique_ptr<LvShortcutAction> mute(
        new LvShortcutAction(audio, LvShortcutAction::Volume_Mute, {}));
    m_kx->registerShortcutAction(mute.get());
    m_kx->registerShortcutKeys(LvShortcutAction::Volume_Mute,
        {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_M)});
    // Declared after the action and therefore run before the action's destructor, on an early
    // return too; the model is not left with a pointer to a deleted action.
    const auto unregister
        = qScopeGuard([this] { m_kx->unregisterShortcutAction(LvShortcutAction::Volume_Mute); });
    std::unique_ptr<QObject> volume(m_qml.widget(QStringLiteral("LvVolumeWidget.qml"), m_kx));
    QVERIFY(volume);
    m_kx->showWidget(volume.get());
    // Shown first in both rows and then hidden in one, so the row without a group does not depend
    // on what the model held before.
    if (!volumeShown)
        m_kx->hideWidget(volume.get());
    // Confirms the precondition, so that a wrong group below points to the page and not to this
    // setup.
    QCOMPARE(m_kx->inWidgets(QStringLiteral("LvVolumeWidget")), volumeShown);

    std::unique_ptr<QObject> widget(m_qml.widget(QStringLiteral("LvShortcutsWidget.qml"), m_kx));
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 340));
    QVERIFY(page);
    QCOMPARE(bool(item(page.get(), QStringLiteral("group_Volume"))), volumeShown);
    QVERIFY(item(page.get(), QStringLiteral("group_Color mode")));
    QVERIFY(item(page.get(), QStringLiteral("group_Extra Copy/Paste")));
    // The KX57PW's inputs, with keys: one row each.
    QQuickItem *inputGroup = item(page.get(), QStringLiteral("group_Input"));
    // Whether the input widget is shown is not fixed by this test, so the group is compared with
    // the model's present state instead of a constant.
    QCOMPARE(bool(inputGroup), m_kx->inWidgets(QStringLiteral("LvInputSourceWidget")));
    // A colour mode that maps to an action, and its keys on the button.
    const QString cinemaRow
        = QStringLiteral("row_%1").arg(int(LvShortcutAction::ColorMode_SwitchtoCinema));
    // Rows are named after the number of the action, so the lookup does not depend on a translated
    // label.
    QQuickItem *cinema = item(page.get(), cinemaRow);
    QVERIFY(cinema);
    const LvShortcutAction *cinemaAction = keyedAction(LvShortcutAction::ColorMode_SwitchtoCinema);
    QVERIFY(cinemaAction);
    // The portable form joins keys with plus signs and the button shows blanks instead: a
    // combination written Ctrl+Shift+M would read "Ctrl Shift M".
    const QString keys
        = QKeySequence(QKeyCombination(cinemaAction->modifiers(), cinemaAction->key()))
              .toString(QKeySequence::PortableText);
    QCOMPARE(item(cinema, QStringLiteral("keyText"))->property("text").toString(),
        keys.split(u'+').join(u' '));
    if (volumeShown)
        QVERIFY(
            m_qml.saveShot(page.get(), shotFolder(), QStringLiteral("LvShortcutsWidget_groups")));
    page.reset();
    widget.reset();
    // Undoes the hiding, after the shortcuts page and widget that depended on it have gone.
    m_kx->showWidget(volume.get());
}

void TestKXWidgetsDesktop::openApplication_data()
{
    QTest::addColumn<QStringList>("stored"); // of the action
    QTest::addColumn<QStringList>("picked"); // program file names, in order
    QTest::addColumn<QStringList>("listed");
    // Empty parts are skipped, so "" gives an empty list and not a list with one empty name, which
    // would count as a picked program.
    const auto names = [](const char *list) {
        return QString::fromLatin1(list).split(u' ', Qt::SkipEmptyParts);
    };
    QTest::newRow("nothing picked: Done disabled") << names("") << names("") << names("");
    QTest::newRow("a path picked twice: one row")
        << names("") << names("editor editor") << names("editor");
    // The stored entry keeps its place in front, "player" is appended, and the second "editor" is
    // dropped as a duplicate: editor, player.
    QTest::newRow("stored list, one more picked")
        << names("editor") << names("player editor") << names("editor player");
    // The sixth pick, "f", is ignored, and the five before it stay in the order they were picked.
    QTest::newRow("six picked: five kept")
        << names("") << names("a b c d e f") << names("a b c d e");
}

void TestKXWidgetsDesktop::openApplication()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, picked);
    QFETCH(QStringList, listed);
    const auto path = [this](const QString &name) { return m_programs.filePath(name); };
    // Each name gets a real file in the temporary folder. A name that occurs twice is simply
    // written again.
    for (const QString &name : picked + stored) {
        QFile program(path(name));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\n");
    }
    auto *flow = m_kx->property("flow").value<LvModelModuleInterface *>();
    QVERIFY(flow);
    // Lives on the stack and is passed to the popup by pointer, so the popup must be destroyed
    // first; it is declared later and reset explicitly.
    LvModuleAction action(LvActionInterface::FlowType, flow);
    // With nothing stored the property is left out altogether, so the popup also meets an action
    // that has no such entry.
    if (!stored.isEmpty()) {
        QStringList paths;
        for (const QString &name : stored)
            paths << path(name);
        action.addActionProperty(QStringLiteral("activateAppPathList"), paths);
    }
    std::unique_ptr<QObject> popup(m_qml.make(
        QUrl(QStringLiteral("qrc:///KXPackage/qml/KXPackage/Popups/LvPopupOpenApplication.qml")),
        {{QStringLiteral("monitor"), QVariant::fromValue(m_kx)},
            {QStringLiteral("action"), QVariant::fromValue(&action)},
            {QStringLiteral("parent"), QVariant()}}));
    QVERIFY(popup);
    // Attached before the popup is opened, so no early emission can escape the count.
    QSignalSpy accepted(popup.get(), QmlHost::signalNamed(popup.get(), "accepted"));
    QVERIFY(accepted.isValid());
    // Opened as the program opens it.
    QVERIFY(QMetaObject::invokeMethod(popup.get(), "openFor", Q_ARG(QVariant, QVariantMap{})));
    // The picker and the button are looked up below, so the popup's content has to exist first.
    QTRY_VERIFY(popup->property("content").value<QObject *>());
    auto *picker = popup->findChild<QObject *>(QStringLiteral("applicationPicker"));
    QVERIFY(picker);
    for (const QString &name : picked)
        QVERIFY(QMetaObject::invokeMethod(
            picker, "fileSelected", Q_ARG(QUrl, QUrl::fromLocalFile(path(name)))));

    QStringList expected;
    for (const QString &name : listed)
        expected << path(name);
    // The order counts as well as the entries, and the list is converted first because QML may
    // hand it over as a script array.
    QCOMPARE(plain(popup->property("paths")).toStringList(), expected);
    auto *done = popup->findChild<QObject *>(QStringLiteral("doneButton"));
    QVERIFY(done);
    QCOMPARE(done->property("enabled").toBool(), !listed.isEmpty());
    // Limited to one row, since each row would overwrite the same picture. The window must be
    // exposed before its contents can be grabbed.
    if (qstrcmp(QTest::currentDataTag(), "a path picked twice: one row") == 0) {
        auto *window = qobject_cast<QQuickWindow *>(popup.get());
        QVERIFY(window && QTest::qWaitForWindowExposed(window, 30000));
        QVERIFY(window->grabWindow().save(shotFolder() + u"/LvPopupOpenApplication.png"));
    }
    // With an empty list the button is disabled and there is no result to check, so the row ends
    // here.
    if (listed.isEmpty()) {
        popup.reset();
        return;
    }
    QVERIFY(QMetaObject::invokeMethod(done, "clicked"));
    QCOMPARE(accepted.count(), 1);
    // The signal carries two arguments: the module the action belongs to, then a map of the
    // properties to store.
    QCOMPARE(accepted.at(0).at(0).value<LvModelModuleInterface *>(), flow);
    const QVariantMap props = accepted.at(0).at(1).toMap();
    // Exactly one key is expected, so nothing else is written into the action by accepting.
    QCOMPARE(props.keys(), QStringList{QStringLiteral("activateAppPathList")});
    QCOMPARE(props.value(QStringLiteral("activateAppPathList")).toStringList(), expected);
    popup.reset();
}

// A listed application set to another mode on the page: activating its window writes that mode.
void TestKXWidgetsDesktop::appModeFollowsApplication()
{
    QObject *mode = moduleOf(m_kx, "applicationMode");
    QVERIFY(mode && mode->property("appModeEnabled").toBool());
    QVERIFY(selectColorMode(QStringLiteral("sRGB")));
    QVERIFY(mode->setProperty("state", true));
    // Lists the helper with the mode the monitor already has. The change to Cinema must then come
    // from the box on the page and not from this call.
    QVERIFY(QMetaObject::invokeMethod(mode, "replaceMode", Q_ARG(QString, helperId),
        Q_ARG(LvVCPNode *, m_kx->getColorModeByName(QStringLiteral("sRGB")))));

    std::unique_ptr<QObject> section = makeSection();
    QVERIFY(section);
    QTRY_VERIFY(section->property("visible").toBool());
    QQuickItem *row = item(section.get(), QStringLiteral("app_") + helperId);
    QVERIFY(row);
    QQuickItem *box = item(row, QStringLiteral("modeBox"));
    QVERIFY(box);
    int cinema = -1;
    // Looks for the entry by its text, as positions depend on the monitor's modes, and checks on
    // the way that no HDR mode is offered. An index of -1 afterwards means that Cinema is missing.
    for (int i = 0; i < box->property("count").toInt(); ++i) {
        QString text;
        QVERIFY(QMetaObject::invokeMethod(
            box, "entryText", Q_RETURN_ARG(QString, text), Q_ARG(int, i)));
        if (text == QLatin1String("Cinema"))
            cinema = i;
        QVERIFY2(!text.contains(QLatin1String("HDR")), qPrintable(text));
    }
    QVERIFY(cinema >= 0);
    QVERIFY(QMetaObject::invokeMethod(box, "activated", Q_ARG(int, cinema)));
    // The module must hold the same node the model gives for that name, not merely an equal label.
    QCOMPARE(mode->property("modeMap").toMap().value(helperId).value<LvVCPNode *>(),
        m_kx->getColorModeByName(QStringLiteral("Cinema")));
    QTRY_COMPARE(box->property("currentIndex").toInt(), cinema);
    QVERIFY(m_qml.saveShot(
        qobject_cast<QQuickItem *>(section.get()), shotFolder(), QStringLiteral("SectionAppMode")));

    // Brings the test's own window to the front, so that activating the helper afterwards is a
    // real change of application.
    QVERIFY(activate(quint32(m_qml.host()->winId())));
    // Lets queued writes finish before the trace is emptied; a late one would otherwise be counted
    // as the result of the activation.
    QVERIFY(m_kx->dispatch()->sync(nullptr, {}));
    takeWire();
    QVERIFY(activate(m_helper.window));
    QTRY_COMPARE_WITH_TIMEOUT(
        m_kx->colorMode(), m_kx->getColorModeByName(QStringLiteral("Cinema")), 30000);
    // The model can report the new mode before the queue is idle, so the trace is read only after
    // this.
    QVERIFY(m_kx->dispatch()->sync(nullptr, {}));
    const QString wire = takeWire();
    // Proves that the mode went out as a write to code 0xDC, and was not just changed inside the
    // model.
    QVERIFY2(wire.contains(QStringLiteral("wdc=50")), qPrintable(wire));

    // Takes the helper off the list and switches the feature off, so that later activations change
    // no colour mode.
    QVERIFY(QMetaObject::invokeMethod(mode, "removeMode", Q_ARG(QString, helperId)));
    QVERIFY(mode->setProperty("state", false));
}

// An HDR mode on the monitor: the block is disabled with its notice.
void TestKXWidgetsDesktop::appModeHdr()
{
    QObject *mode = moduleOf(m_kx, "applicationMode");
    QVERIFY(mode);
    QVERIFY(selectColorMode(QStringLiteral("sRGB")));
    std::unique_ptr<QObject> section = makeSection();
    QVERIFY(section);
    QCOMPARE(section->property("title").toString(), QStringLiteral("Application Color Mode"));
    QCOMPARE(section->property("section").toInt(), 0); // the page's SectionAppMode
    // The section's content is a separate item, and this is the part that gets disabled, so it is
    // checked instead of the section.
    auto *body = section->property("content").value<QQuickItem *>();
    QVERIFY(body);
    QVERIFY(body->isEnabled());
    QVERIFY(!item(body, QStringLiteral("hdrNotice"))->isVisible());

    // The effect runs in a chain: the model's colour mode, the module's enabled property, then the
    // page. Each is awaited in turn, so a failure shows which link did not follow.
    QVERIFY(selectColorMode(QStringLiteral("HDR")));
    QTRY_VERIFY(!mode->property("enabled").toBool());
    QTRY_VERIFY(!body->isEnabled());
    // The module's switch and the model's colour mode reach the page in signals of their own.
    QTRY_VERIFY(item(body, QStringLiteral("hdrNotice"))->isVisible());
    QVERIFY(m_qml.saveShot(qobject_cast<QQuickItem *>(section.get()), shotFolder(),
        QStringLiteral("SectionAppMode_hdr")));

    // Leaving HDR has to enable the content again, and the monitor ends the test in the mode it
    // started with.
    QVERIFY(selectColorMode(QStringLiteral("sRGB")));
    QTRY_VERIFY(body->isEnabled());
}

// Supplies main() with the application object and runs the private slots; the included moc file is
// needed because the class is declared in a source file and not in a header.
QTEST_MAIN(TestKXWidgetsDesktop)
#include "tst_kxwidgets_desktop.moc"
