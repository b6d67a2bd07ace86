#pragma once

#include "timeperiod.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTime>
#include <QVariantList>

/*
 * One flow of a monitor: an id fixed at construction, a display name and the periods in which
 * the flow is in force, in the order they were added.
 *
 * Ownership: a flow has no parent; the flow module's list owns it. A period added here is a child
 * of this flow; periods the module reads from the settings are children of the module. The
 * list form of removeFlowTimePeriodList only takes periods out of the list: they go with their
 * parent. A copy takes id and name and starts without periods; two flows are equal when id and
 * name are.
 *
 * The invokables stamp the period's reference time with LvFlow::currentDateTime(). Main thread.
 */
class LvFlowInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QList<TimePeriod *> flowTimePeriodList READ flowTimePeriodList WRITE
            setFlowTimePeriodList NOTIFY flowTimePeriodListChanged)

public:
    LvFlowInfo(const QString &id, const QString &name);
    LvFlowInfo(const LvFlowInfo &other);
    LvFlowInfo &operator=(const LvFlowInfo &) = delete;
    ~LvFlowInfo() override;

    // A flow made at run time: a new id (XS::makeUuid), no periods. Owned by the caller.
    static LvFlowInfo *makeNew(const QString &name);

    bool operator==(const LvFlowInfo &other) const;

    QString id() const { return m_id; }
    QString name() const { return m_name; }
    void setName(const QString &name);
    QList<TimePeriod *> flowTimePeriodList() const { return m_periods; }
    // Signals when the size or some pointer differs; takes no ownership.
    void setFlowTimePeriodList(const QList<TimePeriod *> &periods);

    // A new period, a child of this flow, set through its setters and stamped now; signals.
    Q_INVOKABLE void appendFlowTimePeriodList(
        const QTime &startTime, const QTime &endTime, const QVariantList &repeatDays);
    // Sets a period of this flow and stamps it now; signals even when no value changed (which
    // re-anchors a one-off period). A period that is not in this flow is refused with a warning.
    Q_INVOKABLE void replaceFlowTimePeriodList(TimePeriod *currentTimePeriod,
        const QTime &startTime, const QTime &endTime, const QVariantList &repeatDays);
    // Takes the period at index out and deletes it later; an index out of range does nothing.
    Q_INVOKABLE void removeFlowTimePeriodList(int index);
    // For the flow module: takes the periods at these indexes out (highest first) and signals
    // once; they stay with their parent. Indexes out of range and repeats are skipped; nothing
    // to take out signals nothing.
    void removeFlowTimePeriodList(const QList<int> &indexes);

Q_SIGNALS:
    void flowTimePeriodListChanged();
    void nameChanged();

private:
    const QString m_id;
    QString m_name;
    QList<TimePeriod *> m_periods;
};
