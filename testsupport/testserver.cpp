/*
 * Serves canned HTTP answers to a test from a second thread. The public object starts a worker in
 * that thread, which accepts sockets, cuts requests out of the received bytes, records each one
 * and looks up its response by path. The answer then goes out at once, after a delay, when the
 * test releases it, or not at all. Both threads meet in one mutex-guarded state object that the
 * public object keeps across restarts, while sockets and held answers belong to the server's
 * thread. A connection handles one request at a time, and ending an answer is what lets the next
 * one start.
 */
#include "testserver.h"

#include "testworkerthread.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <utility>

namespace {

// Used when a response sets no reason of its own. A status outside the list gets the neutral word
// "Status", so the status line still has a phrase.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QJsonObject echoObject(const TestServer::Request &request)
{
    QJsonObject headers;
    // Inserting under the lower-case name makes a repeated header keep its last value here, while
    // Request::header() returns the first.
    for (const auto &header : request.headers)
        headers.insert(
            QString::fromLatin1(header.first.toLower()), QString::fromLatin1(header.second));
    QJsonObject echo;
    echo.insert(QStringLiteral("method"), QString::fromLatin1(request.method));
    echo.insert(QStringLiteral("target"), QString::fromLatin1(request.target));
    echo.insert(QStringLiteral("path"), QString::fromLatin1(request.path));
    echo.insert(QStringLiteral("query"), QString::fromLatin1(request.query));
    echo.insert(QStringLiteral("headers"), headers);
    echo.insert(QStringLiteral("body"), QString::fromUtf8(request.body));
    return echo;
}

// Parses "bytes=a-b", "bytes=a-" and "bytes=-n" against a resource of `size` bytes. Returns false
// for anything else (the whole resource is then sent); `satisfiable` is false when the range
// starts at or past the end.
bool parseRange(
    const QByteArray &value, qint64 size, qint64 *first, qint64 *last, bool *satisfiable)
{
    // One range of plain digits is accepted. A list such as "bytes=0-1,5-6" does not match, so the
    // whole resource is sent.
    static const QRegularExpression pattern(QStringLiteral("^\\s*bytes=(\\d*)-(\\d*)\\s*$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(value));
    if (!match.hasMatch())
        return false;
    const QString a = match.captured(1);
    const QString b = match.captured(2);
    // "bytes=-" matches the pattern but names no range.
    if (a.isEmpty() && b.isEmpty())
        return false;
    if (a.isEmpty()) { // the last n bytes
        // With size 10, "bytes=-3" gives first 7 and last 9, and "bytes=-20" is clamped to first
        // 0, the whole resource. "bytes=-0" and an empty resource are not satisfiable.
        const qint64 n = b.toLongLong();
        *satisfiable = n > 0 && size > 0;
        *first = qMax<qint64>(0, size - n);
        *last = size - 1;
        return true;
    }
    *first = a.toLongLong();
    *last = b.isEmpty() ? size - 1 : qMin(b.toLongLong(), size - 1);
    // Compares with the end as requested, not the clamped one. For size 10, "bytes=5-2" is ignored
    // as malformed, while "bytes=20-30" passes here and is reported as not satisfiable, although
    // its clamped last is 9.
    if (!b.isEmpty() && b.toLongLong() < *first)
        return false;
    *satisfiable = *first < size;
    return true;
}

} // namespace

// An absent header and one with an empty value both give an empty result; hasHeader() tells them
// apart.
QByteArray TestServer::Request::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

bool TestServer::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// What the test's thread and the server's thread share.
struct TestServerState
{
    // Guards every field below. It is not recursive, so a method that takes it must not be called
    // with it already held.
    QMutex mutex;
    QHash<QByteArray, TestServer::Response> routes;
    // Per path, used up from the front. A list stays in the hash once emptied, so a lookup has to
    // check for emptiness as well as presence.
    QHash<QByteArray, QList<TestServer::Response>> queued;
    QList<TestServer::Request> requests;
    // Requests between their arrival and the end of their answer.
    int active = 0;
    // Raised by setBusy() whenever active passes it, and lowered again by
    // resetPeakActiveRequests().
    int peak = 0;
};

// Lives in the server's thread.
class TestServerWorker : public QObject
{
    Q_OBJECT

public:
    explicit TestServerWorker(std::shared_ptr<TestServerState> state)
        : m_state(std::move(state)) { }

    quint16 listen(bool tls, const QSslCertificate &certificate, const QSslKey &key,
        const QList<QSslCertificate> &chain, const QHostAddress &address, quint16 port);
    void close();
    int releaseHeld();

Q_SIGNALS:
    void requestReceived();

private:
    struct Connection
    {
        // Bytes received but not yet taken as a request: part of one, or several sent back to
        // back.
        QByteArray buffer;
        // Set from taking a request until its answer ends. Further requests wait in the buffer
        // meanwhile, which keeps the answers on a connection in request order.
        bool busy = false;
    };

    // A request counts as active while its connection is busy with it.
    void setBusy(Connection &connection, bool busy);

    void accept(QTcpSocket *socket);
    void readRequests(QTcpSocket *socket);
    bool takeRequest(QByteArray &buffer, TestServer::Request *request, bool *bad);
    TestServer::Response responseFor(const TestServer::Request &request);
    void answer(
        QTcpSocket *socket, const TestServer::Request &request, TestServer::Response response);
    void writeBody(QPointer<QTcpSocket> socket, QByteArray body, qint64 offset,
        TestServer::Response response, bool close);
    void finishResponse(QTcpSocket *socket, bool close);
    // Writes the piece again and again as the socket drains, `left` bytes of it (< 0: without
    // end).
    void writeFiller(QPointer<QTcpSocket> socket, qint64 left, bool close, const QByteArray &piece);

    std::shared_ptr<TestServerState> const m_state;
    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, Connection> m_connections;

    struct Held
    {
        // Guarded because the client may disconnect, and the socket be deleted, while the answer
        // is held.
        QPointer<QTcpSocket> socket;
        TestServer::Request request;
        TestServer::Response response;
    };
    QList<Held> m_held;
};

quint16 TestServerWorker::listen(bool tls, const QSslCertificate &certificate, const QSslKey &key,
    const QList<QSslCertificate> &chain, const QHostAddress &address, quint16 port)
{
    close();
    if (tls) {
        auto *server = new QSslServer(this);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificate);
        // This call replaces the list set by setLocalCertificate(), so the server's own
        // certificate has to come first in it.
        configuration.setLocalCertificateChain(QList<QSslCertificate>{certificate} + chain);
        configuration.setPrivateKey(key);
        // Clients are not asked for a certificate.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        // QSslServer hands out a connection only once its handshake succeeded.
        connect(server, &QSslServer::pendingConnectionAvailable, this, [this, server] {
            // One signal may stand for several waiting connections, so the queue is drained.
            while (QTcpSocket *socket = server->nextPendingConnection())
                accept(socket);
        });
        m_server = server;
    } else {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                accept(socket);
        });
    }
    // On failure close() deletes the unused server, and 0 tells startWith() that nothing listens.
    if (!m_server->listen(address, port)) {
        qWarning("[TestServer] cannot listen: %s", qPrintable(m_server->errorString()));
        close();
        return 0;
    }
    // Asks the server rather than returning the argument, since port 0 lets the system choose one.
    return m_server->serverPort();
}

