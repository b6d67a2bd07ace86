// The built program on a real X server (Xvfb, no window manager, no compositing manager), as a
// child in a private sandbox; this test program talks to the server over a connection of its own.
#include "apptesting.h"
#include "lvstartup.h"
#include "programtesting.h"
#include "testpulseserver.h"
#include "testxclient.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QProcess>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using AppTesting::Child;
using AppTesting::Sandbox;

namespace {

const QString program = QStringLiteral(LV_PROGRAM);
const auto woken = QStringLiteral("[GUI] triggered from other instance");
const auto modelsBuilt = QStringLiteral("[LvContext] setCurrentMonitorModel:");
const QByteArray title = QByteArrayLiteral("Lumivane 2");
const auto firstFrame = QStringLiteral("[UI] first frame drawn");
const auto sceneGraphMade = QStringLiteral("qt.scenegraph.general: Using sg animation driver");
const auto pulseConnected = QStringLiteral("[LvPlatform] pa_context inited");
const auto gtkStarted = QStringLiteral("[WnckBridging] gdk backend checked");
const auto notSavedTitle = QStringLiteral("Settings not saved");
const auto appInitialized = QStringLiteral("[GUI] app initialized");
const auto noTray = QStringLiteral("[LvSystemTrayIcon] no system tray available");
const auto noTrayNote = QStringLiteral("No system tray: closing the window quits Lumivane 2, and "
                                       "starting Lumivane 2 again brings its window back.\n");
const auto closedWithoutTray
    = QStringLiteral("[GUI] window closed without a system tray, quitting");

// The program on this X server with the shipped simulated monitors at the given time scale.
void useDisplay(Sandbox &sandbox, const QString &timeScale)
{
    sandbox.setVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    sandbox.setVariable(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    sandbox.setVariable(QStringLiteral("LUMIVANE_SIM_TIME_SCALE"), timeScale);
}

// The time of day of the log's first line that holds `text`; invalid when there is none.
QTime loggedAt(const QString &log, const QString &text)
{
    const qsizetype at = log.indexOf(text);
    if (at < 0)
        return {};
    const qsizetype start = log.lastIndexOf(u'\n', at) + 1;
    // "I hh:mm:ss.zzz message"
    return QTime::fromString(log.mid(start + 2, 12), QStringLiteral("hh:mm:ss.zzz"));
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where the shown main window's item of that object name is; empty when it is not shown.
QRect mainWindowItem(const QString &probePath, const QString &objectName)
{
    return ProgramTesting::rectOf(ProgramTesting::probedItem(
        ProgramTesting::probedMainWindow(probePath), QStringLiteral("objectName"), objectName));
}

// An X server of the test's own beside the one DISPLAY names, ended with the object.
class OtherServer
{
public:
    ~OtherServer()
    {
        m_server.terminate();
        m_server.waitForFinished();
    }

    // Starts it and names it in the sandbox's DISPLAY; false when it did not come up.
    bool start(Sandbox &sandbox)
    {
        m_server.start(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!QTest::qWaitFor([this] { return m_server.canReadLine(); }, 30000)) {
            qWarning() << "Xvfb named no display:" << m_server.readAllStandardError();
            return false;
        }
        m_display = ':' + m_server.readLine().trimmed();
        sandbox.setVariable(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
        return true;
    }

    QByteArray display() const { return m_display; }

private:
    QProcess m_server;
    QByteArray m_display;
};

// The brightness values in the stored settings, of every monitor and mode.
QList<int> storedBrightness(const QString &settingsPath)
{
    QList<int> values;
    const QSettings::SettingsMap stored = ProgramTesting::storedSettings(settingsPath);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (it.key().endsWith(QLatin1String("/displayBrightness")))
            values.append(it.value().toInt());
    }
    return values;
}

} // namespace

class TestProgramXvfb : public QObject
{
    Q_OBJECT

public:
    TestProgramXvfb() { LvStartup::registerHiddenValues(); }

private Q_SLOTS:
    void startupAnswersWhileMonitorsAreRead();
    void desktopServicesAfterFirstFrame();
    void settingsFolderFullAtStart();
    void closingWithoutTrayQuits();
    void quitSignalFromTheLockOn_data();
    void quitSignalFromTheLockOn();
    void furtherQuitSignalDuringTheEnd_data();
    void furtherQuitSignalDuringTheEnd();
    void ignoredHangUpStaysIgnored();
    void silentWaylandCompositor_data();
    void silentWaylandCompositor();
    void restartAfterLanguageChange_data();
    void restartAfterLanguageChange();
    void displayOption_data();
    void displayOption();
    void screenThatDoesNotExist_data();
    void screenThatDoesNotExist();
    void monitorsAsFound_data();
    void monitorsAsFound();

private:
    // Starts the program and waits until its window is shown; *window gets it.
    void startShown(Child &child, TestXClient &x, xcb_window_t *window,
        const QStringList &arguments = QStringList());
};

void TestProgramXvfb::startShown(
    Child &child, TestXClient &x, xcb_window_t *window, const QStringList &arguments)
{
    QVERIFY(x.isValid());
    child.start(program, arguments);
    QVERIFY(child.waitStarted());
    *window = XCB_WINDOW_NONE;
    QTRY_VERIFY_WITH_TIMEOUT(
        (*window = x.findWindow(child.processId(), title)) != XCB_WINDOW_NONE, 60000);
}

// The first start reads each monitor's firmware and panel name over DDC/CI. Here the simulated
// monitors answer ten times slower than at real pacing, so that the reads outlast the window's
// start by seconds: while they run, the window answers pings and a second start wakes it, and
// a SIGTERM still ends it in order.
void TestProgramXvfb::startupAnswersWhileMonitorsAreRead()
{
    TestXClient x;
    Sandbox sandbox;
    useDisplay(sandbox, QStringLiteral("10"));
    Child first(sandbox);
    xcb_window_t window = XCB_WINDOW_NONE;
    startShown(first, x, &window);
    if (QTest::currentTestFailed())
        return;

    for (int round = 0; round < 3; ++round) {
        x.ping(window);
        QTRY_VERIFY_WITH_TIMEOUT(x.answered(), 30000);
    }
    Child second(sandbox);
    second.start(program);
    QCOMPARE(second.finish(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(first.countInError(woken), 1, 30000);
    x.ping(window);
    QTRY_VERIFY_WITH_TIMEOUT(x.answered(), 30000);
    // All of that while the monitors were still being read.
    QVERIFY2(first.countInError(modelsBuilt) == 0, qPrintable(first.standardError()));

    QVERIFY(first.signal(SIGTERM));
    QCOMPARE(first.finish(), 0);
    QVERIFY(!QFileInfo::exists(sandbox.lockPath()));
}

// The sound server and GTK's active-window tracking are not waited for before the first window
// draws: both start after its first frame, also when the windows take seconds to load on a busy
// machine.
void TestProgramXvfb::desktopServicesAfterFirstFrame()
{
    TestPulseServer pulse;
    QVERIFY2(pulse.start(), qPrintable(pulse.errorString()));
    TestXClient x;
    Sandbox sandbox;
    useDisplay(sandbox, QStringLiteral("0"));
    sandbox.setVariable(QStringLiteral("PULSE_SERVER"), pulse.serverAddress());
    Child child(sandbox);
    xcb_window_t window = XCB_WINDOW_NONE;
    startShown(child, x, &window);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(child.countInError(firstFrame) == 1
            && child.countInError(pulseConnected) == 1 && child.countInError(gtkStarted) == 1,
        60000);
    const QString log = child.standardError();
    const qsizetype frame = log.indexOf(firstFrame);
    QVERIFY2(frame >= 0, qPrintable(log));
    QVERIFY2(frame < log.indexOf(pulseConnected), qPrintable(log));
    QVERIFY2(frame < log.indexOf(gtkStarted), qPrintable(log));

    QVERIFY(child.signal(SIGTERM));
    QCOMPARE(child.finish(), 0);
}

// The settings folder sits on a small file system that is full before the program starts: once
// the main window shows, the "Settings not saved" window names the folder, and the stored file
// is left as it was.
void TestProgramXvfb::settingsFolderFullAtStart()
{
    if (::geteuid() != 0)
        QSKIP("mounting the small file system needs root");
    Sandbox sandbox;
    {
        // The licence and privacy notice agreed and a guest stored, as after a first start.
        Child helper(sandbox);
        helper.start(QStringLiteral(LV_CONTEXT_HELPER),
            {QStringLiteral("eulaVersion:uint=1"), QStringLiteral("gdprVersion:uint=1"),
                QStringLiteral("membership:uint=1")});
        QCOMPARE(helper.finish(), 0);
    }
    const QString settings = sandbox.settingsPath();
    const QString folder = QFileInfo(settings).absolutePath();
    const QByteArray stored = fileBytes(settings);
    QVERIFY(!stored.isEmpty());
    QVERIFY(QFile::remove(settings));
    const QByteArray target = QFile::encodeName(folder);
    if (::mount("lvtest", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700")
        != 0) {
        QSKIP(qPrintable(QStringLiteral("tmpfs can't be mounted here: ")
            + QString::fromLocal8Bit(std::strerror(errno))));
    }
    const auto unmount = qScopeGuard([&target] { ::umount2(target.constData(), MNT_DETACH); });
    {
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(stored), stored.size());
    }
    {
        QFile filler(folder + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) { }
        QVERIFY(filler.error() != QFileDevice::NoError);
    }

    const QString probe = sandbox.path() + QStringLiteral("/probe.json");
    useDisplay(sandbox, QStringLiteral("0"));
    sandbox.setVariable(QStringLiteral("LUMIVANE_UI_PROBE"), probe);
    Child child(sandbox);
    child.start(program);
    QVERIFY(child.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(child.countInError(appInitialized) == 1, 60000);
    // The probe names the windows the program shows, with or without a window manager.
    QJsonObject notice;
    QTRY_VERIFY2_WITH_TIMEOUT(
        !(notice = ProgramTesting::probedWindow(probe, notSavedTitle)).isEmpty(),
        qPrintable(child.standardError().right(3000)), 30000);
    QVERIFY2(ProgramTesting::probedItem(
                 notice, QStringLiteral("objectName"), QStringLiteral("settingsNotSavedBody"))
                 .value(QLatin1String("text"))
                 .toString()
                 .contains(folder),
        QJsonDocument(notice).toJson().constData());

    QVERIFY(child.signal(SIGTERM));
    QCOMPARE(child.finish(), 0);
    QCOMPARE(fileBytes(settings), stored);
}

// No tray host runs on this server: the terminal and the log say once that there is no tray and
// how the window comes back, and the window's close button ends the program in order (exit code
// 0, its settings saved, its lock gone) instead of leaving it running with nothing on the
// screen.
void TestProgramXvfb::closingWithoutTrayQuits()
{
    TestXClient x;
    Sandbox sandbox;
    useDisplay(sandbox, QStringLiteral("0"));
    // The terminal as a user sees it: warnings, each once.
    sandbox.setVariable(QStringLiteral("LUMIVANE_VERBOSE"), QStringLiteral("0"));
    const QString probePath = sandbox.path() + QStringLiteral("/probe.json");
    sandbox.setVariable(QStringLiteral("LUMIVANE_UI_PROBE"), probePath);
    QVERIFY(ProgramTesting::storeConsent(sandbox, QStringLiteral(LV_CONTEXT_HELPER)));
    Child child(sandbox);
    xcb_window_t window = XCB_WINDOW_NONE;
    startShown(child, x, &window);
    if (QTest::currentTestFailed())
        return;
    QRect close;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(close = mainWindowItem(probePath, QStringLiteral("closeButton"))).isEmpty(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(sandbox.logText().count(noTray), 1, 30000);

    QProcess click;
    click.start(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(close.center().x()),
            QString::number(close.center().y()), QStringLiteral("click"), QStringLiteral("1")});
    QVERIFY(click.waitForFinished(10000));
    QCOMPARE(click.exitCode(), 0);
    QVERIFY2(child.finish() == 0, qPrintable(child.standardError().right(2000)));
    // A normal condition: said on the terminal once, in plain words.
    QVERIFY2(child.countInError(noTrayNote) == 1 && child.countInError(noTray) == 0,
        qPrintable(child.standardError()));
    QCOMPARE(sandbox.logText().count(noTray), 1);
    QCOMPARE(sandbox.logText().count(closedWithoutTray), 1);
    QVERIFY(!QFileInfo::exists(sandbox.lockPath()));
    // Stored by this start: the current monitor, and the first start's hint as shown.
    const QSettings::SettingsMap stored = ProgramTesting::storedSettings(sandbox.settingsPath());
    QCOMPARE(stored.value(QStringLiteral("LastModel")), QVariant(QStringLiteral("KX53N0A1B2C3")));
    QCOMPARE(stored.value(QStringLiteral("hasBeenInitialized")).toBool(), true);
}

void TestProgramXvfb::quitSignalFromTheLockOn_data()
{
    QTest::addColumn<QString>("timeScale");
    QTest::addColumn<QString>("after");
    // Building the application object loads the window system's GL stack: most of a second.
    QTest::newRow("right after the lock is taken") << QStringLiteral("0") << QString();
    // A read holds the bus 4.5 s; the models' constructors wait for the firmware and panel-name
    // reads on the main thread: once the firmware is read, the panel names' reads go on for more
    // than a minute at this pace.
    QTest::newRow("while the models are built, slow monitors")
        << QStringLiteral("100") << QStringLiteral("[LvMonitorModel] get firmware version:");
}

// SIGTERM from the moment the program holds its lock: it ends in order, within the end's
// bound of the signal, exit code 0, no lock left, and the exit code is the log's last line; the
// start builds and draws nothing more once the signal was taken.
void TestProgramXvfb::quitSignalFromTheLockOn()
{
    QFETCH(QString, timeScale);
    QFETCH(QString, after);

    Sandbox sandbox;
    QVERIFY(ProgramTesting::storeConsent(sandbox, QStringLiteral(LV_CONTEXT_HELPER)));
    useDisplay(sandbox, timeScale);
    Child child(sandbox);
    child.start(program);
    QVERIFY(child.waitStarted());
    if (after.isEmpty()) {
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(sandbox.lockPath()) && waited.elapsed() < 60000)
            QThread::usleep(100);
        QVERIFY(QFileInfo::exists(sandbox.lockPath()));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(child.countInError(after) > 0, 120000);
    }
    const QTime sent = QTime::currentTime();
    QVERIFY(child.signal(SIGTERM));
    const int code = child.finish(30000);
    QVERIFY2(code == 0,
        qPrintable(QStringLiteral("exit code %1 (-1: still running or a signal); ").arg(code)
            + child.standardError().right(3000)));
    QVERIFY(!QFileInfo::exists(sandbox.lockPath()));

    const QString log = sandbox.logText();
    const auto received = QStringLiteral("[Main] signal 15 received, quitting");
    const QTime receivedAt = loggedAt(log, received);
    QVERIFY2(receivedAt.isValid(), qPrintable(log.right(3000)));
    qInfo() << "the signal was taken" << sent.msecsTo(receivedAt) << "ms after it was sent";
    // The end starts without waiting for the reads: the panel names alone would hold it for more
    // than a minute, far beyond what the rest of the start takes on a busy machine.
    QVERIFY2(after.isEmpty() || sent.msecsTo(receivedAt) < 20000,
        qPrintable(QStringLiteral("the signal was taken %1 ms after it was sent")
                       .arg(sent.msecsTo(receivedAt))));
    // Nothing more of the start once the signal was taken: no monitor list, and no window that
    // makes its scene graph (Qt's own line, which the log keeps) for a first frame.
    const QString afterSignal = log.mid(log.indexOf(received));
    for (const QString &step : {modelsBuilt, sceneGraphMade})
        QVERIFY2(!afterSignal.contains(step), qPrintable(afterSignal.left(6000)));
    const auto exitLine = QStringLiteral("[Main] exit code 0");
    QCOMPARE(log.count(exitLine), 1);
    QVERIFY2(log.trimmed().endsWith(exitLine), qPrintable(log.right(3000)));
    const QString terminal = child.standardError();
    const QString afterExit = terminal.mid(terminal.indexOf(exitLine));
    QVERIFY2(!afterExit.contains(QStringLiteral("[Lv")), qPrintable(afterExit));
    QVERIFY2(
        child.countInError(QStringLiteral("still run")) == 0, qPrintable(terminal.right(3000)));
}

void TestProgramXvfb::furtherQuitSignalDuringTheEnd_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    // The monitors' time scale: 1 real time, 8 a write of 0.4 s.
    QTest::addColumn<QString>("timeScale");
    // Where the brightness slider is clicked, as shares of its width, one after the other.
    QTest::addColumn<QList<double>>("clicks");
    // systemd ends a session's processes with SIGTERM and SIGHUP right after it.
    QTest::newRow("SIGTERM, then SIGHUP")
        << int(SIGTERM) << int(SIGHUP) << QStringLiteral("1") << QList<double>{0.2};
    QTest::newRow("SIGTERM twice")
        << int(SIGTERM) << int(SIGTERM) << QStringLiteral("1") << QList<double>{0.2};
    QTest::newRow("Ctrl+C twice") << int(SIGINT) << int(SIGINT) << QStringLiteral("1")
                                  << QList<double>{0.2};
    // The second value waits while the first is on a slow bus, and is written during the end.
    QTest::newRow("SIGTERM, then SIGHUP, a second click waiting on a slow bus")
        << int(SIGTERM) << int(SIGHUP) << QStringLiteral("8") << QList<double>{0.8, 0.65};
}

// A quit signal right after a brightness click, and more of them once the first was taken, while
// the program ends: each is the same request, and the end runs to its end: exit code 0, no lock
// or socket left, and the value that the monitor took is the one stored.
void TestProgramXvfb::furtherQuitSignalDuringTheEnd()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QString, timeScale);
    QFETCH(QList<double>, clicks);

    TestXClient x;
    Sandbox sandbox;
    QVERIFY(ProgramTesting::storeConsent(sandbox, QStringLiteral(LV_CONTEXT_HELPER)));
    // At the monitors' real pace or slower: a write takes its time at the end.
    useDisplay(sandbox, timeScale);
    const QString probePath = sandbox.path() + QStringLiteral("/probe.json");
    const QString statePath = sandbox.path() + QStringLiteral("/monitors.json");
    sandbox.setVariable(QStringLiteral("LUMIVANE_UI_PROBE"), probePath);
    sandbox.setVariable(QStringLiteral("LUMIVANE_SIM_STATE"), statePath);
    Child child(sandbox);
    xcb_window_t window = XCB_WINDOW_NONE;
    startShown(child, x, &window);
    if (QTest::currentTestFailed())
        return;
    QRect bar;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(bar = mainWindowItem(probePath, QStringLiteral("brightnessSlider"))).isEmpty(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(child.countInError(modelsBuilt) > 0, 60000);
    const QList<int> before = ProgramTesting::simulatedBrightness(statePath);
    QVERIFY(!before.isEmpty());

    const auto written = QStringLiteral("[LvBrightness] set hardware brightness:");
    const int writes = child.countInError(written);
    const auto shownValue = [&probePath] {
        return ProgramTesting::probedItem(ProgramTesting::probedMainWindow(probePath),
            QStringLiteral("objectName"), QStringLiteral("brightnessSlider"))
            .value(QLatin1String("value"))
            .toDouble(-1);
    };
    for (qsizetype i = 0; i < clicks.size(); ++i) {
        const double shownBefore = shownValue();
        QProcess click;
        click.start(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"),
                QString::number(bar.left() + qRound(bar.width() * clicks.at(i))),
                QString::number(bar.center().y()), QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY(click.waitForFinished(10000));
        QCOMPARE(click.exitCode(), 0);
        if (i == 0) {
            // The program took the click: its write to the monitor is under way.
            QTRY_VERIFY_WITH_TIMEOUT(child.countInError(written) > writes, 30000);
        } else {
            // Taken while the first write is still on the bus: its own write waits.
            QTRY_VERIFY_WITH_TIMEOUT(shownValue() != shownBefore, 30000);
        }
    }
    QVERIFY(child.signal(first));
    const QString taken = QStringLiteral("[Main] signal %1 received, quitting").arg(first);
    QTRY_VERIFY_WITH_TIMEOUT(child.countInError(taken) == 1 || !child.isRunning(), 30000);
    // The end has begun: further signals come at every point of it, until the program is gone.
    QVERIFY2(child.isRunning(), qPrintable(child.standardError().right(3000)));
    QVERIFY(QTest::qWaitFor([&] { return !child.signal(second); }, 30000));

    const int code = child.finish(30000);
    QVERIFY2(code == 0,
        qPrintable(QStringLiteral("exit code %1 (-1: still running or a signal); ").arg(code)
            + child.standardError().right(3000)));
    QVERIFY(!QFileInfo::exists(sandbox.lockPath()));
    QVERIFY(!QFileInfo::exists(sandbox.serverPath()));
    const QString log = sandbox.logText();
    QVERIFY2(
        log.trimmed().endsWith(QStringLiteral("[Main] exit code 0")), qPrintable(log.right(3000)));

    // The click reached a monitor, and its value is stored for the next start.
    const QList<int> after = ProgramTesting::simulatedBrightness(statePath);
    QCOMPARE(after.size(), before.size());
    int clicked = -1;
    for (qsizetype i = 0; i < after.size(); ++i) {
        if (after.at(i) != before.at(i))
            clicked = after.at(i);
    }
    QVERIFY2(clicked >= 0, "no monitor took the click");
    QVERIFY2(storedBrightness(sandbox.settingsPath()).contains(clicked),
        qPrintable(QStringLiteral("%1 not stored").arg(clicked)));
    // The monitor holds the value last set, not that value through the dimming scale.
    const QString terminal = child.standardError();
    const qsizetype last = terminal.lastIndexOf(written);
    QVERIFY(last >= 0);
    const int lastSet = terminal.mid(last + written.size()).section(u'\n', 0, 0).trimmed().toInt();
    QCOMPARE(clicked, lastSet);
}

// Started with SIGHUP ignored (nohup), the program leaves it ignored: a SIGHUP does not end it,
// and SIGTERM still ends it in order.
void TestProgramXvfb::ignoredHangUpStaysIgnored()
{
    TestXClient x;
    QVERIFY(x.isValid());
    Sandbox sandbox;
    useDisplay(sandbox, QStringLiteral("0"));
    Child child(sandbox);
    child.start(QStringLiteral("nohup"), {program});
    QVERIFY(child.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(x.findWindow(child.processId(), title) != XCB_WINDOW_NONE, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(child.countInError(firstFrame) == 1, 60000);

    QVERIFY(child.signal(SIGHUP));
    // A second start still finds it running, and wakes it.
    Child second(sandbox);
    second.start(program);
    QCOMPARE(second.finish(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(child.countInError(woken), 1, 30000);

    QVERIFY(child.signal(SIGTERM));
    QCOMPARE(child.finish(), 0);
    const QString log = sandbox.logText();
    QCOMPARE(log.count(QStringLiteral("[Main] signal 15 received, quitting")), 1);
    QVERIFY2(
        !log.contains(QStringLiteral("[Main] signal 1 received")), qPrintable(log.right(3000)));
    QVERIFY(!QFileInfo::exists(sandbox.lockPath()));
}

void TestProgramXvfb::silentWaylandCompositor_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM; empty: not set
    QTest::addColumn<bool>("gone"); // the socket is gone, else it takes connections and is silent
    QTest::addColumn<bool>("x11"); // DISPLAY names this X server, else it is not set
    QTest::addColumn<int>("connections"); // the program's to the silent socket
    QTest::addColumn<QString>("logged"); // in the log, once
    QTest::addColumn<QString>("said"); // on the terminal, once; for an end, its first words

    const auto silentThenX11
        = QStringLiteral("[Main] the Wayland compositor \"%1\" did not answer within 1000 ms: "
                         "starting on X11");
    const auto silentSaid = QStringLiteral("The Wayland compositor that WAYLAND_DISPLAY names did "
                                           "not answer within 1 s: Lumivane 2 starts on X11.\n");
    // Qt 6.4 tries Wayland first wherever WAYLAND_DISPLAY is set, even in an X11 session.
    QTest::newRow("X11 session, Qt chooses: asked, then X11")
        << QStringList() << QString() << false << true << 1 << silentThenX11 << silentSaid;
    QTest::newRow("-platform xcb: never asked")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb")} << QString() << false
        << true << 0
        << QStringLiteral("[Main] the platform is not Wayland: the Wayland compositor is not "
                          "asked")
        << QString();
    // Qt's -platform outranks QT_QPA_PLATFORM.
    QTest::newRow("-platform 'wayland;xcb': asked, then X11")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("wayland;xcb")} << QString()
        << false << true << 1 << silentThenX11 << silentSaid;
    QTest::newRow("gone socket: X11, said in plain words")
        << QStringList() << QString() << true << true << 0
        << QStringLiteral("[Main] the Wayland compositor \"%1\" can't be reached: starting on X11")
        << QStringLiteral("The Wayland compositor that WAYLAND_DISPLAY names can't be reached: "
                          "Lumivane 2 starts on X11.\n");
    // Qt lowercases the platforms' names. Named alone, Wayland has the longer wait.
    QTest::newRow("QT_QPA_PLATFORM=Wayland: asked, then X11, said why")
        << QStringList() << QStringLiteral("Wayland") << false << true << 1
        << QStringLiteral("[Main] the Wayland compositor \"%1\" did not answer within 5000 ms: "
                          "starting on X11, although only Wayland is named "
                          "(QT_QPA_PLATFORM=Wayland)")
        << QStringLiteral("Only Wayland was asked for (QT_QPA_PLATFORM=Wayland), but the Wayland "
                          "compositor that WAYLAND_DISPLAY names did not answer within 5 s: "
                          "Lumivane 2 starts on X11 instead.\n");
    QTest::newRow("-platform wayland-egl, gone socket: X11, said why")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("wayland-egl")} << QString()
        << true << true << 0
        << QStringLiteral("[Main] the Wayland compositor \"%1\" can't be reached: starting on "
                          "X11, although only Wayland is named (-platform wayland-egl)")
        << QStringLiteral("Only Wayland was asked for (-platform wayland-egl), but the Wayland "
                          "compositor that WAYLAND_DISPLAY names can't be reached: Lumivane 2 "
                          "starts on X11 instead.\n");
    QTest::newRow("no X11 display: the start ends")
        << QStringList() << QString() << false << false << 1 << QString()
        << QStringLiteral("ZendrelLumivane2: the Wayland compositor");
}

// WAYLAND_DISPLAY names a socket that takes the connection and never answers (a compositor that
// hung, a stale session's socket), or one that is gone. The start never waits for it without
// bound: with an X server the program starts there, and without one it ends at once with a word
// on the terminal. Qt's own lines of a platform that failed are not shown.
void TestProgramXvfb::silentWaylandCompositor()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(bool, gone);
    QFETCH(bool, x11);
    QFETCH(int, connections);
    QFETCH(QString, logged);
    QFETCH(QString, said);

    Sandbox sandbox;
    QLocalServer silent;
    const QString socket = sandbox.runtimePath() + u"/wayland-silent";
    if (!gone)
        QVERIFY2(silent.listen(socket), qPrintable(silent.errorString()));
    logged = logged.arg(socket);
    said = said.arg(socket);
    QVERIFY(ProgramTesting::storeConsent(sandbox, QStringLiteral(LV_CONTEXT_HELPER)));
    useDisplay(sandbox, QStringLiteral("0"));
    // The terminal as a user sees it: warnings, each once, and conditions in plain words.
    sandbox.setVariable(QStringLiteral("LUMIVANE_VERBOSE"), QStringLiteral("0"));
    sandbox.removeVariable(QStringLiteral("QT_QPA_PLATFORM"));
    if (!platform.isEmpty())
        sandbox.setVariable(QStringLiteral("QT_QPA_PLATFORM"), platform);
    sandbox.setVariable(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    sandbox.setVariable(QStringLiteral("WAYLAND_DISPLAY"), socket);
    if (!x11)
        sandbox.removeVariable(QStringLiteral("DISPLAY"));
    QList<QLocalSocket *> accepted;
    connect(&silent, &QLocalServer::newConnection, &silent, [&silent, &accepted] {
        while (QLocalSocket *peer = silent.nextPendingConnection())
            accepted.append(peer);
    });

    TestXClient x;
    Child child(sandbox);
    child.start(program, arguments);
    QVERIFY(child.waitStarted());
    if (!x11) {
        QCOMPARE(child.finish(30000), 1);
        QVERIFY2(child.standardError().startsWith(said), qPrintable(child.standardError()));
        QTRY_COMPARE(accepted.size(), connections);
        return;
    }
    QVERIFY(x.isValid());
    xcb_window_t window = XCB_WINDOW_NONE;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (window = x.findWindow(child.processId(), title)) != XCB_WINDOW_NONE || !child.isRunning(),
        qPrintable(child.standardError().right(2000)), 60000);
    QVERIFY2(window != XCB_WINDOW_NONE, qPrintable(child.standardError().right(2000)));
    // Window tracking opens GTK's display after the first frame: on X11 as well.
    QTRY_VERIFY2_WITH_TIMEOUT(sandbox.logText().contains(gtkStarted),
        qPrintable(child.standardError().right(2000)), 60000);
    // The window of that title now: the splash screen that showed first has gone.
    QTRY_VERIFY_WITH_TIMEOUT(
        (window = x.findWindow(child.processId(), title)) != XCB_WINDOW_NONE, 30000);
    x.ping(window);
    QTRY_VERIFY_WITH_TIMEOUT(x.answered(), 30000);
    QCOMPARE(sandbox.logText().count(logged), 1);
    const QString terminal = child.standardError();
    if (!said.isEmpty())
        QVERIFY2(terminal.count(said) == 1, qPrintable(terminal));
    for (const auto &raw : {QStringLiteral("wl_display"), QStringLiteral("platform plugin")})
        QVERIFY2(!terminal.contains(raw), qPrintable(terminal));
    QTRY_COMPARE(accepted.size(), connections);
    QVERIFY(child.signal(SIGTERM));
    QVERIFY2(child.finish() == 0, qPrintable(child.standardError().right(2000)));
}

void TestProgramXvfb::restartAfterLanguageChange_data()
{
    QTest::addColumn<QStringList>("arguments"); // "{display}": this test's X server
    QTest::addColumn<bool>("otherServer"); // DISPLAY names another X server of the test's own
    QTest::newRow("no arguments") << QStringList() << false;
    // Qt's options go out of argv as the application object is built.
    QTest::newRow("-display, -platform and --verbose, DISPLAY names another X server")
        << QStringList{QStringLiteral("-display"), QStringLiteral("{display}"),
               QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--verbose")}
        << true;
}

// Gear, About, Language, another language, Restart, as a user does it: the program ends and
// comes back as it was started (its arguments, its environment, its display), its window shown,
// whatever the moment the old one gives up its lock.
void TestProgramXvfb::restartAfterLanguageChange()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, otherServer);

    TestXClient x;
    Sandbox sandbox;
    useDisplay(sandbox, QStringLiteral("0"));
    const QString probePath = sandbox.path() + QStringLiteral("/probe.json");
    sandbox.setVariable(QStringLiteral("LUMIVANE_UI_PROBE"), probePath);
    QVERIFY(ProgramTesting::storeConsent(sandbox, QStringLiteral(LV_CONTEXT_HELPER)));
    arguments.replaceInStrings(QStringLiteral("{display}"), qEnvironmentVariable("DISPLAY"));
    OtherServer other;
    if (otherServer)
        QVERIFY(other.start(sandbox));
    Child child(sandbox);
    xcb_window_t window = XCB_WINDOW_NONE;
    startShown(child, x, &window, arguments);
    if (QTest::currentTestFailed())
        return;
    const qint64 oldPid = child.processId();
    const auto holder = [&sandbox] {
        qint64 pid = 0;
        QString host;
        QString application;
        return QLockFile(sandbox.lockPath()).getLockInfo(&pid, &host, &application) ? pid : 0;
    };
    // The new process is no child of the test: it goes whatever the outcome.
    const auto endNew = qScopeGuard([&holder, oldPid] {
        if (const qint64 pid = holder(); pid > 0 && pid != oldPid)
            ::kill(pid_t(pid), SIGKILL);
    });
    const auto xdotool = [](const QRect &over, const QStringList &what) {
        QProcess run;
        run.start(QStringLiteral("xdotool"),
            QStringList{QStringLiteral("mousemove"), QString::number(over.center().x()),
                QString::number(over.center().y())}
                + what);
        return run.waitForFinished(10000) && run.exitCode() == 0;
    };
    const auto click = [&xdotool](const QJsonObject &item) {
        return xdotool(
            ProgramTesting::rectOf(item), {QStringLiteral("click"), QStringLiteral("1")});
    };
    const auto settings = [&probePath] {
        return ProgramTesting::probedWindow(probePath, QStringLiteral("Settings"));
    };
    const auto serial = [&probePath] {
        QFile file(probePath);
        if (!file.open(QIODevice::ReadOnly))
            return qint64(-1);
        return QJsonDocument::fromJson(file.readAll())
            .object()
            .value(QLatin1String("serial"))
            .toInteger(-1);
    };
    // The About page's scrolled area; empty when it has nothing to scroll.
    const auto scrolled = [&settings] {
        const QJsonArray items = settings().value(QLatin1String("items")).toArray();
        for (const QJsonValue &value : items) {
            const QJsonObject item = value.toObject();
            if (item.value(QLatin1String("kind")).toString() == QLatin1String("Flickable")
                && item.value(QLatin1String("contentHeight")).toDouble()
                    > item.value(QLatin1String("height")).toDouble() + 1)
                return item;
        }
        return QJsonObject();
    };
    // The wheel takes the page to its end, where the language and the restart are; each turn is
    // drawn before the next.
    const auto scrollToEnd = [&scrolled, &serial, &xdotool] {
        for (int turn = 0; turn < 50; ++turn) {
            const QJsonObject area = scrolled();
            if (area.isEmpty()
                || area.value(QLatin1String("contentY")).toDouble()
                        + area.value(QLatin1String("height")).toDouble() + 1
                    >= area.value(QLatin1String("contentHeight")).toDouble())
                return true;
            const qint64 before = serial();
            if (!xdotool(ProgramTesting::rectOf(area),
                    {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("5"),
                        QStringLiteral("5")})
                || !QTest::qWaitFor([&serial, before] { return serial() > before; }, 10000))
                return false;
        }
        return false;
    };

    QJsonObject item;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(item = ProgramTesting::probedItem(ProgramTesting::probedMainWindow(probePath),
              QStringLiteral("objectName"), QStringLiteral("settingsButton")))
             .isEmpty(),
        60000);
    QVERIFY(click(item));
    QTRY_VERIFY_WITH_TIMEOUT(!(item = ProgramTesting::probedItem(
                                   settings(), QStringLiteral("text"), QStringLiteral("About")))
                                  .isEmpty(),
        30000);
    QVERIFY(click(item));
    QTRY_VERIFY_WITH_TIMEOUT(!ProgramTesting::probedItem(settings(), QStringLiteral("objectName"),
                                 QStringLiteral("versionText"))
                                  .isEmpty(),
        30000);
    QVERIFY(scrollToEnd());
    QJsonObject box;
    QTRY_VERIFY_WITH_TIMEOUT(!(box = ProgramTesting::probedItem(settings(),
                                   QStringLiteral("objectName"), QStringLiteral("languageBox")))
                                  .isEmpty(),
        30000);
    QVERIFY(click(box));
    // The list's last language, another than the one shown.
    const auto lastLanguage = [&settings, &box] {
        QJsonObject last;
        const QJsonArray items = settings().value(QLatin1String("items")).toArray();
        for (const QJsonValue &value : items) {
            const QJsonObject entry = value.toObject();
            const QString text = entry.value(QLatin1String("text")).toString();
            if (entry.value(QLatin1String("inPopup")).toBool()
                && entry.value(QLatin1String("kind")).toString() == QLatin1String("Text")
                && text != QLatin1String("Use system setting")
                && text != box.value(QLatin1String("displayText")).toString())
                last = entry;
        }
        return last;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!(item = lastLanguage()).isEmpty(), 30000);
    QVERIFY(click(item));
    // The question to restart now opens below the list, at the page's new end.
    QTRY_VERIFY_WITH_TIMEOUT(scrollToEnd()
            && !(item = ProgramTesting::probedItem(
                     settings(), QStringLiteral("text"), QStringLiteral("Restart")))
                    .isEmpty(),
        30000);
    QVERIFY(click(item));

    QVERIFY2(child.finish() == 0, qPrintable(child.standardError().right(3000)));
    qint64 newPid = 0;
    QTRY_VERIFY2_WITH_TIMEOUT((newPid = holder()) > 0 && newPid != oldPid,
        qPrintable(child.standardError().right(3000)), 60000);
    // Its command line and the environment it was started with, as the first start had them.
    const QByteArrayList commandLine
        = fileBytes(QStringLiteral("/proc/%1/cmdline").arg(newPid)).split('\0');
    QStringList restartedWith;
    for (qsizetype i = 1; i + 1 < commandLine.size(); ++i)
        restartedWith.append(QString::fromLocal8Bit(commandLine.at(i)));
    QCOMPARE(restartedWith, arguments);
    // In the folder the first start was made in: relative paths count from there.
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(newPid)).canonicalFilePath(),
        QDir::current().canonicalPath());
    QStringList expected = sandbox.environment().toStringList();
    expected.append(QStringLiteral("XPLATFORM_RESTARTED_BY=%1").arg(oldPid));
    expected.sort();
    QStringList environment;
    for (const QByteArray &entry :
        fileBytes(QStringLiteral("/proc/%1/environ").arg(newPid)).split('\0')) {
        if (!entry.isEmpty())
            environment.append(QString::fromLocal8Bit(entry));
    }
    environment.sort();
    QCOMPARE(environment, expected);
    QTRY_VERIFY_WITH_TIMEOUT(x.findWindow(newPid, title) != XCB_WINDOW_NONE, 60000);
    if (otherServer) {
        // Nothing of it on DISPLAY's server, the window tracking (GTK) neither, once it started.
        QTRY_VERIFY2_WITH_TIMEOUT(sandbox.logText().count(gtkStarted) == 2,
            qPrintable(sandbox.logText().right(3000)), 60000);
        TestXClient onOther(other.display());
        QVERIFY(onOther.isValid());
        QCOMPARE(onOther.windowCount(newPid), 0);
    }
    QCOMPARE(::kill(pid_t(newPid), SIGTERM), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(sandbox.lockPath()), 30000);
}

