/*
 * Runs an Xvfb child process and reads the display number it reports on its standard output. The
 * environment is changed only after that number parses, so a failed start leaves it alone.
 */
#include "xvfbserver.h"

#include <QDebug>
#include <QDeadlineTimer>

XvfbServer::~XvfbServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // A server that ignores the terminate request for five seconds is killed.
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool XvfbServer::start(const QString &screen)
{
    m_process.setProgram(QStringLiteral("Xvfb"));
    m_process.setArguments(
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    // Warnings on standard error must not mix with the number parsed below.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        qWarning() << "Xvfb did not start:" << m_process.errorString();
        return false;
    }
    // The server writes its display number and a newline once it accepts clients.
    QByteArray out;
    const QDeadlineTimer deadline(30000);
    while (!out.contains('\n') && !deadline.hasExpired()) {
        // The number may arrive in pieces, so reads accumulate until the newline.
        if (!m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        out += m_process.readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    // Empty output fails here too; "99\n" gives ":99".
    if (!ok) {
        qWarning() << "Xvfb gave no display:" << m_process.readAllStandardError();
        return false;
    }
    m_display = QStringLiteral(":%1").arg(number);
    qputenv("DISPLAY", m_display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}
