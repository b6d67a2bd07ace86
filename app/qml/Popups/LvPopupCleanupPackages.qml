import QtQuick
import Lumivane
import Lumivane.Controls

// Package files of an earlier update are stuck in the download folder; the user removes the
// folder by hand and restarts. Without that the program cannot go on, so closing quits.
LvWindow {
    id: root

    property LvAppUpdate appUpdate: LvContext.appUpdate
    property bool folderOpened: false

    showCloseButton: true

    onVisibleChanged: {
        if (root.visible)
            root.folderOpened = false
    }
    onClosing: {
        if (!root.closingInternally)
            Qt.quit()
    }

    contentComp: Column {
        width: 610
        padding: 24
        spacing: 16

        Text {
            width: 562
            text: qsTr("The system has detected that updates have been halted. Please follow the steps below to resolve the issue.")
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 562
            fillMode: Image.PreserveAspectFit
            source: "qrc:/image/popups/installer_01.svg"
        }

        Text {
            width: 562
            text: qsTr("Check the Downloads folder for the folder named \"Zendrel Installer\". Delete it and try reopening the software.")
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 24
            spacing: 8

            LvTextButton {
                objectName: "openDownloadsButton"
                text: qsTr("Open Downloads Folder")
                onClicked: {
                    root.appUpdate.openDownloadParentFolder()
                    root.folderOpened = true
                }
            }

            LvTextButton {
                objectName: "retryButton"
                style: LvTextButton.ButtonStyleHighlight
                enabled: root.folderOpened
                text: qsTr("Retry")
                onClicked: LvContext.restartApplication()
            }
        }
    }
}
