#pragma once

#include <QString>
#include <QUrl>

/*
 * The program's start-up, from the single-instance guard to the end of the event loop, as one
 * call, so that tests run it with main windows of their own. Main thread, once per process.
 */
class LvStartup
{
public:
    LvStartup() = delete;

    // The main window of the program.
    static QUrl mainQmlUrl();

    // How long a start by the program's restart waits for the instance that restarted it to
    // give up the lock.
    static constexpr int RestarterWaitMs = 60000;

    // Runs the program with `mainQml` as its main window and returns the exit code: 64
    // (EX_USAGE), after naming it and the usage on stderr, for an argument that is neither
    // --help, --verbose nor one of Qt's own options (what the application object leaves of the
    // arguments), before the lock, the log or any window; 0 after printing the help for "--help",
    // 1 when another instance runs (logged; the terminal says it in plain words; a start by a
    // restart first waits up to RestarterWaitMs for the instance that restarted it) or the file
    // yields no root object, 2 when the root object is no Quick window, else the event loop's
    // result.
    static int run(int &argc, char **argv, const QUrl &mainQml);

    // The command line's help, as --help prints it.
    static QString helpText();
    // Whether every log line goes to the terminal: the option "--verbose" (taken out of the
    // arguments) or the environment variable LUMIVANE_VERBOSE set to anything but "" or "0".
    static bool takeVerbose(int &argc, char **argv);
    // The terminal shows warnings and errors once each unless verbose; the normal conditions of
    // a desktop without network or sound server, a second start and a monitor that no package
    // supports are said once in plain words.
    static void configureTerminal(bool verbose);

    // Registers the keys of the enciphered configuration values (XS::Core, XS::Server) from the
    // build's key material; they never reach the log.
    static void registerHiddenValues();
};