void TestProgramXvfb::displayOption_data()
{
    // DISPLAY names an X server of the test's own, else it is not set.
    QTest::addColumn<bool>("otherServer");
    QTest::newRow("DISPLAY not set") << false;
    QTest::newRow("DISPLAY names another X server") << true;
}

// Qt's X11 platform takes the display to open from its -display option as well: the program
// starts there, in place of DISPLAY's, and all of it uses that display: the window tracking
// (GTK) too, and nothing of the program goes to DISPLAY's.
void TestProgramXvfb::displayOption()
{
    QFETCH(bool, otherServer);

    Sandbox sandbox;
    QVERIFY(ProgramTesting::storeConsent(sandbox, QStringLiteral(LV_CONTEXT_HELPER)));
    useDisplay(sandbox, QStringLiteral("0"));
    sandbox.removeVariable(QStringLiteral("QT_QPA_PLATFORM"));
    sandbox.removeVariable(QStringLiteral("DISPLAY"));
    OtherServer other;
    if (otherServer)
        QVERIFY(other.start(sandbox));
    TestXClient x;
    Child child(sandbox);
    xcb_window_t window = XCB_WINDOW_NONE;
    startShown(child, x, &window, {QStringLiteral("-display"), qEnvironmentVariable("DISPLAY")});
    if (QTest::currentTestFailed())
        return;
    x.ping(window);
    QTRY_VERIFY_WITH_TIMEOUT(x.answered(), 30000);
    // Window tracking opens GTK's display after the first frame.
    const auto gtkFailed = QStringLiteral("[WnckBridging] gtk not inited");
    QTRY_VERIFY2_WITH_TIMEOUT(child.countInError(gtkStarted) + child.countInError(gtkFailed) > 0,
        qPrintable(child.standardError().right(2000)), 60000);
    QVERIFY2(child.countInError(gtkStarted) == 1 && child.countInError(gtkFailed) == 0,
        qPrintable(child.standardError().right(2000)));
    if (otherServer) {
        TestXClient onOther(other.display());
        QVERIFY(onOther.isValid());
        QCOMPARE(onOther.windowCount(child.processId()), 0);
    }
    QVERIFY(child.signal(SIGTERM));
    QVERIFY2(child.finish() == 0, qPrintable(child.standardError().right(2000)));
}

