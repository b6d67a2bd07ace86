#pragma once

// What the program tests share: a private environment for the program and its helpers, waiting
// on a child's standard error, and the URLs the desktop would open.

#include <QDir>
#include <QList>
#include <QObject>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace AppTesting {

// What an AddressSanitizer build of the program needs in its environment. Qt's libraries keep no
// frame pointers, so the fast unwinder stops at their first frame and LeakSanitizer's
// suppressions of what Qt leaves at exit cannot match: the program alone gets full stacks (they
// slow it down); options set by the caller still win. On X11 it draws with Qt Quick's software
// renderer, as on the offscreen platform: llvmpipe registers the unwind tables of its generated
// code, and libgcc's unwinder, called from malloc for those full stacks, then deadlocks on its own
// lock; Mesa's driver, unloaded at exit, would also leave its allocations without names.
inline void addSanitizerOptions(QProcessEnvironment &env)
{
#ifdef __SANITIZE_ADDRESS__
    env.insert(QStringLiteral("ASAN_OPTIONS"),
        u"fast_unwind_on_malloc=0 malloc_context_size=64 "
            + env.value(QStringLiteral("ASAN_OPTIONS")));
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
#else
    Q_UNUSED(env);
#endif
}

// Private HOME, XDG folders, TMPDIR and runtime folder below one short temporary folder (a socket
// path holds at most 107 bytes), the offscreen platform, simulated monitors without waiting, every
// log line on the terminal, and the geolocation and update services pointed at the loopback
// address.
class Sandbox
{
public:
    Sandbox() : m_dir(QStringLiteral("/tmp/lvapp-XXXXXX"))
    {
        const QString root = m_dir.path();
        for (const char *sub : {"home", "tmp", "run", "data", "config", "cache"})
            QDir(root).mkpath(QLatin1String(sub));
        QFile::setPermissions(
            root + u"/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        addSanitizerOptions(m_env);
        m_env.insert(QStringLiteral("HOME"), root + u"/home");
        m_env.insert(QStringLiteral("TMPDIR"), root + u"/tmp");
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + u"/run");
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), root + u"/data");
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + u"/config");
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), root + u"/cache");
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_env.insert(QStringLiteral("LUMIVANE_MONITOR_BACKEND"), QStringLiteral("sim"));
        m_env.insert(QStringLiteral("LUMIVANE_SIM_TIME_SCALE"), QStringLiteral("0"));
        // Every log line on standard error, where the tests wait for them.
        m_env.insert(QStringLiteral("LUMIVANE_VERBOSE"), QStringLiteral("1"));
        m_env.remove(QStringLiteral("DISPLAY"));
        m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

        // The program's environment file in its home folder.
        const QString appHome = root + u"/data/Zendrel/Lumivane 2";
        QDir().mkpath(appHome);
        QFile env(appHome + u"/ZendrelLumivane2.env");
        if (env.open(QIODevice::WriteOnly)) {
            env.write("<environment>\n"
                      "  <option key=\"location.api\">http://127.0.0.1:9/json</option>\n"
                      "  <option key=\"ota.api\">https://127.0.0.1:9/</option>\n"
                      "</environment>\n");
        }
    }

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString tmpPath() const { return m_env.value(QStringLiteral("TMPDIR")); }
    QString runtimePath() const { return m_env.value(QStringLiteral("XDG_RUNTIME_DIR")); }
    QString lockPath() const { return runtimePath() + u"/Lumivane 2.lock"; }
    // The program's sealed settings file, below its home folder.
    QString settingsPath() const
    {
        return m_dir.path() + u"/data/Zendrel/Lumivane 2/Zendrel/Lumivane 2.xsettings";
    }
    QString serverPath() const { return runtimePath() + u"/Lumivane 2"; }
    // What the program's log files hold so far.
    QString logText() const
    {
        const QDir folder(m_dir.path() + u"/data/Zendrel/Lumivane 2/log");
        QString text;
        const QStringList files = folder.entryList({QStringLiteral("*.log")}, QDir::Files);
        for (const QString &name : files) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }
    QProcessEnvironment environment() const { return m_env; }
    void setTmpPath(const QString &path) { m_env.insert(QStringLiteral("TMPDIR"), path); }
    void setVariable(const QString &name, const QString &value) { m_env.insert(name, value); }
    void removeVariable(const QString &name) { m_env.remove(name); }
    void setRuntimePath(const QString &path)
    {
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path);
    }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
};

// False once the process has ended: its process id is 0 then, and kill(0) would signal the whole
// process group, the test runner with it.
inline bool signalProcess(const QProcess &process, int signal)
{
    const pid_t pid = pid_t(process.processId());
    return process.state() == QProcess::Running && pid > 0 && ::kill(pid, signal) == 0;
}

// The process gets SIGKILL when the test process ends, also when Qt Test's watchdog aborts the
// test before any destructor could end it: nothing the test started runs on without it.
inline void endWithTest(QProcess &process)
{
    const pid_t test = ::getpid();
    process.setChildProcessModifier([test] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have ended before the line above.
        if (::getppid() != test)
            ::_exit(127);
    });
}

// A child program whose standard error is collected as it comes.
class Child
{
public:
    explicit Child(const Sandbox &sandbox)
    {
        m_process.setProcessEnvironment(sandbox.environment());
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        endWithTest(m_process);
    }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    void start(const QString &program, const QStringList &arguments = {})
    {
        m_process.start(program, arguments);
    }
    bool waitStarted() { return m_process.waitForStarted(30000); }
    // The exit code, -1 when the program did not end normally within `timeoutMs`.
    int finish(int timeoutMs = 60000)
    {
        // The end may have been seen already while the test waited.
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
            return -1;
        if (m_process.exitStatus() != QProcess::NormalExit) {
            qInfo("the program ended by signal %d", m_process.exitCode());
            return -1;
        }
        return m_process.exitCode();
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 processId() const { return m_process.processId(); }
    bool signal(int signal) { return signalProcess(m_process, signal); }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    QString standardError()
    {
        m_stderr += QString::fromUtf8(m_process.readAllStandardError());
        return m_stderr;
    }
    QString standardOutput()
    {
        m_stdout += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_stdout;
    }
    int countInError(const QString &part) { return int(standardError().count(part)); }

private:
    QProcess m_process;
    QString m_stderr;
    QString m_stdout;
};

// Catches the URLs the desktop would open (QDesktopServices::setUrlHandler).
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace AppTesting
