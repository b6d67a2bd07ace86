#include "lvwaylandseat.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QtGlobal>

#include <algorithm>
#include <iterator>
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

// Whether Qt's X11 platform has a display to open: DISPLAY, or Qt's -display option.
bool hasX11Display(int argc, char **argv)
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return true;
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray argument(argv[i]);
        if ((argument == "-display" || argument == "--display") && argv[i + 1][0] != '\0')
            return true;
    }
    return false;
}

// Qt's -platform outranks QT_QPA_PLATFORM: both name the platform the start settled on.
void forcePlatform(const QByteArray &name, int argc, char **argv)
{
    static QByteArray argument;
    argument = name;
    changedPlatform = qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
        ? std::optional<QByteArray>(qgetenv("QT_QPA_PLATFORM"))
        : std::nullopt;
    qputenv("QT_QPA_PLATFORM", name);
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray option(argv[i]);
        if (option == "-platform" || option == "--platform")
            argv[i + 1] = argument.data();
    }
}

// What the terminal says when no platform can start, at most three lines.
QString refusal(const std::optional<LvWaylandSeat::Answer> &answer, const QString &socket)
{
    const auto name = QLatin1String("ZendrelLumivane2: ");
    if (!answer) {
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            return name
                + QLatin1String("there is no display to show the window on: neither DISPLAY nor "
                                "WAYLAND_DISPLAY is set.\nStart it in a desktop session, or set "
                                "one of them.\n");
        }
        return name + QLatin1String("there is no X11 display to start on: DISPLAY is not set.\n");
    }
    if (*answer == LvWaylandSeat::Answer::Silent) {
        return name
            + QStringLiteral("the Wayland compositor \"%1\" did not answer within %2 s, and "
                             "there is no X11 display to start on instead.\n")
                  .arg(socket)
                  .arg(LvWaylandSeat::LastAnswerMs / 1000);
    }
    return name
        + QStringLiteral("the Wayland compositor \"%1\" can't be reached, and there is no X11 "
                         "display to start on instead.\n")
              .arg(socket);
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

QByteArrayList LvWaylandSeat::triedPlatforms(int argc, char **argv)
{
    QByteArrayList platforms = namedPlatforms(argc, argv);
    if (!platforms.isEmpty())
        return platforms;
    // Qt 6.4 tries Wayland first in a Wayland session, and wherever WAYLAND_DISPLAY is set, even
    // to nothing (the default socket then); then X11, its default.
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland")
        platforms.append("wayland");
    platforms.append("xcb");
    return platforms;
}

LvWaylandSeat::Decision LvWaylandSeat::prepare(int argc, char **argv)
{
    Decision decision;
    const QByteArrayList platforms = triedPlatforms(argc, argv);
    if (!platforms.first().startsWith("wayland")
        && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        decision.logLine = QStringLiteral(
            "[Main] the platform is not Wayland: the Wayland compositor is not asked");
    }
    // Qt ends the process when none of its platforms starts, and waits for ever on a compositor
    // that never answers: the first platform that can start is the one it gets.
    const bool x11 = hasX11Display(argc, argv);
    const auto usable = [x11](const QByteArray &name) {
        return name.startsWith("xcb") ? x11 : !name.startsWith("wayland");
    };
    std::optional<Answer> answer;
    QByteArray chosen;
    for (auto it = platforms.cbegin(); it != platforms.cend() && chosen.isEmpty(); ++it) {
        if (!it->startsWith("wayland")) {
            if (usable(*it))
                chosen = *it;
            continue;
        }
        if (!answer) {
            const bool fallback = std::any_of(std::next(it), platforms.cend(), usable);
            answer = askCompositor(fallback ? AnswerMs : LastAnswerMs);
        }
        if (*answer == Answer::Seat || *answer == Answer::NoSeat)
            chosen = *it;
    }

    const QString socket = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    if (chosen.isEmpty()) {
        decision.refusal = refusal(answer, socket);
        return decision;
    }
    if (chosen != platforms.first())
        forcePlatform(chosen, argc, argv);
    const QString startingOn = chosen.startsWith("xcb")
        ? QStringLiteral("X11")
        : QStringLiteral("\"%1\"").arg(QString::fromLocal8Bit(chosen));
    switch (answer.value_or(Answer::Unreachable)) {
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
        if (!answer)
            break;
        // A stale WAYLAND_DISPLAY in an X11 session: a condition, not a fault.
        decision.warning = true;
        decision.logLine = QStringLiteral("[Main] the Wayland compositor \"%1\" %2 %3")
                               .arg(socket, QLatin1String(UnreachableStart), startingOn);
        break;
    case Answer::Silent:
        decision.warning = true;
        decision.logLine = QStringLiteral("[Main] the Wayland compositor \"%1\" did not "
                                          "answer within %2 ms: starting on %3")
                               .arg(socket)
                               .arg(AnswerMs)
                               .arg(startingOn);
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
