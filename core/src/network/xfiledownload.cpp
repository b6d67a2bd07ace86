/*
 * Fetches a URL into "<target>.download", checks its size and optional MD5 and renames it to the
 * target. Public calls post tasks to the dispatcher, where start() creates a protocol object and
 * its signals drive the rest: started sets the offsets, readyRead saves data, finished verifies
 * and reports. Whatever goes wrong on the way passes through abortDownload(), which closes the
 * file and releases the protocol. A download limit can delay reads, or make the download stop and
 * resume in a later window. The `running` and `aborted` flags and the numbers kept by `ends`
 * decide which outcome may still be reported.
 */
#include "xfiledownload.h"

#include "xdispatch.h"
#include "xdispatchshutdown_p.h"
#include "xdownloadlimit.h"
#include "xfiledownloadprotocol.h"
#include "xfreespace_p.h"
#include "xhttpdownloadprotocol.h"
#include "xlogger.h"
#include "xnetworkcall.h"
#include "xnetworkcontext.h"
#include "xs.h"
#include "xtransferends_p.h"
#include "xtransferpace_p.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSemaphore>

#include <utility>

namespace {

const QString StartTask = QStringLiteral("download.start");
const QString StopTask = QStringLiteral("download.stop");
const QString RescheduleTask = QStringLiteral("download.reschedule");
const QString SaveTask = QStringLiteral("download.save");
const QString TimeoutTask = QStringLiteral("download.timeout");
const QString ResumeTask = QStringLiteral("download.resume");
// The task names above share this prefix, which lets stopDownload() remove them together. Tasks
// posted with an empty name stay in the queue.
const QString TaskFamily = QStringLiteral("download.");

const QString AbortedMessage = QStringLiteral("download aborted");

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A failure message bound for the log and the window: room for a cut link and the text around
// it.
constexpr qsizetype MessageChars = 2 * XLogger::ExcerptChars;

} // namespace

class XFileDownloadPrivate
{
public:
    XFileDownload::ProtocolFactory factory;
    QSharedPointer<XDispatch> dispatch;
    // The transfer under way, or null. Handlers compare it with the sender, and whoever clears it
    // must also disconnect and delete the object.
    XFileDownloadProtocol *protocol = nullptr;
    QUrl url;
    QString targetPath;
    QString expectedMd5;
    QString temporaryPath;
    QIODevice *file = nullptr;
    // -1 until the protocol has reported its start; from then on the write position in the
    // temporary file.
    std::atomic<qint64> bytesReceived{-1};
    std::atomic<qint64> bytesTotal{-1};
    std::atomic<bool> running{false};
    // Also the stop flag of the checksum, which polls it from a background thread.
    std::atomic<bool> aborted{false};
    // Its single permit is taken while a checksum runs, which lets an abort wait for the end of
    // it.
    QSemaphore verification{1};
    qint64 requestedOffset = 0;
    // Offset and time from which the average rate is measured, so bytes left from an earlier run
    // do not count as fast traffic.
    qint64 rateStartOffset = 0;
    qint64 rateStartTime = 0;
    QPointer<XDownloadLimit> limit;
    std::atomic<qint64> reservedFreeSpace{XDownloadLimit::reservedStorageSpace()};
    // Milliseconds without data before the download is aborted. start() arms twice the value, 10 s
    // by default, for the first data.
    std::atomic<qint64> timeout{5000};
    std::atomic<qint64> maxSize{XFileDownload::DefaultMaxSize};
    std::unique_ptr<XTransferPace> pace;
    std::unique_ptr<XTransferEnds> ends;
    bool autoReschedule = true;
    // Set while an abort only serves to wait for a later window; it keeps that abort from being
    // reported as a failure.
    bool rescheduling = false;
    // The checksum whose result is still to be reported (0: none), and the last one handed out.
    quint64 pendingVerification = 0;
    quint64 lastVerification = 0;

    QObject *context() const { return dispatch->context(); }
};

XFileDownload::XFileDownload(const ProtocolFactory &factory, QObject *parent)
    : QObject(parent), d(new XFileDownloadPrivate)
{
    d->factory = factory;
    if (!d->factory)
        d->factory = [](XFileDownload *) { return new XHttpDownloadProtocol; };
    d->dispatch = QSharedPointer<XDispatch>::create(XNetworkContext::instance()->dispatch());
    d->pace = std::make_unique<XTransferPace>(d->dispatch.data());
    d->ends
        = std::make_unique<XTransferEnds>([this] { abortDownload(ErrorAborted, AbortedMessage); },
            [this] { Q_EMIT downloadFailed(ErrorAborted, AbortedMessage); });
}

