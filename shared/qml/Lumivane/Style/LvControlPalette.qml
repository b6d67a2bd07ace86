import QtQuick

// The colours of the controls in one colour scheme, by role.
QtObject {
    // backgrounds
    required property color bgPrimary
    required property color bgSecondary
    required property color bgTertiary
    required property color bgElevationPrimary
    required property color bgQuaternary
    required property color bgInverse
    required property color bgSetting
    // main button
    required property color bgMainBtnPrimary
    required property color bgMainBtnPrimaryHover
    required property color bgMainBtnPrimaryActive
    // push button
    required property color bgPushBtnPrimaryDefault
    required property color bgPushBtnPrimaryHover
    required property color bgPushBtnPrimaryPressed
    required property color bgPushBtnPrimarySelectHover
    required property color bgPushBtnPrimaryDisable
    required property color bgPushBtnPrimaryActive
    required property color bgPushBtnSecondaryFocus
    required property color bgPushBtnSecondaryHover
    // text fields
    required property color bgFieldsDefault
    required property color bgFieldsDisable
    required property color bgFieldsReverse
    // foreground
    required property color foregroundPrimary
    required property color foregroundSecondary
    required property color foregroundTertiary
    required property color foregroundQuaternary
    required property color foregroundWarning
    required property color foregroundFocused
    // text
    required property color textDefault
    required property color textSelected
    required property color textSecondary
    required property color textHover
    required property color textDisable
    required property color textDynamic
    required property color textInverse
    // main icon
    required property color iconMainIcoDefault
    required property color iconMainIcoHover
    required property color iconMainIcoActive
    // system icon
    required property color iconSystemIcoPrimary
    required property color iconSystemIcoPrimaryDisable
    required property color iconSystemIcoPrimaryHover
    required property color iconSystemIcoSecondary
    required property color iconSystemIcoToggle
    required property color iconSystemIcoToggleHover
    required property color iconSystemIcoToggleDisable
    // values
    required property color valueDefault
    required property color valueDisable
    required property color valueRed
    required property color valueGreen
    required property color valueBlue
    required property color valueCyan
    required property color valueMagenta
    required property color valueYellow
    required property color scenarioChromeYellow
    required property color scenarioBrown
    required property color scenarioOrange
    // borders
    required property color borderFramePrimaryDefault
    required property color borderFramePrimaryError
    required property color borderFramePrimaryFocus
    required property color borderFrameSecondary
    required property color borderDevider
    required property color borderIconStroke
    required property color borderBtnStroke
    required property color borderSolidStroke
    // shadow
    required property color shadow
}
