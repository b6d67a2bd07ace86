#include "lvflow.h"

#include "xcompat.h"
#include "xenvironment.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QVariantMap>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

const QString StateKey = QStringLiteral("state");
const QString NotifyKey = QStringLiteral("notify");
const QString ManualFlowKey = QStringLiteral("manualFlow");
const QString FlowListKey = QStringLiteral("flowList");
const QString IdKey = QStringLiteral("id");
const QString NameKey = QStringLiteral("name");
const QString TimesKey = QStringLiteral("times");
const QString StartTimeKey = QStringLiteral("startTime");
const QString EndTimeKey = QStringLiteral("endTime");
const QString RepeatDaysKey = QStringLiteral("repeatDays");
const QString ReferenceTimeKey = QStringLiteral("referenceTime");

QMutex &clockMutex()
{
    static QMutex mutex;
    return mutex;
}

LvFlow::Clock &clockFunction()
{
    static LvFlow::Clock clock;
    return clock;
}

// A stored list; anything else is none. Text is not a list, though QVariant reads it as one
// entry per character.
QVariantList listValue(const QVariant &value)
{
    const int type = value.typeId();
    if (type == QMetaType::QString || type == QMetaType::QByteArray)
        return QVariantList();
    return value.toList();
}

struct Occurrence
{
    QDateTime start;
    QDateTime end;
};

// A period on a day: an end before the start falls on the next day.
Occurrence occurrenceOn(const QDate &day, const TimePeriod *period)
{
    const QTime start = period->startTime();
    const QTime end = period->endTime();
    return {XCompat::localDateTime(day, start),
        XCompat::localDateTime(end < start ? day.addDays(1) : day, end)};
}

} // namespace

LvFlow::LvFlow(LvMonitorModel *model)
    : LvModelModuleInterface(model)
    , m_flowEnabled(XEnvironment::varDeviceChoice(QStringLiteral("using.flow")).toBool())
    , m_emptyFlow(new LvFlowInfo(QString(), QString()))
    , m_nextFlow(m_emptyFlow)
{
    qRegisterMetaType<LvFlowInfo *>();
    qRegisterMetaType<QList<LvFlowInfo *>>();
    qRegisterMetaType<TimePeriod *>();
    qRegisterMetaType<QList<TimePeriod *>>();
}

LvFlow::~LvFlow()
{
    // Views may still read the records in this event-loop turn.
    for (LvFlowInfo *flow : std::as_const(m_modeList))
        flow->deleteLater();
    m_emptyFlow->deleteLater();
}

void LvFlow::setClock(const Clock &clock)
{
    QMutexLocker lock(&clockMutex());
    clockFunction() = clock;
}

QDateTime LvFlow::currentDateTime()
{
    QMutexLocker lock(&clockMutex());
    const Clock &clock = clockFunction();
    return clock ? clock() : QDateTime::currentDateTime();
}

void LvFlow::readSchemaExt(const QByteArray &ext)
{
    Q_UNUSED(ext);
}

void LvFlow::syncAtBeginning() { }

LvSyncTasks *LvFlow::syncPeriodically()
{
    // Nothing of the monitor to read.
    return nullptr;
}

void LvFlow::loadSettings()
{
    if (!m_flowEnabled)
        return;
    m_state = moduleSetting(StateKey, m_state).toBool();
    m_notify = moduleSetting(NotifyKey, m_notify).toBool();
    loadFlow();
    // "" is no flow, even when a damaged entry left a flow with an empty id in the list.
    const QString manualId = moduleSetting(ManualFlowKey, m_emptyFlow->id()).toString();
    if (manualId.isEmpty())
        return;
    const auto found = std::find_if(m_modeList.cbegin(), m_modeList.cend(),
        [&manualId](const LvFlowInfo *flow) { return flow->id() == manualId; });
    if (found != m_modeList.cend())
        repoint(&LvFlow::m_manualFlow, *found, &LvFlow::manualFlowChanged);
}

void LvFlow::applyValues() { }

