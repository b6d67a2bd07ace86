#pragma once

#include <QHash>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>

class QAbstractEventDispatcher;

/*
 * The access manager of XNetworkContext, with a watch over its HTTP thread.
 *
 * Qt 6.4 reads a reply's headers and a chunked body in tiny reads for as long as the socket holds
 * data, without turning its thread's event loop: a server that sends header lines or 1-byte
 * chunks without end holds that thread, which buffers all of it, and every transfer of the
 * manager waits, an abort included, until the server stops. While replies run (and until the
 * thread has answered once after the last one went), the manager asks its HTTP thread for a sign
 * of life every WatchMs; one that stays out for StuckMs means such a server. Then, over one more
 * WatchMs, the sockets to the servers of the manager's replies that keep receiving (the held
 * thread reads one of them without pause; a socket it cannot read gets no more than its receive
 * window) are shut down, which ends the read and frees what the thread held, and the replies to
 * those servers are aborted (Qt would take a chunked body that breaks off for a whole one).
 *
 * Lives on the network thread, like the manager.
 */
class XNetworkManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    static constexpr int WatchMs = 250;
    static constexpr qint64 StuckMs = 2000;

    explicit XNetworkManager(QObject *parent = nullptr);
    ~XNetworkManager() override;

    // Deletes the manager once its HTTP thread has turned its event loop (the watch frees it from
    // a server that holds it), or when the manager's thread ends: deleting it at once would wait
    // up to 5 s for that thread. Abort the replies first.
    void deleteWhenFree();

protected:
    QNetworkReply *createRequest(
        Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    struct Watched
    {
        QString host;
        int port = 0;
        qint64 endedAt = 0; // steady ms when the reply object went; 0 while it lives
        QPointer<QNetworkReply> reply;

        bool isServer(const QHostAddress &address, int peerPort) const;
    };
    // What a socket had received, by descriptor, with the socket's inode (a descriptor may be
    // reused in between).
    struct Received
    {
        quint64 inode = 0;
        quint64 bytes = 0;
        QHostAddress peer;
        int port = 0;
    };

    void check();
    // The event dispatcher of the HTTP thread; null before the first request.
    QAbstractEventDispatcher *httpDispatcher() const;
    // Aborts the running replies to that server of every manager of this thread.
    void abortRepliesTo(const QHostAddress &peer, int port);
    // The sockets to the servers of the watched replies.
    QHash<int, Received> sample() const;

    QTimer m_timer;
    QHash<quint64, Watched> m_watched;
    quint64 m_nextId = 0;
    // Taken once the thread is found held, compared one turn later; empty otherwise.
    QHash<int, Received> m_sample;
    // Steady ms at which the sign of life asked for was posted; 0 when none is awaited.
    qint64 m_askedAt = 0;
    // Written by the HTTP thread: when it answered last.
    std::shared_ptr<std::atomic<qint64>> m_answeredAt;
};
