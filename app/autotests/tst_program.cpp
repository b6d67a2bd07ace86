// The built program and the start-up function as real processes, each in a private sandbox.
#include "apptesting.h"
#include "lvquitsignals.h"
#include "lvstartup.h"
#include "lvwaylandseat.h"
#include "programtesting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>
#include <QLockFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstddef>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sysexits.h>
#include <unistd.h>

using AppTesting::Child;
using AppTesting::Sandbox;
using ProgramTesting::storedSettings;

namespace {

const QString program = QStringLiteral(LV_PROGRAM);
const QString startupHelper = QStringLiteral(LV_STARTUP_HELPER);
const QString volumeHelper = QStringLiteral(LV_VOLUME_HELPER);
const auto prevented = QStringLiteral("[UI] prevent multiple application instances");
const auto woken = QStringLiteral("[GUI] triggered from other instance");
const auto noServer = QStringLiteral("[Main] failed to create local server");
// Logged once the monitor models are built and the current one is chosen (and stored).
const auto modelsBuilt = QStringLiteral("[LvContext] setCurrentMonitorModel:");
const auto unsavable
    = QStringLiteral("[FAIL] settings can't be saved, changes last until the program ends:");
// Said once on the terminal in place of the warnings of a start without network or sound server.
const auto offline = QStringLiteral("No network connection:");
const auto noPulseAudio = QStringLiteral("No PulseAudio sound server:");
const auto noVolume = QStringLiteral("The system's volume can't be changed:");
// The simulated built-in screen (no DDC/CI, no model name), which no package supports.
const auto unsupported = QStringLiteral("[LvContext] monitor does not support: Device 1");
const auto unsupportedNote
    = QStringLiteral("The monitor \"Device 1\" is none of the models Lumivane 2 supports");
const auto runsAlready = QStringLiteral("Lumivane 2 is running already: this start ends");
// No tray host (none on the offscreen platform): said in plain words, the tagged line is the log's.
const auto noTray = QStringLiteral("[LvSystemTrayIcon] no system tray available");
const auto noTrayNote = QStringLiteral("No system tray: closing the window quits Lumivane 2");

// True once a connection to the path is accepted.
bool isListening(const QString &path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    return probe.waitForConnected(200);
}

QString dataPath(const char *name)
{
    return QStringLiteral(LV_APP_TEST_DATA) + u'/' + QLatin1String(name);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// setpriv in front of the program: it runs as nobody, who owns the sandbox.
QStringList asNobody()
{
    return {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
        QStringLiteral("--clear-groups"), program};
}

// What the program says of an argument it does not take.
QString refusal(const char *what)
{
    return QStringLiteral("ZendrelLumivane2: unknown %1\n"
                          "Usage: ZendrelLumivane2 [--verbose] [--help]\n"
                          "\"ZendrelLumivane2 --help\" lists the options and the environment "
                          "variables.\n")
        .arg(QLatin1String(what));
}

// A socket in the abstract namespace under the name that X servers and libxcb give display
// `number`'s: listening (new connections wait in its backlog, never answered), or connected.
class X11Socket
{
public:
    explicit X11Socket(int number) : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const QByteArray name = "/tmp/.X11-unix/X" + QByteArray::number(number);
        m_address.sun_family = AF_UNIX;
        std::memcpy(m_address.sun_path + 1, name.constData(), size_t(name.size()));
        m_size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    }
    ~X11Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    X11Socket(const X11Socket &) = delete;
    X11Socket &operator=(const X11Socket &) = delete;

    bool listen()
    {
        const auto *address = reinterpret_cast<const sockaddr *>(&m_address);
        return m_fd >= 0 && ::bind(m_fd, address, m_size) == 0 && ::listen(m_fd, 16) == 0;
    }
    bool connect()
    {
        return m_fd >= 0
            && ::connect(m_fd, reinterpret_cast<const sockaddr *>(&m_address), m_size) == 0;
    }

private:
    int m_fd;
    sockaddr_un m_address{};
    socklen_t m_size = 0;
};

// An X11 display number that no X server holds: no socket, in the file system or the abstract
// namespace. Far above the numbers servers take; where the search starts differs between test
// processes run side by side. -1 when all of those tried are taken.
int goneX11Display()
{
    const int first = 4000 + int(::getpid() % 2000);
    for (int number = first; number < first + 100; ++number) {
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
            && !X11Socket(number).connect()) {
            return number;
        }
    }
    return -1;
}

// A Wayland compositor that answers its first client's sync requests, and no other client: the
// program's question before the start is answered, Qt's own connection then waits for ever.
class FirstAnswerCompositor : public QObject
{
public:
    explicit FirstAnswerCompositor(const QString &path)
    {
        m_server.listen(path);
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *peer = m_server.nextPendingConnection()) {
                if (++m_connections == 1)
                    connect(peer, &QLocalSocket::readyRead, this, [this, peer] { answer(peer); });
            }
        });
    }
    bool isListening() const { return m_server.isListening(); }
    int connections() const { return m_connections; }

