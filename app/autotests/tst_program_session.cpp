// The built program at the end of a desktop session: a session of its own per run (Xvfb, openbox,
// trayer at the top right), the program with its window and a page open, then SIGTERM to the
// program together with the end of the X server, the window manager and the tray host, as a
// logout ends them, or the X server's end alone; and a value that the end could not write on a
// slow bus, written by the next start. The program describes its windows in its probe file
// (LUMIVANE_UI_PROBE).
#include "apptesting.h"
#include "lvstartup.h"
#include "programtesting.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/types.h>

using AppTesting::Child;
using AppTesting::Sandbox;
using ProgramTesting::probedItem;
using ProgramTesting::probedMainWindow;
using ProgramTesting::rectOf;
using ProgramTesting::simulatedBrightness;
using ProgramTesting::storedSettings;

namespace {

const QString program = QStringLiteral(LV_PROGRAM);

// One desktop session: an X server, its window manager and a tray host, ended together.
class Session
{
public:
    ~Session() { end(); }

    bool start(QString *error)
    {
        for (QProcess *process : {&m_server, &m_windowManager, &m_tray})
            AppTesting::endWithTest(*process);
        m_server.start(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!QTest::qWaitFor([this] { return m_server.canReadLine(); }, ReadyMs)) {
            *error = QStringLiteral("Xvfb named no display within %1 ms; it printed: %2")
                         .arg(ReadyMs)
                         .arg(QString::fromLocal8Bit(m_server.readAllStandardError()));
            return false;
        }
        m_display = u':' + QString::fromLatin1(m_server.readLine().trimmed());
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("DISPLAY"), m_display);
        m_windowManager.setProcessEnvironment(m_environment);
        m_windowManager.setProcessChannelMode(QProcess::MergedChannels);
        // openbox runs its start-up command once it manages the screen: its own sign of
        // readiness.
        const QString ready = m_folder.filePath(QStringLiteral("wm.ready"));
        m_windowManager.start(QStringLiteral("openbox"),
            {QStringLiteral("--sm-disable"), QStringLiteral("--config-file"),
                QStringLiteral(LV_OPENBOX_RC), QStringLiteral("--startup"),
                QStringLiteral("touch '%1'").arg(ready)});
        if (!QTest::qWaitFor(
                [this, &ready] {
                    return QFile::exists(ready) || m_windowManager.state() == QProcess::NotRunning;
                },
                ReadyMs)
            || !QFile::exists(ready)) {
            *error = QStringLiteral("openbox did not come up within %1 ms; it printed: %2")
                         .arg(ReadyMs)
                         .arg(QString::fromLocal8Bit(m_windowManager.readAll()));
            return false;
        }
        m_tray.setProcessEnvironment(m_environment);
        m_tray.setProcessChannelMode(QProcess::MergedChannels);
        m_tray.start(QStringLiteral("trayer"),
            {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--heighttype"),
                QStringLiteral("pixel"), QStringLiteral("--height"), QStringLiteral("32"),
                QStringLiteral("--SetDockType"), QStringLiteral("true"),
                QStringLiteral("--SetPartialStrut"), QStringLiteral("true")});
        // Up once its panel shows.
        if (!QTest::qWaitFor(
                [this] {
                    return m_tray.state() == QProcess::NotRunning
                        || !run(QStringLiteral("xdotool"),
                            {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--class"), QStringLiteral("trayer")})
                                .trimmed()
                                .isEmpty();
                },
                ReadyMs)
            || m_tray.state() == QProcess::NotRunning) {
            *error = QStringLiteral("trayer showed no panel within %1 ms; it printed: %2")
                         .arg(ReadyMs)
                         .arg(QString::fromLocal8Bit(m_tray.readAll()));
            return false;
        }
        return true;
    }

    QString display() const { return m_display; }

    // A program of this session run to its end; its standard output.
    QByteArray run(const QString &name, const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(name, arguments);
        if (!process.waitForFinished(10000))
            return {};
        return process.readAllStandardOutput();
    }

    // The X server, the window manager and the tray host get SIGTERM at once.
    void terminate()
    {
        for (QProcess *process : {&m_server, &m_windowManager, &m_tray})
            AppTesting::signalProcess(*process, SIGTERM);
    }

    // The X server stops answering, its connections open, and goes on again.
    void stopServer() { signalServer(SIGSTOP); }
    void continueServer() { signalServer(SIGCONT); }

    // The X server alone gets SIGTERM, as when it dies.
    void terminateServer() { AppTesting::signalProcess(m_server, SIGTERM); }

    void end()
    {
        // A stopped server takes its SIGTERM once it runs again.
        continueServer();
        terminate();
        for (QProcess *process : {&m_tray, &m_windowManager, &m_server}) {
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

private:
    void signalServer(int signal) { AppTesting::signalProcess(m_server, signal); }

    // Generous: each wait ends as soon as its program is up.
    static constexpr int ReadyMs = 60000;

    QTemporaryDir m_folder;
    QProcess m_server;
    QProcess m_windowManager;
    QProcess m_tray;
    QString m_display;
    QProcessEnvironment m_environment;
};

const QString goneLine = QStringLiteral("[Main] the window system is gone, ending without it");

// The program's "[Main]" lines on the terminal that the log holds fewer times.
QStringList unloggedMainLines(const QString &terminal, const QString &log)
{
    QStringList missing;
    for (const QString &line : terminal.split(u'\n')) {
        const qsizetype start = line.indexOf(QLatin1String("[Main] "));
        if (start < 0)
            continue;
        const QString message = line.mid(start);
        if (log.count(message) < terminal.count(message) && !missing.contains(message))
            missing.append(message);
    }
    return missing;
}

QString pageName(const QJsonObject &window)
{
    return window.value(QLatin1String("page"))
        .toObject()
        .value(QLatin1String("objectName"))
        .toString();
}

} // namespace

class TestProgramSession : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        // A row's ten sessions take longer than Qt Test's default limit on a slow machine.
        if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
            qputenv("QTEST_FUNCTION_TIMEOUT", "840000");
    }

