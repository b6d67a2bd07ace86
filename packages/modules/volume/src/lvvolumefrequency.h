#pragma once

#include "lvvolumemodule_export.h"

#include <QHash>
#include <QObject>
#include <QString>

/*
 * The equaliser bands of the audio module, in a namespace of their own that the packages'
 * registration extends LvVolume with. LvVolume brings the enum and its values into its own scope
 * and QML sees them on LvVolume; C++ names them LvVolume::Frequency.
 */
namespace LvVolumeFrequency {
Q_NAMESPACE_EXPORT(LVVOLUMEMODULE_EXPORT)

// The centre frequency in units of 100 Hz, the band number on the wire. The last two say "30KHz"
// and "100KHz" for 3 kHz and 10 kHz: names of stored keys.
enum Frequency {
    Frequency100Hz = 1,
    Frequency300Hz = 3,
    Frequency1KHz = 10,
    Frequency30KHz = 30,
    Frequency100KHz = 100,
};
Q_ENUM_NS(Frequency)

// The key text of each band.
LVVOLUMEMODULE_EXPORT const QHash<Frequency, QString> &keyTexts();

} // namespace LvVolumeFrequency
