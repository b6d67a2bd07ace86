/*
 * Writes a bus configuration into a temporary folder, runs dbus-daemon on it as a child process
 * and publishes the address that the daemon prints. address() is empty until start() has read that
 * line, while serviceFolder() can be used right after construction. The destructor ends the daemon
 * while the temporary folder, which also holds its socket, still exists.
 */
#include "testsessionbus.h"

#include <QDir>
#include <QFile>

#include <cstdio>

TestSessionBus::TestSessionBus()
{
    QDir(m_folder.path()).mkdir(QStringLiteral("services"));
}

TestSessionBus::~TestSessionBus()
{
    // Null when start() was not called or could not open the configuration file; there is nothing
    // to stop then.
    if (m_daemon) {
        m_daemon->terminate();
        if (!m_daemon->waitForFinished(10000))
            m_daemon->kill();
        m_daemon->waitForFinished(10000);
    }
}

bool TestSessionBus::start()
{
    const QString config = m_folder.filePath(QStringLiteral("session.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:dir=%1</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <servicedir>%2</servicedir>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n")
                   .arg(m_folder.path(), serviceFolder())
                   .toUtf8());
    file.close();

    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon->start(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
            QStringLiteral("--print-address=1")});
    // The first line on stdout is the address, written once the bus listens.
    while (!m_daemon->canReadLine()) {
        // Also false when the daemon exits or cannot be started, so a missing dbus-daemon ends the
        // loop without the full wait. The 30 seconds count anew for each wait.
        if (!m_daemon->waitForReadyRead(30000)) {
            std::fprintf(
                stderr, "dbus-daemon did not start: %s\n", qPrintable(m_daemon->errorString()));
            return false;
        }
    }
    m_address = QString::fromUtf8(m_daemon->readLine()).trimmed();
    // Changes this process's own environment, which child processes started later inherit by
    // default.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    return !m_address.isEmpty();
}

QString TestSessionBus::address() const
{
    return m_address;
}

QString TestSessionBus::serviceFolder() const
{
    return m_folder.filePath(QStringLiteral("services"));
}
