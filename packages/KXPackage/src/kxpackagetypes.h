#pragma once

// The QML types of module "KXPackage": the feature modules, uncreatable from QML.

#include "lvbrightness.h"
#include "lvfrequencygainhash.h"
#include "lvvolume.h"

#include <QtQml/qqml.h>

struct LvBrightnessForeign
{
    Q_GADGET
    QML_FOREIGN(LvBrightness)
    QML_NAMED_ELEMENT(LvBrightness)
    QML_UNCREATABLE("Internal class")
};

struct LvFrequencyGainHashForeign
{
    Q_GADGET
    QML_FOREIGN(LvFrequencyGainHash)
    QML_NAMED_ELEMENT(LvFrequencyGainHash)
    QML_UNCREATABLE("Internal class")
};

struct LvSoftwareDimmingForeign
{
    Q_GADGET
    QML_FOREIGN(LvSoftwareDimming)
    QML_NAMED_ELEMENT(LvSoftwareDimming)
    QML_UNCREATABLE("Internal class")
};

struct LvVolumeForeign
{
    Q_GADGET
    QML_FOREIGN(LvVolume)
    QML_NAMED_ELEMENT(LvVolume)
    QML_UNCREATABLE("Internal class")
};
