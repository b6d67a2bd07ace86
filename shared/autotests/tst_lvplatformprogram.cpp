/*
 * Drives the LvPlatformProgram singleton on a live X server, with xdotool activating windows,
 * moving them and pressing buttons, and compares the signals, log messages and window geometry
 * that follow. The windows belong to two helper processes and to the test itself, and spies made
 * once in initTestCase() collect the signals for all later cases. The order of the test functions
 * matters: geometryBeforeListening() needs tracking to be off, listen() turns it on, and the cases
 * after it wait on the counters of LvProgramTracking::state(). For childProcess() the program
 * starts itself again, and main() then takes a short path without tests.
 */
#include "lvplatform.h"
#include "lvplatformnotifications.h"
#include "lvplatformprogram.h"
#include "lvplatformprogram_p.h"

#include <QAbstractNativeEventFilter>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRasterWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>
// The XKB header has a struct field named explicit, a C++ keyword, so the word is renamed for this
// one include. The Qt headers stand above, out of the macro's reach.
#define explicit dont_use_cxx_explicit
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <functional>

// Last: its macros clash with Qt's names.
#include <X11/Xlib.h>

namespace {

// Stands for the program's handler of a lost display.
int programIoErrorHandler(Display *)
{
    // listen() needs just the address, to see which handler is in force.
    return 0;
}

// The connection belongs to the application and must not be closed here. The interface exists on
// the xcb platform alone, which initTestCase() checks before the first use.
xcb_connection_t *connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The client area of an X window in root coordinates, asked of the server.
QRect windowGeometry(quint32 xid)
{
    xcb_connection_t *c = connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_geometry_reply_t *geometry
        = xcb_get_geometry_reply(c, xcb_get_geometry(c, xid), nullptr);
    // The position in the geometry reply is relative to the parent, which is a frame where the
    // window manager reparents. The window's own 0,0 is therefore translated to the root, and only
    // width and height come from the first reply.
    xcb_translate_coordinates_reply_t *origin = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xid, root, 0, 0), nullptr);
    // Stays a null rectangle if either request fails, for example because the window is gone.
    QRect result;
    if (geometry && origin)
        result = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    // The caller owns xcb replies, and free() accepts the null of a failed request.
    std::free(geometry);
    std::free(origin);
    return result;
}

// True only if the tool started, ended by itself within 30 s and returned 0. The wait does not
// turn this program's event loop, so what the action causes here is handled later, in the QTRY
// macros of the callers.
bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Puts the pointer at x, y. Where it is there already, "mousemove --sync" would wait for a
// motion that never comes until xdotool gives up (15 s).
bool movePointer(int x, int y)
{
    xcb_connection_t *c = connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_pointer_reply_t *pointer
        = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    // A failed query counts as "not there", so xdotool is then asked to move the pointer.
    const bool there = pointer && pointer->root_x == x && pointer->root_y == y;
    std::free(pointer);
    return there
        || xdotool({u"mousemove"_qs, u"--sync"_qs, QString::number(x), QString::number(y)});
}

// Another application: lvtestwindows with its process id and window ids.
struct Helper
{
    QProcess process;
    // 0 until the helper's "pid" line was read.
    int pid = 0;
    QList<quint32> windows;

    // Reads lines such as "pid 4711" and "window 8388609" until count windows are known; the
    // helper keeps running. The pid has to arrive no later than the last window, as reading stops
    // there. A number that does not parse becomes 0, which for the pid makes the start fail.
    bool start(int count)
    {
        process.start(QStringLiteral(LV_TEST_WINDOWS), {QString::number(count)});
        while (windows.size() < count && process.waitForReadyRead(30000)) {
            while (process.canReadLine()) {
                const QList<QByteArray> words = process.readLine().trimmed().split(' ');
                // Lines of another form are skipped.
                if (words.size() != 2)
                    continue;
                if (words.at(0) == "pid")
                    pid = words.at(1).toInt();
                else if (words.at(0) == "window")
                    windows.append(words.at(1).toUInt());
            }
        }
        return pid > 0 && windows.size() == count;
    }
    // The helper has no end of its own that the test waits for, so it is killed; the wait then
    // collects the process before QProcess is destroyed.
    ~Helper()
    {
        process.kill();
        process.waitForFinished();
    }
};

