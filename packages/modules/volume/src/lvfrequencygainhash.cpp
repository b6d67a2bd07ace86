/*
 * Wraps four operations of the inherited hash in one mutex, which each holds until it returns, so
 * a reader meets no half-done change.
 */
#include "lvfrequencygainhash.h"

#include <QMutexLocker>

LvFrequencyGainHash::LvFrequencyGainHash(QObject *parent) : QObject(parent) { }

LvFrequencyGainHash::~LvFrequencyGainHash() = default;

int LvFrequencyGainHash::get(LvVolumeFrequency::Frequency frequency) const
{
    QMutexLocker lock(&m_mutex);
    return value(frequency, 0);
}

QJsonObject LvFrequencyGainHash::toJsonObject() const
{
    // Held through the loop: an insert meanwhile could rehash and invalidate the iterators.
    QMutexLocker lock(&m_mutex);
    QJsonObject object;
    for (auto it = constBegin(); it != constEnd(); ++it)
        object.insert(LvVolumeFrequency::keyTexts().value(it.key()), it.value());
    return object;
}

void LvFrequencyGainHash::set(LvVolumeFrequency::Frequency frequency, int gain)
{
    QMutexLocker lock(&m_mutex);
    insert(frequency, gain);
}

void LvFrequencyGainHash::clearGains()
{
    QMutexLocker lock(&m_mutex);
    clear();
}
