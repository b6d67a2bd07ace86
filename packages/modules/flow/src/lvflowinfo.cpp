/*
 * Applies edits to a flow's name and periods, storing the new data before signalling so that a
 * slot reading the flow back sees the finished edit. Appending and replacing fill a period through
 * its own setters and stamp it, then send one signal for the whole flow.
 */
#include "lvflowinfo.h"

#include "lvflow.h"
#include "xs.h"

#include <QDebug>

#include <algorithm>
#include <functional>

LvFlowInfo::LvFlowInfo(const QString &id, const QString &name) : m_id(id), m_name(name) { }

LvFlowInfo::LvFlowInfo(const LvFlowInfo &other)
    : QObject(nullptr), m_id(other.m_id), m_name(other.m_name)
{ }

LvFlowInfo::~LvFlowInfo() = default;

LvFlowInfo *LvFlowInfo::makeNew(const QString &name)
{
    return new LvFlowInfo(XS::makeUuid(), name);
}

bool LvFlowInfo::operator==(const LvFlowInfo &other) const
{
    return m_id == other.m_id && m_name == other.m_name;
}

void LvFlowInfo::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
}

void LvFlowInfo::setFlowTimePeriodList(const QList<TimePeriod *> &periods)
{
    if (m_periods == periods)
        return;
    m_periods = periods;
    Q_EMIT flowTimePeriodListChanged();
}

void LvFlowInfo::appendFlowTimePeriodList(
    const QTime &startTime, const QTime &endTime, const QVariantList &repeatDays)
{
    auto *period = new TimePeriod(this);
    period->setStartTime(startTime);
    period->setEndTime(endTime);
    period->setRepeatDays(repeatDays);
    period->setReferenceTime(LvFlow::currentDateTime());
    m_periods.append(period);
    Q_EMIT flowTimePeriodListChanged();
}

void LvFlowInfo::replaceFlowTimePeriodList(TimePeriod *currentTimePeriod, const QTime &startTime,
    const QTime &endTime, const QVariantList &repeatDays)
{
    // The check compares pointers only, so a period that has left the list is refused without
    // being dereferenced.
    if (!currentTimePeriod || !m_periods.contains(currentTimePeriod)) {
        qWarning().noquote() << "[LvFlowInfo] replace a period not in flow:" << m_name;
        return;
    }
    currentTimePeriod->setStartTime(startTime);
    currentTimePeriod->setEndTime(endTime);
    currentTimePeriod->setRepeatDays(repeatDays);
    currentTimePeriod->setReferenceTime(LvFlow::currentDateTime());
    // The list still holds the same pointers, so setFlowTimePeriodList would see no change; the
    // signal is sent directly.
    Q_EMIT flowTimePeriodListChanged();
}

void LvFlowInfo::removeFlowTimePeriodList(int index)
{
    if (index < 0 || index >= m_periods.size())
        return;
    // Deletion waits for the event loop, so the pointer stays valid while slots handle the signal
    // below.
    m_periods.takeAt(index)->deleteLater();
    Q_EMIT flowTimePeriodListChanged();
}

void LvFlowInfo::removeFlowTimePeriodList(const QList<int> &indexes)
{
    QList<int> descending = indexes;
    // Sorting puts repeats side by side, as std::unique needs: {1, 3, 1} becomes {3, 1, 1}, then
    // {3, 1}. From periods A B C D this takes D, then B; going upwards, removing B first would
    // leave index 3 out of range and D in place.
    std::sort(descending.begin(), descending.end(), std::greater<int>());
    descending.resize(std::unique(descending.begin(), descending.end()) - descending.begin());
    bool removed = false;
    for (int index : std::as_const(descending)) {
        if (index < 0 || index >= m_periods.size())
            continue;
        m_periods.removeAt(index);
        removed = true;
    }
    if (removed)
        Q_EMIT flowTimePeriodListChanged();
}
