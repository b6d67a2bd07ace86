/*
 * Ties the program's parts to one context object, handing packages, backups, consent and the
 * monitor list to objects it owns. Its main path is the enumeration: a background job finds the
 * monitors and reads their startup values, then posts a task in which handleUpdatedMonitorList
 * builds the models, and checkUpdateMonitorListFinished ends the update when their first syncs are
 * over. `m_updating` spans that path, and enumeration numbers tell a superseded one from the
 * newest. Jobs and destructor meet in EnumerationGuard. At the end of the program endWork comes
 * before cutWork.
 */
#include "lvcontext.h"

#include "lvbackupmanager.h"
#include "lvbrightnessikeyboard.h"
#include "lvbrightnesssync.h"
#include "lvconsent.h"
#include "lvmultimonitorsynccontrol.h"
#include "lvvolumeikeyboard.h"
#include "lvdatacollection.h"
#include "lvloguploader.h"
#include "lvmonitorlist.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvpackagemanager.h"
#include "lvplatform.h"
#include "lvplatformnotifications.h"
#include "lvplatformprogram.h"
#include "lvserverlocation.h"
#include "lvutils.h"
#include "xdispatch.h"
#include "xenvironment.h"
#include "xplatform.h"
#include "xplatformnotifications.h"
#include "xs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSelector>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMutex>
#include <QPointer>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QTranslator>
#include <QVariantMap>
#include <QVersionNumber>
#include <QWindow>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

// Serialises the enumeration jobs, and keeps a job from using the context once it is gone: a
// job uses the context only under contextMutex, which the destructor takes to mark it gone; the
// reads of the monitors, which the end interrupts, run outside it.
struct LvContext::EnumerationGuard
{
    // One enumeration at a time; a later one waits for the running one.
    QMutex jobMutex;
    // Held while the job touches members of the context. Where locks nest, the order is jobMutex,
    // contextMutex, busMutex; the reverse could deadlock with a running job.
    QMutex contextMutex;
    bool alive = true;

    QMutex busMutex;
    // Not owned: a bus is valid here only from addBus to removeBus.
    QList<MonitorModel *> buses;
    bool stopping = false;

    // A bus that comes after stop() is interrupted at once; as both hold busMutex, it is caught
    // either in the list or by the flag.
    void addBus(MonitorModel *bus)
    {
        QMutexLocker lock(&busMutex);
        buses.append(bus);
        if (stopping)
            bus->setInterrupt(true);
    }
    // Waits for a running stop(), so the reader does not let go of a bus that is just being
    // interrupted.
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

// The enumerator name, as the meta-enum of Qt's colour scheme gives it.
const char *colorSchemeName(XCompat::ColorScheme scheme)
{
    switch (scheme) {
    case XCompat::ColorScheme::Light:
        return "Light";
    case XCompat::ColorScheme::Dark:
        return "Dark";
    case XCompat::ColorScheme::Unknown:
        return "Unknown";
    }
    // Reached by a value outside the enumerators, which the cast of a stored number can give.
    return "";
}

} // namespace

// The order counts. The signals are connected before readSettings, so what a part reports while
// reading already reaches the context; the sync objects exist before updateMonitorList, so the
// first list reaches them. The function given to the backup manager looks m_monitors up only when
// called, by which time it is set.
LvContext::LvContext(QObject *parent)
    : TorvelContext(parent)
    , m_monitorManager(this)
    , m_enumerationGuard(std::make_shared<EnumerationGuard>())
    , m_packageManager(std::make_unique<LvPackageManager>(this))
    , m_backupManager(
          std::make_unique<LvBackupManager>(this, [this] { return m_monitors->monitorList(); }))
    , m_logUploader(std::make_unique<LvLogUploader>(this))
    , m_consent(std::make_unique<LvConsent>(this))
    , m_monitors(std::make_unique<LvMonitorList>(this))
{
    // A tool application checks no version and has no packages, update or key handling.
    m_notTool = !LvUtils::isToolApp();
    if (m_notTool) {
        // First, because moveDownloadedPackages below hands m_newVersion to the clean-up.
        checkNewVersion();
        m_autoCheckUpdate
            = setting(QStringLiteral("ota/AutoCheckUpdate"), m_autoCheckUpdate).toBool();
        loadMonitorsPackageInfo();
        m_appUpdate = new LvAppUpdate(this);
        m_appUpdate->setPackageSource([this] { return packages(); });
        moveDownloadedPackages(m_appUpdate->downloadFolder());
    }
    loadPackages();
    loadAppBanners();
    connectBackupManager();
    connectConsent();
    connectMonitorList();
    readSettings();
    if (m_notTool) {
        m_brightnessSync = new LvBrightnessSync(this);
        m_multiMonitorSyncControl = new LvMultiMonitorSyncControl(this);
    }
    // The sound server and the active-application tracker (GTK) cost the first frame a good
    // part of a second: they start after it, or after a while in a host that draws none.
    LvPlatform::init(LvPlatform::AudioStart::Later);
    m_desktopServicesDelay = new QTimer(this);
    m_desktopServicesDelay->setSingleShot(true);
    connect(m_desktopServicesDelay, &QTimer::timeout, this, &LvContext::startDesktopServices);
    m_desktopServicesDelay->start(DesktopServicesDelayMs);
    if (m_notTool) {
        LvPlatform::ensureEventPermissions();
        LvPlatform::registerKeyEventHandler(
            [this](QKeyEvent *event) { return handleFunctionKeys(event); });
        checkIKeyboardEventlistener();
        LvPlatform::listenKeyEvents(LvPlatform::GeneralKeys);
    }
    LvServerLocation::instance();
    connectDesktopEvents();
    updateMonitorList();
    XDispatch::stopAtEnd(
        this, [this] { endWork(); }, [this] { cutWork(); });
    // Saves fail on whichever thread writes; the window hears of it on the main thread, queued
    // even from there: a failure from before the window is handed over right here, before the
    // window's popups listen.
    XEnvironment::setSettingsNotice([guard = QPointer<LvContext>(this)](const QString &folder) {
        // The call is aimed at the application object because the context may be gone by then; the
        // guarded pointer is tested only when the call runs on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, folder] {
                if (guard)
                    Q_EMIT guard->settingsNotSaved(folder);
            },
            Qt::QueuedConnection);
    });
}

