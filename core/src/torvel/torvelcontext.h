#pragma once

#include "torvel_export.h"
#include "xplatformfeatures.h"
#include "xs.h"

#include <QColor>
#include <QDir>
#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QSharedPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class QKeyEvent;
class QQmlComponent;
class QQmlEngine;
class QQmlFileSelector;
class QQuickWindow;
class TorvelContextPrivate;
class XDispatch;
class XNetworkContext;

/*
 * The process-wide application context that QML talks to. The program derives its own context
 * from it and installs a factory (setFactory) before the first instance().
 *
 * It relays screen, volume, device, system-time and network notifications as its own signals
 * and watches all input of the application through an application-wide event filter: it
 * publishes the keyboard modifiers (5 ms debounce), the mouse position (15 ms) and a
 * user-interaction signal (30 ms after input, at most once per 500 ms), consumes tablet press
 * and release events, hands the Back key to onBackKeyEvent() and can hide the mouse cursor 5000 ms
 * after the last interaction.
 *
 * instance() may be called from any thread; the object lives in the main thread and everything
 * else runs there.
 */
class TORVEL_EXPORT TorvelContext : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE(<QQuickWindow>)
    Q_PROPERTY(QUrl applicationFolder READ applicationFolder CONSTANT)
    Q_PROPERTY(QUrl applicationResourceFolder READ applicationResourceFolder CONSTANT)
    Q_PROPERTY(QQuickWindow *window READ window NOTIFY windowChanged)
    Q_PROPERTY(bool hasClipboardContent READ hasClipboardContent NOTIFY clipboardChanged)
    Q_PROPERTY(bool hasClipboardText READ hasClipboardText NOTIFY clipboardChanged)
    Q_PROPERTY(bool hasClipboardImages READ hasClipboardImages NOTIFY clipboardChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString versionNumber READ versionNumber CONSTANT)
    Q_PROPERTY(QString uiLanguage READ uiLanguage CONSTANT)
    Q_PROPERTY(bool isDesktopPlatform READ isDesktopPlatform CONSTANT)
    Q_PROPERTY(bool isDebugBuild READ isDebugBuild CONSTANT)
    Q_PROPERTY(bool isQt6 READ isQt6 CONSTANT)
    Q_PROPERTY(Qt::KeyboardModifiers keyboardModifiers READ keyboardModifiers NOTIFY
            keyboardModifiersChanged)
    Q_PROPERTY(QPointF mousePosition READ mousePosition NOTIFY mousePositionChanged)
    Q_PROPERTY(bool autoStartEnabled READ isAutoStartEnabled WRITE setAutoStartEnabled NOTIFY
            isAutoStartEnabledChanged)
    Q_PROPERTY(bool autoRecoverEnabled READ isAutoRecoverEnabled WRITE setAutoRecoverEnabled NOTIFY
            isAutoRecoverEnabledChanged)
    Q_PROPERTY(QString preferredScreen READ preferredScreen WRITE setPreferredScreen NOTIFY
            preferredScreenChanged)
    Q_PROPERTY(QString deviceModel READ deviceModel CONSTANT)
    Q_PROPERTY(QString deviceManufacturer READ deviceManufacturer CONSTANT)
    Q_PROPERTY(QString deviceIdentifier READ deviceIdentifier CONSTANT)
    Q_PROPERTY(NetworkStatus networkStatus READ networkStatus NOTIFY networkStatusChanged)
    Q_PROPERTY(bool isNetworkAccessible READ isNetworkAccessible NOTIFY isNetworkAccessibleChanged)
    Q_PROPERTY(QStringList screens READ screens NOTIFY screensChanged)