private:
    // Each request: object id, then size (high 16 bits) and opcode; wl_display.sync is object 1,
    // opcode 0, with the new callback's id.
    void answer(QLocalSocket *peer)
    {
        m_pending += peer->readAll();
        while (m_pending.size() >= 8) {
            const auto word
                = [this](int at) { return qFromLittleEndian<quint32>(m_pending.constData() + at); };
            const int size = int(word(4) >> 16);
            if (size < 8 || m_pending.size() < size)
                return;
            if (word(0) == 1 && (word(4) & 0xffff) == 0 && size >= 12) {
                const quint32 callback = word(8);
                // wl_callback.done (serial 0), then wl_display.delete_id of the callback.
                const quint32 reply[] = {callback, 12u << 16, 0, 1, (12u << 16) | 1, callback};
                QByteArray bytes;
                for (const quint32 value : reply) {
                    char little[4];
                    qToLittleEndian(value, little);
                    bytes.append(little, 4);
                }
                peer->write(bytes);
            }
            m_pending.remove(0, size);
        }
    }

    QLocalServer m_server;
    QByteArray m_pending;
    int m_connections = 0;
};

} // namespace

// What holds the socket of the X11 display that a test names.
enum class X11Server {
    None,
    Silent, // takes the connection and never answers
};
Q_DECLARE_METATYPE(X11Server)

class TestProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondInstanceWakesTheFirst();
    void lockOfAnotherProgram();
    void staleSocketOfKilledInstance();
    void socketThatCannotBeMade();
    void otherUserRunsBeside();
    void startupExitCodes_data();
    void startupExitCodes();
    void exitCodeDecidedOnce();
    void restartWhileTheOldInstanceEnds();
    void quitSignalEndsInOrder_data();
    void quitSignalEndsInOrder();
    void quitWhileMonitorsAreSlow();
    void quitWhileMonitorsAreEnumerated();
    void readOnlySettingsFolder();
    void terminalShowsWarningsOnce_data();
    void terminalShowsWarningsOnce();
    void volumeWithoutSoundServer();
    void commandLine_data();
    void commandLine();
    void commandLineWithoutDisplay_data();
    void commandLineWithoutDisplay();
    void noDisplayToStartOn_data();
    void noDisplayToStartOn();
    void quitSignalWhileQtWaitsForTheCompositor();
    void startMapsNoWebEngine();

public:
    TestProgram() { LvStartup::registerHiddenValues(); }

private:
    // Starts the child, waits until its monitor models are built (which stores the package
    // version and the panel name of each), then ends it with SIGTERM; exit code 0.
    void runUntilModelsBuilt(Child &child, const QString &command, const QStringList &arguments);
    // Ends the child with SIGTERM: exit code 0 within 15 s (the end's bound is 1 s; what it did not
    // cut would hold it far longer), its last line in the log after `logBefore`, and nothing
    // named as still running.
    void quitPromptly(Child &child, const Sandbox &sandbox, qsizetype logBefore);
};

static void storeConsent(Sandbox &sandbox)
{
    QVERIFY(ProgramTesting::storeConsent(sandbox, QStringLiteral(LV_CONTEXT_HELPER)));
}

void TestProgram::runUntilModelsBuilt(
    Child &child, const QString &command, const QStringList &arguments)
{
    child.start(command, arguments);
    QVERIFY(child.waitStarted());
    QTRY_COMPARE_WITH_TIMEOUT(child.countInError(modelsBuilt), 1, 60000);
    QVERIFY(child.signal(SIGTERM));
    // The end of its log tells a crash on the way out from a hang.
    QVERIFY2(child.finish() == 0, qPrintable(child.standardError().right(300)));
}

void TestProgram::quitPromptly(Child &child, const Sandbox &sandbox, qsizetype logBefore)
{
    QElapsedTimer clock;
    clock.start();
    QVERIFY(child.signal(SIGTERM));
    const int code = child.finish(15000);
    qInfo() << "the end took" << clock.elapsed() << "ms";
    QVERIFY2(code == 0,
        qPrintable(QStringLiteral("exit code %1 (-1: still running or a crash); ").arg(code)
            + child.standardError().right(3000)));
    QVERIFY(sandbox.logText().mid(logBefore).contains(QStringLiteral("[Main] exit code 0")));
    QCOMPARE(child.countInError(QStringLiteral("still run")), 0);
}

void TestProgram::secondInstanceWakesTheFirst()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    Child first(sandbox);
    first.start(program);
    QVERIFY(first.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(isListening(sandbox.serverPath()), 60000);
    QVERIFY(QFileInfo::exists(sandbox.lockPath()));

    // Without --verbose the terminal says it in plain words; the log keeps the tagged line.
    sandbox.setVariable(QStringLiteral("LUMIVANE_VERBOSE"), QStringLiteral("0"));
    Child second(sandbox);
    second.start(program);
    QCOMPARE(second.finish(), 1);
    QVERIFY2(second.standardError().count(runsAlready) == 1
            && !second.standardError().contains(prevented),
        qPrintable(second.standardError()));
    QCOMPARE(sandbox.logText().count(prevented), 1);

    QTRY_COMPARE_WITH_TIMEOUT(first.countInError(woken), 1, 30000);
    QVERIFY(first.isRunning());
    // Nothing of the single-instance guard in the shared temporary folder.
    QCOMPARE(QDir(sandbox.tmpPath()).entryList({QStringLiteral("Lumivane 2*")}), QStringList());
    // The main window loads without a QML warning.
    const QStringList lines = first.standardError().split(u'\n');
    for (const QString &line : lines)
        QVERIFY2(!(line.startsWith(u"W ") && line.contains(u".qml")), qPrintable(line));
}

