#pragma once

#include <QString>

#include <functional>

/*
 * Ends the program at once when its connection to the X server breaks: the desktop session ends
 * (the server, the window manager and the panel go while the program gets SIGTERM) or the server
 * died. Whoever sees the loss first would end the process: Qt's platform plug-in, which says "The
 * X11 connection broke" on the main thread and calls exit(), or Xlib, whose fatal-error handler
 * runs on whichever thread used the display (the render thread destroying its OpenGL context) and
 * is followed by exit(). Either way the destructors of static data would run under the living QML
 * engine and windows. Here the first of them logs the end, runs `finish` (which saves what must
 * not be lost and returns the exit code), writes the log and ends the process without
 * destructors; a thread that sees the loss later waits for it. The end of the session is no
 * fault: Qt's message and the end's lines are information, which a terminal that is not verbose
 * does not show.
 *
 * Messages other than the loss pass to the handler that was in place, untouched.
 */
class LvDisplayLoss
{
public:
    LvDisplayLoss() = delete;

    // Installs the handlers in front of the current message handler and in place of Xlib's
    // fatal-error handler (process-wide); `finish` runs at most once, on whichever thread sees the
    // loss first. Main thread.
    static void install(std::function<int()> finish);
    // The end overran its bound (its teardown waits on a window system that stopped answering):
    // ends the process as a loss does, from the calling thread, with the quit's exit code. Any
    // thread; returns at once when not installed.
    static void endUnanswered();
    // Puts the previous handlers back; from here a broken connection ends as Qt ends it. Main
    // thread, once no other thread uses the X server.
    static void uninstall();

    // The program has decided its exit code: a loss seen from here on ends the process with this
    // code (`finish` still runs), and says it unless sayExitCode() has. Main thread.
    static void setExitCode(int code);
    // Says the decided code ("[Main] exit code N"), once, as the log's last line: into the log
    // file of keepLogFile() once the environment has ended, and then to the terminal only when
    // `onTerminal` (a verbose start: the console that filters info lines is gone). Main thread,
    // after the application object, with the end's work, has gone.
    static void sayExitCode(bool onTerminal);

    // The log file that takes the lines of a loss seen after the environment's log has closed
    // (while the application object goes, the X connection last): the environment's handler
    // would give them to the terminal alone. They reach the terminal too only when `onTerminal`
    // (a verbose start). Any thread.
    static void keepLogFile(const QString &path, bool onTerminal);

    // Whether Qt's message tells that the connection to the X server broke.
    static bool isLossMessage(const QString &message);
};
