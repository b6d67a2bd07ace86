#pragma once

#include "lvbrightnessmodule_export.h"
#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"
#include "lvsoftwaredimming.h"
#include "lvvcpnode.h"

#include <QList>
#include <QString>

/*
 * The picture module of one monitor: brightness, contrast, sharpness, hue and saturation (global
 * or per colour axis), gamma, colour temperature and its custom gains, gamut, uniformity and the
 * monitor's back-light control state. Values are stored per colour mode. Its software dimming
 * takes over below the monitor's hardware minimum.
 *
 * Setters run on the caller's thread (QML: the main thread) and queue their write on the
 * monitor's queue; the member, its setting and its change signal follow there once the write
 * succeeded (the signal also after a failure, so a view snaps back). Setters compare with the
 * value asked for last, so A->B->A before the queue ran ends at A.
 *
 * Threads of the values: the picture values, the brightness and the back-light state are kept
 * on the monitor's queue (a write's commit, the sync batch) and on the main thread (loadSettings,
 * the desktop's brightness notice); the switches and the sync baseline are set on the main
 * thread; brightnessBeforeForceSync where a force sync is asked, mostly on the queue. Any thread
 * reads them (getters, setters' comparisons, the property snapshot analytics takes on the queue),
 * so all of them are LvModuleValue members. The schema switches and lists are set during set-up
 * and only read after.
 */
class LVBRIGHTNESSMODULE_EXPORT LvBrightness : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool sixAxisEnable READ sixAxisEnable CONSTANT)
    Q_PROPERTY(bool brightnessSyncEnable READ brightnessSyncEnable CONSTANT)
    Q_PROPERTY(QList<LvVCPNode::Gamma> supportedGamma READ supportedGamma CONSTANT)
    Q_PROPERTY(QList<LvVCPNode::Gamut> supportedGamut READ supportedGamut CONSTANT)
    Q_PROPERTY(bool hardwareBrightnessEnable READ hardwareBrightnessEnable WRITE
            setHardwareBrightnessEnable NOTIFY hardwareBrightnessEnableChanged)
    Q_PROPERTY(int displayBrightness READ displayBrightness WRITE setDisplayBrightnessByUser NOTIFY
            displayBrightnessChanged)
    // The built-in panel's brightness can be set: the desktop's brightness service answered its
    // last read. Always false for a monitor that is not the built-in panel.
    Q_PROPERTY(bool systemBrightnessAvailable READ systemBrightnessAvailable NOTIFY
            systemBrightnessAvailableChanged)
    Q_PROPERTY(int displayContrast READ displayContrast WRITE setDisplayContrast NOTIFY
            displayContrastChanged)
    Q_PROPERTY(int displaySharpness READ displaySharpness WRITE setDisplaySharpness NOTIFY
            displaySharpnessChanged)
    Q_PROPERTY(int displayHue READ displayHue WRITE setDisplayHue NOTIFY displayHueChanged)
    Q_PROPERTY(int displayHueR READ displayHueR WRITE setDisplayHueR NOTIFY displayHueRChanged)
    Q_PROPERTY(int displayHueY READ displayHueY WRITE setDisplayHueY NOTIFY displayHueYChanged)
    Q_PROPERTY(int displayHueG READ displayHueG WRITE setDisplayHueG NOTIFY displayHueGChanged)
    Q_PROPERTY(int displayHueC READ displayHueC WRITE setDisplayHueC NOTIFY displayHueCChanged)
    Q_PROPERTY(int displayHueB READ displayHueB WRITE setDisplayHueB NOTIFY displayHueBChanged)
    Q_PROPERTY(int displayHueM READ displayHueM WRITE setDisplayHueM NOTIFY displayHueMChanged)
    Q_PROPERTY(int displaySaturation READ displaySaturation WRITE setDisplaySaturation NOTIFY
            displaySaturationChanged)
    Q_PROPERTY(int displaySaturationR READ displaySaturationR WRITE setDisplaySaturationR NOTIFY
            displaySaturationRChanged)
    Q_PROPERTY(int displaySaturationY READ displaySaturationY WRITE setDisplaySaturationY NOTIFY
            displaySaturationYChanged)
    Q_PROPERTY(int displaySaturationG READ displaySaturationG WRITE setDisplaySaturationG NOTIFY
            displaySaturationGChanged)
    Q_PROPERTY(int displaySaturationC READ displaySaturationC WRITE setDisplaySaturationC NOTIFY
            displaySaturationCChanged)
    Q_PROPERTY(int displaySaturationB READ displaySaturationB WRITE setDisplaySaturationB NOTIFY
            displaySaturationBChanged)
    Q_PROPERTY(int displaySaturationM READ displaySaturationM WRITE setDisplaySaturationM NOTIFY
            displaySaturationMChanged)
    Q_PROPERTY(LvVCPNode::Gamma displayGamma READ displayGamma WRITE setDisplayGamma NOTIFY
            displayGammaChanged)
    Q_PROPERTY(LvVCPNode::ColorTemperature displayColorTemperature READ displayColorTemperature
            WRITE setDisplayColorTemperature NOTIFY displayColorTemperatureChanged)
    Q_PROPERTY(int displayColorTemperatureR READ displayColorTemperatureR WRITE
            setDisplayColorTemperatureR NOTIFY displayColorTemperatureRChanged)
    Q_PROPERTY(int displayColorTemperatureG READ displayColorTemperatureG WRITE
            setDisplayColorTemperatureG NOTIFY displayColorTemperatureGChanged)
    Q_PROPERTY(int displayColorTemperatureB READ displayColorTemperatureB WRITE
            setDisplayColorTemperatureB NOTIFY displayColorTemperatureBChanged)
    Q_PROPERTY(LvVCPNode::Gamut displayGamut READ displayGamut WRITE setDisplayGamut NOTIFY
            displayGamutChanged)
    Q_PROPERTY(bool displayUniformity READ displayUniformity WRITE setDisplayUniformity NOTIFY
            displayUniformityChanged)
    Q_PROPERTY(bool backlightControlEnabled READ backlightControlEnabled WRITE
            setBacklightControlEnabled NOTIFY backlightControlEnabledChanged)
    Q_PROPERTY(bool backlightControlOn READ backlightControlOn NOTIFY backlightControlOnChanged)
    Q_PROPERTY(LvSoftwareDimming *softwareDimming READ softwareDimming CONSTANT)
    Q_PROPERTY(int syncBaseline READ syncBaseline WRITE setSyncBaseline NOTIFY syncBaselineChanged)
    Q_PROPERTY(
        QString colorModeName READ colorModeName WRITE setColorModeName NOTIFY colorModeNameChanged)

