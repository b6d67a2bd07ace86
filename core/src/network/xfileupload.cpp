#include "xfileupload.h"

#include "xdispatch.h"
#include "xlogger.h"
#include "xnetworkcall.h"
#include "xnetworkcontext.h"
#include "xnetworkmanager_p.h"
#include "xtransferends_p.h"
#include "xtransferpace_p.h"

#include <QDebug>
#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSharedPointer>

#include <atomic>

namespace {

// An upload shares its task names with the download, so that the same "download." prefix
// cancels a queued start.
const QString StartTask = QStringLiteral("download.start");
const QString StopTask = QStringLiteral("download.stop");
const QString DeadlineTask = QStringLiteral("download.deadline");
const QString TaskPrefix = QStringLiteral("download.");

const QString AbortedMessage = QStringLiteral("upload aborted");

} // namespace

class XFileUploadPrivate
{
public:
    QSharedPointer<XDispatch> dispatch;
    QString path;
    QUrl url;
    QPointer<QNetworkReply> reply;
    // Qt's HTTP thread reads an endless answer for as long as it comes and serves little else
    // meanwhile, an abort included: the upload has a manager, and so that thread, of its own.
    QNetworkAccessManager *manager = nullptr;
    QList<QUrl> redirects; // where the server sent the upload, in order
    qint64 bytesTotal = 0;
    qint64 bytesReceived = 0; // of the answer
    std::atomic<qint64> bytesSent{0};
    std::unique_ptr<XTransferPace> pace;
    std::unique_ptr<XTransferEnds> ends;
    std::atomic<bool> running{false};
};

XFileUpload::XFileUpload(QObject *parent) : QObject(parent), d(new XFileUploadPrivate)
{
    d->dispatch = QSharedPointer<XDispatch>::create(XNetworkContext::instance()->dispatch());
    d->pace = std::make_unique<XTransferPace>(d->dispatch.data());
    d->ends = std::make_unique<XTransferEnds>([this] { abortUpload(ErrorAborted, AbortedMessage); },
        [this] { Q_EMIT uploadFailed(ErrorAborted, AbortedMessage); });
}

XFileUpload::~XFileUpload()
{
    stopUpload();
    d->dispatch->sync(nullptr, [this] {
        // The manager outlives the upload for a while; so may an answer it still reads.
        if (d->reply)
            d->reply->disconnect(this);
        XNetworkManager::release(d->manager);
        d->manager = nullptr;
    });
}

void XFileUpload::startUpload(const QString &path, const QUrl &url, bool flag)
{
    Q_UNUSED(flag)
    stopUpload();
    const quint64 number = d->ends->ask();
    d->dispatch->post(nullptr, StartTask, [this, number, path, url] {
        if (d->ends->begin(number))
            doStart(path, url);
    });
}

void XFileUpload::stopUpload()
{
    d->dispatch->remove(nullptr, TaskPrefix, true);
    // Read after the removal: a start dropped by it is one of these and ends here.
    const quint64 asked = d->ends->asked();
    d->dispatch->post(nullptr, StopTask, [this, asked] {
        abortUpload(ErrorAborted, AbortedMessage);
        d->ends->settle(asked);
    });
}

void XFileUpload::upload(
    const QString &path, const QUrl &url, bool flag, QObject *owner, const Callback &callback)
{
    auto *upload = new XFileUpload(owner);
    QObject *context = owner ? owner : upload;
    connect(upload, &XFileUpload::uploadCompleted, context, [upload, callback] {
        if (callback)
            callback(0, QString());
        upload->deleteLater();
    });
    connect(upload, &XFileUpload::uploadFailed, context,
        [upload, callback](int err, const QString &reason) {
            if (callback)
                callback(err, reason);
            upload->deleteLater();
        });
    upload->startUpload(path, url, flag);
}

