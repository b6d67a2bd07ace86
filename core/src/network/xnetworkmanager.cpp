#include "xnetworkmanager_p.h"

#include "xtsan.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QSemaphore>
#include <QThread>

// Qt's private network headers use the keywords that this project switches off.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#define emit Q_EMIT
#include <private/qabstractsocket_p.h>
#include <private/qabstractsocketengine_p.h>
#include <private/qhttpnetworkconnection_p.h>
#include <private/qhttpnetworkconnectionchannel_p.h>
#include <private/qhttpnetworkreply_p.h>
#include <private/qhttpthreaddelegate_p.h>
#include <private/qnetworkaccessmanager_p.h>
#include <private/qobject_p_p.h>
#include <private/qsslsocket_p.h>
#undef emit
#undef slots
#undef signals

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

qint64 steadyNow()
{
    return QDeadlineTimer::current().deadline();
}

quint64 inodeOf(int fd)
{
    struct stat status
    { };
    return fd >= 0 && ::fstat(fd, &status) == 0 ? quint64(status.st_ino) : 0;
}

// Reaches the HTTP reply a delegate serves; Qt keeps it protected.
struct DelegateAccess : QHttpThreadDelegate
{
    static QHttpNetworkReply *httpReplyOf(QHttpThreadDelegate *delegate)
    {
        return delegate->*(&DelegateAccess::httpReply);
    }
};

bool isDelegate(const QObject *object)
{
    return object && std::strcmp(object->metaObject()->className(), "QHttpThreadDelegate") == 0;
}

// HTTP/2: the channel is the connection's only one, and every request goes over it.
bool isMultiplexed(const QHttpNetworkConnectionChannel *channel)
{
    const QHttpNetworkConnection *connection = channel->connection.data();
    return connection
        && static_cast<const QHttpNetworkConnectionPrivate *>(QObjectPrivate::get(connection))
               ->connectionType
        != QHttpNetworkConnection::ConnectionTypeHTTP;
}

// The descriptor of the socket's connection: through a proxy, Qt's socket gives none until the
// proxy has opened the tunnel, but its engine does (that of the plain socket under TLS).
int descriptorOf(const QAbstractSocket *socket)
{
    if (const auto *tls = qobject_cast<const QSslSocket *>(socket)) {
        const auto *d = static_cast<const QSslSocketPrivate *>(QObjectPrivate::get(tls));
        return d->plainSocket ? descriptorOf(d->plainSocket) : -1;
    }
    const auto *d = static_cast<const QAbstractSocketPrivate *>(QObjectPrivate::get(socket));
    return int(d->socketEngine ? d->socketEngine->socketDescriptor() : socket->socketDescriptor());
}

// What the socket received so far, read or not; -1 when unknown.
qint64 bytesReceived(int fd)
{
    struct tcp_info info
    { };
    socklen_t length = sizeof(info);
    if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length
            < offsetof(struct tcp_info, tcpi_bytes_received) + sizeof(info.tcpi_bytes_received))
        return -1;
    return qint64(info.tcpi_bytes_received);
}

// A value that a call queued to the HTTP thread carries. Qt builds the call's copy of it on this
// thread and hands it over in its event queue, out of ThreadSanitizer's sight: each copy is
// released once made and acquired before it is read or destroyed.
template <typename T>
class HandedOver
{
public:
    explicit HandedOver(T value) : m_value(std::move(value)) { X_TSAN_RELEASE(this); }
    HandedOver(const HandedOver &other) : m_value(other.get()) { X_TSAN_RELEASE(this); }
    HandedOver &operator=(const HandedOver &) = delete;
    ~HandedOver() { X_TSAN_ACQUIRE(this); }

    const T &get() const
    {
        X_TSAN_ACQUIRE(this);
        return m_value;
    }

private:
    T m_value;
};

} // namespace

XNetworkManagerProbe::Socket XNetworkManagerProbe::socketOf(const QObject *delegate) const
{
    QMutexLocker locker(&m_mutex);
    return m_sockets.value(delegate);
}

void XNetworkManagerProbe::forget(const QObject *delegate)
{
    QMutexLocker locker(&m_mutex);
    m_sockets.remove(delegate);
    m_pending.removeOne(delegate);
}

