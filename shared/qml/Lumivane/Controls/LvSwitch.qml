import QtQuick
import QtQuick.Templates as T
import Lumivane.Style

// An on/off switch whose text says "ON" or "OFF".
T.Switch {
    id: root

    enum IndicatorPosition {
        IndicatorLeft,
        IndicatorRight
    }

    property int indicatorPosition: LvSwitch.IndicatorLeft
    property color themeColor: LvStyle.mainThemeColor
    readonly property bool indicatorOnLeft: root.indicatorPosition === LvSwitch.IndicatorLeft

    implicitWidth: 28 + root.spacing + implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(16, implicitContentHeight) + topPadding + bottomPadding
    spacing: 2
    font.pixelSize: 13
    hoverEnabled: true
    text: root.checked ? qsTr("ON") : qsTr("OFF")

    indicator: Item {
        x: root.indicatorOnLeft ? root.leftPadding : root.width - width - root.rightPadding
        y: (root.height - height) / 2
        width: 28
        height: 16

        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: root.themeColor
            visible: root.checked && root.enabled
        }

        Image {
            anchors.fill: parent
            sourceSize.width: width
            sourceSize.height: height
            source: "qrc:/images/shared/Switches=" + (root.checked ? "On" : "Off")
                    + (root.enabled ? "" : "_disable") + ".svg"
        }
    }

    contentItem: Text {
        leftPadding: root.indicatorOnLeft ? 28 + root.spacing : 0
        rightPadding: root.indicatorOnLeft ? 0 : 28 + root.spacing
        horizontalAlignment: root.indicatorOnLeft ? Text.AlignLeft : Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        text: root.text
        font: root.font
        color: LvStyle.descriptionTextColor
    }
}
