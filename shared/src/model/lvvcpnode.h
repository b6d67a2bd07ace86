/*
 * Exposes one colour mode to QML as read-only properties with change signals, and to C++ through
 * plain getters. A QML binding calls the getter named in the property and calls it again when the
 * property's signal fires, so whatever changes a value has to emit that signal. loadExtraValues
 * replaces all the values together, while the two setters replace one each; neither setter is
 * named as a WRITE accessor, so QML cannot assign these properties. The enums number the gamma,
 * colour temperature and gamut choices, and no member declared here takes or returns them.
 */
#pragma once

#include "lvshared_export.h"

#include "vcpnode.h"

#include <QString>

#include <memory>

// A declaration is enough for the unique_ptr member at the end of the class, and keeps the fields
// out of this header.
class LvVCPNodePrivate;

/*
 * One colour mode of a monitor's schema, with the application's attributes of its row: HDR
 * flags, the Lumex codes used in HDR, the per-mode feature switches (FunctionOn: the feature may
 * be used in this mode), an ICC profile and a back-light angle.
 *
 * Made and loaded while the monitor model is built; afterwards only isHdr (by tasks of the
 * monitor's queue) and currentIccProfile change.
 */
class LVSHARED_EXPORT LvVCPNode : public VCPNode
{
    Q_OBJECT
    Q_PROPERTY(bool isHdr READ isHdr NOTIFY isHdrChanged)
    Q_PROPERTY(bool isLumex READ isLumex NOTIFY isLumexChanged)
    Q_PROPERTY(bool isHdrDynamic READ isHdrDynamic NOTIFY isHdrDynamicChanged)
    Q_PROPERTY(VCPNode::FunctionEnable backlightControlEnable READ backlightControlEnable NOTIFY
            backlightControlEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable blcOnBrightnessEnable READ blcOnBrightnessEnable NOTIFY
            blcOnBrightnessEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable blcOnContrastEnable READ blcOnContrastEnable NOTIFY
            blcOnContrastEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable lxEnable READ lxEnable NOTIFY lxEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable lxOnBrightnessEnable READ lxOnBrightnessEnable NOTIFY
            lxOnBrightnessEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable lxOnContrastEnable READ lxOnContrastEnable NOTIFY
            lxOnContrastEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable lxOnSharpnessEnable READ lxOnSharpnessEnable NOTIFY
            lxOnSharpnessEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable lxOnPresetColorTempEnable READ lxOnPresetColorTempEnable
            NOTIFY lxOnPresetColorTempEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable lxOnCustomColorTempEnable READ lxOnCustomColorTempEnable
            NOTIFY lxOnCustomColorTempEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable lxPlusOnPresetColorTempEnable READ
            lxPlusOnPresetColorTempEnable NOTIFY lxPlusOnPresetColorTempEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable lxPlusOnCustomColorTempEnable READ
            lxPlusOnCustomColorTempEnable NOTIFY lxPlusOnCustomColorTempEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable colorWeaknessEnable READ colorWeaknessEnable NOTIFY
            colorWeaknessEnableChanged)
    Q_PROPERTY(
        VCPNode::FunctionEnable rezoZavaEnable READ rezoZavaEnable NOTIFY rezoZavaEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable brightnessEnable READ brightnessEnable NOTIFY
            brightnessEnableChanged)
    Q_PROPERTY(
        VCPNode::FunctionEnable contrastEnable READ contrastEnable NOTIFY contrastEnableChanged)
    Q_PROPERTY(
        VCPNode::FunctionEnable sharpnessEnable READ sharpnessEnable NOTIFY sharpnessEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable gammaEnable READ gammaEnable NOTIFY gammaEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable presetColorTempEnable READ presetColorTempEnable NOTIFY
            presetColorTempEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable customColorTempEnable READ customColorTempEnable NOTIFY
            customColorTempEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable gamutEnable READ gamutEnable NOTIFY gamutEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable hueEnable READ hueEnable NOTIFY hueEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable saturationEnable READ saturationEnable NOTIFY
            saturationEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable uniformityEnable READ uniformityEnable NOTIFY
            uniformityEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable lowBlueLightEnable READ lowBlueLightEnable NOTIFY
            lowBlueLightEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable aiContrastEnable READ aiContrastEnable NOTIFY
            aiContrastEnableChanged)
    Q_PROPERTY(VCPNode::FunctionEnable appleColorSyncEnable READ appleColorSyncEnable NOTIFY
            appleColorSyncEnableChanged)
    Q_PROPERTY(QString currentIccProfile READ currentIccProfile NOTIFY currentIccProfileChanged)
    Q_PROPERTY(int backLightAngle READ backLightAngle NOTIFY backLightAngleChanged)

public:
    // The numbers do not follow the gamma: Gamma_sRGB sits between 20 and 22, and Gamma_16, the
    // lowest, comes last as 6. Comparing two enumerators with < therefore says nothing about which
    // curve is steeper.
    enum Gamma {
        Gamma_18 = 0,
        Gamma_20 = 1,
        Gamma_sRGB = 2,
        Gamma_22 = 3,
        Gamma_24 = 4,
        Gamma_26 = 5,
        // Each number is written out, so adding an enumerator does not shift the others; a new one
        // needs a number that is still free.
        Gamma_16 = 6,
    };
    // Registers the enum with the meta-object, which makes the names available to QMetaEnum and,
    // once the class is registered, to QML. It has to stand after the enum it names.
    Q_ENUM(Gamma)
    enum ColorTemperature {
        // The enumerators are unscoped and share the class's scope with those of the other enums,
        // hence the prefix on each name.
        ColorTemperature_5000 = 0,
        ColorTemperature_6500 = 1,
        ColorTemperature_9300 = 2,
        // The one entry that names no fixed temperature, so code that turns an enumerator into a
        // number of kelvin has to treat it separately.
        ColorTemperature_UserDefine = 3,
    };
    Q_ENUM(ColorTemperature)
    enum Gamut {
        // The numbers start at 0 again, so a bare integer does not tell which enum it belongs to:
        // 2 is Gamut_Native here, ColorTemperature_9300 and Gamma_sRGB above.
        Gamut_sRGB = 0,
        Gamut_AdobeRGB = 1,
        Gamut_Native = 2,
        Gamut_DCIP3 = 3,
        Gamut_Rec709 = 4,
        Gamut_Rec2020 = 5,
    };
    Q_ENUM(Gamut)

