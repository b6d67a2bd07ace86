#pragma once

#include "MonitorInfo.h"
#include "MonitorManager.h"
#include "lvmonitormodel.h"
#include "torvelcontext.h"
#include "xcompat.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>

class LvAppUpdate;
class LvBrightnessIKeyboard;
class LvBrightnessSync;
class LvMultiMonitorSyncControl;
class LvPackage;
class LvPackageManager;
class LvVolumeIKeyboard;
class QKeyEvent;
class QWindow;

/*
 * The program's application context: the single TorvelContext of the process, made by the
 * framework's instance() through the factory that initialize() installs. It reads the program's
 * preferences, follows the desktop's events (screen geometry, focus, active application, screen
 * lock) and owns the cross-monitor features.
 *
 * Main thread: construction, destruction and every handler.
 */
class LvContext : public TorvelContext
{
    Q_OBJECT
    Q_PROPERTY(QList<LvMonitorModel *> monitorList READ monitorList NOTIFY monitorListChanged)
    Q_PROPERTY(LvMonitorModel *currentMonitorModel READ currentMonitorModel WRITE
            setCurrentMonitorModel NOTIFY currentMonitorModelChanged)
    Q_PROPERTY(bool eulaAgreed READ eulaAgreed WRITE setEulaAgreed NOTIFY eulaAgreedChanged)
    Q_PROPERTY(Qt::WindowFlags windowFlags READ windowFlags CONSTANT)

public:
    enum Membership {
        MemberUnknown = 0,
        MemberGuest = 1,
        MemberLogined = 2,
    };
    Q_ENUM(Membership)

    explicit LvContext(QObject *parent = nullptr);
    ~LvContext() override;

    // Installs the factory once; before the application object exists. Later calls do nothing.
    static void initialize();
    // The process-wide context; the first call creates it.
    static LvContext *instance();

    // The platform's flags of the program's popup windows.
    Qt::WindowFlags windowFlags() const;
    // Hands the QML engine to every loaded package.
    void setPackagesEngine();

    // This start is the first one of a newer program version.
    bool isNewVersion() const;
    // A first-connected analytics event is pending.
    bool isFirstConnected() const;
    bool hasBeenInitialized() const;
    uint hasBeenMinimizedCount() const;
    XCompat::ColorScheme userColorScheme() const;
    QJsonArray appBanners() const;

    // The global key handler: whether the key was used. Releases, and any key while the monitor
    // list is rebuilt or without a current monitor, are not.
    bool handleFunctionKeys(QKeyEvent *event);
    // Follows the keyboard features' states with the platform's listening for key category 1.
    void checkIKeyboardEventlistener();

    bool eventFilter(QObject *watched, QEvent *event) override;
    bool isIntentBlocked(QObject *intent, QObject *target) override;

    // ---- Feature packages (LvPackageManager does the work) ----

    void loadPackages();
    QUrl packageFolderUrl() const;
    void setPackageFolderUrl(const QUrl &folder);
    LvPackage *findPackage(const QString &modelName) const;
    QHash<QString, LvPackage *> packages() const;
    void loadMonitorsPackageInfo();
    void loadPackageInfo(const QString &path);
    QHash<QString, QString> packageList() const;
    // The packages the connected monitors need and that are not loaded; what the updater is
    // asked to look for.
    QStringList missingPackages() const;
    QStringList moveDownloadedPackages(const QUrl &downloadFolder);

    // ---- Monitor list ----

    QList<LvMonitorModel *> monitorList() const;
    LvMonitorModel *currentMonitorModel() const;
    bool isUpdatingMonitorList() const;
    bool eulaAgreed() const;
    // Stores nothing; true builds the monitor models at once.
    void setEulaAgreed(bool agreed);

    // Asks for a rebuild of the monitor list; a request while one is queued replaces it.
    void requestUpdateMonitorList();
    // Enumerates the monitors on the global thread pool, then hands back to the main thread.
    void updateMonitorList();
    void handleUpdatedMonitorList();
    // Builds one model per monitor handler and chooses the current monitor.
    void initAppFunctionalities();
    void setMonitorList(const QList<LvMonitorModel *> &monitorList);
    void setCurrentMonitorModel(LvMonitorModel *model);
    void setLastModelSerialNumber(const QString &serialNumber);
    QString lastModelSerialNumber() const;
    void checkUpdateMonitorListFinished();
    void fireFirstConnectedEvent();
    // The list follows the platform's notifications only.
    Q_INVOKABLE void checkToUpdateMonitorList();
    // Runs on the pool thread before each enumeration (tests hold an enumeration with it).
    void setEnumerationHook(std::function<void()> hook);

Q_SIGNALS:
    void monitorListChanged();
    void monitorListUpdated();
    void currentMonitorModelChanged();
    void aboutToUpdateMonitorList();
    void eulaAgreedChanged();
    // The application lost the user's attention: focus went to a foreign window, or another
    // application became active.
    void activeLost();

private:
    Q_DISABLE_COPY_MOVE(LvContext)

    void checkNewVersion();
    void loadAppBanners();
    void readSettings();
    void connectDesktopEvents();
    void onScreenGeometryChanged();
    void onFocusWindowChanged(QWindow *focusWindow);
    void onActiveAppChanged(int activeApp);
    void onSystemLocked();
    void onSystemUnLocked();
    void checkInstalledPackages();
    // Eco locking on or off for every monitor that has it enabled and not paused.
    void setEcoLocking(bool on);

    struct EnumerationGuard;

    MonitorManager m_monitorManager;
    QList<MonitorInfoPtr> m_monitorHandlers;
    bool m_newVersion = false;
    bool m_hasBeenInitialized = false;
    uint m_hasBeenMinimizedCount = 0;
    XCompat::ColorScheme m_userColorScheme = XCompat::ColorScheme::Light;
    // Written by the enumeration job on the pool, read on the main thread.
    std::atomic<bool> m_updating{false};
    // Enumerations started, and the one whose list was handled last (main thread): the list of an
    // older one ends no update while a newer one runs.
    int m_enumerations = 0;
    int m_handledEnumeration = 0;
    std::shared_ptr<EnumerationGuard> m_enumerationGuard;
    std::function<void()> m_enumerationHook;
    std::unique_ptr<LvPackageManager> const m_packageManager;
    QList<LvMonitorModel *> m_monitorList;
    LvMonitorModel *m_currentMonitorModel = nullptr;
    QString m_lastModelSerial;
    QStringList m_nickNameList;
    QString m_toolTip;
    bool m_autoCheckUpdate = true;
    LvAppUpdate *m_appUpdate = nullptr;
    bool m_uploadLogBusy = false;
    bool m_autoBackup = false;
    QDateTime m_lastBackupDateTime;
    bool m_uploadBackupBusy = false;
    bool m_downloadBackupBusy = false;
    Membership m_membership = MemberUnknown;
    bool m_eulaAgreed = false;
    bool m_dataCollectionAgreed = false;
    bool m_notTool = false;
    LvBrightnessSync *m_brightnessSync = nullptr;
    LvBrightnessIKeyboard *m_brightnessIKeyboard = nullptr;
    LvMultiMonitorSyncControl *m_multiMonitorSyncControl = nullptr;
    LvVolumeIKeyboard *m_volumeIKeyboard = nullptr;
    QJsonArray m_appBanners;
    bool m_ecoLockingState = false;
    QVariantList m_appLanguageList;
    bool m_firstConnected = false;
};