public:
    enum SixAxis {
        SixAxisNotSupport = 0,
        SixAxisR = 1,
        SixAxisY = 2,
        SixAxisG = 3,
        SixAxisC = 4,
        SixAxisB = 5,
        SixAxisM = 6,
    };
    Q_ENUM(SixAxis)

    explicit LvBrightness(LvMonitorModel *model);
    ~LvBrightness() override;

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;
    void registerShortcutActions() override;
    void onForceSyncRequested() override;
    QString monitorScale(const QString &path, const QString &value) const override;
    QList<int> monitorCodes(const QString &path) const override;

    static LvVCPNode::Gamma stringToGamma(const QString &text);
    static LvVCPNode::Gamut stringToGamut(const QString &text);

    bool sixAxisEnable() const { return m_sixAxisEnable; }
    bool brightnessSyncEnable() const { return m_brightnessSyncEnable; }
    QList<LvVCPNode::Gamma> supportedGamma() const { return m_supportedGamma; }
    QList<LvVCPNode::Gamut> supportedGamut() const { return m_supportedGamut; }
    bool hardwareBrightnessEnable() const { return m_hardwareBrightnessEnable.value(); }
    bool systemBrightnessAvailable() const { return m_systemBrightnessAvailable.value(); }
    int displayBrightness() const { return m_displayBrightness.value(); }
    int displayContrast() const { return m_displayContrast.value(); }
    int displaySharpness() const { return m_displaySharpness.value(); }
    int displayHue() const { return m_hue[SixAxisNotSupport].value(); }
    int displayHueR() const { return m_hue[SixAxisR].value(); }
    int displayHueY() const { return m_hue[SixAxisY].value(); }
    int displayHueG() const { return m_hue[SixAxisG].value(); }
    int displayHueC() const { return m_hue[SixAxisC].value(); }
    int displayHueB() const { return m_hue[SixAxisB].value(); }
    int displayHueM() const { return m_hue[SixAxisM].value(); }
    int displaySaturation() const { return m_saturation[SixAxisNotSupport].value(); }
    int displaySaturationR() const { return m_saturation[SixAxisR].value(); }
    int displaySaturationY() const { return m_saturation[SixAxisY].value(); }
    int displaySaturationG() const { return m_saturation[SixAxisG].value(); }
    int displaySaturationC() const { return m_saturation[SixAxisC].value(); }
    int displaySaturationB() const { return m_saturation[SixAxisB].value(); }
    int displaySaturationM() const { return m_saturation[SixAxisM].value(); }
    LvVCPNode::Gamma displayGamma() const { return LvVCPNode::Gamma(m_displayGamma.value()); }
    LvVCPNode::ColorTemperature displayColorTemperature() const
    {
        return LvVCPNode::ColorTemperature(m_colorTemperature.value());
    }
    int displayColorTemperatureR() const { return m_gainR.value(); }
    int displayColorTemperatureG() const { return m_gainG.value(); }
    int displayColorTemperatureB() const { return m_gainB.value(); }
    LvVCPNode::Gamut displayGamut() const { return LvVCPNode::Gamut(m_displayGamut.value()); }
    bool displayUniformity() const { return m_displayUniformity.value() != 0; }
    bool backlightControlEnabled() const { return m_backlightControlEnabled.value(); }
    bool backlightControlOn() const { return m_backlightControlOn.value(); }
    LvSoftwareDimming *softwareDimming() const { return m_softwareDimming; }
    int syncBaseline() const { return m_syncBaseline.value(); }
    int brightnessBeforeForceSync() const { return m_brightnessBeforeForceSync.value(); }
    QString colorModeName() const;

    void setHardwareBrightnessEnable(bool enable);
    void setBacklightControlEnabled(bool enabled);
    void setColorModeName(const QString &name);

    // Clamped to 0-100. force: also when unchanged; queued: on the monitor's queue, else here
    // (dropping a queued brightness write first); byUser: handed to displayBrightnessChanged.
    // The monitor's own brightness for a monitor the library serves, the desktop's for the
    // built-in panel, nothing for any other monitor.
    void setDisplayBrightness(
        int value, bool force = false, bool queued = true, bool byUser = false);
    void increaseBrightness(double step);
    void decreaseBrightness(double step);
    double getStep(const QString &keyCombination) const;
    void setSyncBaseline(int baseline);
    // Reads the monitor's brightness into displayBrightness; queue thread.
    void syncHardwareBrightness();
    // Reads the built-in panel's brightness from the desktop into displayBrightness; nothing
    // when no brightness service answered.
    void syncSystemBrightness();

    void setDisplayContrast(int value);
    void setDisplaySharpness(int value);
    void setDisplayHue(int value);
    void setDisplayHueR(int value);
    void setDisplayHueY(int value);
    void setDisplayHueG(int value);
    void setDisplayHueC(int value);
    void setDisplayHueB(int value);
    void setDisplayHueM(int value);
    void setDisplaySaturation(int value);
    void setDisplaySaturationR(int value);
    void setDisplaySaturationY(int value);
    void setDisplaySaturationG(int value);
    void setDisplaySaturationC(int value);
    void setDisplaySaturationB(int value);
    void setDisplaySaturationM(int value);
    void setDisplayGamma(LvVCPNode::Gamma value);
    void setDisplayColorTemperature(LvVCPNode::ColorTemperature value);
    void setDisplayColorTemperatureR(int value);
    void setDisplayColorTemperatureG(int value);
    void setDisplayColorTemperatureB(int value);
    void setDisplayGamut(LvVCPNode::Gamut value);
    void setDisplayUniformity(bool value);

    // Hardware accessors: the library's success flag; out values only on success.
    bool getContrast(int &value);
    bool setContrast(int value);
    bool getSharpness(int &value);
    bool setSharpness(int value);
    bool getHue(SixAxis axis, int &value);
    bool setHue(SixAxis axis, int value);
    bool getSaturation(SixAxis axis, int &value);
    bool setSaturation(SixAxis axis, int value);
    bool getGamma(LvVCPNode::Gamma &value);
    bool setGamma(LvVCPNode::Gamma value);
    bool getColorTemperature(LvVCPNode::ColorTemperature &value);
    bool setColorTemperature(LvVCPNode::ColorTemperature value);
    bool getColorTemperatureCustom(SixAxis axis, int &value);
    bool setColorTemperatureCustom(SixAxis axis, int value);
    bool getGamut(LvVCPNode::Gamut &value);
    bool setGamut(LvVCPNode::Gamut value);
    bool getUniformity(bool &on);
    bool setUniformity(bool on);
    bool getBacklightControl(bool &on);

    // "<colour mode>/<key>", the mode being "Unsupported" without a supported current mode.
    QString brightnessSettingKey(const QString &key) const;