void XNetworkManagerProbe::watch(const QObject *delegate)
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_pending.contains(delegate) || m_sockets.contains(delegate))
            return;
        m_pending.append(delegate);
    }
    // Both connections come before the delegate runs: it lives on the HTTP thread.
    connect(
        delegate, &QObject::destroyed, this, [this, delegate] { forget(delegate); },
        Qt::DirectConnection);
    QMetaObject::invokeMethod(this, &XNetworkManagerProbe::startWatch, Qt::QueuedConnection);
}

void XNetworkManagerProbe::startWatch()
{
    if (!m_headerWatch) {
        m_headerWatch = new QTimer(this);
        m_headerWatch->setInterval(100);
        connect(m_headerWatch, &QTimer::timeout, this, &XNetworkManagerProbe::checkHeaders);
    }
    m_headerWatch->start();
}

void XNetworkManagerProbe::onRequestSent()
{
    // On the HTTP thread, which owns the delegate, its reply and the channel: safe to read.
    auto *delegate = static_cast<QHttpThreadDelegate *>(sender());
    if (!isDelegate(delegate))
        return;
    QHttpNetworkReply *reply = DelegateAccess::httpReplyOf(delegate);
    if (!reply)
        return;
    const auto *replyPrivate
        = static_cast<const QHttpNetworkReplyPrivate *>(QObjectPrivate::get(reply));
    const QHttpNetworkConnectionChannel *channel = replyPrivate->connectionChannel.data();
    if (!channel || !channel->socket)
        return;
    const int fd = int(channel->socket->socketDescriptor());
    const bool multiplexed = replyPrivate->h2Used || isMultiplexed(channel);
    {
        QMutexLocker locker(&m_mutex);
        if (!m_sockets.contains(delegate) && !m_pending.contains(delegate)) {
            connect(
                delegate, &QObject::destroyed, this, [this, delegate] { forget(delegate); },
                Qt::DirectConnection);
        }
        m_sockets.insert(delegate, Socket{fd, inodeOf(fd), multiplexed});
        m_pending.removeOne(delegate);
    }
    startWatch();
}

void XNetworkManagerProbe::checkHeaders()
{
    checkPending();
    QMutexLocker locker(&m_mutex);
    if (m_sockets.isEmpty() && m_pending.isEmpty() && m_opening.isEmpty()) {
        m_headerWatch->stop();
        return;
    }
    // Every delegate here lives: its end removes it, on this thread.
    for (auto it = m_sockets.begin(); it != m_sockets.end(); ++it) {
        auto *delegate = static_cast<QHttpThreadDelegate *>(const_cast<QObject *>(it.key()));
        const QHttpNetworkReply *reply = DelegateAccess::httpReplyOf(delegate);
        if (!reply)
            continue;
        const auto *replyPrivate
            = static_cast<const QHttpNetworkReplyPrivate *>(QObjectPrivate::get(reply));
        if (replyPrivate->state != QHttpNetworkReplyPrivate::ReadingHeaderState
            || replyPrivate->fragment.size() <= MaxHeaderBytes || inodeOf(it->fd) != it->inode)
            continue;
        if (::shutdown(it->fd, SHUT_RDWR) == 0) {
            qWarning().noquote() << "[FAIL] network answer's header lines passed" << MaxHeaderBytes
                                 << "bytes, connection cut";
        }
        it->fd = -1;
    }
}