    // The row's code and second code, then its Type, Name and Category texts.
    LvVCPNode(QObject *parent, int code, int shCode, const QString &type, const QString &name,
        const QString &category);
    // A node that no schema row made (a name only).
    explicit LvVCPNode(const QString &name, QObject *parent = nullptr);
    // Declared here but defined in the .cpp, since deleting the private object needs its full
    // definition.
    ~LvVCPNode() override;

    // Overrides the base class's hook, so it also runs when called through a VCPNode pointer.
    // Missing attributes do not keep the earlier values: a missing flag, code or angle is parsed
    // afresh like any other text.
    void loadExtraValues(const QXmlStreamAttributes &attributes) override;

    // The one getter backed by an atomic, and so the one that may be called while another thread
    // changes its value.
    bool isHdr() const;
    bool isLumex() const;
    bool isHdrDynamic() const;
    // The switches are reported as they were loaded. The node does not combine them:
    // backlightControlEnable, for one, is not consulted by blcOnBrightnessEnable, so a caller that
    // depends on both has to check both.
    VCPNode::FunctionEnable backlightControlEnable() const;
    VCPNode::FunctionEnable blcOnBrightnessEnable() const;
    VCPNode::FunctionEnable blcOnContrastEnable() const;
    VCPNode::FunctionEnable lxEnable() const;
    VCPNode::FunctionEnable lxOnBrightnessEnable() const;
    VCPNode::FunctionEnable lxOnContrastEnable() const;
    VCPNode::FunctionEnable lxOnSharpnessEnable() const;
    VCPNode::FunctionEnable lxOnPresetColorTempEnable() const;
    VCPNode::FunctionEnable lxOnCustomColorTempEnable() const;
    VCPNode::FunctionEnable lxPlusOnPresetColorTempEnable() const;
    VCPNode::FunctionEnable lxPlusOnCustomColorTempEnable() const;
    VCPNode::FunctionEnable colorWeaknessEnable() const;
    VCPNode::FunctionEnable rezoZavaEnable() const;
    VCPNode::FunctionEnable brightnessEnable() const;
    VCPNode::FunctionEnable contrastEnable() const;
    VCPNode::FunctionEnable sharpnessEnable() const;
    VCPNode::FunctionEnable gammaEnable() const;
    VCPNode::FunctionEnable presetColorTempEnable() const;
    VCPNode::FunctionEnable customColorTempEnable() const;
    VCPNode::FunctionEnable gamutEnable() const;
    VCPNode::FunctionEnable hueEnable() const;
    VCPNode::FunctionEnable saturationEnable() const;
    VCPNode::FunctionEnable uniformityEnable() const;
    VCPNode::FunctionEnable lowBlueLightEnable() const;
    VCPNode::FunctionEnable aiContrastEnable() const;
    VCPNode::FunctionEnable appleColorSyncEnable() const;
    QString currentIccProfile() const;
    // Zero when the row gives no angle or one that is no decimal number.
    int backLightAngle() const;
    // The two codes are neither properties nor invokable, so only C++ can read them, and no signal
    // tells when a load replaced them.
    int lumexCode() const;
    int lumexSHCode() const;
    // Also for C++ only. Passing this value to setCurrentIccProfile brings back the profile of the
    // row.
    QString defaultIccProfile() const;

