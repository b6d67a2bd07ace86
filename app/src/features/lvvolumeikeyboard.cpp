/*
 * Applies volume keys to monitors. A press must pass the switch and the key set, then reaches the
 * supported monitors that are the current audio output. The monitors acted on are gathered for one
 * signal, and the result tells the caller whether there were any.
 */
#include "lvvolumeikeyboard.h"

#include "lvmonitormodel.h"
#include "lvvolume.h"

#include <QDebug>
#include <QKeyEvent>

namespace {

LvVolume *volumeModule(LvMonitorModel *monitor)
{
    // Needs a non-null monitor; callers check that first.
    return monitor->property("volume").value<LvVolume *>();
}

} // namespace

LvVolumeIKeyboard::LvVolumeIKeyboard(QObject *parent) : LvIKeyboardInterface(parent)
{
    const auto state = QStringLiteral("state");
    // Without a stored value the interface's initial state stands.
    if (hasSetting(state))
        setState(setting(state).toBool());
}

LvVolumeIKeyboard::~LvVolumeIKeyboard() = default;

bool LvVolumeIKeyboard::isMonitorSupported(LvMonitorModel *monitor)
{
    if (!monitor || !monitor->isModelSupported())
        return false;
    const LvVolume *volume = volumeModule(monitor);
    return volume && volume->volumeEnable();
}

QSet<int> LvVolumeIKeyboard::acceptedKeys() const
{
    return {Qt::Key_VolumeDown, Qt::Key_VolumeUp, Qt::Key_VolumeMute};
}

bool LvVolumeIKeyboard::handleKeyEvent(const QKeyEvent &event)
{
    if (!state() || !acceptedKeys().contains(event.key()))
        return false;

    QList<LvMonitorModel *> acted;
    const QList<LvMonitorModel *> supported = supportedMonitors();
    for (LvMonitorModel *monitor : supported) {
        LvVolume *volume = volumeModule(monitor);
        // Checked at each press, so a change of audio output counts from the next key.
        if (!volume || !volume->isCurrentAudioOutput())
            continue;
        switch (event.key()) {
        case Qt::Key_VolumeDown:
            qInfo().noquote() << "[LvVolumeIKeyboard] decrease volume:" << monitor->modelName();
            volume->decreaseVolume();
            break;
        case Qt::Key_VolumeUp:
            qInfo().noquote() << "[LvVolumeIKeyboard] increase volume:" << monitor->modelName();
            volume->increaseVolume();
            break;
        // Only the mute key gets here, given the check at the top. Each monitor toggles its own
        // state: one muted and one not will swap.
        default:
            if (!volume->mute()) {
                qInfo().noquote() << "[LvVolumeIKeyboard] mute:" << monitor->modelName();
                volume->setMute(true);
            } else {
                qInfo().noquote() << "[LvVolumeIKeyboard] unmute:" << monitor->modelName();
                volume->setMute(false);
            }
            break;
        }
        acted.append(monitor);
    }

    if (acted.isEmpty())
        return false;
    Q_EMIT triggered(acted);
    return true;
}