void LvFlow::saveFlow()
{
    QVariantList flows;
    for (const LvFlowInfo *flow : std::as_const(m_modeList)) {
        QVariantList times;
        const QList<TimePeriod *> periods = flow->flowTimePeriodList();
        for (const TimePeriod *period : periods) {
            times.append(QVariantMap{{StartTimeKey, period->startTime()},
                {EndTimeKey, period->endTime()}, {RepeatDaysKey, period->repeatDays()},
                {ReferenceTimeKey, period->referenceTime()}});
        }
        flows.append(QVariantMap{{IdKey, flow->id()}, {NameKey, flow->name()}, {TimesKey, times}});
    }
    setModuleSetting(FlowListKey, flows);
}

void LvFlow::loadFlow()
{
    repoint(&LvFlow::m_activeFlow, m_emptyFlow, &LvFlow::activeFlowChanged);
    repoint(&LvFlow::m_manualFlow, m_emptyFlow, &LvFlow::manualFlowChanged);
    repoint(&LvFlow::m_nextFlow, m_emptyFlow, &LvFlow::nextFlowChanged);
    const QList<LvFlowInfo *> old = std::exchange(m_modeList, {});
    for (LvFlowInfo *flow : old) {
        disconnect(flow, nullptr, this, nullptr);
        flow->deleteLater();
    }
    m_flowStartTimes.clear();
    m_flowEndTimes.clear();

    const QDateTime loadTime = currentDateTime();
    const QVariantList stored = listValue(moduleSetting(FlowListKey, QVariant()));
    for (const QVariant &entry : stored) {
        const QVariantMap map = entry.toMap();
        auto *flow = new LvFlowInfo(map.value(IdKey).toString(), map.value(NameKey).toString());
        QList<TimePeriod *> periods;
        const QVariantList times = listValue(map.value(TimesKey));
        for (const QVariant &item : times) {
            const QVariantMap values = item.toMap();
            auto *period = new TimePeriod(this);
            period->setStartTime(values.value(StartTimeKey).toTime());
            period->setEndTime(values.value(EndTimeKey).toTime());
            period->setRepeatDays(listValue(values.value(RepeatDaysKey)));
            const auto reference = values.constFind(ReferenceTimeKey);
            period->setReferenceTime(
                reference != values.cend() ? reference->toDateTime() : loadTime);
            periods.append(period);
        }
        flow->setFlowTimePeriodList(periods);
        m_modeList.append(flow);
    }
    // Occurrences only once the whole list stands: a one-off period that ended meanwhile leaves
    // its flow, and the save this brings must write every flow, not those read so far.
    for (LvFlowInfo *flow : std::as_const(m_modeList)) {
        connectFlowInfo(flow);
        updateFlowTimeList(flow);
    }
    Q_EMIT modeListChanged();
}

void LvFlow::connectFlowInfo(LvFlowInfo *flow)
{
    connect(flow, &LvFlowInfo::flowTimePeriodListChanged, this, [this, flow] {
        updateFlowTimeList(flow);
        saveFlow();
    });
    connect(flow, &LvFlowInfo::nameChanged, this, &LvFlow::saveFlow);
}

void LvFlow::repoint(LvFlowInfo *LvFlow::*reference, LvFlowInfo *flow, void (LvFlow::*changed)())
{
    if (this->*reference == flow)
        return;
    this->*reference = flow;
    Q_EMIT(this->*changed)();
}

