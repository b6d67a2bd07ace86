#pragma once

#include "lvshared_export.h"

#include <QSharedPointer>
#include <QtGlobal>

class MonitorInfo;
class QAudioDevice;
class QString;

/*
 * The product's operating-system services, as static functions; never instantiated.
 *
 * Audio (lvplatform_audio.cpp): one PulseAudio client for the whole run, a threaded main loop and
 * one context, which makes a sink the default, names output devices and reports sink volume
 * changes through LvPlatformNotifications::systemVolumeChanged (on the PulseAudio thread); the
 * master volume through "amixer"; the desktop's sound settings. None of the audio functions may
 * be called on the PulseAudio thread.
 */
class LVSHARED_EXPORT LvPlatform
{
public:
    LvPlatform() = delete;

    // ---- Audio (lvplatform_audio.cpp) ----

    // Makes and starts the PulseAudio main loop, then connects the context; blocks until the
    // sound server answered or refused. Main thread, once, from the platform start.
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

    // Makes the device's sink the server's default; nothing for a null device or without a
    // connection. Blocks until the server answered.
    static void setDefaultAudioOutputDevice(const QAudioDevice &device);
    // "<active port> - <device.description> (<alsa.name>)" of the device's sink, else the device's
    // description; empty for a null device. Blocks until the server answered.
    static QString audioDeviceDisplayName(const QAudioDevice &device);
    // The name (device id) of the server's default sink; empty without a connection. Blocks
    // until the server answered. Qt's own default output does not follow the server before 6.5.
    static QByteArray defaultAudioOutputId();
    // Sets the master volume in percent (above 100 counts as 100, 0 or less mutes) through
    // "amixer", without waiting for it.
    static void setSystemVolume(int volume);
    // Reads the master volume in percent (0 when muted) through "amixer", waiting up to 30000 ms;
    // false, with volume untouched, when it cannot be read.
    static bool getSystemVolume(int &volume);
    // Opens the desktop's sound settings (GNOME or KDE Plasma).
    static void openAudioSettings();

    // ---- Monitors (lvplatform_monitor.cpp) ----

    // The computer's own panel: the connector name contains "eDP" or "LVDS". False for null.
    static bool isBuiltInMonitor(const QSharedPointer<MonitorInfo> &monitor);
};
