#pragma once

// The lowest pace of a transfer, shared by the file download and the file upload.

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>

class XDispatch;

/*
 * Like curl's --speed-limit and --speed-time: fewer bytes than the lowest pace over a whole
 * window ends the transfer. A server that trickles (one byte now and then) never lets an idle
 * time-out pass, so only the pace over a window tells it from a slow line.
 *
 * The windows run as a task "download.pace" on the owner's dispatcher, so that stopping the
 * owner's "download." tasks also stops the check. start(), stop(), add() and the callbacks:
 * the dispatcher's thread; setMinimum(): any thread, for the next start().
 */
class XTransferPace
{
public:
    // The rate in force of a download limit in bytes per ms, 0 for none.
    using RateLimit = std::function<qint64()>;

    explicit XTransferPace(XDispatch *dispatch);

    XTransferPace(const XTransferPace &) = delete;
    XTransferPace &operator=(const XTransferPace &) = delete;

    // 0 or less in either: no check.
    void setMinimum(qint64 bytesPerSecond, qint64 windowMs);
    qint64 bytesPerSecond() const;
    qint64 windowMs() const;
    // The minimum that new transfers take.
    static void setDefaultMinimum(qint64 bytesPerSecond, qint64 windowMs);

    // Starts the first window. `tooSlow` runs when a window ends with too few bytes; no window
    // follows then. A rate limit in force lowers the pace to half its rate.
    void start(const std::function<void()> &tooSlow, const RateLimit &rateLimit = {});
    void stop();
    // Bytes that moved in the window under way.
    void add(qint64 bytes);

    // "slower than <rate> bytes/s over <window> ms", for a log line.
    QString describe() const;

private:
    void arm();
    void check();

    XDispatch *const m_dispatch;
    std::atomic<qint64> m_bytesPerSecond;
    std::atomic<qint64> m_windowMs;
    qint64 m_bytes = 0;
    std::function<void()> m_tooSlow;
    RateLimit m_rateLimit;
};