void TestProgramXvfb::screenThatDoesNotExist_data()
{
    QTest::addColumn<QStringList>("arguments"); // "{display}": the display of that screen
    QTest::addColumn<bool>("byVariable"); // DISPLAY names it, else DISPLAY is not set
    QTest::addColumn<bool>("onlyWayland"); // QT_QPA_PLATFORM=wayland, WAYLAND_DISPLAY gone
    QTest::addColumn<int>("screen");
    QTest::addColumn<QString>("error"); // all of stderr, with "{socket}" and "{display}"

    const QString noScreen = QStringLiteral(
        "the X11 display \"{display}\" that %1 names can't be opened: its X server has no "
        "screen %2.\n");
    QTest::newRow("DISPLAY names screen 3")
        << QStringList() << true << false << 3
        << QStringLiteral("ZendrelLumivane2: ") + noScreen.arg(QStringLiteral("DISPLAY")).arg(3);
    QTest::newRow("-display names screen 1, DISPLAY not set")
        << QStringList{QStringLiteral("-display"), QStringLiteral("{display}")} << false << false
        << 1
        << QStringLiteral("ZendrelLumivane2: ") + noScreen.arg(QStringLiteral("-display")).arg(1);
    QTest::newRow("only Wayland named, its socket gone, DISPLAY names screen 3")
        << QStringList() << true << true << 3
        << QStringLiteral("ZendrelLumivane2: the Wayland compositor \"{socket}\" can't be "
                          "reached, and ")
            + noScreen.arg(QStringLiteral("DISPLAY")).arg(3);
}

