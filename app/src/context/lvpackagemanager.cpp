/*
 * Loads monitor packages as Qt plug-ins, finds the package for a monitor model and installs
 * downloaded package files. Two tables work together: one holds the packages loaded in this
 * process by name, the other maps model names to package names from an XML list, and
 * missingPackages compares them. Downloads are announced through two settings, a list of file
 * names and a map of their checksums, which moveDownloadedPackages uses up. An installed file is
 * only copied into the package folder; it is registered by a loadPackages call that comes
 * afterwards.
 */
#include "lvpackagemanager.h"

#include "lvpackage.h"
#include "torvelcontext.h"
#include "xenvironment.h"
#include "xplatform.h"
#include "xs.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSelector>
#include <QLibrary>
#include <QPluginLoader>
#include <QVariantMap>
#include <QVersionNumber>
#include <QXmlStreamReader>

#include <unistd.h>

namespace {

const QString kDownloadedPackages = QStringLiteral("ota/DownloadedPackages");
// A map from file name to SHA-256, keyed by the same names as the list above. A name without an
// entry yields an empty checksum, and its file is refused.
const QString kDownloadedPackageHashes = QStringLiteral("ota/DownloadedPackageHashes");

// Plug-ins run with the user's rights: only from places nobody else can write to.
bool isTrustedPath(const QFileInfo &info)
{
    const uint owner = info.ownerId();
    if (owner != uint(::getuid()) && owner != 0)
        return false;
    return !info.permission(QFile::WriteOther);
}

// A plain file name: no folder part, no dot names, no control characters.
bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/')
        || name.contains(u'\\'))
        return false;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// Whether the file's SHA-256 is `expected` (hexadecimal, any letter case); never for an empty one.
bool hasSha256(const QString &path, const QString &expected)
{
    QFile file(path);
    QCryptographicHash sha(QCryptographicHash::Sha256);
    return !expected.isEmpty() && file.open(QIODevice::ReadOnly) && sha.addData(&file)
        && QString::fromLatin1(sha.result().toHex()).compare(expected, Qt::CaseInsensitive) == 0;
}

} // namespace

LvPackageManager::LvPackageManager(TorvelContext *settings)
    : m_settings(settings)
    , m_packageFolderUrl(
          QUrl::fromLocalFile(XPlatform::applicationResPath(QStringLiteral("packages"))))
{ }

QUrl LvPackageManager::packageFolderUrl() const
{
    return m_packageFolderUrl;
}

void LvPackageManager::setPackageFolderUrl(const QUrl &folder)
{
    m_packageFolderUrl = folder;
}

QHash<QString, LvPackage *> LvPackageManager::packages() const
{
    return m_packages;
}

QHash<QString, QString> LvPackageManager::packageList() const
{
    return m_packageList;
}

// Reaches only the packages registered so far; one loaded later does not get the engine from here.
void LvPackageManager::setEngine(QQmlEngine *engine)
{
    for (LvPackage *package : std::as_const(m_packages))
        package->setEngine(engine);
}

// Static plug-ins are registered first, then the library files in the package folder. As
// registerPackage replaces an entry of the same name, a file in the folder takes precedence over a
// built-in package.
void LvPackageManager::loadPackages()
{
    const QObjectList statics = QPluginLoader::staticInstances();
    for (QObject *instance : statics)
        registerPackage(instance);

    const QString folderPath = m_packageFolderUrl.toLocalFile();
    const QFileInfo folder(folderPath);
    if (!folder.isDir())
        return;
    // The folder is checked as well as each file, because whoever can write to the folder could
    // swap a file in it.
    if (!isTrustedPath(folder)) {
        qWarning().noquote() << "[LvContext] package folder not trusted, skipped:" << folderPath;
        return;
    }
    const QDir dir(folderPath);
    const QStringList names = dir.entryList(QDir::Files, QDir::Unsorted);
    for (const QString &name : names) {
        const QString path = dir.absoluteFilePath(name);
        // Judged by the file name's suffix alone, so old packages renamed to `.tmp` are passed
        // over.
        if (!QLibrary::isLibrary(path))
            continue;
        if (!isTrustedPath(QFileInfo(path))) {
            qWarning().noquote() << "[LvContext] package file not trusted, skipped:" << path;
            continue;
        }
        QPluginLoader loader(path);
        // A library that cannot be loaded gives a null instance, which registerPackage ignores.
        // The loader going out of scope does not unload the library, so the registered package
        // remains valid.
        registerPackage(loader.instance());
    }
}

