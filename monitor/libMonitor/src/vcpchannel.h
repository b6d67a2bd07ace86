#pragma once

#include "monitorglobal_p.h"
#include "vcpdevice.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

class VcpChannelPrivate;

// The one channel to one physical monitor, shared by every model and thread that talks to it.
//
// Every transaction holds the bus, so two threads never interleave on it. DDC/CI pacing: a read
// holds the bus for at least readMs (45) before its reply counts; a write is followed by at least
// writeMs (50) plus the extra delay registered for its code, still holding the bus, so the next
// transaction of anyone starts after it.
//
// Interrupts are per caller (a model): an interrupted caller's waits for the bus and its pacing
// waits wake at once, and its calls fail without bus traffic, while other callers go on. A write
// whose bytes were sent before the interrupt still returns true. A caller's reads can be
// interrupted alone: its reads end and fail, its writes go on, and so do the reads made inside a
// WriteScope on their thread (a write that reads first). The program's end cuts every channel at
// once (setCut), also for callers no channel knows yet.
//
// Time: the channel keeps its own timeline in nominal microseconds. With a time scale of 1 it runs
// in real time; with s > 0 every wait takes s times its nominal length; with 0 nothing sleeps and
// a virtual clock advances by each wait, so traces keep timeline and order. The scale is held
// within 0 to MaxTimeScale; the timeline stops at its end instead of overflowing (a tiny scale
// gets there at once, and then nothing waits).
//
// Every method may be called from any thread.
class MONITOR_AUTOTEST_EXPORT VcpChannel
{
public:
    // Bounds for what sim files and the environment may ask for.
    static constexpr double MaxTimeScale = 1000;
    static constexpr int MaxPacingMs = 5000;

    struct Timing
    {
        int readMs = 45;
        int writeMs = 50;
    };

    struct Counters
    {
        qint64 reads = 0;
        qint64 writes = 0;
        // Transactions that reached the bus and did not succeed.
        qint64 failures = 0;
        // Calls refused or cut short because their caller was interrupted.
        qint64 interrupted = 0;
        // Nominal microseconds the bus was held.
        qint64 busUs = 0;
    };

    struct TraceEntry
    {
        const void *caller = nullptr;
        int code = 0;
        bool write = false;
        // The value written, or the value read (with its maximum) when ok.
        int value = 0;
        int maximum = 0;
        bool ok = false;
        qint64 startUs = 0;
        qint64 endUs = 0;
    };

    VcpChannel(std::shared_ptr<VcpDevice> device, const QString &name, double timeScale = 1.0);
    ~VcpChannel();

    QString name() const;
    std::shared_ptr<VcpDevice> device() const;

    // Each value held within 0 to MaxPacingMs.
    void setTiming(Timing timing);
    Timing timing() const;
    // Held within 0 to MaxTimeScale; not a number counts as 0.
    void setTimeScale(double scale);
    double timeScale() const;
    // Now on the channel's timeline (nominal microseconds).
    qint64 nowUs() const;

    // Waits this much longer after each write of `code`; 0 removes it.
    void registerExtraDelay(int code, int ms);
    int extraDelay(int code) const;

    bool read(const void *caller, int code, int *current, int *maximum);
    bool write(const void *caller, int code, int value);
    // States without a VCP code: serialised with the bus, not paced, not traced.
    bool readState(const void *caller, VcpDevice::State state, int *value);
    bool writeState(const void *caller, VcpDevice::State state, int value);

    // Holds the bus idle for `ms` (0 to MaxPacingMs), as a caller pausing between its
    // transactions; at time scale 0 only the virtual clock moves. False when the caller is
    // interrupted.
    bool pause(const void *caller, int ms);

    void setInterrupted(const void *caller, bool interrupted);
    bool isInterrupted(const void *caller) const;
    void setReadsInterrupted(const void *caller, bool interrupted);

    // Process-wide, for every channel and caller: Reads interrupts every read (but those inside a
    // WriteScope), All every call; None lifts every cut, a signal's too. Any thread.
    enum class Cut { None, Reads, All };
    static void setCut(Cut cut);
    // All while a signal's cut holds.
    static Cut cut();
    // Async-signal-safe, until setCut(None): every call but those made in a WriteScope is cut, as
    // with Cut::All. It wakes nobody (a signal handler cannot): waits look at it every
    // SignalPollMs.
    static void cutForSignal();
    static bool isCutForSignal();
    static constexpr int SignalPollMs = 20;

    // Between the two the calling thread runs a write: its reads go on while reads are
    // interrupted. They nest.
    static void enterWriteScope();
    static void leaveWriteScope();
    // Callers now waiting for the bus (a test seam: wait on it instead of sleeping).
    int waitingCallers() const;

    Counters counters() const;
    // The trace keeps the newest 10000 transactions while enabled.
    void setTraceEnabled(bool enabled);
    QList<TraceEntry> trace() const;
    void clearTrace();

private:
    Q_DISABLE_COPY_MOVE(VcpChannel)
    std::unique_ptr<VcpChannelPrivate> const d;
};
