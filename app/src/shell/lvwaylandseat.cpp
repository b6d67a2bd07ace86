#include "lvwaylandseat.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QtGlobal>

#include <algorithm>
#include <optional>

#include <cerrno>

#include <poll.h>
#include <wayland-client.h>

namespace {

// QT_QPA_PLATFORM as it was before prepare() changed it; unset when it was not set.
std::optional<std::optional<QByteArray>> changedPlatform;

// The platforms Qt tries, in order, as the arguments or QT_QPA_PLATFORM name them; empty when
// neither does and Qt chooses itself.
QByteArrayList namedPlatforms(int argc, char **argv)
{
    QByteArray named;
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "-platform" || argument == "--platform")
            named = argv[i + 1];
    }
    if (named.isEmpty())
        named = qgetenv("QT_QPA_PLATFORM");
    QByteArrayList platforms = named.split(';');
    platforms.removeAll(QByteArray());
    return platforms;
}

// Waits for the answer to the sync request; false when the time ran out or the connection broke.
bool waitForSync(wl_display *display, const bool &done, const QDeadlineTimer &deadline)
{
    while (!done) {
        if (wl_display_dispatch_pending(display) < 0)
            return false;
        if (done)
            break;
        if (wl_display_flush(display) < 0 && errno != EAGAIN)
            return false;
        pollfd descriptor{wl_display_get_fd(display), POLLIN, 0};
        const int ready = ::poll(&descriptor, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        // Readable: this reads what came without waiting.
        if (wl_display_dispatch(display) < 0)
            return false;
    }
    return true;
}

} // namespace

LvWaylandSeat::Answer LvWaylandSeat::askCompositor(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return Answer::Unreachable;
    static const wl_registry_listener registryListener = {
        [](void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
            if (qstrcmp(interface, wl_seat_interface.name) == 0)
                *static_cast<bool *>(data) = true;
        },
        [](void *, wl_registry *, uint32_t) {},
    };
    static const wl_callback_listener syncListener = {
        [](void *data, wl_callback *, uint32_t) { *static_cast<bool *>(data) = true; },
    };
    bool seat = false;
    bool done = false;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &seat);
    // The globals that exist come before the answer to the sync request.
    wl_callback *sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &syncListener, &done);
    const bool answered = waitForSync(display, done, deadline);
    const bool broken = wl_display_get_error(display) != 0;
    wl_callback_destroy(sync);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (answered)
        return seat ? Answer::Seat : Answer::NoSeat;
    return broken ? Answer::Unreachable : Answer::Silent;
}

bool LvWaylandSeat::platformWillBeWayland(int argc, char **argv)
{
    const QByteArrayList platforms = namedPlatforms(argc, argv);
    if (!platforms.isEmpty())
        return platforms.first().startsWith("wayland");
    // Qt 6.4 tries Wayland first in a Wayland session, and wherever WAYLAND_DISPLAY is set, even
    // to nothing (the default socket then).
    return qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
}

LvWaylandSeat::Decision LvWaylandSeat::prepare(int argc, char **argv)
{
    Decision decision;
    if (!platformWillBeWayland(argc, argv)) {
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            decision.logLine = QStringLiteral(
                "[Main] the platform is not Wayland: the Wayland compositor is not asked");
        }
        return decision;
    }
    const QByteArrayList platforms = namedPlatforms(argc, argv);
    const bool x11Next = !qEnvironmentVariableIsEmpty("DISPLAY")
        && (platforms.isEmpty()
            || std::any_of(platforms.cbegin(), platforms.cend(),
                [](const QByteArray &name) { return name.startsWith("xcb"); }));
    const QString socket = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    switch (askCompositor(x11Next ? AnswerMs : LastAnswerMs)) {
    case Answer::Seat:
        decision.logLine = QStringLiteral("[Main] the Wayland compositor has a seat");
        break;
    case Answer::NoSeat:
        if (!qEnvironmentVariableIsEmpty("QT_IM_MODULE")) {
            decision.logLine = QStringLiteral(
                "[Main] the Wayland compositor has no seat: QT_IM_MODULE as set is kept");
        } else {
            qputenv("QT_IM_MODULE", "compose");
            decision.logLine = QStringLiteral(
                "[Main] the Wayland compositor has no seat: Qt's compose input context in place "
                "of its text input");
        }
        break;
    case Answer::Unreachable:
        decision.logLine
            = QStringLiteral("[Main] the Wayland compositor \"%1\" can't be reached").arg(socket);
        break;
    case Answer::Silent:
        decision.warning = true;
        if (x11Next) {
            changedPlatform = qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
                ? std::optional<QByteArray>(qgetenv("QT_QPA_PLATFORM"))
                : std::nullopt;
            qputenv("QT_QPA_PLATFORM", "xcb");
            decision.logLine = QStringLiteral("[Main] the Wayland compositor \"%1\" did not "
                                              "answer within %2 ms: starting on X11")
                                   .arg(socket)
                                   .arg(AnswerMs);
        } else {
            decision.refusal = QStringLiteral("ZendrelLumivane2: the Wayland compositor \"%1\" "
                                              "did not answer within %2 s, and there is no X11 "
                                              "display to start on instead.\n")
                                   .arg(socket)
                                   .arg(LastAnswerMs / 1000);
        }
        break;
    }
    return decision;
}

void LvWaylandSeat::restoreEnvironment()
{
    if (!changedPlatform)
        return;
    if (*changedPlatform)
        qputenv("QT_QPA_PLATFORM", **changedPlatform);
    else
        qunsetenv("QT_QPA_PLATFORM");
    changedPlatform.reset();
}