// Whether GTK is mapped into this process.
bool gtkMapped()
{
    QFile maps(u"/proc/self/maps"_qs);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libgtk-3.so");
}

// Counts the XKB state notices of pointer buttons this process receives, so that a test knows
// a press or release reached it before it goes on.
class ButtonWatch : public QAbstractNativeEventFilter
{
public:
    // The server assigns this code when it loads the extension. While it is 0 the filter counts
    // nothing.
    quint8 firstEvent = 0;
    int notices = 0;

    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        // All XKB events share one code and differ in xkbType. The top bit of response_type marks
        // an event sent by a client and is masked: with a first event of 85, both 85 and 213
        // match. A keycode of 0 means that a request caused the change, not a press or release.
        const auto *event = static_cast<const xcb_xkb_state_notify_event_t *>(message);
        if (firstEvent && (event->response_type & 0x7f) == firstEvent
            && event->xkbType == XCB_XKB_STATE_NOTIFY && event->keycode != 0)
            ++notices;
        // Lets Qt process the event as well.
        return false;
    }
};

// Tests clear this just before the call whose messages they compare. It is global because a
// message handler is a plain function without an object.
QStringList s_messages;
QtMessageHandler s_previousHandler = nullptr;

// Passing the message on keeps Qt Test's own handler at work, which QTest::ignoreMessage() in
// listen() depends on.
void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    s_messages.append(message);
    s_previousHandler(type, context, message);
}

} // namespace

// activate(), activateAndWait() and button() stand outside the slots so that Qt Test does not run
// them as tests. A failed QVERIFY or QCOMPARE in them returns from the helper alone; a caller that
// must stop then has to ask QTest::currentTestFailed().
class TestLvPlatformProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void neutralValues_data();
    void neutralValues();
    void appId_data();
    void appId();
    void geometryBeforeListening();
    void listen();
    void activation();
    void drag_data();
    void drag();
    void setApplicationGeometry_data();
    void setApplicationGeometry();
    void childProcess_data();
    void childProcess();

private:
    // Activates a window and waits until the tracker has seen it.
    void activate(quint32 xid);
    // Activates a window and waits for activeAppChanged with pid.
    void activateAndWait(quint32 xid, int pid);
    // Presses or releases a pointer button and waits until this process has seen it.
    void button(bool down, int number);

    // Two windows, to tell a change of window within one application from a change of application.
    Helper m_a;
    Helper m_b;
    // A window of the test process itself, whose activation is noticed but not reported by
    // activeAppChanged.
    QRasterWindow m_own;
    ButtonWatch m_watch;
    QSignalSpy *m_changed = nullptr;
    QSignalSpy *m_dragged = nullptr;
    QSignalSpy *m_released = nullptr;
    // Buttons pressed through button() and not yet released; cleanup() lets go of what is left.
    QList<int> m_held;
    // Set by activate(): true if the window was active before, in which case no signal is to be
    // expected.
    bool m_alreadyActive = false;
};

void TestLvPlatformProgram::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(m_a.start(2));
    QVERIFY(m_b.start(1));
    m_own.setGeometry(600, 400, 200, 150);
    m_own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_own, 30000));
    QVERIFY(LvPlatform::program() == LvPlatformProgram::instance());
    xcb_connection_t *c = connection();
    const QByteArray xkb("XKEYBOARD");
    xcb_query_extension_reply_t *extension = xcb_query_extension_reply(
        c, xcb_query_extension(c, uint16_t(xkb.size()), xkb.constData()), nullptr);
    QVERIFY(extension && extension->present);
    // Needed before the filter is installed, as ButtonWatch compares each event with it.
    m_watch.firstEvent = extension->first_event;
    std::free(extension);
    qGuiApp->installNativeEventFilter(&m_watch);
    LvPlatformNotifications *notifications = LvPlatformNotifications::instance();
    m_changed = new QSignalSpy(notifications, &LvPlatformNotifications::activeAppChanged);
    m_dragged = new QSignalSpy(notifications, &LvPlatformNotifications::activeAppDragged);
    m_released = new QSignalSpy(notifications, &LvPlatformNotifications::activeAppReleased);
    s_previousHandler = qInstallMessageHandler(recordMessage);
}

