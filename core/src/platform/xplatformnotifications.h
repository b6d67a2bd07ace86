#pragma once

#include "torvel_export.h"
#include "xsingleton.h"

#include <QObject>
#include <QString>
#include <QUrl>

/*
 * The one process-wide object through which operating-system events reach the rest of the system
 * as signals. Reach it through XPlatform::notifications(); it lives in the main thread, so
 * listeners in other threads get its signals queued. Nothing emits them on the Linux desktop.
 */
class TORVEL_EXPORT XPlatformNotifications : public QObject
{
    Q_OBJECT

public:
    explicit XPlatformNotifications(QObject *parent = nullptr);
    ~XPlatformNotifications() override;

Q_SIGNALS:
    void volumeMounted(const QString &path);
    void volumeUnmounted(const QString &path);
    void customUrlIntent(const QUrl &url);
    void systemTimeChanged();
    void networkConnectivityChanged();
    void deviceConnectivityChanged(const QString &deviceType);
    void applicationUpdateFinished(bool result);
    void systemVolumeChanged();
};

XS_DECLARE_SINGLETON(XPlatformNotifications)
