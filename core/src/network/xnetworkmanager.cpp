#include "xnetworkmanager_p.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkReply>
#include <QThread>

// Qt's private network headers use the keywords that this project switches off.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <private/qnetworkaccessmanager_p.h>
#undef slots
#undef signals

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

qint64 steadyNow()
{
    return QDeadlineTimer::current().deadline();
}

// A TCP socket's inode and the bytes it has received; false for any other descriptor.
bool receivedBy(int fd, quint64 *inode, quint64 *bytes, QHostAddress *peer, int *port)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
        return false;
    if (storage.ss_family != AF_INET && storage.ss_family != AF_INET6)
        return false;
    tcp_info info{};
    socklen_t infoLength = sizeof(info);
    struct stat status
    { };
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoLength) != 0
        || ::fstat(fd, &status) != 0)
        return false;
    peer->setAddress(reinterpret_cast<const sockaddr *>(&storage));
    *port = storage.ss_family == AF_INET
        ? ntohs(reinterpret_cast<const sockaddr_in *>(&storage)->sin_port)
        : ntohs(reinterpret_cast<const sockaddr_in6 *>(&storage)->sin6_port);
    *inode = status.st_ino;
    *bytes = info.tcpi_bytes_received;
    return true;
}

// Every manager: a socket cut by the watch of one may carry a reply of another.
QList<XNetworkManager *> &managers()
{
    static QList<XNetworkManager *> list;
    return list;
}

QMutex &managersMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

// A name matches any address: which ones it stands for is not looked up again here.
bool XNetworkManager::Watched::isServer(const QHostAddress &address, int peerPort) const
{
    if (peerPort != port)
        return false;
    const QHostAddress literal(host);
    return literal.isNull() || literal.isEqual(address, QHostAddress::ConvertV4MappedToIPv4);
}

XNetworkManager::XNetworkManager(QObject *parent)
    : QNetworkAccessManager(parent), m_answeredAt(std::make_shared<std::atomic<qint64>>(0))
{
    m_timer.setInterval(WatchMs);
    connect(&m_timer, &QTimer::timeout, this, &XNetworkManager::check);
    QMutexLocker locker(&managersMutex());
    managers().append(this);
}

XNetworkManager::~XNetworkManager()
{
    // The replies are children of the manager's base and go after this part of it.
    for (const Watched &watched : std::as_const(m_watched)) {
        if (watched.reply)
            watched.reply->disconnect(this);
    }
    QMutexLocker locker(&managersMutex());
    managers().removeOne(this);
}

void XNetworkManager::abortRepliesTo(const QHostAddress &peer, int port)
{
    QList<QPointer<QNetworkReply>> replies;
    {
        QMutexLocker locker(&managersMutex());
        for (const XNetworkManager *manager : std::as_const(managers())) {
            // Only those of this thread may be touched here.
            if (manager->thread() != thread())
                continue;
            for (const Watched &watched : manager->m_watched) {
                if (watched.reply && watched.isServer(peer, port))
                    replies.append(watched.reply);
            }
        }
    }
    for (const QPointer<QNetworkReply> &reply : std::as_const(replies)) {
        if (reply && !reply->isFinished())
            reply->abort();
    }
}

QNetworkReply *XNetworkManager::createRequest(
    Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
    const QUrl url = request.url();
    const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (!reply || (!https && url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0))
        return reply;
    const quint64 id = ++m_nextId;
    m_watched.insert(id, Watched{url.host(), url.port(https ? 443 : 80), 0, reply});
    // The reply's end on this side does not end its reading in the HTTP thread.
    connect(reply, &QObject::destroyed, this, [this, id] {
        const auto it = m_watched.find(id);
        if (it != m_watched.end())
            it->endedAt = steadyNow();
    });
    if (!m_timer.isActive())
        m_timer.start();
    return reply;
}

