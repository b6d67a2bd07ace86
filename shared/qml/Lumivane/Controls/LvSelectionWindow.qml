import QtQuick
import Lumivane.Style

// Asks to confirm or cancel a choice.
LvWindow {
    id: root

    property string currentTitle
    property string currentText
    property string cancelText: qsTr("Cancel")

    signal cancelled()
    signal confirmed()

    contentComp: Column {
        width: 300
        padding: 16
        spacing: 12

        Text {
            width: 300 - 32
            text: root.currentTitle
            font.pixelSize: 13
            font.bold: true
            wrapMode: Text.WordWrap
        }

        Text {
            width: 300 - 32
            text: root.currentText
            font.pixelSize: 10
            wrapMode: Text.WordWrap
        }

        Row {
            spacing: 8

            LvTextButton {
                width: (300 - 32 - 8) / 2
                text: root.cancelText
                onClicked: {
                    root.cancelled()
                    root.closeWindow()
                }
            }

            LvTextButton {
                width: (300 - 32 - 8) / 2
                style: LvTextButton.ButtonStyleHighlight
                text: qsTr("Confirm")
                onClicked: {
                    root.confirmed()
                    root.closeWindow()
                }
            }
        }
    }
}
