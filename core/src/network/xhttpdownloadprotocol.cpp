#include "xhttpdownloadprotocol.h"

#include "xdownloadlimit.h"
#include "xfiledownload.h"
#include "xlogger.h"
#include "xnetworkcontext.h"
#include "xnetworkmanager_p.h"

#include <QAbstractEventDispatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>

// Qt's private network headers use the keywords that this project switches off.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <private/qnetworkaccessmanager_p.h>
#undef slots
#undef signals

#include <atomic>
#include <functional>
#include <memory>

namespace {

// Chosen from a measured sweep; see readBufferSize() in the header.
constexpr qint64 UnlimitedBufferSize = 384 * 1024;
// Below this the access manager would read in tiny pieces; 0 would even mean "unlimited".
constexpr qint64 MinimumBufferSize = 4096;

QString rawHeaderText(const QNetworkReply *reply, const char *name)
{
    return QString::fromUtf8(reply->rawHeader(name));
}

QString reasonPhrase(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
}

int httpStatus(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Sends the GET with its receive buffer size in force from the first byte. Qt passes the size to
// its HTTP thread by a queued call behind the request; when this thread is held up in between,
// that thread reads the answer first and hands it over without bound, up to the whole file. So
// the HTTP thread is held on a queued wait until both are queued, and takes them together.
QNetworkReply *getBounded(QNetworkAccessManager *manager, const QNetworkRequest &request,
    const std::function<void(QNetworkReply *)> &setSize)
{
    // Qt starts the thread at the first request; ours is started here, so that the hold comes
    // first there too.
    if (auto *own = qobject_cast<XNetworkManager *>(manager))
        own->ensureHttpThread();
    QThread *http
        = static_cast<QNetworkAccessManagerPrivate *>(QObjectPrivate::get(manager))->thread;
    QAbstractEventDispatcher *dispatcher = http ? http->eventDispatcher() : nullptr;
    auto hold = std::make_shared<QSemaphore>();
    if (dispatcher)
        QMetaObject::invokeMethod(
            dispatcher, [hold] { hold->acquire(); }, Qt::QueuedConnection);
    QNetworkReply *reply = manager->get(request);
    setSize(reply);
    hold->release();
    return reply;
}

} // namespace

class XHttpDownloadProtocolPrivate
{
public:
    explicit XHttpDownloadProtocolPrivate(XHttpDownloadProtocol *q) : q(q) { }

    void onReadyRead();
    void onFinished();
    // Clears the running flag; true when this call cleared it (and so may report the end).
    bool takeRunning() { return running.exchange(false); }
    void fail(int code, const QString &reason);
    void checkRange();
    void applyBufferSize();
    // A failure reason from a text of Qt's or the server's, which may quote the link (any link
    // of this transfer, spelled any way): see XLogger::failureText.
    QString reasonOf(const QString &text) const;

    XHttpDownloadProtocol *const q;
    QUrl url;
    QList<QUrl> redirects;
    qint64 requestedOffset = 0;
    qint64 position = -1;
    qint64 total = -1;
    QPointer<QNetworkReply> reply;
    // Qt's HTTP thread reads an endless answer without turning its event loop: a server that
    // floods another of its transfers would hold this one, and one that floods this transfer its
    // others. So the transfer has a manager, and that thread, of its own.
    QNetworkAccessManager *manager = nullptr;
    XDownloadLimit *limit = nullptr;
    std::atomic<bool> running{false};
};

void XHttpDownloadProtocolPrivate::applyBufferSize()
{
    // Without a limit the buffer is bounded too, or a slow disk would let it grow with the file.
    if (reply)
        reply->setReadBufferSize(
            XHttpDownloadProtocol::readBufferSize(limit ? limit->bytesPerSec() : 0));
}

QString XHttpDownloadProtocolPrivate::reasonOf(const QString &text) const
{
    return XLogger::failureText(text, {url, reply ? reply->url() : QUrl()}, redirects);
}

// Ends a transfer whose first reply is unusable: the reply is stopped and only the first end is
// reported.
void XHttpDownloadProtocolPrivate::fail(int code, const QString &reason)
{
    if (!takeRunning())
        return;
    if (reply && !reply->isFinished())
        reply->abort();
    Q_EMIT q->finished(code, reason);
}

void XHttpDownloadProtocolPrivate::onReadyRead()
{
    if (total < 0) {
        const int status = httpStatus(reply);
        if (status == 200) {
            position = 0;
            total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        } else if (status == 206) {
            static const QRegularExpression pattern(QStringLiteral("bytes (\\d+)\\-(\\d+)/(\\d+)"));
            const QString range = rawHeaderText(reply, "Content-Range");
            const QRegularExpressionMatch match = pattern.match(range);
            // A part that starts elsewhere than asked would land at the wrong place of the file.
            if (!match.hasMatch() || match.captured(1).toLongLong() != requestedOffset) {
                fail(XFileDownload::ErrorInvalid,
                    reasonOf(QStringLiteral("invalid content-range: %1").arg(range)));
                return;
            }
            position = match.captured(1).toLongLong();
            total = match.captured(3).toLongLong();
        } else if (status > 200 && status <= 299) {
            fail(status, reasonOf(reasonPhrase(reply)));
            return;
        } else {
            // Not the file: the end of the reply reports the outcome.
            return;
        }
        Q_EMIT q->started(position, total);
    }
    Q_EMIT q->readyRead();
}

void XHttpDownloadProtocolPrivate::onFinished()
{
    if (!takeRunning())
        return;
    const QNetworkReply::NetworkError error = reply->error();
    const int status = httpStatus(reply);
    if (error == QNetworkReply::NoError) {
        if (status == 200 || status == 206)
            Q_EMIT q->finished(0, QString());
        else if (status == 416)
            checkRange();
        else
            Q_EMIT q->finished(status, reasonOf(reasonPhrase(reply)));
    } else if (error == QNetworkReply::UnknownContentError && status == 416) {
        checkRange();
    } else {
        Q_EMIT q->finished(-int(error), reasonOf(reply->errorString()));
    }
}

// A refused range names the complete length ("bytes */5000"): when that is where the download
// stands, the file is already complete.
void XHttpDownloadProtocolPrivate::checkRange()
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s+\\*/(\\d+)\\s*$"));
    const QRegularExpressionMatch match = pattern.match(rawHeaderText(reply, "Content-Range"));
    if (match.hasMatch() && match.captured(1).toLongLong() == requestedOffset)
        Q_EMIT q->finished(0, QString());
    else
        Q_EMIT q->finished(416, reasonOf(reasonPhrase(reply)));
}

