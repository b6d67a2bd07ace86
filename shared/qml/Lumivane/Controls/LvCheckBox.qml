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

    indicator: Item {
        x: root.leftPadding
        y: (root.height - height) / 2
        width: root.indicatorWidth
        height: root.indicatorHeight

        Rectangle {
            anchors.fill: parent
            radius: 5
            color: root.themeColor
            visible: root.enabled && root.checkState !== Qt.Unchecked
        }

        Image {
            anchors.fill: parent
            sourceSize.width: width
            sourceSize.height: height
            source: {
                const base = "qrc:/images/shared/"
                if (root.checkState === Qt.Checked)
                    return base + (root.enabled ? "Checkbox_check.svg" : "Checkbox_check_dis.svg")
                if (root.checkState === Qt.PartiallyChecked)
                    return base + (root.enabled ? "Checkbox_intermediate.svg"
                                                : "Checkbox_intermediate_dis.svg")
                return base + (root.enabled ? "Checkbox_non.svg" : "Checkbox_disable.svg")
            }
        }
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