    // Emits isHdrChanged in any case.
    void setHdr(bool hdr);
    // Emits currentIccProfileChanged only when the profile differs, unlike setHdr. The text is
    // stored as given, with no check that such a profile exists.
    void setCurrentIccProfile(const QString &profile);

Q_SIGNALS:
    // The signals carry no value, so a slot has to call the getter. This one can come from the
    // thread that called setHdr, which matters to directly connected slots.
    void isHdrChanged();
    void isLumexChanged();
    void isHdrDynamicChanged();
    // Emitted by loadExtraValues alone, like the other switch signals below, and on each load even
    // if the state stayed the same.
    void backlightControlEnableChanged();
    void blcOnBrightnessEnableChanged();
    void blcOnContrastEnableChanged();
    void lxEnableChanged();
    void lxOnBrightnessEnableChanged();
    void lxOnContrastEnableChanged();
    void lxOnSharpnessEnableChanged();
    void lxOnPresetColorTempEnableChanged();
    void lxOnCustomColorTempEnableChanged();
    void lxPlusOnPresetColorTempEnableChanged();
    void lxPlusOnCustomColorTempEnableChanged();
    void colorWeaknessEnableChanged();
    void rezoZavaEnableChanged();
    void brightnessEnableChanged();
    void contrastEnableChanged();
    void sharpnessEnableChanged();
    void gammaEnableChanged();
    void presetColorTempEnableChanged();
    void customColorTempEnableChanged();
    void gamutEnableChanged();
    void hueEnableChanged();
    void saturationEnableChanged();
    void uniformityEnableChanged();
    void lowBlueLightEnableChanged();
    void aiContrastEnableChanged();
    void appleColorSyncEnableChanged();
    // Comes from each load and, after that, from each setCurrentIccProfile call that changes the
    // text.
    void currentIccProfileChanged();
    void backLightAngleChanged();

private:
    // A node owns its private data and is a QObject with its own identity and connections, so it
    // is passed by pointer and an attempted copy or move fails to compile.
    Q_DISABLE_COPY_MOVE(LvVCPNode)
    std::unique_ptr<LvVCPNodePrivate> const d;
};
