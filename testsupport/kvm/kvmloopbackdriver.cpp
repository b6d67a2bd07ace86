// The loopback KVM transport driver (see kvmloopbackdriver.h). No Qt: a plain plug-in.

#include "kvmloopbackdriver.h"

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#define LV_LOOP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Read, write and inject all copy exactly this many bytes and take no length, so every buffer
// handed to them must hold a full packet.
constexpr int WireSize = 262128;

// Closing an end resets only its open flag, callback, context and inbound queue. The pause flag,
// scripted results, armed write failure, written headers and pending count belong to the link name
// and carry over to the next open.
struct End
{
    bool open = false;
    LvLoopNotify notify = nullptr;
    void *context = nullptr;
    bool paused = false;
    bool failNextWrite = false;
    std::deque<int> scripted;
    std::deque<std::vector<char>> inbound; // packets for this end to read
    std::vector<std::vector<char>> writtenHeaders;
    int pendingCalls = 0;
};

struct Link
{
    End ends[2];
    bool up() const { return ends[0].open && ends[1].open; }
};

std::mutex mutex;
// Looking up a name creates its link, and links are not erased, so an end can be paused or
// scripted before anyone opens it. Pointers into a link stay valid because a std::map does not
// move its elements.
std::map<std::string, Link> links;
// handle -> (link, end)
std::map<int, std::pair<std::string, int>> handles;
// Handles count up from 1 and are not handed out again, so a handle kept after close or drop is
// simply not found.
int nextHandle = 1;

// A copy of the callback taken under the lock, because closing clears the one stored in the end.
struct Call
{
    LvLoopNotify notify;
    void *context;
    int state;
};

// Call this only after releasing the mutex: a callback may enter the driver again, and std::mutex
// would deadlock on a second lock by the same thread.
void run(const std::vector<Call> &calls)
{
    for (const Call &c : calls) {
        if (c.notify)
            c.notify(c.context, c.state);
    }
}

// The caller must hold the mutex, and keep it for as long as it uses the returned pointer. An
// unknown handle gives null and leaves `link` unset.
End *endOf(int handle, Link **link = nullptr)
{
    const auto it = handles.find(handle);
    if (it == handles.end())
        return nullptr;
    Link &l = links[it->second.first];
    if (link)
        *link = &l;
    return &l.ends[it->second.second];
}

bool validEnd(int end)
{
    return end == 0 || end == 1;
}

} // namespace

LV_LOOP_EXPORT int lvloop_open(const char *name, int end, LvLoopNotify notify, void *context)
{
    std::vector<Call> calls;
    int handle;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!validEnd(end))
            return -1;
        Link &link = links[name];
        End &e = link.ends[end];
        if (e.open)
            return -1;
        e.open = true;
        e.notify = notify;
        e.context = context;
        // Packets injected before the end was opened are thrown away here, so a test must inject
        // after opening.
        e.inbound.clear();
        handle = nextHandle++;
        handles[handle] = {name, end};
        // Only the second open gets here. Both callbacks then run on that caller's thread, end 0
        // first, before lvloop_open has returned the new handle.
        if (link.up()) {
            calls.push_back({link.ends[0].notify, link.ends[0].context, 1});
            calls.push_back({link.ends[1].notify, link.ends[1].context, 1});
        }
    }
    run(calls);
    return handle;
}

LV_LOOP_EXPORT int lvloop_read(int handle, char *buffer)
{
    std::lock_guard<std::mutex> lock(mutex);
    End *e = endOf(handle);
    if (!e || !e->open)
        return -1;
    // Scripted results win over pausing and queued packets, and leave the buffer untouched. With 0
    // scripted and one packet queued, the first read returns 0 and the second returns 262128 with
    // the packet.
    if (!e->scripted.empty()) {
        const int result = e->scripted.front();
        e->scripted.pop_front();
        return result;
    }
    if (e->paused || e->inbound.empty())
        return -1;
    std::memcpy(buffer, e->inbound.front().data(), WireSize);
    e->inbound.pop_front();
    return WireSize;
}