// stop() comes before the lock, as interrupted reads let a running job end soon. Taking
// contextMutex waits for a job that is just using the context; jobs that lock it afterwards find
// `alive` false and return. The guard itself is shared with the jobs and outlives the context.
LvContext::~LvContext()
{
    XEnvironment::setSettingsNotice({});
    LvPlatform::destroy();
    m_enumerationGuard->stop();
    QMutexLocker lock(&m_enumerationGuard->contextMutex);
    m_enumerationGuard->alive = false;
}

void LvContext::endWork()
{
    // Neither the enumeration nor the monitors' syncs hold the end: every read is cut short, also
    // one in the constructor of a model that the enumeration builds; the writes that wait run
    // first.
    MonitorModel::setReadInterruptForAll(true);
    // Also makes an enumeration that has not begun yet return at its first check.
    m_enumerationGuard->stop();
    const QList<LvMonitorModel *> models = m_monitors->monitorList();
    for (LvMonitorModel *model : models)
        model->endWork();
}

void LvContext::cutWork()
{
    // What the writes did not get to is stored as asked, and nothing more goes over any bus.
    const QList<LvMonitorModel *> models = m_monitors->monitorList();
    // The writes are cut before the buses: each model settles what it has left, and only then the
    // interrupt for all is set.
    for (LvMonitorModel *model : models)
        model->cutWrites();
    MonitorModel::setInterruptForAll(true);
}

// The same two steps as at the end of the program, but waiting in between, for callers that need
// the monitors finished on return.
void LvContext::endMonitors()
{
    endWork();
    // One deadline for all monitors together: what the first uses up is missing for the next, so
    // the wait does not grow with their number.
    const QDeadlineTimer bound(EndWritesMs);
    const QList<LvMonitorModel *> models = m_monitors->monitorList();
    for (LvMonitorModel *model : models)
        model->waitForWrites(bound);
    cutWork();
}

void LvContext::startDesktopServices()
{
    if (m_desktopServicesStarted)
        return;
    m_desktopServicesStarted = true;
    LvPlatform::startPulseAudio();
    // Whoever read the server's default output before it was there reads it again.
    if (LvPlatform::isPulseAudioConnected())
        Q_EMIT LvPlatformNotifications::instance()->audioServerChanged();
    if (m_notTool)
        LvPlatform::program()->listenActiveApp();
}

// After this the host has to call startDesktopServices itself, or the services stay off.
void LvContext::leaveDesktopServicesToHost()
{
    m_desktopServicesDelay->stop();
}

bool LvContext::desktopServicesStarted() const
{
    return m_desktopServicesStarted;
}

void LvContext::initialize()
{
    static std::atomic<bool> installed{false};
    // exchange() gives the earlier value, so only the first call, even among threads, installs the
    // factory; the context itself is made later.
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
    // Asked once and kept: a compositing manager that starts or ends later is not noticed.
    static const bool blends = LvPlatform::hasCompositingManager();
    return blends;
}

void LvContext::setPackagesEngine()
{
    m_packageManager->setEngine(engine());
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
    // The parts compare as numbers: 2.9 is lower than 2.10, and 2.1 lower than 2.1.3. A first
    // start counts as a new version too. After a step back to an older version the stored number
    // stays, so the next update counts only beyond it.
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
    // Has to come before the count is read below. A flag that is true becomes the count 5 and is
    // removed, so this happens once; a false flag is left in place.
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

    m_backupManager->readSettings();

    // Assigned directly: setMembership would switch automatic backup and could start a download at
    // each launch.
    m_membership = Membership(setting(QStringLiteral("membership"), int(m_membership)).toInt());
    m_ecoLockingState = setting(QStringLiteral("ecoLockingState"), m_ecoLockingState).toBool();
    m_consent->readSettings();
    initAppLanguageList();
    m_monitors->readSettings();
    updateNickNameList();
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
    // The time change may be reported by both sources; a second run just works out the same task
    // again.
    connect(XPlatform::notifications(), &XPlatformNotifications::systemTimeChanged,
        m_backupManager.get(), &LvBackupManager::setupNextAutoBackup);
    connect(platform, &LvPlatformNotifications::systemTimeChanged, m_backupManager.get(),
        &LvBackupManager::setupNextAutoBackup);
    connect(platform, &LvPlatformNotifications::systemLocked, this, &LvContext::onSystemLocked);
    connect(platform, &LvPlatformNotifications::systemUnLocked, this, &LvContext::onSystemUnLocked);
}

