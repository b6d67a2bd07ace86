#pragma once

#include <QString>

#include <functional>

/*
 * Ends the program at once when its connection to the X server breaks: the desktop session ends
 * (the server, the window manager and the panel go while the program gets SIGTERM) or the server
 * died. Qt's platform plug-in then says "The X11 connection broke" and calls exit(), whose
 * destructors of static data run under the living QML engine and windows and may crash the
 * process on its way out, before its own shutdown. The message comes on the main thread just
 * before that exit: the handler logs the end, runs `finish` (which saves what must not be lost
 * and returns the exit code), writes the log and ends the process without destructors.
 *
 * Main thread. Other messages pass to the handler that was in place, untouched.
 */
class LvDisplayLoss
{
public:
    LvDisplayLoss() = delete;

    // Installs the handler in front of the current message handler; `finish` runs at most once.
    static void install(std::function<int()> finish);
    // Puts the previous handler back; from here a broken connection ends as Qt ends it.
    static void uninstall();

    // Whether Qt's message tells that the connection to the X server broke.
    static bool isLossMessage(const QString &message);
};
