/*
 * Makes C++ classes known to QML without touching their own headers. Each struct is only a carrier
 * for registration macros: the meta-object compiler reads them and the type registration generated
 * for the module applies them to the class named in QML_FOREIGN. Most of these classes reach QML
 * as objects that KXMonitorModel's properties return, and the names given here let QML code refer
 * to them. Lists and menu options are registered without a name.
 */
#pragma once

// The QML types of module "KXPackage": the feature modules, uncreatable from QML.

#include "lvaicontrast.h"
#include "lvapplicationmode.h"
#include "lvautopivot.h"
#include "lvbacklight.h"
#include "lvbrightness.h"
#include "lvcolorweakness.h"
#include "lvdaisychain.h"
#include "lvdirectsearch.h"
#include "lvdpiscaling.h"
#include "lvecoprivacy.h"
#include "lvflow.h"
#include "lvflowinfo.h"
#include "lvfrequencygainhash.h"
#include "lvhidpi.h"
#include "lvinputsource.h"
#include "lvkvmswitch.h"
#include "lvlowbluelight.h"
#include "lvlxplus.h"
#include "lvlxsetting.h"
#include "lvmultimonitorsync.h"
#include "lvnightprotection.h"
#include "lvosdsetting.h"
#include "lvpartition.h"
#include "lvpartitionview.h"
#include "lvpippbp.h"
#include "lvresolution.h"
#include "lvrezozava.h"
#include "lvshortcuts.h"
#include "lvsmartkvm.h"
#include "lvsmartkvmbasic.h"
#include "lvvolume.h"
#include "lvweather.h"
#include "timeperiod.h"

#include <QtQml/qqml.h>

// The pattern of the named types below: the struct itself is never created, and QML sees the
// foreign class under its C++ name. Being uncreatable, the type can be used in QML for its enums
// and as a property type, but an attempt to create one fails with the given text.
struct LvAiContrastForeign
{
    // Needed for the meta-object compiler to process the struct; without it the QML macros below
    // would register nothing.
    Q_GADGET
    QML_FOREIGN(LvAiContrast)
    QML_NAMED_ELEMENT(LvAiContrast)
    QML_UNCREATABLE("Internal class")
};

struct LvApplicationModeForeign
{
    Q_GADGET
    QML_FOREIGN(LvApplicationMode)
    QML_NAMED_ELEMENT(LvApplicationMode)
    QML_UNCREATABLE("Internal class")
};

struct LvAutoPivotForeign
{
    Q_GADGET
    QML_FOREIGN(LvAutoPivot)
    QML_NAMED_ELEMENT(LvAutoPivot)
    QML_UNCREATABLE("Internal class")
};

struct LvBackLightForeign
{
    Q_GADGET
    QML_FOREIGN(LvBackLight)
    QML_NAMED_ELEMENT(LvBackLight)
    QML_UNCREATABLE("Internal class")
};

// The object behind this type is the one KXMonitorModel returns from its brightness property.
struct LvBrightnessForeign
{
    Q_GADGET
    QML_FOREIGN(LvBrightness)
    QML_NAMED_ELEMENT(LvBrightness)
    QML_UNCREATABLE("Internal class")
};

struct LvColorWeaknessForeign
{
    Q_GADGET
    QML_FOREIGN(LvColorWeakness)
    QML_NAMED_ELEMENT(LvColorWeakness)
    QML_UNCREATABLE("Internal class")
};

struct LvDaisyChainForeign
{
    Q_GADGET
    QML_FOREIGN(LvDaisyChain)
    QML_NAMED_ELEMENT(LvDaisyChain)
    QML_UNCREATABLE("Internal class")
};

// The picture module's lists of gammas and gamuts, as arrays in QML.
struct LvGammaListForeign
{
    // The list gets no name in QML. The container macro names the element type, which lets the
    // engine index the list and read its length like those of an array.
    Q_GADGET
    QML_ANONYMOUS
    QML_FOREIGN(QList<LvVCPNode::Gamma>)
    QML_SEQUENTIAL_CONTAINER(LvVCPNode::Gamma)
};

struct LvGamutListForeign
{
    // Needs its own registration, since a list of another element type is a separate C++ type to
    // the engine.
    Q_GADGET
    QML_ANONYMOUS
    QML_FOREIGN(QList<LvVCPNode::Gamut>)
    QML_SEQUENTIAL_CONTAINER(LvVCPNode::Gamut)
};

struct LvDirectSearchForeign
{
    Q_GADGET
    QML_FOREIGN(LvDirectSearch)
    QML_NAMED_ELEMENT(LvDirectSearch)
    QML_UNCREATABLE("Internal class")
};

