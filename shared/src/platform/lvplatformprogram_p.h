#pragma once

#include "lvshared_export.h"

#include <QtGlobal>

// Process-wide tracking state, shared by the wnck callbacks and the XKB filter. Main thread only.
struct LVSHARED_EXPORT LvProgramTracking
{
    int lastActive = -1;
    bool leftButtonHeld = false;
    bool dragging = false;
    int lastX = 0;
    int lastY = 0;
    // How many active-window and geometry notices arrived; tests wait on them.
    int activeNotices = 0;
    int geometryNotices = 0;

    static LvProgramTracking &state();
    static int ownProcess();

    // A window of process pid became active.
    static void activeProcessChanged(int pid);
    // The active window (of process pid) now lies at (x, y).
    static void activeWindowMoved(int pid, int x, int y);
    // Pointer button 1 changed; held tells its new state.
    static void leftButtonChanged(bool held);
};
