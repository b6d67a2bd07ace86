import QtQuick

// A text in one of the interface's typographies; it wraps at words and shows links in its colour.
Text {
    id: root

    enum Typography {
        Headline1Emphasized, Headline1Regular, Headline2Emphasized, Headline2Regular, Caption1Regular, Caption1Emphasized, Headline3Emphasized, Headline3Sub, CalloutRegular, CalloutEmphasized, Body1Regular, Body1Emphasized, Body1Center, Title1Regular, Title1Emphasized, Body2Regular, Body2Emphasized, Title2Regular, Title2Emphasized, Title2Smaller, Caption2Regular, Caption2Emphasized, FootnoteRegular, FootnoteEmphasized, UndefinedTypography
    }

    required property int typography
    // Per typography: weight, pixel size, line height, whether the line height is fixed in
    // pixels, letter spacing as a part of the size.
    readonly property var typographies: [
        [Font.DemiBold, 24, 1.0, false, 0],
        [Font.Normal, 24, 1.0, false, 0],
        [Font.Bold, 16, 1.0, false, 0],
        [Font.Normal, 16, 1.0, false, 0],
        [Font.Normal, 16, 26, true, 0],
        [Font.DemiBold, 16, 26, true, 0],
        [Font.DemiBold, 13, 1.0, false, 0],
        [Font.Medium, 13, 1.0, false, 0],
        [Font.Normal, 13, 1.0, false, 0],
        [Font.DemiBold, 13, 1.0, false, 0],
        [Font.Normal, 13, 20, true, 0],
        [Font.DemiBold, 13, 20, true, 0],
        [Font.Normal, 13, 20, true, 0],
        [Font.Normal, 12, 12, true, 0],
        [Font.DemiBold, 12, 12, true, 0.02],
        [Font.Normal, 11, 1.0, false, 0],
        [Font.DemiBold, 11, 1.0, false, 0],
        [Font.Normal, 10, 15, true, 0],
        [Font.DemiBold, 10, 1.0, false, 0],
        [Font.Normal, 9, 15, true, 0],
        [Font.Normal, 10, 13, true, 0.02],
        [Font.DemiBold, 10, 1.0, false, 0],
        [Font.Normal, 8, 12, true, 0],
        [Font.DemiBold, 8, 12, true, 0],
        [Font.Normal, 24, 1.0, false, 0]
    ]
    readonly property var current: root.typographies[root.typography]
                                   ?? root.typographies[LvText.UndefinedTypography]

    font.weight: root.current[0]
    font.pixelSize: root.current[1]
    font.letterSpacing: root.current[4] * root.current[1]
    lineHeight: root.current[2]
    lineHeightMode: root.current[3] ? Text.FixedHeight : Text.ProportionalHeight
    wrapMode: Text.WordWrap
    linkColor: root.color
}
