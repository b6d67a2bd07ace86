#include "lvstartup.h"

#include "lvcontext.h"
#include "lvdisplayloss.h"
#include "lvquitsignals.h"
#include "lvsingleinstance.h"
#include "lvuiprobe.h"
#include "lvwaylandseat.h"
#include "xenvironment.h"
#include "xkeymaterial.h"
#include "xlogconsole.h"
#include "xplatform.h"
#include "xs.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QIcon>
#include <QLocalServer>
#include <QLockFile>
#include <QMap>
#include <QMetaObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QtPlugin>
#include <QVariant>
#include <QtQml/qqmlextensionplugin.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <sysexits.h>

Q_IMPORT_QML_PLUGIN(LumivanePlugin)
// The built-in package and its QML module.
Q_IMPORT_PLUGIN(BasicPackage)
Q_IMPORT_QML_PLUGIN(BasicPackagePlugin)

namespace {

template <size_t N>
QString keyText(const unsigned char (&bytes)[N])
{
    return QString::fromUtf8(reinterpret_cast<const char *>(bytes), qsizetype(N));
}

// Runs `work` once, on the main thread, a while after the first frame of whichever window draws
// first (the splash or the main window), so that the frames right after it, which bring the
// window's content, are not held up. The wait counts from the event loop's start, not through
// the load of the windows, which on a busy machine takes seconds: with no window shown
// NoWindowMs after that, or no frame ShownWaitMs after a window was shown, or when its scene
// graph fails, the work runs without a frame.
class FirstFrameWatch : public QObject
{
public:
    FirstFrameWatch(QCoreApplication *application, std::function<void()> work)
        : QObject(application), m_work(std::move(work))
    {
        application->installEventFilter(this);
        m_fallback.setSingleShot(true);
        connect(&m_fallback, &QTimer::timeout, this, &FirstFrameWatch::run);
        QTimer::singleShot(0, this, [this] {
            if (!m_fallback.isActive())
                m_fallback.start(NoWindowMs);
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Expose)
            return false;
        auto *window = qobject_cast<QQuickWindow *>(watched);
        if (!window || m_watched.contains(window))
            return false;
        m_watched.insert(window);
        connect(window, &QQuickWindow::frameSwapped, this, &FirstFrameWatch::drawn,
            Qt::QueuedConnection);
        connect(window, &QQuickWindow::sceneGraphError, this, &FirstFrameWatch::run,
            Qt::QueuedConnection);
        // Its frame is on the way.
        m_fallback.start(ShownWaitMs);
        return false;
    }

private:
    void drawn()
    {
        // Frames queued before the watch goes come here too.
        if (!m_work)
            return;
        qInfo("[UI] first frame drawn");
        run();
    }

    void run()
    {
        if (!m_work)
            return;
        QCoreApplication::instance()->removeEventFilter(this);
        m_fallback.stop();
        QTimer::singleShot(SettleMs, parent(), std::exchange(m_work, nullptr));
        deleteLater();
    }

    static constexpr int NoWindowMs = 3000;
    static constexpr int ShownWaitMs = 30000;
    static constexpr int SettleMs = 1000;

    std::function<void()> m_work;
    QSet<QQuickWindow *> m_watched;
    QTimer m_fallback;
};

const auto usage = QLatin1String("Usage: ZendrelLumivane2 [--verbose] [--help]\n");

// The first argument that is neither --help nor --verbose, if any. Once the application object
// has taken Qt's own options out of the arguments, whatever else is left is unknown: the program
// takes no other arguments.
std::optional<QString> unknownArgument(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument != "--help" && argument != "--verbose")
            return QString::fromLocal8Bit(argument);
    }
    return std::nullopt;
}

// The unknown argument, once an application object on Qt's "minimal" platform, which needs no
// display, has taken Qt's own options out as the program's would. X11's -display is Qt's too.
std::optional<QString> unknownArgumentWithoutDisplay(int argc, char **argv)
{
    static char platformOption[] = "-platform";
    static char minimal[] = "minimal";
    std::vector<char *> arguments;
    for (int i = 0; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (i > 0 && i + 1 < argc && (argument == "-display" || argument == "--display"))
            ++i;
        else
            arguments.push_back(argv[i]);
    }
    arguments.push_back(platformOption);
    arguments.push_back(minimal);
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    const QApplication probe(count, arguments.data());
    return unknownArgument(count, arguments.data());
}

