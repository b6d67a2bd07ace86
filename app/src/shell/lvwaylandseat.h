#pragma once

#include <QByteArrayList>
#include <QString>

/*
 * The start on a Wayland compositor. Qt 6.4's Wayland input context asks the compositor's first
 * seat for its text input whenever a text item changes, and ends the program with SIGSEGV when
 * the compositor offers text input but no seat at all (weston's headless backend): without a seat
 * the program takes Qt's compose input context, which needs none (a user's own QT_IM_MODULE is
 * kept). And Qt's own connection to a compositor that accepts but never answers (one that hung,
 * a stale session's socket) waits for ever: the compositor is asked first, with a bound, and the
 * program starts on X11 instead where there is one. The compositor is asked only when Qt is to
 * try Wayland; the X server only when Qt is to try X11, since Qt ends the process on one that is
 * gone. A start that no platform can take (no display at all) ends with plain words before Qt
 * would abort. Main thread, before the application object.
 */
class LvWaylandSeat
{
public:
    LvWaylandSeat() = delete;

    // What the compositor that WAYLAND_DISPLAY names said within the bound.
    enum class Answer {
        Seat,
        NoSeat,
        Unreachable, // no connection, or it broke: Qt goes on to its next platform itself
        Silent, // connected, but no answer in time
    };
    static Answer askCompositor(int timeoutMs);

    // What the X server of an X11 display name (as DISPLAY holds it) said within the bound.
    enum class X11Answer {
        Opened,
        Unreachable, // no server there, or it refused the connection
        NoScreen, // the server has no screen of the number the name gives
        Silent,
    };
    static X11Answer askX11Display(const QByteArray &name, int timeoutMs);

    // The platforms Qt tries, in order: those of "-platform LIST" among the arguments, else of
    // QT_QPA_PLATFORM, else Wayland when WAYLAND_DISPLAY is set or XDG_SESSION_TYPE is "wayland",
    // then X11. Each as written, with its arguments ("name:argument").
    static QByteArrayList triedPlatforms(int argc, char **argv);
    // The plug-in that an entry of that list names, lowercased as Qt does.
    static QByteArray platformName(const QByteArray &entry);

    struct Decision
    {
        // The line for the log once it exists; empty when there was nothing to decide.
        QString logLine;
        bool warning = false;
        // The terminal's plain words in place of the warning, if any.
        QString note;
        // None of the platforms can start (no display, a compositor that can't be reached or
        // never answered, an X server that is gone): the program ends with this on the terminal.
        QString refusal;
    };
    // Asks the compositor when Qt is to try Wayland and prepares the environment of the
    // application object by its answer: QT_IM_MODULE=compose without a seat; when it can't be
    // reached or is silent, the next platform that can start (X11 where its server answers, also
    // when only Wayland was named), in QT_QPA_PLATFORM and in the arguments' -platform. Qt's X11
    // platform without a display, or with one whose server does not answer or has no such
    // screen, is passed over too.
    static Decision prepare(int argc, char **argv);
    // Once the application object exists: restores QT_QPA_PLATFORM as it was, so that the
    // programs started from this one choose their platform themselves.
    static void restoreEnvironment();

    // How long a compositor may take to answer when X11 is there to start on, and when not.
    static constexpr int AnswerMs = 1000;
    static constexpr int LastAnswerMs = 5000;
    // How long the X server may take to accept a connection.
    static constexpr int X11AnswerMs = 5000;
};
