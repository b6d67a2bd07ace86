import QtQuick
import Lumivane
import Lumivane.Controls

// The licence: "Next" only after the whole text was shown and the box checked. The window offers
// no other way out than quitting, so a close it did not make itself quits as well.
LvWindow {
    id: root

    property var gdprContext: null
    property bool accepted: false

    title: qsTr("End-User License Agreement (EULA) Software license terms")
    modality: Qt.ApplicationModal

    onClosing: {
        if (!root.closingInternally)
            Qt.quit()
    }

    contentComp: Column {
        width: 600
        padding: 20
        spacing: 12

        Text {
            width: 560
            text: root.title
            font.pixelSize: 16
            font.bold: true
            wrapMode: Text.WordWrap
        }

        LvTextArea {
            id: licenceText

            objectName: "eulaText"
            width: 560
            height: 300
            text: root.gdprContext ? root.gdprContext.eulaContent : ""
            onLinkActivated: link => Qt.openUrlExternally(link)
        }

        LvCheckBox {
            id: agreeBox

            objectName: "eulaCheck"
            width: 560
            enabled: licenceText.contentRead
            text: qsTr("I have read and agree to the terms of service")
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 20
            spacing: 12

            LvTextButton {
                width: 140
                text: qsTr("Close software")
                onClicked: Qt.quit()
            }
            LvTextButton {
                width: 140
                style: LvTextButton.ButtonStyleHighlight
                enabled: agreeBox.checked
                text: qsTr("Next")
                onClicked: {
                    root.accepted = true
                    root.closeWindow()
                }
            }
        }
    }
}
