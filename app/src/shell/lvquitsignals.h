#pragma once

#include <QObject>

class QSocketNotifier;

/*
 * Ends the program in order on SIGTERM (a desktop ending its session), SIGINT (Ctrl+C) and SIGHUP
 * (its terminal closed): the handler only writes the signal's number into a pipe, sets a flag
 * and cuts the monitors' bus calls but a write's (MonitorModel::cutForQuitSignal), all
 * async-signal-safe; a socket notifier on the main thread reads the pipe, logs the signal and
 * quits the event loop, so that the program's own shutdown runs (settings, log, lock and socket).
 *
 * The handlers are installed for the process (install()) before anything that a signal must not
 * cut short, the single-instance lock first; the object joins once the application object exists
 * and takes a signal that came before it (takePending()).
 *
 * Main thread; one instance at a time. The handlers stay to the process's end: a further signal
 * (a session's SIGHUP right after its SIGTERM, Ctrl+C twice) is the same request, logged while
 * the log is open, and the end runs to its own bound. A signal that the program was started
 * with ignored (nohup) stays ignored. A first signal that the main thread does not take up
 * within TakeUpBoundMs (stuck inside Qt, say) ends the process by that signal, as it would end
 * without the handlers. Once taken up, the end has EndBoundMs until endIsOver(): past it (the
 * window's teardown waiting on a window system that stopped answering, say) the overrun action
 * ends the process, else the signal does.
 */
class LvQuitSignals : public QObject
{
    Q_OBJECT

public:
    // How long the main thread may take to read the first signal (or to begin the end): the
    // start's steps between two reads take seconds on a busy machine.
    static constexpr int TakeUpBoundMs = 10000;
    // How long the end may take once the signal was taken up: its own steps take a few seconds
    // on a busy machine.
    static constexpr int EndBoundMs = 10000;

    // Installs the handlers if install() has not, and listens to them.
    explicit LvQuitSignals(QObject *parent = nullptr);
    ~LvQuitSignals() override;

    // Process-wide, before the application object exists: installs the handlers once, for the
    // signals not ignored. False when the pipe or a handler could not be made. Main thread.
    static bool install();
    // Puts back the handlers found by install(), for a start that ends before it began.
    // Main thread.
    static void uninstall();
    // What ends the process once the end overran its bound; it runs on a thread of its own
    // while the main thread may be stuck, and returns only when it cannot end it. Main thread.
    static void setOverrunAction(void (*action)());
    // The end is over: the process is about to leave. Main thread.
    static void endIsOver();

    // Whether the handlers are in place (false when the pipe or a handler could not be made).
    bool isInstalled() const;
    // Reads a signal that came before the event loop runs: logs it and counts it as asked.
    // True when a quit was asked, now or before.
    bool takePending();
    // A signal was read: the caller skips an event loop that had not started yet.
    bool quitRequested() const;

protected:
    // Once a quit was read, windows draw nothing more.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Q_DISABLE_COPY_MOVE(LvQuitSignals)

    static void handle(int signal);
    void onReadable();
    // Reads what the pipe holds; true when a signal was in it.
    bool readPipe();

    QSocketNotifier *m_notifier = nullptr;
    bool m_quitRequested = false;
};