XFileDownload::XFileDownload(QObject *parent) : XFileDownload(ProtocolFactory(), parent) { }

XFileDownload::~XFileDownload()
{
    stopDownload();
    // After this the network thread holds no reference to this object: the limit's handlers go.
    d->dispatch->sync(nullptr, [this] {
        if (d->limit)
            d->limit->disconnect(d->context());
    });
}

QIODevice *XFileDownload::openFile(const QString &path)
{
    auto *file = new QFile(path);
    // ReadWrite rather than WriteOnly, which would truncate the file and lose the bytes a resumed
    // download builds on. The caller owns the device; closeFile() deletes it.
    if (!file->open(QIODevice::ReadWrite)) {
        delete file;
        return nullptr;
    }
    return file;
}

QString XFileDownload::md5OfFile(
    const QString &path, qint64 size, std::atomic<bool> &stop, ProgressFunction progress)
{
    Q_UNUSED(size);
    return QString::fromLatin1(XS::md5OfFile(path, stop, progress));
}

void XFileDownload::startDownload(
    const QUrl &url, const QString &target, const QString &md5, bool resume)
{
    // Ends whatever is queued or running first. The new number is drawn only afterwards, so the
    // stop's settle() does not cover this start.
    stopDownload();
    const quint64 number = d->ends->ask();
    d->dispatch->post(nullptr, StartTask, [=, this] {
        if (!d->ends->begin(number))
            return;
        // A reschedule may have left the flag set, and abortDownload() would then swallow the
        // failure of, say, an invalid URL in the new start.
        d->rescheduling = false;
        start(url, target, md5, resume);
    });
}

void XFileDownload::stopDownload()
{
    d->dispatch->remove(nullptr, TaskFamily, true);
    // Read after the removal: a start dropped by it is one of these and ends here.
    const quint64 asked = d->ends->asked();
    d->dispatch->post(nullptr, StopTask, [this, asked] {
        abortDownload(ErrorAborted, AbortedMessage);
        d->ends->settle(asked);
    });
}

void XFileDownload::setLimit(XDownloadLimit *limit, bool autoReschedule)
{
    // The limit may be destroyed before the task runs; the guard then yields null, which means no
    // limit.
    QPointer<XDownloadLimit> guard(limit);
    // Posted without a name, so that the stopDownload() at the head of a following startDownload()
    // does not remove it.
    d->dispatch->post(nullptr, QString(),
        [this, guard, autoReschedule] { applyLimit(guard.data(), autoReschedule); });
}

void XFileDownload::setTimeout(qint64 ms)
{
    d->timeout.store(ms);
    // Restarts the countdown of a running download with the new value; 0 or less just cancels it.
    if (d->running.load())
        setupIdleTimer(ms);
}

void XFileDownload::setMinimumPace(qint64 bytesPerSecond, qint64 windowMs)
{
    d->pace->setMinimum(bytesPerSecond, windowMs);
}

void XFileDownload::setDefaultMinimumPace(qint64 bytesPerSecond, qint64 windowMs)
{
    XTransferPace::setDefaultMinimum(bytesPerSecond, windowMs);
}

void XFileDownload::setReservedFreeSpace(qint64 bytes)
{
    d->reservedFreeSpace.store(bytes);
}

void XFileDownload::download(const QUrl &url, const QString &target, const QString &md5,
    bool resume, XDownloadLimit *limit, bool autoReschedule, QObject *owner, Callback callback)
{
    auto *download = new XFileDownload(owner);
    // The callbacks run in this object's thread. An owner destroyed early takes the download with
    // it as its child, and no callback comes.
    QObject *context = owner ? owner : download;
    // Queued signals may still arrive after the first one: only the first one is passed on.
    auto done = std::make_shared<bool>(false);
    connect(download, &XFileDownload::downloadCompleted, context,
        [download, callback, done](const QString &) {
            if (std::exchange(*done, true))
                return;
            if (callback)
                callback(0, QString());
            download->deleteLater();
        });
    connect(download, &XFileDownload::downloadFailed, context,
        [download, callback, done](int err, const QString &reason) {
            if (std::exchange(*done, true))
                return;
            if (callback)
                callback(err, reason);
            download->deleteLater();
        });
    // Before startDownload(), so that the first start already sees the limit.
    download->setLimit(limit, autoReschedule);
    download->startDownload(url, target, md5, resume);
}

