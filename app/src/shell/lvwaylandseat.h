#pragma once

/*
 * Qt 6.4's Wayland input context asks the compositor's first seat for its text input whenever a
 * text item changes, and ends the program with SIGSEGV when the compositor offers text input but
 * no seat at all (weston's headless backend). Without a seat nothing can be typed: the program
 * then takes Qt's compose input context, which needs none. Main thread, before the application
 * object; a user's own QT_IM_MODULE is kept.
 */
class LvWaylandSeat
{
public:
    LvWaylandSeat() = delete;

    // Whether the compositor that WAYLAND_DISPLAY names announces a seat; true when it cannot be
    // reached (Qt then reports that itself).
    static bool compositorHasSeat();

    // Sets QT_IM_MODULE to "compose" when the program is to start on a Wayland compositor without
    // a seat and QT_IM_MODULE is not set; returns whether it did.
    static bool avoidSeatlessTextInput();
};
