#pragma once

// The QML types of module "BasicPackage": the modules of its monitor model and the ones its
// widgets share with the series package, uncreatable from QML (LvAutoBrightness declares its own).

#include "lvautobrightness.h"
#include "lvbrightness.h"
#include "lvdpiscaling.h"
#include "lvfrequencygainhash.h"
#include "lvmultimonitorsync.h"
#include "lvresolution.h"
#include "lvvolume.h"

#include <QtQml/qqml.h>

struct LvBrightnessForeign
{
    Q_GADGET
    QML_FOREIGN(LvBrightness)
    QML_NAMED_ELEMENT(LvBrightness)
    QML_UNCREATABLE("Internal class")
};

struct LvDpiScalingForeign
{
    Q_GADGET
    QML_FOREIGN(LvDpiScaling)
    QML_NAMED_ELEMENT(LvDpiScaling)
    QML_UNCREATABLE("Internal class")
};

struct LvFrequencyGainHashForeign
{
    Q_GADGET
    QML_FOREIGN(LvFrequencyGainHash)
    QML_NAMED_ELEMENT(LvFrequencyGainHash)
    QML_UNCREATABLE("Internal class")
};

struct LvMultiMonitorSyncForeign
{
    Q_GADGET
    QML_FOREIGN(LvMultiMonitorSync)
    QML_NAMED_ELEMENT(LvMultiMonitorSync)
    QML_UNCREATABLE("Internal class")
};

struct LvResolutionForeign
{
    Q_GADGET
    QML_FOREIGN(LvResolution)
    QML_NAMED_ELEMENT(LvResolution)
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
    // The equaliser bands, LvVolume.Frequency100Hz and so on.
    QML_EXTENDED_NAMESPACE(LvVolumeFrequency)
    QML_UNCREATABLE("Internal class")
};
