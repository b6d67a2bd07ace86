/*
 * Holds one pointer for each feature module of a KX monitor and gives C++ and QML read access to
 * them. The pointers start as null and are filled once, in the constructor, which then works
 * through the schema, shortcuts, settings, connections and delays before it starts any sync.
 * Nothing replaces a pointer afterwards, so the properties can be CONSTANT and need no change
 * signal. The order of the declarations here is not the order of creation: that is set by the
 * assignments in the constructor body.
 */
#pragma once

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
#include "lvhidpi.h"
#include "lvinputsource.h"
#include "lvkvmswitch.h"
#include "lvlowbluelight.h"
#include "lvlxplus.h"
#include "lvlxsetting.h"
#include "lvmodelmoduleinterface.h"
#include "lvmonitormodel.h"
#include "lvmultimonitorsync.h"
#include "lvnightprotection.h"
#include "lvosdsetting.h"
#include "lvpartition.h"
#include "lvpippbp.h"
#include "lvresolution.h"
#include "lvrezozava.h"
#include "lvshortcuts.h"
#include "lvsmartkvmbasic.h"
#include "lvvolume.h"

#include <QtQml/qqmlregistration.h>

/*
 * The monitor model of the KX series: it creates the series' feature modules in a fixed order
 * and shows each to QML as a constant property named after the module. A module that is not
 * built yet reads as null. Main thread.
 */
class KXMonitorModel : public LvMonitorModel
{
    Q_OBJECT
    Q_PROPERTY(LvAiContrast *aiContrast READ aiContrast CONSTANT)
    Q_PROPERTY(LvApplicationMode *applicationMode READ applicationMode CONSTANT)
    Q_PROPERTY(LvAutoPivot *autoPivot READ autoPivot CONSTANT)
    Q_PROPERTY(LvBackLight *backLight READ backLight CONSTANT)
    Q_PROPERTY(LvLXPlus *lxPlus READ lxPlus CONSTANT)
    Q_PROPERTY(LvLXSetting *lxSetting READ lxSetting CONSTANT)
    Q_PROPERTY(LvBrightness *brightness READ brightness CONSTANT)
    Q_PROPERTY(LvColorWeakness *colorWeakness READ colorWeakness CONSTANT)
    Q_PROPERTY(LvDaisyChain *daisyChain READ daisyChain CONSTANT)
    Q_PROPERTY(LvDirectSearch *directSearch READ directSearch CONSTANT)
    Q_PROPERTY(LvDpiScaling *dpiScaling READ dpiScaling CONSTANT)
    Q_PROPERTY(LvRezoZava *rezoZava READ rezoZava CONSTANT)
    Q_PROPERTY(LvEcoPrivacy *ecoPrivacy READ ecoPrivacy CONSTANT)
    Q_PROPERTY(LvFlow *flow READ flow CONSTANT)
    Q_PROPERTY(LvHidpi *hidpi READ hidpi CONSTANT)
    Q_PROPERTY(LvInputSource *inputSource READ inputSource CONSTANT)
    Q_PROPERTY(LvKvmSwitch *kvmSwitch READ kvmSwitch CONSTANT)
    Q_PROPERTY(LvLowBlueLight *lowBlueLight READ lowBlueLight CONSTANT)
    Q_PROPERTY(LvMultiMonitorSync *multiMonitorSync READ multiMonitorSync CONSTANT)
    Q_PROPERTY(LvNightProtection *nightProtection READ nightProtection CONSTANT)
    Q_PROPERTY(LvOsdSetting *osdSetting READ osdSetting CONSTANT)
    Q_PROPERTY(LvPartition *partition READ partition CONSTANT)
    Q_PROPERTY(LvPipPbp *pipPbp READ pipPbp CONSTANT)
    Q_PROPERTY(LvShortcuts *shortcuts READ shortcuts CONSTANT)
    Q_PROPERTY(LvSmartKvmBasic *smartKvmBasic READ smartKvmBasic CONSTANT)
    Q_PROPERTY(LvResolution *resolution READ resolution CONSTANT)
    Q_PROPERTY(LvVolume *volume READ volume CONSTANT)

public:
    /* Creates all the modules before it reads the schema or loads settings, because those steps
       walk over the modules. With automatic sync on, it checks for a first connection, then starts
       the initial sync and the periodic one; with it off, it clears the first-connection mark and
       starts neither. */
    KXMonitorModel(QObject *parent, MonitorInfoPtr info);
    /* Deletes no module by itself; each module was constructed with this model as its first
       argument. */
    ~KXMonitorModel() override;

