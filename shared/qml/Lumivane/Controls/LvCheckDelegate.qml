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

    indicator: Item {
        x: root.leftPadding
        y: root.topPadding
        width: root.availableHeight
        height: root.availableHeight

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
        leftPadding: root.availableHeight + root.spacing
        text: root.text
        font: root.font
        color: root.textColor
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
    }
}
