/*
 * Keeps a list of flows, works out from their weekly and one-off periods which one is in force
 * now, and runs that flow's actions. Edits of periods, switching on and the trigger timer meet in
 * executeSchedule(): it refreshes the occurrences of each flow, activates the flow in force or
 * else the manual one, and posts itself for the next start or end. The flows belong to the main
 * thread; the "LvFlow" thread spaces out the steps and hands the work back through a relay. An
 * empty record stands for no flow and is compared by pointer.
 */
#include "lvflow.h"

#include "lvflowaction.h"
#include "lvmonitormodel.h"
#include "lvplatformnotifications.h"
#include "lvplatformprogram.h"
#include "xcompat.h"
#include "xenvironment.h"
#include "xs.h"

#include <QDebug>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSemaphore>
#include <QThread>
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
const QString TriggerTask = QStringLiteral("triggerSchedule");

// This desktop keeps no application list and never announces one (LvPlatformProgram): waiting
// for it would keep every flow off until the user touched one.
#if defined(Q_OS_LINUX)
constexpr bool AppListAnnounced = false;
#else
constexpr bool AppListAnnounced = true;
#endif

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

LvFlow::Delay &delayFunction()
{
    static LvFlow::Delay delay;
    return delay;
}

void pause(qint64 ms)
{
    LvFlow::Delay delay;
    {
        // Copied under the lock and called outside it, so a long pause does not hold up
        // currentDateTime() on the main thread.
        QMutexLocker lock(&clockMutex());
        delay = delayFunction();
    }
    if (delay)
        delay(ms);
    else
        QThread::msleep(static_cast<unsigned long>(ms));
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
    // Start 22:00 and end 06:00 on 4 March give 4 March 22:00 to 5 March 06:00. An end equal to
    // the start stays on the same day and gives an empty occurrence that no moment falls into.
    const QTime start = period->startTime();
    const QTime end = period->endTime();
    return {XCompat::localDateTime(day, start),
        XCompat::localDateTime(end < start ? day.addDays(1) : day, end)};
}

} // namespace

// Hands work from the "LvFlow" thread to the module on the main thread, where the flows, the
// registry and the actions live. The module cuts it when it goes, so a late task reaches nothing.
class LvFlowRelay
{
public:
    explicit LvFlowRelay(LvFlow *flow) : m_flow(flow) { }

    // Taking the lock waits for a run() that is just posting, so no call is posted to the module
    // once this returns.
    void cut()
    {
        QMutexLocker lock(&m_mutex);
        m_flow = nullptr;
    }

    // Runs the work on the module's thread and waits until it ran, or was dropped because the
    // module went first.
    void run(const std::function<void(LvFlow *)> &work)
    {
        // Must not be called on the module's own thread: the call is queued there, and waiting for
        // it would block the very event loop that has to run it.
        auto done = std::make_shared<QSemaphore>();
        {
            QMutexLocker lock(&m_mutex);
            if (!m_flow)
                return;
            // The call holds the last reference: run or dropped with the module, it releases.
            const std::shared_ptr<void> release(nullptr, [done](void *) { done->release(); });
            QMetaObject::invokeMethod(
                m_flow,
                [this, flow = m_flow, work, release] {
                    // Qt's queue hands the copies made under the lock over inside Qt, unseen by
                    // ThreadSanitizer; taking the lock once orders them for it too.
                    m_mutex.lock();
                    m_mutex.unlock();
                    work(flow);
                },
                Qt::QueuedConnection);
        }
        done->acquire();
    }

private:
    QMutex m_mutex;
    LvFlow *m_flow;
};

LvFlow::LvFlow(LvMonitorModel *model)
    : LvModelModuleInterface(model)
    , m_flowEnabled(XEnvironment::varDeviceChoice(QStringLiteral("using.flow")).toBool())
    , m_emptyFlow(new LvFlowInfo(QString(), QString()))
    , m_nextFlow(m_emptyFlow)
    , m_defaultFlowNames{QStringLiteral("Focus Max"), QStringLiteral("Work"),
          QStringLiteral("True Color"), QStringLiteral("Game"), QStringLiteral("Movie")}
    , m_dispatch(QSharedPointer<XDispatch>::create(QStringLiteral("LvFlow")))
    , m_relay(std::make_shared<LvFlowRelay>(this))
{
    qRegisterMetaType<LvFlowInfo *>();
    qRegisterMetaType<QList<LvFlowInfo *>>();
    qRegisterMetaType<TimePeriod *>();
    qRegisterMetaType<QList<TimePeriod *>>();
}