void XNetworkManagerProbe::checkPending()
{
    QMutexLocker locker(&m_mutex);
    // Every delegate here lives: its end removes it, on this thread.
    for (const QObject *object : std::as_const(m_pending)) {
        auto *delegate = static_cast<QHttpThreadDelegate *>(const_cast<QObject *>(object));
        const QHttpNetworkReply *reply = DelegateAccess::httpReplyOf(delegate);
        if (!reply)
            continue;
        const auto *replyPrivate
            = static_cast<const QHttpNetworkReplyPrivate *>(QObjectPrivate::get(reply));
        const QHttpNetworkConnectionChannel *channel = replyPrivate->connectionChannel.data();
        // A queued request points at the first channel until it gets one of its own.
        if (!channel || !channel->socket || !channel->connection
            || (channel->reply != reply && !isMultiplexed(channel))
            || channel->socket->state() == QAbstractSocket::ConnectedState)
            continue;
        if (std::none_of(m_opening.begin(), m_opening.end(),
                [channel](const Opening &opening) { return opening.channel == channel; }))
            m_opening.append(Opening{channel->connection.data(), channel, 0});
        // Known from now on, so that the request's end here can cut it.
        const int fd = descriptorOf(channel->socket);
        const quint64 inode = inodeOf(fd);
        if (fd >= 0 && m_sockets.value(object).inode != inode)
            m_sockets.insert(object, Socket{fd, inode, isMultiplexed(channel)});
    }
    for (qsizetype i = 0; i < m_opening.size();) {
        Opening &opening = m_opening[i];
        const QHttpNetworkConnectionChannel *channel
            = opening.connection ? opening.channel : nullptr;
        const QAbstractSocket *socket = channel ? channel->socket : nullptr;
        const bool waiting = channel && (channel->reply || !channel->h2RequestsToSend.isEmpty());
        if (!socket || socket->state() == QAbstractSocket::ConnectedState
            || (socket->state() == QAbstractSocket::UnconnectedState && !waiting)) {
            m_opening.removeAt(i);
            continue;
        }
        // Before the connection opens only a proxy's answer to CONNECT and a TLS handshake
        // come, both a few KiB. Qt may open another one for the request after a cut: that one
        // is watched in turn.
        const int fd = descriptorOf(socket);
        const quint64 inode = inodeOf(fd);
        if (fd >= 0 && inode != opening.cutInode && bytesReceived(fd) > MaxHeaderBytes) {
            if (::shutdown(fd, SHUT_RDWR) == 0) {
                qWarning().noquote() << "[FAIL] network connection received more than"
                                     << MaxHeaderBytes << "bytes before it opened, connection cut";
            }
            opening.cutInode = inode;
        }
        ++i;
    }
}

XNetworkManager::XNetworkManager(QObject *parent)
    : QNetworkAccessManager(parent), m_answeredAt(std::make_shared<std::atomic<qint64>>(0))
{
    m_timer.setInterval(WatchMs);
    connect(&m_timer, &QTimer::timeout, this, &XNetworkManager::check);
    // A manager left to its ended thread goes on another: its timer is stopped while it can be.
    connect(
        thread(), &QThread::finished, this, [this] { m_timer.stop(); }, Qt::DirectConnection);
}

XNetworkManager::~XNetworkManager()
{
    for (const Watched &watched : std::as_const(m_watched)) {
        if (watched.reply)
            watched.reply->disconnect(this);
    }
    // Qt waits up to 5 s for the HTTP thread as the base goes.
    freeHttpThread(2000);
    if (m_probe)
        m_probe->deleteLater();
}

// The two threads hand the reply's delegates over at the gate through its semaphores, out of
// ThreadSanitizer's sight (Qt's code): what one did before its release comes before what the
// other does after its acquire.
struct XNetworkManager::Gate
{
    // HTTP thread: stands until opened, or for at most boundMs.
    void stand(int boundMs)
    {
        X_TSAN_RELEASE(this);
        standing.release();
        if (open.tryAcquire(1, boundMs))
            X_TSAN_ACQUIRE(this);
    }
    // Manager's thread: whether the HTTP thread stands at the gate now.
    bool reached()
    {
        if (!standing.tryAcquire())
            return false;
        X_TSAN_ACQUIRE(this);
        return true;
    }
    void openUp()
    {
        X_TSAN_RELEASE(this);
        open.release();
    }

    QSemaphore standing;
    QSemaphore open;
};

QNetworkReply *XNetworkManager::createRequest(
    Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    // Qt makes the request's delegate here, or at this thread's next turns, and posts its start
    // to the HTTP thread: the gate comes before it there, so that the socket it sends on is known
    // before an answer can hold that thread.
    const QString scheme = request.url().scheme();
    std::shared_ptr<Gate> gate;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        ensureHttpThread();
        gate = closeGate();
    }
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
    if (!reply) {
        if (gate)
            openGate(gate);
        return reply;
    }
    m_watched.removeIf(
        [](const Watched &w) { return !w.ended && (!w.reply || w.reply->isFinished()); });
    m_watched.append(Watched{reply, {}, false});
    const QPointer<QNetworkReply> guarded(reply);
    if (gate)
        passGate(guarded, gate, GateTurns);
    // Emitted before Qt makes the redirect's delegate, at a later turn of this thread (the HTTP
    // thread may wait here meanwhile, so the gate is only set).
    connect(reply, &QNetworkReply::redirected, this, [this, guarded] {
        if (guarded) {
            ensureHttpThread();
            passGate(guarded, closeGate(), GateTurns);
        }
    });
    // A reply ended on this side: the HTTP thread should take that at its next turn.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply->error() != QNetworkReply::OperationCanceledError)
            return;
        for (Watched &watched : m_watched) {
            if (watched.reply == reply)
                watched.ended = true;
        }
        ask();
    });
    return reply;
}

