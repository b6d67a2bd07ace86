/*
 * Brings a folder to the state a catalogue describes. The catalogue is fetched or handed in,
 * compared with the stored one, and turned into a list of pending ids; each is then checked by
 * MD5, adopted or downloaded, and at the end files are renamed into place and the new catalogue is
 * saved. Public calls post to one dispatch queue, whose thread owns the run state. Each step posts
 * the next until the list is empty or finishDownload ends the run. A run number makes leftover
 * work harmless, and a semaphore lets a stop wait for a digest running in the background.
 */
#include "xarchivedownload.h"
#include "xarchive.h"
#include "xdispatch.h"
#include "xdispatchshutdown_p.h"
#include "xdownloadlimit.h"
#include "xlogger.h"
#include "xnetworkcall.h"
#include "xnetworkcontext.h"
#include "xpolicy.h"
#include "xs.h"
#include "xsealfiledownload.h"
#include "xsealreader.h"
#include "xtransferends_p.h"
#include "xxmlreader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QSemaphore>
#include <QStorageInfo>
#include <QThread>

#include <atomic>

namespace {

// The engine reports with the file download's codes.
constexpr int Aborted = XFileDownload::ErrorAborted;
constexpr int InvalidInput = XFileDownload::ErrorInvalid;
constexpr int NoFreeSpace = XFileDownload::ErrorFreeSpace;
constexpr int NoNetwork = XFileDownload::ErrorNoNetwork;
constexpr int IdleTimeout = XFileDownload::ErrorTimeout;

// stopDownload removes queued tasks by this prefix, so a task that must vanish on a stop needs a
// name that begins with it. Tasks posted with an empty name stay queued.
const QString TaskPrefix = QStringLiteral("download.");
const QString StartTask = QStringLiteral("download.start");
const QString AssetsTask = QStringLiteral("download.assets");
const QString NextTask = QStringLiteral("download.next");
const QString ResumeTask = QStringLiteral("download.resume");
// Carries the prefix too: a second stop drops one still queued and takes over its work, since it
// reads the count of asked starts later.
const QString StopTask = QStringLiteral("download.stop");

const QString StoppedMessage = QStringLiteral("download aborted by user");

// A file download that went silent is tried again after this pause; every other step follows
// the one before at once.
constexpr qint64 RetryDelayMs = 100;

// Compares text after cleaning, so "/a/b/../c" is not inside "/a/b". The added slash keeps "/a/bc"
// out of "/a/b", and the folder itself does not count as inside. Symbolic links are not resolved.
bool isInside(const QString &path, const QDir &folder)
{
    const QString root = QDir::cleanPath(folder.absolutePath());
    return QDir::cleanPath(path).startsWith(root + QLatin1Char('/'));
}

// "img/a.tar.gz" gives "gz"; an id without a dot gives an empty string.
QString suffixOf(const QString &id)
{
    const qsizetype dot = id.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : id.mid(dot + 1);
}

bool isNetworkUrl(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// Finds the first entry of a JSON catalogue whose source is no network URL: its path and source.
bool localSourceIn(const QJsonArray &list, QString *path, QUrl *source)
{
    // The outputs are overwritten for each entry, so they mean something only when the result is
    // true.
    for (const QJsonValue &item : list) {
        const QJsonObject object = item.toObject();
        *path = object.value(QLatin1String("path")).toString();
        *source = QUrl(object.value(QLatin1String("download_url")).toString());
        // An entry with a path but no "download_url" is reported as well, because an empty URL is
        // no network URL. Entries without a path, and items that are no objects, are passed over.
        if (!path->isEmpty() && !isNetworkUrl(*source))
            return true;
    }
    return false;
}

// Logs the refusal; returns its reason.
QString refuseLocalSource(const QString &path, const QUrl &source)
{
    qWarning() << "[FAIL] assets catalog names a source outside the network:"
               << XLogger::excerpt(path) << XLogger::excerptUrl(source);
    // The reason handed to the caller names the asset only; the source goes to the log alone.
    return QStringLiteral("assets catalog names a source outside the network: ")
        + XLogger::excerpt(path);
}

} // namespace

// State and steps behind XArchiveDownload. The byte counts and the stop flag are atomic because
// the background digest reads them and stopDownload sets the flag on the caller's thread; the
// other run state must be touched on the queue thread only.
class XArchiveDownloadPrivate
{
    Q_DECLARE_TR_FUNCTIONS(XArchiveDownload)

public:
    XArchiveDownloadPrivate(
        XArchiveDownload *owner, XPolicy *p, const XArchiveDownload::ProtocolFactory &f)
        : q(owner), policy(p), protocolFactory(f)
    {
        dispatch = QSharedPointer<XDispatch>::create(XNetworkContext::instance()->dispatch());
        context = dispatch->context();
        // The first callback ends a run through finishDownload, so it does nothing when none is
        // running. The second only reports the failure and leaves the run state alone.
        ends = std::make_unique<XTransferEnds>([this] { finishDownload(Aborted, StoppedMessage); },
            [this] { Q_EMIT q->downloadFailed(Aborted, StoppedMessage); });
    }

