#include "lvtimeperiod.h"

#include <QDebug>
#include <QJsonArray>
#include <QMetaEnum>
#include <QVariant>

class LvTimePeriodPrivate
{
public:
    // The end earlier than the start: the window closes on the next day.
    bool crossesMidnight() const { return end < start; }
    bool listed(const QDate &date) const { return days.contains(Qt::DayOfWeek(date.dayOfWeek())); }
    // Inside the part after midnight of a window that opened the day before.
    bool inYesterdaysWindow(const QDateTime &moment) const
    {
        return crossesMidnight() && moment.time() < end && listed(moment.date().addDays(-1));
    }
    // Inside a window that opened on the moment's own day.
    bool inTodaysWindow(const QDateTime &moment) const
    {
        const QTime t = moment.time();
        return listed(moment.date()) && t >= start && (crossesMidnight() || t < end);
    }

    QTime start;
    QTime end;
    QList<Qt::DayOfWeek> days;
};

namespace {

// The moment moved to another day and time, in its own time zone.
QDateTime at(const QDateTime &moment, const QDate &date, const QTime &time)
{
    QDateTime out = moment;
    out.setDate(date);
    out.setTime(time);
    return out;
}

QString timeText(const QTime &time)
{
    return time.isValid() ? time.toString(Qt::TextDate) : QString();
}

// A stored day: a name or a number from Monday 1 to Sunday 7. Anything else is 0, which matches
// no weekday; a number out of that range never becomes a Qt::DayOfWeek (outside the enumeration).
Qt::DayOfWeek dayOf(const QJsonValue &element)
{
    // The conversion rounds a number through a 64-bit cast that a huge one would overflow.
    if (element.isDouble() && !(element.toDouble() > -0.5 && element.toDouble() < 7.5)) {
        qWarning().noquote() << "[LvTimePeriod] day out of range:" << element.toDouble();
        return Qt::DayOfWeek(0);
    }
    QVariant day = element.toVariant();
    if (!day.convert(QMetaType::fromType<Qt::DayOfWeek>()))
        return Qt::DayOfWeek(0);
    const int value = day.toInt();
    if (value < Qt::Monday || value > Qt::Sunday) {
        if (value != 0)
            qWarning().noquote() << "[LvTimePeriod] day out of range:" << value;
        return Qt::DayOfWeek(0);
    }
    return Qt::DayOfWeek(value);
}

} // namespace

LvTimePeriod::LvTimePeriod(QObject *parent)
    : QObject(parent), d(std::make_unique<LvTimePeriodPrivate>())
{ }

LvTimePeriod::~LvTimePeriod() = default;

QTime LvTimePeriod::startTime() const
{
    return d->start;
}

void LvTimePeriod::setStartTime(const QTime &time)
{
    if (time == d->start)
        return;
    d->start = time;
    Q_EMIT startTimeChanged();
}

QTime LvTimePeriod::endTime() const
{
    return d->end;
}

void LvTimePeriod::setEndTime(const QTime &time)
{
    if (time == d->end)
        return;
    d->end = time;
    Q_EMIT endTimeChanged();
}

QList<Qt::DayOfWeek> LvTimePeriod::days() const
{
    return d->days;
}

void LvTimePeriod::setDays(const QList<Qt::DayOfWeek> &days)
{
    if (days == d->days)
        return;
    d->days = days;
    Q_EMIT daysChanged();
}

void LvTimePeriod::modify(QTime startTime, QTime endTime, const QList<Qt::DayOfWeek> &days)
{
    d->start = startTime;
    d->end = endTime;
    d->days = days;
    Q_EMIT startTimeChanged();
    Q_EMIT endTimeChanged();
    Q_EMIT daysChanged();
    Q_EMIT modified();
}

bool LvTimePeriod::inPeriod(const QDateTime &moment) const
{
    if (!moment.isValid() || d->days.isEmpty())
        return false;
    return d->inTodaysWindow(moment) || d->inYesterdaysWindow(moment);
}

QDateTime LvTimePeriod::nextCheckTime(const QDateTime &moment) const
{
    if (!moment.isValid())
        return QDateTime();
    const QDate today = moment.date();
    if (d->inYesterdaysWindow(moment))
        return at(moment, today, d->end);
    if (d->inTodaysWindow(moment))
        return at(moment, d->crossesMidnight() ? today.addDays(1) : today, d->end);
    if (d->listed(today) && moment.time() < d->start)
        return at(moment, today, d->start);
    for (int ahead = 1; ahead <= 7; ++ahead) {
        const QDate day = today.addDays(ahead);
        if (d->listed(day))
            return at(moment, day, d->start);
    }
    return QDateTime();
}

QJsonObject LvTimePeriod::toJsonObject() const
{
    const QMetaEnum names = QMetaEnum::fromType<Qt::DayOfWeek>();
    QJsonArray days;
    for (Qt::DayOfWeek day : std::as_const(d->days))
        days.append(QString::fromLatin1(names.valueToKey(day)));
    return QJsonObject{
        {QStringLiteral("startTime"), timeText(d->start)},
        {QStringLiteral("endTime"), timeText(d->end)},
        {QStringLiteral("days"), days},
    };
}

LvTimePeriod *LvTimePeriod::fromJsonObject(const QJsonObject &object, QObject *parent)
{
    auto *period = new LvTimePeriod(parent);
    period->setStartTime(
        QTime::fromString(object.value(QStringLiteral("startTime")).toString(), Qt::TextDate));
    period->setEndTime(
        QTime::fromString(object.value(QStringLiteral("endTime")).toString(), Qt::TextDate));
    QList<Qt::DayOfWeek> days;
    const QJsonArray elements = object.value(QStringLiteral("days")).toArray();
    for (const QJsonValue &element : elements)
        days.append(dayOf(element));
    period->setDays(days);
    return period;
}
