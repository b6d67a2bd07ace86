pragma Singleton
import QtQuick

// Colours of the whole interface. The main window binds mainThemeColor and userColorScheme; the
// rest is constant.
QtObject {
    id: style

    property color mainThemeColor: LvColor._macBlue100

    // Colour schemes as numbers: Qt.ColorScheme (Unknown 0, Light 1, Dark 2) arrives in Qt 6.5.
    readonly property int schemeUnknown: 0
    readonly property int schemeLight: 1
    readonly property int schemeDark: 2

    property int userColorScheme: style.schemeLight
    readonly property int colorScheme: style.userColorScheme === style.schemeUnknown
                                       ? style.systemColorScheme : style.userColorScheme
    readonly property LvControlPalette controlPalette: style.colorScheme === style.schemeDark
                                                       ? style.darkPalette : style.lightPalette

    // Qt 6.4 does not report the desktop's colour scheme (styleHints.colorScheme is 6.5): a dark
    // window colour in the system palette stands for a dark desktop.
    readonly property SystemPalette systemPalette: SystemPalette {
        colorGroup: SystemPalette.Active
    }
    readonly property int systemColorScheme: style.systemPalette.window.hslLightness < 0.5
                                             ? style.schemeDark : style.schemeLight

    readonly property color settingThemeColor: "#6c6c6c"
    readonly property color settingThemeDarkerColor: "#48484a"
    readonly property color titleTextColor: "#99000000"
    readonly property color plainTextColor: "#d9000000"
    readonly property color linkTextColor: "#d9000000"
    readonly property color settingPlainTextColor: "#d9000000"
    readonly property color tabButtonPressedTextColor: "#d9000000"
    readonly property color popupPlainTextColor: "#d9000000"
    readonly property color descriptionTextColor: "#000000"
    readonly property color settingTitleTextColor: "#000000"
    readonly property color popupLabelTextColor: "#000000"
    readonly property color selectedTextColor: "#000000"
    readonly property color labelTextColor: "#80000000"
    readonly property color sliderTextColor: "#80000000"
    readonly property color settingLabelTextColor: "#80000000"
    readonly property color popupSubTitleTextColor: "#80000000"
    readonly property color hintTextColor: "#47000000"
    readonly property color disabledTextColor: "#47000000"
    readonly property color monitorListTextColor: "#ffffff"
    readonly property color settingSubTitleTextColor: "#6c6c6c"
    readonly property color settingDescriptionTextColor: "#6c6c6c"
    readonly property color settingLinkTextColor: "#6c6c6c"
    readonly property color tabButtonNormalTextColor: "#6c6c6c"
    readonly property color tabButtonHighlightTextColor: "#6c6c6c"
    readonly property color popupTitleTextColor: "#6c6c6c"
    readonly property color popupDescriptionTextColor: "#6c6c6c"
    readonly property color settingHintTextColor: "#b4b1b1"
    readonly property color popupHintTextColor: "#b4b1b1"
    readonly property color textAreaTextColor: "#48484a"
    readonly property color wrongTextColor: "#ff0000"
    readonly property color warningTextColor: "#fc5555"
    readonly property color selectedTextBackgroundColor: "#b3c8f7"
    readonly property color undefinedTextColor: "purple"
    readonly property color otherColor: "cyan"

    readonly property LvThemePalette basicThemePalette: LvThemePalette {
        seriesPrimary: "#99000000"
        seriesHover: "#99000000"
        seriesSecondary: "#99000000"
        seriesTertiary: "#99000000"
    }
    readonly property LvThemePalette settingThemePalette: LvThemePalette {
        seriesPrimary: "#6c6c6c"
        seriesHover: "#6c6c6c"
        seriesSecondary: "#6c6c6c"
        seriesTertiary: "#6c6c6c"
    }
    readonly property LvThemePalette mainThemePalette: LvThemePalette {
        seriesPrimary: "#097bf8"
        seriesHover: "#0062cd"
        seriesSecondary: "#deeeff"
        seriesTertiary: "#4d097bf8"
    }

    readonly property LvControlPalette lightPalette: LvControlPalette {
        bgPrimary: "#ccffffff"
        bgSecondary: "#f6f6f6"
        bgTertiary: "#f2f2f2"
        bgElevationPrimary: "#ffffff"
        bgQuaternary: "#e9e9e9"
        bgInverse: "#232323"
        bgSetting: "#f2f2f2"
        bgMainBtnPrimary: "#ffffff"
        bgMainBtnPrimaryHover: "#e9e9e9"
        bgMainBtnPrimaryActive: "#097bf8"
        bgPushBtnPrimaryDefault: "#ffffff"
        bgPushBtnPrimaryHover: "#097bf8"
        bgPushBtnPrimaryPressed: "#b3097bf8"
        bgPushBtnPrimarySelectHover: "#0062cd"
        bgPushBtnPrimaryDisable: "#1a000000"
        bgPushBtnPrimaryActive: "#097bf8"
        bgPushBtnSecondaryFocus: "#097bf8"
        bgPushBtnSecondaryHover: "#0062cd"
        bgFieldsDefault: "#ffffff"
        bgFieldsDisable: "#f2f2f2"
        bgFieldsReverse: "#232323"
        foregroundPrimary: "#ffffff"
        foregroundSecondary: "#f6f6f6"
        foregroundTertiary: "#d9d9d9"
        foregroundQuaternary: "#b4b4b4"
        foregroundWarning: "#fc5555"
        foregroundFocused: "#097bf8"
        textDefault: "#48484a"
        textSelected: "#ffffff"
        textSecondary: "#6c6c6c"
        textHover: "#000000"
        textDisable: "#47000000"
        textDynamic: "#097bf8"
        textInverse: "#ffffff"
        iconMainIcoDefault: "#6c6c6c"
        iconMainIcoHover: "#48484a"
        iconMainIcoActive: "#ffffff"
        iconSystemIcoPrimary: "#48484a"
        iconSystemIcoPrimaryDisable: "#47000000"
        iconSystemIcoPrimaryHover: "#000000"
        iconSystemIcoSecondary: "#6c6c6c"
        iconSystemIcoToggle: "#ffffff"
        iconSystemIcoToggleHover: "#f2f2f2"
        iconSystemIcoToggleDisable: "#d9d9d9"
        valueDefault: "#48484a"
        valueDisable: "#b4b4b4"
        valueRed: "#ff0000"
        valueGreen: "#28c840"
        valueBlue: "#007aff"
        valueCyan: "#00ffff"
        valueMagenta: "#ff00ff"
        valueYellow: "#ffff00"
        scenarioChromeYellow: "#ffc708"
        scenarioBrown: "#896a5c"
        scenarioOrange: "#ff9d00"
        borderFramePrimaryDefault: "#1a000000"
        borderFramePrimaryError: "#ff0000"
        borderFramePrimaryFocus: "#097bf8"
        borderFrameSecondary: "#0d000000"
        borderDevider: "#1a000000"
        borderIconStroke: "#47000000"
        borderBtnStroke: "#1a000000"
        borderSolidStroke: "#d9d9d9"
        shadow: "#66050505"
    }

    readonly property LvControlPalette darkPalette: LvControlPalette {
        bgPrimary: "#b3050505"
        bgSecondary: "#232323"
        bgTertiary: "#48484a"
        bgElevationPrimary: "#232323"
        bgQuaternary: "#6c6c6c"
        bgInverse: "#f6f6f6"
        bgSetting: "#232323"
        bgMainBtnPrimary: "#232323"
        bgMainBtnPrimaryHover: "#48484a"
        bgMainBtnPrimaryActive: "#097bf8"
        bgPushBtnPrimaryDefault: "#48484a"
        bgPushBtnPrimaryHover: "#097bf8"
        bgPushBtnPrimaryPressed: "#b3097bf8"
        bgPushBtnPrimarySelectHover: "#0062cd"
        bgPushBtnPrimaryDisable: "#1a000000"
        bgPushBtnPrimaryActive: "#097bf8"
        bgPushBtnSecondaryFocus: "#097bf8"
        bgPushBtnSecondaryHover: "#0062cd"
        bgFieldsDefault: "#232323"
        bgFieldsDisable: "#48484a"
        bgFieldsReverse: "#f6f6f6"
        foregroundPrimary: "#232323"
        foregroundSecondary: "#48484a"
        foregroundTertiary: "#6c6c6c"
        foregroundQuaternary: "#b4b4b4"
        foregroundWarning: "#fc5555"
        foregroundFocused: "#097bf8"
        textDefault: "#b4b4b4"
        textSelected: "#ffffff"
        textSecondary: "#d9d9d9"
        textHover: "#ffffff"
        textDisable: "#4dffffff"
        textDynamic: "#097bf8"
        textInverse: "#000000"
        iconMainIcoDefault: "#b4b4b4"
        iconMainIcoHover: "#ffffff"
        iconMainIcoActive: "#ffffff"
        iconSystemIcoPrimary: "#b4b4b4"
        iconSystemIcoPrimaryDisable: "#4dffffff"
        iconSystemIcoPrimaryHover: "#ffffff"
        iconSystemIcoSecondary: "#d9d9d9"
        iconSystemIcoToggle: "#232323"
        iconSystemIcoToggleHover: "#48484a"
        iconSystemIcoToggleDisable: "#6c6c6c"
        valueDefault: "#b4b4b4"
        valueDisable: "#6c6c6c"
        valueRed: "#ff0000"
        valueGreen: "#28c840"
        valueBlue: "#007aff"
        valueCyan: "#00ffff"
        valueMagenta: "#ff00ff"
        valueYellow: "#ffff00"
        scenarioChromeYellow: "#ffc708"
        scenarioBrown: "#896a5c"
        scenarioOrange: "#ff9d00"
        borderFramePrimaryDefault: "#1affffff"
        borderFramePrimaryError: "#ff0000"
        borderFramePrimaryFocus: "#097bf8"
        borderFrameSecondary: "#0dffffff"
        borderDevider: "#1affffff"
        borderIconStroke: "#47ffffff"
        borderBtnStroke: "#1affffff"
        borderSolidStroke: "#48484a"
        shadow: "#66050505"
    }
}
