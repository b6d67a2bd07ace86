#pragma once

#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"
#include "lvvolumefrequency.h"
#include "lvvolumemodule_export.h"

#include <QAudioDevice>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class LvFrequencyGainHash;
class LvMediaDevices;
class LvMonitorModel;
class QKeyEvent;

Q_MOC_INCLUDE("lvfrequencygainhash.h")
Q_MOC_INCLUDE("lvmediadevices.h")

/*
 * The audio of one monitor: speaker volume and mute (VCP 0x62, 0x8D), audio mode (VCP 0x94) and
 * the five-band equaliser (VCP 0x99), with the computer's side: the system volume and whether the
 * system's default output is this monitor.
 *
 * Setters run on the main thread and post their write to the monitor's queue through the model's
 * write path: they compare with the value last asked for (not yet written) or else the current
 * one, and a write the monitor refuses keeps the old value and setting and emits the change
 * signal, so views snap back. Tasks, the sync batch and applyValues run on the monitor's queue
 * and emit from there. The system's outputs are read on both threads.
 *
 * Threads of the values: volume, mute and the audio mode are kept on the monitor's queue (a
 * write's commit, the sync batch) and by loadSettings on the main thread; whether this monitor is
 * the current output and the output list are kept by the sync on the queue and by the output
 * notice on the main thread. Any thread reads them (getters, setters' comparisons, the property
 * snapshot), so they are LvModuleValue members; the equaliser gains have their own lock
 * (LvFrequencyGainHash). The schema switches and lists are set during set-up and only read after;
 * the user's output choice stays on the main thread.
 *
 * With volume control the module registers two shortcuts: the next speaker output and the next
 * audio mode. Their handlers do not yet ask whether the volume widget is among the monitor's
 * widgets; that list comes later.
 */
class LVVOLUMEMODULE_EXPORT LvVolume : public LvModelModuleInterface
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Internal class")
    Q_PROPERTY(bool volumeEnable READ volumeEnable CONSTANT)
    Q_PROPERTY(int maxVolume READ maxVolume CONSTANT)
    Q_PROPERTY(bool audioModeEnable READ audioModeEnable CONSTANT)
    Q_PROPERTY(QStringList audioModeList READ audioModeList CONSTANT)
    Q_PROPERTY(QStringList editableAudioModeList READ editableAudioModeList CONSTANT)
    Q_PROPERTY(LvMediaDevices *mediaDevices READ mediaDevices CONSTANT)
    Q_PROPERTY(
        bool isCurrentAudioOutput READ isCurrentAudioOutput NOTIFY isCurrentAudioOutputChanged)
    Q_PROPERTY(
        int displayVolume READ displayVolume WRITE setDisplayVolume NOTIFY displayVolumeChanged)
    Q_PROPERTY(bool mute READ mute WRITE setMute NOTIFY muteChanged)
    Q_PROPERTY(QString audioMode READ audioMode WRITE setAudioMode NOTIFY audioModeChanged)
    Q_PROPERTY(LvFrequencyGainHash *frequencyGainHash READ frequencyGainHash NOTIFY
            frequencyGainHashChanged)
    Q_PROPERTY(int systemVolume READ systemVolume NOTIFY systemVolumeChanged)

