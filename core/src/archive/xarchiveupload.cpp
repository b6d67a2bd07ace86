/*
 * Brings a store in line with a local catalogue, reached through a delegate that opens the update,
 * answers for single assets and closes it. The two catalogues are compared once at the start;
 * changed assets then go up several at a time, and removals follow one by one when no update is
 * left. The steps run as tasks on one queue, where the delegate's answers are brought back too, so
 * the run's lists and maps need no lock. Each run has a number, and late steps and answers are
 * told apart by it. finishArchive() is where a started run ends, closing the store's update before
 * the result is signalled.
 */
#include "xarchiveupload.h"
#include "xarchive.h"
#include "xarchiveuploaddelegate.h"
#include "xdispatch.h"
#include "xfiledownload.h"
#include "xfileupload.h"
#include "xlogger.h"
#include "xnetworkcontext.h"
#include "xtransferends_p.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMap>
#include <QPointer>

#include <atomic>

namespace {

// The engine reports with the file transfers' codes.
constexpr int Aborted = XFileUpload::ErrorAborted;
constexpr int InvalidInput = XFileUpload::ErrorInvalid;
constexpr int NoNetwork = XFileDownload::ErrorNoNetwork;

// The last attempt has number 3, so an asset gets four tries in all before its failure ends the
// run.
constexpr int MaxAttempt = 3; // attempts 0 to 3
constexpr qint64 StepDelayMs = 5;
constexpr qint64 RetryDelayMs = 500;

// stopUpload() drops the queued steps by this prefix, so the name of a new step must begin with
// it. Answers use "callback." instead and survive the removal.
const QString TaskPrefix = QStringLiteral("upload.");
const QString StartTask = QStringLiteral("upload.start");
const QString NextTask = QStringLiteral("upload.next");
const QString ProcessTask = QStringLiteral("upload.process");
const QString RetryTask = QStringLiteral("upload.retry");
const QString StopTask = QStringLiteral("upload.stop");

// Upload URLs from a store carry credentials in their query.
QString safeUrl(const QUrl &url)
{
    // Host and path stay, so a failure reason still tells where the file was going.
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

} // namespace

// Holds the state of one run at a time and carries out its steps. The plain fields belong to the
// queue thread; the atomic ones are also open to callers on other threads.
class XArchiveUploadPrivate
{
    Q_DECLARE_TR_FUNCTIONS(XArchiveUpload)

public:
    XArchiveUploadPrivate(XArchiveUpload *owner, XArchiveUploadDelegate *store)
        : q(owner), delegate(store)
    {
        dispatch = QSharedPointer<XDispatch>::create(XNetworkContext::instance()->dispatch());
        weakDispatch = dispatch;
        context = dispatch->context();
        // The first callback goes through finishArchive() and so does nothing unless a run is
        // active. The second emits directly, because finishArchive() would stay silent for a start
        // that has not set running.
        ends = std::make_unique<XTransferEnds>(
            [this] { finishArchive(Aborted, tr("Upload aborted")); },
            [this] { Q_EMIT q->uploadFailed(Aborted, tr("Upload aborted")); });
    }

    // Queue thread only.
    quint64 newRun() { return run = ++lastRun; }
    // Whether an answer or a step of that run may still act.
    bool isCurrent(quint64 forRun) const { return forRun == run && running.load(); }
    void post(const QString &name, quint64 forRun, qint64 delayMs, std::function<void()> function);
    void answer(const QString &operation, std::function<void()> function);

    void start(const QSharedPointer<XArchive> &local);
    void processArchive();
    void processNextLater(bool verbose);
    void processNext();
    void processUpdatedItem(const QString &id, int attempt);
    void startFileUpload(const QString &id, int attempt, const QString &file, const QString &handle,
        const QUrl &url);
    void processRemovedItem(const QString &id);
    void finishArchive(int code, const QString &reason);
    void finishRemoteArchive(bool success, std::function<void()> then);
    void reset();
    void emitProgress();

    void doBeginUpdateArchive(std::function<void(int, QSharedPointer<XArchive>)> handle);
    void doBeginUpdateAsset(
        const XArchive::Asset &asset, std::function<void(int, QString, QUrl)> handle);
    void doEndUpdateAsset(const QString &id, const QString &handleText, bool uploaded,
        std::function<void(int, bool)> handle);
    void doRemoveAsset(const QString &id, std::function<void(int)> handle);
    void doEndUpdateArchive(bool success, std::function<void(int)> handle);

