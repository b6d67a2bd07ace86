#pragma once

#include "lvflowinfo.h"
#include "lvmodelmoduleinterface.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

class LvMonitorModel;
class LvSyncTasks;

/*
 * The flows of one monitor: named scenarios, each in force during its periods of the week. The
 * module keeps the list of flows (its order is also the precedence of overlapping flows), stores
 * it under the module settings "Flow/..." of the monitor, and works out the occurrences of each
 * flow, the flow in force at a moment and the next moment the flow in force may change.
 *
 * Settings: "state" (bool, default false), "notify" (bool, default true), "manualFlow" (the id
 * of the flow chosen by hand, "" for none) and "flowList": one map per flow {"id", "name",
 * "times"}, "times" one map per period {"startTime": QTime, "endTime": QTime, "repeatDays": list,
 * "referenceTime": QDateTime}, stored as typed values. Loading also takes these values as ISO 8601
 * text, as a settings restore from a backup brings them.
 *
 * Occurrences are kept per flow id, and only for flows in the list: a flow's entries go when it
 * leaves the list. "Now" of every routine is currentDateTime(), the clock seam.
 *
 * A reload never deletes a record that a view or the module may still hold: the active, manual
 * and next flow move to the empty record (with their change signals), the old records are
 * deleted at the next event-loop turn, and the new list is announced with modeListChanged.
 *
 * Not here yet: the schedule (executeSchedule, the "LvFlow" queue and its trigger), the flow
 * actions, the QML setters and invokables, the default flows of a first start and the analytics
 * events; until then a change of periods recomputes the flow's occurrences and saves the list.
 *
 * Works only where the environment switches "using.flow" on for the platform; otherwise it loads
 * and stores nothing. Main thread, except where a method says otherwise.
 */
class LvFlow : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool flowEnabled READ flowEnabled CONSTANT)
    Q_PROPERTY(QList<LvFlowInfo *> modeList READ modeList NOTIFY modeListChanged)
    Q_PROPERTY(LvFlowInfo *activeFlow READ activeFlow NOTIFY activeFlowChanged)
    Q_PROPERTY(LvFlowInfo *manualFlow READ manualFlow NOTIFY manualFlowChanged)
    Q_PROPERTY(LvFlowInfo *nextFlow READ nextFlow NOTIFY nextFlowChanged)

public:
    using Clock = std::function<QDateTime()>;

    explicit LvFlow(LvMonitorModel *model);
    ~LvFlow() override;

    // The local date-time that flows take as now; the system's when the clock is empty. One
    // clock for the whole process. Any thread.
    static void setClock(const Clock &clock);
    static QDateTime currentDateTime();

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    LvSyncTasks *syncPeriodically() override;
    // Reads "state" and "notify", the flows (loadFlow) and the manual flow by its stored id.
    void loadSettings() override;
    void applyValues() override;

    bool flowEnabled() const { return m_flowEnabled; }
    bool state() const { return m_state; }
    bool notify() const { return m_notify; }
    QList<LvFlowInfo *> modeList() const { return m_modeList; }
    // Empty id and name: stands for no flow.
    LvFlowInfo *emptyFlow() const { return m_emptyFlow; }
    // Null until the first loadSettings.
    LvFlowInfo *activeFlow() const { return m_activeFlow; }
    LvFlowInfo *manualFlow() const { return m_manualFlow; }
    LvFlowInfo *nextFlow() const { return m_nextFlow; }

    // Writes the whole list as "flowList".
    void saveFlow();
    // Replaces the list by the stored one; each flow is connected and gets its occurrences.
    void loadFlow();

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
    void modeListChanged();
    void activeFlowChanged();
    void manualFlowChanged();
    void nextFlowChanged();

private:
    Q_DISABLE_COPY_MOVE(LvFlow)

    void connectFlowInfo(LvFlowInfo *flow);
    // Points a reference (active, manual or next flow) at the flow; signals when it moved.
    void repoint(LvFlowInfo *LvFlow::*reference, LvFlowInfo *flow, void (LvFlow::*changed)());

    const bool m_flowEnabled;
    bool m_state = false;
    bool m_notify = true;
    QList<LvFlowInfo *> m_modeList;
    LvFlowInfo *const m_emptyFlow;
    LvFlowInfo *m_activeFlow = nullptr;
    LvFlowInfo *m_manualFlow = nullptr;
    LvFlowInfo *m_nextFlow = nullptr;
    // Keyed by flow id.
    QHash<QString, QList<QDateTime>> m_flowStartTimes;
    QHash<QString, QList<QDateTime>> m_flowEndTimes;
};
