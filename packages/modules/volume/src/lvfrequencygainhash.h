#pragma once

#include "lvvolume.h"
#include "lvvolumefrequency.h"
#include "lvvolumemodule_export.h"

#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QtQml/qqmlregistration.h>

/*
 * The equaliser gain per band of one audio module, its child. A band without an entry counts as
 * gain 0. The module changes the entries on the monitor's queue through set and clearGains while
 * QML reads them through get on the main thread; those four calls take the hash's lock, the
 * inherited QHash interface does not. The hash part is named through the module's alias, so
 * that the meta-object cast answers "QHash<LvVolume::Frequency,int>", the name callers ask for.
 */
class LVVOLUMEMODULE_EXPORT LvFrequencyGainHash : public QObject,
                                                  public QHash<LvVolume::Frequency, int>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Internal class")

public:
    explicit LvFrequencyGainHash(QObject *parent = nullptr);
    ~LvFrequencyGainHash() override;

    // The band's gain; 0 without an entry. Any thread.
    Q_INVOKABLE int get(LvVolumeFrequency::Frequency frequency) const;
    // One member per entry, named by the band's key text. Any thread.
    QJsonObject toJsonObject() const;

    void set(LvVolumeFrequency::Frequency frequency, int gain);
    void clearGains();

private:
    Q_DISABLE_COPY_MOVE(LvFrequencyGainHash)
    mutable QMutex m_mutex;
};
