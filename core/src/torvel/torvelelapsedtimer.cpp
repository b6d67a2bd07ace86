#include "torvelelapsedtimer.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>

#include <utility>

class TorvelElapsedTimerPrivate
{
public:
    // The real microseconds of the running segment; the kept ones while paused.
    qint64 measureSegment()
    {
        if (segmentClock.isValid())
            segment = segmentClock.nsecsElapsed() / 1000;
        return segment;
    }
    qint64 elapsed() const { return accumulated + qint64(double(segment) * speed); }

    // One lock for the whole state: a reading never mixes the parts of two states (a speed
    // change folds the segment and restarts it in one step).
    mutable QMutex mutex;
    QElapsedTimer segmentClock;
    // Scaled time of the finished segments plus the start offset.
    qint64 accumulated = 0;
    qint64 segment = 0;
    double speed = 1.0;
};

TorvelElapsedTimer::TorvelElapsedTimer(QObject *parent)
    : QObject(parent), d(std::make_unique<TorvelElapsedTimerPrivate>())
{ }

TorvelElapsedTimer::~TorvelElapsedTimer() = default;

double TorvelElapsedTimer::speed() const
{
    QMutexLocker locker(&d->mutex);
    return d->speed;
}

void TorvelElapsedTimer::setSpeed(double speed)
{
    {
        QMutexLocker locker(&d->mutex);
        const double old = std::exchange(d->speed, speed);
        if (qFuzzyCompare(old, speed))
            return;
        d->accumulated += qint64(double(d->measureSegment()) * old);
        if (d->segmentClock.isValid())
            d->segmentClock.start();
        d->segment = 0;
    }
    Q_EMIT speedChanged();
}

void TorvelElapsedTimer::restart(qint64 offset_usecs)
{
    QMutexLocker locker(&d->mutex);
    d->accumulated = offset_usecs;
    d->segment = 0;
    d->segmentClock.start();
}

void TorvelElapsedTimer::invalidate()
{
    QMutexLocker locker(&d->mutex);
    if (!d->segmentClock.isValid())
        return;
    d->measureSegment();
    d->segmentClock.invalidate();
}

bool TorvelElapsedTimer::isValid() const
{
    QMutexLocker locker(&d->mutex);
    return d->segmentClock.isValid();
}

qint64 TorvelElapsedTimer::usecsElapsed()
{
    QMutexLocker locker(&d->mutex);
    d->measureSegment();
    return d->elapsed();
}

qint64 TorvelElapsedTimer::msecsElapsed()
{
    return usecsElapsed() / 1000;
}
