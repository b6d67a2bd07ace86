import QtQuick
import Lumivane.Controls

// A change of the settings that did not reach the disk: it holds until the program ends and is
// saved with the next change once the folder takes it again.
LvWindow {
    id: root

    property string folder: ""

    title: qsTr("Settings not saved")
    showCloseButton: true

    contentComp: Column {
        width: 380
        padding: 20
        spacing: 10

        Text {
            objectName: "settingsNotSavedHeading"
            width: 340
            text: qsTr("Your changes could not be saved")
            font.pixelSize: 14
            font.bold: true
            wrapMode: Text.WordWrap
        }
        Text {
            objectName: "settingsNotSavedBody"
            width: 340
            text: qsTr("The settings folder %1 is full or cannot be written. Your changes stay in effect until Lumivane 2 closes and are saved with your next change once there is room.").arg(root.folder)
            font.pixelSize: 12
            wrapMode: Text.WordWrap
        }
    }
}
