#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QtGlobal>

#include <xcb/xcb.h>

/*
 * A connection of the test's own to the X server that DISPLAY, or the display name given, names,
 * for looking at another process's windows from outside: finds a process's shown top-level
 * window, pings it the way a window manager does (_NET_WM_PING) and reads the pixels the screen
 * shows of it; stands in for a compositing manager. One thread.
 */
class TestXClient
{
public:
    explicit TestXClient(const QByteArray &display = QByteArray());
    ~TestXClient();
    TestXClient(const TestXClient &) = delete;
    TestXClient &operator=(const TestXClient &) = delete;

    bool isValid() const;

    // The viewable direct child of the root whose _NET_WM_PID is the process and whose WM_NAME
    // is the title; XCB_WINDOW_NONE while there is none.
    xcb_window_t findWindow(qint64 pid, const QByteArray &title);
    // How many direct children of the root, shown or not, have the process's _NET_WM_PID: a
    // toolkit that opened the display has its client leader among them before any window.
    int windowCount(qint64 pid);

    // Sends a ping with a fresh serial; answered() is true once its answer came back (the
    // toolkit answers from its GUI thread, so a busy thread answers late).
    void ping(xcb_window_t window);
    bool answered();

    // The colour of one pixel of the window as the screen shows it (0xRRGGBB), 0xFFFFFFFF when
    // it cannot be read.
    quint32 pixel(xcb_window_t window, int x, int y);
    // The colours (0xRRGGBB) that the screen shows in the rectangle of the root window, row by
    // row; empty when they cannot be read.
    QList<quint32> screen(const QRect &rect);
    QSize size(xcb_window_t window);
    // The window's client area in root coordinates; null when it cannot be read.
    QRect geometry(xcb_window_t window);

    // Whether two colours differ by at most 8 in each channel.
    static bool isNear(quint32 a, quint32 b);

    // Stands in for a compositing manager of screen 0: owns the selection _NET_WM_CM_S0 with a
    // window of its own for as long as the client lives. True once the server has handled it.
    bool standInForCompositingManager();

private:
    xcb_atom_t atom(const char *name);
    quint32 cardinal(xcb_window_t window, xcb_atom_t property);
    QByteArray name(xcb_window_t window);

    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_pid = XCB_ATOM_NONE;
    xcb_atom_t m_protocols = XCB_ATOM_NONE;
    xcb_atom_t m_ping = XCB_ATOM_NONE;
    quint32 m_serial = 0;
    quint32 m_answered = 0;
};