void LvPackageManager::registerPackage(QObject *instance)
{
    // The interface id is compared before the cast, so a plug-in made for another interface or
    // another version of the id is left out quietly.
    if (!instance || !instance->qt_metacast(LvPackagesInterface_iid))
        return;
    auto *package = qobject_cast<LvPackage *>(instance);
    if (!package)
        return;
    const QString name = package->name();
    m_packages.insert(name, package);
    qDebug().noquote()
        << QStringLiteral("[LvContext] package loaded: %1, version: %2")
               .arg(name, QVersionNumber::fromString(package->version).normalized().toString());
    // The package name is also its resource folder: a package named `Foo` has its translations
    // under `:/Foo/translations`.
    XEnvironment::loadTranslations(QStringLiteral(":/%1/translations").arg(name));
}

// A package that lists the model wins at once. `BasicPackage` is only remembered during the loop,
// since the hash has no fixed order and a better match may still follow. The result is null if
// neither is found.
LvPackage *LvPackageManager::findPackage(const QString &modelName) const
{
    LvPackage *basic = nullptr;
    for (auto it = m_packages.cbegin(); it != m_packages.cend(); ++it) {
        if (it.value()->monitors().contains(modelName))
            return it.value();
        if (it.key() == u"BasicPackage")
            basic = it.value();
    }
    return basic;
}

void LvPackageManager::loadMonitorsPackageInfo()
{
    qDebug("[LvContext] loadMonitorsPackageInfo");
    // The selector returns a variant of the file that suits the platform or locale if there is
    // one, else the path given.
    loadPackageInfo(QFileSelector().select(QStringLiteral(":/PackagesInfo.xml")));
}

void LvPackageManager::loadPackageInfo(const QString &path)
{
    // Cleared before the data is read, so after a failed load the list is empty rather than
    // outdated.
    m_packageList.clear();
    const QByteArray data = XS::loadData(path);
    if (data.isEmpty()) {
        qWarning("[LvContext] loadPreloadPackageInfo error!");
        return;
    }
    QXmlStreamReader reader(data);
    // Carries the last `Package` name over to the `Monitor` elements after it: a package P
    // followed by monitors M1 and M2 gives M1 to P and M2 to P.
    QString package;
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == u"Package" && attributes.hasAttribute(QStringLiteral("name")))
            package = attributes.value(QStringLiteral("name")).toString();
        else if (reader.name() == u"Monitor" && attributes.hasAttribute(QStringLiteral("name")))
            m_packageList.insert(attributes.value(QStringLiteral("name")).toString(), package);
        // The list is written with a line break after every start element; the reader steps
        // over that token.
        reader.readNext();
    }
}

// Example: M1 and M2 both belong to P, which is not loaded, and M3 is not in the list. The result
// is P once; M3 is only logged, as no package is known for it.
QStringList LvPackageManager::missingPackages(const QStringList &modelNames) const
{
    QStringList missing;
    for (const QString &model : modelNames) {
        const auto it = m_packageList.constFind(model);
        if (it == m_packageList.cend()) {
            qWarning().noquote() << "[LvContext] monitor does not support:" << model;
        } else if (m_packages.contains(it.value())) {
            qDebug().noquote() << "[LvContext] package support monitor:" << model
                               << "package:" << it.value();
        } else {
            qDebug().noquote() << "[LvContext] package need install:" << it.value();
            if (!missing.contains(it.value()))
                missing.append(it.value());
        }
    }
    if (missing.isEmpty())
        qDebug("[LvContext] do not need install any package");
    return missing;
}

QStringList LvPackageManager::moveDownloadedPackages(const QUrl &downloadFolder)
{
    const QStringList names = m_settings->setting(kDownloadedPackages).toStringList();
    const QVariantMap hashes = m_settings->setting(kDownloadedPackageHashes).toMap();
    QStringList installed;
    if (!names.isEmpty()) {
        qDebug().noquote() << "[LvContext] moveDownloadedPackages:" << names;
        const QString packagePath = m_packageFolderUrl.toLocalFile();
        if (!QFileInfo(packagePath).isDir())
            XS::makePath(packagePath);
        for (const QString &name : names) {
            if (name.isEmpty())
                continue;
            if (installDownloadedPackage(name, downloadFolder, hashes.value(name).toString()))
                installed.append(name);
        }
    }
    // Both settings go whatever the outcome, so a download is tried once and a refused file is not
    // tried again at the next call. The returned names are the ones that succeeded.
    m_settings->removeSetting(kDownloadedPackages);
    m_settings->removeSetting(kDownloadedPackageHashes);
    return installed;
}