void XFileDownload::download(const QUrl &url, const QString &target, const QString &md5,
    bool resume, QObject *owner, Callback callback)
{
    download(url, target, md5, resume, nullptr, false, owner, std::move(callback));
}

void XFileDownload::start(const QUrl &url, const QString &target, const QString &md5, bool resume)
{
    // Both flags come before the checks below: abortDownload() returns at once while `aborted` is
    // set and reports a failure only if `running` was true.
    d->running.store(true);
    d->aborted.store(false);
    d->url = url;
    d->targetPath = target;
    d->expectedMd5 = md5;

    if (!url.isValid()) {
        abortDownload(
            ErrorInvalid, QStringLiteral("source url is invalid: ") + XLogger::excerptUrl(url));
        return;
    }
    if (target.isEmpty()) {
        abortDownload(ErrorInvalid, QStringLiteral("target path is empty"));
        return;
    }
    // Outside the download windows nothing is created yet; the start is repeated when the next
    // window opens.
    if (d->limit && d->limit->delayToStart() != 0) {
        rescheduleDownload();
        return;
    }

    d->rescheduling = false;
    XFileDownloadProtocol *protocol = d->factory(this);
    // Stored before the network check, so that an abort there finds the protocol and releases it.
    d->protocol = protocol;
    if (protocol->requiresNetwork() && !XNetworkContext::instance()->isAccessible()) {
        abortDownload(ErrorNoNetwork, QStringLiteral("network is not accessable"));
        return;
    }

    // Lies next to the target, so the target name is taken only by a finished file and the last
    // step is a rename within one folder.
    const QFileInfo temporary(target + QStringLiteral(".download"));
    d->temporaryPath = temporary.absoluteFilePath();
    if (!XS::makePath(temporary.absolutePath(), 1)) {
        // Without its folder the file cannot be written: no need to fetch anything.
        qWarning().noquote() << "[FAIL] can't open file:" << XLogger::excerpt(d->temporaryPath);
        abortDownload(ErrorFile, QStringLiteral("can't open file"));
        return;
    }

    d->rateStartTime = now();
    d->rateStartOffset = 0;
    // With 400 bytes left from an earlier run and `resume` set, the protocol is asked to go on
    // from byte 400. Without `resume` the leftover is deleted.
    if (QFile::exists(d->temporaryPath)) {
        if (resume)
            d->rateStartOffset = QFileInfo(d->temporaryPath).size();
        else
            QFile::remove(d->temporaryPath);
    }
    d->requestedOffset = d->rateStartOffset;
    d->bytesReceived.store(-1);
    d->bytesTotal.store(-1);

    if (d->limit)
        protocol->setLimit(d->limit);

    // Signals of a protocol that has been replaced meanwhile are ignored.
    QObject *context = d->context();
    connect(protocol, &XFileDownloadProtocol::started, context,
        [this, protocol](qint64 offset, qint64 total) {
            if (d->protocol == protocol)
                onProtocalStarted(offset, total);
        });
    connect(protocol, &XFileDownloadProtocol::readyRead, context, [this, protocol] {
        if (d->protocol != protocol)
            return;
        onProtocalReadyRead();
        // Restarted by each arrival, so the timer measures silence and not the length of the whole
        // download.
        setupIdleTimer(d->timeout.load());
    });
    connect(protocol, &XFileDownloadProtocol::finished, context,
        [this, protocol](int code, const QString &message) {
            if (d->protocol != protocol)
                return;
            setupIdleTimer(0);
            setupPaceCheck(false);
            onProtocalFinished(code, message);
        });

    // Armed first, so that a protocol that ends inside start() leaves no timer behind.
    setupIdleTimer(2 * d->timeout.load());
    setupPaceCheck(true);
    protocol->start(url, d->requestedOffset);
}

void XFileDownload::setMaxSize(qint64 bytes)
{
    d->maxSize.store(bytes);
}

qint64 XFileDownload::maxSize() const
{
    return d->maxSize.load();
}