void XNetworkManager::ensureHttpThread()
{
    auto *d = static_cast<QNetworkAccessManagerPrivate *>(QObjectPrivate::get(this));
    if (!d->thread) {
        // What Qt's own first request does.
        d->thread = new QThread;
        d->thread->setObjectName(QStringLiteral("QNetworkAccessManager thread"));
        d->thread->start();
    }
    if (m_probe && m_probe->thread() != d->thread) {
        // The thread went without this manager (clearAccessCache()): so did its probe's events,
        // and its gates.
        m_probe->deleteLater();
        m_probe = nullptr;
        for (const std::shared_ptr<Gate> &gate : std::as_const(m_gates))
            gate->openUp();
        m_gates.clear();
    }
    if (!m_probe) {
        m_probe = new XNetworkManagerProbe;
        m_probe->moveToThread(d->thread);
    }
}

std::shared_ptr<XNetworkManager::Gate> XNetworkManager::closeGate()
{
    auto gate = std::make_shared<Gate>();
    m_gates.append(gate);
    QMetaObject::invokeMethod(
        m_probe, [gate = HandedOver(gate)] { gate.get()->stand(GateBoundMs); },
        Qt::QueuedConnection);
    return gate;
}

void XNetworkManager::openGate(const std::shared_ptr<Gate> &gate)
{
    gate->openUp();
    m_gates.removeOne(gate);
}

void XNetworkManager::passGate(
    const QPointer<QNetworkReply> &reply, const std::shared_ptr<Gate> &gate, int turns)
{
    if (!reply || reply->isFinished() || !m_gates.contains(gate)) {
        openGate(gate);
        return;
    }
    if (!gate->reached()) {
        // Not there yet: busy, or held by a server until the cut.
        QTimer::singleShot(
            GateCheckMs, this, [this, reply, gate, turns] { passGate(reply, gate, turns); });
        return;
    }
    const bool tapped = tapDelegates(reply);
    openGate(gate);
    if (tapped || turns <= 1)
        return;
    // No delegate yet: whatever Qt posts from now on comes after the next gate.
    const std::shared_ptr<Gate> next = closeGate();
    QTimer::singleShot(
        GateCheckMs, this, [this, reply, next, turns] { passGate(reply, next, turns - 1); });
}

bool XNetworkManager::tapDelegates(QNetworkReply *reply)
{
    const auto it = std::find_if(
        m_watched.begin(), m_watched.end(), [reply](const Watched &w) { return w.reply == reply; });
    if (it == m_watched.end() || !m_probe)
        return false;
    // Qt's delegates in the HTTP thread send to the reply; that thread stands still meanwhile.
    const QObjectPrivate::ConnectionData *connections
        = QObjectPrivate::get(reply)->connections.loadRelaxed();
    if (!connections)
        return false;
    bool tapped = false;
    for (const QObjectPrivate::Connection *c = connections->senders; c; c = c->next) {
        QObject *delegate = c->sender;
        if (!isDelegate(delegate) || it->delegates.contains(delegate))
            continue;
        it->delegates.append(delegate);
        QObject::connect(
            delegate, SIGNAL(requestSent()), m_probe, SLOT(onRequestSent()), Qt::DirectConnection);
        m_probe->watch(delegate);
        tapped = true;
    }
    return tapped;
}

void XNetworkManager::ask()
{
    askHttpThread();
    if (m_askedAt != 0 && !m_timer.isActive())
        m_timer.start();
}

void XNetworkManager::askHttpThread()
{
    if (m_askedAt != 0)
        return;
    QThread *http = httpThread();
    if (!http || !m_probe)
        return;
    m_askedAt = steadyNow();
    m_answeredAt->store(0);
    QMetaObject::invokeMethod(
        m_probe, [answered = HandedOver(m_answeredAt)] { answered.get()->store(steadyNow()); },
        Qt::QueuedConnection);
}

