#include "lvwaylandseat.h"

#include <QByteArray>
#include <QtGlobal>

#include <wayland-client.h>

bool LvWaylandSeat::compositorHasSeat()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return true;
    static const wl_registry_listener listener = {
        [](void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
            if (qstrcmp(interface, wl_seat_interface.name) == 0)
                *static_cast<bool *>(data) = true;
        },
        [](void *, wl_registry *, uint32_t) {},
    };
    bool seat = false;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &seat);
    // The globals that exist come before the answer to the round trip.
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return seat || !answered;
}

bool LvWaylandSeat::avoidSeatlessTextInput()
{
    if (!qEnvironmentVariableIsEmpty("QT_IM_MODULE")
        || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("wayland"))
        return false;
    if (compositorHasSeat())
        return false;
    return qputenv("QT_IM_MODULE", "compose");
}