XHttpDownloadProtocol::XHttpDownloadProtocol(QObject *parent)
    : XFileDownloadProtocol(parent), d(new XHttpDownloadProtocolPrivate(this))
{ }

XHttpDownloadProtocol::~XHttpDownloadProtocol()
{
    if (d->reply) {
        d->reply->disconnect(this);
        if (!d->reply->isFinished())
            d->reply->abort();
        d->reply->deleteLater();
    }
    XNetworkManager::release(d->manager);
}

bool XHttpDownloadProtocol::isRunning() const
{
    return d->running.load();
}

void XHttpDownloadProtocol::setLimit(XDownloadLimit *limit)
{
    d->limit = limit;
    if (limit)
        d->applyBufferSize();
}

void XHttpDownloadProtocol::start(const QUrl &url, qint64 offset)
{
    d->running.store(true);
    d->requestedOffset = offset;
    d->url = url;
    d->redirects.clear();
    d->position = -1;
    d->total = -1;

    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(3);
    if (offset > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');

    if (d->reply) {
        d->reply->disconnect(this);
        d->reply->deleteLater();
    }
    if (!d->manager)
        d->manager = XNetworkContext::instance()->createNetworkManager();
    d->reply = getBounded(d->manager, request, [this](QNetworkReply *reply) {
        d->reply = reply;
        d->applyBufferSize();
    });
    // A redirect sends a new request without the size: set again when the headers arrive, before
    // their data is handled, it bounds the rest of the transfer.
    connect(d->reply, &QNetworkReply::metaDataChanged, this, [this] { d->applyBufferSize(); });
    connect(d->reply, &QNetworkReply::redirected, this,
        [this](const QUrl &target) { d->redirects.append(target); });
    connect(d->reply, &QNetworkReply::readyRead, this, [this] { d->onReadyRead(); });
    connect(d->reply, &QNetworkReply::finished, this, [this] { d->onFinished(); });
}

void XHttpDownloadProtocol::abort()
{
    if (!d->takeRunning())
        return;
    // Aborting makes the reply finish at once; its end is not reported again.
    if (d->reply && !d->reply->isFinished())
        d->reply->abort();
    Q_EMIT finished(XFileDownload::ErrorAborted, QStringLiteral("download aborted"));
}

bool XHttpDownloadProtocol::isCompleted() const
{
    return d->position >= 0 && d->position >= d->total;
}

QByteArray XHttpDownloadProtocol::readAll()
{
    if (!d->reply)
        return {};
    // Asking for exactly what is buffered hands over the reply's own block when it holds one,
    // instead of copying it into a new array as readAll() does.
    QByteArray data = d->reply->read(d->reply->bytesAvailable());
    d->position += data.size();
    return data;
}

qint64 XHttpDownloadProtocol::readBufferSize(qint64 bytesPerMs)
{
    if (bytesPerMs <= 0)
        return UnlimitedBufferSize;
    return qMax(MinimumBufferSize, bytesPerMs / 30 * 1024);
}
