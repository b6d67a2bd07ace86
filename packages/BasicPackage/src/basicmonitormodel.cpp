#include "basicmonitormodel.h"

BasicMonitorModel::BasicMonitorModel(QObject *parent, MonitorInfoPtr info)
    : LvMonitorModel(parent, info)
{
    // The creation order is the order of every walk over the modules.
    m_autoBrightness = new LvAutoBrightness(this);
    m_brightness = new LvBrightness(this);
    m_dpiScaling = new LvDpiScaling(this);
    m_resolution = new LvResolution(this);

    readModuleSchemaExt();
    registerModuleShortcuts();
    if (loadSettingsEnabled())
        loadModuleSettings();
    initForceSyncConnections();

    // No series VCP delays and no first-connection check: this package serves any model.
    if (autoSyncEnabled()) {
        initialSync();
        syncMonitorPeriodically();
    }
}

BasicMonitorModel::~BasicMonitorModel() = default;
