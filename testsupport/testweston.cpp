/*
 * Runs a headless weston as a child process and takes it as ready once weston-info, run against
 * its socket, lists wl_compositor. Both programs get the environment built in start(), the client
 * with WAYLAND_DISPLAY added. What weston prints gathers in m_output whenever output() is called,
 * and start() puts it into the error text when weston does not answer.
 */
#include "testweston.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

namespace {

const auto socketName = QLatin1String("wayland-test");

} // namespace

TestWeston::TestWeston()
{
    QDir(m_folder.path()).mkdir(QStringLiteral("run"));
    // Weston insists on a runtime folder that only its user can enter.
    QFile::setPermissions(m_folder.filePath(QStringLiteral("run")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TestWeston::~TestWeston()
{
    if (!m_weston)
        return;
    m_weston->terminate();
    if (!m_weston->waitForFinished(10000)) {
        m_weston->kill();
        m_weston->waitForFinished();
    }
}

bool TestWeston::start()
{
    if (isRunning())
        return true;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.filePath(QStringLiteral("run")));
    // The Wayland client library takes WAYLAND_SOCKET before WAYLAND_DISPLAY, so an inherited one
    // would lead weston-info away from this weston.
    for (const char *name : {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    m_weston = std::make_unique<QProcess>();
    m_weston->setProcessEnvironment(environment);
    m_weston->setProcessChannelMode(QProcess::MergedChannels);
    m_weston->start(QStringLiteral("weston"),
        {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
            QStringLiteral("--width=1920"), QStringLiteral("--height=1080"),
            QStringLiteral("--socket=") + socketName, QStringLiteral("--idle-time=0"),
            QStringLiteral("--no-config")});
    if (!m_weston->waitForStarted(30000)) {
        m_error = QStringLiteral("weston: ") + m_weston->errorString();
        // Without a process isRunning() is false, the destructor has nothing to stop and a later
        // start() begins afresh.
        m_weston.reset();
        return false;
    }
    // Ready once a client gets the compositor's globals; a readiness poll, not a timing
    // assumption.
    const QDeadlineTimer deadline(60000);
    for (;;) {
        QProcess info;
        QProcessEnvironment infoEnvironment = environment;
        infoEnvironment.insert(QStringLiteral("WAYLAND_DISPLAY"), socketPath());
        info.setProcessEnvironment(infoEnvironment);
        info.start(QStringLiteral("weston-info"), {});
        if (info.waitForFinished(10000) && info.exitCode() == 0
            && info.readAllStandardOutput().contains("wl_compositor"))
            return true;
        // Looked at only after a failed try, so weston-info runs at least once. As one try may
        // take ten seconds, giving up can come some ten seconds after the deadline.
        if (!isRunning() || deadline.hasExpired()) {
            m_error = QStringLiteral("weston did not answer; its output:\n") + output();
            return false;
        }
        QThread::msleep(20);
    }
}

bool TestWeston::isRunning() const
{
    return m_weston && m_weston->state() == QProcess::Running;
}

QString TestWeston::errorString() const
{
    return m_error;
}

QString TestWeston::socketPath() const
{
    return m_folder.filePath(QStringLiteral("run/")) + socketName;
}

QString TestWeston::output() const
{
    // readAll() hands out each byte once, so the text is kept in m_output; that is why this const
    // method needs it mutable.
    if (m_weston)
        m_output += QString::fromLocal8Bit(m_weston->readAll());
    return m_output;
}
