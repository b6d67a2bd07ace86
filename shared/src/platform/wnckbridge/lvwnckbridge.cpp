// The libwnck plug-in: the one place that speaks GTK and libwnck.
#include "lvwnckbridgeapi.h"

#include <QByteArray>
#include <QDebug>

#define WNCK_I_KNOW_THIS_IS_UNSTABLE
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libwnck/libwnck.h>

#include <atomic>
#include <vector>

#include <sched.h>

namespace {

WnckScreen *s_screen = nullptr;
LvWnckBridgeApi::ActiveChanged s_activeChanged = nullptr;
LvWnckBridgeApi::WindowMoved s_windowMoved = nullptr;
// The process's Xlib handler for a lost display, while GDK's display class is made.
std::atomic<XIOErrorHandler> s_keptIoErrorHandler{nullptr};

int callKeptIoErrorHandler(Display *display)
{
    XIOErrorHandler kept = nullptr;
    // Stored as soon as the swap that put this one in place returns.
    while (!(kept = s_keptIoErrorHandler.load()))
        sched_yield();
    return kept(display);
}

// GDK's display class puts an Xlib handler of its own in place when it is made, one that ends the
// process at once when the display is lost, past the program's own end: made here before GTK opens
// its display, the process's handler stays in force while GDK talks to the server.
void makeDisplayClassKeepingIoErrorHandler()
{
    s_keptIoErrorHandler.store(XSetIOErrorHandler(&callKeptIoErrorHandler));
    // Kept: GDK makes its displays of it.
    g_type_class_ref(GDK_TYPE_X11_DISPLAY);
    XSetIOErrorHandler(s_keptIoErrorHandler.load());
}

void onGeometryChanged(WnckWindow *window, gpointer)
{
    int x = 0, y = 0, width = 0, height = 0;
    wnck_window_get_geometry(window, &x, &y, &width, &height);
    s_windowMoved(wnck_window_get_pid(window), x, y);
}

void onActiveWindowChanged(WnckScreen *screen, WnckWindow *previous, gpointer)
{
    WnckWindow *active = wnck_screen_get_active_window(screen);
    if (!active)
        return;
    s_activeChanged(wnck_window_get_pid(active));
    g_signal_connect(active, "geometry-changed", G_CALLBACK(onGeometryChanged), nullptr);
    if (previous && previous != active)
        g_signal_handlers_disconnect_by_func(
            previous, reinterpret_cast<gpointer>(&onGeometryChanged), nullptr);
}

bool checkGtkAvailable(const char *displayName)
{
    static const bool available = [displayName] {
        makeDisplayClassKeepingIoErrorHandler();
        // Window tracking draws nothing: without this GDK probes GLX as it opens the display,
        // and Mesa crashes in that probe when the X server goes meanwhile (a session's end).
        if (!qEnvironmentVariableIsSet("GDK_GL"))
            qputenv("GDK_GL", "disable");
        // Only X11's windows are tracked. GDK would try Wayland first wherever WAYLAND_DISPLAY
        // is set, and wait for ever on a compositor that never answers (a stale session's).
        gdk_set_allowed_backends("x11");
        // GDK reads DISPLAY alone unless told: the display the program's windows are on, which
        // Qt's -display may have named instead.
        QByteArray name(displayName);
        char program[] = "ZendrelLumivane2";
        char option[] = "--display";
        std::vector<char *> arguments{program};
        if (!name.isEmpty()) {
            arguments.push_back(option);
            arguments.push_back(name.data());
        }
        int count = int(arguments.size());
        arguments.push_back(nullptr);
        char **argv = arguments.data();
        if (!gtk_init_check(&count, &argv)) {
            qWarning("[WnckBridging] gtk not inited");
            return false;
        }
        GdkDisplay *display = gdk_display_get_default();
        if (display && GDK_IS_X11_DISPLAY(display)) {
            qInfo("[WnckBridging] gdk backend checked");
            return true;
        }
        qWarning("[WnckBridging] gdk backend not supported");
        return false;
    }();
    return available;
}

void listenActiveWindow(
    LvWnckBridgeApi::ActiveChanged activeChanged, LvWnckBridgeApi::WindowMoved windowMoved)
{
    if (s_screen)
        return;
    s_activeChanged = activeChanged;
    s_windowMoved = windowMoved;
    WnckHandle *handle = wnck_handle_new(WNCK_CLIENT_TYPE_APPLICATION);
    s_screen = wnck_handle_get_default_screen(handle);
    if (!s_screen)
        return;
    g_signal_connect(s_screen, "active-window-changed", G_CALLBACK(onActiveWindowChanged), nullptr);
    wnck_screen_force_update(s_screen);
}

bool hasScreen()
{
    return s_screen != nullptr;
}

bool activeWindow(quint32 *xid, int *pid)
{
    if (!s_screen)
        return false;
    WnckWindow *active = wnck_screen_get_active_window(s_screen);
    // The update may drop the window object; keep it until it has been read.
    if (active)
        g_object_ref(active);
    wnck_screen_force_update(s_screen);
    if (!active)
        return false;
    *xid = quint32(wnck_window_get_xid(active));
    *pid = wnck_window_get_pid(active);
    g_object_unref(active);
    return true;
}

} // namespace

extern "C" Q_DECL_EXPORT const LvWnckBridgeApi *lvWnckBridgeApi()
{
    static const LvWnckBridgeApi api{
        checkGtkAvailable, listenActiveWindow, hasScreen, activeWindow};
    return &api;
}
