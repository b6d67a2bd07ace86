#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

/*
 * Ends the program in order on SIGTERM (a desktop ending its session), SIGINT (Ctrl+C) and SIGHUP
 * (its terminal closed): the handler only writes the signal's number into a pipe, which is
 * async-signal-safe; a socket notifier on the main thread reads it, logs it and quits the event
 * loop, so that the program's own shutdown runs (settings, log, lock and socket).
 *
 * Main thread; one instance at a time. The first signal read, or destroying it, puts back the
 * handlers it found: a second signal during a shutdown that hangs ends the process as it would
 * have without it.
 */
class LvQuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit LvQuitSignals(QObject *parent = nullptr);
    ~LvQuitSignals() override;

    // Whether the handlers are in place (false when the pipe or a handler could not be made).
    bool isInstalled() const;
    // A signal was read: the caller skips an event loop that had not started yet.
    bool quitRequested() const;
    // Whether a signal came, read or not, also one sent but not yet taken by any thread, for a
    // process that ends before its event loop reads it. Any thread; quits nothing and logs
    // nothing. The calling thread blocks the quit signals from then on.
    static bool signalArrived();

private:
    Q_DISABLE_COPY_MOVE(LvQuitSignals)

    static void handle(int signal);
    void onReadable();
    void restoreHandlers();

    int m_readFd = -1;
    int m_writeFd = -1;
    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
    bool m_quitRequested = false;
    struct sigaction m_previous[3] = {};
    bool m_replaced[3] = {};
};
