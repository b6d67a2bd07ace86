/*
 * Runs each transaction under a busy flag rather than under the mutex: acquire takes the flag, the
 * device call runs with the mutex released, and release wakes the waiters. Counters, timing and
 * interrupts can therefore be read or changed while a device call is under way. Pacing is computed
 * on a nominal timeline, which holdUntil turns into real waiting through the scale. Interrupts
 * come from the per-caller sets, a process-wide value and a signal flag, and isCut weighs them
 * together. Where both locks are needed, the registry's is taken before a channel's.
 */
#include "vcpchannel.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QtNumeric>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace {
constexpr int TraceLimit = 10000;
constexpr qint64 TimelineEnd = std::numeric_limits<qint64>::max();

// A non-negative amount from a double, held at TimelineEnd instead of overflowing the cast.
qint64 saturated(double amount)
{
    // Written as a negated comparison so that NaN, which fails every ordering, gives 0 too.
    if (!(amount > 0))
        return 0;
    // As a double, TimelineEnd rounds up to 2^63, one more than qint64 holds, so >= stops the
    // first value the cast could not take.
    return amount >= double(TimelineEnd) ? TimelineEnd : qint64(amount);
}

// a + b for non-negative amounts, held at TimelineEnd.
qint64 plus(qint64 a, qint64 b)
{
    qint64 sum = 0;
    return qAddOverflow(a, b, &sum) ? TimelineEnd : sum;
}

double boundedScale(double scale)
{
    // NaN fails the comparison and gives 0; 5000 comes back as 1000.
    return scale > 0 ? qMin(scale, VcpChannel::MaxTimeScale) : 0.0;
}

// The standard mutex and condition variable, not Qt's: a waiter's release and retake of the lock
// then happen where ThreadSanitizer sees them.
using Lock = std::unique_lock<std::mutex>;

std::atomic<int> processCut{int(VcpChannel::Cut::None)};
// Set by a signal handler: lock-free, and read by every check of a cut.
std::atomic<bool> signalCut{false};
// An atomic built on a lock could deadlock a handler that interrupted the lock's holder.
static_assert(std::atomic<bool>::is_always_lock_free);
constexpr std::chrono::milliseconds SignalPoll(VcpChannel::SignalPollMs);
// Per thread, so a scope on one thread does not exempt the same caller's reads on another.
thread_local int writeScopes = 0;

// What one call is, for the interrupts that may end it.
struct Call
{
    const void *caller = nullptr;
    bool read = false;
    // Made inside a WriteScope.
    bool forWrite = false;
};

Call readCall(const void *caller)
{
    // The scope is sampled when the call starts and holds for all its waits and retries.
    return {caller, true, writeScopes > 0};
}

Call writeCall(const void *caller)
{
    return {caller, false, writeScopes > 0};
}
} // namespace

class VcpChannelPrivate;

namespace {
// Every live channel, so that the process-wide cut wakes their waiters. Never destroyed.
struct ChannelRegistry
{
    std::mutex mutex;
    QSet<VcpChannelPrivate *> channels;
};

ChannelRegistry &channelRegistry()
{
    // Left allocated so that a channel destroyed during static destruction still finds the
    // registry its destructor needs.
    static ChannelRegistry *const registry = new ChannelRegistry;
    return *registry;
}
} // namespace

class VcpChannelPrivate
{
public:
    // All below under `mutex`.
    qint64 nowUsLocked() const;
    // Whether an interrupt ends the call.
    bool isCut(const Call &call) const;
    // Takes the bus for the call; false when it is (or becomes) interrupted.
    bool acquire(Lock &lock, const Call &call);
    void release();
    // Holds on until `deadlineUs`; false when the call is interrupted meanwhile.
    bool holdUntil(Lock &lock, const Call &call, qint64 deadlineUs);
    void record(const VcpChannel::TraceEntry &entry);

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<VcpDevice> device;
    QString name;
    VcpChannel::Timing timing;
    double scale = 1.0;
    QElapsedTimer elapsed;
    // Real time is mapped onto the nominal timeline from this origin on each scale change.
    qint64 originUs = 0;
    qint64 virtualUs = 0;
    bool busy = false;
    int waiting = 0;
    QSet<const void *> interrupted;
    QSet<const void *> readsInterrupted;
    QHash<int, int> extraDelays;
    VcpChannel::Counters counters;
    bool traceEnabled = false;
    QList<VcpChannel::TraceEntry> trace;
};

