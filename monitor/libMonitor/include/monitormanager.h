#pragma once

#include "monitor_export.h"
#include "monitorinfo.h"

#include <QList>
#include <QObject>

#include <memory>

class MonitorManagerPrivate;

// Enumerates the connected monitors.
//
// The back end is chosen by LUMIVANE_MONITOR_BACKEND: "i2c" (the real DDC/CI back end; without
// one in this build: no monitors and a warning), "sim" (simulated monitors from the file that
// LUMIVANE_MONITOR_SIM names, by default the shipped one), or "auto" (the default): the real back
// end when it is built and a monitor answers, else the simulator, which is logged once.
class MONITOR_EXPORT MonitorManager : public QObject
{
    Q_OBJECT

public:
    explicit MonitorManager(QObject *parent = nullptr);
    ~MonitorManager() override;

    // Enumerates the monitors; blocks until done, so call it from a worker thread. Calls from
    // several threads run one after the other.
    void updateMonitorModel();
    // The result of the last enumeration (empty before the first). Any thread.
    QList<MonitorInfoPtr> getMonitorHandlers() const;
    // Why the last enumeration found no monitor that answers over DDC/CI, in plain words ("there
    // is no I2C device (/dev/i2c-*): the kernel module i2c-dev is not loaded"); empty when one
    // answered or only simulated monitors were asked for. Any thread.
    QString unansweredReason() const;
    // Why the last enumeration found no monitor at all, in plain words (the DDC/CI reason, a sim
    // file that cannot be used and why); empty when it found one. Any thread.
    QString noMonitorReason() const;

private:
    Q_DISABLE_COPY_MOVE(MonitorManager)
    std::unique_ptr<MonitorManagerPrivate> const d;
};
