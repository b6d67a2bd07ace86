#pragma once

#include "xtsan.h"

#include <QMutex>

#include <cstddef>
#include <new>

// Gives T a class-level operator new/delete backed by one fixed pool of N slots per
// instantiation. Freed slots are reused last-in first-out; an empty pool falls back to the heap.
// The pool is never destroyed: objects freed during static destruction still find it.
// ThreadSanitizer builds take every object from the heap, so the sanitizer follows each object
// from its own allocation instead of a slot's earlier lives.
template <typename T, int N>
class XEnablePooledAllocation
{
public:
    static void *operator new(std::size_t size)
    {
#ifdef X_TSAN_ENABLED
        return ::operator new(size);
#else
        if (size != sizeof(T))
            return ::operator new(size);
        Pool &p = pool();
        {
            QMutexLocker lock(&p.mutex);
            if (p.freeCount > 0)
                return p.freeSlots[--p.freeCount];
        }
        return ::operator new(size);
#endif
    }

    static void operator delete(void *address, std::size_t size)
    {
#ifdef X_TSAN_ENABLED
        ::operator delete(address, size);
#else
        if (!address)
            return;
        Pool &p = pool();
        const auto *byte = static_cast<const unsigned char *>(address);
        if (size == sizeof(T) && byte >= p.storage && byte < p.storage + sizeof(p.storage)) {
            QMutexLocker lock(&p.mutex);
            p.freeSlots[p.freeCount++] = address;
            return;
        }
        ::operator delete(address);
#endif
    }

private:
    struct Pool
    {
        Pool()
        {
            for (int i = N - 1; i >= 0; --i)
                freeSlots[freeCount++] = storage + std::size_t(i) * sizeof(T);
        }
        QMutex mutex;
        alignas(T) unsigned char storage[std::size_t(N) * sizeof(T)];
        void *freeSlots[N];
        int freeCount = 0;
    };

    static Pool &pool()
    {
        static Pool *const instance = new Pool;
        return *instance;
    }
};
