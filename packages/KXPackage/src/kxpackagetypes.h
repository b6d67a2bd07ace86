#pragma once

// The QML types of module "KXPackage": the feature modules, uncreatable from QML.

#include "lvbrightness.h"

#include <QtQml/qqml.h>

struct LvBrightnessForeign
{
    Q_GADGET
    QML_FOREIGN(LvBrightness)
    QML_NAMED_ELEMENT(LvBrightness)
    QML_UNCREATABLE("Internal class")
};

struct LvSoftwareDimmingForeign
{
    Q_GADGET
    QML_FOREIGN(LvSoftwareDimming)
    QML_NAMED_ELEMENT(LvSoftwareDimming)
    QML_UNCREATABLE("Internal class")
};
