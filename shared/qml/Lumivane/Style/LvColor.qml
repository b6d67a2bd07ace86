pragma Singleton
import QtQuick

// Named colours and the two shades the controls derive from a theme colour.
QtObject {
    // alpha blacks
    readonly property color _black005: "#0d000000"
    readonly property color _black010: "#1a000000"
    readonly property color _black028: "#47000000"
    readonly property color _black050: "#80000000"
    readonly property color _black060: "#99000000"
    readonly property color _black070: "#b3000000"
    readonly property color _black085: "#d9000000"
    readonly property color _black100: "#000000"
    // greys
    readonly property color _grayG1: "#f6f6f6"
    readonly property color _grayG2: "#f2f2f2"
    readonly property color _grayG3: "#e9e9e9"
    readonly property color _grayG4: "#d9d9d9"
    readonly property color _grayG5: "#b4b1b1"
    readonly property color _grayG6: "#6c6c6c"
    readonly property color _grayG7: "#48484a"
    // whites
    readonly property color _white010: "#1affffff"
    readonly property color _white060: "#99ffffff"
    readonly property color _white080: "#ccffffff"
    readonly property color _white100: "#ffffff"
    readonly property color _red100: "#ff0000"
    // blues
    readonly property color _macBlue100: "#097bf8"
    readonly property color _macBlue070: "#b3097bf8"
    readonly property color _macBlueHighlight: "#3358a8ff"

    // neutrals
    readonly property color _white: "#ffffff"
    readonly property color _black: "#000000"
    readonly property color _g1: "#f6f6f6"
    readonly property color _g2: "#f2f2f2"
    readonly property color _g3: "#e9e9e9"
    readonly property color _g4: "#d9d9d9"
    readonly property color _g5: "#b4b4b4"
    readonly property color _g6: "#6c6c6c"
    readonly property color _g7: "#48484a"
    readonly property color _g8: "#232323"
    readonly property color _g9: "#050505"
    // neutrals with an alpha percentage
    readonly property color _white_10: "#1affffff"
    readonly property color _white_30: "#4dffffff"
    readonly property color _white_60: "#99ffffff"
    readonly property color _white_80: "#ccffffff"
    readonly property color _black_5: "#0d000000"
    readonly property color _black_10: "#1a000000"
    readonly property color _black_30: "#4d000000"
    readonly property color _black_50: "#80000000"
    readonly property color _black_60: "#99000000"
    readonly property color _black_80: "#cc000000"
    readonly property color _g1_60: "#99f6f6f6"
    readonly property color _g4_30: "#4dd9d9d9"
    readonly property color _g5_40: "#66b4b4b4"
    readonly property color _g6_70: "#b36c6c6c"
    readonly property color _g7_70: "#b348484a"
    readonly property color _g9_40: "#66050505"
    readonly property color _g9_70: "#b3050505"
    readonly property color _g9_80: "#cc050505"

    // secondary colours
    readonly property color _pink: "#ff5f57"
    readonly property color _magenta: "#ff00ff"
    readonly property color _red1: "#ffc9c9"
    readonly property color _red2: "#ff0000"
    readonly property color _red3: "#a40000"
    readonly property color _chrome_yellow1: "#ffe4ab"
    readonly property color _chrome_yellow2: "#febc2e"
    readonly property color _chrome_yellow3: "#c28504"
    readonly property color _yellow: "#ffff00"
    readonly property color _green1: "#8ff49e"
    readonly property color _green2: "#28c840"
    readonly property color _green3: "#1c6f28"
    readonly property color _cyan1: "#a4ffff"
    readonly property color _cyan2: "#00ffff"
    readonly property color _cyan3: "#017474"
    readonly property color _blue1: "#82beff"
    readonly property color _blue2: "#007aff"
    readonly property color _blue3: "#004999"

    // the main theme's steps
    readonly property color _main1: "#097bf8"
    readonly property color _main2: "#0062cd"
    readonly property color _main3: "#deeeff"
    readonly property color _main4: "#4d097bf8"

    // The colour at 70 % opacity.
    function lighter(color: var): color {
        // A colour value also from a colour name.
        const c = Qt.tint(color, "transparent")
        return Qt.rgba(c.r, c.g, c.b, 0.7)
    }

    // The hover shade of the two colours that have one; any other colour as it is.
    function darker(color: var): color {
        if (Qt.colorEqual(color, _macBlue100))
            return _main2
        if (Qt.colorEqual(color, _grayG6))
            return _grayG7
        return color
    }
}
