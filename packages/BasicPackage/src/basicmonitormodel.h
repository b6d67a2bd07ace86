#pragma once

#include "lvautobrightness.h"
#include "lvbrightness.h"
#include "lvdpiscaling.h"
#include "lvmonitormodel.h"
#include "lvresolution.h"

/*
 * The model of a monitor no feature package lists (a built-in panel, a foreign model): the
 * desktop's automatic brightness, the picture module and the desktop's scaling and resolution.
 * Main thread.
 */
class BasicMonitorModel : public LvMonitorModel
{
    Q_OBJECT
    Q_PROPERTY(LvAutoBrightness *autoBrightness READ autoBrightness CONSTANT)
    Q_PROPERTY(LvBrightness *brightness READ brightness CONSTANT)
    Q_PROPERTY(LvDpiScaling *dpiScaling READ dpiScaling CONSTANT)
    Q_PROPERTY(LvResolution *resolution READ resolution CONSTANT)

public:
    BasicMonitorModel(QObject *parent, MonitorInfoPtr info);
    ~BasicMonitorModel() override;

    LvAutoBrightness *autoBrightness() const { return m_autoBrightness; }
    LvBrightness *brightness() const { return m_brightness; }
    LvDpiScaling *dpiScaling() const { return m_dpiScaling; }
    LvResolution *resolution() const { return m_resolution; }

private:
    Q_DISABLE_COPY_MOVE(BasicMonitorModel)

    LvAutoBrightness *m_autoBrightness = nullptr;
    LvBrightness *m_brightness = nullptr;
    LvDpiScaling *m_dpiScaling = nullptr;
    LvResolution *m_resolution = nullptr;
};