    TestProgramSession() { LvStartup::registerHiddenValues(); }

private Q_SLOTS:
    void sessionEndsWithThePageOpen_data();
    void sessionEndsWithThePageOpen();
    void quitSignalWhileTheXServerDoesNotAnswer();
    void lastValueThroughTheEnd_data();
    void lastValueThroughTheEnd();

private:
    // Clicks at a point of the screen of the session.
    bool clickAt(const Session &session, const QPoint &point)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), session.display());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                QStringLiteral("click"), QStringLiteral("1")});
        return process.waitForFinished(10000) && process.exitCode() == 0;
    }
};

void TestProgramSession::sessionEndsWithThePageOpen_data()
{
    QTest::addColumn<bool>("logout");
    // The runs of the row, first to last: a row of many runs is cut into rows that CTest runs
    // as tests of their own, each with its own time limit.
    QTest::addColumn<int>("firstRun");
    QTest::addColumn<int>("lastRun");
    // The desktop ends this many milliseconds times the run's number less one after the
    // program's SIGTERM (0 to 0.29 s over the runs 1 to 30): the X server goes at every stage of
    // the program's end, as desktops end their sessions at their own pace.
    QTest::addColumn<int>("stagger");
    // Every log line on the terminal, else the terminal as a user sees it.
    QTest::addColumn<bool>("verbose");
    QTest::newRow("logout: SIGTERM with the session's end, runs 1-10")
        << true << 1 << 10 << 0 << true;
    QTest::newRow("logout: SIGTERM with the session's end, runs 11-20")
        << true << 11 << 20 << 0 << true;
    QTest::newRow("logout: the session ends 0-90 ms after SIGTERM")
        << true << 1 << 10 << 10 << true;
    QTest::newRow("logout: the session ends 100-190 ms after SIGTERM")
        << true << 11 << 20 << 10 << true;
    QTest::newRow("logout: the session ends 200-290 ms after SIGTERM")
        << true << 21 << 30 << 10 << true;
    QTest::newRow("the X server dies alone") << false << 1 << 5 << 0 << true;
    QTest::newRow("logout, the terminal as a user sees it") << true << 1 << 10 << 10 << false;
    QTest::newRow("the X server dies alone, the terminal as a user sees it")
        << false << 1 << 5 << 0 << false;
}