bool XFileDownload::exceedsMaxSize(qint64 bytes)
{
    const qint64 bound = d->maxSize.load();
    // A size equal to the bound still passes, and a bound of 0 or less turns the check off. On
    // true the download has already been aborted, so callers just return.
    if (bound <= 0 || bytes <= bound)
        return false;
    qWarning().noquote() << "[FAIL] download larger than" << bound
                         << "bytes, stopped:" << XLogger::excerptUrl(d->url);
    abortDownload(ErrorTooLarge, QStringLiteral("file larger than %1 bytes").arg(bound));
    return true;
}

void XFileDownload::onProtocalStarted(qint64 offset, qint64 total)
{
    // Refuses by the announced size before anything is written. An unknown total passes here and
    // is caught by the check in saveDownload().
    if (exceedsMaxSize(total))
        return;
    // Only the bytes still to come need room (total is 0 when the server did not say).
    const qint64 remaining = qMax<qint64>(0, total - offset);
    // For 1000 bytes resumed at 400, the 600 still missing plus the reserve must be free. On false
    // the download has already been aborted.
    if (!ensureFreeSpace(remaining + d->reservedFreeSpace.load()))
        return;

    if (offset == 0 && d->requestedOffset > 0) {
        // The server ignored the range: the old bytes must not outlive a shorter new file.
        if (!QFile::resize(d->temporaryPath, 0)) {
            qWarning().noquote() << "[FAIL] can't truncate file:"
                                 << XLogger::excerpt(d->temporaryPath);
            abortDownload(ErrorFile, QStringLiteral("can't write file"));
            return;
        }
    }
    if (offset > 0)
        qInfo().noquote() << "resume download" << XLogger::excerpt(d->targetPath) << "from"
                          << offset;

    // The offset the protocol really starts from replaces the requested one. Setting bytesReceived
    // to 0 or more also switches on the rate check in onProtocalReadyRead().
    d->rateStartOffset = offset;
    d->bytesReceived.store(offset);
    d->bytesTotal.store(total);
}

bool XFileDownload::ensureFreeSpace(qint64 bytes)
{
    const QString folder = QFileInfo(d->targetPath).absolutePath();
    XS::makePath(folder, 1);
    qint64 available = -1;
    if (XFreeSpace::fits(
            folder, bytes, [this](const QString &path) { return freeSpace(path); },
            [this, bytes] { Q_EMIT freeSpaceRequired(bytes); }, available))
        return true;
    qWarning().noquote() << "[FAIL] free space required:" << bytes << "available:" << available;
    abortDownload(ErrorFreeSpace, XFreeSpace::shortage(bytes, available));
    return false;
}

qint64 XFileDownload::freeSpace(const QString &folder)
{
    return XFreeSpace::onVolumeOf(folder);
}

void XFileDownload::onProtocalReadyRead()
{
    if (d->aborted.load() || !d->running.load() || !d->protocol)
        return;
    if (d->bytesReceived.load() < 0 || !d->limit) {
        saveDownload();
        return;
    }
    // Averages only what this run received: at 1000 bytes after a resume at 400, 600 count. A
    // negative answer means the download window has closed.
    const qint64 delay = d->limit->delayToRead(
        now() - d->rateStartTime, d->bytesReceived.load() - d->rateStartOffset);
    if (delay < 0) {
        if (d->autoReschedule)
            rescheduleDownload();
        else
            abortDownload(ErrorDownloadLimit, QStringLiteral("violate download limit"));
        return;
    }
    // At most one deferred save waits. Until it runs, the data stays in the protocol, and new
    // arrivals work out the delay afresh.
    d->dispatch->remove(nullptr, SaveTask);
    if (delay == 0)
        saveDownload();
    else
        d->dispatch->postLater(nullptr, SaveTask, delay, [this] { saveDownload(); });
}