qint64 VcpChannelPrivate::nowUsLocked() const
{
    if (scale <= 0)
        return virtualUs;
    // At scale 2, 90 ms of real time since the origin count as 45 nominal ms.
    return plus(originUs, saturated(double(elapsed.nsecsElapsed()) / 1000.0 / scale));
}

bool VcpChannelPrivate::isCut(const Call &call) const
{
    // A signal's cut spares reads and writes made in a write scope; Cut::All, tested next, spares
    // nothing.
    if (signalCut.load() && !call.forWrite)
        return true;
    const int cut = processCut.load();
    if (cut == int(VcpChannel::Cut::All) || interrupted.contains(call.caller))
        return true;
    return call.read && !call.forWrite
        && (cut == int(VcpChannel::Cut::Reads) || readsInterrupted.contains(call.caller));
}

bool VcpChannelPrivate::acquire(Lock &lock, const Call &call)
{
    if (busy && !isCut(call)) {
        ++waiting;
        // The loop covers spurious wakeups and a bus that another waiter took first. The timeout
        // lets a signal's cut be noticed, as no notify comes with it.
        while (busy && !isCut(call))
            changed.wait_for(lock, SignalPoll);
        --waiting;
    }
    // Tested even when the bus was free at once, so an interrupted caller never starts a
    // transaction.
    if (isCut(call)) {
        ++counters.interrupted;
        return false;
    }
    // Returns with the lock held and the bus taken; every path after a true result must reach
    // release().
    busy = true;
    return true;
}

void VcpChannelPrivate::release()
{
    busy = false;
    // Wakes all waiters, since a single one picked might be interrupted and leave without the bus.
    // There is no queue: the first to retake the lock gets it.
    changed.notify_all();
}

bool VcpChannelPrivate::holdUntil(Lock &lock, const Call &call, qint64 deadlineUs)
{
    if (scale <= 0) {
        if (isCut(call))
            return false;
        // A deadline already past must not turn the clock back.
        virtualUs = qMax(virtualUs, deadlineUs);
        return true;
    }
    for (;;) {
        if (isCut(call))
            return false;
        // Measured anew on each pass, so a notify meant for another caller only shortens the next
        // wait.
        const qint64 remainingUs = deadlineUs - nowUsLocked();
        if (remainingUs <= 0)
            return true;
        // With 45 ms left at scale 2 this is 90 ms of real time, slept in slices of at most
        // SignalPollMs.
        const auto realNs
            = std::chrono::nanoseconds(saturated(double(remainingUs) * 1000.0 * scale));
        changed.wait_for(lock, std::min<std::chrono::nanoseconds>(realNs, SignalPoll));
    }
}

void VcpChannelPrivate::record(const VcpChannel::TraceEntry &entry)
{
    // Counted whether or not tracing is on; the trace alone depends on traceEnabled.
    counters.busUs = plus(counters.busUs, entry.endUs - entry.startUs);
    if (!entry.ok)
        ++counters.failures;
    if (!traceEnabled)
        return;
    if (trace.size() >= TraceLimit)
        trace.removeFirst();
    trace.append(entry);
}

VcpChannel::VcpChannel(std::shared_ptr<VcpDevice> device, const QString &name, double timeScale)
    : d(std::make_unique<VcpChannelPrivate>())
{
    d->device = std::move(device);
    d->name = name;
    d->scale = boundedScale(timeScale);
    d->elapsed.start();
    // Registered last, when the fields are set: from then on setCut on another thread may lock
    // this channel.
    ChannelRegistry &registry = channelRegistry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    registry.channels.insert(d.get());
}

VcpChannel::~VcpChannel()
{
    // Taking the registry's lock waits out a setCut that is still visiting the channels, so it
    // cannot touch this one after it is freed. No call may still be running on the channel.
    ChannelRegistry &registry = channelRegistry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    registry.channels.remove(d.get());
}

QString VcpChannel::name() const
{
    // Set once in the constructor, as the device is, and so read without the lock.
    return d->name;
}

std::shared_ptr<VcpDevice> VcpChannel::device() const
{
    return d->device;
}

void VcpChannel::setTiming(Timing timing)
{
    // A wait already under way keeps the deadline it was given.
    Lock lock(d->mutex);
    d->timing.readMs = qBound(0, timing.readMs, MaxPacingMs);
    d->timing.writeMs = qBound(0, timing.writeMs, MaxPacingMs);
}

