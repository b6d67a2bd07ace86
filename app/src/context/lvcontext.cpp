#include "lvcontext.h"

#include "lvdatacollection.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvplatform.h"
#include "lvplatformnotifications.h"
#include "lvserverlocation.h"
#include "lvutils.h"
#include "xdispatch.h"
#include "xenvironment.h"
#include "xplatform.h"
#include "xplatformnotifications.h"
#include "xutils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSelector>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLibrary>
#include <QMutex>
#include <QPluginLoader>
#include <QVariantMap>
#include <QVersionNumber>
#include <QWindow>
#include <QXmlStreamReader>

#include <thread>
#include <vector>

#include <unistd.h>

// Serialises the enumeration jobs and lets the destructor wait for the running one: a job that
// starts after the context is gone does nothing. The destructor interrupts the monitor a job is
// reading from, so that it need not wait for the reads.
struct LvContext::EnumerationGuard
{
    QMutex mutex;
    bool alive = true;

    QMutex busMutex;
    QList<MonitorModel *> buses;
    bool stopping = false;

    void addBus(MonitorModel *bus)
    {
        QMutexLocker lock(&busMutex);
        buses.append(bus);
        if (stopping)
            bus->setInterrupt(true);
    }
    void removeBus(MonitorModel *bus)
    {
        QMutexLocker lock(&busMutex);
        buses.removeOne(bus);
    }
    void stop()
    {
        QMutexLocker lock(&busMutex);
        stopping = true;
        for (MonitorModel *bus : std::as_const(buses))
            bus->setInterrupt(true);
    }
    bool isStopping()
    {
        QMutexLocker lock(&busMutex);
        return stopping;
    }
};

namespace {

const QString kPackageIid = QStringLiteral(LvPackagesInterface_iid);
const QString kDownloadedPackages = QStringLiteral("ota/DownloadedPackages");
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

} // namespace

LvContext::LvContext(QObject *parent)
    : TorvelContext(parent)
    , m_monitorManager(this)
    , m_enumerationGuard(std::make_shared<EnumerationGuard>())
    , m_packageFolderUrl(
          QUrl::fromLocalFile(XPlatform::applicationResPath(QStringLiteral("packages"))))
{
    // A tool application checks no version and has no packages, update or key handling.
    m_notTool = !LvUtils::isToolApp();
    if (m_notTool) {
        checkNewVersion();
        m_autoCheckUpdate
            = setting(QStringLiteral("ota/AutoCheckUpdate"), m_autoCheckUpdate).toBool();
        loadMonitorsPackageInfo();
        // The installation of downloaded packages needs the update object, which this program
        // does not make yet.
    }
    loadPackages();
    loadAppBanners();
    readSettings();
    LvPlatform::init();
    if (m_notTool) {
        LvPlatform::ensureEventPermissions();
        LvPlatform::program()->listenActiveApp();
        LvPlatform::registerKeyEventHandler(
            [this](QKeyEvent *event) { return handleFunctionKeys(event); });
        checkIKeyboardEventlistener();
        LvPlatform::listenKeyEvents(LvPlatform::GeneralKeys);
    }
    LvServerLocation::instance();
    connectDesktopEvents();
    updateMonitorList();
}

LvContext::~LvContext()
{
    LvPlatform::destroy();
    m_enumerationGuard->stop();
    QMutexLocker lock(&m_enumerationGuard->mutex);
    m_enumerationGuard->alive = false;
}

void LvContext::initialize()
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    TorvelContext::setFactory([]() -> TorvelContext * { return new LvContext(); });
}

LvContext *LvContext::instance()
{
    return qobject_cast<LvContext *>(TorvelContext::instance());
}

Qt::WindowFlags LvContext::windowFlags() const
{
    return LvPlatform::windowFlags;
}

bool LvContext::compositing() const
{
    static const bool blends = LvPlatform::hasCompositingManager();
    return blends;
}

void LvContext::setPackagesEngine()
{
    for (LvPackage *package : std::as_const(m_packages))
        package->setEngine(engine());
}

bool LvContext::isNewVersion() const
{
    return m_newVersion;
}

bool LvContext::isFirstConnected() const
{
    return m_firstConnected;
}

bool LvContext::hasBeenInitialized() const
{
    return m_hasBeenInitialized;
}

