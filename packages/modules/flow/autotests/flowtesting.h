#pragma once

// What the flow tests share: local date-times written as text and the flows' clock pinned.

#include "lvflow.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QVariantList>

namespace FlowTesting {

// "2024-03-04 10:00" in the local time zone.
inline QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Seven repeat entries, Sunday first, from "0100000" (Monday only).
inline QVariantList days(const QString &pattern)
{
    QVariantList out;
    for (QChar c : pattern)
        out.append(c == u'1');
    return out;
}

// The flows' now, for the scope of one test: standing still, or running on from a moment at the
// pace of real time (so that a trigger armed for a change time just ahead falls due). The module
// reads it on the main thread only.
class PinnedClock
{
public:
    explicit PinnedClock(const QDateTime &now) : m_now(now)
    {
        LvFlow::setClock([this] { return m_running ? m_now.addMSecs(m_since.elapsed()) : m_now; });
    }
    ~PinnedClock() { LvFlow::setClock({}); }
    PinnedClock(const PinnedClock &) = delete;
    PinnedClock &operator=(const PinnedClock &) = delete;

    void set(const QDateTime &now)
    {
        m_now = now;
        m_running = false;
    }
    void runFrom(const QDateTime &now)
    {
        m_now = now;
        m_since.start();
        m_running = true;
    }

private:
    QDateTime m_now;
    QElapsedTimer m_since;
    bool m_running = false;
};

} // namespace FlowTesting