    XArchiveUpload *const q;
    XArchiveUploadDelegate *const delegate;
    QSharedPointer<XArchive> localArchive;
    // Set once the store has opened its update. While it is not null, the run still owes the store
    // an endUpdateArchive().
    QSharedPointer<XArchive> remoteArchive;
    QSharedPointer<XDispatch> dispatch;
    QWeakPointer<XDispatch> weakDispatch;
    QObject *context = nullptr;
    std::unique_ptr<XTransferEnds> ends;
    // Asset paths, which also serve as ids for looking the asset up in the catalogue.
    QStringList pendingUpdates;
    QStringList pendingRemovals;
    // Assets the store asked to have sent again, handed out with uploadCompleted(). An id is added
    // at each such request, so it can occur more than once.
    QList<QString> refreshedIds;
    // Bytes sent so far by asset id. An entry exists from scheduling until the store has accepted
    // the asset, also while a retry waits, and takes up one of the concurrent places.
    QMap<QString, qint64> inFlight;
    // Kept so that finishArchive() can stop transfers under way; the guarded pointers turn null if
    // an upload is deleted first.
    QList<QPointer<XFileUpload>> uploads;
    std::atomic<int> maxConcurrentUploads{8};
    // Sum of the sizes of the assets to update, fixed by processArchive(). Removals add nothing to
    // it.
    std::atomic<qint64> bytesTotal{0};
    // Counts whole assets that are done; the partial bytes of running uploads are in inFlight.
    std::atomic<qint64> bytesSent{0};
    std::atomic<bool> running{false};
    // Raised by stopUpload() on the caller's thread, ahead of the queued stop task, and lowered by
    // reset().
    std::atomic<bool> stopped{false};
    QMetaObject::Connection networkConnection;
    // The run that steps and answers belong to.
    quint64 run = 0;
    // Not set back by reset(), so that the number of an ended run does not come up again for a
    // later one.
    quint64 lastRun = 0;
};

// The number is compared when the task runs, not when it is posted: a step of run 4 does nothing
// once reset() has moved on to 5. finishArchive() leaves the number as it is, so the steps also
// have to check running themselves.
void XArchiveUploadPrivate::post(
    const QString &name, quint64 forRun, qint64 delayMs, std::function<void()> function)
{
    auto task = [this, forRun, function = std::move(function)] {
        if (forRun == run)
            function();
    };
    if (delayMs > 0)
        dispatch->postLater(nullptr, name, delayMs, std::move(task));
    else
        dispatch->post(nullptr, name, std::move(task));
}

// The task name lacks the upload prefix, so stopUpload() does not drop an answer. start() relies
// on this to close an update that the store opens after the run has ended.
void XArchiveUploadPrivate::answer(const QString &operation, std::function<void()> function)
{
    // The store may answer from any thread: the answer is handled on the engine's queue.
    if (const QSharedPointer<XDispatch> queue = weakDispatch.toStrongRef())
        queue->post(nullptr, QStringLiteral("callback.") + operation, std::move(function));
}

XArchiveUpload::XArchiveUpload(XArchiveUploadDelegate *delegate, QObject *parent)
    : QObject(parent), d(std::make_unique<XArchiveUploadPrivate>(this, delegate))
{
    XNetworkContext *network = XNetworkContext::instance();
    d->networkConnection
        = connect(network, &XNetworkContext::accessibleChanged, d->context, [this, network] {
              if (d->running.load() && !network->isAccessible())
                  d->finishArchive(
                      NoNetwork, d->tr("Upload aborted due to lost internet connection"));
          });
}

XArchiveUpload::~XArchiveUpload()
{
    // Cut before the stop, so that a network change does not call into an engine being torn down.
    disconnect(d->networkConnection);
    stopUpload();
    // Waits until the stop task queued just before has run, since that task uses this object.
    d->dispatch->sync(nullptr, [] {});
}

void XArchiveUpload::startUpload(const QSharedPointer<XArchive> &local)
{
    // The stop has to come before ask(): it settles the starts asked for up to then, and would end
    // this new one as well if the number were already taken.
    stopUpload();
    const quint64 number = d->ends->ask();
    d->dispatch->post(nullptr, StartTask, [this, number, local] {
        if (d->ends->begin(number))
            d->start(local);
    });
}

void XArchiveUpload::stopUpload()
{
    d->stopped.store(true);
    d->dispatch->remove(nullptr, TaskPrefix, true);
    // Read after the removal: a start dropped by it is one of these and ends here.
    const quint64 asked = d->ends->asked();
    d->dispatch->post(nullptr, StopTask, [this, asked] {
        // Must precede reset(), which clears running and both catalogues: finishArchive() would
        // then return at once, with neither a report nor a close of the store's update.
        d->finishArchive(Aborted, d->tr("Upload aborted"));
        d->ends->settle(asked);
        d->reset();
    });
}

void XArchiveUpload::resetArchive()
{
    d->dispatch->post(nullptr, QString(), [this] { d->reset(); });
}

void XArchiveUpload::setMaxConcurrentUploads(int count)
{
    // With 0 the loop in processNext() would schedule nothing while updates are still pending, and
    // the run would wait for ever. A new limit counts from the next step on; uploads already
    // running go on.
    d->maxConcurrentUploads.store(qMax(1, count));
}

// Runs on the queue thread. The concurrency limit is a setting rather than run state and is kept.
void XArchiveUploadPrivate::reset()
{
    localArchive.clear();
    remoteArchive.clear();
    pendingUpdates.clear();
    pendingRemovals.clear();
    refreshedIds.clear();
    inFlight.clear();
    bytesSent.store(0);
    bytesTotal.store(0);
    running.store(false);
    stopped.store(false);
    // Answers still on their way belong to the run that has ended.
    newRun();
}

// Like the other do... methods, passes the delegate a callback that only queues the handler. The
// handler therefore runs later as a task of its own, even if the store answers within the call,
// and works on copies of the answer.
void XArchiveUploadPrivate::doBeginUpdateArchive(
    std::function<void(int, QSharedPointer<XArchive>)> handle)
{
    delegate->beginUpdateArchive(
        localArchive, [this, handle](int code, const QSharedPointer<XArchive> &remote) {
            answer(QStringLiteral("beginUpdateArchive"),
                [handle, code, remote] { handle(code, remote); });
        });
}

void XArchiveUploadPrivate::doBeginUpdateAsset(
    const XArchive::Asset &asset, std::function<void(int, QString, QUrl)> handle)
{
    delegate->beginUpdateAsset(
        localArchive, asset, [this, handle](int code, const QString &handleText, const QUrl &url) {
            answer(QStringLiteral("beginUpdateAsset"),
                [handle, code, handleText, url] { handle(code, handleText, url); });
        });
}

// handleText is what the store gave out in beginUpdateAsset() for this attempt, and uploaded tells
// whether the transfer succeeded. The second value of the answer asks for the file to be sent
// again.
void XArchiveUploadPrivate::doEndUpdateAsset(const QString &id, const QString &handleText,
    bool uploaded, std::function<void(int, bool)> handle)
{
    delegate->endUpdateAsset(
        localArchive, id, handleText, uploaded, [this, handle](int code, bool again) {
            answer(
                QStringLiteral("endUpdateAsset"), [handle, code, again] { handle(code, again); });
        });
}

void XArchiveUploadPrivate::doRemoveAsset(const QString &id, std::function<void(int)> handle)
{
    delegate->removeAsset(localArchive, id, [this, handle](int code) {
        answer(QStringLiteral("removeAsset"), [handle, code] { handle(code); });
    });
}

void XArchiveUploadPrivate::doEndUpdateArchive(bool success, std::function<void(int)> handle)
{
    delegate->endUpdateArchive(localArchive, success, [this, handle](int code) {
        answer(QStringLiteral("endUpdateArchive"), [handle, code] { handle(code); });
    });
}

void XArchiveUploadPrivate::start(const QSharedPointer<XArchive> &local)
{
    const quint64 current = newRun();
    // Has to be set before the check for a null catalogue, as finishArchive() reports only when
    // running was true.
    running.store(true);
    localArchive = local;
    // Stays null until the store has answered without error, so a failure before that is reported
    // without closing an update that was not opened.
    remoteArchive.clear();
    if (!local) {
        finishArchive(InvalidInput, tr("No asset from data source"));
        return;
    }
    doBeginUpdateArchive([this, current](int code, const QSharedPointer<XArchive> &remote) {
        if (!isCurrent(current)) {
            // The run ended meanwhile: an update the store has opened is closed at once.
            if (code == 0)
                doEndUpdateArchive(false, [](int) {});
            return;
        }
        if (code != 0) {
            finishArchive(code, tr("Can't get the assets"));
            return;
        }
        // A store may answer without a catalogue. One is created then, because a null
        // remoteArchive would make finishRemoteArchive() skip the closing call.
        remoteArchive = remote
            ? remote
            : QSharedPointer<XArchive>::create(localArchive->policy(), localArchive->folder());
        processArchive();
    });
}

// Example: local holds a (10 bytes) and b (20 bytes), the store holds the same a, a b with another
// MD5, and c. Then b is to be updated, c is to be removed, and bytesTotal is 20.
void XArchiveUploadPrivate::processArchive()
{
    if (!running.load())
        return;
    const QMap<QString, XArchive::Asset *> &local = localArchive->assets();
    const QMap<QString, XArchive::Asset *> &remote = remoteArchive->assets();
    for (const XArchive::Asset *asset : local) {
        const XArchive::Asset *there = remote.value(asset->path);
        if (!there || there->md5 != asset->md5 || there->size != asset->size) {
            pendingUpdates.append(asset->path);
            bytesTotal.fetch_add(asset->size);
        }
    }
    for (const XArchive::Asset *asset : remote) {
        if (!local.contains(asset->path))
            pendingRemovals.append(asset->path);
    }
    // Nothing differs: the run still ends through finishArchive(), so the store's update is closed
    // as a success.
    if (pendingUpdates.isEmpty() && pendingRemovals.isEmpty()) {
        finishArchive(0, QString());
        return;
    }
    // The accessibleChanged handler reacts to changes only, so a network that was already down
    // when the run began has to be noticed here.
    if (XNetworkContext::instance()->isAccessible())
        processNextLater(false);
    else
        finishArchive(NoNetwork, tr("Upload aborted due to lost internet connection"));
}

// With 30 bytes of finished assets and two uploads at 5 and 10 bytes, 45 is reported.
void XArchiveUploadPrivate::emitProgress()
{
    qint64 sent = bytesSent.load();
    for (const qint64 bytes : std::as_const(inFlight))
        sent += bytes;
    Q_EMIT q->uploadProgress(sent, bytesTotal.load());
}

// The verbose report covers finished assets only, without the bytes of uploads in flight.
void XArchiveUploadPrivate::processNextLater(bool verbose)
{
    if (verbose)
        Q_EMIT q->uploadProgress(bytesSent.load(), bytesTotal.load());
    post(NextTask, run, StepDelayMs, [this] { processNext(); });
}

// Fills the free places with updates and returns; each finished asset leads back here through
// processNextLater(). Removals start once no update is pending or in flight.
void XArchiveUploadPrivate::processNext()
{
    if (!running.load())
        return;
    if (!localArchive || !remoteArchive) {
        finishArchive(0, QString());
        return;
    }
    if (stopped.load()) {
        finishArchive(Aborted, tr("Upload aborted"));
        return;
    }
    // Assets with the same size and MD5 as one in flight wait for it to end. If a and b are alike
    // and c differs, a and c are scheduled and b is held back for a later step.
    QStringList deferred;
    while (!pendingUpdates.isEmpty() && inFlight.size() < maxConcurrentUploads.load()) {
        if (!running.load())
            return;
        const QString id = pendingUpdates.takeFirst();
        const XArchive::Asset *asset = localArchive->get(id);
        if (!asset) {
            finishArchive(InvalidInput, tr("the item is not found: %1").arg(id));
            return;
        }
        bool sameInFlight = false;
        for (auto it = inFlight.cbegin(); it != inFlight.cend(); ++it) {
            const XArchive::Asset *other = localArchive->get(it.key());
            if (!other) {
                finishArchive(InvalidInput, tr("the item is not found: %1").arg(it.key()));
                return;
            }
            if (other->size == asset->size && other->md5 == asset->md5)
                sameInFlight = true;
        }
        if (sameInFlight) {
            deferred.append(id);
            continue;
        }
        // Entered before the task runs, so that the next turn of the loop already counts it
        // against the limit and compares content with it.
        inFlight.insert(id, 0);
        post(ProcessTask, run, 0, [this, id] { processUpdatedItem(id, 0); });
    }
    // Put back in front, so the assets held back are looked at first in the next step.
    pendingUpdates = deferred + pendingUpdates;
    if (!pendingUpdates.isEmpty() || !inFlight.isEmpty())
        return;
    if (pendingRemovals.isEmpty()) {
        finishArchive(0, QString());
        return;
    }
    // One removal per step: the next is taken only after the store has confirmed this one.
    const QString id = pendingRemovals.takeFirst();
    post(ProcessTask, run, 0, [this, id] { processRemovedItem(id); });
}

void XArchiveUploadPrivate::processUpdatedItem(const QString &id, int attempt)
{
    if (!running.load())
        return;
    const XArchive::Asset *asset = localArchive->get(id);
    if (!asset) {
        // Left the catalogue since it was scheduled.
        finishArchive(InvalidInput, tr("the item is not found: %1").arg(id));
        return;
    }
    const QString file = QFileInfo(localArchive->resolveLocalFile(id)).absoluteFilePath();
    if (!QFileInfo::exists(file)) {
        finishArchive(InvalidInput, tr("The asset doesn't exist: %1 file: %2").arg(id, file));
        return;
    }
    // Sets the count back to 0 on a retry, where the bytes of the failed attempt are still
    // entered.
    inFlight.insert(id, 0);
    const quint64 current = run;
    doBeginUpdateAsset(*asset,
        [this, current, id, attempt, file](int code, const QString &handle, const QUrl &url) {
            if (!isCurrent(current))
                return;
            if (code != 0) {
                finishArchive(code, tr("Cannot update the asset: %1").arg(id));
                return;
            }
            // Without a valid URL there is nothing to send. The asset counts as sent in full, or
            // the byte check in finishArchive() would fail the run, and endUpdateAsset() is not
            // called for it.
            if (!url.isValid()) {
                const XArchive::Asset *entry = localArchive->get(id);
                inFlight.remove(id);
                bytesSent.fetch_add(entry ? entry->size : 0);
                processNextLater(true);
                return;
            }
            startFileUpload(id, attempt, file, handle, url);
        });
}

// Carries out one attempt. Each attempt has gone through beginUpdateAsset() anew, so handle and
// url belong to it alone.
void XArchiveUploadPrivate::startFileUpload(
    const QString &id, int attempt, const QString &file, const QString &handle, const QUrl &url)
{
    auto *upload = new XFileUpload(context);
    uploads.append(upload);
    const quint64 current = run;
    QObject::connect(
        upload, &XFileUpload::uploadProgress, context, [this, current, id](qint64 sent, qint64) {
            if (!isCurrent(current))
                return;
            // Replaces the earlier value, as the signal gives the bytes sent so far and not an
            // increment.
            inFlight.insert(id, sent);
            emitProgress();
        });
    QObject::connect(upload, &XFileUpload::uploadCompleted, context,
        [this, current, upload, id, attempt, handle] {
            uploads.removeAll(upload);
            upload->deleteLater();
            if (!isCurrent(current))
                return;
            // The asset stays in inFlight until the store answers, so its place is not given away
            // and assets with equal content keep waiting.
            doEndUpdateAsset(id, handle, true, [this, current, id, attempt](int code, bool again) {
                if (!isCurrent(current))
                    return;
                const XArchive::Asset *asset = localArchive->get(id);
                if (!asset) {
                    finishArchive(InvalidInput, tr("the item is not found: %1").arg(id));
                    return;
                }
                // Moves the asset from the partial to the finished bytes; leaving it in inFlight
                // would count it twice.
                bytesSent.fetch_add(asset->size);
                inFlight.remove(id);
                if (again) {
                    // The store can ask again with code 0, which finishArchive() would take for
                    // success; Aborted is used in that case.
                    if (attempt >= MaxAttempt) {
                        // A store that always asks again would keep the run going for ever.
                        finishArchive(code != 0 ? code : Aborted,
                            tr("Cannot end to upload the asset: %1").arg(id));
                        return;
                    }
                    asset = localArchive->update(
                        asset->path, asset->type, asset->url, 0, QString(), true);
                    // Takes off the updated size, to match bytesTotal, which still has the old
                    // one. If the entry goes from 100 to 120 bytes, bytesSent gets +100 and -120,
                    // then +120 after the resend: 100 in all, as planned.
                    bytesSent.fetch_sub(asset ? asset->size : 0);
                    inFlight.insert(id, 0);
                    refreshedIds.append(id);
                    post(RetryTask, current, RetryDelayMs,
                        [this, id, attempt] { processUpdatedItem(id, attempt + 1); });
                    return;
                }
                if (code == 0)
                    processNextLater(true);
                else
                    finishArchive(code, tr("Cannot end to upload the asset: %1").arg(id));
            });
        });
    QObject::connect(upload, &XFileUpload::uploadFailed, context,
        [this, current, upload, id, attempt, handle, url](int code, const QString &reason) {
            uploads.removeAll(upload);
            upload->deleteLater();
            if (!isCurrent(current))
                return;
            // The store hears of the failed transfer before the retry is scheduled, which closes
            // this attempt's handle. Its answer does not prevent a retry; the code matters only
            // after the last attempt, where it takes precedence over the transfer's own.
            doEndUpdateAsset(id, handle, false,
                [this, current, id, attempt, url, code, reason](int answered, bool) {
                    if (!isCurrent(current))
                        return;
                    if (attempt >= MaxAttempt) {
                        finishArchive(answered != 0 ? answered : code,
                            reason + tr(" (from: %1 to: %2)").arg(id, safeUrl(url)));
                        return;
                    }
                    post(RetryTask, current, RetryDelayMs,
                        [this, id, attempt] { processUpdatedItem(id, attempt + 1); });
                });
        });
    upload->startUpload(file, url, true);
}

void XArchiveUploadPrivate::processRemovedItem(const QString &id)
{
    if (!running.load())
        return;
    const quint64 current = run;
    doRemoveAsset(id, [this, current, id](int code) {
        if (!isCurrent(current))
            return;
        if (code == 0)
            processNextLater(true);
        else
            finishArchive(code, tr("Cannot remove the asset: %1").arg(id));
    });
}

void XArchiveUploadPrivate::finishArchive(int code, const QString &reason)
{
    // Only the first caller gets through. When several uploads fail together, or a stop follows a
    // failure, the run is still reported once.
    if (!running.exchange(false))
        return;
    ends->end(); // the run's one end follows
    for (const QPointer<XFileUpload> &upload : std::as_const(uploads)) {
        if (upload) {
            // Disconnected first: a stopped upload reports no more to the store.
            upload->disconnect(context);
            upload->stopUpload();
            upload->deleteLater();
        }
    }
    uploads.clear();
    if (code != 0) {
        qWarning() << "[FAIL] upload failed, error:" << code << ":" << XLogger::excerpt(reason);
        finishRemoteArchive(false, [this, code, reason] { Q_EMIT q->uploadFailed(code, reason); });
        return;
    }
    // A run without error must also have accounted for all planned bytes; otherwise it is closed
    // as failed. With removals only, both counts are 0 and the check passes.
    if (bytesSent.load() < bytesTotal.load()) {
        qWarning() << "[FAIL] upload finished with sending data size:" << bytesSent.load() << "<"
                   << bytesTotal.load();
        finishRemoteArchive(false, [this] {
            Q_EMIT q->uploadFailed(Aborted,
                tr("upload aborted, sent: %1 < %2").arg(bytesSent.load()).arg(bytesTotal.load()));
        });
        return;
    }
    // Copied, because the report waits for the store's answer and reset() may have emptied the
    // list by then.
    const QList<QString> refreshed = refreshedIds;
    finishRemoteArchive(true, [this, refreshed] { Q_EMIT q->uploadCompleted(refreshed); });
}

// Closes the store's update, if one is open, and calls then after the store has answered.
void XArchiveUploadPrivate::finishRemoteArchive(bool success, std::function<void()> then)
{
    if (!remoteArchive) {
        then();
        return;
    }
    // Cleared before the call, so the same update is not closed twice. localArchive has to stay,
    // as it is passed to the delegate.
    remoteArchive.clear();
    // Always answered to its own run's report, whatever run is current by then.
    doEndUpdateArchive(success, [this, success, then](int code) {
        // A failed close turns a success into a failure. For a run that had already failed, the
        // code is ignored and the first reason is reported.
        if (success && code != 0) {
            qWarning() << "[FAIL] can't finish update remore archive, error:" << code;
            Q_EMIT q->uploadFailed(code, tr("Cannot finish to update the file"));
            return;
        }
        then();
    });
}
