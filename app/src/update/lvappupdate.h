#pragma once

#include "torvelappupdate.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QVersionNumber>

#include <functional>
#include <memory>

class LvPackage;
class XDispatch;
class XFileDownload;

/*
 * Keeps the program and its feature packages up to date: asks the update service in one request
 * about the program's installer and the packages ("dependency"), downloads everything offered
 * into the download folder "<downloads>/Zendrel Installer/", one file after the other with one
 * progress over the run, and hands the package files to the context, which installs them at the
 * next start ("ota/DownloadedPackages", "ota/DownloadedPackageHashes").
 *
 * Nothing is fetched unchecked: an offered item needs the service's MD5 beside an https link
 * whose file name is a plain name in the download folder; every download is verified against it.
 * The local installer fall-back offers only a file whose MD5 this program recorded when it
 * downloaded and verified it ("ota/DownloadedInstallerHashes").
 *
 * Main thread: every method, signal and callback. Only the pause between two downloads runs on
 * the queue "LvAppUpdate"; what follows it is handed back to the main thread.
 */
class LvAppUpdate : public TorvelAppUpdate
{
    Q_OBJECT
    Q_PROPERTY(QDateTime latestUpdate READ latestUpdate WRITE setLatestUpdate NOTIFY
            latestUpdateChanged FINAL)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged FINAL)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged FINAL)
    Q_PROPERTY(QStringList updateList READ updateList NOTIFY updateListChanged FINAL)
    Q_PROPERTY(bool manualCleanupRequired READ manualCleanupRequired NOTIFY
            manualCleanupRequiredChanged FINAL)

public:
    // One entry of the download list.
    struct UpdateItem
    {
        QString name;
        QVersionNumber version;
        // The download link; for the installer ready to install, the local file.
        QUrl url;
        // The service's MD5 of the file (lower-case hexadecimal).
        QString md5;
    };

    // The loaded packages by name (the context's table).
    using PackageSource = std::function<QHash<QString, LvPackage *>()>;
    using RestartFunction = std::function<void()>;

    explicit LvAppUpdate(QObject *parent = nullptr);
    ~LvAppUpdate() override;

    // The service's name of this program here: the device choice of "ota.packagename", then
    // "." and the region's "ota.packagename.suffix" when that is not empty. Read at every use.
    static QString updatePackageName();

    QDateTime latestUpdate() const;
    // Stores "ota/LatestUpdate" and signals, only on a change.
    void setLatestUpdate(const QDateTime &latestUpdate);
    bool checking() const;
    double progress() const;
    QStringList updateList() const;
    bool manualCleanupRequired() const;

    // Starts a check unless one runs or an offer waits (states 1 to 4), which is only logged.
    Q_INVOKABLE void startCheckUpdate();
    // Adds the names to those asked about (never removed), then as startCheckUpdate; while busy
    // the names are not added.
    Q_INVOKABLE void startCheckUpdateByPackages(const QStringList &packageNames);
    // Downloads the download list from its end: packages first, the program's installer last.
    Q_INVOKABLE void startDownloadAll();
    // Opens the folder that holds the download folder with the desktop's URL handler.
    Q_INVOKABLE void openDownloadParentFolder();

    // Looks for package files in the download folder; deletes them when `remove` is set.
    // manualCleanupRequired tells whether any is left.
    void cleanupPackageFiles(bool remove);

    // What is still to be downloaded in this run (the program's installer first when offered).
    QList<UpdateItem> downloadList() const;
    // The program's installer that is ready to install; empty name and URL when none is.
    UpdateItem mainInstaller() const;
    QStringList requestedPackages() const;
    // File names of the package files downloaded in this run.
    QStringList downloadedPackages() const;

    // The loaded packages the service's offers are compared with; none without a source.
    void setPackageSource(PackageSource source);
    // Replaces the restart after a packages-only installation (XPlatform::restartApplication).
    void setRestartFunction(RestartFunction restart);

Q_SIGNALS:
    void latestUpdateChanged();
    void checkingChanged();
    void progressChanged();
    void updateListChanged();
    void manualCleanupRequiredChanged();

protected:
    void onCheckUpdate(FoundFunction found, DoneFunction done) override;
    void onInstallUpdate(
        const QString &installerPath, const QStringList &params, InstallDoneFunction done) override;

private:
    Q_DISABLE_COPY_MOVE(LvAppUpdate)

    struct Guard;
    class Dropped;

    bool isBusy() const;
    void handleReply(int code, const QJsonObject &reply, const QString &packageName,
        const FoundFunction &found, const DoneFunction &done);
    // Each returns how many items the reply offered; addItem decides which are taken. What they
    // drop is counted in `dropped`, which logs it once for the whole reply.
    int addProgramItem(const QJsonObject &updateInfo, const QString &packageName, Dropped &dropped);
    int addPackageItems(const QJsonObject &updateInfo, Dropped &dropped);
    bool isPackageNamed(const QString &name, const QHash<QString, LvPackage *> &loaded) const;
    bool isPackageWanted(
        const QString &name, qint64 offeredCode, const QHash<QString, LvPackage *> &loaded) const;
    // Takes the item when its MD5 and link are acceptable and its package is not in the list yet
    // (appended) or is there with a lower version (replaced in its place); false (counted in
    // `dropped`) otherwise.
    bool addItem(const QString &name, const QJsonValue &link, const QVersionNumber &version,
        const QJsonValue &md5, Dropped &dropped);
    void findLocalInstaller(const FoundFunction &found, const DoneFunction &done);
    QString downloadPath() const;

    void nextItem();
    void downloadPackage(const UpdateItem &item);
    void onDownloadPackageCompleted(const QString &filePath);
    void onDownloadPackageFailed(int code, const QString &message);
    void discardPackageDownload();
    void updateProgress(qint64 received, qint64 total, bool package);
    void onStateChanged();
    void onStatusChanged();

    QDateTime m_latestUpdate;
    bool m_checking = false;
    double m_progress = 0;
    bool m_manualCleanupRequired = false;
    XFileDownload *m_packageDownload = nullptr;
    UpdateItem m_mainInstaller;
    QStringList m_downloadedPackages;
    // SHA-256 of each downloaded package file, by file name.
    QVariantMap m_downloadedHashes;
    QStringList m_requestedPackages;
    QSharedPointer<XDispatch> m_dispatch;
    std::shared_ptr<Guard> m_guard;
    QStringList m_updateList;
    QList<UpdateItem> m_downloadList;
    // The items of the run the reply gave: what progress counts.
    int m_runItems = 0;
    PackageSource m_packageSource;
    RestartFunction m_restart;
};
