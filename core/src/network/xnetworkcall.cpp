#include "xnetworkcall.h"

#include "xdispatch.h"
#include "xenvironment.h"
#include "xlogger.h"
#include "xnetworkcontext.h"
#include "xs.h"
#include "xtsan.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <limits>

namespace {

std::atomic<bool> verbose{false};
std::atomic<qint64> retryMinimumMs{1000};
std::atomic<qint64> retrySpreadMs{1000};
std::atomic<qint64> defaultDeadlineMs{XNetworkCall::DefaultDeadlineMs};

qint64 steadyNow()
{
    return QDeadlineTimer::current().deadline();
}

const QString Masked = QStringLiteral("***");
const QString ExpiredMessage = QStringLiteral("network call deadline passed");

} // namespace

// The owner as the network thread may reach it. A QPointer only guards objects destroyed on the
// reading thread; here the owner's own destruction clears the pointer under the mutex, and the
// result is posted while the mutex is held, so Qt drops it if the owner dies before it arrives.
class XNetworkCallOwner
{
public:
    static std::shared_ptr<XNetworkCallOwner> make(QObject *object)
    {
        auto owner = std::make_shared<XNetworkCallOwner>();
        owner->object = object;
        if (object) {
            const std::weak_ptr<XNetworkCallOwner> weak = owner;
            owner->connection = QObject::connect(object, &QObject::destroyed, [weak] {
                if (const std::shared_ptr<XNetworkCallOwner> o = weak.lock())
                    o->onDestroyed();
            });
        }
        return owner;
    }

    ~XNetworkCallOwner()
    {
        // Often on the network thread: Qt reads the owner (its meta-object) under the owner's
        // connection lock, which the owner's destruction takes as well.
        X_TSAN_IGNORE_READS_BEGIN();
        QObject::disconnect(connection);
        X_TSAN_IGNORE_READS_END();
    }

    bool isAlive()
    {
        QMutexLocker lock(&mutex);
        return object != nullptr;
    }

    QObject *data()
    {
        QMutexLocker lock(&mutex);
        return object;
    }

    // Called once, when the call starts: the owner's death aborts it.
    void setCall(const QWeakPointer<XNetworkCall> &value)
    {
        QMutexLocker lock(&mutex);
        call = value;
    }

    // Runs the function in the owner's thread: at once when called there, else queued to the
    // owner. False when the owner is gone.
    bool runInOwnerThread(std::function<void()> function)
    {
        QMutexLocker lock(&mutex);
        if (!object)
            return false;
        if (object->thread() != QThread::currentThread()) {
            QMetaObject::invokeMethod(object, std::move(function), Qt::QueuedConnection);
            return true;
        }
        lock.unlock();
        function();
        return true;
    }

private:
    void onDestroyed()
    {
        QWeakPointer<XNetworkCall> weak;
        {
            QMutexLocker lock(&mutex);
            object = nullptr;
            weak.swap(call);
        }
        if (const QSharedPointer<XNetworkCall> c = weak.toStrongRef())
            c->abort();
    }

    QMutex mutex;
    QObject *object = nullptr;
    QWeakPointer<XNetworkCall> call;
    QMetaObject::Connection connection;
};

namespace {

// Hands a result to the owner's thread; nothing when the owner is gone.
void deliverTo(const std::shared_ptr<XNetworkCallOwner> &owner, const QUrl &url,
    const XNetworkCall::BodyCallback &callback, int code, const QString &message,
    const QByteArray &body)
{
    const bool delivered = owner->runInOwnerThread([callback, code, message, body] {
        if (callback)
            callback(code, message, body);
    });
    if (!delivered) {
        qInfo().noquote() << "[SKIP] network call" << XLogger::excerptUrl(url)
                          << "has been cancelled due to owner destruction";
    }
}

// String values become "***", recursively; the shape and the other values stay readable.
QJsonValue maskJson(const QJsonValue &value)
{
    if (value.isString())
        return Masked;
    if (value.isArray()) {
        QJsonArray array;
        const QJsonArray source = value.toArray();
        for (const QJsonValue &item : source)
            array.append(maskJson(item));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object;
        const QJsonObject source = value.toObject();
        for (auto it = source.constBegin(); it != source.constEnd(); ++it)
            object.insert(it.key(), maskJson(it.value()));
        return object;
    }
    return value;
}

QString maskQuery(const QString &query)
{
    QStringList items;
    const QStringList pairs = query.split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString &pair : pairs)
        items.append(pair.section(QLatin1Char('='), 0, 0) + QLatin1Char('=') + Masked);
    return items.join(QLatin1Char('&'));
}