void XNetworkManager::check()
{
    const qint64 now = steadyNow();
    if (m_askedAt != 0 && m_answeredAt->load() >= m_askedAt) {
        // The thread lives: the replies gone before the question no longer hold it.
        const qint64 asked = m_askedAt;
        m_watched.removeIf([asked](const QHash<quint64, Watched>::iterator &it) {
            return it->endedAt != 0 && it->endedAt < asked;
        });
        m_askedAt = 0;
        m_sample.clear();
        if (m_watched.isEmpty()) {
            m_timer.stop();
            return;
        }
    }
    QAbstractEventDispatcher *dispatcher = httpDispatcher();
    if (!dispatcher)
        return;
    if (m_askedAt == 0) {
        m_askedAt = now;
        const std::shared_ptr<std::atomic<qint64>> answered = m_answeredAt;
        QMetaObject::invokeMethod(
            dispatcher, [answered] { answered->store(steadyNow()); }, Qt::QueuedConnection);
        return;
    }
    if (now - m_askedAt < StuckMs)
        return;
    if (m_sample.isEmpty()) {
        m_sample = sample();
        if (m_sample.isEmpty())
            m_askedAt = 0;
        return;
    }
    const QHash<int, Received> later = sample();
    int cut = 0;
    for (auto it = later.constBegin(); it != later.constEnd(); ++it) {
        const auto before = m_sample.constFind(it.key());
        if (before == m_sample.constEnd() || before->inode != it->inode
            || it->bytes <= before->bytes || ::shutdown(it.key(), SHUT_RDWR) != 0)
            continue;
        ++cut;
        abortRepliesTo(it->peer, it->port);
    }
    if (cut > 0) {
        qWarning().noquote() << "[FAIL] network thread held for" << now - m_askedAt
                             << "ms by a server that keeps sending," << cut << "connection(s) cut";
    }
    // Asked again from the next turn on.
    m_askedAt = 0;
    m_sample.clear();
}

void XNetworkManager::deleteWhenFree()
{
    QAbstractEventDispatcher *dispatcher = httpDispatcher();
    if (!dispatcher) {
        deleteLater();
        return;
    }
    // Posted after the aborts, so it runs once they have closed the connections. Only this flag
    // crosses threads: the manager may be gone by the time the HTTP thread gets to it.
    const auto freed = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        dispatcher, [freed] { freed->store(true); }, Qt::QueuedConnection);
    auto *poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this, poll, freed] {
        if (!freed->load())
            return;
        poll->stop();
        deleteLater();
    });
    poll->start(WatchMs);
    // A thread that ends first takes the manager along (its deferred deletions run as it ends),
    // and does not wait for a server that still holds the HTTP thread: the connections to the
    // manager's servers are cut, those of other managers on this ending thread included.
    connect(
        thread(), &QThread::finished, this,
        [this, freed] {
            if (!freed->load()) {
                const QList<int> sockets = sample().keys();
                for (const int fd : sockets)
                    ::shutdown(fd, SHUT_RDWR);
            }
            deleteLater();
        },
        Qt::DirectConnection);
}

QAbstractEventDispatcher *XNetworkManager::httpDispatcher() const
{
    const QThread *http
        = static_cast<const QNetworkAccessManagerPrivate *>(QObjectPrivate::get(this))->thread;
    return http ? http->eventDispatcher() : nullptr;
}

QHash<int, XNetworkManager::Received> XNetworkManager::sample() const
{
    QHash<int, Received> result;
    const QStringList entries
        = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System);
    for (const QString &entry : entries) {
        bool isNumber = false;
        const int fd = entry.toInt(&isNumber);
        Received received;
        if (!isNumber
            || !receivedBy(fd, &received.inode, &received.bytes, &received.peer, &received.port))
            continue;
        if (std::any_of(m_watched.cbegin(), m_watched.cend(),
                [&received](const Watched &w) { return w.isServer(received.peer, received.port); }))
            result.insert(fd, received);
    }
    return result;
}
