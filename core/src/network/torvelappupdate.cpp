/*
 * Drives one application update through its states: a check stores an offer, a download fetches
 * the offered installer, and installing passes it on with the caller's parameters. onFound() tests
 * an offer and fills installerPath when it passes, and both startDownload() and installUpdate()
 * refuse to go on while that path is empty. A matching checksum copies the path to verifiedPath,
 * which installUpdate() compares with installerPath. The download in progress is the one
 * d->download points to. Signals can run handlers that call back into this object, so fields are
 * set before the signals that announce them.
 */
#include "torvelappupdate.h"

#include "xdownloadlimit.h"
#include "xfiledownload.h"
#include "xfreespace_p.h"
#include "xlogger.h"
#include "xnetworkcall.h"
#include "xnetworkcontext.h"
#include "xplatform.h"
#include "xs.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace {

// Room for the installer and for what installing it unpacks.
constexpr qint64 RequiredFreeSpace = 314572800;
constexpr qint64 IdleTimeoutMs = 30000;

// The installer's name comes from the server: it must name one file, nothing above or beside.
bool isPlainFileName(const QString &name)
{
    // The two dot names hold no slash, so the loop below would let them through as if they named a
    // file.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// The path of the name inside the folder; empty when the folder is unknown or the result would
// lie anywhere else.
QString pathInside(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return QString();
    // Both sides are cleaned before they are compared. With the folder /home/u/dl and the name
    // a.bin the prefix is /home/u/dl/ and the result /home/u/dl/a.bin, while the name .. cleans to
    // /home/u, which lacks the prefix. A root folder already ends with a slash and must not get a
    // second one.
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    const QString path = QDir::cleanPath(prefix + name);
    // Comparing with the slash included keeps a sibling such as /home/u/dl2 out. Equal sizes mean
    // that the path is the folder itself, which can happen for the root folder.
    if (!path.startsWith(prefix) || path.size() == prefix.size())
        return QString();
    return path;
}

} // namespace

// The offer and the progress of one update. Version, URL and MD5 are stored even for an offer that
// is then refused, so installerPath, not installerUrl, tells whether there is something to
// download.
class TorvelAppUpdatePrivate
{
public:
    TorvelAppUpdate::State state = TorvelAppUpdate::StateUnknown;
    TorvelAppUpdate::Status status = TorvelAppUpdate::StatusUnknown;
    // Created without a parent and owned here. Null while no download is current, and set to null
    // before a download is disposed of.
    XFileDownload *download = nullptr;
    QString version;
    QUrl downloadFolder;
    QUrl installerUrl;
    // Lower case, whatever case the offer used, because it is compared as plain text.
    QString installerMd5;
    // Empty while no acceptable installer is offered.
    QString installerPath;
    // Why the last offer was refused.
    QString refusal;
    // The installer whose MD5 matched in this run; empty when none did.
    QString verifiedPath;
    TorvelAppUpdate::FreeSpaceSource freeSpaceSource;
    qint64 maxDownloadSize = TorvelAppUpdate::DefaultMaxDownloadSize;
};

TorvelAppUpdate::TorvelAppUpdate(QObject *parent) : QObject(parent), d(new TorvelAppUpdatePrivate)
{
    // If the platform names no such folder the URL stays empty, and offers are refused until
    // setDownloadFolder() supplies one.
    d->downloadFolder
        = QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}

TorvelAppUpdate::~TorvelAppUpdate()
{
    // Cutting the connections before the delete keeps signals sent during the stop from reaching
    // an object that is being destroyed. stopDownload() is not used here because it defers the
    // deletion and may emit stateChanged().
    if (XFileDownload *download = d->download) {
        d->download = nullptr;
        disconnect(download, nullptr, this, nullptr);
        delete download; // stops it and waits for the network thread
    }
}

TorvelAppUpdate::State TorvelAppUpdate::state() const
{
    return d->state;
}

TorvelAppUpdate::Status TorvelAppUpdate::status() const
{
    return d->status;
}

QString TorvelAppUpdate::version() const
{
    return d->version;
}

QUrl TorvelAppUpdate::downloadFolder() const
{
    return d->downloadFolder;
}