bool isExactly(const QString &text, QLatin1String value)
{
    return text.compare(value, Qt::CaseSensitive) == 0;
}

} // namespace

class XNetworkCallPrivate
{
public:
    QUrl url;
    QString method;
    QString contentType;
    QHash<QString, QString> headers;
    QStringList headerNames;
    QJsonObject options;
    QByteArray contentData;
    std::shared_ptr<XNetworkCallOwner> owner;
    QPointer<QNetworkReply> reply; // network thread only
    // Counted in the owner's thread, read from any.
    std::atomic<int> retryCount{0};
    int maxRetries = 3;
    qint64 maxReplySize = XNetworkCall::DefaultMaxReplySize;
    std::atomic<bool> aborted{false};
    bool tooLarge = false; // network thread only: the attempt under way passed maxReplySize
    QByteArray body; // network thread only: what the attempt under way has read
    qint64 deadlineMs = defaultDeadlineMs.load();
    // The steady-clock time at which the call ends, set by the first execute(); 0 before.
    std::atomic<qint64> expiresAt{0};
    std::atomic<bool> expired{false}; // the deadline ended the call
};

XNetworkCall::XNetworkCall(const QUrl &url, const QString &method, QObject *owner)
    : d(new XNetworkCallPrivate)
{
    d->url = url;
    d->method = method;
    d->owner = XNetworkCallOwner::make(owner);
}

XNetworkCall::XNetworkCall(const QUrl &url, QObject *owner)
    : XNetworkCall(url, QStringLiteral("GET"), owner)
{ }

XNetworkCall::~XNetworkCall() = default;

QNetworkReply *XNetworkCall::onNetworkRequest(
    QNetworkAccessManager *manager, QNetworkRequest *request)
{
    Q_UNUSED(manager)
    for (const QString &name : std::as_const(d->headerNames))
        request->setRawHeader(name.toUtf8(), d->headers.value(name).toUtf8());
    return nullptr;
}

void XNetworkCall::onJsonResponse(
    int code, const QString &message, const QJsonObject &json, JsonCallback callback)
{
    callback(code, message, json);
}

void XNetworkCall::setOwner(QObject *owner)
{
    d->owner = XNetworkCallOwner::make(owner);
}

void XNetworkCall::setMaxRetries(int maxRetries)
{
    d->maxRetries = maxRetries;
}

void XNetworkCall::setMaxReplySize(qint64 bytes)
{
    d->maxReplySize = bytes;
}

void XNetworkCall::setDeadline(qint64 ms)
{
    d->deadlineMs = ms;
}

qint64 XNetworkCall::deadline() const
{
    return d->deadlineMs;
}

void XNetworkCall::setOption(const QString &key, const QJsonValue &value)
{
    d->options.insert(key, value);
}

void XNetworkCall::setOptions(const QJsonObject &options)
{
    d->options = options;
}

void XNetworkCall::setContentType(const QString &contentType)
{
    d->contentType = contentType;
}

void XNetworkCall::setContentData(const QByteArray &data)
{
    d->contentData = data;
}

void XNetworkCall::setHeader(const QString &name, const QString &value)
{
    if (!d->headers.contains(name))
        d->headerNames.append(name);
    d->headers.insert(name, value);
}

QUrl XNetworkCall::url() const
{
    return d->url;
}

QString XNetworkCall::method() const
{
    return d->method;
}

QObject *XNetworkCall::owner() const
{
    return d->owner->data();
}

int XNetworkCall::maxRetries() const
{
    return d->maxRetries;
}

int XNetworkCall::retryCount() const
{
    return d->retryCount.load();
}

qint64 XNetworkCall::maxReplySize() const
{
    return d->maxReplySize;
}

QJsonObject XNetworkCall::options() const
{
    return d->options;
}

QString XNetworkCall::contentType() const
{
    return d->contentType;
}

QByteArray XNetworkCall::contentData() const
{
    return d->contentData;
}