void TestProgram::lockOfAnotherProgram()
{
    Sandbox sandbox;
    // This test program holds the lock and listens where the program would knock.
    QLockFile lock(sandbox.lockPath());
    QVERIFY(lock.tryLock(0));
    QLocalServer server;
    QVERIFY(server.listen(sandbox.serverPath()));

    Child second(sandbox);
    second.start(program);
    QCOMPARE(second.finish(), 1);
    QVERIFY(second.standardError().contains(prevented));
    QVERIFY(!server.waitForNewConnection(0));
}

void TestProgram::staleSocketOfKilledInstance()
{
    Sandbox sandbox;
    {
        Child killed(sandbox);
        killed.start(program);
        QVERIFY(killed.waitStarted());
        QTRY_VERIFY_WITH_TIMEOUT(isListening(sandbox.serverPath()), 60000);
        killed.kill();
    }
    QVERIFY(QFileInfo::exists(sandbox.serverPath()));
    QVERIFY(!isListening(sandbox.serverPath()));

    Child first(sandbox);
    first.start(program);
    QVERIFY(first.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(isListening(sandbox.serverPath()), 60000);
    Child second(sandbox);
    second.start(program);
    QCOMPARE(second.finish(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(first.countInError(woken), 1, 30000);
    QCOMPARE(first.countInError(noServer), 0);
}

void TestProgram::socketThatCannotBeMade()
{
    Sandbox sandbox;
    // A socket path holds at most 107 bytes; the lock file's path may be longer.
    const QString runtime = sandbox.path() + u"/r" + QString(110, QLatin1Char('x'));
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    sandbox.setRuntimePath(runtime);

    Child first(sandbox);
    first.start(program);
    QVERIFY(first.waitStarted());
    QTRY_COMPARE_WITH_TIMEOUT(first.countInError(noServer), 1, 60000);
    QVERIFY(QFileInfo::exists(sandbox.lockPath()));

    // The program runs on, still the only instance.
    Child second(sandbox);
    second.start(program);
    QCOMPARE(second.finish(), 1);
    QVERIFY(first.isRunning());
    QCOMPARE(first.countInError(woken), 0);
}

void TestProgram::otherUserRunsBeside()
{
    if (geteuid() != 0)
        QSKIP("needs root to run the program as another user");
    const QString setpriv = QStringLiteral("/usr/bin/setpriv");
    if (!QFile::exists(setpriv))
        QSKIP("setpriv is not installed");

    // One temporary folder for everybody, as /tmp is.
    QTemporaryDir shared(QStringLiteral("/tmp/lvapp-shared-XXXXXX"));
    QVERIFY(chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);

    Sandbox mine;
    mine.setTmpPath(shared.path());
    Child first(mine);
    first.start(program);
    QVERIFY(first.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(isListening(mine.serverPath()), 60000);

    Sandbox theirs;
    theirs.setTmpPath(shared.path());
    QCOMPARE(QProcess::execute(QStringLiteral("chown"),
                 {QStringLiteral("-R"), QStringLiteral("nobody:nogroup"), theirs.path()}),
        0);
    Child other(theirs);
    other.start(setpriv,
        {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
            QStringLiteral("--clear-groups"), program});
    QVERIFY(other.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(isListening(theirs.serverPath()), 60000);
    QVERIFY(!other.standardError().contains(prevented));
    QCOMPARE(first.countInError(woken), 0);
}

void TestProgram::startupExitCodes_data()
{
    QTest::addColumn<QString>("qml");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("warning");

    QTest::newRow("syntax error: no root object")
        << dataPath("syntax_error.qml") << 1 << QStringLiteral("[UI] fail to load main page");
    QTest::newRow("root item: no window")
        << dataPath("root_item.qml") << 2 << QStringLiteral("[UI] fail to get main window");
    QTest::newRow("window that quits") << dataPath("quitting_window.qml") << 0 << QString();
    QTest::newRow("closed window: the program runs on")
        << dataPath("closed_window.qml") << 3 << QString();
}

void TestProgram::startupExitCodes()
{
    QFETCH(QString, qml);
    QFETCH(int, exitCode);
    QFETCH(QString, warning);

    Sandbox sandbox;
    Child child(sandbox);
    child.start(startupHelper, {qml});
    QCOMPARE(child.finish(), exitCode);
    if (!warning.isEmpty())
        QVERIFY2(child.standardError().contains(warning), qPrintable(child.standardError()));
    // The lock goes with the program, whatever the way out.
    QVERIFY(!QFileInfo::exists(sandbox.lockPath()));
    QVERIFY(!child.standardError().contains(noServer));
}

// The window system goes while the program ends, after it has logged its exit code: the code
// stands, and it is logged once.
void TestProgram::exitCodeDecidedOnce()
{
    Sandbox sandbox;
    Child child(sandbox);
    child.start(startupHelper, {dataPath("quitting_window.qml"), QStringLiteral("loss-at-end")});
    QCOMPARE(child.finish(), 0);
    const QString terminal = child.standardError();
    QVERIFY2(
        terminal.contains(QStringLiteral("[Main] the window system is gone, ending without it")),
        qPrintable(terminal.right(3000)));
    QVERIFY2(terminal.count(QStringLiteral("[Main] exit code")) == 1
            && terminal.contains(QStringLiteral("[Main] exit code 0")),
        qPrintable(terminal.right(3000)));
    QVERIFY(!QFileInfo::exists(sandbox.lockPath()));
}

// A restart starts the program anew while the old instance still ends (its window, monitors and
// settings go first: seconds on a busy machine), here held at its end until the new one has met
// the lock: the new one waits for the instance that restarted it instead of ending as a second
// start, and runs once the old one has gone.
void TestProgram::restartWhileTheOldInstanceEnds()
{
    Sandbox sandbox;
    const QString release = sandbox.path() + u"/release";
    sandbox.setVariable(QStringLiteral("LV_STARTUP_WINDOW"), dataPath("shown_window.qml"));
    sandbox.setVariable(QStringLiteral("LV_STARTUP_RESTART"), QStringLiteral("1"));
    sandbox.setVariable(QStringLiteral("LV_STARTUP_HOLD_END"), release);
    const auto holder = [&sandbox] {
        qint64 pid = 0;
        QString host;
        QString application;
        return QLockFile(sandbox.lockPath()).getLockInfo(&pid, &host, &application) ? pid : 0;
    };
    Child old(sandbox);
    old.start(startupHelper);
    QVERIFY(old.waitStarted());
    const qint64 oldPid = old.processId();
    // The new process is no child of the test: it goes whatever the outcome.
    const auto endNew = qScopeGuard([&holder, oldPid] {
        if (const qint64 pid = holder(); pid > 0 && pid != oldPid)
            ::kill(pid_t(pid), SIGKILL);
    });

    // The new process writes to the old one's terminal.
    const auto waiting = QStringLiteral("[Main] waiting for the instance that restarted this one");
    QTRY_VERIFY2_WITH_TIMEOUT(old.countInError(waiting) + old.countInError(prevented) > 0,
        qPrintable(old.standardError().right(3000)), 60000);
    QFile released(release);
    QVERIFY(released.open(QIODevice::WriteOnly));
    QCOMPARE(old.finish(), 0);
    qint64 newPid = 0;
    QTRY_VERIFY2_WITH_TIMEOUT((newPid = holder()) > 0 && newPid != oldPid,
        qPrintable(old.standardError().right(3000)), 60000);
    const QString terminal = old.standardError();
    QVERIFY2(terminal.count(waiting) == 1 && !terminal.contains(prevented),
        qPrintable(terminal.right(3000)));

    QCOMPARE(::kill(pid_t(newPid), SIGTERM), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(sandbox.lockPath()), 30000);
}

void TestProgram::quitSignalEndsInOrder_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM: the desktop ends the session") << int(SIGTERM);
    QTest::newRow("SIGINT: Ctrl+C in the terminal") << int(SIGINT);
    QTest::newRow("SIGHUP: the terminal closed") << int(SIGHUP);
}

// The shutdown of the program runs: exit code 0, what it stored just before is on disk, nothing
// of the single-instance guard is left.
void TestProgram::quitSignalEndsInOrder()
{
    QFETCH(int, signal);
    Sandbox sandbox;
    storeConsent(sandbox);
    Child child(sandbox);
    child.start(program);
    QVERIFY(child.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(isListening(sandbox.serverPath()), 60000);
    QVERIFY(QFileInfo::exists(sandbox.lockPath()));
    // Choosing the current monitor stores its serial number.
    QTRY_COMPARE_WITH_TIMEOUT(child.countInError(modelsBuilt), 1, 60000);

    QVERIFY(child.signal(signal));
    QVERIFY2(child.finish() == 0, qPrintable(child.standardError().right(300)));
    QVERIFY2(child.standardError().contains(
                 QStringLiteral("[Main] signal %1 received, quitting").arg(signal)),
        qPrintable(child.standardError()));
    QVERIFY(!QFileInfo::exists(sandbox.lockPath()));
    QVERIFY(!QFileInfo::exists(sandbox.serverPath()));
    QCOMPARE(storedSettings(sandbox.settingsPath()).value(QStringLiteral("LastModel")),
        QVariant(QStringLiteral("KX53N0A1B2C3")));
}

// A quit signal while the simulated monitors answer forty times slower than real ones (a read
// takes 1.8 s) and their initial syncs are queued: the program ends at once instead of after every
// queued read, in order, with what it stored on the way.
void TestProgram::quitWhileMonitorsAreSlow()
{
    Sandbox sandbox;
    storeConsent(sandbox);
    // At full pace first: the panel names are read and stored once, so that the slow start
    // builds its models after the firmware reads alone.
    {
        Child first(sandbox);
        runUntilModelsBuilt(first, program, {});
        if (QTest::currentTestFailed())
            return;
    }
    // The monitor chosen is stored anew once the slow start has built its models.
    {
        Child helper(sandbox);
        helper.start(QStringLiteral(LV_CONTEXT_HELPER), {QStringLiteral("LastModel=none")});
        QVERIFY(helper.waitStarted());
        QCOMPARE(helper.finish(), 0);
    }
    sandbox.setVariable(QStringLiteral("LUMIVANE_SIM_TIME_SCALE"), QStringLiteral("40"));
    const qsizetype logBefore = sandbox.logText().size();
    Child child(sandbox);
    child.start(program);
    QVERIFY(child.waitStarted());
    QTRY_COMPARE_WITH_TIMEOUT(child.countInError(modelsBuilt), 1, 120000);
    // The models' initial syncs, one read after another, are queued and under way.
    QTRY_VERIFY_WITH_TIMEOUT(child.countInError(QStringLiteral("] sync: KX")) > 0, 30000);

    quitPromptly(child, sandbox, logBefore);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(storedSettings(sandbox.settingsPath()).value(QStringLiteral("LastModel")),
        QVariant(QStringLiteral("KX53N0A1B2C3")));
}

// A quit signal while the monitors are enumerated and read for the first time, at the slowest pace
// the simulated monitors take (a read holds the bus 45 s, as a monitor that hangs): the reads,
// also the one a model's constructor makes, are cut, and the program ends within its bound
// instead of after the reads.
void TestProgram::quitWhileMonitorsAreEnumerated()
{
    Sandbox sandbox;
    storeConsent(sandbox);
    sandbox.setVariable(QStringLiteral("LUMIVANE_SIM_TIME_SCALE"), QStringLiteral("1000"));
    const qsizetype logBefore = sandbox.logText().size();
    Child child(sandbox);
    child.start(program);
    QVERIFY(child.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(isListening(sandbox.serverPath()), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(
        sandbox.logText().mid(logBefore).contains(QStringLiteral("[LvContext] updateMonitorList")),
        30000);

    quitPromptly(child, sandbox, logBefore);
    QVERIFY(!QFileInfo::exists(sandbox.lockPath()));
}

// A settings folder that takes no new file: nothing is written into the file in its place, and
// the program says so once, however many saves it tries.
void TestProgram::readOnlySettingsFolder()
{
    if (geteuid() != 0)
        QSKIP("needs root to run the program as another user");
    const QString setpriv = QStringLiteral("/usr/bin/setpriv");
    QVERIFY2(QFile::exists(setpriv), "setpriv is not installed");

    Sandbox sandbox;
    storeConsent(sandbox);
    QCOMPARE(QProcess::execute(QStringLiteral("chown"),
                 {QStringLiteral("-R"), QStringLiteral("nobody:nogroup"), sandbox.path()}),
        0);
    {
        Child first(sandbox);
        runUntilModelsBuilt(first, setpriv, asNobody());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(first.countInError(unsavable), 0);
    }
    const QString settings = sandbox.settingsPath();
    const QByteArray before = fileBytes(settings);
    QVERIFY(!storedSettings(settings).isEmpty());

    const QString folder = QFileInfo(settings).absolutePath();
    QVERIFY(QFile::setPermissions(folder,
        QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::ExeOther));
    // Stored anew on every start: a save is tried.
    QVERIFY(storedSettings(settings).contains(QStringLiteral("KX53N/KX53N0A1B2C3/packageVersion")));
    Child second(sandbox);
    runUntilModelsBuilt(second, setpriv, asNobody());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(fileBytes(settings), before);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
        QStringList{QFileInfo(settings).fileName()});
    QCOMPARE(second.countInError(unsavable), 1);
    QVERIFY2(second.standardError().contains(unsavable + u' ' + folder + u" (Permission denied)"),
        qPrintable(second.standardError()));
}

void TestProgram::terminalShowsWarningsOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("variable"); // LUMIVANE_VERBOSE
    QTest::addColumn<bool>("verbose");
    QTest::newRow("normal start") << QStringList() << QString() << false;
    QTest::newRow("variable 0") << QStringList() << QStringLiteral("0") << false;
    QTest::newRow("--verbose") << QStringList{QStringLiteral("--verbose")} << QString() << true;
    QTest::newRow("variable 1") << QStringList() << QStringLiteral("1") << true;
    QTest::newRow("Qt's options go to Qt") << QStringList{QStringLiteral("-platform"),
        QStringLiteral("offscreen"), QStringLiteral("--qwindowtitle"), QStringLiteral("Lumivane 2")}
                                           << QString() << false;
}

// A start without network, PulseAudio or a tray host (the sandbox has none), with a monitor that no
// package supports, is a normal one: the log file keeps every line, the terminal shows warnings
// once each and says the conditions once in plain words, unless asked for every line.
void TestProgram::terminalShowsWarningsOnce()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, variable);
    QFETCH(bool, verbose);
    Sandbox sandbox;
    storeConsent(sandbox);
    sandbox.setVariable(QStringLiteral("LUMIVANE_VERBOSE"), variable);
    Child child(sandbox);
    child.start(program, arguments);
    QVERIFY(child.waitStarted());
    // The models built, and the update check and the server lookup failed for want of network.
    const auto noUpdate = QStringLiteral("[LvAppUpdate] network error");
    const auto noServer = QStringLiteral("[FAIL] fail to get server urls:");
    // And the window found no tray.
    QTRY_VERIFY_WITH_TIMEOUT(sandbox.logText().contains(modelsBuilt)
            && sandbox.logText().contains(noUpdate) && sandbox.logText().contains(noServer)
            && sandbox.logText().contains(noTray),
        60000);
    QVERIFY(child.signal(SIGTERM));
    QCOMPARE(child.finish(), 0);

    const QString console = child.standardError();
    QVERIFY(sandbox.logText().contains(u"pa_context_connect() failed"));
    QCOMPARE(console.contains(modelsBuilt), verbose);
    if (verbose) {
        QVERIFY(console.contains(noUpdate) && console.contains(u"pa_context_connect() failed"));
        return;
    }
    QCOMPARE(console.count(offline), 1);
    QCOMPARE(console.count(noPulseAudio), 1);
    QVERIFY2(
        console.count(unsupportedNote) == 1 && !console.contains(unsupported), qPrintable(console));
    QVERIFY(sandbox.logText().contains(unsupported));
    QVERIFY2(console.count(noTrayNote) == 1 && !console.contains(noTray), qPrintable(console));
    QVERIFY2(!console.contains(noUpdate) && !console.contains(noServer)
            && !console.contains(u"pa_context_connect() failed"),
        qPrintable(console));
    QStringList seen;
    const QStringList lines = console.split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const bool note = line.contains(offline) || line.contains(noPulseAudio)
            || line.contains(unsupportedNote) || line.contains(noTrayNote);
        QVERIFY2(note || line.startsWith(u"W ") || line.startsWith(u"E "), qPrintable(line));
        // The same text without its time: shown once.
        const QString text = line.mid(line.indexOf(u' ', 2));
        QVERIFY2(!seen.contains(text), qPrintable(line));
        seen.append(text);
    }
}

// amixer without a sound server fills its error output with ALSA's lines: they go to the log,
// and the terminal says once in plain words that the volume can't be changed.
void TestProgram::volumeWithoutSoundServer()
{
    QTemporaryDir stubs;
    QFile amixer(stubs.filePath(QStringLiteral("amixer")));
    QVERIFY(amixer.open(QIODevice::WriteOnly));
    amixer.write("#!/bin/sh\n"
                 "for i in 1 2 3 4 5 6 7 8 9; do\n"
                 "  echo \"ALSA lib pcm.c:2664:(snd_pcm_open_noupdate) Unknown PCM $i\" >&2\n"
                 "done\n"
                 "echo \"amixer: Mixer attach default error: Connection refused\" >&2\n"
                 "exit 1\n");
    amixer.close();
    QVERIFY(amixer.setPermissions(amixer.permissions() | QFile::ExeOwner));

    Sandbox sandbox;
    sandbox.setVariable(QStringLiteral("LUMIVANE_VERBOSE"), QStringLiteral("0"));
    sandbox.setVariable(
        QStringLiteral("PATH"), stubs.path() + u':' + QString::fromLocal8Bit(qgetenv("PATH")));
    Child child(sandbox);
    child.start(volumeHelper);
    QCOMPARE(child.finish(), 0);

    const QString console = child.standardError();
    QVERIFY2(console.count(noVolume) == 1 && !console.contains(u"ALSA lib")
            && !console.contains(u"amixer:"),
        qPrintable(console));
    const QString log = sandbox.logText();
    QCOMPARE(log.count(QStringLiteral("[LvPlatform] amixer failed (exit code 1): ALSA lib")), 2);
    QVERIFY2(
        log.contains(u"amixer: Mixer attach default error: Connection refused"), qPrintable(log));
}

void TestProgram::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("output"); // parts of stdout
    QTest::addColumn<QString>("error"); // all of stderr

    const QStringList help{QStringLiteral("Usage: ZendrelLumivane2 "), QStringLiteral("--verbose"),
        QStringLiteral("--help"), QStringLiteral("LUMIVANE_VERBOSE=1"),
        QStringLiteral("LUMIVANE_MONITOR_BACKEND="), QStringLiteral("LUMIVANE_MONITOR_SIM="),
        QStringLiteral("LUMIVANE_SIM_TIME_SCALE="), QStringLiteral("LUMIVANE_SIM_STATE="),
        QStringLiteral("LUMIVANE_UI_PROBE=")};
    const auto unknown = refusal;
    QTest::newRow("--help: the options and the variables")
        << QStringList{QStringLiteral("--help")} << 0 << help << QString();
    QTest::newRow("--help after --verbose")
        << QStringList{QStringLiteral("--verbose"), QStringLiteral("--help")} << 0 << help
        << QString();
    QTest::newRow("--version: unknown option")
        << QStringList{QStringLiteral("--version")} << EX_USAGE << QStringList()
        << unknown("option \"--version\"");
    QTest::newRow("-v: unknown option") << QStringList{QStringLiteral("-v")} << EX_USAGE
                                        << QStringList() << unknown("option \"-v\"");
    QTest::newRow("an argument the program does not take")
        << QStringList{QStringLiteral("monitors.json")} << EX_USAGE << QStringList()
        << unknown("argument \"monitors.json\"");
    QTest::newRow("unknown option beside --help: no help")
        << QStringList{QStringLiteral("--help"), QStringLiteral("--hepl")} << EX_USAGE
        << QStringList() << unknown("option \"--hepl\"");
    // Qt's own options and their values are not the program's to refuse.
    QTest::newRow("unknown option after Qt's options")
        << QStringList{QStringLiteral("--verbose"), QStringLiteral("-platform"),
               QStringLiteral("offscreen"), QStringLiteral("-reverse"), QStringLiteral("--verbse")}
        << EX_USAGE << QStringList() << unknown("option \"--verbse\"");
    // What Qt's application object takes out of the arguments is Qt's (here it also says that it
    // found no testability plug-in).
    QTest::newRow("unknown option after Qt's -testability")
        << QStringList{QStringLiteral("-testability"), QStringLiteral("--verbse")} << EX_USAGE
        << QStringList()
        << QStringLiteral("Library qttestability load failed: \"Cannot load library "
                          "qttestability: (qttestability: cannot open shared object file: No "
                          "such file or directory)\"\n")
            + unknown("option \"--verbse\"");
    QTest::newRow("--help after Qt's options") << QStringList{QStringLiteral("-platform"),
        QStringLiteral("offscreen"), QStringLiteral("-reverse"), QStringLiteral("--help")}
                                               << 0 << help << QString();
}

// What the command line asks is answered before anything starts: no lock, no log folder, no
// settings, no window (which would log on the verbose terminal).
void TestProgram::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, output);
    QFETCH(QString, error);

    Sandbox sandbox;
    Child child(sandbox);
    child.start(program, arguments);
    QCOMPARE(child.finish(), exitCode);
    const QString out = child.standardOutput();
    for (const QString &part : std::as_const(output))
        QVERIFY2(out.contains(part), qPrintable(part + u" not in:\n" + out));
    if (output.isEmpty())
        QCOMPARE(out, QString());
    QCOMPARE(child.standardError(), error);
    QVERIFY(!QFileInfo::exists(sandbox.lockPath()));
    QVERIFY(!QFileInfo::exists(sandbox.path() + u"/data/Zendrel/Lumivane 2/log"));
    QVERIFY(!QFileInfo::exists(sandbox.settingsPath()));
}