public:
    // The equaliser bands; QML reads them on this type through its packages' registration.
    using Frequency = LvVolumeFrequency::Frequency;
    using enum LvVolumeFrequency::Frequency;

    explicit LvVolume(LvMonitorModel *model);
    ~LvVolume() override;

    // Name -> VCP 0x94 value, sorted by name.
    static const QMap<QString, int> &audioModeMap();
    // The bands in the order every walk takes.
    static const QList<Frequency> &frequencies();
    static const QHash<Frequency, QString> &frequencyStrHash();
    // Gain (-6...+6) -> the low byte of VCP 0x99 (sign and magnitude).
    static const QHash<int, int> &gainHash();
    // The key text of a band; empty for a value that is no band.
    static QString frequencyToString(Frequency frequency);
    // The band whose key text is exactly `text`, else 0.
    static Frequency frequencyFromString(const QString &text);
    // The volume step of increaseVolume and decreaseVolume.
    static double getStep();

    bool volumeEnable() const { return m_volumeEnable; }
    int maxVolume() const { return m_maxVolume; }
    bool audioModeEnable() const { return m_audioModeEnable; }
    QStringList audioModeList() const { return m_audioModeList; }
    QStringList editableAudioModeList() const { return m_editableAudioModeList; }
    LvMediaDevices *mediaDevices() const { return m_mediaDevices; }
    QList<QAudioDevice> audioOutputList() const;
    bool isCurrentAudioOutput() const { return m_isCurrentAudioOutput.value(); }
    int displayVolume() const { return m_displayVolume.value(); }
    bool mute() const { return m_mute.value(); }
    QString audioMode() const;
    LvFrequencyGainHash *frequencyGainHash() const { return m_frequencyGainHash; }
    int systemVolume() const;

    // Main thread.
    void setDisplayVolume(int volume);
    void setMute(bool mute);
    void setAudioMode(const QString &mode);
    void increaseVolume();
    void decreaseVolume();
    Q_INVOKABLE void setGain(LvVolume::Frequency frequency, int gain);
    Q_INVOKABLE void resetGains();
    Q_INVOKABLE void setDefaultAudioOutputDevice(const QAudioDevice &device);
    // The same by the output's id, as LvMediaDevices::outputs lists it.
    Q_INVOKABLE void setDefaultAudioOutput(const QString &id);

    // The monitor's side; the monitor's queue.
    bool getAudioMode(QString &mode);
    bool setFrequencyGainVCP(Frequency frequency, int gain);
    bool getFrequencyGainVCP(Frequency frequency, int &gain);

    // The system's outputs.
    void updateAudioOutputList();
    bool isCurrentAudioOutputMismatched() const;
    bool updateIsCurrentAudioOutput();

    // The handlers of the "loop all speaker outputs" and "loop all audio modes" shortcuts:
    // whether the key was used. Auto-repeated keys are never used. Main thread.
    bool loopAudioOutput(const QKeyEvent *event);
    bool loopAudioMode(const QKeyEvent *event);

    void readSchemaExt(const QByteArray &ext) override;
    QList<int> monitorCodes(const QString &path) const override;
    void syncAtBeginning() override;
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;
    void onFireUpdateSettingEventRequested(
        const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource source) override;
    QStringList parametersStrings() const override;

    QString getEventName() const;
    void fireCurrentAudioOutputEvent(bool changed);

    // Only with volume control: the two loop shortcuts on the handlers above.
    void registerShortcutActions() override;

public Q_SLOTS:
    void onAudioOutputChanged();

Q_SIGNALS:
    void isCurrentAudioOutputChanged();
    void displayVolumeChanged();
    void systemVolumeChanged();
    void muteChanged();
    void audioModeChanged();
    void frequencyGainHashChanged();

private:
    Q_DISABLE_COPY_MOVE(LvVolume)

    bool isDdcAvailable() const;
    void storeGains();
    // The gains as stored, by band name; empty when none are.
    QJsonObject storedGains() const;
    void stepVolume(bool up);

    bool m_volumeEnable = false;
    int m_maxVolume = 100;
    bool m_audioModeEnable = false;
    QStringList m_audioModeList;
    QStringList m_editableAudioModeList;
    LvMediaDevices *m_mediaDevices = nullptr;
    LvModuleValue<QList<QAudioDevice>> m_audioOutputList;
    LvModuleValue<bool> m_isCurrentAudioOutput{false};
    LvModuleValue<int> m_displayVolume{0};
    LvModuleValue<bool> m_mute{false};
    LvModuleValue<QString> m_audioMode;
    LvFrequencyGainHash *m_frequencyGainHash = nullptr;
    bool m_isAudioOutputChangedByUser = false;

    // Serialises updateIsCurrentAudioOutput.
    QMutex m_outputMutex;
};