QString XNetworkCall::header(const QString &name) const
{
    return d->headers.value(name);
}

QStringList XNetworkCall::headerNames() const
{
    return d->headerNames;
}

void XNetworkCall::execute(BodyCallback callback)
{
    const QSharedPointer<XDispatch> dispatch = XNetworkContext::instance()->dispatch();
    if (!dispatch) {
        // The network context is ending with the program: the call fails like any other.
        qWarning().noquote() << "[FAIL] network is shutting down:" << XLogger::excerptUrl(d->url);
        deliver(callback, ErrorLocal, QStringLiteral("network is shutting down"), {});
        return;
    }
    QSharedPointer<XNetworkCall> self = sharedFromThis();
    if (!self) {
        // Nothing would keep such a call alive until its reply: refuse it, through the owner
        // like any other result, without touching the call again.
        qWarning().noquote() << "[FAIL] network call is not owned by a shared pointer:"
                             << XLogger::excerptUrl(d->url);
        const std::shared_ptr<XNetworkCallOwner> owner = d->owner;
        const QUrl url = d->url;
        dispatch->post(nullptr, QString(), [owner, url, callback] {
            deliverTo(owner, url, callback, ErrorLocal,
                QStringLiteral("network call is not owned by a shared pointer"), {});
        });
        return;
    }
    d->owner->setCall(self);
    // The first execute() starts the clock; a retry runs within what is left of it.
    const qint64 deadline = d->deadlineMs;
    qint64 unset = 0;
    d->expiresAt.compare_exchange_strong(
        unset, deadline > 0 ? steadyNow() + deadline : std::numeric_limits<qint64>::max());
    dispatch->post(
        nullptr, QString(), [self, callback] { self->send(self->retryWrapper(callback)); });
}

void XNetworkCall::execute(JsonCallback callback)
{
    const QUrl url = d->url;
    execute(BodyCallback(
        [this, url, callback](int code, const QString &message, const QByteArray &body) {
            if (body.isEmpty()) {
                callback(code, message, QJsonObject());
                return;
            }
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(body, &error);
            if (error.error != QJsonParseError::NoError) {
                // The body may hold secrets: only its size is logged.
                const QString shown = XLogger::excerptUrl(url);
                qWarning().noquote().nospace()
                    << "[FAIL] network call json parse error: " << shown << "\n"
                    << error.errorString() << "\n(" << body.size() << " bytes)";
                callback(code == 0 ? ErrorNotJsonObject : code, error.errorString(), QJsonObject());
                return;
            }
            if (!document.isObject()) {
                const QString shown = XLogger::excerptUrl(url);
                qWarning().noquote().nospace()
                    << "[FAIL] network call result is not a json object: " << shown << "\n("
                    << body.size() << " bytes)";
                callback(code == 0 ? ErrorNotJsonObject : code,
                    QStringLiteral("json is not an object"), QJsonObject());
                return;
            }
            onJsonResponse(code, message, document.object(), callback);
        }));
}

void XNetworkCall::execute(StatusCallback callback)
{
    execute(BodyCallback([callback](int code, const QString &message, const QByteArray &) {
        callback(code, message);
    }));
}

void XNetworkCall::execute()
{
    const QUrl url = d->url;
    execute(BodyCallback([url](int code, const QString &message, const QByteArray &) {
        if (code != 0) {
            qWarning().noquote() << "[FAIL]"
                                 << QStringLiteral("(%1) %2").arg(code).arg(
                                        XLogger::excerpt(message))
                    + QLatin1Char(':')
                                 << XLogger::excerptUrl(url);
        }
    }));
}

void XNetworkCall::abort()
{
    // On the network thread; the reply lives there.
    const auto abortReply = [](XNetworkCallPrivate *d) {
        QNetworkReply *reply = d->reply.data();
        if (reply && !reply->isFinished()) {
            d->aborted = true;
            reply->abort();
        }
    };
    const QSharedPointer<XDispatch> dispatch = XNetworkContext::instance()->dispatch();
    // Without a dispatch the network context is ending: its thread takes every reply with it.
    if (!dispatch)
        return;
    if (QThread::currentThread() == dispatch->thread()) {
        abortReply(d.get());
        return;
    }
    // The posted abort does not ask the context again: it may be ending by the time this runs.
    const QWeakPointer<XNetworkCall> weak = sharedFromThis();
    dispatch->post(nullptr, QString(), [weak, abortReply] {
        if (const QSharedPointer<XNetworkCall> self = weak.toStrongRef())
            abortReply(self->d.get());
    });
}