LV_LOOP_EXPORT int lvloop_write(int handle, const char *buffer)
{
    std::lock_guard<std::mutex> lock(mutex);
    Link *link = nullptr;
    End *e = endOf(handle, &link);
    if (!e || !link->up())
        return 0;
    // The failure is used up by one write. A write on a link that is down returns earlier and
    // leaves it armed.
    if (e->failNextWrite) {
        e->failNextWrite = false;
        return 0;
    }
    e->writtenHeaders.emplace_back(buffer, buffer + 16);
    End &far = link->ends[e == &link->ends[0] ? 1 : 0];
    far.inbound.emplace_back(buffer, buffer + WireSize);
    return 1;
}

LV_LOOP_EXPORT int lvloop_pending(int handle)
{
    std::lock_guard<std::mutex> lock(mutex);
    Link *link = nullptr;
    End *e = endOf(handle, &link);
    if (!e)
        return 0;
    ++e->pendingCalls;
    // The count is the far end's whole inbound queue, so packets injected for that end are
    // included.
    return int(link->ends[e == &link->ends[0] ? 1 : 0].inbound.size());
}

LV_LOOP_EXPORT void lvloop_close(int handle)
{
    std::vector<Call> calls;
    {
        std::lock_guard<std::mutex> lock(mutex);
        Link *link = nullptr;
        End *e = endOf(handle, &link);
        if (!e)
            return;
        // Taken before the end is marked closed; afterwards up() would be false and the far end
        // would not be told.
        const bool wasUp = link->up();
        e->open = false;
        e->notify = nullptr;
        e->context = nullptr;
        e->inbound.clear();
        handles.erase(handle);
        // The far end stays open and keeps its unread packets, which it can still read because
        // reading does not need the link to be up.
        End &far = link->ends[e == &link->ends[0] ? 1 : 0];
        if (wasUp)
            calls.push_back({far.notify, far.context, 0});
    }
    run(calls);
}

LV_LOOP_EXPORT void lvloop_pause_reading(const char *name, int end, int paused)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (validEnd(end))
        links[name].ends[end].paused = paused != 0;
}

LV_LOOP_EXPORT void lvloop_script_read(const char *name, int end, int result)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (validEnd(end))
        links[name].ends[end].scripted.push_back(result);
}

LV_LOOP_EXPORT void lvloop_fail_next_write(const char *name, int end)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (validEnd(end))
        links[name].ends[end].failNextWrite = true;
}

LV_LOOP_EXPORT void lvloop_drop(const char *name)
{
    std::vector<Call> calls;
    {
        std::lock_guard<std::mutex> lock(mutex);
        Link &link = links[name];
        if (!link.up())
            return;
        // Both ends lose their callbacks, unread packets and handles, so each side has to open
        // again before the link can come up.
        for (End &e : link.ends) {
            calls.push_back({e.notify, e.context, 0});
            e.open = false;
            e.notify = nullptr;
            e.context = nullptr;
            e.inbound.clear();
        }
        // Erasing invalidates the iterator, so the loop continues from the one that erase returns.
        for (auto it = handles.begin(); it != handles.end();) {
            it = it->second.first == name ? handles.erase(it) : std::next(it);
        }
    }
    run(calls);
}

LV_LOOP_EXPORT void lvloop_inject(const char *name, int end, const char *wire)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Injection skips the link check and the sender's header list, so it works on a link that is
    // down and does not raise the written count.
    if (validEnd(end))
        links[name].ends[end].inbound.emplace_back(wire, wire + WireSize);
}

LV_LOOP_EXPORT int lvloop_written_count(const char *name, int end)
{
    std::lock_guard<std::mutex> lock(mutex);
    return validEnd(end) ? int(links[name].ends[end].writtenHeaders.size()) : 0;
}

LV_LOOP_EXPORT int lvloop_written_header(const char *name, int end, int index, char *header)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!validEnd(end))
        return 0;
    const auto &headers = links[name].ends[end].writtenHeaders;
    // An index past the end returns 0 and leaves `header` alone, which lets a caller walk from 0
    // upwards until it gets 0.
    if (index < 0 || index >= int(headers.size()))
        return 0;
    std::memcpy(header, headers[index].data(), 16);
    return 1;
}

LV_LOOP_EXPORT int lvloop_pending_calls(const char *name, int end)
{
    std::lock_guard<std::mutex> lock(mutex);
    return validEnd(end) ? links[name].ends[end].pendingCalls : 0;
}