void TestServerWorker::setBusy(Connection &connection, bool busy)
{
    // Makes repeated calls harmless: a connection that closes after its answer ended must not
    // lower the active count a second time.
    if (connection.busy == busy)
        return;
    connection.busy = busy;
    QMutexLocker locker(&m_state->mutex);
    m_state->active += busy ? 1 : -1;
    m_state->peak = qMax(m_state->peak, m_state->active);
}

// The order matters. Busy connections are counted out first, while their entries exist. The map is
// then emptied and each socket disconnected from this object before abort(), which would otherwise
// run the disconnected handler in the middle of the loop.
void TestServerWorker::close()
{
    for (Connection &connection : m_connections)
        setBusy(connection, false);
    const auto sockets = m_connections.keys();
    m_connections.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_held.clear();
    // Accepted sockets are children of their server, so this deletes them too, along with the
    // timers that use them as context.
    delete m_server;
    m_server = nullptr;
}

void TestServerWorker::accept(QTcpSocket *socket)
{
    m_connections.insert(socket, Connection{});
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequests(socket); });
    // Also ends the active count of requests whose answer was stalled, held or cut off, as no
    // finishResponse() clears those.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        auto it = m_connections.find(socket);
        if (it != m_connections.end())
            setBusy(*it, false);
        m_connections.remove(socket);
        socket->deleteLater();
    });
    // Data may have arrived before readyRead was connected, and no further signal would announce
    // it.
    if (socket->bytesAvailable() > 0)
        readRequests(socket);
}