    // Queue thread only, unless said otherwise.
    quint64 newRun() { return run = ++lastRun; }
    void post(const QString &name, quint64 forRun, std::function<void()> function);
    void postLater(
        const QString &name, quint64 forRun, qint64 delayMs, std::function<void()> function);
    void startCatalogue(const QUrl &url, const QDir &folder, const QDir &shared);
    void fetchCatalog(quint64 forRun, const QUrl &url, const QDir &folder,
        const XArchiveDownload::CatalogCallback &done);
    // Null when it does not read; `refusal` says why a catalogue that reads is refused.
    QSharedPointer<XArchive> readCatalog(const QUrl &fetched, const QString &local, bool json,
        const QDir &folder, QString *refusal) const;
    void plan(const QSharedPointer<XArchive> &catalogue, const QDir &folder, const QDir &shared,
        const XArchiveDownload::UrlResolver &resolver);
    void processDownloadLater(bool verbose, qint64 delayMs = 0);
    void processDownload();
    void resumeChecked(const QString &id, const QString &check, const QString &md5);
    void processDownload(const XArchive::Asset *asset, const QUrl &source, const QString &target);
    void finishDownload(int code, const QString &reason);
    bool ensureFreeSpace(const QDir &dir, qint64 bytes);
    void removeUnusedFiles(const QDir &dir, const QSet<QString> &keep) const;
    XArchiveDownload::Storage storage(const QString &folder) const;
    void stopCurrent();
    void reset();

