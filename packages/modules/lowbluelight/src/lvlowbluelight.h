#pragma once

#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"
#include "lvweather.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

/*
 * The low-blue-light filter of one monitor: a level on VCP 0x19 (0 is off), stored per colour
 * mode under "LowBlueLight/<colour mode>/level", and a circadian mode whose schedule (the
 * LvWeather child) sets the level through setLevel. The module is on while the circadian state
 * is on, or else while the level is above 0.
 *
 * Threads: the setters, readSchemaExt and loadSettings run on the main thread, setCircadianState
 * on the caller's; the level task, the reader, syncAtBeginning and applyValues on the monitor's
 * queue, and emit there. Level and state are LvModuleValue members; the weather object's circadian
 * state and scheduled level are atomic. The type is set during set-up.
 */
class LvLowBlueLight : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool lowBlueLightEnable READ lowBlueLightEnable CONSTANT)
    Q_PROPERTY(LowBlueLight type READ type CONSTANT)
    Q_PROPERTY(bool state READ state NOTIFY stateChanged)
    Q_PROPERTY(int level READ level WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(LvWeather *weather READ weather CONSTANT)
    Q_PROPERTY(bool circadianState READ circadianState WRITE setCircadianState NOTIFY
            circadianStateChanged)
    Q_PROPERTY(LvWeather::Circadian circadianMode READ circadianMode NOTIFY circadianModeChanged)

public:
    enum LowBlueLight {
        LowBlueLightNotSupport = 0,
        LowBlueLightNormal = 1,
        LowBlueLightPlus = 2,
    };
    Q_ENUM(LowBlueLight)

    explicit LvLowBlueLight(LvMonitorModel *model);
    ~LvLowBlueLight() override;

    bool lowBlueLightEnable() const { return m_type != LowBlueLightNotSupport; }
    LowBlueLight type() const { return m_type; }
    bool state() const { return m_state.value(); }
    int level() const { return m_level.value(); }
    LvWeather *weather() const { return m_weather; }
    bool circadianState() const { return m_weather->circadianState(); }
    LvWeather::Circadian circadianMode() const { return m_weather->circadianMode(); }

    // Queue the write "setLevel" unless the level is the one held.
    void setLevel(int level);
    // On the caller's thread: the weather object's state, then the events.
    void setCircadianState(bool on);

    QString lowBlueLightSettingKey(const QString &key) const;
    QStringList lowBlueLightParametersStrings() const;
    QStringList circadianModeParametersStrings() const;

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Null without the feature; else the batch "LvLowBlueLight" with the reader.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;
    void onFireUpdateSettingEventRequested(
        const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource source) override;
    void fireExitEvent() override;

Q_SIGNALS:
    void stateChanged();
    void levelChanged();
    void circadianStateChanged();
    void circadianModeChanged();

private:
    Q_DISABLE_COPY_MOVE(LvLowBlueLight)

    // Queue thread.
    void readMonitor();
    // Derives the state; whether it changed (then stateChanged was emitted).
    bool updateState();
    LvDataCollection::Action levelAction() const;
    QStringList levelParameters(bool on) const;

    LowBlueLight m_type = LowBlueLightNotSupport;
    LvModuleValue<int> m_level{0};
    LvModuleValue<bool> m_state{false};
    LvModuleValue<int> m_levelBeforeLoad{0};
    LvWeather *m_weather = nullptr;
};
