#pragma once

#include "lvshared_export.h"
#include "xs.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QVariantList>

#include <memory>

class XDispatch;
class LvMediaDevicesPrivate;

/*
 * The computer's audio outputs for QML, with the system master volume as a property that follows
 * the desktop. Lives in the main thread. The volume is read on a queue of its own, 50 ms after
 * the last report that it may have changed, and only a real change is published;
 * systemVolumeChanged may come from that queue's thread.
 */
class LVSHARED_EXPORT LvMediaDevices : public QMediaDevices
{
    Q_OBJECT
    Q_PROPERTY(
        int systemVolume READ systemVolume WRITE setSystemVolume NOTIFY systemVolumeChanged FINAL)
    // Hides Qt's own, which does not follow the sound server before 6.5.
    Q_PROPERTY(QAudioDevice defaultAudioOutput READ defaultAudioOutputDevice NOTIFY
            audioOutputsChanged FINAL)
    // Whether a PulseAudio sound server is connected: without one no output can be chosen.
    Q_PROPERTY(bool soundServer READ hasSoundServer NOTIFY soundServerChanged FINAL)
    // The server's outputs as {"id", "name"} maps and the id of its default one, from the
    // program's own PulseAudio client: Qt's audioOutputs (6.4) stay empty when the server came
    // after the program.
    Q_PROPERTY(QVariantList outputs READ outputs NOTIFY audioOutputsChanged FINAL)
    Q_PROPERTY(QString defaultOutputId READ defaultOutputId NOTIFY audioOutputsChanged FINAL)

public:
    explicit LvMediaDevices(QObject *parent = nullptr);
    ~LvMediaDevices() override;

    // The process-wide instance; made on first call, in the main thread.
    static LvMediaDevices *instance();

    // Schedules the first volume read; the constructor calls it.
    void init();
    // Schedules a volume read 50 ms from now, replacing one still waiting. Any thread.
    void syncSystemVolume();

    int systemVolume() const;
    // Sets the master volume (0-100) unless it already has that value. Main thread.
    void setSystemVolume(int volume);
    void setDefaultAudioOutputDevice(const QAudioDevice &device);
    // Makes the output of that id (a sink's name) the system's default. Blocks until done.
    void setDefaultAudioOutput(const QByteArray &id);

    // The system's default output as the sound server has it, else Qt's default output. Qt's own
    // does not follow the server before 6.5; audioOutputsChanged is emitted when this changes.
    // Blocks until the server answered; not from the PulseAudio thread.
    QAudioDevice defaultAudioOutputDevice() const;
    bool hasSoundServer() const;
    QVariantList outputs() const;
    QString defaultOutputId() const;
    // The display name of the server's default output as the server has it now; empty without
    // one. Any thread but PulseAudio's; blocks until the server answered.
    QString defaultOutputDisplayName() const;

    Q_INVOKABLE void openSystemSettings();
    Q_INVOKABLE QString deviceDisplayName(const QAudioDevice &device);

    // The queue that reads the volume; tests use it as a barrier.
    QSharedPointer<XDispatch> queue() const;

Q_SIGNALS:
    void systemVolumeChanged();
    void soundServerChanged();

private:
    Q_DISABLE_COPY_MOVE(LvMediaDevices)
    // The sound server went: the volume falls back to 0 (the volume queue's thread).
    void forgetSystemVolume();
    std::unique_ptr<LvMediaDevicesPrivate> const d;
};

XS_DECLARE_SINGLETON(LvMediaDevices)
