/*
 * Stores the values of one period; the start, end and repeat setters return early on an equal
 * value and otherwise store before signalling, so slots read the new value.
 */
#include "timeperiod.h"

#include <algorithm>

TimePeriod::TimePeriod(QObject *parent) : QObject(parent) { }

TimePeriod::~TimePeriod() = default;

void TimePeriod::setStartTime(const QTime &time)
{
    if (m_startTime == time)
        return;
    m_startTime = time;
    Q_EMIT startTimeChanged();
}

void TimePeriod::setEndTime(const QTime &time)
{
    if (m_endTime == time)
        return;
    m_endTime = time;
    Q_EMIT endTimeChanged();
}

void TimePeriod::setRepeatDays(const QVariantList &days)
{
    if (m_repeatDays == days)
        return;
    m_repeatDays = days;
    Q_EMIT repeatDaysChanged();
}

void TimePeriod::setReferenceTime(const QDateTime &time)
{
    if (m_referenceTime != time)
        m_referenceTime = time;
}

bool TimePeriod::isRepeating() const
{
    // An empty list gives false, as does {false, false}; a non-zero number counts as true through
    // toBool.
    return std::any_of(m_repeatDays.cbegin(), m_repeatDays.cend(),
        [](const QVariant &day) { return day.toBool(); });
}