bool XNetworkManager::answered() const
{
    return m_askedAt == 0 || m_answeredAt->load() != 0;
}

void XNetworkManager::check()
{
    if (answered()) {
        // The thread took the ends: their connections are closed or back in Qt's hands.
        m_askedAt = 0;
        m_timer.stop();
        for (const Watched &watched : std::as_const(m_watched)) {
            if (watched.ended) {
                for (const QObject *delegate : watched.delegates)
                    m_probe->forget(delegate);
            }
        }
        m_watched.removeIf([](const Watched &w) { return w.ended || !w.reply; });
        return;
    }
    const qint64 held = steadyNow() - m_askedAt;
    if (held < HeldMs)
        return;
    const int cut = cutEndedConnections(false);
    if (cut > 0) {
        qWarning().noquote() << "[FAIL] network thread held for" << held
                             << "ms by a server that keeps sending," << cut
                             << "connection(s) of ended transfers cut";
    }
}

int XNetworkManager::cutEndedConnections(bool all)
{
    if (!m_probe)
        return 0;
    // The sockets of the replies still running, and whether any runs at all.
    QList<XNetworkManagerProbe::Socket> running;
    bool anyRunning = false;
    for (const Watched &watched : std::as_const(m_watched)) {
        if (all || watched.ended || !watched.reply || watched.reply->isFinished())
            continue;
        anyRunning = true;
        for (const QObject *delegate : watched.delegates) {
            const XNetworkManagerProbe::Socket socket = m_probe->socketOf(delegate);
            if (socket.fd >= 0)
                running.append(socket);
        }
    }
    const auto inUse = [&running, anyRunning](const XNetworkManagerProbe::Socket &socket) {
        // Over HTTP/2 a request whose socket is not known yet goes over that one too.
        if (socket.multiplexed && anyRunning)
            return true;
        return std::any_of(
            running.begin(), running.end(), [&socket](const XNetworkManagerProbe::Socket &other) {
                return other.fd == socket.fd && other.inode == socket.inode;
            });
    };
    int cut = 0;
    for (const Watched &watched : std::as_const(m_watched)) {
        if (!all && !watched.ended)
            continue;
        for (const QObject *delegate : watched.delegates) {
            const XNetworkManagerProbe::Socket socket = m_probe->socketOf(delegate);
            // The descriptor may stand for another socket since.
            if (socket.fd < 0 || inodeOf(socket.fd) != socket.inode || inUse(socket))
                continue;
            if (::shutdown(socket.fd, SHUT_RDWR) == 0)
                ++cut;
            m_probe->forget(delegate);
        }
    }
    return cut;
}

void XNetworkManager::freeHttpThread(qint64 boundMs)
{
    QThread *http = httpThread();
    // A gate's thread answers nothing.
    for (const std::shared_ptr<Gate> &gate : std::as_const(m_gates))
        gate->openUp();
    m_gates.clear();
    if (!http || !http->isRunning() || !m_probe)
        return;
    m_askedAt = 0;
    askHttpThread();
    // Every connection of the manager goes with it.
    const QDeadlineTimer bound(boundMs);
    while (!answered() && !bound.hasExpired()) {
        cutEndedConnections(true);
        QThread::usleep(500);
    }
    m_askedAt = 0;
}

void XNetworkManager::deleteWhenFree()
{
    freeHttpThread(2000);
    deleteLater();
}

void XNetworkManager::release(QNetworkAccessManager *manager)
{
    if (auto *watched = qobject_cast<XNetworkManager *>(manager))
        watched->deleteWhenFree();
    else
        delete manager;
}

void XNetworkManager::clearConnections()
{
    freeHttpThread(2000);
    // The probe lives on the thread that ends here: one left behind would never answer again,
    // and every request would wait for it. It goes as that thread ends, if not before.
    if (m_probe) {
        m_probe->deleteLater();
        m_probe = nullptr;
    }
    m_askedAt = 0;
    m_timer.stop();
    m_watched.removeIf([](const Watched &w) { return w.ended || !w.reply; });
    for (Watched &watched : m_watched)
        watched.delegates.clear();
    clearAccessCache();
}

QThread *XNetworkManager::httpThread() const
{
    return static_cast<const QNetworkAccessManagerPrivate *>(QObjectPrivate::get(this))->thread;
}
