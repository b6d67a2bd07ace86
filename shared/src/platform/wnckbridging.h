#pragma once

#include <QByteArray>
#include <QtGlobal>

/*
 * GTK and libwnck through the plug-in that speaks them (wnckbridge/), loaded beside this library
 * on first use; without it there is no GTK and no screen. Main thread.
 */
class WnckBridging
{
public:
    WnckBridging() = delete;

    // Whether GTK starts and GDK runs on X11, on the display of Qt's X11 connection;
    // checked once, later calls give the first answer.
    static bool checkGtkAvailable();
    // The name of the X11 display that Qt opened (Qt's -display, else DISPLAY); empty without
    // one.
    static QByteArray displayName();
    // Keeps the default screen of an application client and follows its active window; the
    // screen is updated at once, which reports the current window.
    static void listenActiveWindow();
    // Whether listenActiveWindow() kept a screen.
    static bool hasScreen();
    // The active window's X id and process id (after forcing an update); false without one.
    static bool activeWindow(quint32 &xid, int &pid);
};
