#pragma once

// The C interface of the loopback KVM transport driver: a plug-in opened with QLibrary that joins
// the two ends of a named link inside one process. Packets go through in order, nothing is lost;
// each end reads what the other wrote. The control functions let a test pause an end's reading,
// script the result of its next reads, fail its next write, drop the link, write raw packets and
// read back the header of every packet an end wrote.

extern "C" {

// state: 1 when both ends are open, 0 when the far end closed or the link was dropped. Called
// on the thread that made the change, never under the driver's lock.
typedef void (*LvLoopNotify)(void *context, int state);

// Returns a handle > 0, or -1 when that end is already open.
typedef int (*LvLoopOpen)(const char *link, int end, LvLoopNotify notify, void *context);
// Reads one packet of 262128 bytes: returns 262128, -1 when there is nothing to read (or reading
// is paused), or the next scripted result.
typedef int (*LvLoopRead)(int handle, char *buffer);
// 1 when written, 0 when the link is not up or the write was made to fail.
typedef int (*LvLoopWrite)(int handle, const char *buffer);
// Packets written by this end that the far end has not read yet.
typedef int (*LvLoopPending)(int handle);
typedef void (*LvLoopClose)(int handle);

typedef void (*LvLoopPauseReading)(const char *link, int end, int paused);
typedef void (*LvLoopScriptRead)(const char *link, int end, int result);
typedef void (*LvLoopFailNextWrite)(const char *link, int end);
typedef void (*LvLoopDrop)(const char *link);
// Queues a raw packet for `end` to read, as if the far end had written it.
typedef void (*LvLoopInject)(const char *link, int end, const char *wire);
// Packets written by `end` so far, and the 16-byte header of the index-th one.
typedef int (*LvLoopWrittenCount)(const char *link, int end);
typedef int (*LvLoopWrittenHeader)(const char *link, int end, int index, char *header);
// How often `end` was asked for its pending writes.
typedef int (*LvLoopPendingCalls)(const char *link, int end);
}