    /* Like the getters below, returns the stored pointer unchecked, and the caller does not own
       it. Code that runs while the modules are still being created gets null for those that come
       later: during the construction of this first module, all the getters return null. */
    LvAiContrast *aiContrast() const { return m_aiContrast; }
    LvApplicationMode *applicationMode() const { return m_applicationMode; }
    LvAutoPivot *autoPivot() const { return m_autoPivot; }
    LvBackLight *backLight() const { return m_backLight; }
    LvLXPlus *lxPlus() const { return m_lxPlus; }
    LvLXSetting *lxSetting() const { return m_lxSetting; }
    LvBrightness *brightness() const { return m_brightness; }
    LvColorWeakness *colorWeakness() const { return m_colorWeakness; }
    LvDaisyChain *daisyChain() const { return m_daisyChain; }
    LvDirectSearch *directSearch() const { return m_directSearch; }
    LvDpiScaling *dpiScaling() const { return m_dpiScaling; }
    LvRezoZava *rezoZava() const { return m_rezoZava; }
    LvEcoPrivacy *ecoPrivacy() const { return m_ecoPrivacy; }
    /* Created next to last, so while it is being constructed the other modules are in place except
       the shortcuts. */
    LvFlow *flow() const { return m_flow; }
    LvHidpi *hidpi() const { return m_hidpi; }
    /* Must exist before the picture-in-picture and smart KVM modules, whose constructors take this
       pointer. */
    LvInputSource *inputSource() const { return m_inputSource; }
    LvKvmSwitch *kvmSwitch() const { return m_kvmSwitch; }
    LvLowBlueLight *lowBlueLight() const { return m_lowBlueLight; }
    LvMultiMonitorSync *multiMonitorSync() const { return m_multiMonitorSync; }
    LvNightProtection *nightProtection() const { return m_nightProtection; }
    LvOsdSetting *osdSetting() const { return m_osdSetting; }
    LvPartition *partition() const { return m_partition; }
    /* Built with the input source module and itself handed to the smart KVM module, so its place
       in the creation order is fixed from both sides. */
    LvPipPbp *pipPbp() const { return m_pipPbp; }
    /* The last module to be created; the shortcuts of the modules are registered only after that. */
    LvShortcuts *shortcuts() const { return m_shortcuts; }
    /* Its constructor takes the picture-in-picture, input source and KVM switch pointers. Creating
       it earlier would hand it null for those not made yet. */
    LvSmartKvmBasic *smartKvmBasic() const { return m_smartKvmBasic; }
    LvResolution *resolution() const { return m_resolution; }
    LvVolume *volume() const { return m_volume; }

private:
    /* A copy would share the module pointers with the original, although each module was built for
       one model. */
    Q_DISABLE_COPY_MOVE(KXMonitorModel)

    LvAiContrast *m_aiContrast = nullptr;
    /* The null initialisers matter because the pointers are assigned in the constructor body: a
       getter called before its assignment would otherwise read an indeterminate value. */
    LvApplicationMode *m_applicationMode = nullptr;
    LvAutoPivot *m_autoPivot = nullptr;
    LvBackLight *m_backLight = nullptr;
    LvLXPlus *m_lxPlus = nullptr;
    LvLXSetting *m_lxSetting = nullptr;
    LvBrightness *m_brightness = nullptr;
    LvColorWeakness *m_colorWeakness = nullptr;
    LvDaisyChain *m_daisyChain = nullptr;
    LvDirectSearch *m_directSearch = nullptr;
    LvDpiScaling *m_dpiScaling = nullptr;
    LvRezoZava *m_rezoZava = nullptr;
    LvEcoPrivacy *m_ecoPrivacy = nullptr;
    /* Stands here by name only; a new module needs its place in the constructor's creation order
       as well as a member, a getter and a property. */
    LvFlow *m_flow = nullptr;
    LvHidpi *m_hidpi = nullptr;
    LvInputSource *m_inputSource = nullptr;
    LvKvmSwitch *m_kvmSwitch = nullptr;
    LvLowBlueLight *m_lowBlueLight = nullptr;
    LvMultiMonitorSync *m_multiMonitorSync = nullptr;
    LvNightProtection *m_nightProtection = nullptr;
    LvOsdSetting *m_osdSetting = nullptr;
    LvPartition *m_partition = nullptr;
    LvPipPbp *m_pipPbp = nullptr;
    LvShortcuts *m_shortcuts = nullptr;
    LvSmartKvmBasic *m_smartKvmBasic = nullptr;
    LvResolution *m_resolution = nullptr;
    LvVolume *m_volume = nullptr;
};
