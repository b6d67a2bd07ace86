#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

class LvPackage;
class QObject;
class QQmlEngine;
class TorvelContext;

/*
 * The program's feature packages: finds and loads the package plug-ins, answers which package
 * serves a monitor model, reads the package list (which package serves which model) and installs
 * downloaded packages into the package folder. The application context owns it and forwards to
 * it; the installation keeps its bookkeeping in the context's settings.
 *
 * Main thread.
 */
class LvPackageManager
{
public:
    explicit LvPackageManager(TorvelContext *settings);

    // Registers the static plug-ins, then the plug-ins of the package folder. A folder or file
    // that is not owned by the user or root, or that others may write, is skipped with a warning.
    void loadPackages();
    // "packages" beside the program, as a local-file URL.
    QUrl packageFolderUrl() const;
    // Where loadPackages and the installation look instead (tests).
    void setPackageFolderUrl(const QUrl &folder);
    // The package listing the model, else "BasicPackage", else null.
    LvPackage *findPackage(const QString &modelName) const;
    QHash<QString, LvPackage *> packages() const;
    // Hands the QML engine to every loaded package.
    void setEngine(QQmlEngine *engine);

    // Reads ":/PackagesInfo.xml" through the file selector ("+linux" here).
    void loadMonitorsPackageInfo();
    // The same from another file; the list keeps what was read before a parse error.
    void loadPackageInfo(const QString &path);
    // Model name -> package name.
    QHash<QString, QString> packageList() const;
    // The names of packages the models need and that are not loaded, each once, in the order
    // first needed.
    QStringList missingPackages(const QStringList &modelNames) const;

    // Installs the package files named by "ota/DownloadedPackages" from the download folder into
    // the package folder, restoring the old files of a package whose copy failed. A file is
    // installed only when its SHA-256 matches the one "ota/DownloadedPackageHashes" recorded
    // for it. The setting is removed after every attempt. Returns the names installed.
    QStringList moveDownloadedPackages(const QUrl &downloadFolder);

private:
    Q_DISABLE_COPY_MOVE(LvPackageManager)

    void registerPackage(QObject *instance);
    // Installs one downloaded file; false (with a warning) when it is refused or fails.
    bool installDownloadedPackage(
        const QString &name, const QUrl &downloadFolder, const QString &expectedHash);

    TorvelContext *const m_settings;
    QUrl m_packageFolderUrl;
    QHash<QString, LvPackage *> m_packages;
    QHash<QString, QString> m_packageList;
};