void XFileDownload::saveDownload()
{
    // Checked again because this may run as a deferred task, after the download has ended.
    if (d->aborted.load() || !d->running.load() || !d->protocol)
        return;
    const QByteArray data = d->protocol->readAll();
    if (data.isEmpty())
        return;
    const qint64 offset = qMax<qint64>(0, d->bytesReceived.load());
    // Tested before the write, so the file does not grow past the bound when the server announced
    // no length or a wrong one.
    if (exceedsMaxSize(offset + data.size()))
        return;
    // Opened with the first data and kept open for the blocks that follow. A download without data
    // leaves no file, which onProtocalFinished() makes up for.
    if (!d->file) {
        d->file = openFile(d->temporaryPath);
        if (!d->file) {
            qWarning().noquote() << "[FAIL] can't open file:" << XLogger::excerpt(d->temporaryPath);
            abortDownload(ErrorFile, QStringLiteral("can't open file"));
            return;
        }
        if (offset != 0 && !d->file->seek(offset)) {
            qWarning().noquote() << "[FAIL] can't seek file:" << XLogger::excerpt(d->temporaryPath)
                                 << "to:" << offset;
            abortDownload(ErrorFile, QStringLiteral("can't seek file"));
            return;
        }
    }
    // A short write, as on a full disk, counts as a failure.
    if (d->file->write(data) != data.size()) {
        qWarning().noquote() << "[FAIL] can't write file:" << XLogger::excerpt(d->temporaryPath);
        abortDownload(ErrorFile, QStringLiteral("can't write file"));
        return;
    }
    // Moved on only after the write succeeded, since it is the offset a late opening would seek
    // to. The `false` below marks transfer progress; the checksum reports with `true`.
    d->bytesReceived.store(offset + data.size());
    d->pace->add(data.size());
    Q_EMIT downloadProgress(d->bytesReceived.load(), d->bytesTotal.load(), false);
}

void XFileDownload::onProtocalFinished(int code, const QString &message)
{
    QString reason = message;
    if (code == 0 && d->protocol) {
        // A deferred save may still hold the last bytes, also when the protocol counts itself
        // complete (a reply without a length is complete from its first byte).
        d->dispatch->remove(nullptr, SaveTask);
        saveDownload();
        // The save just made may have aborted the download. Its failure has then been reported and
        // must not be overwritten here.
        if (!d->aborted.load() && d->running.load()) {
            const qint64 total = d->bytesTotal.load();
            const qint64 received = d->bytesReceived.load();
            // 900 of 1000 bytes is an error, but ErrorInvalid keeps the temporary file, so a later
            // start can resume at 900. Without a known total any length is accepted.
            if (total > 0 && received != total) {
                code = ErrorInvalid;
                reason = QStringLiteral("incomplete download: %1 of %2 bytes")
                             .arg(received)
                             .arg(total);
            } else if (!d->file && !QFile::exists(d->temporaryPath)) {
                // An empty file sends no data: it still has to exist to be moved to the target.
                d->file = openFile(d->temporaryPath);
                if (!d->file) {
                    qWarning().noquote()
                        << "[FAIL] can't open file:" << XLogger::excerpt(d->temporaryPath);
                    code = ErrorFile;
                    reason = QStringLiteral("can't open file");
                }
            }
        }
    }

    // False when abortDownload() is behind this call: it clears the flag first and does the
    // reporting itself, so only the cleanup here is left to do.
    const bool wasRunning = d->running.exchange(false);
    // Closing flushes buffered bytes, which the checksum and the rename below depend on.
    closeFile();
    if (d->protocol) {
        d->protocol->disconnect(d->context());
        // Deleted later because this usually runs inside the protocol's own finished() signal.
        d->protocol->deleteLater();
        d->protocol = nullptr;
    }
    if (!wasRunning || d->rescheduling)
        return;

    if (code == 0) {
        qInfo().noquote() << "[DOWNLOADED]" << XLogger::excerptUrl(d->url) << "->"
                          << XLogger::excerpt(d->targetPath);
        if (d->expectedMd5.isEmpty()) {
            finalizeDownload();
        } else if (d->aborted.load()) {
            reportFailed(ErrorAborted, AbortedMessage);
        } else {
            // Numbers each checksum, so that verify() can drop a result that an abort has already
            // answered for.
            const quint64 generation = ++d->lastVerification;
            d->pendingVerification = generation;
            // Taken before the background work begins, so an abort arriving at any point after
            // this waits for it.
            d->verification.acquire();
            // Copied for the background thread, which must not read the plain fields that tasks of
            // the dispatcher change.
            const QString path = d->temporaryPath;
            const qint64 size = d->bytesTotal.load();
            XDispatch::runInBackground(this, [this, generation, path, size] {
                const QString result = md5OfFile(path, size, d->aborted, [this](double fraction) {
                    if (fraction < 1.0)
                        Q_EMIT downloadProgress(
                            d->bytesReceived.load(), d->bytesTotal.load(), true);
                });
                // Posted before the semaphore is given back: an abort waiting for it then
                // finds the result queued, and this object is still alive here. A digest cut
                // short by the program's end says nothing of the file, which stays for the
                // next start.
                if (!XDispatchShutdown::hasBegun()) {
                    d->dispatch->post(nullptr, ResumeTask,
                        [this, generation, result] { verify(generation, result); });
                }
                d->verification.release();
            });
        }
        return;
    }

    // HTTP 416 means the requested range does not fit the file on the server: resuming from the
    // same bytes would fail again. Other errors leave the partial file for a resume.
    if (code == 416 || code == ErrorFile)
        QFile::remove(d->temporaryPath);
    // The window logs the message again: it gets it cut too. The protocol's reason holds no
    // link but those it shows masked.
    reason = XLogger::excerpt(reason, MessageChars);
    qWarning().noquote() << "[FAIL] download failed, error:" << code << ":" << reason << ":"
                         << XLogger::excerptUrl(d->url) << "->" << XLogger::excerpt(d->targetPath);
    reportFailed(code, reason);
}

