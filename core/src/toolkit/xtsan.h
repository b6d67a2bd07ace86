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

#ifdef X_TSAN_ENABLED
#include <sanitizer/tsan_interface.h>
#define X_TSAN_RELEASE(address)                                                                    \
    __tsan_release(const_cast<void *>(static_cast<const void *>(address)))
#define X_TSAN_ACQUIRE(address)                                                                    \
    __tsan_acquire(const_cast<void *>(static_cast<const void *>(address)))
#else
#define X_TSAN_RELEASE(address) static_cast<void>(0)
#define X_TSAN_ACQUIRE(address) static_cast<void>(0)
#endif
