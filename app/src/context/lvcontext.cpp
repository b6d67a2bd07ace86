#include "lvcontext.h"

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

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QVersionNumber>
#include <QWindow>

#include <atomic>

LvContext::LvContext(QObject *parent) : TorvelContext(parent), m_monitorManager(this)
{
    // A tool application checks no version and has no packages, update or key handling.
    m_notTool = !LvUtils::isToolApp();
    if (m_notTool) {
        checkNewVersion();
        m_autoCheckUpdate
            = setting(QStringLiteral("ota/AutoCheckUpdate"), m_autoCheckUpdate).toBool();
    }
    loadAppBanners();
    readSettings();
    LvPlatform::init();
    if (m_notTool) {
        LvPlatform::ensureEventPermissions();
        LvPlatform::registerKeyEventHandler(
            [this](QKeyEvent *event) { return handleFunctionKeys(event); });
        checkIKeyboardEventlistener();
        LvPlatform::listenKeyEvents(LvPlatform::GeneralKeys);
    }
    LvServerLocation::instance();
    connectDesktopEvents();
}

LvContext::~LvContext()
{
    LvPlatform::destroy();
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
    QFile file(QStringLiteral(":/appbanners.json"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    m_appBanners = QJsonDocument::fromJson(file.readAll()).array();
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
    connect(platform, &LvPlatformNotifications::monitorCountChanged, this,
        [] { qDebug("[LvContext] monitorCountChanged"); });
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
    if (!window())
        return;
    qDebug() << "[LvContext] active app changed to:" << activeApp;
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
