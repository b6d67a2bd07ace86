import QtQuick
import QtQuick.Templates as T
import Lumivane.Style

// A check box with a theme-coloured indicator and wrapping text.
T.CheckBox {
    id: root

    property real indicatorWidth: root.indicatorHeight
    property real indicatorHeight: 20
    property color themeColor: LvStyle.mainThemeColor
    property color textColor: LvStyle.plainTextColor

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(implicitContentHeight, root.indicatorHeight) + topPadding + bottomPadding
    spacing: 8
    font.pixelSize: 13
    hoverEnabled: true

    indicator: CheckIndicator {
        x: root.leftPadding
        y: (root.height - height) / 2
        width: root.indicatorWidth
        height: root.indicatorHeight
        checkState: root.checkState
        themeColor: root.themeColor
    }

    contentItem: Text {
        leftPadding: root.indicatorWidth + root.spacing
        text: root.text
        font: root.font
        color: root.textColor
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
    }
}