void XFileDownload::verify(quint64 generation, const QString &result)
{
    if (d->pendingVerification != generation)
        return; // reported by the abort that interrupted it
    d->pendingVerification = 0;
    // Hex digests may differ in letter case. An empty result, from a digest that was stopped or
    // could not be read, never matches.
    if (!result.isEmpty() && result.compare(d->expectedMd5, Qt::CaseInsensitive) == 0) {
        qInfo().noquote() << "[VERIFIED]" << XLogger::excerpt(d->targetPath);
        finalizeDownload();
    } else if (d->aborted.load()) {
        reportFailed(ErrorAborted, AbortedMessage);
    } else {
        // All bytes arrived but are wrong; a resume would only build on them.
        QFile::remove(d->temporaryPath);
        qWarning().noquote() << "[FAIL] fail to verify file:" << XLogger::excerpt(d->targetPath)
                             << "expect-md5:" << d->expectedMd5 << "got-md5:" << result;
        reportFailed(ErrorInvalid, QStringLiteral("invalid md5"));
    }
}

void XFileDownload::finalizeDownload()
{
    // Listeners get the path that renamePath() returns, not targetPath; an empty one means the
    // rename failed.
    const QString path = XS::renamePath(d->temporaryPath, d->targetPath);
    if (path.isEmpty())
        reportFailed(ErrorInvalid, QStringLiteral("can't rename file"));
    else if (d->ends->end())
        Q_EMIT downloadCompleted(path);
}

void XFileDownload::reportFailed(int code, const QString &message)
{
    // Failures and completions alike are emitted only when end() agrees, which stops a start
    // already ended from reporting again. New outcomes have to pass here too.
    if (d->ends->end())
        Q_EMIT downloadFailed(code, message);
}

void XFileDownload::abortDownload(int code, const QString &message)
{
    // The first abort wins; later ones do nothing until start() clears the flag.
    if (d->aborted.exchange(true))
        return;
    closeFile();
    // Drops partial files that a resume could not use. Aborts, timeouts and a lost network keep
    // theirs.
    if (code == 416 || code == ErrorFile || code == ErrorTooLarge)
        QFile::remove(d->temporaryPath);

    // Waits for a running checksum, which stops early now that aborted is set.
    d->verification.acquire();
    d->verification.release();
    // While a checksum is pending `running` is already false, so the code further down would
    // report nothing; the outcome has to be given here.
    if (d->pendingVerification != 0) {
        // The interrupted verification ends here; its queued result is dropped.
        d->pendingVerification = 0;
        d->dispatch->remove(nullptr, ResumeTask);
        reportFailed(ErrorAborted, AbortedMessage);
    }

    // Cleared before protocol->abort(), whose immediate finished() must find it false to stay
    // silent. With nothing running the abort ends here.
    if (!d->running.exchange(false))
        return;
    if (d->protocol) {
        // Its finished() comes back at once and releases it without a report; a protocol that
        // was never started is released here.
        d->protocol->abort();
        if (d->protocol) {
            d->protocol->disconnect(d->context());
            d->protocol->deleteLater();
            d->protocol = nullptr;
        }
    }
    setupIdleTimer(0);
    setupPaceCheck(false);
    if (code != 0 && !d->rescheduling)
        reportFailed(code, message);
}

