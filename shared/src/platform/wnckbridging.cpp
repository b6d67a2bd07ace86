#include "wnckbridging.h"

#include "lvplatformprogram_p.h"

#include <QDebug>

#define WNCK_I_KNOW_THIS_IS_UNSTABLE
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libwnck/libwnck.h>

namespace {

WnckScreen *s_screen = nullptr;

void onGeometryChanged(WnckWindow *window, gpointer)
{
    int x = 0, y = 0, width = 0, height = 0;
    wnck_window_get_geometry(window, &x, &y, &width, &height);
    LvProgramTracking::activeWindowMoved(wnck_window_get_pid(window), x, y);
}

void onActiveWindowChanged(WnckScreen *screen, WnckWindow *previous, gpointer)
{
    WnckWindow *active = wnck_screen_get_active_window(screen);
    if (!active)
        return;
    LvProgramTracking::activeProcessChanged(wnck_window_get_pid(active));
    g_signal_connect(active, "geometry-changed", G_CALLBACK(onGeometryChanged), nullptr);
    if (previous && previous != active)
        g_signal_handlers_disconnect_by_func(
            previous, reinterpret_cast<gpointer>(&onGeometryChanged), nullptr);
}

} // namespace

bool WnckBridging::checkGtkAvailable()
{
    static const bool available = [] {
        if (!gtk_init_check(nullptr, nullptr)) {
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

void WnckBridging::listenActiveWindow()
{
    if (s_screen)
        return;
    WnckHandle *handle = wnck_handle_new(WNCK_CLIENT_TYPE_APPLICATION);
    s_screen = wnck_handle_get_default_screen(handle);
    if (!s_screen)
        return;
    g_signal_connect(s_screen, "active-window-changed", G_CALLBACK(onActiveWindowChanged), nullptr);
    wnck_screen_force_update(s_screen);
}

bool WnckBridging::hasScreen()
{
    return s_screen != nullptr;
}

bool WnckBridging::activeWindow(quint32 &xid, int &pid)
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
    xid = quint32(wnck_window_get_xid(active));
    pid = wnck_window_get_pid(active);
    g_object_unref(active);
    return true;
}
