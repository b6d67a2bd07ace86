/*
 * Runs a private pulseaudio daemon with two null sinks, alpha and beta, for tests to play to and
 * inspect. The constructor lays out a home and a runtime folder under m_folder, where the daemon's
 * socket goes as well. start() launches the daemon and polls it through pactl() until it answers.
 * kill() ends it abruptly, after which start() can bring up a new one at the same address.
 */
#include "testpulseserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

TestPulseServer::TestPulseServer()
{
    QDir folder(m_folder.path());
    folder.mkdir(QStringLiteral("home"));
    folder.mkdir(QStringLiteral("run"));
    // The daemon insists on a runtime folder that only its user can enter.
    QFile::setPermissions(folder.filePath(QStringLiteral("run")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Sends ALSA's default device to PulseAudio for programs whose HOME is this folder, as
    // useInThisProcess() arranges.
    QFile asoundrc(folder.filePath(QStringLiteral("home/.asoundrc")));
    if (asoundrc.open(QIODevice::WriteOnly))
        asoundrc.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n");
}

TestPulseServer::~TestPulseServer()
{
    if (m_daemon) {
        m_daemon->terminate();
        if (!m_daemon->waitForFinished(10000))
            kill();
    }
}

bool TestPulseServer::start()
{
    if (isRunning())
        return true;
    const QString socket = m_folder.filePath(QStringLiteral("native"));
    // A killed daemon gets no chance to remove its socket file, so a restart clears the path
    // first.
    QFile::remove(socket);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_folder.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.filePath(QStringLiteral("run")));
    // Inherited values could point the daemon at another sound server or at the user's session
    // bus.
    environment.remove(QStringLiteral("PULSE_SERVER"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessEnvironment(environment);
    m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon->setStandardOutputFile(QProcess::nullDevice());
    // With -n no default script is loaded, so the modules named here are the whole setup. Staying
    // in the foreground keeps the daemon a child of QProcess, which state() and kill() depend on,
    // and an idle time of -1 stops it from exiting between clients.
    m_daemon->start(QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
            QStringLiteral("--use-pid-file=no"), QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("--disallow-exit"), QStringLiteral("--log-target=stderr"),
            QStringLiteral("--log-level=error"), QStringLiteral("-L"),
            QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
            QStringLiteral("-L"),
            QStringLiteral("module-null-sink sink_name=alpha "
                           "sink_properties='device.description=Alpha alsa.name=FakeAlsa'"),
            QStringLiteral("-L"),
            QStringLiteral(
                "module-null-sink sink_name=beta sink_properties=device.description=Beta")});
    if (!m_daemon->waitForStarted(30000)) {
        m_error = QStringLiteral("pulseaudio: ") + m_daemon->errorString();
        m_daemon.reset();
        return false;
    }
    // Ready once a client gets an answer; a readiness poll, not a timing assumption.
    const QDeadlineTimer deadline(60000);
    while (!pactl({QStringLiteral("info")})) {
        // A daemon that has died ends the wait at once. The deadline is checked only between
        // attempts, and a single pactl run may itself take up to 30 seconds.
        if (m_daemon->state() != QProcess::Running || deadline.hasExpired()) {
            m_error = QStringLiteral("pulseaudio did not answer");
            kill();
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

void TestPulseServer::kill()
{
    if (!m_daemon)
        return;
    m_daemon->kill();
    m_daemon->waitForFinished(30000);
    // Dropping the process object makes isRunning() false, and a second kill() does nothing.
    m_daemon.reset();
}

bool TestPulseServer::isRunning() const
{
    return m_daemon && m_daemon->state() == QProcess::Running;
}

QString TestPulseServer::errorString() const
{
    return m_error;
}

QString TestPulseServer::serverAddress() const
{
    return QStringLiteral("unix:") + m_folder.filePath(QStringLiteral("native"));
}

void TestPulseServer::useInThisProcess() const
{
    // Changes the whole process and is not undone, so call it before any client code reads these
    // variables.
    qputenv("PULSE_SERVER", serverAddress().toLocal8Bit());
    qputenv("HOME", m_folder.filePath(QStringLiteral("home")).toLocal8Bit());
}

bool TestPulseServer::pactl(const QStringList &arguments, QString *output) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("pactl"), arguments);
    // Also false when pactl cannot be started. If it is still running after the timeout, the
    // QProcess destructor kills it.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return false;
    // Filled even when the exit code is not zero, so check the result before using the text.
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitCode() == 0;
}

int TestPulseServer::sinkVolumePercent(const QString &sink) const
{
    QString output;
    if (!pactl({QStringLiteral("get-sink-volume"), sink}, &output))
        return -1;
    // Takes the first percentage in the output, which is the first channel's: "front-left: 32768 /
    // 50%" gives 50. A failed command or text without a percentage gives -1.
    static const QRegularExpression percent(QStringLiteral("(\\d+)%"));
    const QRegularExpressionMatch match = percent.match(output);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}
