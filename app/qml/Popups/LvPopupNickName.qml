import QtQuick
import Lumivane
import Lumivane.Controls

// A monitor's name that another monitor already bears: asks for another one.
LvWindow {
    id: root

    property LvMonitorModel monitor: null
    property string currentText: ""

    title: qsTr("Error")

    function rename() {
        const name = nameField.text.trim()
        if (name === "" || LvContext.nickNameList.indexOf(name) >= 0) {
            root.shake()
            return
        }
        LvContext.setNickName(root.monitor, name)
        root.closeWindow()
    }

    contentComp: Column {
        width: 320
        padding: 16
        spacing: 12

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            sourceSize.width: 48
            sourceSize.height: 48
            source: "qrc:/image/Lumivane_AppIcon_Final_0822.png"
        }
        Text {
            width: 288
            text: qsTr("Error")
            font.pixelSize: 16
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            width: 288
            text: qsTr("Please input an unused name.")
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        LvTextField {
            id: nameField

            objectName: "nickNameField"
            width: 288
            maximumLength: 12
            text: root.currentText
            onAccepted: root.rename()
        }
        Row {
            spacing: 8

            LvTextButton {
                width: 140
                text: qsTr("Cancel")
                onClicked: root.closeWindow()
            }
            LvTextButton {
                width: 140
                style: LvTextButton.ButtonStyleHighlight
                text: qsTr("Rename")
                onClicked: root.rename()
            }
        }
    }
}
