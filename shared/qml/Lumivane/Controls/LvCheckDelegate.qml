import QtQuick
import QtQuick.Templates as T
import Lumivane.Style

// A list row with a check box: the indicator is square, as high as the row's content.
T.CheckDelegate {
    id: root

    property color themeColor: LvStyle.mainThemeColor
    property color textColor: LvStyle.plainTextColor

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(implicitContentHeight, 20) + topPadding + bottomPadding
    spacing: 8
    font.pixelSize: 13
    hoverEnabled: true

    indicator: CheckIndicator {
        x: root.leftPadding
        y: root.topPadding
        width: root.availableHeight
        height: root.availableHeight
        checkState: root.checkState
        themeColor: root.themeColor
    }

    contentItem: Text {
        leftPadding: root.availableHeight + root.spacing
        text: root.text
        font: root.font
        color: root.textColor
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
    }
}