void TestLvPlatformProgram::cleanupTestCase()
{
    qInstallMessageHandler(s_previousHandler);
    qGuiApp->removeNativeEventFilter(&m_watch);
    delete m_changed;
    delete m_dragged;
    delete m_released;
}

// Runs after each data row, a failed one included. It calls xdotool directly because button()
// would remove numbers from m_held while the loop walks over it.
void TestLvPlatformProgram::cleanup()
{
    // A failed drag must not leave a button held for the next case.
    for (int number : std::as_const(m_held))
        xdotool({u"mouseup"_qs, QString::number(number)});
    m_held.clear();
}

// Each row wraps one call and turns its result into a QVariant, so that one test body can check
// methods with different return types.
void TestLvPlatformProgram::neutralValues_data()
{
    QTest::addColumn<std::function<QVariant(LvPlatformProgram *)>>("call");
    QTest::addColumn<QVariant>("expected");
    const QUrl url(QStringLiteral("https://example.org/app"));
    const QString id = QStringLiteral("org.example.App");
    QTest::newRow("isAppListInitialized")
        << std::function([](LvPlatformProgram *p) { return QVariant(p->isAppListInitialized()); })
        << QVariant(false);
    QTest::newRow("openApplication")
        << std::function([id](LvPlatformProgram *p) { return QVariant(p->openApplication(id)); })
        << QVariant(false);
    QTest::newRow("appId url") << std::function([url](LvPlatformProgram *p) {
        return QVariant(p->appId(url));
    }) << QVariant(QString());
    // The helper is running, so the empty name is not the result of a pid without a process.
    QTest::newRow("appDisplayName handler") << std::function([this](LvPlatformProgram *p) {
        return QVariant(p->appDisplayName(m_a.pid));
    }) << QVariant(QString());
    QTest::newRow("appDisplayName id")
        << std::function([id](LvPlatformProgram *p) { return QVariant(p->appDisplayName(id)); })
        << QVariant(QString());
    QTest::newRow("appUrlDisplayName") << std::function([url](LvPlatformProgram *p) {
        return QVariant(p->appUrlDisplayName(url));
    }) << QVariant(QString());
    QTest::newRow("appUrl") << std::function([id](LvPlatformProgram *p) {
        return QVariant(p->appUrl(id));
    }) << QVariant(QUrl());
    QTest::newRow("appUrlBaseName")
        << std::function([url](LvPlatformProgram *p) { return QVariant(p->appUrlBaseName(url)); })
        << QVariant(QString());
    QTest::newRow("grantBrowserPermission") << std::function([](LvPlatformProgram *p) {
        return QVariant(p->grantBrowserPermission(QStringLiteral("camera")));
    }) << QVariant(false);
    QTest::newRow("browserFocusTabTitle") << std::function([this](LvPlatformProgram *p) {
        return QVariant(p->browserFocusTabTitle(m_a.pid));
    }) << QVariant(QString());
}

void TestLvPlatformProgram::neutralValues()
{
    QFETCH(std::function<QVariant(LvPlatformProgram *)>, call);
    QFETCH(QVariant, expected);
    const QVariant result = call(LvPlatformProgram::instance());
    // Variants of different numeric types can compare equal, such as int 1 and double 1.0, so the
    // type is checked on its own.
    QCOMPARE(result.metaType(), expected.metaType());
    QCOMPARE(result, expected);
}