struct LvDpiScalingForeign
{
    Q_GADGET
    QML_FOREIGN(LvDpiScaling)
    QML_NAMED_ELEMENT(LvDpiScaling)
    QML_UNCREATABLE("Internal class")
};

struct LvEcoPrivacyForeign
{
    Q_GADGET
    QML_FOREIGN(LvEcoPrivacy)
    QML_NAMED_ELEMENT(LvEcoPrivacy)
    QML_UNCREATABLE("Internal class")
};

// The presence sensor's offered times, as an array in QML.
struct LvActiveTimeListForeign
{
    // The element type is nested in LvEcoPrivacy, so it is written with its full scope in both
    // macros, and the two must name the same type.
    Q_GADGET
    QML_ANONYMOUS
    QML_FOREIGN(QList<LvEcoPrivacy::ActiveTime>)
    QML_SEQUENTIAL_CONTAINER(LvEcoPrivacy::ActiveTime)
};

struct LvFlowForeign
{
    Q_GADGET
    QML_FOREIGN(LvFlow)
    QML_NAMED_ELEMENT(LvFlow)
    QML_UNCREATABLE("Internal class")
};

// KXMonitorModel has no property of this type, unlike LvFlow above.
struct LvFlowInfoForeign
{
    Q_GADGET
    QML_FOREIGN(LvFlowInfo)
    QML_NAMED_ELEMENT(LvFlowInfo)
    QML_UNCREATABLE("Internal class")
};

// Not a module of its own: KXMonitorModel neither creates it nor has a property for it.
struct LvFrequencyGainHashForeign
{
    Q_GADGET
    QML_FOREIGN(LvFrequencyGainHash)
    QML_NAMED_ELEMENT(LvFrequencyGainHash)
    QML_UNCREATABLE("Internal class")
};

struct LvHidpiForeign
{
    Q_GADGET
    QML_FOREIGN(LvHidpi)
    QML_NAMED_ELEMENT(LvHidpi)
    QML_UNCREATABLE("Internal class")
};

struct LvLXPlusForeign
{
    Q_GADGET
    QML_FOREIGN(LvLXPlus)
    QML_NAMED_ELEMENT(LvLXPlus)
    QML_UNCREATABLE("Internal class")
};

struct LvLXSettingForeign
{
    Q_GADGET
    QML_FOREIGN(LvLXSetting)
    QML_NAMED_ELEMENT(LvLXSetting)
    QML_UNCREATABLE("Internal class")
};

struct LvLowBlueLightForeign
{
    Q_GADGET
    QML_FOREIGN(LvLowBlueLight)
    QML_NAMED_ELEMENT(LvLowBlueLight)
    QML_UNCREATABLE("Internal class")
};

// One object of this type is shared: KXMonitorModel exposes it and also passes it to the LvPipPbp
// and LvSmartKvmBasic it creates.
struct LvInputSourceForeign
{
    Q_GADGET
    QML_FOREIGN(LvInputSource)
    QML_NAMED_ELEMENT(LvInputSource)
    QML_UNCREATABLE("Internal class")
};

struct LvKvmSwitchForeign
{
    Q_GADGET
    QML_FOREIGN(LvKvmSwitch)
    QML_NAMED_ELEMENT(LvKvmSwitch)
    QML_UNCREATABLE("Internal class")
};

// The KVM switch's ports, as an array in QML.
struct LvKvmSwitchListForeign
{
    // Follows the pattern of the lists above: no name, and the element type repeated in the
    // container macro.
    Q_GADGET
    QML_ANONYMOUS
    QML_FOREIGN(QList<LvKvmSwitch::KvmSwitch>)
    QML_SEQUENTIAL_CONTAINER(LvKvmSwitch::KvmSwitch)
};

// This is the smart KVM type that the series' monitor model creates and exposes.
struct LvSmartKvmBasicForeign
{
    Q_GADGET
    QML_FOREIGN(LvSmartKvmBasic)
    QML_NAMED_ELEMENT(LvSmartKvmBasic)
    QML_UNCREATABLE("Internal class")
};

// No model of this series makes it; registered for the package's views all the same.
struct LvSmartKvmForeign
{
    Q_GADGET
    QML_FOREIGN(LvSmartKvm)
    QML_NAMED_ELEMENT(LvSmartKvm)
    QML_UNCREATABLE("Internal class")
};

struct LvMultiMonitorSyncForeign
{
    Q_GADGET
    QML_FOREIGN(LvMultiMonitorSync)
    QML_NAMED_ELEMENT(LvMultiMonitorSync)
    QML_UNCREATABLE("Internal class")
};