VcpChannel::Timing VcpChannel::timing() const
{
    Lock lock(d->mutex);
    return d->timing;
}

void VcpChannel::setTimeScale(double scale)
{
    Lock lock(d->mutex);
    // The present is read under the old scale and becomes the start of both clocks, so the
    // timeline does not jump when the scale changes.
    const qint64 now = d->nowUsLocked();
    d->scale = boundedScale(scale);
    d->virtualUs = now;
    d->originUs = now;
    d->elapsed.restart();
    d->changed.notify_all();
}

double VcpChannel::timeScale() const
{
    Lock lock(d->mutex);
    return d->scale;
}

qint64 VcpChannel::nowUs() const
{
    Lock lock(d->mutex);
    return d->nowUsLocked();
}

void VcpChannel::registerExtraDelay(int code, int ms)
{
    Lock lock(d->mutex);
    if (ms > 0)
        d->extraDelays.insert(code, ms);
    else
        d->extraDelays.remove(code);
}

int VcpChannel::extraDelay(int code) const
{
    Lock lock(d->mutex);
    return d->extraDelays.value(code);
}

// Each attempt sends the request, waits, then fetches the reply. All attempts share one count and
// one trace entry. The outputs may be null and are written only on success.
bool VcpChannel::read(const void *caller, int code, int *current, int *maximum)
{
    const Call call = readCall(caller);
    Lock lock(d->mutex);
    if (!d->acquire(lock, call))
        return false;
    ++d->counters.reads;
    TraceEntry entry{caller, code, false, 0, 0, false, d->nowUsLocked(), 0};
    const int tries = qMax(1, d->device->readTries());
    for (int attempt = 1;; ++attempt) {
        // Taken before the request goes out, so the time beginRead takes counts towards readMs: if
        // it takes 5 ms of 45, 40 ms remain.
        const qint64 requestUs = d->nowUsLocked();
        // The mutex is free during the device call but busy stays set, so others can interrupt or
        // query the channel without reaching the device.
        lock.unlock();
        const bool requested = d->device->beginRead(code);
        lock.lock();
        if (!requested && (attempt >= tries || !d->device->shouldRetry()))
            break;
        // The reply is only valid once the monitor had its time to prepare it; a request that
        // did not go out waits as long before the next try.
        if (!d->holdUntil(lock, call, plus(requestUs, qint64(d->timing.readMs) * 1000))) {
            // entry.ok is still false here, so record() counts this read as a failure as well.
            ++d->counters.interrupted;
            break;
        }
        if (!requested)
            continue;
        lock.unlock();
        int cur = 0;
        int max = 0;
        entry.ok = d->device->readVcp(code, &cur, &max);
        const bool retry = !entry.ok && d->device->shouldRetry();
        lock.lock();
        if (entry.ok) {
            entry.value = cur;
            entry.maximum = max;
        }
        // A retry repeats the request and its wait: three failed tries at 45 ms hold the bus for
        // at least 135 ms.
        if (entry.ok || !retry || attempt >= tries)
            break;
    }
    // Taken before release(), so the entries of one channel do not overlap.
    entry.endUs = d->nowUsLocked();
    d->record(entry);
    d->release();
    if (!entry.ok)
        return false;
    if (current)
        *current = entry.value;
    if (maximum)
        *maximum = entry.maximum;
    return true;
}

bool VcpChannel::write(const void *caller, int code, int value)
{
    const Call call = writeCall(caller);
    Lock lock(d->mutex);
    if (!d->acquire(lock, call))
        return false;
    ++d->counters.writes;
    TraceEntry entry{caller, code, true, value, 0, false, d->nowUsLocked(), 0};
    const int tries = qMax(1, d->device->writeTries());
    for (int attempt = 1;; ++attempt) {
        lock.unlock();
        entry.ok = d->device->writeVcp(code, value);
        lock.lock();
        // The monitor needs this long before it takes the next command; an interrupt of the
        // writer ends its own wait.
        const qint64 holdUs = (qint64(d->timing.writeMs) + d->extraDelays.value(code)) * 1000;
        // Counted from the end of the device call, unlike a read's wait: writeMs 50 and an extra
        // delay of 200 hold the bus 250 ms longer. A failed write waits as long before its next
        // try.
        if (!d->holdUntil(lock, call, plus(d->nowUsLocked(), holdUs))) {
            // entry.ok keeps the device's answer, so a write that went out counts as interrupted
            // but not as a failure.
            ++d->counters.interrupted;
            break;
        }
        if (entry.ok || attempt >= tries)
            break;
    }
    entry.endUs = d->nowUsLocked();
    d->record(entry);
    d->release();
    return entry.ok;
}

