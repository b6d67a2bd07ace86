#pragma once

#include "lvshared_export.h"

#include <QAbstractNativeEventFilter>
#include <QtGlobal>

/*
 * Turns the X server's RandR events into LvPlatformNotifications signals: a screen, CRTC or output
 * change into screenGeometryChanged, a change of an output's "EDID" property into
 * monitorCountChanged. It selects no input of its own and sees what the Qt xcb platform selects.
 * Never consumes an event. Main thread.
 */
class LVSHARED_EXPORT LvPlatformLinuxEventFilter : public QAbstractNativeEventFilter
{
public:
    // firstEventCode: the RandR extension's first event code on the application's connection;
    // 0 (not X11, or no RandR) makes the filter react to nothing.
    explicit LvPlatformLinuxEventFilter(quint8 firstEventCode = 0);
    ~LvPlatformLinuxEventFilter() override;

    quint8 firstEventCode() const;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    Q_DISABLE_COPY_MOVE(LvPlatformLinuxEventFilter)
    quint8 m_firstEventCode = 0;
};
