#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>

#include <memory>

class TestServerWorker;
struct TestServerState;
class QThread;

/*
 * An HTTP/1.1 server on 127.0.0.1 for tests, plain or over TLS, on a port of its own.
 *
 * It runs on a thread of its own, so a test may block its main thread (a synchronous call into
 * another thread, a QSignalSpy wait) while requests are being answered. Every request is
 * recorded whole (request line, headers, body) and answered by the response set for its path;
 * a path without one gets an echo: 200 with a JSON object describing the request.
 *
 * Responses may be set before start(); they and the recorded requests outlive stop(). All
 * methods are for the thread that made the server.
 */
class TestServer : public QObject
{
    Q_OBJECT

public:
    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    struct Request
    {
        QByteArray method;
        QByteArray target; // as on the request line: path and query, still percent-encoded
        QByteArray path; // target before "?"
        QByteArray query; // target after "?", empty without one
        HeaderList headers; // in the order received
        QByteArray body;
        qint64 receivedAt = 0; // ms since the epoch when the request was complete

        // The value of the first header of that name (compared case-insensitively).
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
    };

    struct Response
    {
        int status = 200;
        // Empty: the standard phrase of the status. Every "{target}" is replaced by the request
        // target, as a server that echoes it ("Cannot GET {target}").
        QByteArray reason;
        QByteArray contentType; // sent as "Content-Type" when not empty
        HeaderList headers; // further headers, sent as given
        QByteArray body;
        // The body becomes a JSON object describing the request (method, target, path, query,
        // headers with lower-case names, body as UTF-8 text).
        bool echo = false;
        // The body is a resource: a "Range: bytes=..." request gets 206 with its slice and
        // "Content-Range", or 416 with "bytes */<size>" when it starts past the end.
        bool ranges = false;
        // Without it no "Content-Length" is sent; the body ends when the connection closes.
        bool contentLength = true;
        int delayMs = 0; // wait before answering
        bool stall = false; // never answer; the connection stays open
        bool hold = false; // answer only when the test calls releaseHeld()
        qint64 stallAfter = -1; // send the headers and this many body bytes, then hold the line
        qint64 dropAfter = -1; // send the headers and this many body bytes, then disconnect
        int chunkSize = 0; // with chunkDelayMs: write the body in pieces of this size ...
        int chunkDelayMs = 0; // ... this many ms apart
        // A body of this many filler bytes, made as the client reads and never held whole (the
        // body field is not sent); -1: none.
        qint64 fillerSize = -1;
        bool endless = false; // filler bytes for as long as the client reads; no "Content-Length"
        // Header lines after the status line for as long as the client reads; no body.
        bool headerFlood = false;
        // A chunked body of 1-byte chunks for as long as the client reads.
        bool chunkFlood = false;
    };

    static Response json(const QByteArray &json, int status = 200);
    static Response text(const QByteArray &text, int status = 200);
    static Response echoed(int status = 200);
    static Response resource(const QByteArray &data, const QByteArray &contentType = {});
    static Response stalled();
    // The response, given only once releaseHeld() is called: a late answer whose lateness the
    // test decides rather than a clock.
    static Response held(const Response &response);
    // A body of `size` filler bytes ('x'), made as the client reads, never held whole.
    static Response huge(
        qint64 size, const QByteArray &contentType = "application/json", int status = 200);
    // A body that never ends.
    static Response endless(const QByteArray &contentType = "application/octet-stream");
    // The status line, then header lines without end, made as the client reads.
    static Response headerFlood();
    // Headers, then a chunked body of 1-byte chunks without end, made as the client reads.
    static Response chunkFlood(const QByteArray &contentType = "application/json");
    // A redirect to the location, with a small body.
    static Response redirect(const QUrl &location, int status = 302);

    explicit TestServer(QObject *parent = nullptr);
    ~TestServer() override;

    // Listens on 127.0.0.1 on a free port.
    bool start();
    // Listens on that loopback address and port (0: a free one); url() then needs the address as
    // its host.
    bool startOn(const QString &address, quint16 port);
    // The same over TLS with the given server certificate, its key and the chain above it.
    bool startTls(const QSslCertificate &certificate, const QSslKey &key,
        const QList<QSslCertificate> &chain = {});
    void stop();

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" or "https://..." followed by pathAndQuery (which starts with "/").
    // With a host, that name is put in the URL in place of 127.0.0.1.
    QUrl url(const QString &pathAndQuery = QStringLiteral("/"), const QString &host = {}) const;

    // The response for every request to that path (the target without its query).
    void setResponse(const QString &path, const Response &response);
    // A response for the next request to that path only; queued ones are used first, in order.
    void queueResponse(const QString &path, const Response &response);
    void clearResponses();
    // Answers the requests held so far, in the order they came; returns how many.
    int releaseHeld();

    QList<Request> requests() const;
    int requestCount() const;
    // The last request received; an empty one when none came.
    Request lastRequest() const;
    void clearRequests();

    // Requests from their arrival to the end of their answer (a held or dropped answer ends when
    // its connection closes): how many now, and the most at once since start or the last reset.
    int activeRequests() const;
    int peakActiveRequests() const;
    // The peak starts again from the requests active now.
    void resetPeakActiveRequests();

Q_SIGNALS:
    // A request was received completely (emitted before it is answered).
    void requestReceived();

private:
    bool startWith(bool tls, const QSslCertificate &certificate, const QSslKey &key,
        const QList<QSslCertificate> &chain,
        const QHostAddress &address = QHostAddress(QHostAddress::LocalHost), quint16 port = 0);

    std::shared_ptr<TestServerState> const m_state;
    QThread *m_thread = nullptr;
    TestServerWorker *m_worker = nullptr;
    bool m_tls = false;
    quint16 m_port = 0;
};

Q_DECLARE_METATYPE(TestServer::Request)
Q_DECLARE_METATYPE(TestServer::Response)