// Takes at most one request per call, then picks the way to answer it: stall wins over hold, and
// hold over delay. Requests left in the buffer are picked up by finishResponse().
void TestServerWorker::readRequests(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    // A call scheduled by finishResponse() can run after the connection closed but before its
    // socket is deleted.
    if (it == m_connections.end())
        return;
    it->buffer += socket->readAll();
    if (it->busy)
        return;
    TestServer::Request request;
    bool bad = false;
    if (!takeRequest(it->buffer, &request, &bad)) {
        // Without the bad flag the request is just incomplete, and the next readyRead tries again.
        // A bad one is refused without being recorded, counted or signalled.
        if (bad) {
            socket->write(
                "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        }
        return;
    }
    // Counted before it is recorded, so a test that finds the request in requests() does not read
    // an active count that still lacks it.
    setBusy(*it, true);
    request.receivedAt = QDateTime::currentMSecsSinceEpoch();
    {
        // The lock has to end before responseFor(), which takes the same mutex.
        QMutexLocker locker(&m_state->mutex);
        m_state->requests.append(request);
    }
    Q_EMIT requestReceived();
    TestServer::Response response = responseFor(request);
    // The connection stays busy, so later requests on it pile up in the buffer until it closes.
    if (response.stall)
        return;
    if (response.hold) {
        m_held.append({QPointer<QTcpSocket>(socket), request, response});
        return;
    }
    if (response.delayMs > 0) {
        QPointer<QTcpSocket> guard(socket);
        // With the socket as context, the timer is dropped if the socket is deleted first.
        QTimer::singleShot(response.delayMs, socket, [this, guard, request, response] {
            if (guard)
                answer(guard, request, response);
        });
        return;
    }
    answer(socket, request, response);
}

int TestServerWorker::releaseHeld()
{
    // The list is swapped out first, so a request held from here on waits for the next call. The
    // answers are written without their delayMs.
    const QList<Held> held = std::exchange(m_held, {});
    int answered = 0;
    for (const Held &h : held) {
        if (!h.socket)
            continue;
        answer(h.socket, h.request, h.response);
        ++answered;
    }
    return answered;
}

// Takes one complete request off the front of the buffer. A request whose body length is not
// given by "Content-Length" (chunked uploads) is refused as bad.
bool TestServerWorker::takeRequest(QByteArray &buffer, TestServer::Request *request, bool *bad)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // Method, target and version; the version itself is not checked.
    if (requestLine.size() != 3) {
        *bad = true;
        return false;
    }
    TestServer::Request r;
    r.method = requestLine.at(0);
    r.target = requestLine.at(1);
    // Cuts at the first "?": "/a?b=1?c" gives the path "/a" and the query "b=1?c".
    const qsizetype question = r.target.indexOf('?');
    r.path = question < 0 ? r.target : r.target.left(question);
    r.query = question < 0 ? QByteArray() : r.target.mid(question + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or with nothing before it, is skipped rather than making the
        // request bad.
        if (colon <= 0)
            continue;
        r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    if (r.header("Transfer-Encoding").toLower().contains("chunked")) {
        *bad = true;
        return false;
    }
    // A missing or unreadable length converts to 0, so the request then ends at the blank line.
    const qint64 length = r.header("Content-Length").toLongLong();
    // The 4 is the blank-line mark. With end 100 and length 20 the request needs 124 bytes; until
    // they are there the buffer stays untouched and is parsed afresh next time.
    if (buffer.size() < end + 4 + length)
        return false;
    r.body = buffer.mid(end + 4, length);
    buffer.remove(0, end + 4 + length);
    *request = r;
    return true;
}

// Called once when the request arrives, so changing the responses later does not affect one
// already held or delayed. A queued response is used up, a route stays.
TestServer::Response TestServerWorker::responseFor(const TestServer::Request &request)
{
    QMutexLocker locker(&m_state->mutex);
    auto queue = m_state->queued.find(request.path);
    if (queue != m_state->queued.end() && !queue->isEmpty())
        return queue->takeFirst();
    return m_state->routes.value(request.path, TestServer::echoed());
}

// Builds the body first, then the head that depends on its size, then hands over to writeBody() or
// writeFiller(). The response is a copy because its fields are adjusted on the way.
void TestServerWorker::answer(
    QTcpSocket *socket, const TestServer::Request &request, TestServer::Response response)
{
    QByteArray body = response.echo
        ? QJsonDocument(echoObject(request)).toJson(QJsonDocument::Compact)
        : response.body;
    if (response.echo && response.contentType.isEmpty())
        response.contentType = "application/json";
    TestServer::HeaderList extra = response.headers;
    int status = response.status;
    if (response.ranges) {
        extra.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
        qint64 first = 0, last = 0;
        bool satisfiable = false;
        const qint64 size = body.size();
        if (request.hasHeader("Range")
            && parseRange(request.header("Range"), size, &first, &last, &satisfiable)) {
            if (satisfiable) {
                // Replaces the configured status. "bytes=2-5" of 10 bytes gives "bytes 2-5/10" and
                // a 4-byte body, and Content-Length follows from that slice.
                status = 206;
                const QByteArray range = "bytes " + QByteArray::number(first) + '-'
                    + QByteArray::number(last) + '/' + QByteArray::number(size);
                extra.append(qMakePair(QByteArray("Content-Range"), range));
                body = body.mid(first, last - first + 1);
            } else {
                status = 416;
                const QByteArray range = "bytes */" + QByteArray::number(size);
                extra.append(qMakePair(QByteArray("Content-Range"), range));
                body.clear();
            }
        }
    }
    if (response.headerFlood) {
        socket->write("HTTP/1.1 200 OK\r\n");
        // Each line is 10 + 54 + 2 = 66 bytes, so one piece is 67584 bytes. The blank line that
        // would end the headers is not sent.
        static const QByteArray lines
            = QByteArray("X-Filler: " + QByteArray(54, 'x') + "\r\n").repeated(1024);
        writeFiller(socket, -1, true, lines);
        return;
    }
    const bool noBody = status == 204 || status == 304 || request.method == "HEAD";
    if (response.chunkFlood) {
        response.contentLength = false;
        extra.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked")));
    }
    if (response.endless)
        response.contentLength = false;
    // Without a length the client recognises the end of the body by the connection closing. This
    // has to come after the flood and endless cases above, which clear contentLength.
    const bool close = !response.contentLength || response.dropAfter >= 0
        || request.header("Connection").toLower() == "close";

    QByteArray reason = response.reason.isEmpty() ? reasonPhrase(status) : response.reason;
    reason.replace("{target}", request.target);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    if (!response.contentType.isEmpty())
        head += "Content-Type: " + response.contentType + "\r\n";
    // A size of 0 counts as filler too: it sends "Content-Length: 0" and finishes at once.
    const bool filler = response.fillerSize >= 0 || response.endless;
    if (response.contentLength && status != 204 && status != 304)
        head += "Content-Length: " + QByteArray::number(filler ? response.fillerSize : body.size())
            + "\r\n";
    for (const auto &header : extra)
        head += header.first + ": " + header.second + "\r\n";
    if (close)
        head += "Connection: close\r\n";
    head += "\r\n";
    socket->write(head);
    // Cleared after the head is built, so a HEAD request still gets the Content-Length that a GET
    // would.
    if (noBody)
        body.clear();
    if (response.chunkFlood && !noBody) {
        // A complete 1-byte chunk takes 6 bytes, so a piece is 49152 bytes and ends on a chunk
        // boundary. The zero-size chunk that ends a chunked body is not sent.
        static const QByteArray chunks = QByteArray("1\r\nx\r\n").repeated(8 * 1024);
        writeFiller(socket, -1, true, chunks);
        return;
    }
    if (filler && !noBody) {
        static const QByteArray piece(64 * 1024, 'x');
        writeFiller(socket, response.endless ? -1 : response.fillerSize, close, piece);
        return;
    }
    writeBody(socket, body, 0, response, close);
}

// Writes a few pieces, then returns and resumes itself once the socket reports progress. For
// 150000 bytes in 65536-byte pieces it writes 65536, 65536 and 18928. A negative left is not
// reduced, so it runs until the connection closes.
void TestServerWorker::writeFiller(
    QPointer<QTcpSocket> socket, qint64 left, bool close, const QByteArray &piece)
{
    // A TLS socket encrypts at once: what waits is in its encrypted buffer.
    auto *tls = qobject_cast<QSslSocket *>(socket.data());
    const auto pending = [socket, tls] {
        return socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
    };
    // A few pieces per turn of the event loop, a few in flight at most: the client's reading
    // paces the server, and a closed connection cannot keep the thread busy.
    for (int turn = 0; turn < 4 && socket && left != 0 && pending() < 4 * piece.size(); ++turn) {
        const qint64 size = left < 0 ? piece.size() : qMin<qint64>(left, piece.size());
        // Nothing to tidy up here: the disconnected handler clears the busy mark.
        if (socket->state() != QAbstractSocket::ConnectedState
            || socket->write(piece.constData(), size) < 0)
            return;
        if (left > 0)
            left -= size;
    }
    if (!socket)
        return;
    // All bytes are handed to the socket, though not necessarily sent; disconnectFromHost() still
    // waits for them.
    if (left == 0) {
        finishResponse(socket, close);
        return;
    }
    if (pending() == 0) {
        // Nothing in flight, so no write will be reported: go on in the next turn.
        QTimer::singleShot(1, socket, [=, this] { writeFiller(socket, left, close, piece); });
        return;
    }
    // Shared because the callback is made before the connections it has to undo. A TLS socket has
    // two signals that can resume the writing, and whichever comes first removes both; otherwise
    // each turn would start further ones.
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    const auto next = [=, this] {
        for (const QMetaObject::Connection &connection : std::as_const(*connections))
            disconnect(connection);
        writeFiller(socket, left, close, piece);
    };
    connections->append(connect(socket, &QTcpSocket::bytesWritten, this, next));
    if (tls)
        connections->append(connect(tls, &QSslSocket::encryptedBytesWritten, this, next));
}

// Writes from offset to the end or the cut, in one go or as one piece per timer call. With 10
// bytes and chunkSize 4 the pieces are 0-4, 4-8 and 8-10, with chunkDelayMs between them.
void TestServerWorker::writeBody(QPointer<QTcpSocket> socket, QByteArray body, qint64 offset,
    TestServer::Response response, bool close)
{
    if (!socket)
        return;
    qint64 end = body.size();
    // dropAfter wins when both are set. Content-Length still names the full size, so the client
    // can tell that the body is short.
    const qint64 cut = response.dropAfter >= 0 ? response.dropAfter : response.stallAfter;
    if (cut >= 0)
        end = qMin(end, cut);
    const bool throttled = response.chunkSize > 0 && response.chunkDelayMs > 0;
    const qint64 next = throttled ? qMin(end, offset + response.chunkSize) : end;
    if (next > offset)
        socket->write(body.constData() + offset, next - offset);
    if (next < end) {
        QTimer::singleShot(response.chunkDelayMs, socket,
            [=, this] { writeBody(socket, body, next, response, close); });
        return;
    }
    if (response.dropAfter >= 0) {
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    // A stall point at or past the end holds nothing back, and the answer finishes normally.
    if (response.stallAfter >= 0 && response.stallAfter < body.size())
        return; // hold the connection without finishing the body
    finishResponse(socket, close);
}

void TestServerWorker::finishResponse(QTcpSocket *socket, bool close)
{
    if (close) {
        // The connection stays busy until the disconnected handler runs, so no further request on
        // it is taken.
        socket->disconnectFromHost();
        return;
    }
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    setBusy(*it, false);
    // No new readyRead announces bytes already buffered. Going through the event loop also avoids
    // recursion when many short requests are waiting.
    if (!it->buffer.isEmpty()) // a request that came while this one was answered
        QTimer::singleShot(0, socket, [this, socket] { readRequests(socket); });
}

TestServer::Response TestServer::json(const QByteArray &json, int status)
{
    Response response;
    response.status = status;
    response.contentType = "application/json";
    response.body = json;
    return response;
}

TestServer::Response TestServer::text(const QByteArray &text, int status)
{
    Response response;
    response.status = status;
    response.contentType = "text/plain";
    response.body = text;
    return response;
}

TestServer::Response TestServer::echoed(int status)
{
    Response response;
    response.status = status;
    response.echo = true;
    return response;
}

TestServer::Response TestServer::resource(const QByteArray &data, const QByteArray &contentType)
{
    Response response;
    response.contentType
        = contentType.isEmpty() ? QByteArray("application/octet-stream") : contentType;
    response.body = data;
    response.ranges = true;
    return response;
}

TestServer::Response TestServer::stalled()
{
    Response response;
    response.stall = true;
    return response;
}

// Keeps all other fields, so any kind of response can be held, except that stall still takes
// precedence.
TestServer::Response TestServer::held(const Response &response)
{
    Response copy = response;
    copy.hold = true;
    return copy;
}

TestServer::Response TestServer::huge(qint64 size, const QByteArray &contentType, int status)
{
    Response response;
    response.status = status;
    response.contentType = contentType;
    response.fillerSize = size;
    return response;
}

TestServer::Response TestServer::endless(const QByteArray &contentType)
{
    Response response;
    response.contentType = contentType;
    response.endless = true;
    return response;
}

TestServer::Response TestServer::headerFlood()
{
    Response response;
    response.headerFlood = true;
    return response;
}

TestServer::Response TestServer::chunkFlood(const QByteArray &contentType)
{
    Response response;
    response.contentType = contentType;
    response.chunkFlood = true;
    return response;
}

TestServer::Response TestServer::redirect(const QUrl &location, int status)
{
    // The Location goes out percent-encoded, as header lines are written as raw bytes.
    Response response = text("moved", status);
    response.headers.append(qMakePair(QByteArray("Location"), location.toEncoded()));
    return response;
}

// The state exists from here on, which is what allows responses to be set before start().
TestServer::TestServer(QObject *parent)
    : QObject(parent), m_state(std::make_shared<TestServerState>())
{ }

TestServer::~TestServer()
{
    stop();
}

bool TestServer::start()
{
    return startWith(false, QSslCertificate(), QSslKey(), {});
}

bool TestServer::startOn(const QString &address, quint16 port)
{
    return startWith(false, QSslCertificate(), QSslKey(), {}, QHostAddress(address), port);
}

bool TestServer::startTls(
    const QSslCertificate &certificate, const QSslKey &key, const QList<QSslCertificate> &chain)
{
    // Returns before startWith(), so a server that is already running keeps running.
    if (!QSslSocket::supportsSsl()) {
        qWarning("[TestServer] no TLS backend");
        return false;
    }
    return startWith(true, certificate, key, chain);
}

// Replaces any running server with a new worker on the same state. The signal is connected before
// the thread starts, so no request goes unannounced; being queued, it arrives once the receiving
// thread runs its event loop.
bool TestServer::startWith(bool tls, const QSslCertificate &certificate, const QSslKey &key,
    const QList<QSslCertificate> &chain, const QHostAddress &address, quint16 listenPort)
{
    stop();
    m_worker = new TestServerWorker(m_state);
    connect(m_worker, &TestServerWorker::requestReceived, this, &TestServer::requestReceived,
        Qt::QueuedConnection);
    // The lambda refers to this call's arguments and its result becomes the port, so listen() has
    // to be over before startWorkerThread() returns.
    m_port = startWorkerThread(
        &m_thread, m_worker, QStringLiteral("TestServer"), [&, worker = m_worker] {
            return worker->listen(tls, certificate, key, chain, address, listenPort);
        });
    m_tls = tls;
    // The thread and worker exist even though listening failed, so they are taken down again.
    if (m_port == 0) {
        stop();
        return false;
    }
    return true;
}

void TestServer::stop()
{
    // A null thread means not running, which makes repeated stops and the one in the destructor
    // harmless.
    if (!m_thread)
        return;
    // close() is handed over as a callback because the sockets and the server belong to the
    // worker's thread.
    stopWorkerThread(m_thread, m_worker, [worker = m_worker] { worker->close(); });
    m_worker = nullptr;
    m_thread = nullptr;
    m_port = 0;
}

bool TestServer::isListening() const
{
    return m_port != 0;
}

quint16 TestServer::port() const
{
    return m_port;
}

QUrl TestServer::url(const QString &pathAndQuery, const QString &host) const
{
    const QString scheme = m_tls ? QStringLiteral("https") : QStringLiteral("http");
    const QString name = host.isEmpty() ? QStringLiteral("127.0.0.1") : host;
    // The port follows the host after a colon, so an IPv6 host has to be given with its brackets.
    // Before a successful start the port in the URL is 0.
    return QUrl(scheme + QStringLiteral("://") + name + QLatin1Char(':') + QString::number(m_port)
        + pathAndQuery);
}

void TestServer::setResponse(const QString &path, const Response &response)
{
    QMutexLocker locker(&m_state->mutex);
    // Looked up with the path exactly as it came on the request line, so one with escapes has to
    // be set in its encoded form, such as "/a%20b".
    m_state->routes.insert(path.toUtf8(), response);
}

void TestServer::queueResponse(const QString &path, const Response &response)
{
    QMutexLocker locker(&m_state->mutex);
    m_state->queued[path.toUtf8()].append(response);
}

void TestServer::clearResponses()
{
    QMutexLocker locker(&m_state->mutex);
    m_state->routes.clear();
    m_state->queued.clear();
}

int TestServer::releaseHeld()
{
    if (!m_thread)
        return 0;
    // Atomic: Qt's blocking call orders the server thread's store with this thread's load out
    // of ThreadSanitizer's sight.
    std::atomic<int> answered{0};
    TestServerWorker *worker = m_worker;
    // Blocks until the server's thread has run the lambda, which keeps the reference to the local
    // valid. Called from that thread itself it would deadlock.
    QMetaObject::invokeMethod(
        worker, [&answered, worker] { answered = worker->releaseHeld(); },
        Qt::BlockingQueuedConnection);
    return answered.load();
}

QList<TestServer::Request> TestServer::requests() const
{
    // The list is copied under the lock, so the caller can go through it while more requests
    // arrive.
    QMutexLocker locker(&m_state->mutex);
    return m_state->requests;
}

int TestServer::requestCount() const
{
    QMutexLocker locker(&m_state->mutex);
    return int(m_state->requests.size());
}

int TestServer::activeRequests() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->active;
}

int TestServer::peakActiveRequests() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->peak;
}

void TestServer::resetPeakActiveRequests()
{
    QMutexLocker locker(&m_state->mutex);
    // Starting from 0 would leave out requests still being answered until the next one arrives.
    m_state->peak = m_state->active;
}

TestServer::Request TestServer::lastRequest() const
{
    QMutexLocker locker(&m_state->mutex);
    // constLast() requires a non-empty list.
    return m_state->requests.isEmpty() ? Request() : m_state->requests.constLast();
}

void TestServer::clearRequests()
{
    QMutexLocker locker(&m_state->mutex);
    // The active and peak counts and any held answers stay as they are.
    m_state->requests.clear();
}

#include "testserver.moc"
