#pragma once

// The starts of a transfer and their end signals, shared by the file download and the file upload.

#include <QtGlobal>

#include <atomic>
#include <functional>

/*
 * Every start of a transfer ends with exactly one end signal, also a start that never ran: one
 * that a stop or the next start dropped from the network thread's queue before it got there.
 *
 * Starts are numbered as they are asked for; the number goes with the start task. On the network
 * thread a start that begins settles every start before it, and a stop settles every start asked
 * before it: the one under way is stopped, and any that never ran ends at once as aborted. The
 * transfer asks end() before it reports an end, so that a start reports once.
 *
 * ask() and asked(): any thread; the rest: the network thread.
 */
class XTransferEnds
{
public:
    // `stop` stops the start under way, which reports its end through end() if it has one to
    // report; `reportAborted` emits the transfer's "aborted" end signal.
    XTransferEnds(std::function<void()> stop, std::function<void()> reportAborted);

    XTransferEnds(const XTransferEnds &) = delete;
    XTransferEnds &operator=(const XTransferEnds &) = delete;

    // The number of a new start.
    quint64 ask();
    // The number of the last start asked for.
    quint64 asked() const;

    // The start `number` begins; false when it was settled before it ran.
    bool begin(quint64 number);
    // Every start up to `number` has ended when this returns.
    void settle(quint64 number);
    // The start under way ends: true once, when its end is still to be reported.
    bool end();
    // The start under way, 0 for none.
    quint64 current() const;

private:
    std::function<void()> m_stop;
    std::function<void()> m_reportAborted;
    std::atomic<quint64> m_asked{0};
    // Every start up to this one has ended; the one under way comes after it.
    quint64 m_settled = 0;
    quint64 m_current = 0;
};
