#pragma once

#include "torvel_export.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class TorvelAppUpdatePrivate;

/*
 * The model of one application update: check for a newer version, download its installer into
 * the download folder under the shared download limit, hand it to the platform to install.
 * Whether there is an update, and where its installer lies, is asked of the subclass
 * (onCheckUpdate).
 *
 * Downloaded code is never treated as ready unchecked: an offer must carry the installer's MD5
 * and a plain file name that stays inside the download folder; a file already at the installer
 * path counts as downloaded only when its MD5 matches; installUpdate() hands over only an
 * installer that was verified in this run.
 *
 * Not a singleton: the program constructs its subclass. The object lives on the main thread and
 * every method is for that thread; the callbacks given to the subclass must be called there too.
 */
class TORVEL_EXPORT TorvelAppUpdate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged FINAL)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString version READ version NOTIFY versionChanged)
    Q_PROPERTY(QUrl downloadFolder READ downloadFolder WRITE setDownloadFolder NOTIFY
            downloadFolderChanged)

public:
    enum State {
        StateUnknown = 0,
        StateChecking = 1,
        StateChecked = 2,
        StateDownloading = 3,
        StateDownloaded = 4,
        StateInstalling = 5,
        StateCompleted = 6,
        StateFailed = 7,
    };
    Q_ENUM(State)

    enum Status {
        StatusUnknown = 0,
        StatusUpToDate = 1,
        StatusNewVersionAvailable = 2,
        StatusNewVersionDownloaded = 3,
        StatusNetworkError = 4,
        StatusSignatureInvalid = 5,
        StatusOtherError = 6,
    };
    Q_ENUM(Status)

    // The code of downloadFailed() for a download refused by the download limit.
    enum Error {
        ErrorDownloadLimit = -906,
    };
    Q_ENUM(Error)

    // The offer of a newer version: its version text, the installer's URL and the installer's
    // MD5 (32 hexadecimal digits).
    using FoundFunction
        = std::function<void(const QString &version, const QUrl &installerUrl, const QString &md5)>;
    // The end of a check without an offer: StatusUpToDate, or the reason the check failed.
    using DoneFunction = std::function<void(Status status)>;
    // The state that installing reached.
    using InstallDoneFunction = std::function<void(State state)>;
    // The free bytes on the volume that holds the folder, -1 when unknown (a seam for tests).
    using FreeSpaceSource = std::function<qint64(const QString &folder)>;

    explicit TorvelAppUpdate(QObject *parent = nullptr);
    // Stops a running download.
    ~TorvelAppUpdate() override;

    State state() const;
    Status status() const;
    QString version() const;
    QUrl downloadFolder() const;
    // Emits downloadFolderChanged() only when the URL differs.
    void setDownloadFolder(const QUrl &url);

    // Stops the download; the state and status become unknown. The offer stays.
    Q_INVOKABLE void reset();
    // Asks the subclass for an update. A running download is not stopped; it ends silently.
    Q_INVOKABLE void checkUpdate();
    // Downloads the offered installer after a free-space check of the download folder's volume.
    // With autoReschedule a closed download window postpones the download instead of failing it.
    Q_INVOKABLE void startDownload(bool autoReschedule = false);
    Q_INVOKABLE void stopDownload();
    // Hands the verified installer and the parameters to onInstallUpdate().
    Q_INVOKABLE void installUpdate(const QStringList &extraParams = QStringList());
    // Whether a download started now would wait for the next download window. Any thread.
    Q_INVOKABLE static bool isDelayed();

    // Replaces how free space is read; an empty source restores the volume's own answer.
    void setFreeSpaceSource(FreeSpaceSource source);
    // The largest file a download of this object takes (DefaultMaxDownloadSize unless set): the
    // service says no size, so a file that never ends stops here and is deleted (-908).
    void setMaxDownloadSize(qint64 bytes);
    qint64 maxDownloadSize() const;
    static constexpr qint64 DefaultMaxDownloadSize = qint64(2) << 30;

Q_SIGNALS:
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void downloadCompleted();
    void downloadFailed(int err, const QString &reason);
    // The download folder's volume has less free space than this; a direct listener may free
    // space at once, the check is repeated when the signal returns.
    void freeSpaceRequired(qint64 bytes);
    void stateChanged();
    void statusChanged();
    void versionChanged();
    void downloadFolderChanged();

protected:
    // Asks the update service: call found once with an offer, or done once with
    // StatusUpToDate or the reason of a failure. Calls after the check has ended are ignored.
    virtual void onCheckUpdate(FoundFunction found, DoneFunction done) = 0;
    // Installs the installer and calls done with the state reached. The default hands it to
    // XPlatform::installApplicationUpdate, which fails on Linux.
    virtual void onInstallUpdate(
        const QString &installerPath, const QStringList &params, InstallDoneFunction done);

    // Assign and emit the change signal only when the value differs.
    void setState(State state);
    void setStatus(Status status);
    // Creates the folder; when its volume has fewer free bytes, emits freeSpaceRequired(), checks
    // again and then fails with downloadFailed(-904, ...). Unknown free space is not checked.
    bool ensureFreeSpace(const QString &folder, qint64 bytes);

    // The accepted offer: empty until found() accepted one.
    QUrl installerUrl() const;
    QString installerMd5() const;
    // Where the installer is (or will be) stored: the download folder and the URL's file name.
    QString installerPath() const;
    // Whether the text is 32 hexadecimal digits.
    static bool isMd5(const QString &text);
    // The path of the URL's file in the folder; empty unless the file name is one plain name and
    // the path stays inside the folder.
    static QString filePathInFolder(const QString &folder, const QUrl &url);
    // For a subclass that downloads the offered file itself: checks the file at the installer
    // path against the offered MD5; only when it matches may installUpdate() hand it over.
    bool verifyInstaller();

private:
    void onFound(const QString &version, const QUrl &installerUrl, const QString &md5);
    void onDone(Status status);
    qint64 freeSpace(const QString &folder) const;

    std::unique_ptr<TorvelAppUpdatePrivate> const d;
};