// This X server has one screen: a display name of another of its screens cannot be used, and
// the start ends with exit code 1 and says why in at most three lines, instead of Qt's lines and
// an abort.
void TestProgramXvfb::screenThatDoesNotExist()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, byVariable);
    QFETCH(bool, onlyWayland);
    QFETCH(int, screen);
    QFETCH(QString, error);

    QString display = qEnvironmentVariable("DISPLAY");
    const qsizetype dot = display.indexOf(u'.', display.lastIndexOf(u':'));
    if (dot >= 0)
        display.truncate(dot);
    display += u'.' + QString::number(screen);
    Sandbox sandbox;
    sandbox.removeVariable(QStringLiteral("QT_QPA_PLATFORM"));
    const QString socket = sandbox.runtimePath() + u"/wayland-gone";
    if (onlyWayland) {
        sandbox.setVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        sandbox.setVariable(QStringLiteral("WAYLAND_DISPLAY"), socket);
    }
    if (byVariable)
        sandbox.setVariable(QStringLiteral("DISPLAY"), display);
    arguments.replaceInStrings(QStringLiteral("{display}"), display);
    error.replace(QStringLiteral("{socket}"), socket);
    error.replace(QStringLiteral("{display}"), display);
    Child child(sandbox);
    child.start(program, arguments);
    ProgramTesting::verifyRefused(child, sandbox, error);
}

