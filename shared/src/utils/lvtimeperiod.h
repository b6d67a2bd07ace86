#pragma once

#include "lvshared_export.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTime>

#include <memory>

class LvTimePeriodPrivate;

/*
 * A weekly time window for schedule editors: it opens at the start time on each listed day and
 * closes at the end time, on the next day when the end is earlier than the start (the window
 * crosses midnight). Times compare to the millisecond; an invalid time orders before midnight.
 *
 * Threads: the thread it lives on.
 */
class LVSHARED_EXPORT LvTimePeriod : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QTime startTime READ startTime WRITE setStartTime NOTIFY startTimeChanged)
    Q_PROPERTY(QTime endTime READ endTime WRITE setEndTime NOTIFY endTimeChanged)
    Q_PROPERTY(QList<Qt::DayOfWeek> days READ days WRITE setDays NOTIFY daysChanged)

public:
    explicit LvTimePeriod(QObject *parent = nullptr);
    ~LvTimePeriod() override;

    // Invalid at start.
    QTime startTime() const;
    void setStartTime(const QTime &time);
    QTime endTime() const;
    void setEndTime(const QTime &time);
    // In the order given; the same days in another order are a different list.
    QList<Qt::DayOfWeek> days() const;
    void setDays(const QList<Qt::DayOfWeek> &days);

    // Sets all three without comparing, then emits startTimeChanged, endTimeChanged,
    // daysChanged and modified, always all four and in that order.
    Q_INVOKABLE void modify(QTime startTime, QTime endTime, const QList<Qt::DayOfWeek> &days);

    // Inside a window opened today, or in the part after midnight of a crossing window opened
    // yesterday. An invalid moment is outside.
    bool inPeriod(const QDateTime &moment) const;
    // When inPeriod changes next, in the moment's time zone: the open window's end, else the
    // next start on a listed day within a week. Invalid for an invalid moment or no days.
    QDateTime nextCheckTime(const QDateTime &moment) const;

    // {"startTime": "08:30:00", "endTime": ..., "days": ["Monday", ...]}; an invalid time is
    // written as an empty text.
    QJsonObject toJsonObject() const;
    // The JSON form read back ("08:30" is taken too); a day is a name or a number from 1 to 7,
    // anything else becomes 0, which matches no weekday (one out of range with a warning). The
    // caller owns the result through `parent` (or deletes it when there is none).
    static LvTimePeriod *fromJsonObject(const QJsonObject &object, QObject *parent);

Q_SIGNALS:
    void startTimeChanged();
    void endTimeChanged();
    void daysChanged();
    void modified();

private:
    Q_DISABLE_COPY_MOVE(LvTimePeriod)
    std::unique_ptr<LvTimePeriodPrivate> const d;
};