bool VcpChannel::pause(const void *caller, int ms)
{
    // Made as a write call, so a cut of reads alone does not end it.
    const Call call = writeCall(caller);
    Lock lock(d->mutex);
    if (!d->acquire(lock, call))
        return false;
    const qint64 holdUs = qint64(qBound(0, ms, MaxPacingMs)) * 1000;
    const qint64 startUs = d->nowUsLocked();
    const bool held = d->holdUntil(lock, call, plus(startUs, holdUs));
    // The bus was held, though nothing went over it.
    d->counters.busUs = plus(d->counters.busUs, d->nowUsLocked() - startUs);
    d->release();
    return held;
}

bool VcpChannel::readState(const void *caller, VcpDevice::State state, int *value)
{
    Lock lock(d->mutex);
    if (!d->acquire(lock, readCall(caller)))
        return false;
    lock.unlock();
    int v = 0;
    const bool ok = d->device->readState(state, &v);
    lock.lock();
    d->release();
    // The device fills a local, so the caller's value stays untouched on failure.
    if (ok && value)
        *value = v;
    return ok;
}

bool VcpChannel::writeState(const void *caller, VcpDevice::State state, int value)
{
    Lock lock(d->mutex);
    if (!d->acquire(lock, writeCall(caller)))
        return false;
    lock.unlock();
    const bool ok = d->device->writeState(state, value);
    lock.lock();
    d->release();
    return ok;
}

void VcpChannel::setInterrupted(const void *caller, bool interrupted)
{
    // A set, not a count: one clear undoes any number of interrupts. The pointer serves only as a
    // key, so clear it before another caller can get the same address.
    Lock lock(d->mutex);
    if (interrupted)
        d->interrupted.insert(caller);
    else
        d->interrupted.remove(caller);
    d->changed.notify_all();
}

bool VcpChannel::isInterrupted(const void *caller) const
{
    Lock lock(d->mutex);
    return d->interrupted.contains(caller);
}

void VcpChannel::setReadsInterrupted(const void *caller, bool interrupted)
{
    Lock lock(d->mutex);
    if (interrupted)
        d->readsInterrupted.insert(caller);
    else
        d->readsInterrupted.remove(caller);
    d->changed.notify_all();
}

void VcpChannel::setCut(Cut cut)
{
    // Held throughout, so no channel can be destroyed during the loop and concurrent cuts take
    // turns.
    ChannelRegistry &registry = channelRegistry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    processCut.store(int(cut));
    if (cut == Cut::None)
        signalCut.store(false);
    // Under each channel's lock: a waiter tests the cut and sleeps under it, so none misses this.
    for (VcpChannelPrivate *channel : std::as_const(registry.channels)) {
        const Lock channelLock(channel->mutex);
        channel->changed.notify_all();
    }
}

VcpChannel::Cut VcpChannel::cut()
{
    return signalCut.load() ? Cut::All : Cut(processCut.load());
}

void VcpChannel::cutForSignal()
{
    signalCut.store(true);
}

bool VcpChannel::isCutForSignal()
{
    return signalCut.load();
}

// Calls must balance on the same thread. After two enters and one leave the depth is 1, and reads
// are still exempt.
void VcpChannel::enterWriteScope()
{
    ++writeScopes;
}

void VcpChannel::leaveWriteScope()
{
    --writeScopes;
}

int VcpChannel::waitingCallers() const
{
    Lock lock(d->mutex);
    return d->waiting;
}

VcpChannel::Counters VcpChannel::counters() const
{
    Lock lock(d->mutex);
    // Reads and writes are counted when a transaction starts, failures and busUs when it ends, so
    // a copy taken in between shows the first without the second.
    return d->counters;
}

void VcpChannel::setTraceEnabled(bool enabled)
{
    Lock lock(d->mutex);
    // Turning it off keeps the entries gathered so far until clearTrace().
    d->traceEnabled = enabled;
}

QList<VcpChannel::TraceEntry> VcpChannel::trace() const
{
    Lock lock(d->mutex);
    return d->trace;
}

void VcpChannel::clearTrace()
{
    Lock lock(d->mutex);
    d->trace.clear();
}