void TestProgram::commandLineWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // all of stderr
    const int number = goneX11Display();
    QVERIFY(number >= 0);
    const QString x11Display = u':' + QString::number(number);

    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("--verbse")} << refusal("option \"--verbse\"");
    QTest::newRow("an argument the program does not take")
        << QStringList{QStringLiteral("monitors.json")} << refusal("argument \"monitors.json\"");
    // Qt's own options are still Qt's.
    QTest::newRow("unknown option after Qt's options") << QStringList{QStringLiteral("-reverse"),
        QStringLiteral("-style"), QStringLiteral("Fusion"), QStringLiteral("--verbose"),
        QStringLiteral("--hepl")} << refusal("option \"--hepl\"");
    // Qt's X11 platform would take -display: a gone X server is no reason to name it.
    QTest::newRow("unknown option after -display of a gone X server")
        << QStringList{QStringLiteral("-display"), x11Display, QStringLiteral("--hepl")}
        << refusal("option \"--hepl\"");
}

// Neither DISPLAY nor WAYLAND_DISPLAY, and no platform named: a mistyped option is answered as
// with a display, before Qt would end the program for want of one.
void TestProgram::commandLineWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);

    Sandbox sandbox;
    sandbox.removeVariable(QStringLiteral("QT_QPA_PLATFORM"));
    Child child(sandbox);
    child.start(program, arguments);
    QCOMPARE(child.finish(), EX_USAGE);
    QCOMPARE(child.standardOutput(), QString());
    QCOMPARE(child.standardError(), error);
    QVERIFY(!QFileInfo::exists(sandbox.lockPath()));
    QVERIFY(!QFileInfo::exists(sandbox.path() + u"/data/Zendrel/Lumivane 2/log"));
}