int refuseArgument(const QString &argument)
{
    const QString what
        = argument.startsWith(u'-') ? QStringLiteral("option") : QStringLiteral("argument");
    std::fputs(
        qPrintable(QStringLiteral("ZendrelLumivane2: unknown %1 \"%2\"\n").arg(what, argument)
            + usage
            + QLatin1String("\"ZendrelLumivane2 --help\" lists the options and the "
                            "environment variables.\n")),
        stderr);
    return EX_USAGE;
}

// A start by the program's own restart may come while the instance that restarted it still
// ends, all the more on a busy machine: as long as that one holds the lock, it is waited for,
// within the bound, and a quit signal ends the wait. True once the lock is taken.
bool lockAfterRestarter(QLockFile &lock, qint64 restarter, LvQuitSignals *quitSignals)
{
    const auto heldByRestarter = [&lock, restarter] {
        qint64 holder = 0;
        QString host;
        QString application;
        // A lock file that cannot be read is being made or removed.
        return !lock.getLockInfo(&holder, &host, &application) || holder == restarter;
    };
    if (restarter <= 0 || !heldByRestarter())
        return false;
    qInfo(
        "[Main] waiting for the instance that restarted this one (process %lld) to end", restarter);
    const QDeadlineTimer deadline(LvStartup::RestarterWaitMs);
    while (!quitSignals->takePending() && heldByRestarter() && !deadline.hasExpired()) {
        if (lock.tryLock(0))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// The program's window and monitors, from the settings to the end of the event loop; returns the
// exit code (see LvStartup::run).
int runWindow(QApplication *application, LvQuitSignals *quitSignals, const QUrl &mainQml,
    std::unique_ptr<QQmlApplicationEngine> &engine,
    std::unique_ptr<QMap<QString, QVariant>> &options)
{
    LvStartup::registerHiddenValues();
    XEnvironment::initializeSettings();
    XEnvironment::initializeLanguage();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/image/Lumivane_AppIcon_Final_0822.png")));

    options = std::make_unique<QMap<QString, QVariant>>();
    options->insert(QStringLiteral("app.hidden"), true);
    XPlatform::initializeApplication(application, *options);

    engine = std::make_unique<QQmlApplicationEngine>();
    XPlatform::initializeQmlEngine(engine.get(), *options);
    LvContext *context = LvContext::instance();
    // The user's values are written or kept before anything of the window goes: its end may
    // wait on a window system that no longer answers until the end's bound ends the process.
    const auto endMonitors = qScopeGuard([context] { context->endMonitors(); });
    context->leaveDesktopServicesToHost();
    new FirstFrameWatch(application, [context] { context->startDesktopServices(); });
    context->setEngine(engine.get());
    engine->addImportPath(QStringLiteral("qrc:///qml"));
    engine->addImportPath(XPlatform::applicationResPath(QString()) + u"/imports");
    context->setPackagesEngine();
    // After a quit signal the start builds nothing more: the end follows at once.
    if (quitSignals->takePending())
        return 0;

    // The window draws first; the monitor models, a good part of a second of work on this
    // thread, are built after its first frame.
    context->setMonitorModelsHeld(true);
    engine->load(mainQml);

    if (quitSignals->takePending())
        return 0;
    int exitCode = 0;
    const QList<QObject *> roots = engine->rootObjects();
    QQuickWindow *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!window)
        context->setMonitorModelsHeld(false);
    if (roots.isEmpty()) {
        qWarning("[UI] fail to load main page");
        exitCode = 1;
    } else if (!window) {
        qWarning("[UI] fail to get main window");
        exitCode = 2;
    } else {
        XPlatform::initializeWindow(window, *options);
        context->setWindow(window);
        // A window that is not shown, or whose scene graph fails, draws no frame: its models are
        // not held for it, nor for long by a window that the window system does not let draw.
        LvContext::afterFirstFrame(
            window, context, [context] { context->setMonitorModelsHeld(false); });
        LvUiProbe::startFromEnvironment(application);
        QGuiApplication::setQuitOnLastWindowClosed(false);

        auto *instance = new LvSingleInstance(application);
        if (instance->listen(LvSingleInstance::serverPath())) {
            QPointer<QQuickWindow> target(window);
            QObject::connect(instance, &LvSingleInstance::triggered, window, [target] {
                if (target)
                    QMetaObject::invokeMethod(target, "triggeredFromOtherInstance");
            });
        }
        exitCode = quitSignals->takePending() ? 0 : QApplication::exec();
    }

    return exitCode;
}

} // namespace

QUrl LvStartup::mainQmlUrl()
{
    return QUrl(QStringLiteral("qrc:///qml/Lumivane/main.qml"));
}

