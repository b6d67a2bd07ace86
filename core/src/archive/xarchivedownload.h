#pragma once

#include "torvel_export.h"
#include "xfiledownload.h"

#include <QDir>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QUrl>

#include <functional>
#include <memory>

class XArchive;
class XDownloadLimit;
class XPolicy;
class XArchiveDownloadPrivate;

/*
 * Brings an asset folder up to date with a newer catalogue: decides from the stored catalogue
 * which assets to fetch, downloads them one after the other with resume and MD5 checks, keeps the
 * old files until every new one is complete, then moves the new files into place, deletes what
 * the new catalogue does not use and saves it. Sharable media live in a shared folder under their
 * MD5. A catalogue may also be fetched from a URL first (".json", ".xml", or a folder holding
 * "assets.xml").
 *
 * A run ends in exactly one downloadCompleted() or downloadFailed(): -901 stopped or incomplete,
 * -902 missing or unusable input, -903 the new catalogue not saved, -904 free space, -905 no
 * network, else the file download's code. Nothing outside the folder and the shared folder is
 * written, renamed or deleted; a catalogue fetched over http(s) must name http(s) sources with an
 * MD5 for every asset.
 *
 * Every step runs as a task on a queue of its own on the network thread; the operations may be
 * called from any thread, and the signals are emitted on the network thread.
 */
class TORVEL_EXPORT XArchiveDownload : public QObject
{
    Q_OBJECT

public:
    using ProtocolFactory = XFileDownload::ProtocolFactory;
    using UrlResolver = std::function<QUrl(const QString &id)>;
    using CatalogCallback
        = std::function<void(int code, const QString &reason, const QSharedPointer<XArchive> &)>;
    // The volume that holds a folder (any text naming it) and its free bytes; negative: unknown.
    struct Storage
    {
        QString volume;
        qint64 available = -1;
    };
    using StorageSource = std::function<Storage(const QString &folder)>;

    // The policy is not owned and must outlive the engine.
    explicit XArchiveDownload(XPolicy *policy, QObject *parent = nullptr);
    XArchiveDownload(XPolicy *policy, const ProtocolFactory &factory, QObject *parent = nullptr);
    // Stops a run and blocks until the stop has run on the network thread.
    ~XArchiveDownload() override;

    // Stops what runs, fetches the catalogue, then downloads its assets.
    void startDownload(const QUrl &catalogue, const QDir &folder, const QDir &sharedFolder);
    // Stops what runs, then downloads the catalogue's assets.
    void startDownload(
        const QSharedPointer<XArchive> &catalogue, const QDir &folder, const QDir &sharedFolder);
    // Starts a run without dropping queued steps (a run under way ends with -901 when this one
    // begins); an empty resolver asks the catalogue for source URLs.
    void startDownloadAssets(const QSharedPointer<XArchive> &catalogue, const QDir &folder,
        const QDir &sharedFolder, const UrlResolver &resolver = {});
    // Fetches and reads a catalogue; done is called once, on the network thread, with the fetch's
    // code and reason, and the catalogue (null when it could not be read). A catalogue from the
    // network that names a source outside it is refused: -902 and the reason, no catalogue.
    void downloadAssetCatalog(const QUrl &url, const QDir &folder, const CatalogCallback &done);
    // A run that has not ended, also one whose start has not run yet, fails with -901; queued
    // steps are dropped.
    void stopDownload();
    // Clears the state of the last run.
    void resetDownload();
    // For the file downloads started from now on.
    void setLimit(XDownloadLimit *limit, bool autoReschedule = true);
    void setTimeout(qint64 ms);
    // Where free space is measured (a seam for tests); empty: the system's volumes.
    void setStorageSource(const StorageSource &source);

Q_SIGNALS:
    void downloadProgress(qint64 bytesCompleted, qint64 bytesTotal, bool verbose);
    void downloadCompleted();
    void downloadFailed(int err, const QString &reason);
    void assetsFound(const QSet<QString> &assetFiles);
    void freeSpaceRequired(qint64 bytes);

private:
    friend class XArchiveDownloadPrivate;
    std::unique_ptr<XArchiveDownloadPrivate> const d;
};
