#pragma once

#include "torvel_export.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class QIODevice;
class XDownloadLimit;
class XFileDownloadPrivate;
class XFileDownloadProtocol;

/*
 * Downloads one file from a URL into a target path, on the network thread of XNetworkContext.
 *
 * The bytes go into a temporary file beside the target (the target path followed by
 * ".download"); a later download with resume continues from that file's size. The download keeps
 * to the time windows and the byte rate of a download limit, checks the free space of the target
 * volume when the data starts to flow, fails a transfer that stays silent for the idle time-out
 * or that brings fewer bytes than the lowest pace over its window (a server that trickles),
 * verifies the finished file against an expected MD5 on the thread pool and finally moves it to
 * the target with XS::renamePath.
 *
 * Memory: the download holds one received block at a time, only while writing it; how much the
 * transport reads ahead is its receive buffer (XHttpDownloadProtocol: 384 KiB without a rate).
 * From nginx on 127.0.0.1, a 256 MiB file comes at 1.4-1.7x the speed of `curl -o` and the RSS
 * grows by about 3 MiB (bench/bench_xfiledownload).
 *
 * Exactly one of downloadCompleted() and downloadFailed() ends every startDownload(), also one
 * stopped or replaced before it ran, or while it waits for its time window (-901). A stop with
 * no start to end reports nothing.
 *
 * Failure codes (Error): -901 aborted, -902 invalid argument, checksum, content range or rename,
 * -903 temporary file error, -904 free space (not checked where the volume's free space is
 * unknown), -905 no network, -906 outside the download windows, -907 idle time-out or too slow,
 * -908 larger
 * than the maximum size (the temporary file is deleted), 416 range refused; else the protocol's
 * code (an HTTP status or a negated QNetworkReply::NetworkError).
 *
 * startDownload(), stopDownload(), setLimit(), setTimeout(), setReservedFreeSpace() and
 * setMaxSize() may be called from any thread. Signals are emitted on the network thread
 * (downloadProgress() with verbose = true on a pool thread).
 */
class TORVEL_EXPORT XFileDownload : public QObject
{
    Q_OBJECT

public:
    // The failure codes of the download's own; other codes are the protocol's.
    enum Error {
        ErrorAborted = -901, // stopped, or replaced by a new download
        ErrorInvalid = -902, // an invalid argument, checksum, content range, or a failed rename
        ErrorFile = -903, // the temporary file or its folder
        ErrorFreeSpace = -904,
        ErrorNoNetwork = -905,
        ErrorDownloadLimit = -906, // outside the download windows
        ErrorTimeout = -907, // no data for the idle time-out, or slower than the lowest pace
        ErrorTooLarge = -908, // the file is larger than maxSize()
    };
    Q_ENUM(Error)

    // The lowest pace, like curl's --speed-limit and --speed-time: fewer bytes than this per
    // second over a whole window ends the transfer. A rate limit in force lowers it to half
    // the limit's rate.
    static constexpr qint64 DefaultMinimumBytesPerSecond = 1024;
    static constexpr qint64 DefaultPaceWindowMs = 60000;
    // A server's endless body would fill the disk: files beyond this are asked for by a caller
    // that sets a bound of its own.
    static constexpr qint64 DefaultMaxSize = qint64(1) << 30;

    using ProtocolFactory = std::function<XFileDownloadProtocol *(XFileDownload *)>;
    using Callback = std::function<void(int, QString)>;
    using ProgressFunction = std::function<void(double)>;

    // An empty factory gives the default: a new XHttpDownloadProtocol per transfer.
    XFileDownload(const ProtocolFactory &factory, QObject *parent = nullptr);
    explicit XFileDownload(QObject *parent = nullptr);
    // Stops the download and blocks until the network thread has run the stop.
    ~XFileDownload() override;

