/*
 * Relays HTTP between a client and a loopback server on a worker thread. TestProxy is the handle
 * on the test's side: it starts and stops the thread and reads the counters in the shared
 * TestProxyState. On the thread, TestProxyWorker gives each accepted client a Relay, collects the
 * request head, parses it in takeHead() and connects upstream. From then on pump() moves bytes
 * both ways, driven by the sockets' readyRead and bytesWritten signals, until end() or close()
 * takes the pair down.
 */
#include "testproxy.h"

#include "testworkerthread.h"

#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <cstring>
#include <utility>

// What the test's thread and the proxy's thread share.
struct TestProxyState
{
    std::atomic<int> tunnels{0};
    std::atomic<int> requests{0};
};

// Lives in the proxy's thread.
class TestProxyWorker : public QObject
{
    Q_OBJECT

public:
    explicit TestProxyWorker(std::shared_ptr<TestProxyState> state) : m_state(std::move(state)) { }

    quint16 listen();
    void close();

private:
    // What a socket takes from the system at once, and what may wait to be sent to the other
    // side: a fast sender is paced by the slower side's reading, as without the proxy.
    static constexpr qint64 ReadBytes = 256 * 1024;
    static constexpr qint64 PendingBytes = 256 * 1024;
    // A request head larger than this is refused.
    static constexpr qsizetype MaxHeadBytes = 64 * 1024;

    // Moves through stages: head collects bytes while upstream is null, then upstream is set but
    // not connected, then connected allows pumping. ended is final. The signal handlers hold the
    // relay by shared pointer, so it can outlive its place in m_relays and they must check the
    // flag.
    struct Relay
    {
        QTcpSocket *client = nullptr;
        QTcpSocket *upstream = nullptr;
        QByteArray head;
        bool tunnel = false;
        bool connected = false;
        bool ended = false;
    };
    using RelayPtr = std::shared_ptr<Relay>;

    void accept(QTcpSocket *client);
    void readClient(const RelayPtr &relay);
    // Takes the request head off relay->head; what goes upstream first is left there.
    bool takeHead(const RelayPtr &relay, QString *host, quint16 *port);
    void connectUpstream(const RelayPtr &relay, const QHostAddress &address, quint16 port);
    void refuse(const RelayPtr &relay, const QByteArray &status);
    static void pump(QTcpSocket *from, QTcpSocket *to);
    // One side closed: the other goes too, the client after what the server sent is passed on.
    void end(const RelayPtr &relay, bool clientClosed);

    std::shared_ptr<TestProxyState> const m_state;
    QTcpServer *m_server = nullptr;
    QList<RelayPtr> m_relays;
};

quint16 TestProxyWorker::listen()
{
    close();
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal may stand for several waiting clients, so all are taken.
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            accept(socket);
    });
    // Port 0 lets the system pick a free one, which serverPort() then reports. A return of 0 from
    // here means failure.
    if (!m_server->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        qWarning("[TestProxy] cannot listen: %s", qPrintable(m_server->errorString()));
        close();
        return 0;
    }
    return m_server->serverPort();
}

void TestProxyWorker::close()
{
    const QList<RelayPtr> relays = std::exchange(m_relays, {});
    for (const RelayPtr &relay : relays) {
        relay->ended = true;
        for (QTcpSocket *socket : {relay->client, relay->upstream}) {
            if (!socket)
                continue;
            // Cut off first, because abort() emits disconnected, and end() would then handle
            // sockets that are being deleted here.
            socket->disconnect(this);
            socket->abort();
            delete socket;
        }
    }
    delete m_server;
    m_server = nullptr;
}

void TestProxyWorker::accept(QTcpSocket *client)
{
    auto relay = std::make_shared<Relay>();
    relay->client = client;
    // The server is the socket's parent at first; the worker takes it over so that its life does
    // not hang on the server's.
    client->setParent(this);
    // Once this buffer is full Qt stops reading, and TCP flow control slows the sender.
    client->setReadBufferSize(ReadBytes);
    m_relays.append(relay);
    connect(client, &QTcpSocket::readyRead, this, [this, relay] { readClient(relay); });
    // Sent bytes make room in the client's queue, so reading from the server can resume. The check
    // also keeps the handler off upstream while that is still null.
    connect(client, &QTcpSocket::bytesWritten, this, [relay] {
        if (relay->connected)
            pump(relay->upstream, relay->client);
    });
    connect(client, &QTcpSocket::disconnected, this, [this, relay] { end(relay, true); });
    // Data that came in before readyRead was connected would not be announced again.
    if (client->bytesAvailable() > 0)
        readClient(relay);
}