uint LvContext::hasBeenMinimizedCount() const
{
    return m_hasBeenMinimizedCount;
}

XCompat::ColorScheme LvContext::userColorScheme() const
{
    return m_userColorScheme;
}

QJsonArray LvContext::appBanners() const
{
    return m_appBanners;
}

void LvContext::checkNewVersion()
{
    const auto key = QStringLiteral("ota/LastVersionNumber");
    // An absent or empty setting parses as the null version, lower than any other.
    const QVersionNumber last = QVersionNumber::fromString(setting(key).toString());
    const QVersionNumber current
        = QVersionNumber::fromString(QCoreApplication::applicationVersion());
    if (last < current) {
        m_newVersion = true;
        m_firstConnected = true;
        qDebug("[LvContext] new version updated");
        setSetting(key, current.toString());
    }
}

void LvContext::loadAppBanners()
{
    m_appBanners
        = QJsonDocument::fromJson(XS::loadData(QStringLiteral(":/appbanners.json"))).array();
}

void LvContext::readSettings()
{
    m_hasBeenInitialized
        = setting(QStringLiteral("hasBeenInitialized"), m_hasBeenInitialized).toBool();

    // Older versions kept a flag where the count of minimise hints is kept now.
    const auto hidden = QStringLiteral("hasBeenHidden");
    if (hasSetting(hidden) && setting(hidden).toBool()) {
        setSetting(QStringLiteral("hasBeenMinimizedCount"), QVariant(5u));
        removeSetting(hidden);
    }
    m_hasBeenMinimizedCount
        = setting(QStringLiteral("hasBeenMinimizedCount"), m_hasBeenMinimizedCount).toUInt();

    if (XEnvironment::var(QStringLiteral("using.customized-color-scheme")).toBool()) {
        m_userColorScheme = XCompat::ColorScheme(
            setting(QStringLiteral("userColorScheme"), int(m_userColorScheme)).toInt());
    }

    m_autoBackup = setting(QStringLiteral("backup/AutoBackup"), m_autoBackup).toBool();
    m_lastBackupDateTime = setting(QStringLiteral("backup/LastBackupDateTime")).toDateTime();

    m_membership = Membership(setting(QStringLiteral("membership"), int(m_membership)).toInt());
    m_ecoLockingState = setting(QStringLiteral("ecoLockingState"), m_ecoLockingState).toBool();
    m_dataCollectionAgreed
        = setting(QStringLiteral("dataCollectionAgreed"), m_dataCollectionAgreed).toBool();
    m_lastModelSerial = setting(QStringLiteral("LastModel")).toString();
}

void LvContext::connectDesktopEvents()
{
    LvPlatformNotifications *platform = LvPlatformNotifications::instance();
    connect(platform, &LvPlatformNotifications::monitorCountChanged, this, [this] {
        qDebug("[LvContext] monitorCountChanged");
        requestUpdateMonitorList();
    });
    connect(platform, &LvPlatformNotifications::screenGeometryChanged, this,
        &LvContext::onScreenGeometryChanged);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &LvContext::onFocusWindowChanged);
    connect(
        platform, &LvPlatformNotifications::activeAppChanged, this, &LvContext::onActiveAppChanged);
    connect(platform, &LvPlatformNotifications::systemLocked, this, &LvContext::onSystemLocked);
    connect(platform, &LvPlatformNotifications::systemUnLocked, this, &LvContext::onSystemUnLocked);
}

void LvContext::onScreenGeometryChanged()
{
    // A burst of notifications runs the job once.
    dispatch()->postUnique(this, QStringLiteral("screenGeometryChanged"), [this] {
        qDebug("[LvContext] screenGeometryChanged");
        for (LvMonitorModel *model : std::as_const(m_monitorList)) {
            model->updateScreen();
            model->updateHDR();
        }
        LvPlatform::forceUpdateGuiDpi();
    });
}

void LvContext::onFocusWindowChanged(QWindow *focusWindow)
{
    QWindow *main = window();
    if (!main || !focusWindow || focusWindow == main
        || main->isAncestorOf(focusWindow, QWindow::IncludeTransients))
        return;
    qDebug() << "[LvContext] focus window changed to:" << focusWindow;
    Q_EMIT activeLost();
}

