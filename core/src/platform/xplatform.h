#pragma once

#include "torvel_export.h"
#include "xplatformfeatures.h"

#include <QString>
#include <QtGlobal>

// Queries and actions
#include <QList>
#include <QMap>
#include <QStringList>
#include <QVariant>
#include <QWindow>

#include <functional>

class QCoreApplication;
class QNetworkInterface;
class QQmlEngine;
class QScreen;
class QStorageInfo;
class QUrl;
class XPlatformNotifications;

// XPlatform: static platform services. Each group below is implemented in its own .cpp file;
// Linux-specific code stays in the files whose names end in _linux.
class TORVEL_EXPORT XPlatform
{
public:
    XPlatform() = delete;

    // ---- Queries and actions (xplatform.cpp, xplatform_linux.cpp) ----

    // Platform capabilities (xplatformfeatures.h); the QML context's PlatformFeature has the same
    // names and values.
    enum Feature { PlatformDesktop = 0, XPLATFORM_FEATURES(XPLATFORM_FEATURE_ENUMERATOR) };

    // Capabilities, identity and folders: any thread.
    static bool isSupported(Feature feature);
    static bool isQtSupported(Feature feature);

    // The lower-case kernel type ("linux").
    static QString platform();
    // "Unknown" on Linux, which gives no computer model identifier.
    static QString deviceModel();
    static QString deviceManufacturer();
    // Tests only: the identifier deviceModel() reports from now on; empty restores the platform's.
    static void setDeviceModel(const QString &model);

    // The executable's folder.
    static QString applicationDirPath();
    // A clean path below (or beside) the executable's folder; the folder itself for "".
    static QString applicationResPath(const QString &name);
    static QString applicationFile(const QString &folder, const QString &name);
    // A leading "." already hides a file here: nothing changes on disk.
    static bool hideFile(const QString &path, bool hide);

    // The process-wide event object, made on first use; never null after that. Any thread.
    static XPlatformNotifications *notifications();

    static QString deviceRegion();
    static QString deviceCpuArch();
    static QString machineName();
    // The lower-case hardware address of stableNetworkInterface(), computed once per process;
    // empty when no interface qualifies. The argument is not read here.
    static QString deviceIdentifier(int kind = 0);
    static int deviceIdentifierVersion();
    // The interface named by the organisation-wide "nic" while it exists, else the best one of
    // a new scan (stored as "nic"); invalid when none qualifies.
    static QNetworkInterface stableNetworkInterface();
    static QString localeNetworkName(const QNetworkInterface &interface);

    // One network interface as the scan behind the device identifier sees it.
    struct NetworkInterfaceInfo
    {
        QString name;
        QString humanReadableName;
        QString hardwareAddress;
        bool valid = true;
        bool loopback = false;
    };
    // The lower-case name of the best interface of the list, or empty: those with a hardware
    // address first, then wired before wireless before others, then the earlier in the list.
    static QString chooseStableNetworkInterface(const QList<NetworkInterfaceInfo> &interfaces);

    static bool isUserStorage(const QStorageInfo &storage);
    static QStringList externalFilesDirs();

    // Screens and windows: main thread.
    // The first screen named `name`, else the primary screen (null without any screen).
    static QScreen *qtScreen(const QString &name);
    static QStringList qtScreenNames();
    static QStringList screenNames();
    static QScreen *preferredScreen();
    static QString preferredScreenName();
    static void setPreferredScreen(const QString &name);
    static void enterFullScreen(QWindow *window);
    static void exitFullScreen(QWindow *window, QWindow::Visibility visibility);
    static void requestActivate(QWindow *window);
    static bool requestOrientation(const QString &screenName, Qt::ScreenOrientation orientation);
    static void keepResponsive();

    // Life cycle: main thread.
    // With auto-recover on the process ends with exit code 777 for its supervisor to start it
    // again; otherwise the executable is started anew, and this one ends only when that worked:
    // with the arguments, the environment and in the folder keepStartCommand() kept, else with
    // none, with this process's environment and in the executable's folder.
    static void restartApplication(bool immediately);
    // Keeps argv (less the program's name), the process's environment and its working folder as
    // they are now, for restartApplication(): called at the start of main(), before anything takes
    // options out of argv (the application object takes Qt's) or changes the environment.
    static void keepStartCommand(int argc, char **argv);
    // In a process that restartApplication started: the process id of the one that restarted it,
    // which may still be ending; else 0. Taken out of the environment, so that later calls give
    // 0 and the programs this one starts do not inherit it. Main thread.
    static qint64 takeRestarter();
    static bool isAutoRecoverEnabled();
    static bool setAutoRecoverEnabled(bool enabled);
    static bool isAutoStartEnabled();
    static bool setAutoStartEnabled(bool enabled);
    static bool installApplicationUpdate(
        const QString &installerPath, const QStringList &arguments, bool quit);
    static bool requestCascadedExit();
    static bool requestKeepAwake(bool awake);
    static bool requestCustomUrlHandling(
        const QString &scheme, const std::function<bool(const QUrl &)> &handler);