    // Network thread: opens the temporary file for writing (created when missing, not
    // truncated). The caller owns the device; null when it cannot be opened.
    virtual QIODevice *openFile(const QString &path);
    // Pool thread: the MD5 of the finished temporary file as lower-case hexadecimal text, empty
    // when stopped.
    virtual QString md5OfFile(
        const QString &path, qint64 size, std::atomic<bool> &stop, ProgressFunction progress);
    // Network thread: the free bytes on the folder's volume, -1 when the volume does not say.
    virtual qint64 freeSpace(const QString &folder);

    // Stops what runs, then downloads url into target. An empty md5 skips the check; without
    // resume an existing temporary file is discarded.
    void startDownload(
        const QUrl &url, const QString &target, const QString &md5 = {}, bool resume = true);
    // Stops the download; a start that has not ended fails with -901.
    void stopDownload();
    // The limit in force from the next task on (null for none); not owned, it must live on the
    // network thread. With autoReschedule, leaving the download windows postpones the download
    // until the next window opens instead of failing with -906.
    void setLimit(XDownloadLimit *limit, bool autoReschedule = true);
    // The idle time-out in ms (5000 by default); 0 or less switches it off.
    void setTimeout(qint64 ms);
    // The lowest pace of the transfers started from now on (0 or less in either: none).
    void setMinimumPace(qint64 bytesPerSecond, qint64 windowMs);
    // The lowest pace of downloads and uploads (XFileUpload) made from now on. Tests shorten the
    // window.
    static void setDefaultMinimumPace(qint64 bytesPerSecond, qint64 windowMs);
    // Free space kept on the target volume beyond the file (XDownloadLimit::reservedStorageSpace
    // by default); read at the next transfer start.
    void setReservedFreeSpace(qint64 bytes);
    // The largest file taken, in bytes (DefaultMaxSize unless set; 0 or less: no bound). A
    // server that announces more is refused before any byte is written; bytes beyond the bound
    // are never written, and the temporary file is deleted.
    void setMaxSize(qint64 bytes);
    qint64 maxSize() const;

    // One download with its own object, a child of owner: the callback gets (0, "") or the
    // failure, once, in the thread of owner (of the download itself when owner is null).
    static void download(const QUrl &url, const QString &target, const QString &md5, bool resume,
        XDownloadLimit *limit, bool autoReschedule, QObject *owner, Callback callback);
    static void download(const QUrl &url, const QString &target, const QString &md5, bool resume,
        QObject *owner, Callback callback);

Q_SIGNALS:
    // verbose is false while data arrives and true while the finished file is being verified.
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal, bool verbose);
    void downloadCompleted(const QString &filePath);
    void downloadFailed(int err, const QString &reason);
    // The target volume has fewer free bytes than this; a direct-connected listener may free
    // space at once, the check is repeated when the signal returns.
    void freeSpaceRequired(qint64 bytes);

protected:
    // Network thread only.
    void abortDownload(int code, const QString &message);
    void finalizeDownload();
    void saveDownload();
    bool ensureFreeSpace(qint64 bytes);
    // Aborts with ErrorTooLarge when bytes pass maxSize(); true then.
    bool exceedsMaxSize(qint64 bytes);
    void rescheduleDownload();
    void setupIdleTimer(qint64 ms);
    void closeFile();
    void onProtocalStarted(qint64 offset, qint64 total);
    void onProtocalReadyRead();
    void onProtocalFinished(int code, const QString &message);

private:
    void start(const QUrl &url, const QString &target, const QString &md5, bool resume);
    void applyLimit(XDownloadLimit *limit, bool autoReschedule);
    void verify(quint64 generation, const QString &result);
    // Network thread: starts a window of the pace check (or stops it, with false).
    void setupPaceCheck(bool on);
    void checkPace();
    // Network thread: the start under way ends with this failure, unless it ended already.
    void reportFailed(int code, const QString &message);

    std::unique_ptr<XFileDownloadPrivate> const d;
};
