#pragma once

#include "lvikeyboardinterface.h"

#include <QHash>

/*
 * The keyboard's brightness keys for the monitors on the screen under the mouse pointer: one
 * brightness step (the picture module's) up or down on each of them. F14 and F15 stand for
 * brightness down and up while `acceptAlternateKeys` is on. Built-in panels are left to the
 * desktop: a key press whose targets include one answers false.
 *
 * Settings: "brightnessIKeyboard/state" and "brightnessIKeyboard/acceptAlternateKeys".
 *
 * Threads: main thread only; the brightness writes run on each monitor's queue.
 */
class LvBrightnessIKeyboard : public LvIKeyboardInterface
{
    Q_OBJECT
    Q_PROPERTY(bool acceptAlternateKeys READ acceptAlternateKeys WRITE setAcceptAlternateKeys NOTIFY
            acceptAlternateKeysChanged)

public:
    explicit LvBrightnessIKeyboard(QObject *parent = nullptr);
    ~LvBrightnessIKeyboard() override;

    // An external monitor the library serves, or a built-in one, with a picture module.
    bool isMonitorSupported(LvMonitorModel *monitor) override;
    bool handleKeyEvent(const QKeyEvent &event) override;
    QSet<int> acceptedKeys() const override;

    bool acceptAlternateKeys() const;
    void setAcceptAlternateKeys(bool accept);

Q_SIGNALS:
    void acceptAlternateKeysChanged();

private:
    Q_DISABLE_COPY_MOVE(LvBrightnessIKeyboard)

    bool m_acceptAlternateKeys = true;
    // Alternate key -> the brightness key it stands for.
    QHash<int, int> m_alternateKeys;
};
