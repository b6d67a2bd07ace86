#pragma once

#include <QtGlobal>

/*
 * What the libwnck plug-in offers its loader (WnckBridging): plain functions, so that GTK, GDK
 * and libwnck are mapped only when the plug-in is, and the plug-in needs none of our libraries.
 * Main thread.
 */
struct LvWnckBridgeApi
{
    using ActiveChanged = void (*)(int pid);
    using WindowMoved = void (*)(int pid, int x, int y);

    // GTK on the X11 display of that name (as DISPLAY holds it); null or empty: DISPLAY's.
    bool (*checkGtkAvailable)(const char *displayName);
    // The callbacks get the active window's changes and its moves.
    void (*listenActiveWindow)(ActiveChanged activeChanged, WindowMoved windowMoved);
    bool (*hasScreen)();
    bool (*activeWindow)(quint32 *xid, int *pid);
};

// The plug-in's one entry point, found by name.
extern "C" Q_DECL_EXPORT const LvWnckBridgeApi *lvWnckBridgeApi();
#define LV_WNCK_BRIDGE_ENTRY "lvWnckBridgeApi"
using LvWnckBridgeEntry = const LvWnckBridgeApi *(*)();