void TestProxyWorker::readClient(const RelayPtr &relay)
{
    if (relay->ended)
        return;
    // While the upstream is still connecting, the client's bytes wait in its own buffer; the
    // connected handler pumps them later.
    if (relay->upstream) {
        if (relay->connected)
            pump(relay->client, relay->upstream);
        return;
    }
    relay->head += relay->client->readAll();
    if (!relay->head.contains("\r\n\r\n")) {
        if (relay->head.size() > MaxHeadBytes)
            refuse(relay, "431 Request Header Fields Too Large");
        return;
    }
    QString host;
    quint16 port = 0;
    if (!takeHead(relay, &host, &port)) {
        refuse(relay, "400 Bad Request");
        return;
    }
    // Tests reach loopback servers only: a name stands for 127.0.0.1.
    QHostAddress address(host);
    if (address.isNull())
        address = QHostAddress(QHostAddress::LocalHost);
    if (!address.isLoopback()) {
        refuse(relay, "403 Forbidden");
        return;
    }
    connectUpstream(relay, address, port);
}

bool TestProxyWorker::takeHead(const RelayPtr &relay, QString *host, quint16 *port)
{
    const qsizetype end = relay->head.indexOf("\r\n\r\n");
    // Bytes read past the blank line: the start of a request body, or early tunnel data.
    const QByteArray rest = relay->head.mid(end + 4);
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = relay->head.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3)
        return false;
    const QByteArray &method = requestLine.at(0);
    const QByteArray &target = requestLine.at(1);
    if (method == "CONNECT") {
        // The leading slashes make QUrl read "proxied.test:443" as host and port instead of taking
        // the name for a scheme. Without a port the result is 0, and the request is refused.
        const QUrl authority(QStringLiteral("//") + QString::fromLatin1(target));
        *host = authority.host();
        *port = quint16(authority.port(0));
        relay->tunnel = true;
        relay->head = rest;
        return !host->isEmpty() && *port != 0;
    }
    const QUrl url(QString::fromLatin1(target));
    if (url.scheme() != QLatin1String("http") || url.host().isEmpty())
        return false;
    *host = url.host();
    *port = quint16(url.port(80));
    // The path and query as the client wrote them.
    const qsizetype path = target.indexOf('/', qsizetype(std::strlen("http://")));
    QByteArray head = method + ' ' + (path < 0 ? QByteArray("/") : target.mid(path)) + ' '
        + requestLine.at(2) + "\r\n";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
        // These headers concern only the link between client and proxy, and the proxy adds its own
        // Connection header below.
        if (name == "connection" || name == "proxy-connection" || name == "keep-alive")
            continue;
        head += line + "\r\n";
    }
    // One request per connection: the server's close ends it here as well.
    head += "Via: 1.1 TestProxy\r\nConnection: close\r\n\r\n";
    relay->head = head + rest;
    return true;
}

