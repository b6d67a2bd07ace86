#pragma once

#include "lvplatformprogram.h"
#include "lvshared_export.h"

#include "monitorinfo.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <functional>
#include <optional>

class QAudioDevice;
class QKeyEvent;
class QQuickWindow;

/*
 * The product's operating-system services, as static functions; never instantiated.
 *
 * Audio (lvplatform_audio.cpp): one PulseAudio client for the whole run, a threaded main loop and
 * one context, which makes a sink the default, names output devices and reports sink volume
 * changes through LvPlatformNotifications::systemVolumeChanged (on the PulseAudio thread); the
 * master volume through "amixer"; the desktop's sound settings. None of the audio functions may
 * be called on the PulseAudio thread.
 *
 * Start (lvplatform.cpp): init() starts the PulseAudio client (or leaves it to the caller),
 * reports screens added and removed, installs the RandR event filter and makes the one
 * desktop-session helper (GNOME or KDE Plasma); destroy() releases them. Both on the main thread.
 *
 * Rotation (lvplatform_rotation.cpp): reads the screen's orientation; turns an output through
 * RandR on X11 (LvPlatformRandr), else the desktop's helper. From any thread.
 *
 * Displays (lvplatform_display.cpp): the built-in panel's brightness through the desktop's helper,
 * DPI scaling on GNOME, the desktop's display settings. A null monitor, or no helper, gives the
 * neutral result. They may be called from any thread; the helper calls block it.
 */
class LVSHARED_EXPORT LvPlatform
{
public:
    LvPlatform() = delete;

    // Groups of global keys.
    enum KeyCategory {
        GeneralKeys = 0, // listened to from the start
        BrightnessVolumeKeys = 1, // while a keyboard feature over several monitors needs them
    };
    // How a resolution change matches the HiDPI state; no effect on Linux.
    enum HidpiMatchMode {
        HidpiMatchCurrent = 1,
    };
    using KeyEventHandler = std::function<bool(QKeyEvent *)>;

    // The active-application tracker.
    static LvPlatformProgram *program() { return LvPlatformProgram::instance(); }

    // ---- Start (lvplatform.cpp) ----

    enum class AudioStart {
        Now, // init() blocks until the sound server answered
        Later, // the caller starts the client with startPulseAudio() when it suits it
    };
    // Main thread, once, early.
    static void init(AudioStart audio = AudioStart::Now);
    // Main thread, at shutdown; safe without init().
    static void destroy();

    // No effect on Linux.
    static void ensureEventPermissions();
    static void registerKeyEventHandler(const KeyEventHandler &handler);
    static void listenKeyEvents(KeyCategory category);
    static void unlistenKeyEvents(KeyCategory category);
    static bool isKeyEventListened(KeyCategory category);
    static void simulateCopy();
    static void simulatePaste();
    static void hideCursor();
    static void showCursor();
    static void reloadCursor();
    static void destroyCursor();
    static bool openFocusAssist();
    static void openFullDiskAccessSettings();
    static bool isFullDiskAccessGranted();
    static void setWindowLayer(QQuickWindow *window, int layer);
    static QRect hiddenIconGeometry();
    static QRect taskBarGeometry();
    static void forceUpdateGuiDpi();

    // ---- Displays (lvplatform_display.cpp) ----

    // True when the connector name holds "eDP" or "LVDS" (case-sensitive).
    static bool isBuiltInMonitor(const MonitorInfoPtr &monitor);
    // The built-in panel's brightness as a fraction of its maximum; 0 without a helper. *ok (when
    // given) tells whether a brightness service answered with a usable value.
    static double getMonitorBrightness(const MonitorInfoPtr &monitor, bool *ok = nullptr);
    // Sets it; fractions outside 0..1 are ignored.
    static void setMonitorBrightness(const MonitorInfoPtr &monitor, double brightness);
    // Follows the panel's brightness changes (systemBrightnessChanged); the first call that finds
    // a helper subscribes, every later one does nothing, from any thread.
    static void registerBrightnessChangeNotifications(const MonitorInfoPtr &monitor);
    // The monitor's desktop scaling in percent, 0 when the desktop gives none (GNOME only).
    static int getMonitorDpiScaling(const MonitorInfoPtr &monitor);
    // The scalings its current mode allows, in percent, multiples of 25, in the desktop's order.
    static QList<int> availableMonitorDpiScalings(const MonitorInfoPtr &monitor);
    // Applies the supported scale nearest to the percent (the lower one on a tie) and moves the
    // monitors right of and below it by the change of its size (GNOME only).
    static void setMonitorDpiScaling(const MonitorInfoPtr &monitor, int scaling);
    // Opens the desktop's display settings (GNOME or KDE Plasma).
    static void openResolutionSettings(const MonitorInfoPtr &monitor);

