#pragma once

// The one place for differences between the Qt version we build against (6.4) and later ones.

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QtGlobal>

#include <climits>

namespace XCompat {

// QSemaphore::tryAcquire(int, QDeadlineTimer) arrived in Qt 6.6.
inline bool tryAcquire(QSemaphore &semaphore, int permits, QDeadlineTimer deadline)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    return semaphore.tryAcquire(permits, deadline);
#else
    if (deadline.isForever()) {
        semaphore.acquire(permits);
        return true;
    }
    for (;;) {
        const qint64 left = qMax<qint64>(0, deadline.remainingTime());
        if (semaphore.tryAcquire(permits, int(qMin<qint64>(left, INT_MAX))))
            return true;
        if (deadline.hasExpired())
            return false;
    }
#endif
}

} // namespace XCompat
