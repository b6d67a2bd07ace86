#pragma once

#include "lvdatacollection.h"
#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

/*
 * The desktop rotation of one monitor's screen, in step with the monitor's orientation sensor
 * (VCP 0xAA) while the user has auto pivot on, picked by hand otherwise, and following rotations
 * made elsewhere on the desktop (300 ms after each screen-geometry change). Settings "state" and
 * "degree" of section "AutoPivot"; the "Auto Pivot" row of the schema extension tells whether the
 * model has the sensor. A hand-picked rotation works on every model.
 *
 * Threads: every change of the rotation and every desktop call (reading or turning the screen)
 * happen on the main thread, so a sensor reading and a hand-picked angle are applied one after the
 * other and every change signal comes there. The sensor is read on the monitor's queue, which
 * hands the angle over; syncAtBeginning and applyValues, which the model runs on its queue, hand
 * their work over too. setState, loadSettings and the update-setting event run on the main thread.
 * The angle and the state are LvModuleValue members, read from any thread.
 */
class LvAutoPivot : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool autoPivotEnable READ autoPivotEnable CONSTANT)
    Q_PROPERTY(bool state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(int currentPivot READ currentPivot WRITE setCurrentPivot NOTIFY currentPivotChanged)
    Q_PROPERTY(bool isLandscape READ isLandscape NOTIFY isLandscapeChanged)

public:
    // The values of VCP 0xAA.
    enum PivotStatus : int {
        PivotHorizontal = 1,
        PivotVertical = 2,
        PivotReverseVertical = 3,
    };
    Q_ENUM(PivotStatus)

    explicit LvAutoPivot(LvMonitorModel *model);
    ~LvAutoPivot() override;

    bool autoPivotEnable() const { return m_autoPivotEnable; }
    bool state() const { return m_state.value(); }
    int currentPivot() const { return m_currentPivot.value(); }
    // The rotation is 0 or 180 degrees (always in step with currentPivot).
    bool isLandscape() const { return currentPivot() % 180 == 0; }

    // Main thread: stores and reports the switch; the next periodic batch reads the sensor.
    void setState(bool on);
    // Turns the desktop to `degrees` (0, 90, 180, 270), stores "degree" and signals; nothing
    // when it is the current angle. When the desktop refuses, the angle and "degree" stay,
    // currentPivotChanged lets views snap back and currentPivotFailed says so. Any thread: off
    // the main thread it is handed over there.
    void setCurrentPivot(int degrees);
    // Takes the rotation the desktop shows, without storing or turning anything. Any thread: off
    // the main thread it is handed over there.
    void syncOrientation();
    // Reads VCP 0xAA; false (and `status` untouched) when the read fails. Monitor's queue.
    bool getPivotStatus(PivotStatus &status);
    // The angle a sensor value asks for: 90 for 2, 270 for 3, else 0.
    static int degreesOf(int status);

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Null unless the model has the sensor and the switch is on; else the batch "LvAutoPivot"
    // with one read of the sensor. A first connection with the switch off reports "off" instead.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;
    void onFireUpdateSettingEventRequested(
        const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource source) override;
    // The angle in decimal.
    QStringList parametersStrings() const override;

Q_SIGNALS:
    void stateChanged();
    void currentPivotChanged();
    // The desktop did not turn to `degrees`; currentPivot kept its angle.
    void currentPivotFailed(int degrees);
    void isLandscapeChanged();

private:
    Q_DISABLE_COPY_MOVE(LvAutoPivot)

    // Runs `task` here on the main thread, else posts it there under `name`.
    void onMainThread(const QString &name, std::function<void()> task);
    // Monitor's queue.
    void syncSensor();
    // Main thread: the new angle, and isLandscapeChanged when the shape flips.
    void keepPivot(int degrees);
    void applyOnMainThread();
    void fireStateEvent(bool on, LvDataCollection::TriggerSource source);

    bool m_autoPivotEnable = false;
    LvModuleValue<bool> m_state{false};
    LvModuleValue<int> m_currentPivot{0};
};
