#pragma once

#include "torvel_export.h"

#include <QByteArray>
#include <QEnableSharedFromThis>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QObject;
class XNetworkCallPrivate;

/*
 * One HTTP request (URL, method, headers, options, body), carried out on the network thread of
 * XNetworkContext, retried on transient network failures, and reported once, in the owner
 * object's thread, as a result code, a message and the payload.
 *
 * Result codes: 0 for HTTP status 200 only; -(1000 + status) for any other status (the body is
 * still delivered); -1000 for a reply with neither error nor status; -1 to -899 for the negated
 * QNetworkReply::NetworkError; -901 (JSON form only) for a body that is not a JSON object when
 * the code was 0; -902 for a reply larger than maxReplySize() (reading stops at the bound, no
 * body is delivered, no retry follows); -999 for a local failure (bad method, nothing to send, a
 * call that is not owned by a QSharedPointer).
 *
 * The message of a reply is the server's reason phrase, or Qt's error text, as
 * XLogger::failureText() gives it: no link, no query value, escaped and cut.
 *
 * Every call has a deadline for the whole exchange, retries included (deadline(), from the first
 * execute()): a server that answers too slowly, even one byte at a time, ends the call with the
 * time-out code -4 and no retry follows.
 *
 * Redirects are followed only within the origin of the request (scheme, host and port): the
 * headers a call sets (tokens, signatures, keys) never reach another host. A redirect elsewhere
 * ends the attempt with the redirect's own status (-1301, -1302, ...).
 *
 * Make calls with QSharedPointer<XNetworkCall>::create(...); the call keeps itself alive until
 * its result has been delivered, so the creator may drop its pointer after execute(). No result
 * is delivered once the owner is gone; a call made with a null owner never delivers one.
 *
 * Configure from the creating thread before execute(); execute() and abort() may be called from
 * any thread. The owner may live and die in any thread: its destruction is seen under a lock and
 * results reach it as queued events, which Qt drops when it is gone.
 */
class TORVEL_EXPORT XNetworkCall : public QEnableSharedFromThis<XNetworkCall>
{
public:
    // The result codes that are no network error or HTTP status (see above).
    enum Error {
        ErrorNotJsonObject = -901, // JSON form only: the body of a 0 result is no JSON object
        ErrorReplyTooLarge = -902, // the reply is larger than maxReplySize()
        ErrorLocal = -999, // bad method, nothing to send, a call without a shared pointer
        ErrorNoStatus = -1000, // a reply with neither an error nor an HTTP status
    };

    // Ample for the JSON answers of the services; files go through XFileDownload.
    static constexpr qint64 DefaultMaxReplySize = 4 * 1024 * 1024;
    // Enough for a small answer over a poor line; a file goes through XFileDownload.
    static constexpr qint64 DefaultDeadlineMs = 60000;

    using BodyCallback = std::function<void(int, QString, QByteArray)>;
    using JsonCallback = std::function<void(int, QString, QJsonObject)>;
    using StatusCallback = std::function<void(int, QString)>;

    // method is one of "GET", "DELETE", "POST", "PUT" (case-sensitive).
    XNetworkCall(const QUrl &url, const QString &method, QObject *owner);
    XNetworkCall(const QUrl &url, QObject *owner);
    virtual ~XNetworkCall();

    XNetworkCall(const XNetworkCall &) = delete;
    XNetworkCall &operator=(const XNetworkCall &) = delete;

    // Network thread, at the start of every attempt, with a fresh request without URL. The
    // default applies the headers set so far and returns null: the call then sends the request
    // itself. An override may send its own request through the manager and return the reply.
    virtual QNetworkReply *onNetworkRequest(
        QNetworkAccessManager *manager, QNetworkRequest *request);
    // Owner's thread, JSON form only, when the body is a JSON object (whatever the code). It
    // must call the callback once; the default passes the values on unchanged.
    virtual void onJsonResponse(
        int code, const QString &message, const QJsonObject &json, JsonCallback callback);

    void setOwner(QObject *owner);
    void setMaxRetries(int maxRetries);
    // The largest reply body taken, in bytes (DefaultMaxReplySize unless set); a reply that
    // announces or sends more ends as ErrorReplyTooLarge.
    void setMaxReplySize(qint64 bytes);
    // The time the call may take from its first execute() to its result, retries included, in
    // ms (defaultDeadline() unless set; 0 or less: none).
    void setDeadline(qint64 ms);
    // Options are the query of a GET or DELETE, and the body or the query of a POST or PUT.
    void setOption(const QString &key, const QJsonValue &value);
    void setOptions(const QJsonObject &options);
    void setContentType(const QString &contentType);
    void setContentData(const QByteArray &data);
    // A name set again keeps its first position and takes the new value.
    void setHeader(const QString &name, const QString &value);

    QUrl url() const;
    QString method() const;
    QObject *owner() const;
    int maxRetries() const;
    qint64 maxReplySize() const;
    qint64 deadline() const;
    // Retries decided so far, never reset. Any thread.
    int retryCount() const;
    QJsonObject options() const;
    QString contentType() const;
    QByteArray contentData() const;
    QString header(const QString &name) const;
    // Header names in the order they were first set.
    QStringList headerNames() const;

    void execute(BodyCallback callback);
    // The body parsed as a JSON object.
    void execute(JsonCallback callback);
    // The body dropped.
    void execute(StatusCallback callback);
    // No callback; a failure is logged.
    void execute();

    // Stops the attempt under way; no retry follows. Any thread (it acts on the network thread).
    void abort();

    // One attempt; network thread.
    void send(BodyCallback callback);

    // The URL's own query followed by the options, sorted by key, every key and value
    // percent-encoded except unreserved characters (so "+", "/", ":" and "&" stay data).
    QUrlQuery makeQuery(const QUrl &url) const;
    // The URL with the options in its query: every value a request carries (in its query or its
    // body), which a server's text may echo and a failure text masks.
    QUrl requestUrl() const;
    // The URL, content type and body of a POST or PUT; false when there is nothing to send.
    bool makeContentData(QUrl &url, QString &contentType, QByteArray &data) const;
    // The start of a body for a log line: at most maxChars characters of its text, and its size
    // in bytes when it was cut (XLogger::excerptUtf8).
    static QString bodyExcerpt(const QByteArray &body, int maxChars = 300);
    // The verbose log of a body; values that may be secrets are masked.
    void dumpContent(const QString &tag, const QString &contentType, const QByteArray &data) const;

    // 1 to 899 for the codes -1 to -899, else 0.
    static int toNetworkError(int code);
    // The status of a code below -1000, else 0.
    static int toHttpStatus(int code);
    static bool isVerbose();
    static void setVerbose(bool verbose);
    // The pause before a retry: minimumMs plus a random part below spreadMs (1000 and 1000 by
    // default). Tests shorten it.
    static void setRetryDelay(qint64 minimumMs, qint64 spreadMs);
    // The deadline of calls made from now on (DefaultDeadlineMs at first). Tests shorten it.
    static void setDefaultDeadline(qint64 ms);
    static qint64 defaultDeadline();

private:
    BodyCallback retryWrapper(BodyCallback callback);
    void handleReply(QNetworkReply *reply, const BodyCallback &callback);
    void deliver(
        const BodyCallback &callback, int code, const QString &message, const QByteArray &body);
    // Network thread: ends the call as timed out.
    void deliverExpired(const BodyCallback &callback);
    void expire();

    std::unique_ptr<XNetworkCallPrivate> const d;
};