void TestProgram::noDisplayToStartOn_data()
{
    QTest::addColumn<QStringList>("arguments"); // "{display}": the X11 display below
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM; empty: not set
    QTest::addColumn<bool>("goneSocket"); // WAYLAND_DISPLAY names a socket that is gone
    QTest::addColumn<bool>("x11Variable"); // DISPLAY names that display, else it is not set
    QTest::addColumn<X11Server>("server"); // what holds the X11 display's socket
    QTest::addColumn<QString>("error"); // all of stderr, with "{socket}" and "{display}"

    const QString none = QStringLiteral(
        "ZendrelLumivane2: there is no display to show the window on: neither DISPLAY nor "
        "WAYLAND_DISPLAY is set.\nStart it in a desktop session, or set one of them.\n");
    const QString gone = QStringLiteral("ZendrelLumivane2: the Wayland compositor \"{socket}\" "
                                        "can't be reached, and there is no X11 display to start "
                                        "on instead.\n");
    const QString goneX11 = QStringLiteral("the X11 display \"{display}\" that DISPLAY names can't "
                                           "be opened: no X server there takes the connection.\n");
    const QStringList byOption{QStringLiteral("-display"), QStringLiteral("{display}")};
    QTest::newRow("neither DISPLAY nor WAYLAND_DISPLAY")
        << QStringList() << QString() << false << false << X11Server::None << none;
    QTest::newRow("QT_QPA_PLATFORM=xcb")
        << QStringList() << QStringLiteral("xcb") << false << false << X11Server::None << none;
    // Qt lowercases the platforms' names.
    QTest::newRow("QT_QPA_PLATFORM=XCB")
        << QStringList() << QStringLiteral("XCB") << false << false << X11Server::None << none;
    QTest::newRow("-platform xcb, a gone Wayland socket")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb")} << QString() << true
        << false << X11Server::None
        << QStringLiteral("ZendrelLumivane2: there is no X11 display to start on: DISPLAY is not "
                          "set.\n");
    QTest::newRow("a gone Wayland socket")
        << QStringList() << QString() << true << false << X11Server::None << gone;
    QTest::newRow("-platform 'wayland;xcb', a gone Wayland socket")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("wayland;xcb")} << QString()
        << true << false << X11Server::None << gone;
    QTest::newRow("QT_QPA_PLATFORM=Wayland, a gone Wayland socket")
        << QStringList() << QStringLiteral("Wayland") << true << false << X11Server::None << gone;
    QTest::newRow("DISPLAY names a gone X server")
        << QStringList() << QString() << false << true << X11Server::None
        << QStringLiteral("ZendrelLumivane2: ") + goneX11;
    QTest::newRow("-display names a gone X server, DISPLAY not set")
        << byOption << QString() << false << false << X11Server::None
        << QStringLiteral("ZendrelLumivane2: the X11 display \"{display}\" that -display names "
                          "can't be opened: no X server there takes the connection.\n");
    QTest::newRow("DISPLAY names an X server that never answers")
        << QStringList() << QString() << false << true << X11Server::Silent
        << QStringLiteral("ZendrelLumivane2: the X11 display \"{display}\" that DISPLAY names did "
                          "not answer within %1 s.\n")
               .arg(LvWaylandSeat::X11AnswerMs / 1000);
    QTest::newRow("a gone Wayland socket, DISPLAY names a gone X server")
        << QStringList() << QString() << true << true << X11Server::None
        << QStringLiteral("ZendrelLumivane2: the Wayland compositor \"{socket}\" can't be reached, "
                          "and ")
            + goneX11;
    QTest::newRow("QT_QPA_PLATFORM=wayland, a gone Wayland socket and a gone X server")
        << QStringList() << QStringLiteral("wayland") << true << true << X11Server::None
        << QStringLiteral("ZendrelLumivane2: the Wayland compositor \"{socket}\" can't be reached, "
                          "and ")
            + goneX11;
}

