// Linked into every test program of a ThreadSanitizer build (lv_add_qtest), never elsewhere.
//
// QProcess starts a child with clone(CLONE_VM | CLONE_VFORK): until it execs, the child runs in
// the parent's memory and on the starting thread's thread-local data. GCC 12's ThreadSanitizer
// takes every clone() for a fork and runs its after-fork code in that child, so the child rewrites
// the parent's own ThreadSanitizer state: the process then counts as a child of a multithreaded
// fork ("starting new threads after multi-threaded fork is not supported"), and the starting
// thread's later locks and accesses are no longer seen (reports of accesses inside a locked scope
// with no lock held, races missed). Such a call goes on here as a fork-like clone, in an address
// space of the child's own, which QProcess's child code supports (it is its path where vfork is
// not available) and which ThreadSanitizer handles. Every other clone() is passed on unchanged.

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" __attribute__((visibility("default"))) int clone(
    int (*function)(void *), void *stack, int flags, void *argument, ...)
{
    // The optional arguments are always taken and passed on, as the C library's own entry does.
    va_list optional;
    va_start(optional, argument);
    auto *parentTid = va_arg(optional, pid_t *);
    void *tls = va_arg(optional, void *);
    auto *childTid = va_arg(optional, pid_t *);
    va_end(optional);

    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    // ThreadSanitizer's own clone(), next after the program in the lookup order.
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    constexpr int SharedMemoryChild = CLONE_VM | CLONE_VFORK;
    if ((flags & SharedMemoryChild) == SharedMemoryChild && !(flags & CLONE_THREAD))
        flags &= ~SharedMemoryChild;
    return next(function, stack, flags, argument, parentTid, tls, childTid);
}