    // ---- Rotation (lvplatform_rotation.cpp) ----

    // The rotation of the monitor's screen in degrees (0, 90, 180, 270); 0 without a screen.
    static int getMonitorPivot(const MonitorInfoPtr &monitor);
    // Rotates the monitor's output and moves the outputs right of and below it by the change of
    // its shape: through RandR on X11 (whatever the desktop), else the GNOME or KDE Plasma
    // configuration. Another angle than the four rotates to 0 in the window system's terms.
    // False when the monitor has no screen or the X server refused to turn its output; the
    // desktops' own configuration answers later, through the screen's new geometry.
    static bool setMonitorPivot(const MonitorInfoPtr &monitor, int degrees);

    // ---- Colour profiles (lvplatform_colour.cpp) ----

    // The folder of the application's own profiles: a local-file URL ending in "/".
    static QUrl iccFolderUrl();
    // Installs the ICC profile (a path or URL; a bare name lies in iccFolderUrl()) through colord
    // for the monitor's output and makes it the output's default: imported once per file name,
    // attached unless already, made default. Blocks until colord answered; failures are logged.
    static void setIccProfile(const MonitorInfoPtr &monitor, const QString &path);

    // ---- Windows (lvplatform_window.cpp) ----

    // The type flags of overlay and popup windows (the dialog type), for callers to combine.
    static const Qt::WindowFlags windowFlags;
    // Shows the window on every virtual desktop (X11): applied now when visible and again each
    // time it is shown, until switched off. Main thread.
    static void setWindowJoinActiveSpaces(QQuickWindow *window, bool on);
    // Asks the compositor to blur what lies behind the window (X11), in the same way.
    static void setWindowBackgroundBlur(QQuickWindow *window, bool on);
    // The screen's available area without the desktop's panels, in device-independent pixels;
    // a null rectangle when no screen has the name. Main thread.
    static QRect getWorkArea(const QString &screenName);
    // Whether translucent pixels of a window blend with what lies behind it: on X11 only while a
    // compositing manager runs, else they show black. Main thread.
    static bool hasCompositingManager();

    // The desktop's resolutions for the monitor at the refresh rate: none on Linux.
    static QList<QSize> availableMonitorResolutions(const MonitorInfoPtr &monitor, int refreshRate);
    using ResolutionsSource = std::function<QList<QSize>(const MonitorInfoPtr &, int)>;
    // Tests only: answers availableMonitorResolutions from now on; an empty one restores it.
    static void setAvailableMonitorResolutionsSource(ResolutionsSource source);
    // No effect on Linux.
    static QSize getMonitorResolution(const MonitorInfoPtr &monitor);
    static bool setResolution(const MonitorInfoPtr &monitor, const QSize &size, int refreshRate,
        bool hidpi, HidpiMatchMode matchMode);
    // HiDPI per monitor: no Linux desktop offers it, so both answer false (setMonitorHiDPI: the
    // desktop refused). Any thread.
    static bool getMonitorHiDPI(const MonitorInfoPtr &monitor);
    static bool setMonitorHiDPI(const MonitorInfoPtr &monitor, bool enable);
    // Tests only: a desktop with HiDPI per monitor; `get` answers getMonitorHiDPI and `set`
    // setMonitorHiDPI (true: done) from now on; empty ones restore the false answers.
    struct HiDPISource
    {
        std::function<bool(const MonitorInfoPtr &)> get;
        std::function<bool(const MonitorInfoPtr &, bool)> set;
    };
    static void setHiDPISource(HiDPISource source);
    static int getMonitorFrequency(const MonitorInfoPtr &monitor);
    static bool setMonitorFrequency(const MonitorInfoPtr &monitor, int frequency);
    // The desktop's automatic brightness: never supported on Linux. Any thread.
    static bool isAutoBrightnessSupported(const MonitorInfoPtr &monitor);
    static bool getAutoBrightnessEnabled(const MonitorInfoPtr &monitor);
    static void setAutoBrightnessEnabled(const MonitorInfoPtr &monitor, bool enable);
    // Tests only: the state a desktop with automatic brightness reports (none: not supported);
    // answers the two readers above from now on, an empty one restores them.
    using AutoBrightnessSource = std::function<std::optional<bool>(const MonitorInfoPtr &)>;
    static void setAutoBrightnessSource(AutoBrightnessSource source);
    static QRect getNativeScreenRect(const QString &screenName);
    static QRect getNativeVirtualDesktopRect();

