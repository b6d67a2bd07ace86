#pragma once

#include "lvappupdate.h"
#include "lvmonitormodel.h"
#include "monitorinfo.h"
#include "monitormanager.h"
#include "torvelcontext.h"
#include "xcompat.h"

#include <QDateTime>
#include <QHash>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSize>
#include <QtGui/qwindowdefs.h>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>

class LvBackupManager;
class LvBrightnessIKeyboard;
class LvBrightnessSync;
class LvConsent;
class LvIKeyboardInterface;
class LvLogUploader;
class LvMonitorList;
class LvMultiMonitorSyncControl;
class LvPackage;
class LvPackageManager;
class LvVolumeIKeyboard;
class QKeyEvent;
class QQuickWindow;
class QTimer;
class QWindow;
Q_MOC_INCLUDE("lvbrightnessikeyboard.h")
Q_MOC_INCLUDE("lvbrightnesssync.h")
Q_MOC_INCLUDE("lvmultimonitorsynccontrol.h")
Q_MOC_INCLUDE("lvvolumeikeyboard.h")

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
    Q_PROPERTY(bool hasBeenInitialized READ hasBeenInitialized WRITE setHasBeenInitialized NOTIFY
            hasBeenInitializedChanged FINAL)
    Q_PROPERTY(uint skipMinimizedHintNum READ skipMinimizedHintNum CONSTANT FINAL)
    Q_PROPERTY(uint hasBeenMinimizedCount READ hasBeenMinimizedCount WRITE setHasBeenMinimizedCount
            NOTIFY hasBeenMinimizedCountChanged FINAL)
    Q_PROPERTY(QList<LvMonitorModel *> monitorList READ monitorList NOTIFY monitorListChanged FINAL)
    Q_PROPERTY(QString noMonitorReason READ noMonitorReason NOTIFY noMonitorReasonChanged FINAL)
    Q_PROPERTY(LvMonitorModel *currentMonitorModel READ currentMonitorModel WRITE
            setCurrentMonitorModel NOTIFY currentMonitorModelChanged FINAL)
    Q_PROPERTY(QStringList nickNameList READ nickNameList NOTIFY nickNameListChanged FINAL)
    Q_PROPERTY(QString toolTip READ toolTip WRITE setToolTip NOTIFY toolTipChanged FINAL)
    Q_PROPERTY(Qt::WindowFlags windowFlags READ windowFlags CONSTANT FINAL)
    Q_PROPERTY(bool compositing READ compositing CONSTANT FINAL)
    Q_PROPERTY(XCompat::ColorScheme userColorScheme READ userColorScheme WRITE setUserColorScheme
            NOTIFY userColorSchemeChanged FINAL)
    Q_PROPERTY(bool autoCheckUpdate READ autoCheckUpdate WRITE setAutoCheckUpdate NOTIFY
            autoCheckUpdateChanged FINAL)
    Q_PROPERTY(LvAppUpdate *appUpdate READ appUpdate CONSTANT FINAL)
    Q_PROPERTY(bool uploadLogBusy READ uploadLogBusy WRITE setUploadLogBusy NOTIFY
            uploadLogBusyChanged FINAL)
    Q_PROPERTY(bool autoBackup READ autoBackup WRITE setAutoBackup NOTIFY autoBackupChanged FINAL)
    Q_PROPERTY(
        QDateTime lastBackupDateTime READ lastBackupDateTime NOTIFY lastBackupDateTimeChanged FINAL)
    Q_PROPERTY(bool uploadBackupBusy READ uploadBackupBusy NOTIFY uploadBackupBusyChanged FINAL)
    Q_PROPERTY(
        bool downloadBackupBusy READ downloadBackupBusy NOTIFY downloadBackupBusyChanged FINAL)
    Q_PROPERTY(
        Membership membership READ membership WRITE setMembership NOTIFY membershipChanged FINAL)
    Q_PROPERTY(bool eulaAgreed READ eulaAgreed WRITE setEulaAgreed NOTIFY eulaAgreedChanged FINAL)
    Q_PROPERTY(bool dataCollectionAgreed READ dataCollectionAgreed WRITE setDataCollectionAgreed
            NOTIFY dataCollectionAgreedChanged FINAL)
    // The cross-monitor features; this program never makes the keyboard ones.
    Q_PROPERTY(LvBrightnessSync *brightnessSync READ brightnessSync CONSTANT FINAL)
    Q_PROPERTY(LvBrightnessIKeyboard *brightnessIKeyboard READ brightnessIKeyboard CONSTANT FINAL)
    Q_PROPERTY(LvMultiMonitorSyncControl *multiMonitorSyncControl READ multiMonitorSyncControl
            CONSTANT FINAL)
    Q_PROPERTY(LvVolumeIKeyboard *volumeIKeyboard READ volumeIKeyboard CONSTANT FINAL)
    Q_PROPERTY(QJsonArray appBanners READ appBanners NOTIFY appBannersChanged FINAL)
    Q_PROPERTY(bool ecoLockingState READ ecoLockingState WRITE setEcoLockingState NOTIFY
            ecoLockingStateChanged FINAL)
    Q_PROPERTY(QVariantList appLanguageList READ appLanguageList CONSTANT FINAL)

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
    // Whether the screen blends translucent pixels (a compositing manager runs): the frameless
    // windows round their corners only then. Read once, on the first call.
    bool compositing() const;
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

    // ---- Preferences and the QML interface ----

    // No minimise hint is shown once this many were.
    static constexpr uint skipMinimizedHintNum() { return 5; }
    // Each setter stores its value under its key and signals, only on a change.
    void setHasBeenInitialized(bool initialized);
    void setHasBeenMinimizedCount(uint count);
    void setUserColorScheme(XCompat::ColorScheme scheme);
    bool autoCheckUpdate() const;
    void setAutoCheckUpdate(bool on);
    // The update of the program and its packages; null in tool mode.
    LvAppUpdate *appUpdate() const;
    Membership membership() const;
    void setMembership(Membership membership);
    bool ecoLockingState() const;
    void setEcoLockingState(bool on);
    // The tray's tool tip; not stored.
    QString toolTip() const;
    void setToolTip(const QString &toolTip);
    // {"name", "id"} of every language offered, in the About page's order.
    QVariantList appLanguageList() const;
    void initAppLanguageList();
    // The language ids of `ids` that the user interface can show: English, whose texts are the
    // sources, and each language for which the program's or the shared library's translation
    // file in `folder` translates at least one text.
    static QStringList translatedLanguages(const QStringList &ids, const QString &folder);
    // The stored nick names of all monitors, in the settings' key order.
    QStringList nickNameList() const;
    // Rebuilds nickNameList and signals, also when nothing changed.
    void updateNickNameList();
    // The native id of the main window; 0 without one.
    WId updateWinId() const;
    // The manual page for the first of the languages that has one, else the general page.
    QUrl userManualUrl(const QStringList &languages) const;

    // The QML files of the package's "Settings/Advanced" folder, by name ignoring case, as
    // "qrc" URL texts; empty without a model.
    Q_INVOKABLE QStringList advancedSettingSection(LvMonitorModel *model) const;
    // An empty name gives the monitor its default name back. No model: nothing.
    Q_INVOKABLE void setNickName(LvMonitorModel *model, const QString &nickName);
    Q_INVOKABLE void setWindowBackgroundBlur(QQuickWindow *win, bool state);
    Q_INVOKABLE void setWindowJoinActiveSpaces(QQuickWindow *win, bool state);
    // Calls `callback` on the main thread once `window` has drawn its first frame: at once for a
    // window that is not shown, FirstFrameWaitMs after the call for one that draws none.
    Q_INVOKABLE void callAfterFirstFrame(QQuickWindow *window, const QJSValue &callback);
    // The same for C++: `work` runs in the thread of `context`, never after `context` is gone.
    static void afterFirstFrame(
        QQuickWindow *window, QObject *context, const std::function<void()> &work);
    static constexpr int FirstFrameWaitMs = 3000;
    // Packs the log folder, asks the application-request service for an address and uploads the
    // archive there; ends with uploadLogFinished. A call while one runs is ignored.
    Q_INVOKABLE void uploadLog();
    // Sends the settings of every monitor of the list as one backup; overrideId > 0 replaces
    // that stored backup. Ends with one of the three upload signals; ignored while one runs.
    Q_INVOKABLE void uploadBackup(bool autoUpload, const QString &fileName, int overrideId);
    Q_INVOKABLE void uploadBackup(bool autoUpload, const QString &fileName);
    // Fetches the stored backups; ends with downloadBackupSuccess or downloadBackupFailed.
    Q_INVOKABLE void downloadBackup();
    // Imports pairs of {"model", "targetData"}; elements without a model are skipped. The whole
    // list is checked first: when the data of any monitor is not an object of settings, nothing
    // is imported, the stored settings stay as they are and the answer is false.
    Q_INVOKABLE bool applyBackup(const QVariantList &array);
    Q_INVOKABLE QString appDisplayName(const QString &appId) const;
    Q_INVOKABLE QString appUrlDisplayName(const QUrl &appUrl) const;
    Q_INVOKABLE QString appUrlId(const QUrl &appUrl) const;
    // The first "+<selector>" variant of the file that exists, trying the selectors in order;
    // the URL unchanged when none does. Without selectors the engine's file selector chooses.
    Q_INVOKABLE QUrl urlSelect(const QUrl &url, const QStringList &customSelectors) const;
    Q_INVOKABLE QUrl urlSelect(const QUrl &url) const;

    // ---- Consent (LvConsent does the work) ----

    bool eulaAgreed() const;
    // Stores nothing; true builds the monitor models at once.
    void setEulaAgreed(bool agreed);
    bool dataCollectionAgreed() const;
    void setDataCollectionAgreed(bool agreed);

    // ---- Backup (LvBackupManager does the work) and log upload (LvLogUploader) ----

    bool uploadLogBusy() const;
    void setUploadLogBusy(bool busy);
    bool autoBackup() const;
    // Stores the state, schedules or cancels the automatic backup and reports it to analytics.
    void setAutoBackup(bool on);
    QDateTime lastBackupDateTime() const;
    // An invalid time removes the stored one.
    void setLastBackupDateTime(const QDateTime &time);
    bool uploadBackupBusy() const;
    bool downloadBackupBusy() const;
    // When the queued automatic backup falls due, on the context's clock; invalid when none.
    QDateTime nextAutoBackupTime() const;
    // Tests only: the local time the backup schedule and the log archive names are taken from.
    // Due times are posted that far ahead of the real clock. An empty function restores the
    // real clock.
    void setClock(std::function<QDateTime()> clock);

    // The global key handler: whether the key was used. Releases, and any key while the monitor
    // list is rebuilt or without a current monitor, are not.
    bool handleFunctionKeys(QKeyEvent *event);
    // Follows the keyboard features' states with the platform's listening for key category 1.
    void checkIKeyboardEventlistener();

    // ---- Cross-monitor features ----

    LvBrightnessIKeyboard *brightnessIKeyboard() const;
    // Null in tool mode.
    LvBrightnessSync *brightnessSync() const;
    LvMultiMonitorSyncControl *multiMonitorSyncControl() const;
    LvVolumeIKeyboard *volumeIKeyboard() const;
    // The keyboard features, not owned; the program makes none, a test hands its own. Either may
    // be null.
    void setIKeyboards(LvBrightnessIKeyboard *brightness, LvVolumeIKeyboard *volume);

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
    // Installs the packages the updater downloaded; with none waiting, has the updater clean up
    // its download folder (deleting package files when this is a new version's first start).
    QStringList moveDownloadedPackages(const QUrl &downloadFolder);

    // ---- Monitor list (LvMonitorList keeps the models and the current one) ----

    QList<LvMonitorModel *> monitorList() const;
    LvMonitorModel *currentMonitorModel() const;
    // Why the last enumeration found no monitor, in a sentence or two for the window; empty when
    // it found one.
    QString noMonitorReason() const;
    bool isUpdatingMonitorList() const;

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

    // The URL inside the package that the QML object belongs to.
    Q_INVOKABLE QUrl resolvedResourceUrl(const QUrl &url, QObject *obj) const;
    // Makes the file writable for its owner, then removes it; false for an empty path.
    Q_INVOKABLE bool urlFileDeleteWithWritePermission(const QUrl &url) const;
    // Opens the manual page for the UI languages with the desktop's URL handler.
    Q_INVOKABLE void openUserManualPage() const;
    // The work area less 10 each way of the screen whose top-left is (x, y); (-1, -1) without.
    Q_INVOKABLE QSize availableSize(int virtualX, int virtualY) const;
    // The work area of the screen whose top-left is (x, y), for keeping windows inside it; an
    // empty rectangle without such a screen.
    Q_INVOKABLE QRect availableGeometry(int virtualX, int virtualY) const;
    // Runs on the pool thread before each enumeration (tests hold an enumeration with it).
    void setEnumerationHook(std::function<void()> hook);
    // While held, an enumeration that ends keeps its monitors, and its list is handled when the
    // hold ends: the program holds the models until its window has drawn its first frame.
    void setMonitorModelsHeld(bool held);
    // Connects to the sound server and starts following the active application, once; the
    // program calls it after its first frame, else the context does it DesktopServicesDelayMs
    // after it was made. Main thread.
    void startDesktopServices();
    // For a host that calls startDesktopServices itself: the context's own start is off. Main
    // thread.
    void leaveDesktopServicesToHost();
    bool desktopServicesStarted() const;
    static constexpr int DesktopServicesDelayMs = 3000;
    // At the program's end, before it waits for its background work (and so before this context
    // goes): the monitor enumeration and every monitor model stop their reads and syncs; the
    // writes waiting run first. Main thread.
    void endWork();
    // When the end's bound for that work has passed: the writes not done are cut and their
    // values stored as asked; no call goes over any monitor's bus after this. Main thread.
    void cutWork();
    // Once the event loop is over, before the windows go (their end may wait for ever on a
    // window system that no longer answers): endWork, the writes waiting run for at most
    // EndWritesMs, then cutWork. The application object's end finds nothing more to write.
    // Main thread.
    void endMonitors();
    static constexpr int EndWritesMs = 750;

