#pragma once

#include "lvikeyboardinterface.h"

/*
 * The keyboard's volume and mute keys for the monitors that are the system's current audio
 * output: one volume step up or down, or mute toggled, on each of them.
 *
 * Setting: "volumeIKeyboard/state".
 *
 * Threads: main thread only; the monitor writes run on each monitor's queue.
 */
class LvVolumeIKeyboard : public LvIKeyboardInterface
{
    Q_OBJECT

public:
    explicit LvVolumeIKeyboard(QObject *parent = nullptr);
    ~LvVolumeIKeyboard() override;

    // A monitor the library serves whose audio module has volume control.
    bool isMonitorSupported(LvMonitorModel *monitor) override;
    bool handleKeyEvent(const QKeyEvent &event) override;
    QSet<int> acceptedKeys() const override;

private:
    Q_DISABLE_COPY_MOVE(LvVolumeIKeyboard)
};