void LvContext::onActiveAppChanged(int activeApp)
{
    const QString name = LvPlatform::program()->appDisplayName(activeApp);
    if (!window())
        return;
    qDebug().noquote() << "[LvContext] active app changed to:" << name;
    Q_EMIT activeLost();
}

void LvContext::onSystemLocked()
{
    if (!m_ecoLockingState)
        return;
    qInfo("[LvEcoLocking] turn off monitor backlight");
    setEcoLocking(true);
}

void LvContext::onSystemUnLocked()
{
    if (!m_ecoLockingState)
        return;
    qInfo("[LvEcoLocking] turn on monitor backlight");
    setEcoLocking(false);
}

void LvContext::setEcoLocking(bool on)
{
    for (LvMonitorModel *model : std::as_const(m_monitorList)) {
        if (model->ecoLockingEnable() && !model->ecoLockingPaused())
            model->setEcolocking(on);
    }
}

bool LvContext::handleFunctionKeys(QKeyEvent *event)
{
    if (m_updating || !m_currentMonitorModel || event->type() == QEvent::KeyRelease)
        return false;
    // No keyboard feature is made in this program, and the monitor models do not take keys yet.
    return false;
}

void LvContext::checkIKeyboardEventlistener()
{
    // Both keyboard features are needed; this program makes neither.
    if (!m_brightnessIKeyboard || !m_volumeIKeyboard)
        return;
}

bool LvContext::eventFilter(QObject *watched, QEvent *event)
{
    return TorvelContext::eventFilter(watched, event);
}

bool LvContext::isIntentBlocked(QObject *intent, QObject *target)
{
    Q_UNUSED(intent)
    Q_UNUSED(target)
    return false;
}

// ---- Feature packages ----

QUrl LvContext::packageFolderUrl() const
{
    return m_packageFolderUrl;
}

void LvContext::setPackageFolderUrl(const QUrl &folder)
{
    m_packageFolderUrl = folder;
}

QHash<QString, LvPackage *> LvContext::packages() const
{
    return m_packages;
}

QHash<QString, QString> LvContext::packageList() const
{
    return m_packageList;
}

void LvContext::loadPackages()
{
    const QObjectList statics = QPluginLoader::staticInstances();
    for (QObject *instance : statics)
        registerPackage(instance);

    const QString folderPath = packageFolderUrl().toLocalFile();
    const QFileInfo folder(folderPath);
    if (!folder.isDir())
        return;
    if (!isTrustedPath(folder)) {
        qWarning().noquote() << "[LvContext] package folder not trusted, skipped:" << folderPath;
        return;
    }
    const QDir dir(folderPath);
    const QStringList names = dir.entryList(QDir::Files, QDir::Unsorted);
    for (const QString &name : names) {
        const QString path = dir.absoluteFilePath(name);
        if (!QLibrary::isLibrary(path))
            continue;
        if (!isTrustedPath(QFileInfo(path))) {
            qWarning().noquote() << "[LvContext] package file not trusted, skipped:" << path;
            continue;
        }
        QPluginLoader loader(path);
        registerPackage(loader.instance());
    }
}

void LvContext::registerPackage(QObject *instance)
{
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
    XEnvironment::loadTranslations(QStringLiteral(":/%1/translations").arg(name));
}

LvPackage *LvContext::findPackage(const QString &modelName) const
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

void LvContext::loadMonitorsPackageInfo()
{
    qDebug("[LvContext] loadMonitorsPackageInfo");
    loadPackageInfo(QFileSelector().select(QStringLiteral(":/PackagesInfo.xml")));
}