void LvStartup::registerHiddenValues()
{
    XS::setSecurityCode(XS::Core, keyText(XKeyMaterial::coreKey));
    XS::setSecurityCode(XS::Server, keyText(XKeyMaterial::serverKey));
}

QString LvStartup::helpText()
{
    return usage
        + QLatin1String(
            "\n"
            "Lumivane 2 controls the connected monitors over DDC/CI.\n"
            "\n"
            "Options:\n"
            "  --verbose    show every log line on the terminal; without it the terminal shows\n"
            "               warnings and errors only, each once\n"
            "  --help       show this help and exit\n"
            "Qt's own options (-platform NAME, -style NAME, -reverse, ...) go to Qt. Any other\n"
            "option or argument ends the program at once with exit code 64.\n"
            "\n"
            "Environment:\n"
            "  LUMIVANE_VERBOSE=1             the same as --verbose\n"
            "  LUMIVANE_MONITOR_BACKEND=NAME  sim, i2c (real only) or auto (the default)\n"
            "  LUMIVANE_MONITOR_SIM=FILE      the sim file of the simulated monitors\n"
            "  LUMIVANE_SIM_TIME_SCALE=N      simulated DDC/CI timing: 1 real time, 0 no waiting\n"
            "  LUMIVANE_SIM_STATE=FILE        the simulated monitors write what they hold to FILE\n"
            "  LUMIVANE_UI_PROBE=FILE         the shown windows and their items, as JSON in FILE\n"
            "\n"
            "The log file keeps every line: ~/.local/share/Zendrel/Lumivane 2/log/\n");
}

bool LvStartup::takeVerbose(int &argc, char **argv)
{
    const bool option = XPlatform::matchOption(argc, argv, QStringLiteral("--verbose"));
    const QByteArray variable = qgetenv("LUMIVANE_VERBOSE");
    return option || (!variable.isEmpty() && variable != "0");
}

void LvStartup::configureTerminal(bool verbose)
{
    XLogConsole *console = XEnvironment::logConsole();
    if (!console)
        return;
    console->setVerbose(verbose);
    const QString offline = QStringLiteral(
        "No network connection: account, backup and update wait until the network is back.");
    console->addNote(QStringLiteral("[FAIL] server location is unknown"), offline);
    console->addNote(QStringLiteral("[FAIL] fail to get server urls:"), offline);
    console->addNote(QStringLiteral("[LvAppUpdate] network error"), offline);
    console->addNote(QStringLiteral("Protocol \"\" is unknown"), offline);
    console->addNote(QStringLiteral("pa_context_connect() failed"),
        QStringLiteral("No PulseAudio sound server: the monitors' audio output is not "
                       "offered as a sound device."));
    console->addNote(QStringLiteral("[LvPlatform] amixer failed"),
        QStringLiteral("The system's volume can't be changed: amixer reaches no sound server or "
                       "sound card (its messages are in the log)."));
    console->addNote(QStringLiteral("[LvSystemTrayIcon] no system tray available"),
        QStringLiteral("No system tray: closing the window quits Lumivane 2, and starting "
                       "Lumivane 2 again brings its window back."));
    console->addNote(QStringLiteral("[UI] prevent multiple application instances"),
        QStringLiteral("Lumivane 2 is running already: this start ends, and the running one "
                       "shows its window."));
    console->addNote(QStringLiteral("[LvContext] monitor does not support:"),
        QStringLiteral("The monitor \"%1\" is none of the models Lumivane 2 supports (a built-in "
                       "screen, say, or another maker's monitor)."));
    console->addNote(
        QStringLiteral("[LvContext] no monitor found:"), QStringLiteral("No monitor found: %1."));
    console->addNote(
        QStringLiteral("[LvContext] no DDC/CI monitor answered, simulated monitors stand in:"),
        QStringLiteral("No monitor answered over DDC/CI: %1. Simulated monitors stand in for "
                       "them: what is set there reaches no monitor."));
}

