import QtQuick
import Lumivane.Controls

// A program started from outside its install folder cannot run: the only way on is to quit.
LvWindow {
    id: root

    title: qsTr("Lumivane 2")
    showCloseButton: true

    onClosing: Qt.quit()

    contentComp: Column {
        width: 360
        padding: 20
        spacing: 12

        Text {
            width: 320
            text: qsTr("Lumivane 2 must be started from its installation folder. Please reinstall it and start it again.")
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        LvTextButton {
            width: 320
            style: LvTextButton.ButtonStyleHighlight
            text: qsTr("Confirm")
            onClicked: root.closeWindow()
        }
    }
}