void LvFlow::updateFlowTimeList(LvFlowInfo *flow)
{
    if (!flow || !m_modeList.contains(flow))
        return;
    const QDateTime now = currentDateTime();
    const QDate today = now.date();
    const int weekDay = today.dayOfWeek() % 7; // Sunday 0 ... Saturday 6

    QList<Occurrence> occurrences;
    QList<int> expired;
    const QList<TimePeriod *> periods = flow->flowTimePeriodList();
    for (int i = 0; i < periods.size(); ++i) {
        const TimePeriod *period = periods.at(i);
        if (period->isRepeating()) {
            const bool overnight = period->endTime() < period->startTime();
            const QVariantList days = period->repeatDays();
            for (int j = 0; j < days.size(); ++j) {
                if (!days.at(j).toBool())
                    continue;
                const QDate day = today.addDays(j - weekDay);
                Occurrence occurrence = occurrenceOn(day, period);
                if (occurrence.start < now && occurrence.end <= now)
                    occurrence = occurrenceOn(day.addDays(7), period);
                occurrences.append(occurrence);
                // The week counts from Sunday: a night that began on the Saturday before and
                // still runs lies a week back.
                if (overnight) {
                    const Occurrence before = occurrenceOn(day.addDays(-7), period);
                    if (before.start <= now && now < before.end)
                        occurrences.append(before);
                }
            }
        } else {
            const QDateTime reference = period->referenceTime();
            Occurrence occurrence = occurrenceOn(reference.date(), period);
            if (occurrence.start <= reference || occurrence.end <= reference)
                occurrence = occurrenceOn(reference.date().addDays(1), period);
            if (occurrence.end < now)
                expired.append(i);
            else
                occurrences.append(occurrence);
        }
    }
    std::stable_sort(occurrences.begin(), occurrences.end(),
        [](const Occurrence &a, const Occurrence &b) { return a.start < b.start; });

    QList<QDateTime> starts;
    QList<QDateTime> ends;
    for (const Occurrence &occurrence : std::as_const(occurrences)) {
        starts.append(occurrence.start);
        ends.append(occurrence.end);
    }
    m_flowStartTimes.insert(flow->id(), starts);
    m_flowEndTimes.insert(flow->id(), ends);

    if (!expired.isEmpty())
        flow->removeFlowTimePeriodList(expired);
}

QList<QDateTime> LvFlow::flowStartTimes(const LvFlowInfo *flow) const
{
    return flow ? m_flowStartTimes.value(flow->id()) : QList<QDateTime>();
}

QList<QDateTime> LvFlow::flowEndTimes(const LvFlowInfo *flow) const
{
    return flow ? m_flowEndTimes.value(flow->id()) : QList<QDateTime>();
}

bool LvFlow::isTimeInRange(const QDateTime &time, const LvFlowInfo *flow) const
{
    const QList<QDateTime> starts = flowStartTimes(flow);
    const QList<QDateTime> ends = flowEndTimes(flow);
    for (qsizetype i = 0; i < starts.size() && i < ends.size(); ++i) {
        if (starts.at(i) <= time && time < ends.at(i))
            return true;
    }
    return false;
}

LvFlowInfo *LvFlow::getFlowAtTime(const QDateTime &time) const
{
    const auto found = std::find_if(m_modeList.cbegin(), m_modeList.cend(),
        [this, &time](const LvFlowInfo *flow) { return isTimeInRange(time, flow); });
    return found != m_modeList.cend() ? *found : nullptr;
}

QDateTime LvFlow::findNextFlowTime(const QDateTime &time, const LvFlowInfo *current) const
{
    QDateTime endCandidate;
    QDateTime startCandidate;
    qint64 bestEnd = std::numeric_limits<qint64>::max();
    qint64 bestStart = std::numeric_limits<qint64>::max();
    for (const LvFlowInfo *flow : m_modeList) {
        const QList<QDateTime> starts = flowStartTimes(flow);
        const QList<QDateTime> ends = flowEndTimes(flow);
        for (qsizetype i = 0; i < starts.size() && i < ends.size(); ++i) {
            if (flow == current) {
                const qint64 distance = time.msecsTo(ends.at(i));
                if (starts.at(i) <= time && time < ends.at(i) && distance < bestEnd) {
                    bestEnd = distance;
                    endCandidate = ends.at(i);
                }
            } else {
                const qint64 distance = time.msecsTo(starts.at(i));
                if (distance >= 0 && distance < bestStart) {
                    bestStart = distance;
                    startCandidate = starts.at(i);
                }
            }
        }
    }
    if (!startCandidate.isValid())
        return endCandidate;
    if (!endCandidate.isValid())
        return startCandidate;
    return startCandidate <= endCandidate ? startCandidate : endCandidate;
}
