/*
 * Looks up the key text of an equaliser band in one shared constant table.
 */
#include "lvvolumefrequency.h"

namespace LvVolumeFrequency {

const QHash<Frequency, QString> &keyTexts()
{
    // Built once, on the first call, even if threads race; returned references hold until static
    // destruction.
    static const QHash<Frequency, QString> texts{
        {Frequency100Hz, QStringLiteral("100Hz")},
        {Frequency300Hz, QStringLiteral("300Hz")},
        {Frequency1KHz, QStringLiteral("1KHz")},
        {Frequency30KHz, QStringLiteral("30KHz")},
        {Frequency100KHz, QStringLiteral("100KHz")},
    };
    return texts;
}

} // namespace LvVolumeFrequency