// All checks come before the first change on disk, so a refused package leaves the installed files
// as they were. After them the old files are renamed, the new one is copied and the download is
// deleted.
bool LvPackageManager::installDownloadedPackage(
    const QString &name, const QUrl &downloadFolder, const QString &expectedHash)
{
    qDebug().noquote() << "[LvContext] move downloaded packages" << name;
    if (!isPlainFileName(name)) {
        qWarning().noquote() << "[LvContext] package name refused:" << name;
        return false;
    }
    const QUrl packageFolder = m_packageFolderUrl;
    const QString packagePath = packageFolder.toLocalFile();
    const QUrl target = m_settings->urlFolderResolved(downloadFolder, name);
    const QUrl current = m_settings->urlFolderResolved(packageFolder, name);
    qDebug().noquote() << "[LvContext] targetFilePath:" << target.toString();
    qDebug().noquote() << "[LvContext] currentFilePath:" << current.toString();
    const QString targetPath = target.toLocalFile();
    const QString currentPath = current.toLocalFile();
    // Checks the resolved paths too, not just the name: each must lie directly in its folder, in
    // case resolving the address led elsewhere.
    if (QFileInfo(targetPath).absolutePath() != QDir(downloadFolder.toLocalFile()).absolutePath()
        || QFileInfo(currentPath).absolutePath() != QDir(packagePath).absolutePath()) {
        qWarning().noquote() << "[LvContext] package name refused:" << name;
        return false;
    }
    if (!QFileInfo::exists(targetPath)) {
        qWarning().noquote() << "[LvContext] move Packages fail, file does not exist:"
                             << target.toString();
        return false;
    }
    // Code from the network is installed only as the updater received it.
    if (!hasSha256(targetPath, expectedHash)) {
        qWarning().noquote() << "[LvContext] package checksum does not match, not installed:"
                             << target.toString();
        return false;
    }

    // Keeps the old and the new path of each renamed file, as the last loop needs both to reverse
    // the renaming.
    QList<QPair<QString, QString>> movedAside;
    if (LvPackage::isPackageFile(name)) {
        const QString packageName = LvPackage::getPackageName(name);
        const QString suffix = m_settings->urlFileSuffix(current);
        // Matches by package name, not by full file name, so a version with a differently named
        // file is found as well.
        const QFileInfoList olds = QDir(packagePath)
                                       .entryInfoList({QStringLiteral("*%1*").arg(packageName)},
                                           QDir::Files | QDir::Readable, QDir::Unsorted);
        for (const QFileInfo &old : olds) {
            const QString oldPath = old.absoluteFilePath();
            // Only the file name's own suffix changes; folder names stay as they are.
            QString aside = old.fileName();
            // With the suffix `so`, `libFoo_1.so` loses two characters and becomes `libFoo_1.tmp`,
            // while `libFoo.so.1` does not end in it and becomes `libFoo.so.1.tmp`. The dot is
            // kept or added here, so only `tmp` has to follow.
            if (aside.endsWith(u'.' + suffix))
                aside.chop(suffix.size());
            else
                aside.append(u'.');
            aside = old.absolutePath() + u'/' + aside + u"tmp";
            qInfo().noquote() << "[LvContext] rename old package:" << oldPath << aside;
            XS::renamePath(oldPath, aside);
            movedAside.append({oldPath, aside});
        }
    }

    // Becomes true only after both the copy and the deletion of the download; it decides whether
    // the renamed files are removed or renamed back.
    bool ok = false;
    qDebug().noquote() << "[LvContext] copy to:" << current.toString();
    if (!m_settings->urlFileCopy(target, current))
        qWarning().noquote() << "[LvContext] copy Packages fail:" << current.toString();
    else if (!m_settings->urlFileDelete(target))
        qWarning().noquote() << "[LvContext] delete Packages fail:" << target.toString();
    else
        ok = true;
    for (const auto &[oldPath, aside] : std::as_const(movedAside)) {
        if (ok)
            QFile::remove(aside);
        else
            XS::renamePath(aside, oldPath);
    }
    return ok;
}