void TestProgramXvfb::monitorsAsFound_data()
{
    QTest::addColumn<QString>("backend");
    // The sim file: "" (the shipped one), "fifo", "large" (over 4 MiB), "broken" (not JSON) or
    // "missing".
    QTest::addColumn<QString>("simFile");
    // The monitor list's text, the reason below it (its start; %1 is the sim file) and the
    // terminal's plain line (its start).
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("terminal");

    const QString noDevice = QStringLiteral(
        "there is no I2C device (/dev/i2c-*): the kernel module i2c-dev is not loaded. See the "
        "README's steps under \"What it needs\" to reach the monitors");
    const QString unusable = QStringLiteral("the sim file %1 cannot be used: ");
    const auto capital
        = [](const QString &text) -> QString { return text.at(0).toUpper() + text.mid(1); };
    const QString none = QStringLiteral("No monitor found");
    QTest::newRow("auto without an I2C device: the monitors said to be simulated")
        << QStringLiteral("auto") << QString() << QStringLiteral("KX53N (simulated)") << QString()
        << QStringLiteral("No monitor answered over DDC/CI: ") + noDevice
            + QStringLiteral(". Simulated monitors stand in for them");
    QTest::newRow("i2c without a monitor: none found, and why")
        << QStringLiteral("i2c") << QString() << none << capital(noDevice) + u'.'
        << none + QStringLiteral(": ") + noDevice + u'.';
    QTest::newRow("sim file a FIFO: none found, the file and why")
        << QStringLiteral("sim") << QStringLiteral("fifo") << none
        << capital(unusable) + QStringLiteral("file: is not a regular file.")
        << none + QStringLiteral(": ") + unusable + QStringLiteral("file: is not a regular file.");
    QTest::newRow("sim file over 4 MiB: none found, the file and why")
        << QStringLiteral("sim") << QStringLiteral("large") << none
        << capital(unusable) + QStringLiteral("file: larger than 4194304 bytes.")
        << none + QStringLiteral(": ") + unusable
            + QStringLiteral("file: larger than 4194304 bytes.");
    QTest::newRow("sim file of broken JSON: none found, the file and where")
        << QStringLiteral("sim") << QStringLiteral("broken") << none
        << capital(unusable) + QStringLiteral("offset ")
        << none + QStringLiteral(": ") + unusable + QStringLiteral("offset ");
    QTest::newRow("sim file missing: none found, the file and why")
        << QStringLiteral("sim") << QStringLiteral("missing") << none
        << capital(unusable) + QStringLiteral("file: No such file or directory.")
        << none + QStringLiteral(": ") + unusable
            + QStringLiteral("file: No such file or directory.");
}