void XNetworkCall::send(BodyCallback callback)
{
    const QSharedPointer<XNetworkCall> self = sharedFromThis();
    if (!self) {
        deliver(callback, ErrorLocal,
            QStringLiteral("network call is not owned by a shared pointer"), {});
        return;
    }
    if (d->expiresAt.load() != 0 && steadyNow() >= d->expiresAt.load()) {
        deliverExpired(callback);
        return;
    }
    QNetworkAccessManager *manager = XNetworkContext::instance()->networkManager(d->url);
    QNetworkRequest request;
    // The call's headers may carry credentials: they go to the request's own origin only.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply *reply = onNetworkRequest(manager, &request);
    if (!reply) {
        const QString &method = d->method;
        if (isExactly(method, QLatin1String("GET")) || isExactly(method, QLatin1String("DELETE"))) {
            QUrl url = d->url;
            url.setQuery(makeQuery(d->url));
            request.setUrl(url);
            qInfo().noquote() << "[REQUEST]" << method << XLogger::excerptUrl(url);
            reply = isExactly(method, QLatin1String("GET")) ? manager->get(request)
                                                            : manager->deleteResource(request);
        } else if (isExactly(method, QLatin1String("POST"))
            || isExactly(method, QLatin1String("PUT"))) {
            QUrl url;
            QString contentType;
            QByteArray data;
            if (!makeContentData(url, contentType, data)) {
                deliver(callback, ErrorLocal, QStringLiteral("empty content-type"), {});
                return;
            }
            request.setUrl(url);
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
            request.setHeader(QNetworkRequest::ContentLengthHeader, data.size());
            qInfo().noquote() << "[REQUEST]" << method << XLogger::excerptUrl(url);
            if (isVerbose())
                dumpContent(QStringLiteral("[REQUEST]"), contentType, data);
            reply = isExactly(method, QLatin1String("POST")) ? manager->post(request, data)
                                                             : manager->put(request, data);
        } else {
            qWarning().noquote() << "invalid http method" << method << ":"
                                 << XLogger::excerptUrl(d->url);
            deliver(callback, ErrorLocal, QStringLiteral("invalid http method"), {});
            return;
        }
    }

    d->reply = reply;
    d->tooLarge = false;
    d->body.clear();
    // Reading stops at the bound: an announced size above it or the bytes received so far.
    XNetworkCallPrivate *dd = d.get();
    const auto checkSize = [dd, reply](qint64 size) {
        if (size <= dd->maxReplySize || dd->tooLarge)
            return;
        dd->tooLarge = true;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, checkSize] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            checkSize(length.toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
        [checkSize](qint64 received, qint64) { checkSize(received); });
    // An HTTP body is read as it comes, through a bounded buffer: without one, Qt's HTTP thread
    // reads a server that floods as fast as it sends and queues every piece to this thread.
    const QString scheme = reply->url().scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        constexpr qint64 ReadBufferBytes = 64 * 1024;
        reply->setReadBufferSize(ReadBufferBytes);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [dd, reply] {
            if (!dd->tooLarge && reply == dd->reply)
                dd->body += reply->readAll();
        });
    }
    QObject::connect(reply, &QNetworkReply::finished, reply,
        [self, reply, callback] { self->handleReply(reply, callback); });

    // Qt's transfer time-out starts again at every byte: a server that trickles its answer would
    // hold the call, and its client, for ever.
    const qint64 expiresAt = d->expiresAt.load();
    if (expiresAt != 0 && expiresAt != std::numeric_limits<qint64>::max() && !reply->isFinished()) {
        auto *timer = new QTimer(reply);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::CoarseTimer);
        QObject::connect(timer, &QTimer::timeout, reply, [dd, reply] {
            if (reply->isFinished())
                return;
            dd->expired = true;
            reply->abort();
        });
        timer->start(int(
            qBound<qint64>(0, expiresAt - steadyNow(), qint64(std::numeric_limits<int>::max()))));
    }
}

