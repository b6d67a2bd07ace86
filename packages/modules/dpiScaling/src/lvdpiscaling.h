#pragma once

#include "lvdatacollection.h"
#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"

#include <QList>
#include <QString>

/*
 * The desktop scaling of one monitor's screen, in percent (100, 125, 150, ...). It asks the
 * desktop, never the monitor: which scalings the screen's current mode offers and which one is in
 * use. Switched once, at construction, by the environment's "using.dpi-scaling".
 *
 * Threads: the desktop is read where the sync runs (the monitor's queue for the first sync, the
 * main thread after a screen-geometry change); the reading is then compared, kept, stored and
 * signalled on the main thread, where QML writes and loadSettings run too, so a sync never
 * interleaves with a write. applyValues reads the scaling on the monitor's queue; the list and the
 * scaling are LvModuleValue members so that any thread may read them.
 *
 * A desktop that cannot tell the scaling answers 0: that is no reading, so the kept scaling and
 * its setting stay, and 0 is never pushed back to a desktop.
 */
class LvDpiScaling : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool dpiScalingEnable READ dpiScalingEnable CONSTANT)
    Q_PROPERTY(QList<int> dpiScalingList READ dpiScalingList NOTIFY dpiScalingListChanged)
    Q_PROPERTY(int currentDpiScaling READ currentDpiScaling WRITE setCurrentDpiScaling NOTIFY
            currentDpiScalingChanged)

public:
    explicit LvDpiScaling(LvMonitorModel *model);
    ~LvDpiScaling() override;

    // With the switch on: follows screen-geometry changes.
    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Null: the periodic monitor sync has nothing to read here.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    // Monitor's queue: pushes the kept scaling to the desktop.
    void applyValues() override;

    bool dpiScalingEnable() const { return m_dpiScalingEnable; }
    QList<int> dpiScalingList() const { return m_dpiScalingList.value(); }
    int currentDpiScaling() const { return m_currentDpiScaling.value(); }

    // Main thread: applies the scaling on the desktop at once, whatever the switch says.
    void setCurrentDpiScaling(int percent);
    // Reads list and scaling from the desktop; any thread (see above).
    void syncDpiScaling();

    // "125%".
    static QString toString(int percent);

Q_SIGNALS:
    void currentDpiScalingChanged();
    void dpiScalingListChanged();

private:
    Q_DISABLE_COPY_MOVE(LvDpiScaling)

    // Main thread.
    void keepReading(const QList<int> &list, int percent, LvDataCollection::TriggerSource source);

    const bool m_dpiScalingEnable;
    LvModuleValue<QList<int>> m_dpiScalingList;
    LvModuleValue<int> m_currentDpiScaling{0};
};