int LvStartup::run(int &argc, char **argv, const QUrl &mainQml)
{
    // Taken at once: nothing this process starts inherits it.
    const qint64 restarter = XPlatform::takeRestarter();
    // A restart starts the program as it was started: Qt's options, which the application
    // object takes out of argv, and the environment before the start changes it.
    XPlatform::keepStartCommand(argc, argv);
    // "--help" among the program's own options only is answered without a display.
    if (!unknownArgument(argc, argv)
        && XPlatform::matchOption(argc, argv, QStringLiteral("--help"))) {
        std::fputs(qPrintable(helpText()), stdout);
        return 0;
    }

    // A write to a socket whose peer has gone (the X server at the end of the session) fails
    // with an error that the program handles, instead of ending it unannounced with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    const LvWaylandSeat::Decision wayland = LvWaylandSeat::prepare(argc, argv);
    if (!wayland.refusal.isEmpty()) {
        // Qt would end the program for want of a display before the arguments are checked: a
        // mistyped option is answered as with one.
        if (unknownArgument(argc, argv)) {
            if (const std::optional<QString> unknown = unknownArgumentWithoutDisplay(argc, argv))
                return refuseArgument(*unknown);
        }
        std::fputs(qPrintable(wayland.refusal), stderr);
        return 1;
    }
    XPlatform::initializePlatform(argc, argv);
    LvContext::initialize();
    QQuickWindow::setDefaultAlphaBuffer(true);
    // A quit signal ends the program in order from here on: building the application object
    // takes most of a second, and a signal that comes meanwhile waits until it can be acted on.
    LvQuitSignals::install();
    // The application object takes Qt's own options out of the arguments.
    auto application = std::make_unique<QApplication>(argc, argv);
    LvWaylandSeat::restoreEnvironment();
    // Before the lock, the log and any window: a mistyped option must not start the program.
    if (const std::optional<QString> unknown = unknownArgument(argc, argv)) {
        application.reset();
        LvQuitSignals::uninstall();
        return refuseArgument(*unknown);
    }
    if (XPlatform::matchOption(argc, argv, QStringLiteral("--help"))) {
        application.reset();
        LvQuitSignals::uninstall();
        std::fputs(qPrintable(helpText()), stdout);
        return 0;
    }
    const bool verbose = takeVerbose(argc, argv);
    auto *quitSignals = new LvQuitSignals(application.get());

    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    configureTerminal(verbose);
    if (XLogConsole *console = XEnvironment::logConsole(); console && !wayland.note.isEmpty())
        console->addNote(wayland.logLine, wayland.note);
    if (wayland.warning)
        qWarning().noquote() << wayland.logLine;
    else if (!wayland.logLine.isEmpty())
        qInfo().noquote() << wayland.logLine;

    // Destroyed last, which releases and removes the lock.
    QLockFile lock(LvSingleInstance::lockFilePath());
    if (!lock.tryLock(100) && !lockAfterRestarter(lock, restarter, quitSignals)) {
        // A quit signal that ended the wait for the restarting instance.
        if (restarter > 0 && quitSignals->takePending()) {
            application.reset();
            LvQuitSignals::uninstall();
            return 0;
        }
        qWarning("[UI] prevent multiple application instances");
        LvSingleInstance::wakeUpHolder(lock, LvSingleInstance::serverPath());
        application.reset();
        LvQuitSignals::uninstall();
        return 1;
    }

    // The session may end with the X server going while the program runs or shuts down: the
    // next start finds no lock. The end of the window system is the end of the session, as a
    // logout's quit signal is, whichever of the two comes first: exit code 0 either way.
    // Whichever thread sees the loss first runs this.
    LvDisplayLoss::install([serverPath = LvSingleInstance::serverPath(), &lock] {
        QLocalServer::removeServer(serverPath);
        lock.unlock();
        return 0;
    });
    // A signalled end that the window system holds past its bound ends the same way.
    LvQuitSignals::setOverrunAction(&LvDisplayLoss::endUnanswered);

    std::unique_ptr<QQmlApplicationEngine> engine;
    std::unique_ptr<QMap<QString, QVariant>> options;
    // A signal that came while the application object was built ends the program before its
    // window and monitors start.
    const int exitCode = quitSignals->takePending()
        ? 0
        : runWindow(application.get(), quitSignals, mainQml, engine, options);

    // Shutdown: roots, engine, options, application (and with it the server and the context);
    // the lock goes last.
    engine.reset();
    options.reset();
    // Decided here, once: a loss of the window system while the rest goes keeps it. It is
    // logged once the end's work is done, as the log's last line.
    LvDisplayLoss::setExitCode(exitCode);
    // The log file exists once the logger has written to it: a start cut short may not have.
    XEnvironment::flushLog();
    LvDisplayLoss::keepLogFile(XEnvironment::logFilePath(), verbose);
    application.reset();
    LvDisplayLoss::sayExitCode(verbose);
    LvDisplayLoss::uninstall();
    lock.unlock();
    LvQuitSignals::endIsOver();
    // The quit signals' handlers stay: one that comes now must not end the process by a signal.
    return exitCode;
}
