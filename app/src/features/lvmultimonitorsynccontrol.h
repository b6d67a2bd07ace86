#pragma once

#include "lvmonitorfeatureinterface.h"

#include <QList>
#include <QPointer>

class LvMonitorModel;
class LvMultiMonitorSync;

/*
 * Makes the monitors of the current monitor's sync group follow it: the user's switch `state`
 * (stored as "multiMonitorSyncControl/state") hands the base monitor to the multi-monitor sync
 * module of every available monitor, or takes it back. The available monitors are the supported
 * ones, other than the base, whose sync group equals the base's; they are rebuilt on each new
 * base. Without any, `enabled` is false and the switch is turned off and stored off.
 *
 * The base and the listed monitors are not owned and are held through guarded pointers: a
 * monitor deleted by a refresh is skipped.
 *
 * Threads: main thread only.
 */
class LvMultiMonitorSyncControl : public LvMonitorFeatureInterface
{
    Q_OBJECT
    Q_PROPERTY(bool state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(QList<LvMonitorModel *> availableMonitorList READ availableMonitorList NOTIFY
            availableMonitorListChanged)

public:
    explicit LvMultiMonitorSyncControl(QObject *parent = nullptr);
    ~LvMultiMonitorSyncControl() override;

    // Forgets the available monitors without touching their modules and without a signal.
    void reset() override;
    // A monitor whose "multiMonitorSync" module is enabled.
    bool isMonitorSupported(LvMonitorModel *monitor) override;

    bool state() const;
    void setState(bool state);
    bool enabled() const;
    // The available monitors that still exist, in order.
    QList<LvMonitorModel *> availableMonitorList() const;
    LvMonitorModel *baseMonitorModel() const;
    // A different base (null included) rebuilds the available monitors.
    void setBaseMonitorModel(LvMonitorModel *model);

Q_SIGNALS:
    void stateChanged();
    void enabledChanged();
    void availableMonitorListChanged();

private:
    Q_DISABLE_COPY_MOVE(LvMultiMonitorSyncControl)

    // The model's multi-monitor sync module; null for none or a gone model.
    static LvMultiMonitorSync *syncModule(LvMonitorModel *model);
    void applyState();
    void rebuildAvailableMonitorList();
    void setEnabled(bool enabled);

    bool m_state = false;
    bool m_enabled = false;
    QPointer<LvMonitorModel> m_baseMonitorModel;
    QList<QPointer<LvMonitorModel>> m_availableMonitorList;
};