void TorvelAppUpdate::setDownloadFolder(const QUrl &url)
{
    if (d->downloadFolder == url)
        return;
    // An accepted offer keeps the path worked out in onFound(); the new folder applies from the
    // next offer on.
    d->downloadFolder = url;
    Q_EMIT downloadFolderChanged();
}

void TorvelAppUpdate::setState(State state)
{
    if (d->state == state)
        return;
    // Stored before the signal, so a handler reads the new state and may itself change it again.
    d->state = state;
    Q_EMIT stateChanged();
}

void TorvelAppUpdate::setStatus(Status status)
{
    if (d->status == status)
        return;
    d->status = status;
    Q_EMIT statusChanged();
}

void TorvelAppUpdate::setFreeSpaceSource(FreeSpaceSource source)
{
    d->freeSpaceSource = std::move(source);
}

void TorvelAppUpdate::reset()
{
    // Stopping a running download already sets StateUnknown, in which case the next call emits
    // nothing.
    stopDownload();
    setState(StateUnknown);
    setStatus(StatusUnknown);
}

void TorvelAppUpdate::checkUpdate()
{
    // Set before the subclass is asked, since it may answer from inside onCheckUpdate() and
    // answers outside StateChecking are dropped.
    setState(StateChecking);
    // Clearing the status also makes a second check with the same result emit statusChanged()
    // again.
    setStatus(StatusUnknown);
    // The subclass may answer after this object is gone.
    const QPointer<TorvelAppUpdate> self(this);
    onCheckUpdate(
        [self](const QString &version, const QUrl &installerUrl, const QString &md5) {
            if (self)
                self->onFound(version, installerUrl, md5);
        },
        [self](Status status) {
            if (self)
                self->onDone(status);
        });
}

void TorvelAppUpdate::onFound(const QString &version, const QUrl &installerUrl, const QString &md5)
{
    // The check may have been ended meanwhile, for example by reset() or by an earlier answer.
    if (d->state != StateChecking)
        return;
    d->installerUrl = installerUrl;
    d->installerMd5 = md5.toLower();
    d->version = version;
    // What belonged to the previous offer goes before versionChanged() is emitted, so no handler
    // can pair the new URL and MD5 with the old path.
    d->installerPath.clear();
    d->verifiedPath.clear();
    d->refusal.clear();
    Q_EMIT versionChanged();

    // StatusUnknown stands for no problem here. The tests run in order and the first that fails
    // decides the status and the refusal text, which startDownload() later reports.
    Status problem = StatusUnknown;
    QString path;
    if (!isMd5(md5)) {
        problem = StatusSignatureInvalid;
        d->refusal = md5.isEmpty() ? QStringLiteral("installer checksum is missing")
                                   : QStringLiteral("installer checksum is not an MD5");
    } else if (!installerUrl.isValid()
        || !isPlainFileName(installerUrl.fileName(QUrl::FullyDecoded))) {
        problem = StatusOtherError;
        d->refusal = QStringLiteral("installer file name is not acceptable");
    } else {
        path = pathInside(
            d->downloadFolder.toLocalFile(), installerUrl.fileName(QUrl::FullyDecoded));
        if (path.isEmpty()) {
            problem = StatusOtherError;
            d->refusal = QStringLiteral("installer path is outside the download folder");
        }
    }
    if (problem != StatusUnknown) {
        qWarning().noquote() << "[FAIL] update refused:" << d->refusal << ":"
                             << XLogger::excerptUrl(installerUrl);
        // The status is set ahead of the state, so a handler of stateChanged() that sees
        // StateFailed can already read the cause.
        setStatus(problem);
        setState(StateFailed);
        return;
    }

    // Set before the status signals below, so that startDownload() called from one of their
    // handlers finds its target.
    d->installerPath = path;
    if (QFileInfo::exists(path)) {
        // A file left from an earlier run counts only when it is the offered installer.
        if (QString::fromLatin1(XS::md5OfFile(path)) == d->installerMd5) {
            qInfo().noquote() << "[UPDATE] installer has been downloaded:"
                              << XLogger::excerpt(path);
            d->verifiedPath = path;
            setStatus(StatusNewVersionDownloaded);
            setState(StateDownloaded);
            return;
        }
        qInfo().noquote() << "[UPDATE] file at the installer path does not match, it will be "
                             "downloaded again:"
                          << XLogger::excerpt(path);
    }
    setStatus(StatusNewVersionAvailable);
    // A handler of statusChanged may have started the download already.
    if (d->state != StateDownloading)
        setState(StateChecked);
}

