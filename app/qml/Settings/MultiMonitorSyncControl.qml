import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style

// The switch that lets monitors of the same model follow the chosen one; shown only while another
// monitor can follow it.
Rectangle {
    id: root

    property var control: LvContext.multiMonitorSyncControl

    visible: !!root.control && root.control.enabled
    implicitHeight: 20
    color: "transparent"

    Text {
        anchors.left: parent.left
        anchors.right: syncSwitch.left
        anchors.verticalCenter: parent.verticalCenter
        height: 15
        verticalAlignment: Text.AlignVCenter
        text: qsTr("Sync settings across the same model")
        font.pixelSize: 10
        font.weight: Font.Normal
        color: LvStyle.settingSubTitleTextColor
        elide: Text.ElideRight
    }
    LvSwitch {
        id: syncSwitch

        objectName: "multiMonitorSyncSwitch"
        font.pixelSize: 10
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        height: 20
        themeColor: LvStyle.settingThemeColor
        enabled: !!root.control && root.control.enabled
        checked: !!root.control && root.control.state
        onToggled: {
            const wanted = checked
            // Back to the feature's own value: it may refuse.
            checked = Qt.binding(() => !!root.control && root.control.state)
            if (root.control)
                root.control.state = wanted
        }
    }
}