    // Hardware control: unsupported here.
    using HardwareCallback = std::function<void(const QMap<QString, QVariant> &)>;
    static bool controlHardwareStatus(const QString &key, const QVariant &value);
    static void queryHardwareStatus(const HardwareCallback &callback);
    static void queryHardwareUsage(const HardwareCallback &callback);

    // ---- Start-up (xplatform_startup.cpp) ----
    // The hooks of the program's entry, in this order, each once, on the main thread. The
    // options ("app.silent", "app.slave", "app.hidden") are only read; a missing one is false.

    // Before the application object exists: application attributes, among them the shared
    // OpenGL context the web engine needs (the engine loads with its QML module). The arguments
    // are not read.
    static void initializePlatform(int &argc, char **argv);
    static void initializePlatform();
    // After the environment, settings store and UI language: initializeQt(), the proxy policy,
    // the fonts beside the executable, the web-engine cache check and the auto-recover flag.
    // The application pointer is not read.
    static void initializeApplication(
        QCoreApplication *application, QMap<QString, QVariant> &options);
    // The silent flag, the notification object and (unless silent) the start-up summary.
    static void initializeQt(const QMap<QString, QVariant> &options);
    // Uses the system's proxy configuration unless "network.system.proxy" (environment or its
    // "Environment/" setting) says false.
    static void configureNetworkProxy();
    // Clears the web engine's caches once for every Qt version the program runs on.
    static void cleanupWebEngine();
    // The start-up summary in the log; nothing when silent.
    static void dumpSystemInfo();
    // Appends the QML file selector "desktop" to "qml.features"; every call appends once more.
    static void initializeQmlEngine(QQmlEngine *engine, QMap<QString, QVariant> &options);
    // No effect on this platform.
    static void initializeWindow(QWindow *window, QMap<QString, QVariant> &options);
    // Removes the first argument equal to option from argv (argc decreases); false when none is.
    static bool matchOption(int &argc, char **argv, const QString &option);

    // ---- Application fonts (xplatform_fonts.cpp) ----
    // Main thread, after the application object and the environment exist.

    // Loads the folder's font files, substitutes the generic names ("sans-serif", "serif", ...)
    // and display aliases ("x-lobster", ...) with installed families chosen by the system
    // locale, CJK families appended, and makes "sans-serif" the application's font.
    static void registerFonts(const QString &folder);
    // The loaded families and the substituted names, sorted case-insensitively.
    static QStringList applicationFonts();
    // The family unchanged on this platform.
    static QString localeFontName(const QString &family);

    // ---- Log archive and screenshots (xplatform_log.cpp) ----
    // Any thread; they return at once. The callback (may be empty) gets true when the file was
    // written; it runs on a pool thread, except where said otherwise.

    // Zips the home folder's "log" folder into path, on the thread pool.
    static void takeLog(const QString &path, const std::function<void(bool)> &callback);
    static void takeQtLog(const QString &path, const std::function<void(bool)> &callback);
    // A scale strictly between 0 and 1 shrinks the picture; the suffix of path picks the
    // format. The screen is grabbed on the main thread, scaled and saved on the pool;
    // without a callback nothing is saved.
    static void takeScreenshot(
        const QString &path, double scale, const std::function<void(bool)> &callback);
    static void takeScreenshotByScreen(
        const QString &path, double scale, const std::function<void(bool)> &callback);
    // A Quick window, grabbed on the main thread; saved on the pool. Another kind of window
    // gets false at once, on the calling thread.
    static void takeScreenshotByWindow(QWindow *window, const QString &path, double scale,
        const std::function<void(bool)> &callback);
    // The Quick window's content item, grabbed and saved on the main thread (also without a
    // callback); the callback runs there too.
    static void takeScreenshotByContentItem(QWindow *window, const QString &path, double scale,
        const std::function<void(bool)> &callback);
};