void TorvelAppUpdate::onDone(Status status)
{
    if (d->state != StateChecking)
        return;
    setStatus(status);
    // Up to date is the one answer that counts as success here; every other status ends the check
    // as failed.
    setState(status == StatusUpToDate ? StateCompleted : StateFailed);
}

void TorvelAppUpdate::startDownload(bool autoReschedule)
{
    // Without an accepted path there is nothing to fetch. The reason is the stored refusal when an
    // offer was turned down, otherwise that none was made.
    if (d->installerPath.isEmpty()) {
        const QString reason
            = d->refusal.isEmpty() ? QStringLiteral("no installer is offered") : d->refusal;
        qWarning().noquote() << "[FAIL] can't download from:"
                             << XLogger::excerptUrl(d->installerUrl)
                             << "error:" << XFileDownload::ErrorInvalid << ":"
                             << XLogger::excerpt(reason);
        Q_EMIT downloadFailed(XFileDownload::ErrorInvalid, reason);
        setState(StateFailed);
        return;
    }
    // The volume that receives the installer.
    if (!ensureFreeSpace(QFileInfo(d->installerPath).absolutePath(), RequiredFreeSpace))
        return;
    // The offer and the free space have been checked by now, so an earlier download is given up
    // only after both tests passed.
    stopDownload();
    d->verifiedPath.clear(); // the file is about to be replaced
    // Has to precede the start: the handlers below pass signals on only in this state.
    setState(StateDownloading);

    auto *download = new XFileDownload;
    d->download = download;
    download->setReservedFreeSpace(0);
    download->setLimit(XNetworkContext::instance()->downloadLimit(), autoReschedule);
    download->setTimeout(IdleTimeoutMs);
    download->setMaxSize(d->maxDownloadSize);
    // Every handler first checks that the signal comes from the current download: one that
    // was discarded may still have signals queued.
    connect(download, &XFileDownload::downloadProgress, this,
        [this, download](qint64 received, qint64 total, bool) {
            if (d->download == download && d->state == StateDownloading)
                Q_EMIT downloadProgress(received, total);
        });
    connect(download, &XFileDownload::downloadCompleted, this,
        [this, download](const QString &filePath) {
            if (d->download != download)
                return;
            // A check begun during the download has moved the state on; the result is then dropped
            // without a signal and the download is just cleaned up.
            if (d->state == StateDownloading) {
                // The download checked the file against the MD5. Its path differs from the
                // installer path when an old file there could not be replaced.
                d->installerPath = filePath;
                // Both paths must be equal for installUpdate() to accept the file, and they are
                // set before the signal so that a handler may install at once.
                d->verifiedPath = filePath;
                Q_EMIT downloadCompleted();
                // Leaving StateDownloading before the cleanup matters, because stopDownload()
                // would otherwise turn the state into StateUnknown.
                setState(StateDownloaded);
            }
            // A handler of the signals above may have stopped this download or started another,
            // which must not be stopped here.
            if (d->download == download)
                stopDownload();
        });
    connect(download, &XFileDownload::downloadFailed, this,
        [this, download](int code, const QString &message) {
            if (d->download != download)
                return;
            if (d->state == StateDownloading) {
                qWarning().noquote()
                    << "[FAIL] can't download from:" << XLogger::excerptUrl(d->installerUrl)
                    << "error:" << code << ":" << XLogger::excerpt(message);
                Q_EMIT downloadFailed(code, message);
                // As on success, the state changes before stopDownload() runs, so StateFailed
                // survives the cleanup.
                setState(StateFailed);
            }
            if (d->download == download)
                stopDownload();
        });
    // Started last, when all handlers are connected, so that an early failure is not missed.
    download->startDownload(d->installerUrl, d->installerPath, d->installerMd5, true);
}

void TorvelAppUpdate::stopDownload()
{
    XFileDownload *download = d->download;
    if (!download)
        return;
    // Forgotten first, so that a nested call returns at once and late signals no longer match.
    // Deletion is deferred because this also runs inside handlers of the download's own signals.
    d->download = nullptr;
    disconnect(download, nullptr, this, nullptr);
    download->stopDownload();
    download->deleteLater();
    // Other states are kept: a check that began during the download goes on in StateChecking.
    if (d->state == StateDownloading)
        setState(StateUnknown);
}

