#pragma once

#include <QRect>

class QScreen;

/*
 * The panel that holds the system tray, as the X server shows it: for trays that keep the icon's
 * place to themselves (a host of status notifier items, such as xfce4-panel's tray, reports none).
 * Main thread.
 */
class LvTrayPanel
{
public:
    LvTrayPanel() = delete;

    // The panel on the screen, in device-independent pixels: the tray's own window (the top-level
    // window of the owner of the tray selection) when it is shown there, else the shown dock
    // window there that reserves its edge of the screen, else the longest shown dock window
    // there. A null rectangle when there is none, and off X11.
    static QRect find(const QScreen *screen);
};