struct LvNightProtectionForeign
{
    Q_GADGET
    QML_FOREIGN(LvNightProtection)
    QML_NAMED_ELEMENT(LvNightProtection)
    QML_UNCREATABLE("Internal class")
};

struct LvPipPbpForeign
{
    Q_GADGET
    QML_FOREIGN(LvPipPbp)
    QML_NAMED_ELEMENT(LvPipPbp)
    QML_UNCREATABLE("Internal class")
};

struct LvOsdSettingForeign
{
    Q_GADGET
    QML_FOREIGN(LvOsdSetting)
    QML_NAMED_ELEMENT(LvOsdSetting)
    QML_UNCREATABLE("Internal class")
};

// The on-screen-menu options: reached only through LvOsdSetting's properties.
struct LvOsdFunctionForeign
{
    // Without a name QML code cannot write this type or its enums directly, yet the engine still
    // knows its properties when an object of it is returned. The four option types that follow are
    // registered the same way.
    Q_GADGET
    QML_FOREIGN(LvOsdFunction)
    QML_ANONYMOUS
};

struct LvOsdStateFunctionForeign
{
    Q_GADGET
    QML_FOREIGN(LvOsdStateFunction)
    QML_ANONYMOUS
};

struct LvOsdOnOffFunctionForeign
{
    Q_GADGET
    QML_FOREIGN(LvOsdOnOffFunction)
    QML_ANONYMOUS
};

struct LvOsdFlagOnOffFunctionForeign
{
    Q_GADGET
    QML_FOREIGN(LvOsdFlagOnOffFunction)
    QML_ANONYMOUS
};

// QML code that needs a name for this type would have to have QML_ANONYMOUS replaced by a named
// element, with QML_UNCREATABLE beside it as in the other structs.
struct LvOsdChoiceFunctionForeign
{
    Q_GADGET
    QML_FOREIGN(LvOsdChoiceFunction)
    QML_ANONYMOUS
};

struct LvPartitionForeign
{
    Q_GADGET
    QML_FOREIGN(LvPartition)
    QML_NAMED_ELEMENT(LvPartition)
    QML_UNCREATABLE("Internal class")
};

// Registered apart from LvPartition; the monitor model has a property for that module but none for
// this view.
struct LvPartitionViewForeign
{
    Q_GADGET
    QML_FOREIGN(LvPartitionView)
    QML_NAMED_ELEMENT(LvPartitionView)
    QML_UNCREATABLE("Internal class")
};

struct LvResolutionForeign
{
    Q_GADGET
    QML_FOREIGN(LvResolution)
    QML_NAMED_ELEMENT(LvResolution)
    QML_UNCREATABLE("Internal class")
};

struct LvRezoZavaForeign
{
    Q_GADGET
    QML_FOREIGN(LvRezoZava)
    QML_NAMED_ELEMENT(LvRezoZava)
    QML_UNCREATABLE("Internal class")
};

struct LvShortcutsForeign
{
    Q_GADGET
    QML_FOREIGN(LvShortcuts)
    QML_NAMED_ELEMENT(LvShortcuts)
    QML_UNCREATABLE("Internal class")
};

// No header of this name is included above, so the class comes in through one of the others;
// removing an include that looks unneeded can break this struct.
struct LvSoftwareDimmingForeign
{
    Q_GADGET
    QML_FOREIGN(LvSoftwareDimming)
    QML_NAMED_ELEMENT(LvSoftwareDimming)
    QML_UNCREATABLE("Internal class")
};

// Differs from the other modules by its extension: values of the enums in the LvVolumeFrequency
// namespace can be read through the name LvVolume. The namespace needs a meta-object of its own
// for that, as Q_NAMESPACE provides.
struct LvVolumeForeign
{
    Q_GADGET
    QML_FOREIGN(LvVolume)
    QML_NAMED_ELEMENT(LvVolume)
    // The equaliser bands, LvVolume.Frequency100Hz and so on.
    QML_EXTENDED_NAMESPACE(LvVolumeFrequency)
    QML_UNCREATABLE("Internal class")
};

// Has no property in KXMonitorModel, so QML does not get such an object from the model directly.
struct LvWeatherForeign
{
    Q_GADGET
    QML_FOREIGN(LvWeather)
    QML_NAMED_ELEMENT(LvWeather)
    QML_UNCREATABLE("Internal class")
};

// QML_FOREIGN needs the complete class, hence the include of timeperiod.h above. A further type is
// added in the same way: its header, then a struct with these four macros.
struct TimePeriodForeign
{
    Q_GADGET
    QML_FOREIGN(TimePeriod)
    QML_NAMED_ELEMENT(TimePeriod)
    QML_UNCREATABLE("Internal class")
};