bool TorvelAppUpdate::isMd5(const QString &text)
{
    // An MD5 has 16 bytes, written as two digits each. The ranges below take ASCII digits and
    // letters alone, not the digits of other scripts.
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    }
    return true;
}

QString TorvelAppUpdate::filePathInFolder(const QString &folder, const QUrl &url)
{
    const QString name = url.fileName(QUrl::FullyDecoded);
    // Applies the same tests as onFound(). The folder /d and a URL ending in /v2/app.bin give
    // /d/app.bin; a URL ending in a slash has no file name and gives an empty path.
    return url.isValid() && isPlainFileName(name) ? pathInside(folder, name) : QString();
}

QUrl TorvelAppUpdate::installerUrl() const
{
    return d->installerUrl;
}

QString TorvelAppUpdate::installerMd5() const
{
    return d->installerMd5;
}

QString TorvelAppUpdate::installerPath() const
{
    return d->installerPath;
}

bool TorvelAppUpdate::verifyInstaller()
{
    // Cleared first, so a failed check also withdraws an earlier success. The state is left alone;
    // setting it is up to the subclass.
    d->verifiedPath.clear();
    if (d->installerPath.isEmpty() || d->installerMd5.isEmpty()
        || !QFileInfo::exists(d->installerPath)
        || QString::fromLatin1(XS::md5OfFile(d->installerPath)) != d->installerMd5)
        return false;
    d->verifiedPath = d->installerPath;
    return true;
}

void TorvelAppUpdate::installUpdate(const QStringList &extraParams)
{
    // Set even when the installer is refused below, so that a repeated attempt in StateFailed
    // still emits stateChanged().
    setState(StateInstalling);
    // The empty path needs its own test, as two empty paths would compare equal.
    if (d->installerPath.isEmpty() || d->verifiedPath != d->installerPath) {
        qWarning().noquote() << "[FAIL] installer has not been verified:"
                             << XLogger::excerpt(d->installerPath);
        setState(StateFailed);
        return;
    }
    // The subclass may finish installing after this object is gone; the result is then dropped.
    const QPointer<TorvelAppUpdate> self(this);
    onInstallUpdate(d->installerPath, extraParams, [self](State state) {
        if (self)
            self->setState(state);
    });
}

void TorvelAppUpdate::onInstallUpdate(
    const QString &installerPath, const QStringList &params, InstallDoneFunction done)
{
    const bool installed = XPlatform::installApplicationUpdate(installerPath, params, true);
    // The default reports before it returns, so installUpdate() comes back with the final state
    // set.
    done(installed ? StateCompleted : StateFailed);
}

bool TorvelAppUpdate::isDelayed()
{
    const XDownloadLimit *limit = XNetworkContext::instance()->downloadLimit();
    // Without a limit object nothing is delayed.
    return limit && limit->delayToStart() != 0;
}

void TorvelAppUpdate::setMaxDownloadSize(qint64 bytes)
{
    // Read when a download starts; one already running keeps the limit it was given.
    d->maxDownloadSize = bytes;
}

qint64 TorvelAppUpdate::maxDownloadSize() const
{
    return d->maxDownloadSize;
}

qint64 TorvelAppUpdate::freeSpace(const QString &folder) const
{
    return d->freeSpaceSource ? d->freeSpaceSource(folder) : XFreeSpace::onVolumeOf(folder);
}

bool TorvelAppUpdate::ensureFreeSpace(const QString &folder, qint64 bytes)
{
    // Created before the space is read, so that the question is about a folder that exists.
    XS::makePath(folder);
    // Stays -1, meaning unknown, until a reading replaces it; the failure text is built from it.
    qint64 available = -1;
    if (XFreeSpace::fits(
            folder, bytes, [this](const QString &path) { return freeSpace(path); },
            [this, bytes] { Q_EMIT freeSpaceRequired(bytes); }, available))
        return true;
    Q_EMIT downloadFailed(XFileDownload::ErrorFreeSpace, XFreeSpace::shortage(bytes, available));
    return false;
}