// Simulated monitors never pass for real ones, and a window without a monitor says why: the
// main page's monitor list and the terminal, once, in plain words.
void TestProgramXvfb::monitorsAsFound()
{
    QFETCH(QString, backend);
    QFETCH(QString, simFile);
    QFETCH(QString, listed);
    QFETCH(QString, reason);
    QFETCH(QString, terminal);
    if (backend != QLatin1String("sim")
        && !QDir(QStringLiteral("/dev"))
                .entryList({QStringLiteral("i2c-*")}, QDir::System | QDir::Files)
                .isEmpty())
        QSKIP("this machine has I2C devices");

    Sandbox sandbox;
    useDisplay(sandbox, QStringLiteral("0"));
    sandbox.setVariable(QStringLiteral("LUMIVANE_VERBOSE"), QStringLiteral("0"));
    sandbox.setVariable(QStringLiteral("LUMIVANE_MONITOR_BACKEND"), backend);
    const QString probePath = sandbox.path() + QStringLiteral("/probe.json");
    sandbox.setVariable(QStringLiteral("LUMIVANE_UI_PROBE"), probePath);
    QString simPath;
    if (!simFile.isEmpty()) {
        simPath = sandbox.path() + QStringLiteral("/monitors.json");
        if (simFile == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(simPath).constData(), 0600), 0);
        } else if (simFile != QLatin1String("missing")) {
            QFile file(simPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (simFile == QLatin1String("large"))
                QVERIFY(file.resize(4 * 1024 * 1024 + 1));
            else
                QVERIFY(file.write("{\"version\": 1, \"monitors\": [") > 0);
        }
        sandbox.setVariable(QStringLiteral("LUMIVANE_MONITOR_SIM"), simPath);
    }
    reason.replace(QLatin1String("%1"), simPath);
    terminal.replace(QLatin1String("%1"), simPath);
    QVERIFY(ProgramTesting::storeConsent(sandbox, QStringLiteral(LV_CONTEXT_HELPER)));
    Child child(sandbox);
    TestXClient x;
    xcb_window_t window = XCB_WINDOW_NONE;
    startShown(child, x, &window);
    if (QTest::currentTestFailed())
        return;

    // Enabled or not: a list without a choice is disabled.
    const auto shown = [&probePath](const QString &objectName, const char *property) {
        const QJsonArray items
            = ProgramTesting::probedMainWindow(probePath).value(QLatin1String("items")).toArray();
        for (const QJsonValue &item : items) {
            if (item.toObject().value(QLatin1String("objectName")).toString() == objectName)
                return item.toObject().value(QLatin1String(property)).toString();
        }
        return QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(shown(QStringLiteral("monitorBox"), "displayText"), listed, 60000);
    const QString reasonShown = shown(QStringLiteral("noMonitorReason"), "text");
    QVERIFY2(reason.isEmpty() ? reasonShown.isEmpty() : reasonShown.startsWith(reason),
        qPrintable(reasonShown));

    QVERIFY(child.signal(SIGTERM));
    QCOMPARE(child.finish(), 0);
    const QString console = child.standardError();
    QVERIFY2(console.count(terminal) == 1, qPrintable(console));
    // The plain line stands for the tagged ones, which the log keeps: the monitor list's, and
    // the sim file's own.
    for (const auto tagged : {QLatin1String("[LvContext] no"), QLatin1String("[SimBackend]")})
        QVERIFY2(!console.contains(tagged), qPrintable(console));
    QVERIFY(sandbox.logText().contains(QLatin1String("[LvContext] no")));
    if (!simPath.isEmpty())
        QVERIFY(sandbox.logText().contains(QStringLiteral("[SimBackend] %1: ").arg(simPath)));
}

QTEST_GUILESS_MAIN(TestProgramXvfb)
#include "tst_program_xvfb.moc"
