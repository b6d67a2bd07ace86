/*
 * Keeps one mark below which all starts have ended; begin() and settle() push it up one number at
 * a time, and end() moves it when the transfer reports for itself.
 */
#include "xtransferends_p.h"

#include <utility>

XTransferEnds::XTransferEnds(std::function<void()> stop, std::function<void()> reportAborted)
    : m_stop(std::move(stop)), m_reportAborted(std::move(reportAborted))
{ }

quint64 XTransferEnds::ask()
{
    return ++m_asked;
}

quint64 XTransferEnds::asked() const
{
    return m_asked.load();
}

bool XTransferEnds::begin(quint64 number)
{
    if (number <= m_settled)
        return false;
    // With 1 under way and 2 waiting, begin(3) stops 1, then reports 2 as aborted.
    settle(number - 1);
    m_current = number;
    return true;
}

void XTransferEnds::settle(quint64 number)
{
    while (m_settled < number) {
        const quint64 next = m_settled + 1;
        if (next == m_current) {
            m_stop();
            // Nothing ran to stop (it waits to start again), or its stop reported nothing.
            if (m_current == next) {
                m_current = 0;
                m_reportAborted();
            }
        } else {
            m_reportAborted(); // dropped before it ran
        }
        // m_stop() may already have moved the mark through end(), so it must not go back.
        m_settled = qMax(m_settled, next);
    }
}

bool XTransferEnds::end()
{
    if (m_current == 0)
        return false;
    m_settled = m_current;
    m_current = 0;
    return true;
}

quint64 XTransferEnds::current() const
{
    return m_current;
}
