#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>

class QLocalSocket;
class QLockFile;

/*
 * One running instance per user. The lock file "Lumivane 2.lock" and the local socket
 * "Lumivane 2" live in the user's runtime folder (XDG_RUNTIME_DIR), so another user's instance
 * never locks this user out and nobody else can reach the socket.
 *
 * A second instance finds the lock held and, when the holder is this very program, knocks with
 * the 9 bytes "Triggered". The first instance listens: a connection whose peer runs under
 * another user id is closed unread; of the others, each read of exactly "Triggered" emits
 * triggered(). Main thread.
 */
class LvSingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit LvSingleInstance(QObject *parent = nullptr);
    ~LvSingleInstance() override;

    // "Lumivane 2", and the wake-up message.
    static QString instanceName();
    static QByteArray wakeUpMessage();
    // The user's runtime folder; the lock file and the socket path inside it.
    static QString runtimeFolder();
    static QString lockFilePath();
    static QString serverPath();
    // The file name of the running executable, as a lock file records its holder.
    static QString executableName();

    // Second instance: when the lock's holder is this program, connects to the server path
    // (30000 ms), writes the message and waits for it to be written (30000 ms). Works without an
    // application object. Returns whether the message was written.
    static bool wakeUpHolder(const QLockFile &lock, const QString &serverPath);

    // Listens on the path; an address in use (a stale socket of a killed instance) is removed
    // and tried once more. On failure logs "[Main] failed to create local server" with the
    // error text and returns false.
    bool listen(const QString &serverPath,
        QLocalServer::SocketOptions options = QLocalServer::UserAccessOption);
    bool isListening() const;
    QString errorString() const;

Q_SIGNALS:
    // Every read of an accepted connection, as read.
    void received(const QByteArray &bytes);
    // A read that was exactly the wake-up message.
    void triggered();
    // A connection of another user, closed unread.
    void rejected();

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);

    QLocalServer *m_server = nullptr;
};
