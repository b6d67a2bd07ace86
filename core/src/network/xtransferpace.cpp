/*
 * Counts the bytes a transfer moves in back-to-back windows and calls its owner when one falls
 * short. start() posts a delayed check; the check either opens the next window or reports, after
 * which nothing is posted. The minimum sits in atomics, first filled from process-wide defaults.
 */
#include "xtransferpace_p.h"

#include "xdispatch.h"
#include "xfiledownload.h"

namespace {

const QString PaceTask = QStringLiteral("download.pace");

std::atomic<qint64> defaultBytesPerSecond{XFileDownload::DefaultMinimumBytesPerSecond};
std::atomic<qint64> defaultWindowMs{XFileDownload::DefaultPaceWindowMs};

} // namespace

XTransferPace::XTransferPace(XDispatch *dispatch)
    : m_dispatch(dispatch)
    , m_bytesPerSecond(defaultBytesPerSecond.load())
    , m_windowMs(defaultWindowMs.load())
{ }

void XTransferPace::setMinimum(qint64 bytesPerSecond, qint64 windowMs)
{
    m_bytesPerSecond.store(bytesPerSecond);
    m_windowMs.store(windowMs);
}

qint64 XTransferPace::bytesPerSecond() const
{
    return m_bytesPerSecond.load();
}

qint64 XTransferPace::windowMs() const
{
    return m_windowMs.load();
}

void XTransferPace::setDefaultMinimum(qint64 bytesPerSecond, qint64 windowMs)
{
    defaultBytesPerSecond.store(bytesPerSecond);
    defaultWindowMs.store(windowMs);
}

void XTransferPace::start(const std::function<void()> &tooSlow, const RateLimit &rateLimit)
{
    m_tooSlow = tooSlow;
    m_rateLimit = rateLimit;
    arm();
}

void XTransferPace::stop()
{
    m_dispatch->remove(nullptr, PaceTask);
    m_bytes = 0;
}

void XTransferPace::add(qint64 bytes)
{
    m_bytes += bytes;
}

QString XTransferPace::describe() const
{
    return QStringLiteral("slower than %1 bytes/s over %2 ms")
        .arg(bytesPerSecond())
        .arg(windowMs());
}

void XTransferPace::arm()
{
    // Drops a check still waiting and zeroes the count, so bytes of one window never help the
    // next.
    stop();
    const qint64 window = windowMs();
    if (window > 0 && bytesPerSecond() > 0)
        m_dispatch->postLater(nullptr, PaceTask, window, [this] { check(); });
}

void XTransferPace::check()
{
    const qint64 window = windowMs();
    // 1000 bytes/s over 30000 ms asks for 30000 bytes. A minimum of 0 set meanwhile passes here,
    // and arm() then posts nothing.
    qint64 lowest = bytesPerSecond() * window / 1000;
    // A rate limit holds reads back on purpose.
    const qint64 limit = m_rateLimit ? m_rateLimit() : 0;
    // The limit is per ms: 10 over 30000 ms allows 300000 bytes, so 150000 are enough.
    if (limit > 0)
        lowest = qMin(lowest, limit * window / 2);
    if (m_bytes >= lowest) {
        arm();
        return;
    }
    if (m_tooSlow)
        m_tooSlow();
}