    // ---- Audio (lvplatform_audio.cpp) ----

    // Makes and starts the PulseAudio main loop, then connects the context; blocks until the
    // sound server answered or refused. Main thread, once, from the platform start or after it.
    static void startPulseAudio();
    // Releases the context, then stops and frees the main loop. Main thread, at shutdown.
    static void stopPulseAudio();
    // Connect and release the context; they refuse, with a warning, without a main loop or on
    // the PulseAudio thread. A context is only held while its connection is usable.
    static void initPulseAudioContext();
    static void clearPulseAudioContext();
    // True while a connected context is held.
    static bool isPulseAudioConnected();
    // A broken connection is retried on the main thread after 500 ms, then after twice the
    // previous pause each time, at most 30000 ms apart. Tests shorten the pauses.
    static void setPulseAudioRetryDelay(qint64 firstMs, qint64 maximumMs);
    // The pause before the retry numbered attempt (0 for the first).
    static qint64 pulseAudioRetryDelay(int attempt);

    // A sink of the sound server: its name (a device's id) and what it is shown as.
    struct AudioOutput
    {
        QByteArray id;
        QString displayName; // as audioDeviceDisplayName() gives it
        bool operator==(const AudioOutput &other) const
        {
            return id == other.id && displayName == other.displayName;
        }
    };

    // Makes the device's sink the server's default; nothing for a null device or without a
    // connection. Blocks until the server answered.
    static void setDefaultAudioOutputDevice(const QAudioDevice &device);
    // The same by the sink's name; nothing for an empty name.
    static void setDefaultAudioOutput(const QByteArray &id);
    // The server's sinks in its order, as this client sees them: unlike Qt's list (6.4), also
    // when the server came after the program. Empty without a connection. Blocks until the server
    // answered.
    static QList<AudioOutput> audioOutputs();
    // "<active port> - <device.description> (<alsa.name>)" of the device's sink, else the device's
    // description; empty for a null device. Blocks until the server answered.
    static QString audioDeviceDisplayName(const QAudioDevice &device);
    // The same by the sink's name; empty for an unknown sink or without a connection.
    static QString audioOutputDisplayName(const QByteArray &id);
    // The name (device id) of the server's default sink; empty without a connection. Blocks
    // until the server answered. Qt's own default output does not follow the server before 6.5.
    static QByteArray defaultAudioOutputId();
    // Sets the master volume in percent (above 100 counts as 100, 0 or less mutes) through
    // "amixer", without waiting for it. Any thread; amixer runs from the main thread's event
    // loop, and a failure is logged as a warning with amixer's error output.
    static void setSystemVolume(int volume);
    // Reads the master volume in percent (0 when muted) through "amixer", waiting up to 30000 ms;
    // false, with volume untouched, when it cannot be read.
    static bool getSystemVolume(int &volume);
    // Opens the desktop's sound settings (GNOME or KDE Plasma).
    static void openAudioSettings();
};