Q_SIGNALS:
    void hardwareBrightnessEnableChanged();
    void displayBrightnessChanged(bool byUser = false);
    void systemBrightnessAvailableChanged();
    void displayContrastChanged();
    void displaySharpnessChanged();
    void displayHueChanged();
    void displayHueRChanged();
    void displayHueYChanged();
    void displayHueGChanged();
    void displayHueCChanged();
    void displayHueBChanged();
    void displayHueMChanged();
    void displaySaturationChanged();
    void displaySaturationRChanged();
    void displaySaturationYChanged();
    void displaySaturationGChanged();
    void displaySaturationCChanged();
    void displaySaturationBChanged();
    void displaySaturationMChanged();
    void displayGammaChanged();
    void displayColorTemperatureChanged();
    void displayColorTemperatureRChanged();
    void displayColorTemperatureGChanged();
    void displayColorTemperatureBChanged();
    void displayGamutChanged();
    void displayUniformityChanged();
    void backlightControlEnabledChanged();
    void backlightControlOnChanged();
    void syncBaselineChanged();
    void colorModeNameChanged();

private:
    Q_DISABLE_COPY_MOVE(LvBrightness)

    void setDisplayBrightnessByUser(int value) { setDisplayBrightness(value, false, true, true); }
    // Where a brightness goes: the monitor over DDC/CI, the desktop (built-in panel) or nowhere.
    enum class BrightnessRoute { Hardware, System, None };
    BrightnessRoute brightnessRoute() const;
    // The one brightness write (setDisplayBrightness, applyValues), on the monitor's queue;
    // `dimmed`: whether dimming was active when the value was set; `how` names it in the log.
    bool writeBrightness(int value, bool dimmed, const char *how = "set");
    bool writeHardwareBrightness(int value, bool dimmed, const char *how);
    void writeSystemBrightness(int value, const char *how);
    // Keeps and stores a brightness read or written.
    void keepBrightness(int value);
    // The value written to the monitor for a display brightness; moves the mask when dimming.
    int hardwareBrightnessFor(int value, bool dimmed);
    // One picture setter: compare, queue the write, keep, store and signal.
    // `landed` follows the commit of a write that landed, on the monitor's queue.
    void setPicture(const char *key, LvModuleValue<int> &member, int value, const char *log,
        const std::function<bool(int)> &write, void (LvBrightness::*changed)(),
        const std::function<void()> &landed = {});
    // The custom gains by index: 0 red, 1 green, 2 blue.
    struct Gain
    {
        SixAxis axis;
        const char *key;
        LvModuleValue<int> LvBrightness::*member;
        const char *setLog;
        const char *syncLog;
        void (LvBrightness::*changed)();
    };
    static const Gain &gain(int index);
    void setGain(int index, int value);
    // Reads one gain into its member (queue thread); false when the monitor did not answer.
    bool syncGain(int index);
    void setHueAxis(SixAxis axis, int value);
    // One hue and saturation sub-task of the sync batch.
    void syncAxis(SixAxis axis, bool hue, bool saturation);
    void setSaturationAxis(SixAxis axis, int value);
    // A synced value that differs: log, keep, store (when `key`), signal.
    void syncValue(const char *key, LvModuleValue<int> &member, int value, const char *log,
        void (LvBrightness::*changed)());
    LvVCPNode *currentMode() const;

    bool m_sixAxisEnable = false;
    bool m_brightnessSyncEnable = false;
    QList<LvVCPNode::Gamma> m_supportedGamma;
    QList<LvVCPNode::Gamut> m_supportedGamut;
    LvModuleValue<bool> m_hardwareBrightnessEnable{true};
    LvModuleValue<bool> m_systemBrightnessAvailable{false};
    LvModuleValue<int> m_displayBrightness;
    LvModuleValue<int> m_displayContrast;
    LvModuleValue<int> m_displaySharpness;
    LvModuleValue<int> m_hue[7];
    LvModuleValue<int> m_saturation[7];
    // Enumerations and the switch as their integer values, as they are stored.
    LvModuleValue<int> m_displayGamma{LvVCPNode::Gamma_18};
    LvModuleValue<int> m_colorTemperature{LvVCPNode::ColorTemperature_6500};
    LvModuleValue<int> m_gainR;
    LvModuleValue<int> m_gainG;
    LvModuleValue<int> m_gainB;
    LvModuleValue<int> m_displayGamut{LvVCPNode::Gamut_sRGB};
    LvModuleValue<int> m_displayUniformity;
    LvModuleValue<bool> m_backlightControlEnabled{false};
    LvModuleValue<bool> m_backlightControlOn{false};
    LvSoftwareDimming *m_softwareDimming = nullptr;
    LvModuleValue<int> m_syncBaseline;
    LvModuleValue<int> m_brightnessBeforeForceSync;
    // Per gain: its value was read from the monitor, chosen on it or stored after either. Only a
    // known gain is ever written back.
    LvModuleValue<bool> m_gainKnown[3];
};
