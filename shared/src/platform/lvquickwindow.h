#pragma once

#include "lvshared_export.h"

#include <QPointer>
#include <QQuickWindow>

class QScreen;

/*
 * The Qt Quick window of the overlays (software dimming, partition view): it covers its screen,
 * whole or without the desktop's panels, and covers it again 300 ms after every screen-layout
 * change that LvPlatformNotifications reports. Input transparency goes with refusing the focus.
 * Main thread.
 */
class LVSHARED_EXPORT LvQuickWindow : public QQuickWindow
{
    Q_OBJECT

public:
    explicit LvQuickWindow(QWindow *parent = nullptr);
    ~LvQuickWindow() override;

    // Transparent for input also refuses the focus; other flags are set as given.
    void setWindowFlags(Qt::WindowFlags flags);
    // Transparent for input sets or clears the focus refusal with it; other flags alone.
    void setWindowFlag(Qt::WindowType flag, bool on = true);

    // Covers the current screen's full geometry (not Qt's full-screen state); shows the window
    // normally when asked.
    void enterFullScreen(bool show);
    // Shows the window maximized on its screen's available area, as a plain window for that
    // moment: only the type bits change, and only around the show.
    void enterMaximized();

    // Follows the current screen's own geometry changes as well (unique connection).
    void updateScreenConnections();

    // Re-applies the requested state: maximized again when visible, full screen again (closed
    // and shown when visible), nothing for a plain window. Runs 300 ms after each notification.
    virtual void onScreenGeometryChanged();

private:
    Q_DISABLE_COPY_MOVE(LvQuickWindow)
    QPointer<QScreen> m_trackedScreen;
    QWindow::Visibility m_requestedState = QWindow::Windowed;
};
