#include "lvwaylandseat.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <cerrno>
#include <cstdlib>

#include <poll.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

namespace {

// QT_QPA_PLATFORM as it was before prepare() changed it; unset when it was not set.
std::optional<std::optional<QByteArray>> changedPlatform;

// The value of the last of Qt's options `name` (with one dash or two), as Qt takes it; empty
// when there is none.
QByteArray optionValue(int argc, char **argv, const char *name)
{
    QByteArray value;
    for (int i = 1; i + 1 < argc; ++i) {
        QByteArray argument(argv[i]);
        if (argument.startsWith("--"))
            argument.remove(0, 1);
        if (argument == name)
            value = argv[++i];
    }
    return value;
}

// The platforms Qt tries, in order, as the arguments or QT_QPA_PLATFORM name them; empty when
// neither does and Qt chooses itself.
QByteArrayList namedPlatforms(int argc, char **argv)
{
    QByteArray named = optionValue(argc, argv, "-platform");
    if (named.isEmpty())
        named = qgetenv("QT_QPA_PLATFORM");
    QByteArrayList platforms = named.split(';');
    platforms.removeAll(QByteArray());
    return platforms;
}

bool isWayland(const QByteArray &entry)
{
    return LvWaylandSeat::platformName(entry).startsWith("wayland");
}

bool isX11(const QByteArray &entry)
{
    return LvWaylandSeat::platformName(entry).startsWith("xcb");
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

// The X11 display Qt's X11 platform would open: Qt's -display option, else DISPLAY.
struct X11Display
{
    QByteArray name;
    bool byOption = false;

    // "the X11 display ":1" that DISPLAY names"
    QString text() const
    {
        return QStringLiteral("the X11 display \"%1\" that %2 names")
            .arg(QString::fromLocal8Bit(name),
                byOption ? QStringLiteral("-display") : QStringLiteral("DISPLAY"));
    }
};

X11Display x11Display(int argc, char **argv)
{
    const QByteArray option = optionValue(argc, argv, "-display");
    if (!option.isEmpty())
        return {option, true};
    return {qgetenv("DISPLAY"), false};
}

// What the X server of a display said that was asked: "can't be opened ...".
QString x11Failure(LvWaylandSeat::X11Answer answer, const QByteArray &name)
{
    if (answer == LvWaylandSeat::X11Answer::Silent)
        return QStringLiteral("did not answer within %1 s").arg(LvWaylandSeat::X11AnswerMs / 1000);
    if (answer == LvWaylandSeat::X11Answer::NoScreen) {
        char *host = nullptr;
        int display = 0;
        int screen = 0;
        xcb_parse_display(name.constData(), &host, &display, &screen);
        std::free(host);
        return QStringLiteral("can't be opened: its X server has no screen %1").arg(screen);
    }
    return QStringLiteral("can't be opened: no X server there takes the connection");
}

// What the compositor said that was asked: "can't be reached" or "did not answer within 1 s".
QString waylandFailure(LvWaylandSeat::Answer answer, int boundMs)
{
    if (answer == LvWaylandSeat::Answer::Silent)
        return QStringLiteral("did not answer within %1 s").arg(boundMs / 1000);
    return QStringLiteral("can't be reached");
}

// What the terminal says when no platform can start, at most three lines.
QString refusal(const std::optional<LvWaylandSeat::Answer> &answer, int boundMs,
    const QString &socket, const X11Display &display,
    const std::optional<LvWaylandSeat::X11Answer> &x11Answer)
{
    const auto name = QLatin1String("ZendrelLumivane2: ");
    if (!answer) {
        if (x11Answer)
            return name + display.text() + u' ' + x11Failure(*x11Answer, display.name)
                + QLatin1String(".\n");
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            return name
                + QLatin1String("there is no display to show the window on: neither DISPLAY nor "
                                "WAYLAND_DISPLAY is set.\nStart it in a desktop session, or set "
                                "one of them.\n");
        }
        return name + QLatin1String("there is no X11 display to start on: DISPLAY is not set.\n");
    }
    const QString compositor = QStringLiteral("the Wayland compositor \"%1\" %2")
                                   .arg(socket, waylandFailure(*answer, boundMs));
    if (x11Answer) {
        return name + compositor + QLatin1String(", and ") + display.text() + u' '
            + x11Failure(*x11Answer, display.name) + QLatin1String(".\n");
    }
    return name + compositor
        + QLatin1String(", and there is no X11 display to start on instead.\n");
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

LvWaylandSeat::X11Answer LvWaylandSeat::askX11Display(const QByteArray &name, int timeoutMs)
{
    // xcb_connect waits without bound on a server that takes the connection and never answers:
    // it runs on a thread of its own, which is left behind when the time is up.
    struct Probe
    {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<X11Answer> answer;
    };
    const auto probe = std::make_shared<Probe>();
    std::thread([probe, name] {
        // The screen is checked only where its number is asked for.
        int screen = 0;
        xcb_connection_t *connection = xcb_connect(name.constData(), &screen);
        const int error = xcb_connection_has_error(connection);
        xcb_disconnect(connection);
        const std::lock_guard<std::mutex> lock(probe->mutex);
        probe->answer = error == 0                    ? X11Answer::Opened
            : error == XCB_CONN_CLOSED_INVALID_SCREEN ? X11Answer::NoScreen
                                                      : X11Answer::Unreachable;
        probe->answered.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(probe->mutex);
    if (!probe->answered.wait_for(lock, std::chrono::milliseconds(timeoutMs),
            [&probe] { return probe->answer.has_value(); })) {
        return X11Answer::Silent;
    }
    return *probe->answer;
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

QByteArray LvWaylandSeat::platformName(const QByteArray &entry)
{
    const qsizetype arguments = entry.indexOf(':');
    return (arguments < 0 ? entry : entry.first(arguments)).toLower();
}

LvWaylandSeat::Decision LvWaylandSeat::prepare(int argc, char **argv)
{
    Decision decision;
    const QByteArrayList platforms = triedPlatforms(argc, argv);
    if (!isWayland(platforms.first()) && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        decision.logLine = QStringLiteral(
            "[Main] the platform is not Wayland: the Wayland compositor is not asked");
    }
    // Qt ends the process when none of its platforms starts, and waits for ever on a compositor
    // that never answers: the first platform that can start is the one it gets. The X server
    // is asked only for the platform about to be chosen: asking it may start one (Xwayland).
    const X11Display display = x11Display(argc, argv);
    std::optional<X11Answer> x11Answer;
    const auto x11Opens = [&display, &x11Answer] {
        if (display.name.isEmpty())
            return false;
        if (!x11Answer)
            x11Answer = askX11Display(display.name, X11AnswerMs);
        return *x11Answer == X11Answer::Opened;
    };
    const auto mayStart = [&display](const QByteArray &entry) {
        return isX11(entry) ? !display.name.isEmpty() : !isWayland(entry);
    };
    std::optional<Answer> answer;
    int boundMs = 0;
    QByteArray chosen;
    for (auto it = platforms.cbegin(); it != platforms.cend() && chosen.isEmpty(); ++it) {
        if (!isWayland(*it)) {
            if (!isX11(*it) || x11Opens())
                chosen = *it;
            continue;
        }
        if (!answer) {
            const bool fallback = std::any_of(std::next(it), platforms.cend(), mayStart);
            boundMs = fallback ? AnswerMs : LastAnswerMs;
            answer = askCompositor(boundMs);
        }
        if (*answer == Answer::Seat || *answer == Answer::NoSeat)
            chosen = *it;
    }
    // Only Wayland named, and its compositor not there: X11 where it opens, rather than no start.
    const bool waylandOnly
        = chosen.isEmpty() && std::all_of(platforms.cbegin(), platforms.cend(), isWayland);
    if (waylandOnly && x11Opens())
        chosen = "xcb";

    const QString socket = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    if (chosen.isEmpty()) {
        decision.refusal = refusal(answer, boundMs, socket, display, x11Answer);
        return decision;
    }
    // As the user named it, before it is changed.
    const QByteArray option = optionValue(argc, argv, "-platform");
    const QString named = option.isEmpty()
        ? QLatin1String("QT_QPA_PLATFORM=") + qEnvironmentVariable("QT_QPA_PLATFORM")
        : QLatin1String("-platform ") + QString::fromLocal8Bit(option);
    if (chosen != platforms.first())
        forcePlatform(chosen, argc, argv);
    const QString startingOn = isX11(chosen)
        ? QStringLiteral("X11")
        : QStringLiteral("\"%1\"").arg(QString::fromLocal8Bit(chosen));
    if (!answer)
        return decision;
    switch (*answer) {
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
    case Answer::Silent: {
        // A stale WAYLAND_DISPLAY in an X11 session: a condition, not a fault.
        decision.warning = true;
        const QString failure = *answer == Answer::Silent
            ? QStringLiteral("did not answer within %1 ms").arg(boundMs)
            : QStringLiteral("can't be reached");
        decision.logLine = QStringLiteral("[Main] the Wayland compositor \"%1\" %2: starting on %3")
                               .arg(socket, failure, startingOn);
        const QString compositor = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
            ? QStringLiteral("the Wayland compositor \"%1\"").arg(socket)
            : QStringLiteral("the Wayland compositor that WAYLAND_DISPLAY names");
        const QString what = compositor + u' ' + waylandFailure(*answer, boundMs);
        if (waylandOnly) {
            decision.logLine += QLatin1String(", although only Wayland is named (") + named + u')';
            decision.note = QStringLiteral("Only Wayland was asked for (%1), but %2: Lumivane 2 "
                                           "starts on X11 instead.")
                                .arg(named, what);
        } else {
            decision.note = what + QLatin1String(": Lumivane 2 starts on ") + startingOn + u'.';
            decision.note[0] = decision.note.at(0).toUpper();
        }
        break;
    }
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
