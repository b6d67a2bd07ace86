#pragma once

#include <QDateTime>
#include <QObject>
#include <QTime>
#include <QVariantList>

/*
 * One period of a flow: the time of day it starts and the one it ends (an end before the start
 * runs past midnight into the next day), and the days it repeats on: entry 0 is Sunday up to 6
 * Saturday, later entries continue into the following week (7 is the next Sunday). A list without
 * a true entry makes a one-off period, anchored at its reference time: the local date-time at
 * which it was last set through its flow.
 *
 * The setters signal only on a change; the reference time has no signal and is not shown to QML.
 * Writing a period directly changes the period and nothing else: edits that are to be saved and
 * scheduled go through its flow (LvFlowInfo). Made and edited on the main thread.
 */
class TimePeriod : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QTime startTime READ startTime WRITE setStartTime NOTIFY startTimeChanged)
    Q_PROPERTY(QTime endTime READ endTime WRITE setEndTime NOTIFY endTimeChanged)
    Q_PROPERTY(QVariantList repeatDays READ repeatDays WRITE setRepeatDays NOTIFY repeatDaysChanged)

public:
    explicit TimePeriod(QObject *parent = nullptr);
    ~TimePeriod() override;

    QTime startTime() const { return m_startTime; }
    void setStartTime(const QTime &time);
    QTime endTime() const { return m_endTime; }
    void setEndTime(const QTime &time);
    QVariantList repeatDays() const { return m_repeatDays; }
    // Compares size, then the entries one by one (QVariant equality).
    void setRepeatDays(const QVariantList &days);
    // Invalid until set.
    QDateTime referenceTime() const { return m_referenceTime; }
    void setReferenceTime(const QDateTime &time);

    // Whether some entry of the repeat list is true; false makes a one-off period.
    bool isRepeating() const;

Q_SIGNALS:
    void startTimeChanged();
    void endTimeChanged();
    void repeatDaysChanged();

private:
    Q_DISABLE_COPY_MOVE(TimePeriod)

    QTime m_startTime;
    QTime m_endTime;
    QVariantList m_repeatDays;
    QDateTime m_referenceTime;
};
