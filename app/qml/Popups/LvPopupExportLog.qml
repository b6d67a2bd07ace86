import QtQuick
import Lumivane
import Lumivane.Controls

// The end of a log upload: the log id to quote in a support request, or the network failure.
LvWindow {
    id: root

    property bool success: true
    property string logId: ""

    title: qsTr("Contact us")
    showCloseButton: true

    onVisibleChanged: {
        if (visible && root.success && root.logId !== "")
            LvContext.setClipboardText(root.logId)
    }
    onClosing: {
        root.success = true
        root.logId = ""
    }

    component Heading: Text {
        width: 420
        font.pixelSize: 14
        font.bold: true
        wrapMode: Text.WordWrap
    }

    component Body: Text {
        width: 420
        font.pixelSize: 12
        wrapMode: Text.WordWrap
    }

    contentComp: Column {
        width: 460
        padding: 20
        spacing: 10

        // Success
        Column {
            visible: root.success
            spacing: 10

            Heading { text: qsTr("Hello,") }
            Body { text: qsTr("Thank you for contacting Zendrel support. Please follow the steps below so that we can help you quickly.") }
            Heading { text: qsTr("Step 1 - Troubleshooting Checklist") }
            Body { text: qsTr("‧ Check that the monitor is on and its cable is connected.\n‧ Update Lumivane 2 to the latest version.\n‧ Restart the computer and try again.") }
            Heading { text: qsTr("Step 2 - Provide Your Log ID") }
            Row {
                spacing: 8

                Body {
                    width: implicitWidth
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Your Log ID:")
                }
                Body {
                    objectName: "logId"
                    width: 280
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.logId
                    font.bold: true
                }
                LvTextButton {
                    width: 60
                    text: qsTr("Copy")
                    onClicked: LvContext.setClipboardText(root.logId)
                }
            }
            Body { text: qsTr("Your log ID has been copied in clipboard.") }
            Heading { text: qsTr("Step 3 - Submit a Support Request") }
            Body { text: qsTr("Open the support page, describe the problem and paste your log ID into the request.") }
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
                    text: qsTr("Support Page")
                    onClicked: Qt.openUrlExternally(LvContext.env("support.url", ""))
                }
            }
        }

        // Failure
        Column {
            visible: !root.success
            spacing: 10

            Heading { text: qsTr("No network connection") }
            Body { text: qsTr("Not connected to the Internet. Please make sure the Internet is connected and try again.") }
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
                    enabled: !LvContext.uploadLogBusy
                    text: qsTr("Try again")
                    onClicked: {
                        root.closeWindow()
                        LvContext.postLater(LvContext, 500, () => LvContext.uploadLog())
                    }
                }
            }
        }
    }
}
