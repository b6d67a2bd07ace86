#pragma once

#include "lvactioninterface.h"
#include "lvflowinfo.h"
#include "lvmodelmoduleinterface.h"
#include "xdispatch.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class LvFlowRelay;
class LvMonitorModel;
class LvSyncTasks;

/*
 * The flows of one monitor: named scenarios, each in force during its periods of the week and
 * carried out through the flow actions other modules register under its id. The module keeps the
 * list of flows (its order is also the precedence of overlapping flows), stores it under the
 * module settings "Flow/..." of the monitor, works out the occurrences of each flow, the flow in
 * force and the next change time, and makes a flow active: by schedule (one timed task
 * "triggerSchedule" at the next change time, no polling) or by hand (the manual flow, which is
 * also the fallback outside every occurrence).
 *
 * Settings: "state" (bool, default false), "notify" (bool, default true), "manualFlow" (the id
 * of the flow chosen by hand, "" for none) and "flowList": one map per flow {"id", "name",
 * "times"}, "times" one map per period {"startTime": QTime, "endTime": QTime, "repeatDays": list,
 * "referenceTime": QDateTime}, stored as typed values. Loading also takes these values as ISO 8601
 * text, as a settings restore from a backup brings them. An empty stored list brings the five
 * default flows back.
 *
 * Occurrences are kept per flow id, and only for flows in the list: a flow's entries go when it
 * leaves the list. Every run of the schedule computes every flow's occurrences afresh. "Now" of
 * every routine is currentDateTime(), the clock seam.
 *
 * Threads: the flow list, the occurrences and the active, manual and next flow belong to the
 * main thread. The module's queue "LvFlow" (a thread of its own) paces a flow's actions and the
 * applications to open 500 ms apart (the delay seam) and holds the pending trigger; what they do
 * to the module, the actions and the registry they hand back to the main thread, and a task
 * whose action or module is gone by then skips it. syncAtBeginning, syncPeriodically and
 * applyValues come on the monitor's queue.
 *
 * A record that leaves the list is never handed out again: the active, manual and next flow fall
 * back to the empty record (with their change signals), the record is deleted at a later
 * event-loop turn.
 *
 * Works only where the environment switches "using.flow" on for the platform; otherwise it loads,
 * stores and runs nothing.
 */
