#pragma once

#include "lvfrequencygainhash.h"
#include "lvvolume.h"

#include <QObject>
#include <QtQml/qqml.h>

// The feature modules' types in the package's QML module; the modules are built apart from it.
struct LvVolumeForeign
{
    Q_GADGET
    QML_FOREIGN(LvVolume)
    QML_NAMED_ELEMENT(LvVolume)
    QML_UNCREATABLE("Internal class")
};

struct LvFrequencyGainHashForeign
{
    Q_GADGET
    QML_FOREIGN(LvFrequencyGainHash)
    QML_NAMED_ELEMENT(LvFrequencyGainHash)
    QML_UNCREATABLE("Internal class")
};