// Sessions that end with the low blue light page open, each right after a value of the page was
// changed: the program ends by itself each time, never by a signal, in order, with 0 whether the
// quit signal or the X server's end came first, or the X server ended alone: the session's end is
// a normal end. What it stored just before is in its settings for the next start, nothing
// of the single-instance guard is left, and the log has its last line and every line of the end,
// also of a loss of the X server seen while the log closed. The terminal as a user sees it says
// nothing of the end: no line of the program's end, nor Qt's about the lost connection.
void TestProgramSession::sessionEndsWithThePageOpen()
{
    QFETCH(bool, logout);
    QFETCH(int, firstRun);
    QFETCH(int, lastRun);
    QFETCH(int, stagger);
    QFETCH(bool, verbose);
    const QString lastLine = QStringLiteral("[Main] exit code 0");
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(ProgramTesting::storeConsent(sandbox, QStringLiteral(LV_CONTEXT_HELPER)));
    const QString probePath = sandbox.path() + QStringLiteral("/probe.json");
    sandbox.setVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    sandbox.setVariable(QStringLiteral("LUMIVANE_UI_PROBE"), probePath);
    if (!verbose)
        sandbox.setVariable(QStringLiteral("LUMIVANE_VERBOSE"), QStringLiteral("0"));

    QMap<int, int> codes;
    for (int run = firstRun; run <= lastRun; ++run) {
        const QString at = QStringLiteral("run %1: ").arg(run);
        const qsizetype logBefore = sandbox.logText().size();
        Session session;
        QString error;
        QVERIFY2(session.start(&error), qPrintable(at + error));
        QFile::remove(probePath);
        sandbox.setVariable(QStringLiteral("DISPLAY"), session.display());
        Child child(sandbox);
        child.start(program);
        QVERIFY(child.waitStarted());

        // The window opens by itself beside the icon; its low blue light tile opens the page.
        QJsonObject widget;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         widget = probedItem(probedMainWindow(probePath), QStringLiteral("type"),
                             QStringLiteral("LvLowBlueLightWidget"));
                         return !widget.isEmpty();
                     },
                     60000),
            qPrintable(at + QStringLiteral("no low blue light tile; ")
                + child.standardError().right(2000)));
        const QRect tile = rectOf(widget);
        const QPoint caption = tile.width() > 200 ? QPoint(tile.left() + 30, tile.center().y())
                                                  : QPoint(tile.center().x(), tile.bottom() - 14);
        QJsonObject slider;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QJsonObject window = probedMainWindow(probePath);
                         if (pageName(window) == QLatin1String("mainPage")) {
                             clickAt(session, caption);
                             QTest::qWait(300);
                             return false;
                         }
                         slider
                             = probedItem(window, QStringLiteral("kind"), QStringLiteral("Slider"));
                         return !slider.isEmpty();
                     },
                     30000),
            qPrintable(at + QStringLiteral("the page did not open")));

        // A value of the page changed, and stored.
        const QSettings::SettingsMap before = storedSettings(sandbox.settingsPath());
        const QRect bar = rectOf(slider);
        const double fraction = run % 2 ? 0.2 : 0.8;
        QVERIFY(
            clickAt(session, QPoint(bar.left() + int(bar.width() * fraction), bar.center().y())));
        QString changedKey;
        QVariant changedValue;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QSettings::SettingsMap now = storedSettings(sandbox.settingsPath());
                         for (auto it = now.cbegin(); it != now.cend(); ++it) {
                             if (before.value(it.key()) != it.value()) {
                                 changedKey = it.key();
                                 changedValue = it.value();
                                 return true;
                             }
                         }
                         return false;
                     },
                     10000),
            qPrintable(at + QStringLiteral("the slider stored nothing")));

        // The session ends: the program's SIGTERM and the desktop's end come together.
        if (logout) {
            QVERIFY(child.signal(SIGTERM));
            if (stagger > 0)
                QTest::qWait(stagger * (run - 1));
            session.terminate();
        } else {
            session.terminateServer();
        }
        const int code = child.finish();
        codes[code] += 1;
        const QString log = sandbox.logText().mid(logBefore);
        const QString terminal = child.standardError();
        const QStringList unlogged = unloggedMainLines(terminal, log);
        if (code != 0 || !log.contains(lastLine) || !unlogged.isEmpty())
            qInfo().noquote() << "the program's last output:" << terminal.right(6000);
        QVERIFY2(code == 0,
            qPrintable(at + QStringLiteral("exit code %1 (-1: a crash or a hang)").arg(code)));
        QVERIFY2(!QFileInfo::exists(sandbox.lockPath()), qPrintable(at + u"the lock is left"));
        QVERIFY2(!QFileInfo::exists(sandbox.serverPath()), qPrintable(at + u"the socket is left"));
        QVERIFY2(log.contains(lastLine), qPrintable(at + u"no \"" + lastLine + u"\" in the log"));
        // The end the program saw is in its log, also when it came while the log closed.
        if (!logout || terminal.contains(goneLine)) {
            QVERIFY2(
                log.contains(goneLine), qPrintable(at + u"no \"" + goneLine + u"\" in the log"));
        }
        QVERIFY2(unlogged.isEmpty(),
            qPrintable(at + u"on the terminal, not in the log: " + unlogged.join(u" | ")));
        if (!verbose) {
            for (const QString &line : terminal.split(u'\n')) {
                QVERIFY2(!line.contains(QLatin1String("[Main]"))
                        && !line.contains(QLatin1String("The X11 connection broke")),
                    qPrintable(at + u"on the terminal: " + line));
            }
        }
        QCOMPARE(storedSettings(sandbox.settingsPath()).value(changedKey), changedValue);
    }
    qInfo() << "exit codes and their counts:" << codes;
}

