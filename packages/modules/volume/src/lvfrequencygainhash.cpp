#include "lvfrequencygainhash.h"

#include <QMutexLocker>

LvFrequencyGainHash::LvFrequencyGainHash(QObject *parent) : QObject(parent) { }

LvFrequencyGainHash::~LvFrequencyGainHash() = default;

int LvFrequencyGainHash::get(LvVolume::Frequency frequency) const
{
    QMutexLocker lock(&m_mutex);
    return value(frequency, 0);
}

QJsonObject LvFrequencyGainHash::toJsonObject() const
{
    QMutexLocker lock(&m_mutex);
    QJsonObject object;
    for (auto it = constBegin(); it != constEnd(); ++it)
        object.insert(LvVolume::frequencyToString(it.key()), it.value());
    return object;
}

void LvFrequencyGainHash::set(LvVolume::Frequency frequency, int gain)
{
    QMutexLocker lock(&m_mutex);
    insert(frequency, gain);
}

void LvFrequencyGainHash::clearGains()
{
    QMutexLocker lock(&m_mutex);
    clear();
}