LvFlow::~LvFlow()
{
    // A task running on the "LvFlow" thread finds the relay cut; the queued ones go unrun.
    m_relay->cut();
    m_dispatch.reset();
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

void LvFlow::setDelay(const Delay &delay)
{
    QMutexLocker lock(&clockMutex());
    delayFunction() = delay;
}

// The clock is called with the lock held, so a replacement must not call setClock(), setDelay() or
// this method itself: the mutex is not recursive and the call would hang.
QDateTime LvFlow::currentDateTime()
{
    QMutexLocker lock(&clockMutex());
    const Clock &clock = clockFunction();
    return clock ? clock() : QDateTime::currentDateTime();
}

void LvFlow::readSchemaExt(const QByteArray &ext)
{
    if (!m_flowEnabled)
        return;
    // The order of this list is the order in which executeFlow() runs the actions of a flow, so
    // entries are only taken out below, not rearranged.
    m_actions = {LvActionInterface::Flow, LvActionInterface::Brightness,
        LvActionInterface::LXSetting, LvActionInterface::LXPlus, LvActionInterface::LowBlueLight,
        LvActionInterface::Volume, LvActionInterface::EcoPrivacy,
        LvActionInterface::NightProtection, LvActionInterface::BackLight};
    if (!loadVCPFunctionOnOffByCategory(ext, QStringLiteral("BackLightEnable")))
        m_actions.removeOne(LvActionInterface::BackLight);
    QString lxType;
    loadVCPFunctionStringByCategory(ext, QStringLiteral("LX Type"), lxType);
    if (lxType == QLatin1String("LX")) {
        m_actions.removeOne(LvActionInterface::LXPlus);
    } else {
        m_actions.removeOne(LvActionInterface::LXSetting);
        if (lxType != QLatin1String("VO"))
            m_actions.removeOne(LvActionInterface::LXPlus);
    }
    if (!loadVCPFunctionOnOffByCategory(ext, QStringLiteral("EcoPrivacy")))
        m_actions.removeOne(LvActionInterface::EcoPrivacy);
}

void LvFlow::syncAtBeginning()
{
    if (!m_flowEnabled)
        return;
    // The schedule belongs to the main thread.
    XDispatch::runInContext(this, [this] {
        if (!AppListAnnounced || LvPlatformProgram::instance()->isAppListInitialized()) {
            initialFlow();
            return;
        }
        connect(LvPlatformNotifications::instance(), &LvPlatformNotifications::appListInitialized,
            this, &LvFlow::initialFlow, Qt::UniqueConnection);
    });
}

LvSyncTasks *LvFlow::syncPeriodically()
{
    if (m_flowEnabled && m_state && monitorModel()->isFirstTimeConnected())
        fireFlowEvent(LvDataCollection::SOURCE_FIRST_LAUNCH);
    // Nothing of the monitor to read.
    return nullptr;
}

// The order matters: loadFlow() clears the manual flow and builds the list that the stored id is
// looked up in. An id that matches no flow leaves the manual flow empty. The default flows are
// added whenever the list comes out empty, so a user who removed every flow finds them again at
// the next load.
void LvFlow::loadSettings()
{
    if (!m_flowEnabled)
        return;
    m_state = moduleSetting(StateKey, m_state.load()).toBool();
    m_notify = moduleSetting(NotifyKey, m_notify).toBool();
    // The active, manual and next flow go to the empty record first.
    loadFlow();
    // "" is no flow, even when a damaged entry left a flow with an empty id in the list.
    const QString manualId = moduleSetting(ManualFlowKey, m_emptyFlow->id()).toString();
    if (LvFlowInfo *manual = manualId.isEmpty() ? nullptr : getFlow(manualId))
        repoint(&LvFlow::m_manualFlow, manual, &LvFlow::manualFlowChanged);
    if (m_modeList.isEmpty()) {
        for (const QString &name : m_defaultFlowNames)
            appendFlowName(name);
    }
}

void LvFlow::applyValues()
{
    if (!m_flowEnabled)
        return;
    Q_EMIT stateChanged();
    fireFlowEvent(LvDataCollection::SOURCE_RESTORE);
}

void LvFlow::fireFlowEvent(LvDataCollection::TriggerSource source)
{
    fireOnOffEvent(LvDataCollection::ACT_FLOW, m_state, source);
}

void LvFlow::setState(bool state)
{
    if (m_state == state)
        return;
    m_state = state;
    updateActionsActive();
    // The schedule can go on moving the active flow while the module is off, only without running
    // actions. Going through the empty record first keeps setActiveFlow() from returning early
    // because the flow in force is active already.
    if (state) {
        // The flow in force is carried out afresh.
        setActiveFlow(m_emptyFlow);
        executeSchedule();
    }
    setModuleSetting(StateKey, state);
    Q_EMIT stateChanged();
    fireFlowEvent(LvDataCollection::SOURCE_USER);
}

void LvFlow::setNotify(bool notify)
{
    if (m_notify == notify)
        return;
    m_notify = notify;
    setModuleSetting(NotifyKey, notify);
    Q_EMIT notifyChanged();
}

void LvFlow::setInitialNotify(bool initialNotify)
{
    if (m_initialNotify == initialNotify)
        return;
    m_initialNotify = initialNotify;
    Q_EMIT initialNotifyChanged();
}

// Only remembers the choice and stores its id; the flow takes effect through executeManualFlow()
// or when executeSchedule() finds nothing in force. Ignored while the module is off.
void LvFlow::setManualFlow(LvFlowInfo *flow)
{
    if (!m_state || !flow)
        return;
    m_manualFlow = flow;
    setModuleSetting(ManualFlowKey, flow->id());
    qInfo().noquote().nospace() << "[LvFlow] manual flow: " << flow->name();
    Q_EMIT manualFlowChanged();
}

void LvFlow::setActivateAppPathList(const QStringList &paths)
{
    m_activateAppPathList = paths;
    activeApplication();
    Q_EMIT activateAppPathListChanged();
}

void LvFlow::appendFlowName(const QString &name)
{
    const bool inUse = std::any_of(m_modeList.cbegin(), m_modeList.cend(),
        [&name](const LvFlowInfo *flow) { return flow->name() == name; });
    if (inUse)
        return;
    auto *flow = new LvFlowInfo(XS::makeUuid(), name);
    m_modeList.append(flow);
    connectFlowInfo(flow);
    saveFlow();
    Q_EMIT modeListChanged();
}

// Takes the flow out in steps that depend on their order. It leaves the list first, so the
// schedule cannot choose it again, and the manual flow is reset before executeSchedule(), which
// would otherwise fall back to the removed one. With an empty list executeSchedule() returns at
// once; forget() then moves the pointers that are left. The record itself is deleted later, since
// views may still refer to it.
void LvFlow::removeFlow(const QString &id)
{
    LvFlowInfo *flow = getFlow(id);
    if (!flow)
        return;
    m_modeList.removeOne(flow);
    disconnect(flow, nullptr, this, nullptr);
    // The occurrences are kept by id. A stored list may hold two flows with the same id, and the
    // one that stays still needs the entry.
    if (!getFlow(id)) {
        m_flowStartTimes.remove(id);
        m_flowEndTimes.remove(id);
    }
    // The modules are noted down before the first one is told, so no action is read after its
    // module had the chance to drop it.
    QList<QPointer<LvModelModuleInterface>> modules;
    const QList<LvFlowAction *> actions = monitorModel()->flowActions(id);
    for (const LvFlowAction *action : actions)
        modules.append(action->module());
    for (const QPointer<LvModelModuleInterface> &module : std::as_const(modules)) {
        if (module)
            module->unregisterFlowAction(id);
    }
    saveFlow();
    qInfo().noquote().nospace() << "[LvFlow] remove flow name: " << flow->name() << " id: " << id;
    if (flow == m_manualFlow)
        setManualFlow(m_emptyFlow);
    if (flow == m_activeFlow)
        executeSchedule();
    forget(flow);
    flow->deleteLater();
    Q_EMIT modeListChanged();
}

void LvFlow::replaceFlow(const QString &id, const QString &changeName)
{
    LvFlowInfo *flow = getFlow(id);
    if (!flow)
        return;
    // A new name saves the list through nameChanged.
    flow->setName(changeName);
    Q_EMIT modeListChanged();
}

// The clearing holds only until the next executeSchedule(): if the period still runs then, its
// flow becomes active again. When the active flow is not the one the time calls for, such as a
// manual one, the schedule decides afresh.
void LvFlow::clearActiveFlow()
{
    setManualFlow(m_emptyFlow);
    if (getFlowAtTime(currentDateTime()) == m_activeFlow)
        setActiveFlow(m_emptyFlow);
    else
        executeSchedule();
}

void LvFlow::executeManualFlow()
{
    setActiveFlow(m_manualFlow ? m_manualFlow : m_emptyFlow);
}

void LvFlow::initialFlow()
{
    if (!m_state)
        return;
    executeSchedule();
    // The notice is raised once in the life of the module, and only if the schedule has left a
    // real flow active. m_initialNotifyRaised stays set after the notice is dismissed, so a later
    // call does not raise it again.
    if (m_notify && m_state && m_activeFlow && m_activeFlow != m_emptyFlow && !m_initialNotify
        && !m_initialNotifyRaised) {
        m_initialNotifyRaised = true;
        setInitialNotify(true);
    }
}

// Sets the flow for this moment and posts itself for the next one at which something can change.
// At 08:15, with a flow running from 08:00 to 08:30 and another starting at 09:00, the delay is
// 900000 ms; at 08:30 nothing is in force, the manual or empty flow takes over and the next
// trigger is 09:00.
void LvFlow::executeSchedule()
{
    if (m_modeList.isEmpty())
        return;
    {
        // Every flow afresh: one that another flow shadowed would keep stale occurrences.
        const QScopedValueRollback recomputing(m_recomputing, true);
        // While the flag is set, the signal a flow sends when its expired periods go still updates
        // and saves that flow, but does not start this method again from within the loop.
        const QList<LvFlowInfo *> flows = m_modeList;
        for (LvFlowInfo *flow : flows)
            updateFlowTimeList(flow);
    }
    const QDateTime now = currentDateTime();
    LvFlowInfo *inForce = getFlowAtTime(now);
    if (inForce)
        setActiveFlow(inForce);
    const QDateTime next = findNextFlowTime(now, inForce);
    qInfo().noquote().nospace() << "[LvFlow] next triggerTime: " << next;
    updateNextFlow(next);
    if (next.isValid()) {
        // Measured on the flows' clock, which need not be the system's.
        m_dispatch->postUniqueLater(nullptr, TriggerTask, qMax<qint64>(0, now.msecsTo(next)),
            [relay = m_relay] { relay->run([](LvFlow *flow) { flow->executeSchedule(); }); });
    }
    if (!inForce)
        setActiveFlow(m_manualFlow ? m_manualFlow : m_emptyFlow);
}

// The next flow is the one in force at the given time, or the manual or empty one if there is
// none. For a flow that ends at 08:30 with nothing after it, 08:30 itself is already outside, so
// the fallback is announced.
void LvFlow::updateNextFlow(const QDateTime &time)
{
    LvFlowInfo *next = m_manualFlow ? m_manualFlow : m_emptyFlow;
    if (time.isValid()) {
        if (LvFlowInfo *inForce = getFlowAtTime(time))
            next = inForce;
        if (next == m_nextFlow)
            return;
    }
    m_nextFlow = next;
    qInfo().noquote().nospace() << "[LvFlow] next flow: " << next->name();
    Q_EMIT nextFlowChanged();
}

void LvFlow::setActiveFlow(LvFlowInfo *flow)
{
    if (!flow || flow == m_activeFlow)
        return;
    m_activeFlow = flow;
    executeFlow(flow);
    qInfo().noquote().nospace() << "[LvFlow] active flow: " << flow->name()
                                << " id: " << flow->id();
    Q_EMIT activeFlowChanged();
}

void LvFlow::executeFlow(const LvFlowInfo *flow)
{
    if (!flow || !m_state)
        return;
    QList<LvFlowAction *> actions = monitorModel()->flowActions(flow->id());
    // A title this monitor does not offer counts as -1: first.
    std::stable_sort(
        actions.begin(), actions.end(), [this](const LvFlowAction *a, const LvFlowAction *b) {
            return m_actions.indexOf(a->title()) < m_actions.indexOf(b->title());
        });
    // One task per action, so the pause between two steps happens on the "LvFlow" thread and
    // leaves the main thread free. run() waits for the trigger, so the pause counts from the end
    // of the previous step.
    for (qsizetype i = 0; i < actions.size(); ++i) {
        // The registry may let the action go between two steps: it is then skipped.
        m_dispatch->post(nullptr, QString(),
            [relay = m_relay, action = QPointer<LvFlowAction>(actions.at(i)), first = i == 0] {
                if (!first)
                    pause(StepMs);
                relay->run([action](LvFlow *) {
                    if (action)
                        action->trigger();
                });
            });
    }
}

void LvFlow::activeApplication()
{
    if (!m_state)
        return;
    for (const QString &path : std::as_const(m_activateAppPathList)) {
        // The inner lambda may hold the path by reference: run() returns only after the work ran
        // or was dropped, and the outer lambda keeps the string until then.
        m_dispatch->post(nullptr, QString(), [relay = m_relay, path] {
            relay->run([&path](LvFlow *) {
                qInfo().noquote().nospace() << "[LvFlow] active app path: " << path;
                // Only ever handed to the platform, never to a shell.
                if (!LvPlatformProgram::instance()->openApplication(path))
                    qWarning().noquote().nospace() << "[LvFlow] fail active app path: " << path;
            });
            pause(StepMs);
        });
    }
}

void LvFlow::updateActionsActive()
{
    const QList<LvFlowAction *> actions = monitorModel()->flowActions();
    for (LvFlowAction *action : actions)
        action->setActive(m_state);
}

LvFlowInfo *LvFlow::getFlow(const QString &id) const
{
    const auto found = std::find_if(m_modeList.cbegin(), m_modeList.cend(),
        [&id](const LvFlowInfo *flow) { return flow->id() == id; });
    return found != m_modeList.cend() ? *found : nullptr;
}

void LvFlow::forget(LvFlowInfo *flow)
{
    if (m_activeFlow == flow)
        setActiveFlow(m_emptyFlow);
    if (m_manualFlow == flow)
        repoint(&LvFlow::m_manualFlow, m_emptyFlow, &LvFlow::manualFlowChanged);
    if (m_nextFlow == flow)
        repoint(&LvFlow::m_nextFlow, m_emptyFlow, &LvFlow::nextFlowChanged);
}

// Writes the whole list at every change. The reference time goes with each period, because the
// occurrence of a one-off is worked out from it: without it a restart could move the period to a
// new day.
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
    // The pointers move away before the old records are let go, and through repoint() so that no
    // actions run while loading. Disconnecting keeps the old records from setting off a save or a
    // schedule through a late signal.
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
    if (stored.size() > MaxFlows) {
        qWarning().noquote().nospace() << "[LvFlow] stored flows beyond " << MaxFlows
                                       << " dropped: " << stored.size() - MaxFlows;
    }
    // Counts across all flows, not per flow. At the limit the remaining periods of this flow are
    // dropped, and flows that follow are still loaded, only without periods.
    qsizetype periodCount = 0;
    for (const QVariant &entry : stored.first(qMin(stored.size(), MaxFlows))) {
        const QVariantMap map = entry.toMap();
        auto *flow = new LvFlowInfo(map.value(IdKey).toString(), map.value(NameKey).toString());
        QList<TimePeriod *> periods;
        const QVariantList times = listValue(map.value(TimesKey));
        for (const QVariant &item : times) {
            if (periodCount == MaxPeriods) {
                qWarning().noquote().nospace() << "[LvFlow] stored periods beyond " << MaxPeriods
                                               << " dropped from: " << flow->name();
                break;
            }
            const QVariantMap values = item.toMap();
            const QVariantList repeatDays = listValue(values.value(RepeatDaysKey));
            if (repeatDays.size() > MaxRepeatDays) {
                qWarning().noquote().nospace()
                    << "[LvFlow] stored period with " << repeatDays.size()
                    << " repeat days dropped from: " << flow->name();
                continue;
            }
            ++periodCount;
            auto *period = new TimePeriod(this);
            period->setStartTime(values.value(StartTimeKey).toTime());
            period->setEndTime(values.value(EndTimeKey).toTime());
            period->setRepeatDays(repeatDays);
            const auto reference = values.constFind(ReferenceTimeKey);
            period->setReferenceTime(
                reference != values.cend() ? reference->toDateTime() : loadTime);
            periods.append(period);
        }
        flow->setFlowTimePeriodList(periods);
        m_modeList.append(flow);
    }
    // Occurrences only once the whole list stands: a one-off period that ended meanwhile leaves
    // its flow, and the save this brings must write every flow, not those read so far. The
    // schedule runs when the module is started, not while it loads.
    const QScopedValueRollback recomputing(m_recomputing, true);
    for (LvFlowInfo *flow : std::as_const(m_modeList)) {
        connectFlowInfo(flow);
        updateFlowTimeList(flow);
    }
    // A first start, empty before and after, announces only the default flows.
    if (!old.isEmpty() || !m_modeList.isEmpty())
        Q_EMIT modeListChanged();
}