void XFileUpload::doStart(const QString &path, const QUrl &url)
{
    d->running = true;
    d->path = path;
    d->url = url;
    d->redirects.clear();
    if (path.isEmpty()) {
        abortUpload(ErrorInvalid, QStringLiteral("source path is empty"));
        return;
    }
    if (!url.isValid()) {
        abortUpload(
            ErrorInvalid, QStringLiteral("target url is invalid: ") + XLogger::excerptUrl(url));
        return;
    }
    auto *file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        abortUpload(ErrorFile, QStringLiteral("can't open source file: ") + path);
        return;
    }

    QNetworkRequest request(url);
    d->bytesSent = 0;
    d->bytesReceived = 0;
    d->bytesTotal = file->size();
    request.setHeader(QNetworkRequest::ContentLengthHeader, d->bytesTotal);
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QMimeDatabase().mimeTypeForFile(path).name());

    // Each start gets fresh connections: the last one may still be reading an endless answer.
    XNetworkManager::release(d->manager);
    d->manager = XNetworkContext::instance()->createNetworkManager();
    QNetworkReply *reply = d->manager->put(request, file);
    // Qt reads the file from events queued on this thread, also after an abort, until the reply
    // goes: the file goes, and closes, with it.
    file->setParent(reply);
    d->reply = reply;
    connect(reply, &QNetworkReply::uploadProgress, this, &XFileUpload::onUploadProgress,
        Qt::DirectConnection);
    connect(
        reply, &QNetworkReply::finished, this, &XFileUpload::finishUpload, Qt::DirectConnection);
    connect(
        reply, &QNetworkReply::redirected, this,
        [this](const QUrl &target) { d->redirects.append(target); }, Qt::DirectConnection);
    // The answer's body is never used: it is read and dropped through a bounded buffer, so that
    // Qt's HTTP thread takes no more of a server that floods than this thread has read, and the
    // size bound below sees each byte as it comes.
    constexpr qint64 ReadBufferBytes = 64 * 1024;
    reply->setReadBufferSize(ReadBufferBytes);
    // Qt makes the upload's HTTP side at a later turn, without the size: it is told again once
    // the request went out, and as the answer's headers come, before its body.
    const auto bound = [reply] { reply->setReadBufferSize(ReadBufferBytes); };
    connect(reply, &QNetworkReply::requestSent, this, bound, Qt::DirectConnection);
    connect(reply, &QNetworkReply::metaDataChanged, this, bound, Qt::DirectConnection);
    connect(
        reply, &QNetworkReply::readyRead, this, [reply] { reply->skip(reply->bytesAvailable()); },
        Qt::DirectConnection);
    connect(
        reply, &QNetworkReply::downloadProgress, this,
        [this](qint64 received, qint64) {
            if (received > MaxAnswerSize) {
                qInfo().noquote() << "[FAIL] upload answer larger than" << MaxAnswerSize
                                  << "bytes:" << XLogger::excerptUrl(d->url);
                abortUpload(ErrorAnswerTooLarge, QStringLiteral("answer too large"));
                return;
            }
            d->pace->add(qMax(qint64(0), received - d->bytesReceived));
            d->bytesReceived = received;
        },
        Qt::DirectConnection);
    armTimeLimits();
}

void XFileUpload::armTimeLimits()
{
    d->pace->start([this] {
        qWarning().noquote() << "[FAIL] upload"
                             << d->pace->describe() + QStringLiteral(", stopped:")
                             << XLogger::excerptUrl(d->url);
        abortUpload(ErrorTimeout, QStringLiteral("upload too slow"));
    });
    // A fair line moves the file at no less than the lowest pace; the answer then has the time
    // of a network call.
    qint64 deadline = XNetworkCall::defaultDeadline();
    const qint64 pace = d->pace->bytesPerSecond();
    if (deadline > 0 && pace > 0)
        deadline += d->bytesTotal / pace * 1000;
    if (deadline > 0) {
        d->dispatch->postLater(nullptr, DeadlineTask, deadline, [this, deadline] {
            qWarning().noquote() << "[FAIL] upload passed its deadline of" << deadline
                                 << "ms:" << XLogger::excerptUrl(d->url);
            abortUpload(ErrorTimeout, QStringLiteral("upload deadline passed"));
        });
    }
}

void XFileUpload::disarmTimeLimits()
{
    d->pace->stop();
    d->dispatch->remove(nullptr, DeadlineTask);
}

void XFileUpload::onUploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    // The reply ends with a (0, 0) report after every byte went out; that is no progress.
    if (bytesSent == 0 && bytesTotal == 0 && d->bytesSent > 0)
        return;
    d->pace->add(qMax(qint64(0), bytesSent - d->bytesSent));
    d->bytesSent = bytesSent;
    Q_EMIT uploadProgress(bytesSent, d->bytesTotal); // the file's size, not the reply's total
}

void XFileUpload::finishUpload()
{
    if (!d->reply)
        return;
    disarmTimeLimits();
    const bool wasRunning = d->running.exchange(false);
    QNetworkReply *reply = d->reply;
    d->reply = nullptr;
    reply->deleteLater();
    if (!wasRunning)
        return;

    int code = 0;
    QString text;
    if (reply->error() != QNetworkReply::NoError) {
        code = -int(reply->error());
        text = reply->errorString();
    } else {
        code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        text = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    }
    if (code == 200) {
        qInfo().noquote() << "[UPLOADED]" << d->path << "->" << XLogger::excerptUrl(d->url);
        if (d->ends->end())
            Q_EMIT uploadCompleted();
        return;
    }
    // Qt's text quotes the link it sent to (a redirect target, "%20" decoded to a blank), which
    // a server handed out with credentials in its query.
    const QString message = XLogger::failureText(text, {d->url, reply->url()}, d->redirects);
    qInfo().noquote() << "[FAIL] upload failed," << code << message << ":" << d->path << "->"
                      << XLogger::excerptUrl(d->url);
    if (d->ends->end())
        Q_EMIT uploadFailed(code, message);
}

void XFileUpload::abortUpload(int code, const QString &message)
{
    disarmTimeLimits();
    const bool wasRunning = d->running.exchange(false);
    if (code == 0 || !wasRunning)
        return;
    if (d->ends->end())
        Q_EMIT uploadFailed(code, message);
    // Its finished() reaches finishUpload(), which reports nothing more: running is cleared.
    if (d->reply && !d->reply->isFinished())
        d->reply->abort();
}