void XFileDownload::rescheduleDownload()
{
    // The start under way waits and then goes on: it has not ended. A queued stop or start of
    // the caller stays; either ends it.
    const quint64 number = d->ends->current();
    d->dispatch->remove(nullptr, SaveTask);
    d->dispatch->remove(nullptr, RescheduleTask);
    // Runs as a task of its own because the callers may be inside a signal of the protocol that
    // the abort releases.
    d->dispatch->post(nullptr, QString(), [this, number] {
        // 0 means no start is under way; another number means a newer start has taken over and
        // must not be aborted.
        if (number == 0 || d->ends->current() != number)
            return;
        d->rescheduling = true;
        // Closes the temporary file but keeps it, so the restart with `resume` set continues from
        // the bytes already saved.
        abortDownload(ErrorAborted, AbortedMessage);
        const qint64 delay = d->limit ? d->limit->delayToStart() : 0;
        const QUrl url = d->url;
        const QString target = d->targetPath;
        const QString md5 = d->expectedMd5;
        d->dispatch->remove(nullptr, RescheduleTask);
        // At 20:00, with the next window at 22:00, the delay is 7200000 ms. The task has a name,
        // so stopDownload() can remove it. If the window has closed again by then, start()
        // reschedules once more.
        d->dispatch->postLater(nullptr, RescheduleTask, delay, [this, number, url, target, md5] {
            if (d->ends->current() == number)
                start(url, target, md5, true);
        });
    });
}

void XFileDownload::setupIdleTimer(qint64 ms)
{
    // Removing first keeps at most one timeout waiting; 0 or less leaves none.
    d->dispatch->remove(nullptr, TimeoutTask);
    if (ms > 0) {
        d->dispatch->postLater(nullptr, TimeoutTask, ms,
            [this] { abortDownload(ErrorTimeout, QStringLiteral("download timeouted")); });
    }
}

void XFileDownload::setupPaceCheck(bool on)
{
    if (!on) {
        d->pace->stop();
        return;
    }
    // The rate is looked up at each call, since the limit can be replaced or change its rate
    // during the transfer; 0 stands for no limit.
    d->pace->start(
        [this] { checkPace(); }, [this] { return d->limit ? d->limit->bytesPerSec() : qint64(0); });
}

// A window ended short of the lowest pace.
void XFileDownload::checkPace()
{
    if (d->aborted.load() || !d->running.load() || !d->protocol)
        return;
    qWarning().noquote() << "[FAIL] download" << d->pace->describe() + QStringLiteral(", stopped:")
                         << XLogger::excerptUrl(d->url);
    // Shares the code of the idle timeout, so the partial file stays for a resume.
    abortDownload(ErrorTimeout, QStringLiteral("download too slow"));
}

void XFileDownload::closeFile()
{
    // Both the finish and the abort path come here, often one after the other, so a second call
    // must do nothing.
    if (!d->file)
        return;
    d->file->close();
    delete d->file;
    d->file = nullptr;
}

void XFileDownload::applyLimit(XDownloadLimit *limit, bool autoReschedule)
{
    QObject *context = d->context();
    // Drops the connections made below for the previous limit; otherwise setting the same limit
    // twice would run its handlers twice.
    if (d->limit)
        d->limit->disconnect(context);
    d->limit = limit;
    d->autoReschedule = autoReschedule;
    if (d->protocol)
        d->protocol->setLimit(limit);
    if (!limit)
        return;

    connect(limit, &XDownloadLimit::settingChanged, context, [this] {
        if (!d->limit)
            return;
        // A running transfer that is still inside a window goes on; a new rate reaches it through
        // bytesPerSecChanged.
        if (d->limit->delayToStart() == 0 && d->protocol && d->protocol->isRunning())
            return;
        if (d->autoReschedule)
            rescheduleDownload();
        else
            abortDownload(ErrorDownloadLimit, QStringLiteral("violate download limit"));
    });
    connect(limit, &XDownloadLimit::bytesPerSecChanged, context, [this] {
        // Starts a new average. Otherwise bytes received without a limit would count against the
        // new rate and hold reads back long after the change.
        d->rateStartTime = now();
        if (d->bytesReceived.load() >= 0)
            d->rateStartOffset = d->bytesReceived.load();
        if (d->protocol)
            d->protocol->setLimit(d->limit);
    });
}
