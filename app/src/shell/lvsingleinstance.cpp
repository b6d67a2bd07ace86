/*
 * Keeps one running copy per user through a lock file and a local socket that share a folder and a
 * base name. A later start checks who holds the lock, then connects to the socket and writes a
 * short message. The holder's server checks the user id behind each pending connection, then turns
 * what it reads into signals. The caller takes the lock before it listens.
 */
#include "lvsingleinstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Connecting and writing each get this bound in full, so a wake-up can block its caller for about
// 60 seconds.
constexpr int waitMs = 30000;

// The user id of the process at the other end of a local socket; -1 when it cannot be read.
qint64 peerUserId(QLocalSocket *socket)
{
    struct ucred credentials = {};
    socklen_t length = sizeof(credentials);
    const int fd = int(socket->socketDescriptor());
    // The -1 returned on failure matches no user: the caller widens its unsigned id to 64 bits, so
    // even 4294967295 stays positive.
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof(credentials))
        return -1;
    return qint64(credentials.uid);
}

} // namespace

LvSingleInstance::LvSingleInstance(QObject *parent) : QObject(parent) { }

LvSingleInstance::~LvSingleInstance() = default;

QString LvSingleInstance::instanceName()
{
    return QStringLiteral("Lumivane 2");
}

QByteArray LvSingleInstance::wakeUpMessage()
{
    return QByteArrayLiteral("Triggered");
}

QString LvSingleInstance::runtimeFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a usable runtime folder the shared temporary folder still keeps instances apart.
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

QString LvSingleInstance::lockFilePath()
{
    return runtimeFolder() + u'/' + instanceName() + u".lock";
}

QString LvSingleInstance::serverPath()
{
    return runtimeFolder() + u'/' + instanceName();
}

QString LvSingleInstance::executableName()
{
    // What QLockFile writes as the holder's application name on Linux.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName();
}

bool LvSingleInstance::wakeUpHolder(const QLockFile &lock, const QString &serverPath)
{
    qint64 pid = 0;
    QString hostName;
    QString appName;
    if (!lock.getLockInfo(&pid, &hostName, &appName) || appName != executableName())
        return false;

    QLocalSocket socket;
    socket.connectToServer(serverPath, QIODevice::WriteOnly);
    bool written = false;
    if (socket.waitForConnected(waitMs)) {
        socket.write(wakeUpMessage());
        // No event loop runs for this socket, so the wait itself pushes the bytes out before the
        // disconnect.
        written = socket.waitForBytesWritten(waitMs);
    }
    socket.disconnectFromServer();
    return written;
}

bool LvSingleInstance::listen(const QString &serverPath, QLocalServer::SocketOptions options)
{
    // A repeated call starts afresh: the old server closes and takes the sockets it still owns
    // with it.
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(options);
    bool listening = m_server->listen(serverPath);
    // LvStartup::run already holds the lock here, so a name in use is taken for a leftover and
    // removed.
    if (!listening && m_server->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(serverPath);
        listening = m_server->listen(serverPath);
    }
    if (!listening) {
        qWarning().noquote() << "[Main] failed to create local server" << m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &LvSingleInstance::onNewConnection);
    return true;
}

bool LvSingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

QString LvSingleInstance::errorString() const
{
    return m_server ? m_server->errorString() : QString();
}

void LvSingleInstance::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (peerUserId(socket) != qint64(geteuid())) {
            socket->abort();
            socket->deleteLater();
            Q_EMIT rejected();
            continue;
        }
        // The client may have written and gone before this runs: its bytes are still buffered.
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void LvSingleInstance::onReadyRead(QLocalSocket *socket)
{
    const QByteArray bytes = socket->readAll();
    // The direct call above and readyRead can both arrive for the same bytes; the later one finds
    // nothing.
    if (bytes.isEmpty())
        return;
    Q_EMIT received(bytes);
    // Reads are not joined: "Trig" followed by "gered" emits received() twice and triggered() not
    // at all.
    if (bytes == wakeUpMessage())
        Q_EMIT triggered();
}
