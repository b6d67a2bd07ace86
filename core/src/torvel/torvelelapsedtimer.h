#pragma once

#include "torvel_export.h"

#include <QObject>

#include <memory>

class TorvelElapsedTimerPrivate;

/*
 * A clock in microseconds that starts from an offset, can be paused and runs at an adjustable
 * speed (2: twice as fast as real time, 0: frozen). A speed change keeps the elapsed value
 * where it is and only changes how fast it grows from there.
 *
 * Paused after construction and after invalidate(); restart() (with the current value to go
 * on from there) makes it run. Any thread: one thread may read while another restarts it or
 * changes its speed; each reading is consistent with one state of the clock.
 */
class TORVEL_EXPORT TorvelElapsedTimer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY speedChanged)

public:
    explicit TorvelElapsedTimer(QObject *parent = nullptr);
    ~TorvelElapsedTimer() override;

    virtual double speed() const;
    // An equal speed (compared fuzzily) changes nothing and emits nothing.
    virtual void setSpeed(double speed);
    // The elapsed value becomes the offset and the clock runs.
    Q_INVOKABLE virtual void restart(qint64 offset_usecs = 0);
    // Pauses the clock, keeping the elapsed value.
    Q_INVOKABLE virtual void invalidate();
    // Whether the clock runs.
    Q_INVOKABLE virtual bool isValid() const;
    Q_INVOKABLE virtual qint64 usecsElapsed();
    // usecsElapsed() / 1000, truncated towards zero.
    Q_INVOKABLE qint64 msecsElapsed();

Q_SIGNALS:
    void speedChanged();

private:
    Q_DISABLE_COPY_MOVE(TorvelElapsedTimer)
    std::unique_ptr<TorvelElapsedTimerPrivate> const d;
};