void LvContext::onScreenGeometryChanged()
{
    // A burst of notifications runs the job once.
    dispatch()->postUnique(this, QStringLiteral("screenGeometryChanged"), [this] {
        qDebug("[LvContext] screenGeometryChanged");
        const QList<LvMonitorModel *> models = m_monitors->monitorList();
        for (LvMonitorModel *model : models) {
            model->updateScreen();
            model->updateHDR();
        }
        LvPlatform::forceUpdateGuiDpi();
    });
}

void LvContext::onFocusWindowChanged(QWindow *focusWindow)
{
    QWindow *main = window();
    // Null means that no window of this program has the focus, which is left to
    // onActiveAppChanged. Popups and dialogs that have the main window as transient parent count
    // as part of it, so only an unrelated window of the program signals.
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
    const QList<LvMonitorModel *> models = m_monitors->monitorList();
    for (LvMonitorModel *model : models) {
        // A paused monitor is left as it is, at locking as well as at unlocking.
        if (model->ecoLockingEnable() && !model->ecoLockingPaused())
            model->setEcolocking(on);
    }
}

// Declines while the list is being updated, as the models are about to be replaced, and on key
// release, so that a stroke is not handled a second time.
bool LvContext::handleFunctionKeys(QKeyEvent *event)
{
    LvMonitorModel *current = m_monitors->currentMonitorModel();
    if (m_updating || !current || event->type() == QEvent::KeyRelease)
        return false;
    for (LvIKeyboardInterface *keyboard : iKeyboards()) {
        // The first switched-on feature that takes the key decides: if its handler declines, the
        // current monitor is not asked.
        if (keyboard->state() && keyboard->acceptedKeys().contains(event->key()))
            return keyboard->handleKeyEvent(*event);
    }
    return current->handleKeyEvent(*event);
}

void LvContext::checkIKeyboardEventlistener()
{
    // Both keyboard features are needed; this program makes neither.
    if (!m_brightnessIKeyboard || !m_volumeIKeyboard)
        return;
    if (m_brightnessIKeyboard->state() || m_volumeIKeyboard->state())
        LvPlatform::listenKeyEvents(LvPlatform::BrightnessVolumeKeys);
    else if (LvPlatform::isKeyEventListened(LvPlatform::BrightnessVolumeKeys))
        LvPlatform::unlistenKeyEvents(LvPlatform::BrightnessVolumeKeys);
}

LvBrightnessIKeyboard *LvContext::brightnessIKeyboard() const
{
    return m_brightnessIKeyboard;
}

LvBrightnessSync *LvContext::brightnessSync() const
{
    return m_brightnessSync;
}

LvMultiMonitorSyncControl *LvContext::multiMonitorSyncControl() const
{
    return m_multiMonitorSyncControl;
}

LvVolumeIKeyboard *LvContext::volumeIKeyboard() const
{
    return m_volumeIKeyboard;
}

// Missing features are left out, so callers need no null check. Brightness comes first and so gets
// a key that both accept.
QList<LvIKeyboardInterface *> LvContext::iKeyboards() const
{
    QList<LvIKeyboardInterface *> keyboards;
    if (m_brightnessIKeyboard)
        keyboards.append(m_brightnessIKeyboard);
    if (m_volumeIKeyboard)
        keyboards.append(m_volumeIKeyboard);
    return keyboards;
}

// Stores the pointers only: the monitors are registered with them at the next monitorListChanged,
// and listening follows once checkIKeyboardEventlistener is called.
void LvContext::setIKeyboards(LvBrightnessIKeyboard *brightness, LvVolumeIKeyboard *volume)
{
    m_brightnessIKeyboard = brightness;
    m_volumeIKeyboard = volume;
}

bool LvContext::isIntentBlocked(QObject *intent, QObject *target)
{
    Q_UNUSED(intent)
    Q_UNUSED(target)
    return false;
}

// ---- Feature packages ----

void LvContext::loadPackages()
{
    m_packageManager->loadPackages();
}

QUrl LvContext::packageFolderUrl() const
{
    return m_packageManager->packageFolderUrl();
}

void LvContext::setPackageFolderUrl(const QUrl &folder)
{
    m_packageManager->setPackageFolderUrl(folder);
}

LvPackage *LvContext::findPackage(const QString &modelName) const
{
    return m_packageManager->findPackage(modelName);
}

QHash<QString, LvPackage *> LvContext::packages() const
{
    return m_packageManager->packages();
}

void LvContext::loadMonitorsPackageInfo()
{
    m_packageManager->loadMonitorsPackageInfo();
}

void LvContext::loadPackageInfo(const QString &path)
{
    m_packageManager->loadPackageInfo(path);
}

QHash<QString, QString> LvContext::packageList() const
{
    return m_packageManager->packageList();
}

QStringList LvContext::missingPackages() const
{
    QStringList models;
    for (const MonitorInfoPtr &info : m_monitorHandlers)
        models.append(info->modelName());
    return m_packageManager->missingPackages(models);
}

void LvContext::checkInstalledPackages()
{
    // The updater asks the service for the missing packages; without it nothing is looked for.
    if (!m_appUpdate)
        return;
    qDebug("[LvContext] checkInstalledPackages");
    const QStringList missing = missingPackages();
    if (!missing.isEmpty())
        m_appUpdate->startCheckUpdateByPackages(missing);
}