void LvContext::loadPackageInfo(const QString &path)
{
    m_packageList.clear();
    const QByteArray data = XS::loadData(path);
    if (data.isEmpty()) {
        qWarning("[LvContext] loadPreloadPackageInfo error!");
        return;
    }
    QXmlStreamReader reader(data);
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

QStringList LvContext::missingPackages() const
{
    QStringList missing;
    for (const MonitorInfoPtr &info : m_monitorHandlers) {
        const QString model = info->modelName();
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

void LvContext::checkInstalledPackages()
{
    // The updater asks the service for the missing packages; without it nothing is looked for.
    if (!m_appUpdate)
        return;
    qDebug("[LvContext] checkInstalledPackages");
    missingPackages();
}

QStringList LvContext::moveDownloadedPackages(const QUrl &downloadFolder)
{
    const QStringList names = setting(kDownloadedPackages).toStringList();
    const QVariantMap hashes = setting(kDownloadedPackageHashes).toMap();
    QStringList installed;
    if (names.isEmpty()) {
        removeSetting(kDownloadedPackages);
        removeSetting(kDownloadedPackageHashes);
        return installed;
    }
    qDebug().noquote() << "[LvContext] moveDownloadedPackages:" << names;
    const QUrl packageFolder = packageFolderUrl();
    const QString packagePath = packageFolder.toLocalFile();
    if (!QFileInfo(packagePath).isDir())
        XS::makePath(packagePath);

    for (const QString &name : names) {
        if (name.isEmpty())
            continue;
        qDebug().noquote() << "[LvContext] move downloaded packages" << name;
        if (!isPlainFileName(name)) {
            qWarning().noquote() << "[LvContext] package name refused:" << name;
            continue;
        }
        const QUrl target = urlFolderResolved(downloadFolder, name);
        const QUrl current = urlFolderResolved(packageFolder, name);
        qDebug().noquote() << "[LvContext] targetFilePath:" << target.toString();
        qDebug().noquote() << "[LvContext] currentFilePath:" << current.toString();
        const QString targetPath = target.toLocalFile();
        const QString currentPath = current.toLocalFile();
        if (QFileInfo(targetPath).absolutePath()
                != QDir(downloadFolder.toLocalFile()).absolutePath()
            || QFileInfo(currentPath).absolutePath() != QDir(packagePath).absolutePath()) {
            qWarning().noquote() << "[LvContext] package name refused:" << name;
            continue;
        }
        if (!QFileInfo::exists(targetPath)) {
            qWarning().noquote() << "[LvContext] move Packages fail, file does not exist:"
                                 << target.toString();
            continue;
        }
        // Code from the network is installed only as the updater received it.
        const QString expected = hashes.value(name).toString();
        QFile downloaded(targetPath);
        QCryptographicHash sha(QCryptographicHash::Sha256);
        if (expected.isEmpty() || !downloaded.open(QIODevice::ReadOnly) || !sha.addData(&downloaded)
            || QString::fromLatin1(sha.result().toHex()).compare(expected, Qt::CaseInsensitive)
                != 0) {
            qWarning().noquote() << "[LvContext] package checksum does not match, not installed:"
                                 << target.toString();
            continue;
        }
        downloaded.close();

        QList<QPair<QString, QString>> movedAside;
        if (LvUtils::isPackageFile(name)) {
            const QString packageName = LvUtils::getPackageName(name);
            const QString suffix = urlFileSuffix(current);
            const QFileInfoList olds = QDir(packagePath)
                                           .entryInfoList({QStringLiteral("*%1*").arg(packageName)},
                                               QDir::Files | QDir::Readable, QDir::Unsorted);
            for (const QFileInfo &old : olds) {
                const QString oldPath = old.absoluteFilePath();
                // Only the file name's own suffix changes; folder names stay as they are.
                QString aside = old.fileName();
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

        bool ok = false;
        qDebug().noquote() << "[LvContext] copy to:" << current.toString();
        if (!urlFileCopy(target, current)) {
            qWarning().noquote() << "[LvContext] copy Packages fail:" << current.toString();
        } else if (!urlFileDelete(target)) {
            qWarning().noquote() << "[LvContext] delete Packages fail:" << target.toString();
        } else {
            ok = true;
            installed.append(name);
        }
        for (const auto &[oldPath, aside] : std::as_const(movedAside)) {
            if (ok)
                QFile::remove(aside);
            else
                XS::renamePath(aside, oldPath);
        }
    }
    removeSetting(kDownloadedPackages);
    removeSetting(kDownloadedPackageHashes);
    return installed;
}

// ---- Monitor list ----

QList<LvMonitorModel *> LvContext::monitorList() const
{
    return m_monitorList;
}

LvMonitorModel *LvContext::currentMonitorModel() const
{
    return m_currentMonitorModel;
}

bool LvContext::isUpdatingMonitorList() const
{
    return m_updating;
}

bool LvContext::eulaAgreed() const
{
    return m_eulaAgreed;
}

void LvContext::setEulaAgreed(bool agreed)
{
    qDebug("[LvContext] setEulaAgreed: %s", agreed ? "true" : "false");
    m_eulaAgreed = agreed;
    if (agreed)
        initAppFunctionalities();
    Q_EMIT eulaAgreedChanged();
}

void LvContext::requestUpdateMonitorList()
{
    dispatch()->postUnique(this, QStringLiteral("requestUpdateMonitorList"), [this] {
        qDebug("[LvContext] requestUpdateMonitorList");
        if (m_updating) {
            qDebug("[LvContext] already updating, cancel the previous handling and update again");
            dispatch()->remove(this, QStringLiteral("handleUpdatedMonitorList"));
        } else {
            Q_EMIT aboutToUpdateMonitorList();
        }
        updateMonitorList();
    });
}

void LvContext::updateMonitorList()
{
    const std::shared_ptr<EnumerationGuard> guard = m_enumerationGuard;
    const std::function<void()> hook = m_enumerationHook;
    const int enumeration = ++m_enumerations;
    XDispatch::runInBackground(this, [this, guard, hook, enumeration] {
        // One enumeration at a time; a later one waits for the running one.
        QMutexLocker lock(&guard->mutex);
        if (!guard->alive)
            return;
        qDebug("[LvContext] updateMonitorList");
        m_updating = true;
        if (hook)
            hook();
        m_monitorManager.updateMonitorModel();
        // What the models' constructors would read from their monitors, read here, each monitor
        // on a thread of its own: the models are made on the main thread, which must not wait
        // for the bus.
        const QList<MonitorInfoPtr> monitors = m_monitorManager.getMonitorHandlers();
        std::vector<std::thread> readers;
        for (const MonitorInfoPtr &info : monitors) {
            readers.emplace_back([info, &guard] {
                MonitorModel *reading = nullptr;
                LvMonitorModel::readStartupValues(info, [&guard, &reading](MonitorModel *bus) {
                    if (bus)
                        guard->addBus(bus);
                    else
                        guard->removeBus(reading);
                    reading = bus;
                });
            });
        }
        for (std::thread &reader : readers)
            reader.join();
        if (guard->isStopping())
            return;
        dispatch()->postUnique(
            this, QStringLiteral("handleUpdatedMonitorList"), [this, enumeration] {
                for (LvMonitorModel *model : std::as_const(m_monitorList))
                    model->setAboutToDestroy(true);
                m_handledEnumeration = enumeration;
                if (m_modelsHeld) {
                    m_heldListPending = true;
                    return;
                }
                handleUpdatedMonitorList();
                checkUpdateMonitorListFinished();
            });
    });
}

void LvContext::setMonitorModelsHeld(bool held)
{
    m_modelsHeld = held;
    if (held || !m_heldListPending)
        return;
    m_heldListPending = false;
    handleUpdatedMonitorList();
    checkUpdateMonitorListFinished();
}

void LvContext::setEnumerationHook(std::function<void()> hook)
{
    m_enumerationHook = std::move(hook);
}

void LvContext::handleUpdatedMonitorList()
{
    qDebug("[LvContext] handleUpdatedMonitorList");
    m_monitorHandlers = m_monitorManager.getMonitorHandlers();
    if (m_notTool)
        checkInstalledPackages();
    if (m_eulaAgreed || !m_notTool)
        initAppFunctionalities();
}

void LvContext::initAppFunctionalities()
{
    // The cross-monitor features are reset here once they exist.
    QList<LvMonitorModel *> models;
    for (const MonitorInfoPtr &info : std::as_const(m_monitorHandlers)) {
        LvPackage *package = findPackage(info->modelName());
        LvPackagesInterface::ModelConstructor construct;
        if (package)
            construct = package->modelConstructor();
        if (!construct) {
            construct = [](QObject *parent, MonitorInfoPtr monitor) -> LvMonitorModel * {
                return new LvMonitorModel(parent, monitor);
            };
        }
        LvMonitorModel *model = construct(this, info);
        if (!model)
            continue;
        if (m_notTool)
            model->setPackage(package);
        connect(model, &LvMonitorModel::initialSyncCompleted, this,
            &LvContext::checkUpdateMonitorListFinished);
        models.append(model);
    }

    for (LvMonitorModel *model : std::as_const(models)) {
        QList<LvMonitorModel *> sameName;
        for (LvMonitorModel *other : std::as_const(models)) {
            if (other->modelName() == model->modelName())
                sameName.append(other);
        }
        if (sameName.size() < 2)
            continue;
        model->setIndexInSameNameModels(int(sameName.indexOf(model)));
        QList<LvMonitorModel *> sameSerial;
        for (LvMonitorModel *other : std::as_const(sameName)) {
            if (other->serialNumber() == model->serialNumber())
                sameSerial.append(other);
        }
        if (sameSerial.size() >= 2)
            model->setIndexInSameSerialNumberModels(int(sameSerial.indexOf(model)));
    }

    setMonitorList(models);

    LvMonitorModel *current = nullptr;
    if (!m_lastModelSerial.isEmpty()) {
        for (LvMonitorModel *model : std::as_const(models)) {
            if (model->serialNumber() == m_lastModelSerial) {
                current = model;
                break;
            }
        }
    }
    if (!current) {
        for (LvMonitorModel *model : std::as_const(models)) {
            if (model->isModelSupported()) {
                current = model;
                break;
            }
        }
    }
    if (!current && !models.isEmpty())
        current = models.first();
    setCurrentMonitorModel(current);

    LvDataCollection *collection = LvDataCollection::instance();
    LvDataCollection::LvCustomDimensions dimensions
        = collection->createCustomDimensions({QString::number(models.size())});
    LvDataCollection::addMonitorList(models, dimensions);
    collection->fireCustomEvent(LvDataCollection::ACT_DETECT_MONITOR, QString(), dimensions);

    fireFirstConnectedEvent();
}

void LvContext::setMonitorList(const QList<LvMonitorModel *> &monitorList)
{
    if (monitorList == m_monitorList)
        return;
    qDebug() << "[LvContext] setMonitorList:" << monitorList;
    for (LvMonitorModel *model : std::as_const(m_monitorList))
        model->deleteLater();
    m_monitorList = monitorList;
    // The cross-monitor features register the new list here once they exist.
    Q_EMIT monitorListChanged();
}

void LvContext::setCurrentMonitorModel(LvMonitorModel *model)
{
    if (model == m_currentMonitorModel)
        return;
    LvMonitorModel *old = m_currentMonitorModel;
    if (model) {
        qDebug().noquote() << "[LvContext] setCurrentMonitorModel:" << model->modelName();
        model->setCurrentModel(true);
        if (old)
            old->setCurrentModel(false);
        m_currentMonitorModel = model;
        Q_EMIT currentMonitorModelChanged();
        if (model->isModelSupported())
            setLastModelSerialNumber(model->serialNumber());
    } else {
        old->setCurrentModel(false);
        m_currentMonitorModel = nullptr;
        Q_EMIT currentMonitorModelChanged();
        setLastModelSerialNumber(QString());
    }
    // The multi-monitor sync control takes the current model as its base once it exists.
}

void LvContext::setLastModelSerialNumber(const QString &serialNumber)
{
    if (serialNumber == m_lastModelSerial)
        return;
    m_lastModelSerial = serialNumber;
    setSetting(QStringLiteral("LastModel"), serialNumber);
}

QString LvContext::lastModelSerialNumber() const
{
    return m_lastModelSerial;
}

void LvContext::checkUpdateMonitorListFinished()
{
    bool running = false;
    for (LvMonitorModel *model : std::as_const(m_monitorList)) {
        if (model->initialSyncStatus() == LvMonitorModel::InitialSyncSyncing) {
            running = true;
            continue;
        }
        disconnect(model, &LvMonitorModel::initialSyncCompleted, this,
            &LvContext::checkUpdateMonitorListFinished);
    }
    if (running)
        return;
    // A newer enumeration runs still: the update ends, and is announced, with its list.
    if (m_handledEnumeration != m_enumerations)
        return;
    if (m_updating.exchange(false))
        Q_EMIT monitorListUpdated();
}

void LvContext::fireFirstConnectedEvent()
{
    if (!m_firstConnected)
        return;
    if (m_autoBackup) {
        LvDataCollection::instance()->fireOnOffEvent({}, LvDataCollection::ACT_AUTO_BACKUP, true,
            QDateTime(), LvDataCollection::SOURCE_FIRST_LAUNCH, {}, false);
    }
    m_firstConnected = false;
}

void LvContext::checkToUpdateMonitorList() { }