// No platform can start: the program ends with exit code 1 and says why in at most three
// lines, instead of Qt's lines and an abort, or a wait without end.
void TestProgram::noDisplayToStartOn()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(bool, goneSocket);
    QFETCH(bool, x11Variable);
    QFETCH(X11Server, server);
    QFETCH(QString, error);

    const int number = goneX11Display();
    QVERIFY(number >= 0);
    const QString x11Display = u':' + QString::number(number);
    X11Socket silent(number);
    if (server == X11Server::Silent)
        QVERIFY(silent.listen());
    Sandbox sandbox;
    sandbox.removeVariable(QStringLiteral("QT_QPA_PLATFORM"));
    if (!platform.isEmpty())
        sandbox.setVariable(QStringLiteral("QT_QPA_PLATFORM"), platform);
    const QString socket = sandbox.runtimePath() + u"/wayland-gone";
    if (goneSocket)
        sandbox.setVariable(QStringLiteral("WAYLAND_DISPLAY"), socket);
    if (x11Variable)
        sandbox.setVariable(QStringLiteral("DISPLAY"), x11Display);
    arguments.replaceInStrings(QStringLiteral("{display}"), x11Display);
    error.replace(QStringLiteral("{socket}"), socket);
    error.replace(QStringLiteral("{display}"), x11Display);
    Child child(sandbox);
    child.start(program, arguments);
    ProgramTesting::verifyRefused(child, sandbox, error);
}

