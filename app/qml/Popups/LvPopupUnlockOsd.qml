import QtQuick
import Lumivane
import Lumivane.Controls

// Some monitors keep part of their functions locked to save power until the user allows them.
LvWindow {
    id: root

    title: qsTr("Enable Full Functions")
    modality: Qt.WindowModal

    contentComp: Column {
        width: 360
        padding: 20
        spacing: 12

        Text {
            width: 320
            text: root.title
            font.pixelSize: 16
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        Text {
            width: 320
            text: qsTr("Some functions of your monitor are disabled to save power. Confirm to enable all monitor functions.")
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        LvTextButton {
            width: 320
            style: LvTextButton.ButtonStyleHighlight
            text: qsTr("Confirm")
            onClicked: {
                const monitors = Array.from(LvContext.monitorList) // qmllint disable type
                for (const monitor of monitors) {
                    if (monitor && monitor.osdVcpLocked)
                        monitor.osdVcpLocked = false
                }
                root.closeWindow()
            }
        }
    }
}
