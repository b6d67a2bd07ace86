#include "kxmonitormodel.h"

#include "kxpackage.h"

KXMonitorModel::KXMonitorModel(QObject *parent, MonitorInfoPtr info) : LvMonitorModel(parent, info)
{
    // The creation order is the order of every walk over the modules (schema, settings, syncs):
    // LvAiContrast, LvApplicationMode, LvAutoPivot, LvBackLight, LvLXPlus, LvLXSetting,
    // LvBrightness, LvColorWeakness, LvDaisyChain, LvDirectSearch, LvDpiScaling, LvRezoZava,
    // LvEcoPrivacy, LvHidpi, LvInputSource, LvKvmSwitch, LvLowBlueLight, LvNightProtection,
    // LvPartition, LvPipPbp (after LvInputSource), LvSmartKvmBasic (after LvPipPbp, LvInputSource
    // and LvKvmSwitch), LvResolution, LvVolume, LvMultiMonitorSync, LvOsdSetting, LvFlow,
    // LvShortcuts.
    m_aiContrast = new LvAiContrast(this);
    m_applicationMode = new LvApplicationMode(this);
    m_autoPivot = new LvAutoPivot(this);
    m_backLight = new LvBackLight(this);
    m_lxPlus = new LvLXPlus(this);
    m_lxSetting = new LvLXSetting(this);
    m_brightness = new LvBrightness(this);
    m_colorWeakness = new LvColorWeakness(this);
    m_daisyChain = new LvDaisyChain(this);
    m_directSearch = new LvDirectSearch(this);
    m_dpiScaling = new LvDpiScaling(this);
    m_rezoZava = new LvRezoZava(this);
    m_ecoPrivacy = new LvEcoPrivacy(this);
    m_hidpi = new LvHidpi(this);
    m_inputSource = new LvInputSource(this);
    m_kvmSwitch = new LvKvmSwitch(this);
    m_lowBlueLight = new LvLowBlueLight(this);
    m_nightProtection = new LvNightProtection(this);
    m_partition = new LvPartition(this);
    m_pipPbp = new LvPipPbp(this, m_inputSource);
    m_smartKvmBasic = new LvSmartKvmBasic(this, m_pipPbp, m_inputSource, m_kvmSwitch);
    m_resolution = new LvResolution(this);
    m_volume = new LvVolume(this);
    m_multiMonitorSync = new LvMultiMonitorSync(this);
    m_osdSetting = new LvOsdSetting(this);
    m_flow = new LvFlow(this);
    m_shortcuts = new LvShortcuts(this);

    readModuleSchemaExt();
    registerModuleShortcuts();
    if (loadSettingsEnabled())
        loadModuleSettings();
    initForceSyncConnections();
    readVcpDelays();

    if (autoSyncEnabled()) {
        // The initial sync's last task ends the first connection: its module syncs and the
        // first-launch events run later on the queue and must still see it.
        checkFirstConnected(KXPackageVersion);
        initialSync();
        syncMonitorPeriodically();
    } else {
        setFirstTimeConnected(false);
    }
}

KXMonitorModel::~KXMonitorModel() = default;