QStringList LvContext::moveDownloadedPackages(const QUrl &downloadFolder)
{
    // The clean-up comes before the move and is skipped while the settings still list downloaded
    // packages.
    if (m_appUpdate && setting(QStringLiteral("ota/DownloadedPackages")).toStringList().isEmpty())
        m_appUpdate->cleanupPackageFiles(m_newVersion);
    return m_packageManager->moveDownloadedPackages(downloadFolder);
}

// ---- Monitor list ----

QList<LvMonitorModel *> LvContext::monitorList() const
{
    return m_monitors->monitorList();
}

LvMonitorModel *LvContext::currentMonitorModel() const
{
    return m_monitors->currentMonitorModel();
}

bool LvContext::isUpdatingMonitorList() const
{
    return m_updating;
}

bool LvContext::eulaAgreed() const
{
    return m_consent->eulaAgreed();
}

void LvContext::setEulaAgreed(bool agreed)
{
    m_consent->setEulaAgreed(agreed);
}

void LvContext::requestUpdateMonitorList()
{
    dispatch()->postUnique(this, QStringLiteral("requestUpdateMonitorList"), [this] {
        qDebug("[LvContext] requestUpdateMonitorList");
        // A running update was already announced, so that signal is not repeated; its queued
        // result is dropped, since the new enumeration brings its own.
        if (m_updating) {
            qDebug("[LvContext] already updating, cancel the previous handling and update again");
            dispatch()->remove(this, QStringLiteral("handleUpdatedMonitorList"));
        } else {
            Q_EMIT aboutToUpdateMonitorList();
            if (m_brightnessSync)
                m_brightnessSync->abort();
        }
        updateMonitorList();
    });
}