Q_SIGNALS:
    void hasBeenInitializedChanged();
    void hasBeenMinimizedCountChanged();
    void userColorSchemeChanged();
    void monitorListChanged();
    void monitorListUpdated();
    void noMonitorReasonChanged();
    void currentMonitorModelChanged();
    void aboutToUpdateMonitorList();
    void nickNameListChanged();
    void toolTipChanged();
    void autoCheckUpdateChanged();
    void uploadLogBusyChanged();
    void uploadLogFinished(bool uploadSuccess, const QString &uniqueId);
    void autoBackupChanged();
    void lastBackupDateTimeChanged();
    void uploadBackupBusyChanged();
    void uploadBackupSuccess();
    void uploadBackupNeedReplacement(const QJsonArray &backupList);
    void uploadBackupFailed();
    void downloadBackupBusyChanged();
    void downloadBackupSuccess(const QJsonArray &backupList);
    void downloadBackupFailed();
    // A change of the settings did not reach the settings file in the folder; the values stay
    // in memory and go out with the next change. Once per spell of failed saves.
    void settingsNotSaved(const QString &folder);
    // For QML; this platform never emits it.
    void appBannersChanged();
    void membershipChanged();
    void eulaAgreedChanged();
    void dataCollectionAgreedChanged();
    // The application lost the user's attention: focus went to a foreign window, or another
    // application became active.
    void activeLost();
    void ecoLockingStateChanged();
    // For QML; this platform never emits it.
    void dockIconClicked();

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
    // The keyboard features that exist: brightness, then volume.
    QList<LvIKeyboardInterface *> iKeyboards() const;
    // Eco locking on or off for every monitor that has it enabled and not paused.
    void setEcoLocking(bool on);
    // The backup manager's and the log uploader's signals, sent on as the context's own.
    void connectBackupManager();
    // The consent's signals, sent on as the context's own; the accepted licence builds the
    // monitor models first.
    void connectConsent();
    // The monitor list's signals, sent on as the context's own; the cross-monitor features take
    // a new list first.
    void connectMonitorList();
    // Logs, once per change, that no monitor was found or that simulated monitors stand in for
    // real ones, and why (the terminal says it in plain words), and keeps the reason for the
    // window.
    void sayMonitorSource();

    struct EnumerationGuard;

    MonitorManager m_monitorManager;
    QList<MonitorInfoPtr> m_monitorHandlers;
    QString m_monitorSourceLine;
    QString m_noMonitorReason;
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
    bool m_modelsHeld = false;
    bool m_heldListPending = false;
    std::shared_ptr<EnumerationGuard> m_enumerationGuard;
    std::function<void()> m_enumerationHook;
    std::unique_ptr<LvPackageManager> const m_packageManager;
    std::unique_ptr<LvBackupManager> const m_backupManager;
    std::unique_ptr<LvLogUploader> const m_logUploader;
    std::unique_ptr<LvConsent> const m_consent;
    std::unique_ptr<LvMonitorList> const m_monitors;
    QStringList m_nickNameList;
    QString m_toolTip;
    bool m_autoCheckUpdate = true;
    LvAppUpdate *m_appUpdate = nullptr;
    Membership m_membership = MemberUnknown;
    bool m_notTool = false;
    bool m_desktopServicesStarted = false;
    QTimer *m_desktopServicesDelay = nullptr;
    LvBrightnessSync *m_brightnessSync = nullptr;
    LvBrightnessIKeyboard *m_brightnessIKeyboard = nullptr;
    LvMultiMonitorSyncControl *m_multiMonitorSyncControl = nullptr;
    LvVolumeIKeyboard *m_volumeIKeyboard = nullptr;
    QJsonArray m_appBanners;
    bool m_ecoLockingState = false;
    QVariantList m_appLanguageList;
    bool m_firstConnected = false;
};
