#pragma once

/*
 * Marks a hand-over between threads that happens inside uninstrumented Qt code (a posted event,
 * a signal's connection list), where ThreadSanitizer cannot see the lock that orders it. The
 * sending side calls X_TSAN_RELEASE(object) before it hands the object over, the receiving side
 * X_TSAN_ACQUIRE(object) before its first access. Both are empty outside ThreadSanitizer builds.
 */

#if defined(__SANITIZE_THREAD__)
#define X_TSAN_ENABLED
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define X_TSAN_ENABLED
#endif
#endif

/*
 * X_TSAN_IGNORE_READS_BEGIN()/END() leave out the reads between them, for a Qt call that reads
 * an object under Qt's own locks, which the object's destruction on another thread takes too.
 */

#ifdef X_TSAN_ENABLED
#include <sanitizer/tsan_interface.h>
extern "C" void AnnotateIgnoreReadsBegin(const char *file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char *file, int line);
#define X_TSAN_RELEASE(address)                                                                    \
    __tsan_release(const_cast<void *>(static_cast<const void *>(address)))
#define X_TSAN_ACQUIRE(address)                                                                    \
    __tsan_acquire(const_cast<void *>(static_cast<const void *>(address)))
#define X_TSAN_IGNORE_READS_BEGIN() AnnotateIgnoreReadsBegin(__FILE__, __LINE__)
#define X_TSAN_IGNORE_READS_END() AnnotateIgnoreReadsEnd(__FILE__, __LINE__)
#else
#define X_TSAN_RELEASE(address) static_cast<void>(0)
#define X_TSAN_ACQUIRE(address) static_cast<void>(0)
#define X_TSAN_IGNORE_READS_BEGIN() static_cast<void>(0)
#define X_TSAN_IGNORE_READS_END() static_cast<void>(0)
#endif
