#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>

class QHttpNetworkConnectionChannel;
class QThread;

// What the HTTP thread tells of the connections it sends requests on: which socket carries the
// request of each of Qt's HTTP delegates. Lives on the HTTP thread, where it is told. It also
// bounds what that thread takes of an answer's header lines: Qt 6.4 buffers them without end
// until the last, and over TLS its thread stays free to read them as fast as they come. The same
// holds for a proxy's answer to CONNECT, which comes before the request is sent: a connection
// not yet open that received more than the bound is cut as well.
class XNetworkManagerProbe : public QObject
{
    Q_OBJECT

public:
    // Far above the few KiB of any real server's headers.
    static constexpr qsizetype MaxHeaderBytes = 1024 * 1024;

    struct Socket
    {
        int fd = -1;
        quint64 inode = 0;
        // HTTP/2: every request to the server shares the connection.
        bool multiplexed = false;
    };

    // Any thread.
    Socket socketOf(const QObject *delegate) const;
    void forget(const QObject *delegate);
    // Watches the connection of a delegate that has not sent its request yet. Any thread, while
    // the HTTP thread stands still or owns the delegate.
    void watch(const QObject *delegate);

public Q_SLOTS:
    // Connected directly to a delegate's requestSent(): runs on the HTTP thread.
    void onRequestSent();

private:
    // HTTP thread.
    void startWatch();
    // HTTP thread: cuts the connection of an answer whose header lines passed the bound, or of a
    // connection that took more than that before it opened.
    void checkHeaders();
    void checkPending();

    QTimer *m_headerWatch = nullptr;
    mutable QMutex m_mutex;
    QHash<const QObject *, Socket> m_sockets;
    // Delegates whose request was not sent yet.
    QList<const QObject *> m_pending;
    // The channels that open a connection for them: watched until it opens, even once their
    // request ended (Qt may still be opening it).
    struct Opening
    {
        QPointer<QObject> connection;
        const QHttpNetworkConnectionChannel *channel = nullptr;
        quint64 cutInode = 0;
    };
    QList<Opening> m_opening;
};

/*
 * An access manager, and so an HTTP thread and connections, of its own for each server origin
 * (XNetworkContext::networkManager(QUrl)) or transfer: a server that floods holds its own thread
 * only.
 *
 * Qt 6.4 reads a reply's header lines, and a chunked body read without a buffer bound, for as
 * long as the socket holds data, without turning its HTTP thread's event loop. Held there, the
 * thread never takes the abort of a reply (which ends on this side at once) and buffers all the
 * server sends. So once a reply ended on this side (aborted, timed out), the manager asks the
 * thread for a sign of life; one that stays out for HeldMs means the thread is held, and the
 * sockets of the replies ended here are shut down: the read ends, and what it buffered goes.
 * Only the connection of a reply ended here is cut (Qt's HTTP thread tells which socket carries
 * each request, and a gate makes it wait until it can), and never one that a running reply uses:
 * over HTTP/2 all requests to the server share one, so none is cut while any of them runs. No
 * running transfer is cut, and so none can take a body cut short for a whole one.
 *
 * Lives on the network thread, like the manager.
 */
class XNetworkManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    static constexpr int WatchMs = 100;
    static constexpr qint64 HeldMs = 500;
    // The longest the HTTP thread stands at a gate, should this thread not come to open it.
    static constexpr int GateBoundMs = 5000;
    // How often this thread looks whether the HTTP thread reached a gate, and how many gates it
    // sets for a reply whose delegate Qt makes at a later turn (an upload's data first).
    static constexpr int GateCheckMs = 2;
    static constexpr int GateTurns = 50;

    explicit XNetworkManager(QObject *parent = nullptr);
    ~XNetworkManager() override;

    // Deletes the manager once its HTTP thread has turned its event loop, cutting the connection
    // that holds it; deleting a manager whose thread is held would wait 5 s for it. Abort the
    // replies first.
    void deleteWhenFree();
    // deleteWhenFree() for a manager of this class, delete for another; null is ignored.
    static void release(QNetworkAccessManager *manager);
    // Drops the connections and the HTTP thread, as clearAccessCache() does, freeing a thread
    // that a server holds first; the next request's thread gets a probe of its own.
    void clearConnections();
    // Makes the HTTP thread as Qt would at the first request, so that a gate can stand before
    // that request, and its probe. Called before the first request, it lets the caller queue
    // work to that thread ahead of it.
    void ensureHttpThread();

protected:
    QNetworkReply *createRequest(
        Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    void check();
    // Asks the HTTP thread for a sign of life, unless one is awaited, and watches for it.
    void ask();
    void askHttpThread();
    bool answered() const;
    // Shuts down the connections of the replies ended here (all with `all`); how many. One that
    // a running reply uses, or may use (HTTP/2), is left alone.
    int cutEndedConnections(bool all);
    // Stops the HTTP thread at its next turn, before anything posted to it after this call (a
    // new delegate's start among them), until the gate is opened. Never waited for here: the
    // HTTP thread may itself wait on this one (a redirect asks it), or be held by a server.
    struct Gate;
    std::shared_ptr<Gate> closeGate();
    void openGate(const std::shared_ptr<Gate> &gate);
    // Once the HTTP thread stands at the gate: ties the reply's new delegates to the probe before
    // any of them sent its request, then opens the gate. `turns` gates more are set for a reply
    // whose delegate comes later.
    void passGate(
        const QPointer<QNetworkReply> &reply, const std::shared_ptr<Gate> &gate, int turns);
    // Ties the reply to the sockets of its HTTP delegates (a redirect makes another); true when
    // it found a new one. Only while the HTTP thread stands at a gate.
    bool tapDelegates(QNetworkReply *reply);
    // Before the manager goes: cuts until the thread answers, for at most boundMs.
    void freeHttpThread(qint64 boundMs);
    // The HTTP thread; null before the first request.
    QThread *httpThread() const;

    QTimer m_timer;
    struct Watched
    {
        QPointer<QNetworkReply> reply;
        QList<const QObject *> delegates;
        bool ended = false;
    };
    QList<Watched> m_watched;
    // Lives on the HTTP thread, which answers through it.
    XNetworkManagerProbe *m_probe = nullptr;
    QList<std::shared_ptr<Gate>> m_gates;
    // Steady ms at which the sign of life asked for was posted; 0 when none is awaited.
    qint64 m_askedAt = 0;
    // Written by the HTTP thread: when it answered last.
    std::shared_ptr<std::atomic<qint64>> m_answeredAt;
};