// The occurrences are updated first because executeSchedule() and getFlowAtTime() read them. With
// the module as the context, disconnect(flow, nullptr, this, nullptr) removes the lambda too. A
// new name is only saved: it does not affect the schedule.
void LvFlow::connectFlowInfo(LvFlowInfo *flow)
{
    connect(flow, &LvFlowInfo::flowTimePeriodListChanged, this, [this, flow] {
        updateFlowTimeList(flow);
        saveFlow();
        if (!m_recomputing)
            executeSchedule();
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

// Turns the periods of a flow into dated occurrences around now, as two lists that belong together
// by index. A flow that is not in the list is ignored, so a removed one leaves no entry behind.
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
                // Entry j counts from the Sunday that began this week. On Monday 4 March 2024
                // weekDay is 1: index 5 gives 8 March, index 0 gives 3 March, which moves on to 10
                // March once its period is over, and index 7 gives 10 March directly.
                const QDate day = today.addDays(j - weekDay);
                Occurrence occurrence = occurrenceOn(day, period);
                if (occurrence.start < now && occurrence.end <= now)
                    occurrence = occurrenceOn(day.addDays(7), period);
                occurrences.append(occurrence);
                // The week counts from Sunday: a night that began on the Saturday before and
                // still runs lies a week back.
                if (overnight) {
                    // On Sunday 10 March at 01:00 index 6 means 16 March; a week back, the night
                    // from Saturday 9 March 22:00 to 06:00 still runs and is added.
                    const Occurrence before = occurrenceOn(day.addDays(-7), period);
                    if (before.start <= now && now < before.end)
                        occurrences.append(before);
                }
            }
        } else {
            // A one-off runs once, at the first start after the reference time. Entered on 4 March
            // at 08:15, 20:00 means the same evening, while 08:00 has passed and means 5 March.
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

    // Last, because the removal signals and connectFlowInfo() then has this method called again;
    // the nested pass writes the lists anew and this one must not overwrite them. The nesting ends
    // because the expired periods are gone by then.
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

// The start belongs to the period and the end does not: 08:00 to 08:30 contains 08:00 but not
// 08:30, so a flow that follows at 08:30 takes over without overlap.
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

// Where periods of several flows overlap, the flow that comes first in the list wins.
LvFlowInfo *LvFlow::getFlowAtTime(const QDateTime &time) const
{
    const auto found = std::find_if(m_modeList.cbegin(), m_modeList.cend(),
        [this, &time](const LvFlowInfo *flow) { return isTimeInRange(time, flow); });
    return found != m_modeList.cend() ? *found : nullptr;
}

// Finds the next moment at which the flow in force can change: the nearest end of a running
// occurrence of the current flow, or the nearest start of another flow, whichever is earlier. At
// 08:15, with the current flow ending at 08:30, another start at 08:20 gives 08:20 and one at
// 09:00 gives 08:30. Without a current flow only starts count, and the result is invalid if there
// is neither.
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