class LvFlow : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool flowEnabled READ flowEnabled CONSTANT)
    Q_PROPERTY(bool state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(bool notify READ notify WRITE setNotify NOTIFY notifyChanged)
    Q_PROPERTY(
        bool initialNotify READ initialNotify WRITE setInitialNotify NOTIFY initialNotifyChanged)
    Q_PROPERTY(QList<LvActionInterface::ActionTitle> actions READ actions CONSTANT)
    Q_PROPERTY(QList<LvFlowInfo *> modeList READ modeList NOTIFY modeListChanged)
    Q_PROPERTY(LvFlowInfo *activeFlow READ activeFlow NOTIFY activeFlowChanged)
    Q_PROPERTY(LvFlowInfo *manualFlow READ manualFlow WRITE setManualFlow NOTIFY manualFlowChanged)
    Q_PROPERTY(LvFlowInfo *nextFlow READ nextFlow NOTIFY nextFlowChanged)
    Q_PROPERTY(QStringList activateAppPathList READ activateAppPathList WRITE setActivateAppPathList
            NOTIFY activateAppPathListChanged)

public:
    using Clock = std::function<QDateTime()>;
    using Delay = std::function<void(qint64 ms)>;
    using ActionTitle = LvActionInterface::ActionTitle;

    // The pause between two actions of a flow, and between two applications opened.
    static constexpr qint64 StepMs = 500;
    // The most a stored list may hold; the rest is dropped as it loads. The settings window makes
    // five flows at first, a few periods each and seven repeat days per period: these are far
    // above that, and keep the schedule of a damaged or hostile list to a bounded amount of work.
    static constexpr qsizetype MaxFlows = 100;
    static constexpr qsizetype MaxPeriods = 1000; // of all flows together
    static constexpr qsizetype MaxRepeatDays = 28; // four weeks

    explicit LvFlow(LvMonitorModel *model);
    ~LvFlow() override;

    // The local date-time that flows take as now; the system's when the clock is empty. One
    // clock for the whole process. Any thread.
    static void setClock(const Clock &clock);
    static QDateTime currentDateTime();
    // How the "LvFlow" thread waits between two steps; a plain sleep when empty. One for the
    // whole process; called on the "LvFlow" threads.
    static void setDelay(const Delay &delay);

    // The titles of action a flow can carry here, in the order they are carried out.
    void readSchemaExt(const QByteArray &ext) override;
    // Monitor's queue: has the main thread run initialFlow (at once: this desktop announces no
    // application list).
    void syncAtBeginning() override;
    // Monitor's queue: no batch; the on/off event of a first connection.
    LvSyncTasks *syncPeriodically() override;
    // Reads "state" and "notify", the flows (loadFlow) and the manual flow by its stored id; an
    // empty list gets the default flows.
    void loadSettings() override;
    // Monitor's queue, after a settings restore: stateChanged and the on/off event.
    void applyValues() override;

    bool flowEnabled() const { return m_flowEnabled; }
    // Any thread.
    bool state() const { return m_state; }
    bool notify() const { return m_notify; }
    bool initialNotify() const { return m_initialNotify; }
    QList<ActionTitle> actions() const { return m_actions; }
    QList<LvFlowInfo *> modeList() const { return m_modeList; }
    // Empty id and name: stands for no flow.
    LvFlowInfo *emptyFlow() const { return m_emptyFlow; }
    // Null until the first loadSettings.
    LvFlowInfo *activeFlow() const { return m_activeFlow; }
    LvFlowInfo *manualFlow() const { return m_manualFlow; }
    LvFlowInfo *nextFlow() const { return m_nextFlow; }
    QStringList activateAppPathList() const { return m_activateAppPathList; }
    QStringList defaultFlowNames() const { return m_defaultFlowNames; }

    // Switches flows on or off: the flow actions follow, switching on carries out the flow in
    // force afresh.
    void setState(bool state);
    void setNotify(bool notify);
    void setInitialNotify(bool initialNotify);
    // Only while on; null is refused. Stores the id; does not make the flow active.
    void setManualFlow(LvFlowInfo *flow);
    // Opens the applications (only while on); set by the module's own flow action.
    void setActivateAppPathList(const QStringList &paths);

    // A new flow without periods; a name in use does nothing.
    Q_INVOKABLE void appendFlowName(const QString &name);
    // Unregisters the flow's actions, saves, and runs the schedule when it was active.
    Q_INVOKABLE void removeFlow(const QString &id);
    Q_INVOKABLE void replaceFlow(const QString &id, const QString &changeName);
    // No manual flow; a scheduled flow in force stays off until the next change time.
    Q_INVOKABLE void clearActiveFlow();
    Q_INVOKABLE void executeManualFlow();
    // While on: runs the schedule, and raises initialNotify once per start.
    Q_INVOKABLE void initialFlow();

    // Writes the whole list as "flowList".
    void saveFlow();
    // Replaces the list by the stored one; each flow is connected and gets its occurrences.
    // Flows past MaxFlows, periods past MaxPeriods and periods with more than MaxRepeatDays
    // repeat days are dropped, each with a warning.
    void loadFlow();

    // The flow in force becomes active (else the manual flow), the next flow follows and the
    // trigger is armed for the next change time.
    void executeSchedule();

    // The flow's occurrences in the week holding now: each selected day of a repeating period
    // (a week on once over), a one-off period on the first day its start lies after its
    // reference time. A one-off period that has ended is taken out of its flow. Null or a flow
    // outside the list: nothing.
    void updateFlowTimeList(LvFlowInfo *flow);
    // The occurrences as last computed, ascending by start; end i belongs to start i.
    QList<QDateTime> flowStartTimes(const LvFlowInfo *flow) const;
    QList<QDateTime> flowEndTimes(const LvFlowInfo *flow) const;
    // Whether an occurrence of the flow holds the time (start included, end excluded).
    bool isTimeInRange(const QDateTime &time, const LvFlowInfo *flow) const;
    // The first flow of the list in force at the time, or null.
    LvFlowInfo *getFlowAtTime(const QDateTime &time) const;
    // The next change after (or at) the time: the end of current's running occurrence or the
    // next start of another flow, whichever comes first (a start at the same moment wins);
    // invalid when there is neither. A null current counts starts only.
    QDateTime findNextFlowTime(const QDateTime &time, const LvFlowInfo *current) const;

Q_SIGNALS:
    void stateChanged();
    void notifyChanged();
    void initialNotifyChanged();
    void modeListChanged();
    void activeFlowChanged();
    void manualFlowChanged();
    void nextFlowChanged();
    void activateAppPathListChanged();

private:
    Q_DISABLE_COPY_MOVE(LvFlow)

    void connectFlowInfo(LvFlowInfo *flow);
    void updateNextFlow(const QDateTime &time);
    void setActiveFlow(LvFlowInfo *flow);
    void executeFlow(const LvFlowInfo *flow);
    void activeApplication();
    void updateActionsActive();
    LvFlowInfo *getFlow(const QString &id) const;
    // Points a reference (active, manual or next flow) at the flow; signals when it moved.
    void repoint(LvFlowInfo *LvFlow::*reference, LvFlowInfo *flow, void (LvFlow::*changed)());
    // What still points at a flow that left the list goes to the empty record.
    void forget(LvFlowInfo *flow);
    void fireFlowEvent(LvDataCollection::TriggerSource source);

    const bool m_flowEnabled;
    std::atomic_bool m_state = false;
    bool m_notify = true;
    bool m_initialNotify = false;
    // initialNotify is raised at most once per start, however often the monitor re-syncs.
    bool m_initialNotifyRaised = false;
    // Set while the schedule recomputes every flow: the saves this brings run no schedule.
    bool m_recomputing = false;
    QList<ActionTitle> m_actions;
    QList<LvFlowInfo *> m_modeList;
    LvFlowInfo *const m_emptyFlow;
    LvFlowInfo *m_activeFlow = nullptr;
    LvFlowInfo *m_manualFlow = nullptr;
    LvFlowInfo *m_nextFlow = nullptr;
    // Keyed by flow id.
    QHash<QString, QList<QDateTime>> m_flowStartTimes;
    QHash<QString, QList<QDateTime>> m_flowEndTimes;
    QStringList m_activateAppPathList;
    const QStringList m_defaultFlowNames;
    QSharedPointer<XDispatch> m_dispatch;
    // The way back from the "LvFlow" thread; cut when the module goes.
    std::shared_ptr<LvFlowRelay> m_relay;
};