    XArchiveDownload *const q;
    QDir folder;
    QDir sharedFolder;
    XPolicy *const policy;
    const XArchiveDownload::ProtocolFactory protocolFactory;
    // Gives the source of an asset id. When it is empty, each source is an empty URL.
    XArchiveDownload::UrlResolver urlResolver;
    QSharedPointer<XDispatch> dispatch;
    QObject *context = nullptr;
    std::unique_ptr<XTransferEnds> ends;
    // The catalogue being built for the folder. Its urls are the local targets; where the content
    // comes from is asked of urlResolver.
    QSharedPointer<XArchive> archive;
    // Ids still to be settled, the next one in front. An id whose download timed out goes back to
    // the front.
    QStringList pendingIds;
    // Ids whose target ends in ".xxml": their digest is taken through the seal and they are
    // fetched with XSealFileDownload.
    QSet<QString> sealedIds;
    QPointer<XFileDownload> currentDownload;
    // Asset id to the file that holds, or will hold, its new content. finishDownload renames each
    // to its target, so an id whose target is already right must be removed from here.
    QMap<QString, QString> replacements;
    // Absolute paths that removeUnusedFiles keeps. While planning, it also tells whether an
    // earlier asset has claimed a target.
    QSet<QString> usedFiles;
    // Sum of the catalogue sizes of the queued assets. Each settled asset adds the same size to
    // bytesCompleted, and finishDownload takes a shortfall for a failure.
    std::atomic<qint64> bytesTotal{0};
    std::atomic<qint64> bytesCompleted{0};
    std::atomic<bool> running{false};
    std::atomic<bool> stopped{false};
    // One permit, held from before a background digest starts until its result is posted.
    QSemaphore verifyGate{1};
    XDownloadLimit *limit = nullptr;
    bool autoReschedule = true;
    qint64 timeout = 5000;
    XArchiveDownload::StorageSource storageSource;
    // The run that tasks, checks and slots belong to: work of an earlier run does nothing.
    quint64 run = 0;
    // Only grows, so no number is used twice. The first run is 1, which leaves 0 free to mean
    // "outside a run" in fetchCatalog.
    quint64 lastRun = 0;
};

// The number is compared when the task runs, not when it is posted. A newRun() in between
// therefore turns the task into a no-op without taking it off the queue.
void XArchiveDownloadPrivate::post(
    const QString &name, quint64 forRun, std::function<void()> function)
{
    dispatch->post(nullptr, name, [this, forRun, function = std::move(function)] {
        if (forRun == run)
            function();
    });
}

void XArchiveDownloadPrivate::postLater(
    const QString &name, quint64 forRun, qint64 delayMs, std::function<void()> function)
{
    dispatch->postLater(nullptr, name, delayMs, [this, forRun, function = std::move(function)] {
        if (forRun == run)
            function();
    });
}

XArchiveDownload::XArchiveDownload(XPolicy *policy, QObject *parent)
    : XArchiveDownload(policy, ProtocolFactory(), parent)
{ }

XArchiveDownload::XArchiveDownload(XPolicy *policy, const ProtocolFactory &factory, QObject *parent)
    : QObject(parent), d(std::make_unique<XArchiveDownloadPrivate>(this, policy, factory))
{ }

XArchiveDownload::~XArchiveDownload()
{
    stopDownload();
    // stopDownload only posts its task. Waiting for the queue here lets that task, and those ahead
    // of it that use `d`, finish before `d` is destroyed.
    d->dispatch->sync(nullptr, [] {});
}

void XArchiveDownload::startDownload(
    const QUrl &catalogue, const QDir &folder, const QDir &sharedFolder)
{
    stopDownload();
    // Asked for after stopDownload has read its count, so the stop task queued ahead settles the
    // earlier starts and not this one.
    const quint64 number = d->ends->ask();
    d->dispatch->post(nullptr, StartTask, [this, number, catalogue, folder, sharedFolder] {
        if (d->ends->begin(number))
            d->startCatalogue(catalogue, folder, sharedFolder);
    });
}

// Goes straight to planning with the catalogue as given, including the selectors its caller has
// set. A null catalogue ends the run with InvalidInput in plan().
void XArchiveDownload::startDownload(
    const QSharedPointer<XArchive> &catalogue, const QDir &folder, const QDir &sharedFolder)
{
    stopDownload();
    startDownloadAssets(catalogue, folder, sharedFolder, UrlResolver());
}

void XArchiveDownload::startDownloadAssets(const QSharedPointer<XArchive> &catalogue,
    const QDir &folder, const QDir &sharedFolder, const UrlResolver &resolver)
{
    UrlResolver chosen = resolver;
    // The default resolver holds the shared pointer, which keeps the catalogue alive as long as
    // the resolver is kept.
    if (!chosen && catalogue)
        chosen = [catalogue](const QString &id) { return catalogue->resolveUrl(id); };
    const quint64 number = d->ends->ask();
    d->dispatch->post(nullptr, AssetsTask, [this, number, catalogue, folder, sharedFolder, chosen] {
        // A run that this one replaces ends first.
        if (!d->ends->begin(number))
            return;
        // Taken before plan(), which posts its tasks under the current number. Tasks and digest
        // results of the earlier run no longer match from here on.
        d->newRun();
        d->plan(catalogue, folder, sharedFolder, chosen);
    });
}

// Fetches a catalogue outside any run, marked by run number 0: the fetch is not tracked, so
// stopDownload does not reach it. `done` is called on the queue's thread, whichever thread asked.
void XArchiveDownload::downloadAssetCatalog(
    const QUrl &url, const QDir &folder, const CatalogCallback &done)
{
    if (QThread::currentThread() != d->context->thread()) {
        d->dispatch->post(nullptr, QString(),
            [this, url, folder, done] { d->fetchCatalog(0, url, folder, done); });
        return;
    }
    d->fetchCatalog(0, url, folder, done);
}

void XArchiveDownload::stopDownload()
{
    // Set at once on the caller's thread, so that a digest in progress and the step functions see
    // it before the stop task gets its turn.
    d->stopped.store(true);
    // Must come before the post below: the stop task carries the same prefix and would be removed
    // with the others.
    d->dispatch->remove(nullptr, TaskPrefix, true);
    // Read after the removal: a start dropped by it is one of these and ends here.
    const quint64 asked = d->ends->asked();
    d->dispatch->post(nullptr, StopTask, [this, asked] {
        // A running check sees the flag, stops reading and gives the gate back.
        d->verifyGate.acquire();
        d->verifyGate.release();
        // Runs before reset(), which clears `running`; the other way round finishDownload would
        // return early and the failure would not be reported.
        d->finishDownload(Aborted, StoppedMessage);
        d->ends->settle(asked);
        // Also clears the stop flag, so a start queued behind this task is not halted by it.
        d->reset();
    });
}

void XArchiveDownload::resetDownload()
{
    // Neither sets the stop flag nor waits for a digest. One that is still running posts its
    // result under an outdated number, and that result is dropped.
    d->dispatch->post(nullptr, QString(), [this] { d->reset(); });
}

// Reaches file downloads created after this task has run; one in progress keeps its limit.
// setTimeout, in contrast, also changes the current transfer.
void XArchiveDownload::setLimit(XDownloadLimit *limit, bool autoReschedule)
{
    d->dispatch->post(nullptr, QString(), [this, limit, autoReschedule] {
        d->limit = limit;
        d->autoReschedule = autoReschedule;
    });
}

void XArchiveDownload::setTimeout(qint64 ms)
{
    d->dispatch->post(nullptr, QString(), [this, ms] {
        d->timeout = ms;
        if (d->currentDownload)
            d->currentDownload->setTimeout(ms);
    });
}

void XArchiveDownload::setStorageSource(const StorageSource &source)
{
    // An empty source brings back the reading through QStorageInfo.
    d->dispatch->post(nullptr, QString(), [this, source] { d->storageSource = source; });
}

void XArchiveDownloadPrivate::stopCurrent()
{
    if (XFileDownload *download = currentDownload.data()) {
        // Disconnected before the stop, so that signals raised by stopping do not come back as a
        // failure of the run. With the handlers cut off, nothing else would delete the object,
        // hence the deleteLater below.
        download->disconnect(context);
        download->stopDownload();
        download->deleteLater();
    }
    currentDownload.clear();
}

void XArchiveDownloadPrivate::reset()
{
    stopCurrent();
    archive.clear();
    urlResolver = nullptr;
    pendingIds.clear();
    sealedIds.clear();
    replacements.clear();
    usedFiles.clear();
    bytesTotal.store(0);
    bytesCompleted.store(0);
    running.store(false);
    stopped.store(false);
    // A fresh number although nothing starts: tasks and handlers that still hold the old one stop
    // matching.
    newRun();
}

void XArchiveDownloadPrivate::startCatalogue(const QUrl &url, const QDir &dir, const QDir &shared)
{
    const quint64 current = newRun();
    running.store(true);
    // The asset sizes are not known yet, so only the reserve is asked for; plan() checks again
    // with real numbers.
    if (!ensureFreeSpace(dir, XDownloadLimit::reservedStorageSpace()))
        return;
    fetchCatalog(current, url, dir,
        [this, current, dir, shared](
            int code, const QString &reason, const QSharedPointer<XArchive> &catalogue) {
            if (code != 0) {
                // Posted, so the run does not end inside the fetch's signal handler, and the run
                // number is compared once more when the task runs.
                post(QString(), current, [this, code, reason] { finishDownload(code, reason); });
                return;
            }
            // A catalogue that could not be read arrives here as null with code 0, and plan() then
            // fails the run. The selectors must be set before plan(), which picks variants with
            // isSelected().
            if (catalogue)
                catalogue->setSelectors(XArchive::deviceSelectors());
            const XArchiveDownload::UrlResolver resolver = [catalogue](const QString &id) {
                return catalogue ? catalogue->resolveUrl(id) : QUrl();
            };
            post(AssetsTask, current, [this, catalogue, dir, shared, resolver] {
                plan(catalogue, dir, shared, resolver);
            });
        });
}

// Downloads the catalogue to a dot-named file in `dir`, which removeUnusedFiles passes over, then
// reads it. `done` is called at most once, and not at all when `forRun` names a run that has since
// been replaced.
void XArchiveDownloadPrivate::fetchCatalog(
    quint64 forRun, const QUrl &url, const QDir &dir, const XArchiveDownload::CatalogCallback &done)
{
    const bool encrypted = policy->encrypted();
    const QString fileName = url.fileName(QUrl::FullyDecoded);
    const bool json = fileName.endsWith(QLatin1String(".json"));
    QUrl fetched = url;
    QString local;
    if (json) {
        local = encrypted ? QStringLiteral(".download.xjson") : QStringLiteral(".download.json");
    } else {
        // A URL that ends in neither ".json" nor ".xml" stands for a place holding an
        // "assets.xml". The endings are compared with case, so "list.JSON" is treated this way
        // too.
        if (!fileName.endsWith(QLatin1String(".xml")))
            fetched = XS::resolveUrl(QStringLiteral("assets.xml"), XS::baseUrl(url, true));
        local = encrypted ? QStringLiteral(".download.xxml") : QStringLiteral(".download.xml");
    }
    local = dir.absoluteFilePath(local);

    XFileDownload *download = encrypted ? new XSealFileDownload(protocolFactory, context, policy)
                                        : new XFileDownload(protocolFactory, context);
    if (forRun != 0) {
        // Tracked so that a stop or the end of the run reaches the fetch.
        currentDownload = download;
    }
    // Shared by both handlers, which outlive this call. std::exchange returns the old value, so
    // the first signal passes and a later one is ignored.
    auto called = std::make_shared<bool>(false);
    QObject::connect(download, &XFileDownload::downloadFailed, context,
        [this, download, fetched, done, called, forRun](int code, const QString &reason) {
            download->deleteLater();
            if (std::exchange(*called, true) || (forRun != 0 && forRun != run))
                return;
            // Cleared only when it is still this download; a newer transfer may have taken the
            // field.
            if (currentDownload == download)
                currentDownload.clear();
            qWarning() << "[FAIL] can't download assets catalog from"
                       << XLogger::excerptUrl(fetched) << "error:" << code << ":"
                       << XLogger::excerpt(reason);
            if (done)
                done(code, reason, QSharedPointer<XArchive>());
        });
    QObject::connect(download, &XFileDownload::downloadCompleted, context,
        [this, download, fetched, local, json, dir, done, called, forRun](const QString &) {
            download->deleteLater();
            if (std::exchange(*called, true) || (forRun != 0 && forRun != run))
                return;
            if (currentDownload == download)
                currentDownload.clear();
            QString refusal;
            const QSharedPointer<XArchive> catalogue
                = readCatalog(fetched, local, json, dir, &refusal);
            if (!done)
                return;
            // There are three outcomes: a catalogue, a refusal reported as ErrorInvalid, and an
            // unreadable catalogue, reported with code 0 and a null pointer.
            if (refusal.isEmpty())
                done(0, QString(), catalogue);
            else
                done(XFileDownload::ErrorInvalid, refusal, QSharedPointer<XArchive>());
        });
    // No MD5 is known for a catalogue, so an empty one is passed; the content is judged in
    // readCatalog.
    if (encrypted)
        static_cast<XSealFileDownload *>(download)->startDownload(fetched, local, QString(), false);
    else
        download->startDownload(fetched, local, QString(), false);
}

// Reads the fetched file into a new archive for `dir`. Callers must tell the two null results
// apart by `refusal`, which stays empty when the document simply could not be read.
QSharedPointer<XArchive> XArchiveDownloadPrivate::readCatalog(
    const QUrl &fetched, const QString &local, bool json, const QDir &dir, QString *refusal) const
{
    auto catalogue = QSharedPointer<XArchive>::create(policy, dir);
    const QString token = policy->privateToken();
    if (json) {
        QString fault;
        const QByteArray bytes
            = XArchive::readJsonCatalogue(local, token, policy->encrypted(), &fault);
        if (!fault.isEmpty()) {
            qWarning().noquote() << "[FAIL] can't load assets json from" << dir.absolutePath()
                                 << fault;
            return QSharedPointer<XArchive>();
        }
        // The list is either the whole document or the "data" member of an object. Any other shape
        // gives an empty list, which is rejected below.
        const QJsonValue value = XS::toJsonValue(bytes);
        const QJsonArray list = value.isArray() ? value.toArray()
            : value.isObject() ? value.toObject().value(QLatin1String("data")).toArray()
                               : QJsonArray();
        // Looked at before the entries are read: reading takes the digest of a local file an
        // entry without MD5 names, and the network may name a device or a FIFO there.
        QString path;
        QUrl source;
        // Applies only when the catalogue itself came over the network; one read from a local file
        // may name local sources.
        if (isNetworkUrl(fetched) && localSourceIn(list, &path, &source)) {
            *refusal = refuseLocalSource(path, source);
            return QSharedPointer<XArchive>();
        }
        if (list.isEmpty() || !catalogue->load(list)) {
            qWarning().noquote() << "[FAIL] can't load assets json from" << dir.absolutePath()
                                 << "json:" << XLogger::excerptUtf8(XS::formatJsonValue(value));
            return QSharedPointer<XArchive>();
        }
    } else {
        XXmlReader reader(local, token, XArchive::MaxCatalogueBytes);
        if (!catalogue->load(&reader, fetched)) {
            qWarning() << "[FAIL] can't load assets xml from" << dir.absolutePath();
            return QSharedPointer<XArchive>();
        }
    }
    // XML entries can be judged only here, after loading. JSON entries pass a second time, now by
    // the url the archive holds for them.
    if (isNetworkUrl(fetched)) {
        // Only network sources may come from the network: a local file would be adopted as the
        // asset, and a later upload would send it on.
        const QMap<QString, XArchive::Asset *> &assets = catalogue->assets();
        for (const XArchive::Asset *asset : assets) {
            if (!isNetworkUrl(asset->url)) {
                *refusal = refuseLocalSource(asset->path, asset->url);
                return QSharedPointer<XArchive>();
            }
        }
    }
    return catalogue;
}

// Works in two passes: the first picks and checks a target for each selected asset, the second
// queues the work and adds up the bytes. It either ends the run itself or schedules the first
// step.
void XArchiveDownloadPrivate::plan(const QSharedPointer<XArchive> &catalogue, const QDir &dir,
    const QDir &shared, const XArchiveDownload::UrlResolver &resolver)
{
    // A transfer of a run this one replaces would write beside this run's files.
    stopCurrent();
    folder = dir;
    sharedFolder = shared;
    urlResolver = resolver;
    bytesTotal.store(0);
    bytesCompleted.store(0);
    running.store(true);
    pendingIds.clear();
    sealedIds.clear();
    replacements.clear();
    if (!catalogue) {
        finishDownload(InvalidInput, tr("No asset from data source"));
        return;
    }

    archive = QSharedPointer<XArchive>::create(policy, folder);
    XArchive stored(policy, folder);
    // When no catalogue reads in the folder or its two parents, the files on disk serve as the old
    // state, provided the policy allows unencrypted ones.
    if (!stored.load(true) && policy->allowUnencrypted())
        stored.scan(false);

    usedFiles.clear();
    // Entered first, so cleaning up spares the catalogue file and an asset whose target is that
    // very path is not queued over it.
    usedFiles.insert(folder.absoluteFilePath(
        policy->encrypted() ? QStringLiteral("assets.xxml") : QStringLiteral("assets.xml")));

    // Targets first: a run that would write outside its folders fails before a file is touched.
    struct Entry
    {
        const XArchive::Asset *asset;
        QString target;
        bool unchanged;
        bool changed;
        bool sharable;
    };
    QList<Entry> entries;
    const bool encrypted = policy->encrypted();
    const QMap<QString, XArchive::Asset *> &assets = catalogue->assets();
    for (const XArchive::Asset *asset : assets) {
        if (!catalogue->isSelected(asset))
            continue;
        const QString &id = asset->path;
        const XArchive::Asset *old = stored.assets().value(id);
        QString oldFile;
        if (old && old->url.isLocalFile()) {
            oldFile = old->url.toLocalFile();
            // A stored catalogue may point anywhere: only files in the folders count.
            if (!isInside(oldFile, folder) && !isInside(oldFile, sharedFolder))
                oldFile.clear();
        }
        Entry entry{asset, QString(), false, false, false};
        // `unchanged` and `changed` are not opposites: both are false for an asset the folder did
        // not know, and for one with the same MD5 and size whose file has vanished.
        entry.unchanged = old && !oldFile.isEmpty() && old->md5 == asset->md5
            && old->size == asset->size && QFileInfo::exists(oldFile);
        entry.changed = old && (old->md5 != asset->md5 || old->size != asset->size);
        // Without an MD5 nothing names the content: such an asset is never shared.
        entry.sharable = XArchive::isSharableAsset(id, asset->type) && !asset->md5.isEmpty();
        const QString suffix = suffixOf(id);
        QDir root = folder;
        if (entry.unchanged) {
            // Stays where the stored catalogue has it, which may be in either folder. It skips the
            // check below because oldFile has already been tested against both.
            entry.target = QDir::cleanPath(oldFile);
        } else if (entry.sharable) {
            root = sharedFolder;
            // Named by content: "img/logo.png" with MD5 "ab12" becomes "ab12.png", so assets with
            // equal content and suffix meet in one file.
            entry.target = sharedFolder.absoluteFilePath(asset->md5 + QLatin1Char('.') + suffix);
        } else if (encrypted && suffix == QLatin1String("xml")) {
            // Cuts the four characters of ".xml": "pages/main.xml" is stored as "pages/main.xxml".
            entry.target = folder.absoluteFilePath(id.chopped(4) + QLatin1String(".xxml"));
        } else {
            entry.target = folder.absoluteFilePath(id);
        }
        if (!entry.unchanged) {
            if (!isInside(entry.target, root)) {
                qWarning() << "[FAIL] asset target outside its folder:" << XLogger::excerpt(id);
                finishDownload(InvalidInput, QStringLiteral("unsafe asset target: %1").arg(id));
                return;
            }
            entry.target = QDir::cleanPath(entry.target);
        }
        entries.append(entry);
    }

    // Bytes that will land on each volume, as the sum of the one-volume check.
    struct Need
    {
        // `total` is what the catalogue says will be queued, `replaced` the size of files to be
        // overwritten, `present` the size of content expected in place already, and `partial` the
        // bytes lying in "-new" files.
        qint64 total = 0;
        qint64 replaced = 0;
        qint64 present = 0;
        qint64 partial = 0;
    };
    Need inFolder;
    Need inShared;
    for (const Entry &entry : std::as_const(entries)) {
        const XArchive::Asset *asset = entry.asset;
        const QString &id = asset->path;
        const QString &target = entry.target;
        // Decided by the target's name, so an unchanged asset that is already stored sealed is
        // included.
        if (target.endsWith(QLatin1String(".xxml")))
            sealedIds.insert(id);
        XArchive::Asset copy = *asset;
        copy.url = QUrl::fromLocalFile(target);
        // An earlier asset has claimed this file. The record is entered, but nothing is queued or
        // counted, so shared content is fetched once.
        if (usedFiles.contains(target)) {
            archive->update(&copy, false);
            continue;
        }
        Need &need = isInside(target, sharedFolder) ? inShared : inFolder;
        if (entry.changed) {
            // Leftovers of a transfer of the earlier content, which must not be mixed with the new
            // one.
            QFile::remove(target + QLatin1String(".download"));
            QFile::remove(target + QLatin1String("-new.download"));
        }
        usedFiles.insert(target);
        const QFileInfo info(target);
        if (info.exists()) {
            // A sharable target carries the MD5 in its name, so an existing file is counted as the
            // content itself. This affects only the space estimate; the digest is still taken
            // before the file is kept.
            if (entry.sharable || entry.unchanged)
                need.present += asset->size;
            else
                need.replaced += info.size();
        }
        // New content is written beside the target, "a.png-new" for "a.png", and renamed only when
        // the run succeeds. Until then the old file stays usable.
        const QString newFile = target + QLatin1String("-new");
        replacements.insert(id, newFile);
        if (QFileInfo::exists(newFile))
            need.partial += QFileInfo(newFile).size();
        // Unchanged assets are queued as well: their file gets a digest check and is fetched again
        // when it no longer matches.
        pendingIds.append(id);
        need.total += asset->size;
        bytesTotal.fetch_add(asset->size);
        archive->update(&copy, false);
    }

    Q_EMIT q->assetsFound(usedFiles);
    // Added after the signal, which lists the final targets only. finishDownload cleans up before
    // it renames, so without these entries it would delete the files just downloaded.
    for (const QString &file : std::as_const(replacements))
        usedFiles.insert(file);

    // An empty plan still goes through finishDownload, which removes files that are no longer
    // named and saves the new catalogue.
    if (pendingIds.isEmpty()) {
        finishDownload(0, QString());
        return;
    }
    const qint64 reserve = XDownloadLimit::reservedStorageSpace();
    // With total 100, replaced 30, reserve 50, present 20 and partial 10, the volume needs 150
    // bytes free.
    const auto required = [reserve](const Need &need) {
        return need.total + need.replaced + reserve - need.present - need.partial;
    };
    // On one volume both needs draw on the same free bytes. Checked apart, each could pass
    // although the sum does not fit, so they are added and the reserve is counted once.
    if (storage(folder.absolutePath()).volume == storage(sharedFolder.absolutePath()).volume) {
        Need both;
        for (const Need *need : {&inFolder, &inShared}) {
            both.total += need->total;
            both.replaced += need->replaced;
            both.present += need->present;
            both.partial += need->partial;
        }
        if (!ensureFreeSpace(sharedFolder, required(both)))
            return;
    } else {
        if (!ensureFreeSpace(folder, required(inFolder)))
            return;
        if (!ensureFreeSpace(sharedFolder, required(inShared)))
            return;
    }
    processDownloadLater(false);
}

// Each step is a task of its own, so a stop can drop the next one and other queued work gets its
// turn in between.
void XArchiveDownloadPrivate::processDownloadLater(bool verbose, qint64 delayMs)
{
    if (verbose)
        Q_EMIT q->downloadProgress(bytesCompleted.load(), bytesTotal.load(), true);
    postLater(NextTask, run, delayMs, [this] { processDownload(); });
}

void XArchiveDownloadPrivate::processDownload()
{
    if (pendingIds.isEmpty() || !archive) {
        finishDownload(0, QString());
        return;
    }
    // Returns without ending the run: the stop task behind the flag calls finishDownload.
    if (stopped.load())
        return;
    const QString id = pendingIds.takeFirst();
    const XArchive::Asset *asset = archive->assets().value(id);
    if (!asset) {
        finishDownload(InvalidInput, QStringLiteral("asset is missing: %1").arg(id));
        return;
    }
    const QUrl source = urlResolver ? urlResolver(id) : QUrl();
    const QString target = asset->url.toLocalFile();
    const QString newFile = replacements.value(id);

    // Source and target are the same file, so there is nothing to fetch. The replacement must go,
    // or finishDownload would try to rename a "-new" file onto it.
    if (source.isLocalFile()
        && QFileInfo(source.toLocalFile()).absoluteFilePath()
            == QFileInfo(target).absoluteFilePath()) {
        replacements.remove(id);
        bytesCompleted.fetch_add(asset->size);
        processDownloadLater(true);
        return;
    }
    // A "-new" file left by an earlier run comes first: it may already hold the wanted content
    // while the target still holds the old.
    const QString check = QFileInfo::exists(newFile) ? newFile : target;
    if (!QFileInfo::exists(check)) {
        processDownload(asset, source, QFileInfo(newFile).absoluteFilePath());
        return;
    }

    // Acquired on the queue thread and released on the background one, which a QSemaphore permits
    // and a QMutex would not.
    verifyGate.acquire();
    // Copied here because the background function must not read fields that belong to the queue
    // thread.
    const bool sealed = sealedIds.contains(id);
    const QString token = policy->privateToken();
    const quint64 current = run;
    XDispatch::runInBackground(q, [this, id, check, sealed, token, current] {
        const auto progress = [this](double) {
            Q_EMIT q->downloadProgress(bytesCompleted.load(), bytesTotal.load(), true);
        };
        QByteArray md5;
        // For a sealed file the digest is that of the content inside the seal. If the seal does
        // not open, the digest stays empty and resumeChecked treats the file as not matching.
        if (sealed) {
            XSealReader reader(check, token);
            if (reader.isValid())
                md5 = XS::md5OfStream(&reader, 0, stopped, progress);
        } else {
            md5 = XS::md5OfFile(check, stopped, progress);
        }
        // Decided and posted before the gate opens: the stop task, and the destructor behind
        // it, wait for the gate, so this object is still alive here. A digest cut short by the
        // program's end says nothing of the file.
        if (!stopped.load() && !XDispatchShutdown::hasBegun()) {
            post(ResumeTask, current,
                [this, id, check, md5] { resumeChecked(id, check, QString::fromLatin1(md5)); });
        }
        verifyGate.release();
    });
}

void XArchiveDownloadPrivate::resumeChecked(
    const QString &id, const QString &check, const QString &md5)
{
    const XArchive::Asset *asset = archive ? archive->assets().value(id) : nullptr;
    if (!asset)
        return;
    const QString target = asset->url.toLocalFile();
    if (!md5.isEmpty() && md5.compare(asset->md5, Qt::CaseInsensitive) == 0) {
        // When the target itself matched, there is nothing to rename. When the "-new" file
        // matched, its entry stays, so that finishDownload moves it into place.
        if (check == target)
            replacements.remove(id);
        bytesCompleted.fetch_add(asset->size);
        processDownloadLater(true);
        return;
    }
    const QUrl source = urlResolver ? urlResolver(id) : QUrl();
    // The entry still names the "-new" file, so the transfer writes there even when the target was
    // the file that failed the check.
    processDownload(asset, source, QFileInfo(replacements.value(id)).absoluteFilePath());
}

void XArchiveDownloadPrivate::processDownload(
    const XArchive::Asset *asset, const QUrl &source, const QString &target)
{
    if (stopped.load())
        return;
    // Copied for the handlers below, which run after this call and so do not hold on to the asset
    // pointer.
    const QString id = asset->path;
    const qint64 size = asset->size;
    if (source.isLocalFile()) {
        // Adopted where it is: the new catalogue points at that file.
        replacements.remove(id);
        archive->update(id, asset->type, source, 0, QString(), true);
        // Adds the size planned by the catalogue, not that of the adopted file, so that the sum
        // still reaches bytesTotal.
        bytesCompleted.fetch_add(size);
        processDownloadLater(true);
        return;
    }
    // Asked only after local sources have been dealt with, so a catalogue made up of those
    // completes without a network.
    if (!XNetworkContext::instance()->isAccessible()) {
        finishDownload(
            NoNetwork, QStringLiteral("download aborted because network is not accessible"));
        return;
    }
    if (asset->md5.isEmpty()) {
        // Nothing could tell the fetched bytes from wrong ones.
        finishDownload(InvalidInput, QStringLiteral("asset has no md5: %1").arg(id));
        return;
    }

    const bool sealed = sealedIds.contains(id);
    XFileDownload *download = sealed ? new XSealFileDownload(protocolFactory, context, policy)
                                     : new XFileDownload(protocolFactory, context);
    currentDownload = download;
    const quint64 current = run;
    QObject::connect(download, &XFileDownload::downloadFailed, context,
        [this, download, id, source, current](int code, const QString &reason) {
            // Comes before the run check, so the object is released even when its run has been
            // replaced.
            download->deleteLater();
            if (current != run)
                return;
            if (currentDownload == download)
                currentDownload.clear();
            // Only an idle timeout is retried, with no limit on the number of attempts; another
            // code ends the run. The retry goes through processDownload(), which looks at the
            // files on disk again.
            if (code == IdleTimeout) {
                qInfo() << "[RETRY] download timeouted, retry download" << XLogger::excerpt(id)
                        << "from" << XLogger::excerptUrl(source);
                pendingIds.prepend(id);
                processDownloadLater(false, RetryDelayMs);
                return;
            }
            qWarning() << "[FAIL] can't download" << XLogger::excerpt(id) << "from"
                       << XLogger::excerptUrl(source) << "error:" << code << ":"
                       << XLogger::excerpt(reason);
            finishDownload(code, reason);
        });
    QObject::connect(download, &XFileDownload::downloadCompleted, context,
        [this, download, id, size, current](const QString &path) {
            download->deleteLater();
            if (current != run)
                return;
            if (currentDownload == download)
                currentDownload.clear();
            bytesCompleted.fetch_add(size);
            // The path the download reports is recorded, so that cleaning up keeps that file and
            // the final rename starts from it.
            usedFiles.insert(path);
            replacements.insert(id, path);
            processDownloadLater(true);
        });
    // The transfer's own total is ignored: listeners get progress over the whole run, what is
    // settled so far plus what this file has received.
    QObject::connect(download, &XFileDownload::downloadProgress, context,
        [this, current](qint64 received, qint64, bool verbose) {
            if (current == run)
                Q_EMIT q->downloadProgress(
                    received + bytesCompleted.load(), bytesTotal.load(), verbose);
        });
    download->setLimit(limit, autoReschedule);
    download->setTimeout(timeout);
    if (sealed)
        static_cast<XSealFileDownload *>(download)->startDownload(
            source, target, asset->md5, false);
    else
        download->startDownload(source, target, asset->md5, true);
}

void XArchiveDownloadPrivate::finishDownload(int code, const QString &reason)
{
    // The first call in a run wins. A stop that arrives after a failure or a completion finds
    // `running` false and reports nothing more.
    if (!running.exchange(false))
        return;
    ends->end(); // the run's one end follows
    stopCurrent();
    // A failed run cleans up nothing, so finished "-new" files remain and the next run can accept
    // them by digest instead of fetching them again.
    if (code != 0) {
        qWarning() << "[FAIL] download failed, error:" << code << ":" << XLogger::excerpt(reason);
        Q_EMIT q->downloadFailed(code, reason);
        return;
    }
    const qint64 completed = bytesCompleted.load();
    const qint64 total = bytesTotal.load();
    // Catches a run that emptied its list without settling each asset, so that it is not reported
    // as complete.
    if (completed < total) {
        qWarning() << "[FAIL] download finished with receiving all data:" << completed << "<"
                   << total;
        Q_EMIT q->downloadFailed(Aborted,
            QStringLiteral("download aborted, received: %1 < %2").arg(completed).arg(total));
        return;
    }
    removeUnusedFiles(folder, usedFiles);
    if (archive) {
        for (auto it = replacements.cbegin(); it != replacements.cend(); ++it) {
            const XArchive::Asset *asset = archive->assets().value(it.key());
            if (!asset)
                continue;
            const QString final = asset->url.toLocalFile();
            // The result is the path the file ended up at, which may differ from the one asked
            // for; empty means the rename failed.
            const QString used = XS::renamePath(it.value(), final);
            if (used.isEmpty()) {
                Q_EMIT q->downloadFailed(InvalidInput, QStringLiteral("can't rename file"));
                return;
            }
            if (used == final)
                continue;
            const QUrl finalUrl = QUrl::fromLocalFile(final);
            // Collected as copies first, so the map is not updated while it is being walked.
            // Assets that share the file have no replacement of their own and are found here by
            // their url.
            QList<XArchive::Asset> moved;
            const QMap<QString, XArchive::Asset *> &assets = archive->assets();
            for (const XArchive::Asset *entry : assets) {
                if (entry->url == finalUrl)
                    moved.append(*entry);
            }
            for (const XArchive::Asset &entry : std::as_const(moved)) {
                archive->update(entry.path, entry.type, QUrl::fromLocalFile(used), entry.size,
                    entry.md5, false);
            }
        }
        // The files are in place, but without the new catalogue the next run would plan from
        // the old one: the run has not completed.
        if (!archive->save()) {
            qWarning() << "[FAIL] can't save asset catalogue in" << folder.absolutePath();
            Q_EMIT q->downloadFailed(
                XFileDownload::ErrorFile, QStringLiteral("can't save asset catalogue"));
            return;
        }
    }
    Q_EMIT q->downloadCompleted();
}

XArchiveDownload::Storage XArchiveDownloadPrivate::storage(const QString &path) const
{
    // Replaces the reading as a whole, volume and free bytes alike, so it also decides whether
    // plan() treats the two folders as one volume.
    if (storageSource)
        return storageSource(path);
    const QStorageInfo info(path); // a new object reads the volume afresh
    XArchiveDownload::Storage result;
    result.volume = info.rootPath();
    if (info.isValid() && info.isReady())
        result.available = info.bytesAvailable();
    return result;
}

// On false the run has already been ended with NoFreeSpace, so callers just return.
bool XArchiveDownloadPrivate::ensureFreeSpace(const QDir &dir, qint64 bytes)
{
    // One attempt: this runs on the network thread, which the retry pauses would hold up.
    XS::makePath(dir.absolutePath(), 1);
    qint64 available = storage(dir.absolutePath()).available;
    // Unknown free space is not short.
    if (available < 0 || available >= bytes)
        return true;
    // Gives receivers a chance to free space. The second reading follows at once, so only what is
    // freed during the emit counts; a receiver on a queued connection comes too late.
    Q_EMIT q->freeSpaceRequired(bytes);
    available = storage(dir.absolutePath()).available;
    if (available < 0 || available >= bytes)
        return true;
    qWarning() << "[FAIL] free space required:" << bytes << "available:" << available;
    finishDownload(NoFreeSpace,
        QStringLiteral("free space required: %1, available: %2").arg(bytes).arg(available));
    return false;
}

// Walks the asset folder only. A shared folder nested in it is skipped, since files there are
// named by content and may serve other folders.
void XArchiveDownloadPrivate::removeUnusedFiles(const QDir &dir, const QSet<QString> &keep) const
{
    const QString shared = QDir::cleanPath(sharedFolder.absolutePath());
    // Without QDir::Hidden the iterator leaves hidden files out, and symbolic links are neither
    // listed as files nor followed.
    QDirIterator it(dir.absolutePath(), QDir::Files | QDir::Readable | QDir::NoSymLinks,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        const QString name = it.fileName();
        if (name.startsWith(QLatin1Char('.')) || path.startsWith(shared + QLatin1Char('/')))
            continue;
        // Matches "main.qml", "main.qmlc" and "main.qml.bak". These are removed even when `keep`
        // names them.
        const bool qml = name.endsWith(QLatin1String(".qml"))
            || name.endsWith(QLatin1String(".qmlc")) || name.contains(QLatin1String(".qml."));
        if (qml || !keep.contains(path))
            QFile::remove(path);
    }
}