void XNetworkCall::handleReply(QNetworkReply *reply, const BodyCallback &callback)
{
    reply->deleteLater();
    if (!d->owner->isAlive()) {
        qInfo().noquote() << "[SKIP] network call" << XLogger::excerptUrl(d->url)
                          << "has been cancelled due to owner destruction";
        return;
    }
    if (d->expired) {
        deliverExpired(callback);
        return;
    }
    if (d->tooLarge) {
        qWarning().noquote() << "[FAIL] network reply larger than" << d->maxReplySize
                             << "bytes, not read:" << XLogger::excerptUrl(d->url);
        deliver(callback, ErrorReplyTooLarge, QStringLiteral("reply too large"), {});
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    // A connection that broke off (aborted, timed out, closed) after the status line came is a
    // failure: its body is cut short, and a status 200 must not read as success.
    const bool brokenOff = error > QNetworkReply::NoError && error < 100
        && error != QNetworkReply::TooManyRedirectsError
        && error != QNetworkReply::InsecureRedirectError;
    if (!brokenOff && (error == QNetworkReply::NoError || status != 0)) {
        // The server's text may echo the request, query and all: the log and the caller get it
        // filtered like any failure text.
        const QString reason = XLogger::failureText(
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
            {d->url, reply->request().url(), reply->url()}, {}, XLogger::ExcerptChars);
        const QByteArray body = d->body + reply->readAll();
        d->body.clear();
        qInfo().noquote() << "[REPLY]" << status << ":" << reason << ":"
                          << XLogger::excerptUrl(d->url);
        if (isVerbose())
            dumpContent(QStringLiteral("[REPLY]"),
                reply->header(QNetworkRequest::ContentTypeHeader).toString(), body);
        deliver(callback, status == 200 ? 0 : -(1000 + status), reason, body);
        return;
    }
    // Qt quotes the link and the server's reason phrase in its error text.
    const QString message = XLogger::failureText(reply->errorString(),
        {d->url, reply->request().url(), reply->url()}, {}, XLogger::ExcerptChars);
    qInfo().noquote() << "[FAIL]" << error << ":" << message << ":" << XLogger::excerptUrl(d->url);
    deliver(callback, -int(error), message, {});
}

void XNetworkCall::deliver(
    const BodyCallback &callback, int code, const QString &message, const QByteArray &body)
{
    deliverTo(d->owner, d->url, callback, code, message, body);
}

void XNetworkCall::deliverExpired(const BodyCallback &callback)
{
    expire();
    deliver(callback, -int(QNetworkReply::TimeoutError), ExpiredMessage, {});
}

void XNetworkCall::expire()
{
    d->expired = true;
    qWarning().noquote() << "[FAIL] network call passed its deadline of" << d->deadlineMs
                         << "ms:" << XLogger::excerptUrl(d->url);
}

XNetworkCall::BodyCallback XNetworkCall::retryWrapper(BodyCallback callback)
{
    const QSharedPointer<XNetworkCall> self = sharedFromThis();
    return [self, callback](int code, const QString &message, const QByteArray &body) {
        static const bool retryTransferTimeout
            = XEnvironment::var(QStringLiteral("network.transfer-timeout.retry")).toBool();
        const int error = toNetworkError(code);
        const bool retryable = !self->d->aborted && !self->d->expired
            && (error == QNetworkReply::UnknownServerError
                || error == QNetworkReply::ProxyTimeoutError || error == QNetworkReply::TimeoutError
                || (error == QNetworkReply::OperationCanceledError && retryTransferTimeout));
        const int before = retryable ? self->d->retryCount.fetch_add(1) : 0;
        if (retryable && before < self->d->maxRetries) {
            const qint64 spread = retrySpreadMs.load();
            const qint64 delay = retryMinimumMs.load()
                + (spread > 0 ? QRandomGenerator::global()->bounded(spread) : 0);
            if (self->d->expiresAt.load() - steadyNow() <= delay) {
                // The retry would come after the deadline.
                self->expire();
                if (callback)
                    callback(-int(QNetworkReply::TimeoutError), ExpiredMessage, {});
                return;
            }
            const int retry = before + 1;
            qInfo().noquote().nospace() << "[RETRY] (" << retry << "/" << self->d->maxRetries
                                        << ") retry call " << XLogger::excerptUrl(self->d->url);
            if (const QSharedPointer<XDispatch> dispatch
                = XNetworkContext::instance()->dispatch()) {
                dispatch->postLater(
                    nullptr, QString(), delay, [self, callback] { self->execute(callback); });
                return;
            }
        }
        if (callback)
            callback(code, message, body);
    };
}

QUrlQuery XNetworkCall::makeQuery(const QUrl &url) const
{
    // QUrlQuery leaves "+", "/" and ":" raw, and a "+" reads as a blank on most servers: every
    // byte but the unreserved ones is encoded here, and the encoded text kept as it is.
    QString query = url.query(QUrl::FullyEncoded);
    for (auto it = d->options.constBegin(); it != d->options.constEnd(); ++it) {
        if (!query.isEmpty())
            query += QLatin1Char('&');
        const QByteArray item = QUrl::toPercentEncoding(it.key()) + '='
            + QUrl::toPercentEncoding(XS::optString(it.value(), {}));
        query += QString::fromLatin1(item);
    }
    QUrlQuery result;
    result.setQuery(query);
    return result;
}

QUrl XNetworkCall::requestUrl() const
{
    QUrl url = d->url;
    url.setQuery(makeQuery(d->url));
    return url;
}

bool XNetworkCall::makeContentData(QUrl &url, QString &contentType, QByteArray &data) const
{
    url = d->url;
    contentType = d->contentType;
    data.clear();
    if (contentType.isEmpty()) {
        if (!d->contentData.isEmpty())
            contentType = QStringLiteral("application/x-binary");
        else if (!d->options.isEmpty())
            contentType = QStringLiteral("application/x-www-form-urlencoded");
    }
    if (!d->contentData.isEmpty()) {
        data = d->contentData;
        url.setQuery(makeQuery(url));
    } else if (isExactly(contentType, QLatin1String("application/json"))) {
        data = QJsonDocument(d->options).toJson(QJsonDocument::Indented);
    } else if (isExactly(contentType, QLatin1String("application/x-www-form-urlencoded"))) {
        data = makeQuery(QUrl()).query(QUrl::FullyEncoded).toUtf8();
    } else if (!contentType.isEmpty()) {
        url.setQuery(makeQuery(url));
    } else {
        qInfo().noquote() << "[FAIL] empty content-type:" << XLogger::excerptUrl(url);
        return false;
    }
    return true;
}

void XNetworkCall::dumpContent(
    const QString &tag, const QString &contentType, const QByteArray &data) const
{
    QString type = contentType;
    const qsizetype semicolon = type.indexOf(QLatin1Char(';'));
    if (semicolon > 0)
        type = type.left(semicolon).remove(QLatin1Char(' '));
    if (type == QLatin1String("application/json")) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(data, &error);
        if (error.error == QJsonParseError::NoError) {
            const QJsonValue value = document.isObject() ? QJsonValue(document.object())
                                                         : QJsonValue(document.array());
            qInfo().noquote() << tag << type << ":"
                              << QString::fromUtf8(XS::formatJsonValue(maskJson(value), true));
            return;
        }
    } else if (type == QLatin1String("application/x-www-form-urlencoded")) {
        qInfo().noquote() << tag << type << ":" << maskQuery(QString::fromUtf8(data));
        return;
    }
    qInfo().noquote() << tag << type << "size:" << data.size();
}

QString XNetworkCall::bodyExcerpt(const QByteArray &body, int maxChars)
{
    return XLogger::excerptUtf8(body, maxChars);
}

int XNetworkCall::toNetworkError(int code)
{
    return code <= -1 && code >= -899 ? -code : 0;
}

int XNetworkCall::toHttpStatus(int code)
{
    return code < -1000 ? -1000 - code : 0;
}

bool XNetworkCall::isVerbose()
{
    return verbose.load();
}

void XNetworkCall::setVerbose(bool value)
{
    verbose.store(value);
}

void XNetworkCall::setDefaultDeadline(qint64 ms)
{
    defaultDeadlineMs.store(ms);
}

qint64 XNetworkCall::defaultDeadline()
{
    return defaultDeadlineMs.load();
}

void XNetworkCall::setRetryDelay(qint64 minimumMs, qint64 spreadMs)
{
    retryMinimumMs.store(qMax<qint64>(0, minimumMs));
    retrySpreadMs.store(qMax<qint64>(0, spreadMs));
}
