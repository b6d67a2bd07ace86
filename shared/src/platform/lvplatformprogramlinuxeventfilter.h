#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>

/*
 * Watches the XKB state notices of pointer button 1 to tell when a window drag ends. Selects no
 * input of its own: Qt's xcb plug-in already receives these notices.
 */
class LvPlatformProgramLinuxEventFilter : public QAbstractNativeEventFilter
{
public:
    // firstEvent: the XKB extension's first event code; 0 (not learned) reacts to nothing.
    explicit LvPlatformProgramLinuxEventFilter(quint8 firstEvent);
    ~LvPlatformProgramLinuxEventFilter() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    Q_DISABLE_COPY_MOVE(LvPlatformProgramLinuxEventFilter)
    quint8 m_xkbFirstEvent = 0;
};