void LvContext::updateMonitorList()
{
    // Copied for the job: the guard has to live on when the context is gone, and the hook may be
    // replaced meanwhile.
    const std::shared_ptr<EnumerationGuard> guard = m_enumerationGuard;
    const std::function<void()> hook = m_enumerationHook;
    // Captured by the job, so its result can be told from that of a newer one.
    const int enumeration = ++m_enumerations;
    XDispatch::runInBackground(this, [this, guard, hook, enumeration] {
        // Held to the end of the job, readers included, so two enumerations do not use the buses
        // at once.
        QMutexLocker job(&guard->jobMutex);
        {
            QMutexLocker lock(&guard->contextMutex);
            // `alive` is tested first and under the lock: members such as m_updating may be
            // written only while it holds.
            if (!guard->alive || guard->isStopping())
                return;
            qDebug("[LvContext] updateMonitorList");
            m_updating = true;
        }
        if (hook)
            hook();
        QList<MonitorInfoPtr> monitors;
        {
            QMutexLocker lock(&guard->contextMutex);
            if (!guard->alive)
                return;
            m_monitorManager.updateMonitorModel();
            monitors = m_monitorManager.getMonitorHandlers();
        }
        // What the models' constructors would read from their monitors, read here, each monitor
        // on a thread of its own: the models are made on the main thread, which must not wait
        // for the bus.
        std::vector<std::thread> readers;
        for (const MonitorInfoPtr &info : monitors) {
            // `info` is copied into the thread, `guard` only referred to, which holds because all
            // threads are joined before the job ends.
            readers.emplace_back([info, &guard] {
                MonitorModel *reading = nullptr;
                // A bus passed in is registered for interruption, and null takes it out again.
                // `reading` remembers which one to remove, so a second bus must not be reported
                // before the null for the first.
                LvMonitorModel::readStartupValues(info, [&guard, &reading](MonitorModel *bus) {
                    if (bus)
                        guard->addBus(bus);
                    else
                        guard->removeBus(reading);
                    reading = bus;
                });
            });
        }
        // All readers run at once, so the slowest sets the time: reads of 1, 2 and 4 seconds take
        // about 4, not 7.
        for (std::thread &reader : readers)
            reader.join();
        QMutexLocker lock(&guard->contextMutex);
        if (!guard->alive || guard->isStopping())
            return;
        // The lock is still held, so the dispatcher belongs to a living context. The fixed name
        // lets requestUpdateMonitorList remove a result that a newer enumeration supersedes.
        dispatch()->postUnique(
            this, QStringLiteral("handleUpdatedMonitorList"), [this, enumeration] {
                // The old models are marked even when building is held back, as they are to be
                // replaced in any case.
                const QList<LvMonitorModel *> models = m_monitors->monitorList();
                for (LvMonitorModel *model : models)
                    model->setAboutToDestroy(true);
                m_handledEnumeration = enumeration;
                // Only the fact is noted, not the list: setMonitorModelsHeld later builds from
                // what the manager holds then.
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
    // Cleared before the list is built, so a nested release does not build it twice; several
    // enumerations during the hold give one build.
    m_heldListPending = false;
    handleUpdatedMonitorList();
    checkUpdateMonitorListFinished();
}

// Counts from the next updateMonitorList on, which copies it, and is run on the background thread.
void LvContext::setEnumerationHook(std::function<void()> hook)
{
    m_enumerationHook = std::move(hook);
}

void LvContext::handleUpdatedMonitorList()
{
    // The program ends after a quit signal: nothing more is built for a window.
    if (MonitorModel::isCutForQuitSignal())
        return;
    qDebug("[LvContext] handleUpdatedMonitorList");
    // Kept as a member so that the models can be built later, when the licence is agreed, without
    // a new enumeration.
    m_monitorHandlers = m_monitorManager.getMonitorHandlers();
    sayMonitorSource();
    if (m_notTool)
        checkInstalledPackages();
    // Until the agreement no model is built here, and the handler in connectConsent does it then;
    // a tool application does not wait for it.
    if (m_consent->eulaAgreed() || !m_notTool)
        initAppFunctionalities();
}

void LvContext::sayMonitorSource()
{
    const QString none = m_monitorManager.noMonitorReason();
    const QString unanswered = m_monitorManager.unansweredReason();
    const bool simulated = std::any_of(m_monitorHandlers.cbegin(), m_monitorHandlers.cend(),
        [](const MonitorInfoPtr &info) { return info->backendName() == QLatin1String("sim"); });
    // Where the user can act on the reason, the README says how.
    const QString steps = unanswered.isEmpty()
        ? QString()
        : QStringLiteral(". See the README's steps under \"What it needs\" to reach the monitors");
    QString line;
    if (!none.isEmpty())
        line = QStringLiteral("[LvContext] no monitor found: ") + none + steps;
    else if (simulated && !unanswered.isEmpty())
        line = QStringLiteral("[LvContext] no DDC/CI monitor answered, simulated monitors stand "
                              "in: ")
            + unanswered + steps;
    // The same line is logged once in a row. An empty line is remembered too, so a loss that comes
    // back after monitors were found is logged again.
    if (line != m_monitorSourceLine && !line.isEmpty())
        qWarning().noquote() << line;
    m_monitorSourceLine = line;

    // Made a sentence for display: "no bus" without steps becomes "No bus."; the test for empty
    // also keeps at(0) off an empty string.
    const QString reason
        = none.isEmpty() ? QString() : none.at(0).toUpper() + none.mid(1) + steps + u'.';
    if (reason == m_noMonitorReason)
        return;
    m_noMonitorReason = reason;
    Q_EMIT noMonitorReasonChanged();
}

QString LvContext::noMonitorReason() const
{
    return m_noMonitorReason;
}

// Builds the models from m_monitorHandlers, publishes the list and then picks the current one.
// Runs after an enumeration and again when the licence is agreed, so it must not rely on a fresh
// enumeration.
void LvContext::initAppFunctionalities()
{
    // The multi-monitor sync control is never reset: its list follows the current monitor.
    if (m_brightnessSync)
        m_brightnessSync->reset();
    for (LvIKeyboardInterface *keyboard : iKeyboards())
        keyboard->reset();
    QList<LvMonitorModel *> models;
    for (const MonitorInfoPtr &info : std::as_const(m_monitorHandlers)) {
        LvPackage *package = findPackage(info->modelName());
        LvPackagesInterface::ModelConstructor construct;
        if (package)
            construct = package->modelConstructor();
        // A monitor without a package, or with one that brings no constructor, gets the plain
        // model.
        if (!construct) {
            construct = [](QObject *parent, MonitorInfoPtr monitor) -> LvMonitorModel * {
                return new LvMonitorModel(parent, monitor);
            };
        }
        if (MonitorModel::isCutForQuitSignal())
            break;
        LvMonitorModel *model = construct(this, info);
        if (!model)
            continue;
        if (m_notTool)
            model->setPackage(package);
        // Undone by checkUpdateMonitorListFinished once the model's sync is over.
        connect(model, &LvMonitorModel::initialSyncCompleted, this,
            &LvContext::checkUpdateMonitorListFinished);
        models.append(model);
    }
    // A model's constructor may wait for its monitor: after a quit signal meanwhile, no page is
    // built for the list.
    if (MonitorModel::isCutForQuitSignal()) {
        // They are in no list yet, so they are deleted here rather than left to the context that
        // was passed as their parent.
        qDeleteAll(models);
        return;
    }

    LvMonitorList::indexSameModels(models);
    setMonitorList(models);
    // After the list, so that a listener to the change finds the new list already in place.
    setCurrentMonitorModel(m_monitors->chooseCurrent(models));

    LvDataCollection *collection = LvDataCollection::instance();
    LvDataCollection::LvCustomDimensions dimensions
        = collection->createCustomDimensions({QString::number(models.size())});
    LvDataCollection::addMonitorList(
        LvMonitorModel::dataCollectionMonitorNames(models), dimensions);
    collection->fireCustomEvent(LvDataCollection::ACT_DETECT_MONITOR, QString(), dimensions);

    fireFirstConnectedEvent();
}

void LvContext::setMonitorList(const QList<LvMonitorModel *> &monitorList)
{
    m_monitors->setMonitorList(monitorList);
}

// Model changes go through here and not straight to m_monitors, or the sync control would keep the
// old base monitor.
void LvContext::setCurrentMonitorModel(LvMonitorModel *model)
{
    if (model == m_monitors->currentMonitorModel())
        return;
    m_monitors->setCurrentMonitorModel(model);
    if (m_multiMonitorSyncControl)
        m_multiMonitorSyncControl->setBaseMonitorModel(model);
}

void LvContext::setLastModelSerialNumber(const QString &serialNumber)
{
    m_monitors->setLastModelSerialNumber(serialNumber);
}

QString LvContext::lastModelSerialNumber() const
{
    return m_monitors->lastModelSerialNumber();
}

void LvContext::connectMonitorList()
{
    // The features follow the new list before QML hears of it.
    connect(m_monitors.get(), &LvMonitorList::monitorListChanged, this, [this] {
        const QList<LvMonitorModel *> models = m_monitors->monitorList();
        if (m_brightnessSync)
            m_brightnessSync->registerSupported(models);
        if (m_multiMonitorSyncControl)
            m_multiMonitorSyncControl->registerSupported(models);
        for (LvIKeyboardInterface *keyboard : iKeyboards())
            keyboard->registerSupported(models);
        Q_EMIT monitorListChanged();
    });
    connect(m_monitors.get(), &LvMonitorList::currentMonitorModelChanged, this,
        &LvContext::currentMonitorModelChanged);
}

// Called once after the models are built and again whenever one completes its first sync; models
// without a running sync count as done. With one done and one syncing, the first call disconnects
// the done one and returns, and the other's signal ends the update. If number 2 was handled while
// 3 is under way, the update stays open.
void LvContext::checkUpdateMonitorListFinished()
{
    bool running = false;
    const QList<LvMonitorModel *> models = m_monitors->monitorList();
    for (LvMonitorModel *model : models) {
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
    // Several calls may get here; exchange() lets only the first of them signal.
    if (m_updating.exchange(false))
        Q_EMIT monitorListUpdated();
}

// Reports features that were already on when a new version first built its models; nobody switches
// them at that moment, so no setter reports them.
void LvContext::fireFirstConnectedEvent()
{
    if (!m_firstConnected)
        return;
    if (m_backupManager->autoBackup()) {
        LvDataCollection::instance()->fireOnOffEvent({}, LvDataCollection::ACT_AUTO_BACKUP, true,
            QDateTime(), LvDataCollection::SOURCE_FIRST_LAUNCH, {}, false);
    }
    if (m_brightnessSync && m_brightnessSync->active())
        m_brightnessSync->fireFirstConnectedEvent();
    m_firstConnected = false;
}

void LvContext::checkToUpdateMonitorList() { }

// ---- Preferences and the QML interface ----

void LvContext::setHasBeenInitialized(bool initialized)
{
    if (initialized == m_hasBeenInitialized)
        return;
    // Member and setting are written before the signal, so a listener that reads either finds the
    // new value; the storing setters that follow keep this order.
    m_hasBeenInitialized = initialized;
    setSetting(QStringLiteral("hasBeenInitialized"), initialized);
    Q_EMIT hasBeenInitializedChanged();
}

void LvContext::setHasBeenMinimizedCount(uint count)
{
    if (count == m_hasBeenMinimizedCount)
        return;
    m_hasBeenMinimizedCount = count;
    setSetting(QStringLiteral("hasBeenMinimizedCount"), count);
    Q_EMIT hasBeenMinimizedCountChanged();
}

void LvContext::setUserColorScheme(XCompat::ColorScheme scheme)
{
    if (scheme == m_userColorScheme)
        return;
    qInfo("[LvContext] set user color scheme: %s", colorSchemeName(scheme));
    m_userColorScheme = scheme;
    // Stored even while the customised scheme is switched off.
    setSetting(QStringLiteral("userColorScheme"), int(scheme));
    Q_EMIT userColorSchemeChanged();
}

bool LvContext::autoCheckUpdate() const
{
    return m_autoCheckUpdate;
}

void LvContext::setAutoCheckUpdate(bool on)
{
    if (on == m_autoCheckUpdate)
        return;
    qDebug("[LvContext] setAutoCheckUpdate: %s", on ? "true" : "false");
    m_autoCheckUpdate = on;
    setSetting(QStringLiteral("ota/AutoCheckUpdate"), on);
    Q_EMIT autoCheckUpdateChanged();
}

LvAppUpdate *LvContext::appUpdate() const
{
    return m_appUpdate;
}

LvContext::Membership LvContext::membership() const
{
    return m_membership;
}

void LvContext::setMembership(Membership membership)
{
    if (membership == m_membership)
        return;
    m_membership = membership;
    setSetting(QStringLiteral("membership"), int(membership));
    Q_EMIT membershipChanged();
    if (membership == MemberLogined) {
        setAutoBackup(true);
        // Brings the last backup time up to date.
        downloadBackup();
    } else {
        // Without a login the schedule stops and the last time, which belongs to the account, is
        // forgotten.
        setAutoBackup(false);
        setLastBackupDateTime(QDateTime());
    }
}

bool LvContext::dataCollectionAgreed() const
{
    return m_consent->dataCollectionAgreed();
}

void LvContext::setDataCollectionAgreed(bool agreed)
{
    m_consent->setDataCollectionAgreed(agreed);
}

void LvContext::connectConsent()
{
    // The models are built before the signal is passed on, so QML finds them there. Taking the
    // agreement back only passes the signal on; the models stay.
    connect(m_consent.get(), &LvConsent::eulaAgreedChanged, this, [this] {
        if (m_consent->eulaAgreed())
            initAppFunctionalities();
        Q_EMIT eulaAgreedChanged();
    });
    connect(m_consent.get(), &LvConsent::dataCollectionAgreedChanged, this,
        &LvContext::dataCollectionAgreedChanged);
}

bool LvContext::ecoLockingState() const
{
    return m_ecoLockingState;
}

void LvContext::setEcoLockingState(bool on)
{
    if (on == m_ecoLockingState)
        return;
    qInfo("[LvContext] setEcoLockingState: %s", on ? "true" : "false");
    // Changes nothing on the monitors now; the next lock or unlock of the session reads it.
    m_ecoLockingState = on;
    setSetting(QStringLiteral("ecoLockingState"), on);
    Q_EMIT ecoLockingStateChanged();
}

QString LvContext::toolTip() const
{
    return m_toolTip;
}

void LvContext::setToolTip(const QString &toolTip)
{
    if (toolTip == m_toolTip)
        return;
    m_toolTip = toolTip;
    Q_EMIT toolTipChanged();
}

QVariantList LvContext::appLanguageList() const
{
    return m_appLanguageList;
}

void LvContext::initAppLanguageList()
{
    static const char *const languages[][2]
        = {{"Czechia", "cs"}, {"German", "de"}, {"English", "en"}, {"Spanish", "es"},
            {"French", "fr"}, {"Croatia", "hr"}, {"Italian", "it"}, {"Hungarian", "hu"},
            {"Dutch", "nl"}, {"Polish", "pl"}, {"Portuguese", "pt"}, {"Russian", "ru"},
            {"Romanian", "ro"}, {"Swedish", "sv"}, {"SimplifiedChinese", "zh"},
            {"TraditionalChinese", "zh_TW"}, {"Japanese", "ja"}, {"Korean", "ko"}};
    QStringList ids;
    for (const auto &[name, id] : languages)
        ids.append(QString::fromLatin1(id));
    // A language without translated texts would change nothing: it is not offered.
    const QStringList offered = translatedLanguages(ids, QStringLiteral(":/translations"));
    m_appLanguageList.clear();
    for (const auto &[name, id] : languages) {
        if (!offered.contains(QString::fromLatin1(id)))
            continue;
        m_appLanguageList.append(QVariantMap{{QStringLiteral("name"), QString::fromLatin1(name)},
            {QStringLiteral("id"), QString::fromLatin1(id)}});
    }
}

QStringList LvContext::translatedLanguages(const QStringList &ids, const QString &folder)
{
    QStringList translated;
    for (const QString &id : ids) {
        // English needs no file: it counts as translated.
        bool texts = id == u"en";
        for (const char *prefix : {"ZendrelLumivane2_", "LvSharedLib_"}) {
            if (texts)
                break;
            QTranslator translator;
            // The exact file: a "zh" file does not make "zh_TW" translated.
            const QString file = folder + u'/' + QLatin1String(prefix) + id + u".qm";
            // load() alone would also accept a shorter file name, hence the test that the exact
            // one exists; a file without messages does not count. One of the two files is enough.
            texts = QFileInfo::exists(file) && translator.load(file) && !translator.isEmpty();
        }
        if (texts)
            translated.append(id);
    }
    return translated;
}

QStringList LvContext::nickNameList() const
{
    return m_nickNameList;
}

void LvContext::updateNickNameList()
{
    QStringList names;
    // The whole store is read, as the keys that hold nicknames are found by their text alone,
    // wherever they are grouped.
    const QSettings settings;
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys) {
        if (key.contains(u"nickName"))
            names.append(settings.value(key).toString());
    }
    m_nickNameList = names;
    Q_EMIT nickNameListChanged();
}

void LvContext::setNickName(LvMonitorModel *model, const QString &nickName)
{
    if (!model)
        return;
    qInfo().noquote() << "[LvContext] setNickName model:" << model->modelName()
                      << "nickName:" << nickName;
    model->setNickName(nickName);
    updateNickNameList();
}

WId LvContext::updateWinId() const
{
    const QWindow *main = window();
    // winId() creates the native window when there is none yet; 0 says that there is no main
    // window.
    return main ? main->winId() : WId(0);
}

QStringList LvContext::advancedSettingSection(LvMonitorModel *model) const
{
    QStringList sections;
    if (!model || !model->package())
        return sections;
    // For a base path "abc" the folder is ":/abc/Settings/Advanced/", and an entry "X.qml" becomes
    // "qrc:/abc/Settings/Advanced/X.qml". A folder that does not exist gives no sections.
    const QString folder
        = QStringLiteral(":/%1/Settings/Advanced/").arg(model->package()->qmlBasePath());
    const QStringList entries = QDir(folder).entryList();
    for (const QString &entry : entries)
        sections.append(QStringLiteral("qrc") + folder + entry);
    return sections;
}

void LvContext::setWindowBackgroundBlur(QQuickWindow *win, bool state)
{
    LvPlatform::setWindowBackgroundBlur(win, state);
}

void LvContext::setWindowJoinActiveSpaces(QQuickWindow *win, bool state)
{
    LvPlatform::setWindowJoinActiveSpaces(win, state);
}

void LvContext::callAfterFirstFrame(QQuickWindow *window, const QJSValue &callback)
{
    if (!callback.isCallable()) {
        qWarning("[LvContext] callAfterFirstFrame: the callback is not a function");
        return;
    }
    afterFirstFrame(window, this, [callback] {
        const QJSValue result = callback.call();
        // An error thrown by the script comes back as the result; unlogged it would vanish.
        if (result.isError())
            qWarning().noquote() << "[LvContext] callAfterFirstFrame:" << result.toString();
    });
}

// Runs `work` once: immediately for a missing or hidden window, otherwise on the first of a drawn
// frame, a scene graph error or the time limit. If `context` is destroyed while waiting, it does
// not run at all.
void LvContext::afterFirstFrame(
    QQuickWindow *window, QObject *context, const std::function<void()> &work)
{
    if (!window || !window->isVisible()) {
        work();
        return;
    }
    // The frame is swapped on the render thread: the work is queued to the context's thread. A
    // window whose scene graph fails, or that the window system never lets draw, gets no frame.
    auto pending = std::make_shared<std::function<void()>>(work);
    // Shared because `done` is copied into the connections before they exist, and each copy has to
    // reach both.
    auto swapped = std::make_shared<QMetaObject::Connection>();
    auto failed = std::make_shared<QMetaObject::Connection>();
    const auto done = [pending, swapped, failed] {
        QObject::disconnect(*swapped);
        QObject::disconnect(*failed);
        // The work is taken out before it runs, so a queued second signal or the timer finds
        // nothing left, also when `work` itself spins the event loop.
        if (const auto run = std::exchange(*pending, nullptr))
            run();
    };
    *swapped = connect(window, &QQuickWindow::frameSwapped, context, done, Qt::QueuedConnection);
    *failed = connect(window, &QQuickWindow::sceneGraphError, context, done, Qt::QueuedConnection);
    QTimer::singleShot(FirstFrameWaitMs, context, done);
}

QString LvContext::appDisplayName(const QString &appId) const
{
    return LvPlatformProgram::instance()->appDisplayName(appId);
}

QString LvContext::appUrlDisplayName(const QUrl &appUrl) const
{
    return LvPlatformProgram::instance()->appUrlDisplayName(appUrl);
}

QString LvContext::appUrlId(const QUrl &appUrl) const
{
    return LvPlatformProgram::instance()->appId(appUrl);
}

// Looks for a variant of the file in a "+selector" folder next to it; the first selector in the
// list with an existing file wins, and without one the URL comes back as it was given.
QUrl LvContext::urlSelect(const QUrl &url, const QStringList &customSelectors) const
{
    if (customSelectors.isEmpty())
        return TorvelContext::urlSelect(url);
    QUrl resolved = url;
    // "images/a.png" becomes "qrc:/images/a.png"; only the path is taken over, without query or
    // fragment.
    if (resolved.isRelative())
        resolved = QUrl(QStringLiteral("qrc:/")).resolved(QUrl(url.path()));
    const QString path = XS::resolveLocalFile(resolved);
    if (path.isEmpty())
        return url;
    // The folder keeps its slash: ":/images/a.png" with the selector "dark" gives
    // ":/images/+dark/a.png".
    const qsizetype cut = path.lastIndexOf(u'/');
    const QString folder = path.left(cut + 1);
    const QString fileName = path.mid(cut + 1);
    for (const QString &selector : customSelectors) {
        const QString candidate = QStringLiteral("%1+%2/%3").arg(folder, selector, fileName);
        if (!QFileInfo::exists(candidate))
            continue;
        // A resource path begins with ":" and stays a "qrc" URL.
        if (candidate.startsWith(u':'))
            return QUrl(resolved.scheme() + candidate);
        return QUrl::fromLocalFile(candidate);
    }
    return url;
}

QUrl LvContext::urlSelect(const QUrl &url) const
{
    return TorvelContext::urlSelect(url);
}

QUrl LvContext::resolvedResourceUrl(const QUrl &url, QObject *obj) const
{
    return LvPackage::resolvedResourceUrl(url, obj);
}

bool LvContext::urlFileDeleteWithWritePermission(const QUrl &url) const
{
    const QString path = XS::resolveLocalFile(url);
    if (path.isEmpty())
        return false;
    LvUtils::extendWritePermission(path);
    return QFile::remove(path);
}

QUrl LvContext::userManualUrl(const QStringList &languages) const
{
    const auto key = QStringLiteral("user.manual.url");
    QUrl url;
    // Each language is appended to the key, in the order given; an absent entry gives an empty and
    // thus invalid URL, so the next one is tried, and at last the key without a language.
    for (const QString &language : languages) {
        url = QUrl(XEnvironment::var(key + u'.' + language).toString());
        if (url.isValid())
            break;
    }
    if (!url.isValid())
        url = QUrl(XEnvironment::var(key).toString());
    return url;
}

void LvContext::openUserManualPage() const
{
    const QUrl url = userManualUrl(uiLanguages());
    qInfo().noquote() << "[LvContext] Open user manual page" << url.toString();
    QDesktopServices::openUrl(url);
}

QSize LvContext::availableSize(int virtualX, int virtualY) const
{
    const QRect area = availableGeometry(virtualX, virtualY);
    // A margin of 10 each way: a work area of 1920 by 1040 gives 1910 by 1030. -1 by -1 tells that
    // no screen, or no area, was found.
    return area.isEmpty() ? QSize(-1, -1) : QSize(area.width() - 10, area.height() - 10);
}

QRect LvContext::availableGeometry(int virtualX, int virtualY) const
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        // The point has to be the exact top-left corner of a screen: with two screens 1920 wide
        // side by side, (1920, 0) finds the right one and (1921, 0) none.
        if (screen->geometry().topLeft() == QPoint(virtualX, virtualY))
            return LvPlatform::getWorkArea(screen->name());
    }
    return {};
}
