import QtQuick
import QtQuick.Templates as T
import Lumivane.Style

// A push button in one of five styles; each state's colours can also be set directly.
T.Button {
    id: root

    enum ButtonStyle {
        ButtonStyleNormal,
        ButtonStyleHighlight,
        ButtonStyleCaution,
        ButtonStyleTransparent,
        ButtonStyleShortcuts
    }

    property int style: LvTextButton.ButtonStyleNormal
    property color themeColor: LvStyle.mainThemeColor
    property real backgroundRadius: 6
    property bool showShadow: true

    property color normalBackgroundColor
    property color hoveredBackgroundColor
    property color pressedBackgroundColor
    property color disableBackgroundColor
    property color normalBorderColor
    property color hoveredBorderColor
    property color pressedBorderColor
    property color disableBorderColor
    property color normalTextColor
    property color hoveredTextColor
    property color pressedTextColor
    property color disableTextColor

    readonly property color currentBackgroundColor: root.pick(root.normalBackgroundColor,
        root.hoveredBackgroundColor, root.pressedBackgroundColor, root.disableBackgroundColor)
    readonly property color currentBorderColor: root.pick(root.normalBorderColor,
        root.hoveredBorderColor, root.pressedBorderColor, root.disableBorderColor)
    readonly property color currentTextColor: root.pick(root.normalTextColor,
        root.hoveredTextColor, root.pressedTextColor, root.disableTextColor)

    function pick(normal: color, hovered: color, pressed: color, disabled: color): color {
        if (!root.enabled)
            return disabled
        if (root.pressed)
            return pressed
        if (root.hovered)
            return hovered
        return normal
    }

    // Per state: background, border and text colours (normal, hovered, pressed, disabled); an
    // empty entry keeps the normal colour.
    function applyStyle() {
        const theme = root.themeColor
        let bg, border, text, shadow = true
        switch (root.style) {
        case LvTextButton.ButtonStyleHighlight:
            bg = [theme, LvColor.darker(theme), LvColor.lighter(theme), "#1a000000"]
            border = ["#1a000000", "", "", "#33000000"]
            text = ["#ffffff", "", "#e9e9e9", "#f6f6f6"]
            break
        case LvTextButton.ButtonStyleCaution:
            bg = ["#ffffff", "#ff0000", "#b3fc5555", "#1a000000"]
            border = ["#1a000000", "", "", "#33000000"]
            text = ["#ff5f57", "#ffffff", "#ffffff", "#f6f6f6"]
            break
        case LvTextButton.ButtonStyleTransparent:
            bg = ["transparent", "#0d000000", "#0d000000", ""]
            border = ["transparent", "", "", ""]
            text = ["#000000", "", "", ""]
            shadow = false
            break
        case LvTextButton.ButtonStyleShortcuts:
            bg = ["#99ffffff", theme, theme, "#19000000"]
            border = ["transparent", "", "", ""]
            text = ["#d9000000", "", "", ""]
            shadow = false
            break
        default:
            bg = ["#ffffff", theme, LvColor.lighter(theme), "#1a000000"]
            border = ["#1a000000", "", "", "#33000000"]
            text = ["#99000000", "#ffffff", "#e9e9e9", "#f6f6f6"]
            break
        }
        const or = (list, i) => list[i] !== "" ? list[i] : list[0]
        root.normalBackgroundColor = bg[0]
        root.hoveredBackgroundColor = or(bg, 1)
        root.pressedBackgroundColor = or(bg, 2)
        root.disableBackgroundColor = or(bg, 3)
        root.normalBorderColor = border[0]
        root.hoveredBorderColor = or(border, 1)
        root.pressedBorderColor = or(border, 2)
        root.disableBorderColor = or(border, 3)
        root.normalTextColor = text[0]
        root.hoveredTextColor = or(text, 1)
        root.pressedTextColor = or(text, 2)
        root.disableTextColor = or(text, 3)
        root.showShadow = shadow
    }

    Component.onCompleted: root.applyStyle()
    onStyleChanged: root.applyStyle()

    implicitWidth: Math.max(72, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(28, implicitContentHeight + topPadding + bottomPadding)
    horizontalPadding: 16
    verticalPadding: 4
    hoverEnabled: true
    font.pixelSize: 12

    contentItem: Text {
        text: root.text
        font: root.font
        color: root.currentTextColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Item {
        Rectangle {
            visible: root.showShadow
            y: 1.2
            width: parent.width
            height: parent.height
            radius: root.backgroundRadius
            color: "#1a000000"
        }

        Rectangle {
            width: parent.width
            height: parent.height
            radius: root.backgroundRadius
            color: root.currentBackgroundColor
            border.width: 1
            border.color: root.currentBorderColor
        }
    }
}
