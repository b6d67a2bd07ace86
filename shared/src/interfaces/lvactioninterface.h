#pragma once

#include "lvshared_export.h"

#include <QMetaType>
#include <QObject>

/*
 * The feature family of an action; QML picks a flow or focus action's editor by it and the
 * monitor model looks flow and focus actions up by it. The action classes themselves build on
 * this header.
 */
class LVSHARED_EXPORT LvActionInterface
{
    Q_GADGET

public:
    enum ActionTitle {
        Unknown = 0,
        Input = 1,
        ColorMode = 2,
        Brightness = 3,
        Volume = 4,
        NightProtection = 5,
        EcoPrivacy = 6,
        ExtraCopyPaste = 7,
        LXPlus = 8,
        LowBlueLight = 9,
        LXSetting = 10,
        BackLight = 11,
        Flow = 12,
        KvmSwitch = 13,
    };
    Q_ENUM(ActionTitle)
};