// The X server stops answering once the window is up, then SIGTERM: the window's teardown waits
// on the server, and the end's bound ends the process without it, exit code 0, its lock and
// socket gone and the exit code the log's last line. The next start comes up (taking the lock
// over) and ends as usual.
void TestProgramSession::quitSignalWhileTheXServerDoesNotAnswer()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(ProgramTesting::storeConsent(sandbox, QStringLiteral(LV_CONTEXT_HELPER)));
    sandbox.setVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const bool stopped : {true, false}) {
        const QString at = stopped ? QStringLiteral("server stopped: ") : QStringLiteral("next: ");
        Session session;
        QString error;
        QVERIFY2(session.start(&error), qPrintable(at + error));
        sandbox.setVariable(QStringLiteral("DISPLAY"), session.display());
        const qsizetype logBefore = sandbox.logText().size();
        Child child(sandbox);
        child.start(program);
        QVERIFY(child.waitStarted());
        // Up and idle: the monitors are read and the desktop's services, which start a while
        // after the first frame, are there.
        for (const QString &step : {QStringLiteral("[LvContext] setCurrentMonitorModel:"),
                 QStringLiteral("[WnckBridging] gdk backend checked")}) {
            QTRY_VERIFY_WITH_TIMEOUT(child.countInError(step) > 0 || !child.isRunning(), 60000);
        }
        QVERIFY2(child.isRunning(), qPrintable(at + child.standardError().right(3000)));

        if (stopped)
            session.stopServer();
        QVERIFY(child.signal(SIGTERM));
        const int code = child.finish();
        session.continueServer();
        QStringList said;
        for (const QString &line : child.standardError().split(u'\n')) {
            if (line.contains(QLatin1String("[Main]")) || line.startsWith(u"ZendrelLumivane2:"))
                said << line;
        }
        // A main thread that a drawing held in the server before it could read the signal is
        // ended by the signal: its lock is left to the next start, which takes it over.
        const bool heldBeforeTheSignal
            = said.contains(QStringLiteral("ZendrelLumivane2: signal 15 could not be acted on "
                                           "within 10 s: ending at once"));
        if (heldBeforeTheSignal) {
            qInfo().noquote() << at + u"held before the signal was read";
            QCOMPARE(code, -1);
            continue;
        }
        QVERIFY2(code == 0,
            qPrintable(at + QStringLiteral("exit code %1 (-1: a hang or a signal); ").arg(code)
                + said.join(u'\n')));
        QVERIFY2(!QFileInfo::exists(sandbox.lockPath()), qPrintable(at + u"the lock is left"));
        QVERIFY2(!QFileInfo::exists(sandbox.serverPath()), qPrintable(at + u"the socket is left"));
        const QString log = sandbox.logText().mid(logBefore);
        QVERIFY2(log.contains(QStringLiteral("[Main] signal 15 received, quitting")),
            qPrintable(at + log.right(3000)));
        QVERIFY2(log.trimmed().endsWith(QStringLiteral("[Main] exit code 0")),
            qPrintable(at + log.right(3000)));
    }
}