void TestLvPlatformProgram::appId_data()
{
    QTest::addColumn<QString>("path"); // "system", "stub" or "none"
    QTest::addColumn<bool>("helper"); // the helper's id, else 0
    QTest::addColumn<QString>("expected"); // "comm": the helper's /proc/<pid>/comm
    QTest::addColumn<QStringList>("recorded"); // the stub's arguments; empty: not started

    QTest::newRow("helper") << u"system"_qs << true << u"comm"_qs << QStringList();
    QTest::newRow("zero") << u"system"_qs << false << QString() << QStringList();
    // The stub would leave a record if it were started, so this row shows that id 0 is answered
    // without a process.
    QTest::newRow("zero starts no ps") << u"stub"_qs << false << QString() << QStringList();
    // The word "pid" is a placeholder that appId() replaces by the helper's number. The stub
    // prints its name after two spaces, so the row also shows that the output is trimmed.
    QTest::newRow("four arguments") << u"stub"_qs << true << u"stub-name"_qs
                                    << QStringList{u"-p"_qs, u"pid"_qs, u"-o"_qs, u"comm="_qs};
    // PATH then names an empty directory, and the failed start has to give an empty string.
    QTest::newRow("no ps") << u"none"_qs << true << QString() << QStringList();
}

void TestLvPlatformProgram::appId()
{
    QFETCH(QString, path);
    QFETCH(bool, helper);
    QFETCH(QString, expected);
    QFETCH(QStringList, recorded);

    const int app = helper ? m_a.pid : 0;
    if (expected == u"comm") {
        // The kernel cuts this name to 15 characters, so the expected text is read from it and not
        // written down here.
        QFile comm(QStringLiteral("/proc/%1/comm").arg(app));
        QVERIFY(comm.open(QIODevice::ReadOnly));
        expected = QString::fromUtf8(comm.readAll()).trimmed();
        QVERIFY(!expected.isEmpty());
    }
    // Of the four arguments only "pid" contains that text: with pid 4711 the list becomes -p,
    // 4711, -o, comm=.
    recorded.replaceInStrings(u"pid"_qs, QString::number(app));

    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    // The test itself does not create this file; if it exists afterwards, the stub ran.
    const QString record = bin.filePath(u"record"_qs);
    if (path == u"stub") {
        QFile stub(bin.filePath(u"ps"_qs));
        QVERIFY(stub.open(QIODevice::WriteOnly));
        // The stub appends each argument on a line of its own. PATH holds nothing but its
        // directory at that time, so it names /bin/sh in full and relies on printf being built
        // into the shell.
        stub.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.toUtf8()
            + "'; done\nprintf '  stub-name\\n'\n");
        // Writes out the buffered script before it is run.
        stub.close();
        QVERIFY(stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray oldPath = qgetenv("PATH");
    if (path != u"system")
        qputenv("PATH", bin.path().toLocal8Bit());
    const QString result = LvPlatformProgram::instance()->appId(app);
    // Restored before the comparisons, because a failed one returns at once and would leave the
    // changed PATH to later tests.
    qputenv("PATH", oldPath);

    QCOMPARE(result, expected);
    QFile recordFile(record);
    if (recorded.isEmpty()) {
        QVERIFY(!recordFile.exists());
    } else {
        QVERIFY(recordFile.open(QIODevice::ReadOnly));
        QCOMPARE(
            QString::fromUtf8(recordFile.readAll()).split(u'\n', Qt::SkipEmptyParts), recorded);
    }
}

void TestLvPlatformProgram::geometryBeforeListening()
{
    // Window 0 of A stays active after this test, and listen() expects A in its first report. The
    // call below also addresses the active application, which setApplicationGeometry() later shows
    // to be moved once tracking runs.
    QVERIFY(xdotool({u"windowactivate"_qs, u"--sync"_qs, QString::number(m_a.windows.at(0))}));
    const QRect before = windowGeometry(m_a.windows.at(0));
    s_messages.clear();
    LvPlatformProgram::instance()->setApplicationGeometry(m_a.pid, QRectF(10, 10, 100, 100));
    QCOMPARE(s_messages, QStringList());
    QCOMPARE(windowGeometry(m_a.windows.at(0)), before);
}

// GTK comes with the plug-in that the first listening loads, not with the library. GDK, which
// opens its display there, leaves the process's Xlib handler for a lost display in force.
void TestLvPlatformProgram::listen()
{
    QVERIFY(!gtkMapped());
    // Xlib returns the previous handler on each set, so the second call both restores the old one
    // and tells which was in force after loading.
    const XIOErrorHandler before = XSetIOErrorHandler(&programIoErrorHandler);
    // The test fails if this message does not appear.
    QTest::ignoreMessage(QtInfoMsg, "[WnckBridging] gdk backend checked");
    LvPlatformProgram::instance()->listenActiveApp();
    const XIOErrorHandler inForce = XSetIOErrorHandler(before);
    QVERIFY(gtkMapped());
    QVERIFY(inForce == &programIoErrorHandler);
    // The update at the start reports the window that is active already.
    QTRY_COMPARE_WITH_TIMEOUT(m_changed->size(), 1, 30000);
    QCOMPARE(m_changed->at(0).at(0).toInt(), m_a.pid);
}

void TestLvPlatformProgram::activate(quint32 xid)
{
    // The active window again changes nothing.
    QProcess active;
    active.start(u"xdotool"_qs, {u"getactivewindow"_qs});
    QVERIFY(active.waitForFinished(30000));
    m_alreadyActive = active.readAllStandardOutput().trimmed().toUInt() == xid;
    if (m_alreadyActive)
        return;
    // The wait is on the tracker's counter and not on activeAppChanged, which does not come for
    // the test's own window or for a second window of the same application. The count is taken
    // before the request, so the notice it causes is a rise.
    const int notices = LvProgramTracking::state().activeNotices;
    QVERIFY(xdotool({u"windowactivate"_qs, u"--sync"_qs, QString::number(xid)}));
    QTRY_VERIFY_WITH_TIMEOUT(LvProgramTracking::state().activeNotices > notices, 30000);
}

void TestLvPlatformProgram::button(bool down, int number)
{
    const int notices = m_watch.notices;
    QVERIFY(xdotool({down ? u"mousedown"_qs : u"mouseup"_qs, QString::number(number)}));
    // Noted before the wait, so that cleanup() releases the button even if the notice does not
    // arrive in time.
    if (down)
        m_held.append(number);
    else
        m_held.removeAll(number);
    QTRY_VERIFY_WITH_TIMEOUT(m_watch.notices > notices, 30000);
}

void TestLvPlatformProgram::activateAndWait(quint32 xid, int pid)
{
    // Drops earlier signals, so the single one awaited below belongs to this activation.
    m_changed->clear();
    activate(xid);
    if (m_alreadyActive) {
        // Without a change there is no signal to wait for; the tracker must hold this pid from
        // before.
        QCOMPARE(LvProgramTracking::state().lastActive, pid);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_changed->size(), 1, 30000);
    QCOMPARE(m_changed->at(0).at(0).toInt(), pid);
}

void TestLvPlatformProgram::activation()
{
    const quint32 own = quint32(m_own.winId());
    // In order, each seen by the tracker before the next one.
    const QList<quint32> steps{
        own, m_a.windows.at(0), own, m_a.windows.at(0), m_a.windows.at(1), m_b.windows.at(0)};
    m_changed->clear();
    for (quint32 xid : steps) {
        activate(xid);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(m_changed->size(), 3);
    QList<int> pids;
    for (const QList<QVariant> &signal : std::as_const(*m_changed))
        pids.append(signal.at(0).toInt());
    // The inner parentheses keep the macro from splitting the list at its commas.
    QCOMPARE(pids, (QList<int>{m_a.pid, m_a.pid, m_b.pid}));
    // Nothing further comes once B is active.
    activateAndWait(m_a.windows.at(0), m_a.pid);
}

// "down" and "up" end in the button number, "move" shifts A by 20 pixels, "same" asks for its
// present position again, and "activateB" switches to the other application.
void TestLvPlatformProgram::drag_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("drags");
    QTest::addColumn<int>("releases");

    QTest::newRow("three moves with the left button")
        << QStringList{u"down1"_qs, u"move"_qs, u"move"_qs, u"move"_qs, u"up1"_qs} << 3 << 1;
    QTest::newRow("same position twice")
        << QStringList{u"down1"_qs, u"move"_qs, u"same"_qs, u"up1"_qs} << 1 << 1;
    QTest::newRow("move without a button") << QStringList{u"move"_qs, u"move"_qs} << 0 << 0;
    QTest::newRow("press and release") << QStringList{u"down1"_qs, u"up1"_qs} << 0 << 0;
    QTest::newRow("right button") << QStringList{u"down3"_qs, u"move"_qs, u"move"_qs, u"up3"_qs}
                                  << 0 << 0;
    // The first move is reported, but after the switch the release no longer is: one drag, no
    // release.
    QTest::newRow("another application during the drag")
        << QStringList{u"down1"_qs, u"move"_qs, u"activateB"_qs, u"up1"_qs} << 1 << 0;
}

void TestLvPlatformProgram::drag()
{
    QFETCH(QStringList, steps);
    QFETCH(int, drags);
    QFETCH(int, releases);

    const QString a = QString::number(m_a.windows.at(0));
    // A at a known place, active, the pointer over it.
    activateAndWait(m_b.windows.at(0), m_b.pid);
    QVERIFY(xdotool({u"windowmove"_qs, u"--sync"_qs, a, u"200"_qs, u"200"_qs}));
    activateAndWait(m_a.windows.at(0), m_a.pid);
    QVERIFY(movePointer(250, 250));
    // The placing of A above is no part of the case.
    m_dragged->clear();
    m_released->clear();

    // These variables follow what the tracker should see. A drag is expected only while the left
    // button is down, A is active and the position changes.
    bool held = false;
    bool aActive = true;
    int moves = 0;
    int position = 200;
    for (const QString &step : std::as_const(steps)) {
        if (step.startsWith(u"down") || step.startsWith(u"up")) {
            const bool down = step.startsWith(u"down");
            button(down, step.right(1).toInt());
            if (QTest::currentTestFailed())
                return;
            if (step.endsWith(u'1'))
                held = down;
        } else if (step == u"move" || step == u"same") {
            // A "same" step brings no geometry notice, so it is not waited for.
            if (step == u"move")
                position += 20;
            const int notices = LvProgramTracking::state().geometryNotices;
            QVERIFY(xdotool({u"windowmove"_qs, u"--sync"_qs, a, QString::number(position),
                QString::number(position)}));
            if (step == u"move")
                QTRY_VERIFY_WITH_TIMEOUT(
                    LvProgramTracking::state().geometryNotices > notices, 30000);
            // Each drag is awaited before the next step, which ties every signal to its own move.
            if (held && aActive && step == u"move") {
                ++moves;
                QTRY_COMPARE_WITH_TIMEOUT(m_dragged->size(), moves, 30000);
            }
        } else if (step == u"activateB") {
            activateAndWait(m_b.windows.at(0), m_b.pid);
            aActive = false;
        }
    }
    // Everything up to here has been seen once another application change arrives.
    if (aActive)
        activateAndWait(m_b.windows.at(0), m_b.pid);
    else
        activateAndWait(m_a.windows.at(0), m_a.pid);

    // Checked after that last change of application, so surplus signals are counted too.
    QCOMPARE(m_dragged->size(), drags);
    for (const QList<QVariant> &signal : std::as_const(*m_dragged)) {
        QCOMPARE(signal.at(0).toInt(), m_a.pid);
        // The signal carries the pointer's place, not the window's. After three moves A was sent
        // to 260,260 while the pointer still rests at 250,250.
        QCOMPARE(signal.at(1).toPointF(), QPointF(250, 250));
    }
    QCOMPARE(m_released->size(), releases);
    for (const QList<QVariant> &signal : std::as_const(*m_released)) {
        QCOMPARE(signal.at(0).toInt(), m_a.pid);
        QCOMPARE(signal.at(1).toPointF(), QPointF(250, 250));
    }
}

void TestLvPlatformProgram::setApplicationGeometry_data()
{
    QTest::addColumn<bool>("aActive");
    QTest::newRow("A active") << true;
    QTest::newRow("A not active") << false;
}

void TestLvPlatformProgram::setApplicationGeometry()
{
    QFETCH(bool, aActive);
    const quint32 a = m_a.windows.at(0);
    // Takes A away from where an earlier row may have put it, so that reaching the target means a
    // new move.
    QVERIFY(xdotool({u"windowmove"_qs, u"--sync"_qs, QString::number(a), u"50"_qs, u"60"_qs}));
    if (aActive)
        activateAndWait(m_b.windows.at(0), m_b.pid), activateAndWait(a, m_a.pid);
    else
        activateAndWait(m_b.windows.at(0), m_b.pid);
    QTRY_COMPARE_WITH_TIMEOUT(windowGeometry(a).topLeft(), QPoint(50, 60), 30000);
    const QRect before = windowGeometry(a);
    // Fetched before the messages are cleared, which keeps anything logged by appId() out of the
    // comparison.
    const QString name = LvPlatformProgram::instance()->appId(m_a.pid);

    s_messages.clear();
    LvPlatformProgram::instance()->setApplicationGeometry(
        m_a.pid, QRectF(123.4, 210.6, 400.3, 300.2));
    if (aActive) {
        // The edges are rounded, not the size: the right edge 123.4 + 400.3 = 523.7 becomes 524,
        // and 524 - 123 gives a width of 401. Vertically, 510.8 becomes 511, and 511 - 211 gives
        // 300.
        QTRY_COMPARE_WITH_TIMEOUT(windowGeometry(a), QRect(123, 211, 401, 300), 30000);
        QCOMPARE(s_messages,
            QStringList{u"[LvPlatformProgram] set application geometry: \""_qs + name
                + u"\" QRect(123,211 401x300)"_qs});
    } else {
        QCOMPARE(s_messages,
            QStringList{
                u"[LvPlatformProgram] cannot find target wnck window: \""_qs + name + u'"'});
        // A round trip to the server: nothing was asked of it.
        QCOMPARE(windowGeometry(a), before);
    }
}

// Each row changes one environment variable that has to be set before the process starts, which is
// why a child is needed. The warnings are listed in the order they must appear.
void TestLvPlatformProgram::childProcess_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("warnings");

    QTest::newRow("offscreen") << u"QT_QPA_PLATFORM"_qs << u"offscreen"_qs << QStringList();
    QTest::newRow("GDK on Wayland") << u"GDK_BACKEND"_qs << u"wayland"_qs
                                    << QStringList{u"[WnckBridging] gtk not inited"_qs,
                                           u"[LvPlatformProgram] gtk not available"_qs};
}

void TestLvPlatformProgram::childProcess()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QStringList, warnings);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LV_PROGRAM_CHILD"_qs, u"1"_qs);
    environment.insert(variable, value);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    const QString output = QString::fromUtf8(child.readAllStandardError());
    QStringList lines;
    // Other output on standard error, such as that of the libraries, is left out of the
    // comparison.
    for (const QString &line : output.split(u'\n'))
        if (line.contains(u"[WnckBridging]") || line.contains(u"[LvPlatformProgram]"))
            lines.append(line.trimmed());
    QCOMPARE(lines, warnings);
    // Printed after listenActiveApp() in main(), so it shows that the call returned.
    QVERIFY2(output.contains(u"child done"), qPrintable(output));
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Checked before Qt Test starts, since a child that ran the tests would start children of its
    // own.
    if (qEnvironmentVariableIsSet("LV_PROGRAM_CHILD")) {
        LvPlatformProgram::instance()->listenActiveApp();
        qWarning("child done");
        return 0;
    }
    TestLvPlatformProgram test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvplatformprogram.moc"
