#pragma once

#include "lvshared_export.h"
#include "xs.h"

#include <QObject>
#include <QPointF>

// The handle of a desktop application in the platform signals: its process id on Linux.
using AppHandler = int;

/*
 * The process-wide carrier of desktop events. The platform layer emits these signals from the
 * thread that notices the change (systemVolumeChanged comes from the PulseAudio thread), and the
 * object lives in the main thread, so listeners connect with automatic connections.
 */
class LVSHARED_EXPORT LvPlatformNotifications : public QObject
{
    Q_OBJECT

public:
    explicit LvPlatformNotifications(QObject *parent = nullptr);
    ~LvPlatformNotifications() override;

    // The process-wide instance, made on first call; any thread, while the application exists.
    static LvPlatformNotifications *instance();

Q_SIGNALS:
    // The process owning the active window changed (never the application's own process).
    void activeAppChanged(AppHandler activeApp);
    // The active window moves while the left button is held.
    void activeAppDragged(AppHandler activeApp, QPointF touchPoint);
    // The left button was released after such a move.
    void activeAppReleased(AppHandler activeApp, QPointF touchPoint);
    void appListInitialized();
    void activeKeyEvent(Qt::KeyboardModifiers functionModifiers, Qt::Key inputKey, bool autoRepeat);
    // A screen was added or removed, or an output's EDID changed.
    void monitorCountChanged();
    // The sound server's settings changed, its default output among them (PulseAudio thread),
    // or the server went away or came back (main thread).
    void audioServerChanged();
    void screenGeometryChanged();
    // The built-in panel's brightness changed.
    void systemBrightnessChanged();
    void checkHdrStateRequested();
    void systemLocked();
    void systemUnLocked();
    void systemSleep();
    void systemWake();
    void taskBarGeometryChanged();
    void systemTimeChanged();
    // The average volume of a changed output differs from the last one seen.
    void systemVolumeChanged();

private:
    Q_DISABLE_COPY_MOVE(LvPlatformNotifications)
};

XS_DECLARE_SINGLETON(LvPlatformNotifications)