void TestProxyWorker::connectUpstream(
    const RelayPtr &relay, const QHostAddress &address, quint16 port)
{
    auto *upstream = new QTcpSocket(this);
    // Set before connecting, since readClient() takes a non-null upstream as the sign that the
    // head is done.
    relay->upstream = upstream;
    upstream->setReadBufferSize(ReadBytes);
    connect(upstream, &QTcpSocket::connected, this, [this, relay] {
        if (relay->ended)
            return;
        relay->connected = true;
        if (relay->tunnel) {
            // Written before anything is pumped from the server, so the client sees the 200 reply
            // ahead of the tunnel's bytes.
            relay->client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            ++m_state->tunnels;
        } else {
            ++m_state->requests;
        }
        // Goes first to keep the byte order: this is the rewritten request, or what followed the
        // CONNECT head. The pump after it adds what the client sent meanwhile.
        relay->upstream->write(std::exchange(relay->head, {}));
        pump(relay->client, relay->upstream);
        pump(relay->upstream, relay->client);
    });
    connect(
        upstream, &QTcpSocket::readyRead, this, [relay] { pump(relay->upstream, relay->client); });
    connect(upstream, &QTcpSocket::bytesWritten, this,
        [relay] { pump(relay->client, relay->upstream); });
    connect(upstream, &QTcpSocket::disconnected, this, [this, relay] { end(relay, false); });
    connect(upstream, &QTcpSocket::errorOccurred, this, [this, relay] {
        // Covers a failed connection attempt only. Once connected, a broken link ends the relay
        // through the disconnected signal.
        if (!relay->connected)
            refuse(relay, "502 Bad Gateway");
    });
    upstream->connectToHost(address, port);
}

void TestProxyWorker::refuse(const RelayPtr &relay, const QByteArray &status)
{
    if (relay->ended)
        return;
    relay->client->write(
        "HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // Passing false treats the client as still open, so the status just written is sent before its
    // connection closes.
    end(relay, false);
}

void TestProxyWorker::pump(QTcpSocket *from, QTcpSocket *to)
{
    if (to->state() != QAbstractSocket::ConnectedState)
        return;
    // The limit is checked before each write, so the queue can overshoot by one chunk: with 200
    // KiB waiting, up to 256 KiB more is added, and then the loop stops. The rest stays in the
    // source until bytesWritten calls for another round.
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < PendingBytes) {
        if (to->write(from->read(PendingBytes)) < 0)
            return;
    }
}

void TestProxyWorker::end(const RelayPtr &relay, bool clientClosed)
{
    if (relay->ended)
        return;
    relay->ended = true;
    m_relays.removeOne(relay);
    QTcpSocket *client = relay->client;
    QTcpSocket *upstream = relay->upstream;
    if (upstream) {
        // Detached before abort(), whose disconnected signal would otherwise lead back here.
        upstream->disconnect(this);
        // No later pump will run for this relay, so the rest of the server's data is queued now,
        // regardless of PendingBytes.
        if (!clientClosed && client->state() == QAbstractSocket::ConnectedState)
            client->write(upstream->readAll());
        upstream->abort();
        // Deleted later, not at once, because this may be running inside one of the socket's own
        // signals.
        upstream->deleteLater();
    }
    client->disconnect(this);
    // Made after the handlers were removed and bound to the client itself, so the socket deletes
    // itself once its last bytes are out.
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    if (clientClosed || client->state() != QAbstractSocket::ConnectedState) {
        client->abort();
        // A client that is already unconnected emits no further disconnected signal, so the
        // deletion is asked for here as well.
        client->deleteLater();
    } else {
        // Sends what waits, then closes.
        client->disconnectFromHost();
    }
}

TestProxy::TestProxy(QObject *parent) : QObject(parent), m_state(std::make_shared<TestProxyState>())
{ }

TestProxy::~TestProxy()
{
    stop();
}

bool TestProxy::start()
{
    stop();
    m_worker = new TestProxyWorker(m_state);
    m_port = startWorkerThread(&m_thread, m_worker, QStringLiteral("TestProxy"),
        [worker = m_worker] { return worker->listen(); });
    // Port 0 is how listen() reports failure; stop() then clears the thread and worker away.
    if (m_port == 0) {
        stop();
        return false;
    }
    return true;
}

void TestProxy::stop()
{
    // Makes a repeated stop harmless, which start() and the destructor rely on.
    if (!m_thread)
        return;
    stopWorkerThread(m_thread, m_worker, [worker = m_worker] { worker->close(); });
    m_worker = nullptr;
    m_thread = nullptr;
    m_port = 0;
}

quint16 TestProxy::port() const
{
    return m_port;
}

QUrl TestProxy::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(m_port));
}

int TestProxy::tunnelCount() const
{
    return m_state->tunnels.load();
}

int TestProxy::requestCount() const
{
    return m_state->requests.load();
}

#include "testproxy.moc"