// A compositor that answers the program's question and then not Qt's connection: the main thread
// waits inside Qt, where no quit signal can be acted on. SIGTERM still ends the process, by the
// signal, after saying so.
void TestProgram::quitSignalWhileQtWaitsForTheCompositor()
{
    Sandbox sandbox;
    const QString socket = sandbox.runtimePath() + u"/wayland-stuck";
    FirstAnswerCompositor compositor(socket);
    QVERIFY(compositor.isListening());
    sandbox.setVariable(QStringLiteral("WAYLAND_DISPLAY"), socket);
    sandbox.setVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    Child child(sandbox);
    child.start(program);
    QVERIFY(child.waitStarted());
    // The question, then Qt's own connection.
    QTRY_COMPARE_WITH_TIMEOUT(compositor.connections(), 2, 30000);
    QVERIFY(child.signal(SIGTERM));
    QTRY_VERIFY2_WITH_TIMEOUT(!child.isRunning(), qPrintable(child.standardError()), 60000);
    QCOMPARE(child.finish(), -1);
    QVERIFY2(child.standardError().contains(
                 QStringLiteral("ZendrelLumivane2: signal %1 could not be acted on within %2 s: "
                                "ending at once\n")
                     .arg(SIGTERM)
                     .arg(LvQuitSignals::TakeUpBoundMs / 1000)),
        qPrintable(child.standardError()));
}

// The web engine is a QML module of its own, loaded with the login page only.
void TestProgram::startMapsNoWebEngine()
{
    Sandbox sandbox;
    storeConsent(sandbox);
    Child child(sandbox);
    child.start(program);
    QVERIFY(child.waitStarted());
    QTRY_COMPARE_WITH_TIMEOUT(child.countInError(modelsBuilt), 1, 60000);
    const QByteArray maps = fileBytes(QStringLiteral("/proc/%1/maps").arg(child.processId()));
    QVERIFY(maps.contains("libTorvel.so"));
    QVERIFY(!maps.contains("libQt6WebEngine"));
    QVERIFY(!maps.contains("TorvelWebView"));
    QVERIFY(child.signal(SIGTERM));
    QCOMPARE(child.finish(), 0);
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