public:
    // The values of XPlatform::Feature, from the same list; 0 (no name) stands for the desktop
    // platform.
    enum PlatformFeature { XPLATFORM_FEATURES(XPLATFORM_FEATURE_ENUMERATOR) };
    Q_ENUM(PlatformFeature)

    // Mirrors XNetworkContext::NetworkStatus.
    enum NetworkStatus {
        StatusUnknown = -1,
        StatusNotAccessible = 0,
        StatusAccessible = 1,
    };
    Q_ENUM(NetworkStatus)

    using Factory = TorvelContext *(*)();
    // Monotonic milliseconds, read by the interaction clock.
    using Clock = std::function<qint64()>;

    /*
     * Held on the main thread around long work there: while it lives no input is tracked and
     * the pending "events." tasks are gone. With keepResponsive, process() (called from the
     * work's loop) lets the platform keep the application responsive at most once per 1000 ms;
     * an inner responder made with false silences process() until it ends. Nested responders
     * end in reverse order.
     */
    class TORVEL_EXPORT Responder
    {
    public:
        explicit Responder(bool keepResponsive = true);
        ~Responder();

        void process();

    private:
        Q_DISABLE_COPY_MOVE(Responder)
        bool m_keepResponsive;
        bool m_inputTracking;
    };

    explicit TorvelContext(QObject *parent = nullptr);
    ~TorvelContext() override;

    // The process-wide instance, made on first call by the factory (else a plain TorvelContext)
    // and deleted when the application object is destroyed. Any thread.
    static TorvelContext *instance();
    // Before the first instance(). Any thread.
    static void setFactory(Factory factory);

    // The main-thread dispatcher and the network context, both set at construction.
    QSharedPointer<XDispatch> dispatch() const;
    XNetworkContext *networkContext() const;

    // The program's engine; a new one gets its file selector (applyQmlFeatures).
    QQmlEngine *engine() const;
    void setEngine(QQmlEngine *engine);
    // Extra selectors: the words of "qml.features", then those of onQmlFeatures(), each once.
    // Nothing without an engine.
    void applyQmlFeatures();
    // Null until applyQmlFeatures() ran; goes with its engine.
    QQmlFileSelector *fileSelector() const;

    QQuickWindow *window() const;
    void setWindow(QQuickWindow *window);

    // Only Shift, Control, Alt and Meta are kept.
    Qt::KeyboardModifiers keyboardModifiers() const;
    void setKeyboardModifiers(Qt::KeyboardModifiers modifiers);
    // Global coordinates; a position equal to the stored one (compared fuzzily) is no change.
    QPointF mousePosition() const;
    void setMousePosition(const QPointF &position);

    // With auto-hide on, the cursor is hidden (blank override cursor) the hide delay after the
    // last user interaction while the window is visible, and shown with the next interaction.
    bool isAutoHideCursorEnabled() const;
    void setAutoHideCursorEnabled(bool enabled);
    void hideCursor();
    void showCursor();

    // Seams for tests. The interaction clock (empty: the system's monotonic clock), restarted
    // by the call; the cursor hide delay (5000 ms).
    void setClock(const Clock &clock);
    void setCursorHideDelay(int ms);

    // ---- Settings, environment, deferred QML functions, toasts, intents, data ----
    // Main thread, except where said otherwise.

    // Reads give `def` when nothing is found; a found text becomes a bool or number when `def`
    // is one, a text `def` converts nothing. The settings are the application's default ones.
    Q_INVOKABLE QVariant setting(const QString &key, const QVariant &def = QVariant()) const;
    // A QML script value is stored as its plain form.
    Q_INVOKABLE void setSetting(const QString &key, const QVariant &value);
    Q_INVOKABLE bool hasSetting(const QString &key) const;
    // Removes the key and the keys below it.
    Q_INVOKABLE void removeSetting(const QString &key);
    // Removes every key and writes the settings out at once.
    Q_INVOKABLE void clearSettings();

    Q_INVOKABLE QVariant env(const QString &key, const QVariant &def = QVariant()) const;
    // In memory only.
    Q_INVOKABLE void setEnv(const QString &key, const QVariant &value);
    Q_INVOKABLE QVariant envSetting(const QString &key, const QVariant &def = QVariant()) const;
    Q_INVOKABLE QVariant envChoice(
        const QString &key, const QString &select, const QVariant &def = QVariant()) const;
    Q_INVOKABLE QVariant envDeviceChoice(
        const QString &key, const QVariant &def = QVariant()) const;
    Q_INVOKABLE QVariant envDeviceSetting(
        const QString &key, const QVariant &def = QVariant()) const;

    // QML functions run later on the main thread. `context` owns the task (its functions go
    // with it; null: nobody) and `tag` names it for the unique posts, postContains and
    // postCancel. They have a queue of their own there, so cancelling them never touches the
    // context's own tasks. A value that is not a function is refused with a warning.
    Q_INVOKABLE void post(QObject *context, const QJSValue &func);
    Q_INVOKABLE void post(QObject *context, const QString &tag, const QJSValue &func);
    Q_INVOKABLE void postLater(QObject *context, qint64 ms, const QJSValue &func);
    Q_INVOKABLE void postLater(
        QObject *context, const QString &tag, qint64 ms, const QJSValue &func);
    Q_INVOKABLE void postUnique(QObject *context, const QString &tag, const QJSValue &func);
    Q_INVOKABLE void postUniqueLater(
        QObject *context, const QString &tag, qint64 ms, const QJSValue &func);
    // Any tag when empty.
    Q_INVOKABLE bool postContains(QObject *context, const QString &tag) const;
    Q_INVOKABLE void postCancel(QObject *context);
    Q_INVOKABLE void postCancel(QObject *context, const QString &tag);
    Q_INVOKABLE void postCancelAll();

    // Toasts show one after the other, each for its duration, while the setting "toast" is
    // true; `toast` carries each text and an empty one to hide.
    Q_INVOKABLE void showToast(const QString &message, qint64 duration = 2000);
    void checkToast();

    // Hands the intent to the target (the intent itself when null), then up its parent items,
    // until one sets the intent's "handled"; returns that value, 0 when refused or unhandled.
    Q_INVOKABLE int startIntent(QObject *intent, QObject *target = nullptr);
    // Refuses intents for the next ms milliseconds (0 lifts a block).
    void blockIntent(qint64 ms);

    // Wipes the data folder on the thread pool; dataCleared or dataClearFailed come from there.
    Q_INVOKABLE void clearData();
    // Seams for tests: the removal of one folder and the pause between attempts.
    using FolderRemover = std::function<bool(const QString &path)>;
    using Pause = std::function<void(int ms)>;
    void setClearDataSeams(const FolderRemover &remover, const Pause &pause);

    // ---- URLs, files, folder listings, colours, values and objects ----
    // Main thread. File operations take qrc and local-file URLs; any other URL fails (false,
    // -1 or a null text), without touching the network.

    Q_INVOKABLE QString urlPath(const QUrl &url) const;
    // "/a/b" for "/a/b/c"; "/" for a path without "/", "" for "/a".
    Q_INVOKABLE QString urlParentPath(const QUrl &url) const;
    Q_INVOKABLE QString urlParentName(const QUrl &url) const;
    // Without suffix, cut before the last "." unless the name begins with it.
    Q_INVOKABLE QString urlFileName(const QUrl &url, bool withSuffix = true) const;
    // After the last "."; the whole name when it has none.
    Q_INVOKABLE QString urlFileSuffix(const QUrl &url) const;
    Q_INVOKABLE QString urlScheme(const QUrl &url) const;
    // "scheme", "host", "username", "password", "fragment", "port" when present, "path"
    // always, "query" (as urlQuery) when the URL has one.
    Q_INVOKABLE QVariantMap urlParse(const QUrl &url) const;
    // A later item replaces an earlier one of the same key.
    Q_INVOKABLE QVariantMap urlQuery(const QUrl &url) const;
    Q_INVOKABLE QString urlToLocalFile(const QUrl &url, bool withNativeSeparator = false) const;
    Q_INVOKABLE QUrl urlFromLocalFile(const QString &path) const;
    Q_INVOKABLE QUrl urlFromUserInput(const QString &input) const;
    // Against a local-file URL the relative text is a plain path ("#" and "?" stay in it).
    Q_INVOKABLE QUrl urlResolved(const QUrl &url, const QString &relativePath) const;
    // The file selector's variant (see applyQmlFeatures); the URL itself without an engine.
    Q_INVOKABLE QUrl urlSelect(const QUrl &url) const;
    Q_INVOKABLE QString urlVolumeName(const QUrl &url) const;
    Q_INVOKABLE QString urlMimeType(const QUrl &url) const;
    // -1 for a URL that is no file; 0 for a missing file.
    Q_INVOKABLE qint64 urlFileSize(const QUrl &url) const;
    Q_INVOKABLE bool urlFileExists(const QUrl &url) const;
    // Refuses to overwrite.
    Q_INVOKABLE bool urlFileCopy(const QUrl &oldUrl, const QUrl &newUrl) const;
    Q_INVOKABLE bool urlFileRename(const QUrl &oldUrl, const QUrl &newUrl) const;
    Q_INVOKABLE bool urlFileDelete(const QUrl &url) const;
    // UTF-8; empty for a missing file, null for a URL that is no file.
    Q_INVOKABLE QString urlFileContent(const QUrl &url) const;
    Q_INVOKABLE QUrl urlAdjusted(
        const QUrl &url, bool removeQuery = true, bool removeFragment = true) const;
    // Without query and fragment; cut after the last "/", or taken as a folder with isDir.
    Q_INVOKABLE QUrl urlFolder(const QUrl &url, bool isDir = false) const;
    Q_INVOKABLE QUrl urlFolderResolved(const QUrl &folderUrl, const QString &relativePath) const;

    // Entries directly in the folder that match a name filter, as local-file URL texts, in the
    // file system's order. listDirs keeps "." and "..".
    Q_INVOKABLE QStringList listDirs(const QUrl &parentPath, const QStringList &nameFilters) const;
    Q_INVOKABLE QStringList listFiles(const QUrl &parentPath, const QStringList &nameFilters) const;
    QStringList listEntries(
        const QUrl &parentPath, const QStringList &nameFilters, QDir::Filters filters) const;
    // The newest matching file (the first met of equally new ones); empty when none.
    Q_INVOKABLE QUrl lastModifiedFile(const QUrl &parentPath, const QStringList &nameFilters) const;
    Q_INVOKABLE QStringList listExternalFilesDirs() const;

    // The CMYK black times the alpha, both 0..1.
    Q_INVOKABLE double colorBlackness(const QColor &color) const;
    Q_INVOKABLE QString colorHex(const QColor &color) const;
    // bg * (1 - f) + fg * f per channel, the alpha then times a.
    Q_INVOKABLE QColor colorBlend(
        const QColor &fg, const QColor &bg, double f, double a = 1.0) const;
    Q_INVOKABLE QColor colorBlend(const QColor &color, double a) const;
    // Loosely typed values: a value of (or convertible to) the type, else its text ("red",
    // "#80ff0000"; "3,4"; "3x4"; "10,20,30x40"); an invalid variant when that fails.
    Q_INVOKABLE QVariant asColor(const QVariant &v) const;
    Q_INVOKABLE QVariant asPoint(const QVariant &v) const;
    Q_INVOKABLE QVariant asSize(const QVariant &v) const;
    Q_INVOKABLE QVariant asRect(const QVariant &v) const;
    Q_INVOKABLE QVariant asValue(const QVariant &v) const;
    // "[-][[H:]M:]S[.fff]" in milliseconds, and back.
    Q_INVOKABLE qint64 parseDuration(const QString &text) const;
    Q_INVOKABLE QString formatDuration(
        qint64 duration, int step_ms = 1000, bool fixedFormat = true) const;
    Q_INVOKABLE QString makeUniqueName(bool universal = true) const;
    Q_INVOKABLE QString makeUuid() const;
    // The platform's name of the family for the current locale, cached.
    Q_INVOKABLE QString localeFontName(const QString &font);

    // Deep: the parent itself or its first descendant of that name (direct children first);
    // else the first direct child of that name.
    Q_INVOKABLE QObject *findObject(QObject *parent, const QString &name, bool deep = true) const;
    // A component of the QML type name ("Type", "Module/Type 1.0", ...) in the context's engine,
    // re-parented to parent when one is given; the caller owns it. Null without an engine or for
    // a name that does not parse.
    Q_INVOKABLE QQmlComponent *createComponent(const QString &qmlName, QObject *parent = nullptr);
    // Properties by name, resolved in the object's own QML context (see XQml).
    Q_INVOKABLE bool hasQmlProperty(QObject *obj, const QString &path) const;
    Q_INVOKABLE QVariant qmlProperty(QObject *obj, const QString &path) const;
    Q_INVOKABLE bool setQmlProperty(QObject *obj, const QString &path, const QJSValue &value);

    // ---- Clipboard, volumes, network, screens and windows, platform facts ----
    // Main thread.

    // The context's own clipboard writes carry a marker, so that clipboardChanged comes once
    // for them however often the system repeats its notice, and every time for other writes.
    bool hasClipboardContent() const;
    bool hasClipboardText() const;
    bool hasClipboardImages() const;
    // Plain text.
    Q_INVOKABLE QString clipboardText() const;
    // An empty text or list clears the clipboard.
    Q_INVOKABLE void setClipboardText(const QString &text);
    Q_INVOKABLE void setClipboardImages(const QList<QUrl> &imageUrls);
    // A local-file URL, or an image saved (trimmed to its non-transparent pixels) as PNG in
    // "clipboard" below tempFolder (a local-file URL, else tempDir()). false for another URL
    // and for an image that cannot be saved, the clipboard unchanged; an empty or invalid value
    // clears the clipboard.
    Q_INVOKABLE bool setClipboardImage(const QVariant &imageOrUrl, const QUrl &tempFolder = QUrl());
    // The clipboard's image (saved as a new PNG file as above) and its local image files
    // (".png", ".jpg", ".jpeg", ".bmp", ".gif") as local-file URLs.
    Q_INVOKABLE QList<QUrl> clipboardImages(const QUrl &tempFolder = QUrl()) const;
    Q_INVOKABLE void clearClipboard();
    // Fills the list (when given) as clipboardImages does; without a list only tells whether
    // there is an image.
    bool processClipboardImages(const QUrl &tempFolder, QList<QUrl> *list) const;

    // Ready, writable volumes as local-file URLs of their roots.
    Q_INVOKABLE QList<QUrl> mountedVolumes() const;
    Q_INVOKABLE QString networkName(const QString &localAddress = QString()) const;
    // IPv4 only.
    Q_INVOKABLE QStringList networkAddresses() const;
    NetworkStatus networkStatus() const;
    bool isNetworkAccessible() const;

    QStringList screens() const;
    QString preferredScreen() const;
    // Stores the setting "screen" and puts the window full screen on it; the current name
    // changes nothing.
    Q_INVOKABLE void setPreferredScreen(const QString &name);
    // A null window is ignored.
    Q_INVOKABLE void requestActivate(QQuickWindow *win);
    Q_INVOKABLE void enterFullScreen(QQuickWindow *win);
    // visibility: a QWindow::Visibility; full screen (5) changes nothing.
    Q_INVOKABLE void exitFullScreen(QQuickWindow *win, int visibility = 2);
    Q_INVOKABLE bool requestOrientation(const QString &screenName, int orientation);

    Q_INVOKABLE bool isSupported(TorvelContext::PlatformFeature feature) const;
    bool isDesktopPlatform() const;
    bool isDebugBuild() const;
    bool isQt6() const;
    QString deviceModel() const;
    QString deviceManufacturer() const;
    QString deviceIdentifier() const;
    // Unsupported here: always false and nothing stored, but a new value is still announced.
    bool isAutoStartEnabled() const;
    void setAutoStartEnabled(bool enabled);
    bool isAutoRecoverEnabled() const;
    void setAutoRecoverEnabled(bool enabled);
    QString version() const;
    QString versionNumber() const;
    QString uiLanguage() const;
    // The language (the UI language when empty) and its fallbacks: "zh_HK" then "zh_TW",
    // "sr_Latn_RS" then "sr_Latn" and "sr"; "zh_TW" alone.
    Q_INVOKABLE QStringList uiLanguages(const QString &locale = QString()) const;
    QUrl applicationFolder() const;
    QUrl applicationResourceFolder() const;
    Q_INVOKABLE void restartApplication();
    // Zips the log folder on the thread pool into "<folder>/<name>.zip", replacing a file
    // there; failures are logged only.
    void exportAppLog(const QString &name, const QString &folder);

    // The application-wide input filter; a subclass that overrides it calls this one.
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Hooks. A Back key event for which onBackKeyEvent() returns true is consumed.
    virtual bool onBackKeyEvent(QKeyEvent *event);
    virtual QDir tempDir() const;
    // Appends "xhdpi" when the preferred screen's device-pixel ratio is above 1, then "qt6".
    virtual void onQmlFeatures(QStringList &features);
    virtual bool isIntentBlocked(QObject *intent, QObject *target);

Q_SIGNALS:
    void networkStatusChanged();
    void isNetworkAccessibleChanged();
    void volumeMounted(const QUrl &url);
    void volumeUnmounted(const QUrl &url);
    void deviceConnectivityChanged(const QString &deviceType);
    void systemTimeChanged();
    void windowChanged();
    void clipboardChanged();
    void keyboardModifiersChanged();
    void mousePositionChanged();
    void userInteration();
    void toast(const QString &toast);
    void isAutoStartEnabledChanged();
    void isAutoRecoverEnabledChanged();
    void preferredScreenChanged();
    void aboutToClearData();
    void dataCleared();
    void dataClearFailed();
    void aboutToClearSettings();
    void settingsCleared();
    void intentBlocked(QObject *intent);
    void screensChanged();

private:
    Q_DISABLE_COPY_MOVE(TorvelContext)
    void initializeInMainThread();
    void onClipboardDataChanged();
    std::unique_ptr<TorvelContextPrivate> const d;
};

XS_DECLARE_SINGLETON(TorvelContext)