void TestProgramSession::lastValueThroughTheEnd_data()
{
    QTest::addColumn<bool>("serverStopped");
    QTest::newRow("SIGTERM") << false;
    // The window's end then waits on the server until the end's bound ends the process.
    QTest::newRow("SIGTERM, the X server stopped") << true;
}

// On monitors where a write takes 2 s, the main page's brightness is clicked twice, the second
// value waiting behind the first's write, and SIGTERM comes at once: the end's bound passes before
// the second value is written. The next start, on the monitors as the first left them, writes it
// and shows it.
void TestProgramSession::lastValueThroughTheEnd()
{
    QFETCH(bool, serverStopped);
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(ProgramTesting::storeConsent(sandbox, QStringLiteral(LV_CONTEXT_HELPER)));
    const QString probePath = sandbox.path() + QStringLiteral("/probe.json");
    const QString simPath = sandbox.path() + QStringLiteral("/slow-writes.json");
    const QString statePath = sandbox.path() + QStringLiteral("/monitors.json");
    {
        QFile shipped(QStringLiteral(LV_DEFAULT_SIM));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(shipped.readAll()).object();
        root.insert(QStringLiteral("timing"),
            QJsonObject{{QStringLiteral("readMs"), 45}, {QStringLiteral("writeMs"), 2000},
                {QStringLiteral("scale"), 1}});
        QFile sim(simPath);
        QVERIFY(sim.open(QIODevice::WriteOnly));
        QVERIFY(sim.write(QJsonDocument(root).toJson()) > 0);
    }
    sandbox.setVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    sandbox.setVariable(QStringLiteral("LUMIVANE_UI_PROBE"), probePath);
    sandbox.setVariable(QStringLiteral("LUMIVANE_MONITOR_SIM"), simPath);
    sandbox.setVariable(QStringLiteral("LUMIVANE_SIM_STATE"), statePath);
    // The sim file's own pace.
    sandbox.setVariable(QStringLiteral("LUMIVANE_SIM_TIME_SCALE"), QStringLiteral("1"));

    Session session;
    QString error;
    QVERIFY2(session.start(&error), qPrintable(error));
    sandbox.setVariable(QStringLiteral("DISPLAY"), session.display());
    const auto slider = [&probePath] {
        return probedItem(probedMainWindow(probePath), QStringLiteral("objectName"),
            QStringLiteral("brightnessSlider"));
    };
    const auto shown = [&slider] {
        const QJsonValue value = slider().value(QLatin1String("value"));
        return value.isDouble() ? qRound(value.toDouble()) : -1;
    };
    const auto written = QStringLiteral("[LvBrightness] set hardware brightness:");

    Child first(sandbox);
    first.start(program);
    QVERIFY(first.waitStarted());
    QRect bar;
    QTRY_VERIFY2_WITH_TIMEOUT(
        !(bar = rectOf(slider())).isEmpty(), qPrintable(first.standardError().right(3000)), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(
        first.countInError(QStringLiteral("[LvContext] setCurrentMonitorModel:")) > 0, 60000);
    QList<int> before;
    QTRY_VERIFY_WITH_TIMEOUT(!(before = simulatedBrightness(statePath)).isEmpty(), 30000);
    const int initial = shown();

    // The first value goes on the bus for 2 s.
    QVERIFY(clickAt(session, QPoint(bar.left() + qRound(bar.width() * 0.8), bar.center().y())));
    QTRY_VERIFY_WITH_TIMEOUT(first.countInError(written) > 0, 30000);
    const QString terminal = first.standardError();
    const int sent = terminal.mid(terminal.indexOf(written) + written.size())
                         .section(u'\n', 0, 0)
                         .trimmed()
                         .toInt();
    // The second waits behind it; the signal comes as soon as the page shows it.
    QVERIFY(clickAt(session, QPoint(bar.left() + qRound(bar.width() * 0.25), bar.center().y())));
    int last = -1;
    QTRY_VERIFY_WITH_TIMEOUT((last = shown()) >= 0 && last != sent && last != initial, 30000);
    if (serverStopped)
        session.stopServer();
    QVERIFY(first.signal(SIGTERM));
    const int code = first.finish(30000);
    session.continueServer();
    QStringList said;
    for (const QString &line : first.standardError().split(u'\n')) {
        if (line.contains(QLatin1String("[Main]")) || line.startsWith(u"ZendrelLumivane2:"))
            said << line;
    }
    // A main thread that a drawing held in the stopped server before it could read the signal
    // is ended by the signal, its end not run: what waited to be written is not kept, and the
    // next start takes the monitor's value.
    const bool heldBeforeTheSignal = serverStopped
        && said.contains(QStringLiteral(
            "ZendrelLumivane2: signal 15 could not be acted on within 10 s: ending at once"));
    if (heldBeforeTheSignal) {
        qInfo("held before the signal was read: the second value is not kept");
        QCOMPARE(code, -1);
    } else {
        QVERIFY2(code == 0,
            qPrintable(QStringLiteral("exit code %1 (-1: a hang or a signal); ").arg(code)
                + said.join(u'\n')));
    }

    const QList<int> left = simulatedBrightness(statePath);
    QCOMPARE(left.size(), before.size());
    qsizetype clicked = -1;
    for (qsizetype i = 0; i < left.size(); ++i) {
        if (left.at(i) != before.at(i))
            clicked = i;
    }
    QVERIFY2(clicked >= 0, "no monitor took the first click");
    const int expected = heldBeforeTheSignal ? left.at(clicked) : last;
    // On a loaded machine the end may have had time for the second write after all.
    QVERIFY2(left.at(clicked) == sent || left.at(clicked) == last,
        qPrintable(QStringLiteral("the monitor holds %1").arg(left.at(clicked))));
    if (left.at(clicked) == last)
        qInfo("the end wrote the second value: the next start has nothing to write");

    // The next start, on the monitors as the first left them.
    sandbox.setVariable(QStringLiteral("LUMIVANE_MONITOR_SIM"), statePath);
    QFile::remove(probePath);
    Child second(sandbox);
    second.start(program);
    QVERIFY(second.waitStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(simulatedBrightness(statePath).value(clicked) == expected,
        qPrintable(second.standardError().right(3000)), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(shown(), expected, 30000);
    QVERIFY(second.signal(SIGTERM));
    QCOMPARE(second.finish(), 0);
    QCOMPARE(simulatedBrightness(statePath).value(clicked), expected);
}

QTEST_GUILESS_MAIN(TestProgramSession)
#include "tst_program_session.moc"
