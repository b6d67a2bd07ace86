import QtQuick
import QtQuick.Templates as T
import Lumivane
import Lumivane.Controls

// A backup of every connected monitor's settings to the account's cloud storage.
LvWindow {
    id: root

    enum Step {
        EnterName,
        Capturing,
        CaptureFailed,
        Replacing,
        Uploading,
        UploadFailed,
        UploadSuccess
    }

    property int step: LvPopupUploadBackup.EnterName
    property string backupName: ""
    property var replaceList: []
    property int overrideId: -1

    title: qsTr("Backup")
    showCloseButton: true

    function defaultName(): string {
        return "backup-%1".arg(Qt.formatDate(new Date(), "yyyyMMdd"))
    }

    function upload(name: string, overrideId: int) {
        root.backupName = name
        root.overrideId = overrideId
        LvContext.uploadBackup(false, name, overrideId)
    }

    onOpening: {
        root.step = LvPopupUploadBackup.EnterName
        root.backupName = root.defaultName()
        root.overrideId = -1
    }

    Connections {
        target: LvContext
        enabled: root.visible

        function onUploadBackupSuccess() {
            if (root.step === LvPopupUploadBackup.Capturing) {
                root.step = LvPopupUploadBackup.Uploading
                successLater.start()
            } else {
                root.step = LvPopupUploadBackup.UploadSuccess
            }
        }

        function onUploadBackupFailed() {
            root.step = root.step === LvPopupUploadBackup.Capturing
                    ? LvPopupUploadBackup.CaptureFailed : LvPopupUploadBackup.UploadFailed
        }

        function onUploadBackupNeedReplacement(backupList: var) {
            root.replaceList = Array.from(backupList)
            root.step = LvPopupUploadBackup.Replacing
        }
    }

    Timer {
        id: successLater

        interval: 3000
        onTriggered: {
            if (root.step === LvPopupUploadBackup.Uploading)
                root.step = LvPopupUploadBackup.UploadSuccess
        }
    }

    component Heading: Text {
        width: 320
        font.pixelSize: 16
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    component Body: Text {
        width: 320
        font.pixelSize: 13
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    component Buttons: Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8
    }

    component Button: LvTextButton {
        width: 100
    }

    contentComp: Column {
        width: 360
        padding: 20
        spacing: 12

        // Enter name
        Column {
            visible: root.step === LvPopupUploadBackup.EnterName
            spacing: 12

            Heading { text: qsTr("Backup") }
            Body { text: qsTr("Please enter a name for the backup file:") }
            LvTextField {
                id: nameField

                objectName: "backupNameField"
                width: 320
                maximumLength: 30
                text: root.backupName
                validator: RegularExpressionValidator { regularExpression: /[A-Za-z0-9\-*_\[\]()#]*/ }
                onTextEdited: root.backupName = text
            }
            Body { text: qsTr("Please enter a string made up of English letters, numbers, or symbols: - / * _ [ ] ( )") }
            Buttons {
                Button {
                    text: qsTr("Cancel")
                    onClicked: root.closeWindow()
                }
                Button {
                    style: LvTextButton.ButtonStyleHighlight
                    enabled: nameField.text !== ""
                    text: qsTr("Next")
                    onClicked: {
                        root.step = LvPopupUploadBackup.Capturing
                        root.upload(nameField.text, -1)
                    }
                }
            }
        }

        LvBusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.step === LvPopupUploadBackup.Capturing
                     || root.step === LvPopupUploadBackup.Uploading
        }

        // Capture failed
        Column {
            visible: root.step === LvPopupUploadBackup.CaptureFailed
            spacing: 12

            Heading { text: qsTr("Failed") }
            Buttons {
                Button {
                    text: qsTr("Cancel")
                    onClicked: root.step = LvPopupUploadBackup.EnterName
                }
                Button {
                    style: LvTextButton.ButtonStyleHighlight
                    text: qsTr("Retry")
                    onClicked: {
                        root.step = LvPopupUploadBackup.Capturing
                        root.upload(root.backupName, root.overrideId)
                    }
                }
            }
        }

        // Replacing
        Column {
            visible: root.step === LvPopupUploadBackup.Replacing
            spacing: 8

            Heading { text: qsTr("Backup") }
            Body { text: qsTr("Updating %1, but the backup records have reached their maximum capacity. Please choose one record to replace.").arg(root.backupName) }

            T.ButtonGroup {
                id: recordGroup
            }

            Repeater {
                model: root.replaceList

                delegate: LvRadioDelegate {
                    id: recordRow

                    required property var modelData
                    readonly property int recordId: recordRow.modelData.id

                    objectName: "replaceRecord"
                    width: 320
                    T.ButtonGroup.group: recordGroup
                    text: "%1\n%2".arg(recordRow.modelData.name)
                          .arg(qsTr("Backup time: %1").arg(LvPopupController.backupTimeText(recordRow.modelData.backup_at)))
                }
            }

            Buttons {
                Button {
                    text: qsTr("Cancel")
                    onClicked: root.closeWindow()
                }
                Button {
                    text: qsTr("Back")
                    onClicked: root.step = LvPopupUploadBackup.EnterName
                }
                Button {
                    style: LvTextButton.ButtonStyleHighlight
                    enabled: recordGroup.checkedButton !== null
                    text: qsTr("Next")
                    onClicked: {
                        root.step = LvPopupUploadBackup.Uploading
                        root.upload(root.backupName, recordGroup.checkedButton.recordId) // qmllint disable
                    }
                }
            }
        }

        // Uploading
        Column {
            visible: root.step === LvPopupUploadBackup.Uploading
            spacing: 8

            Heading { text: qsTr("Upload backup") }
            Body { text: qsTr("Upload the current monitor backup to the cloud") }
        }

        // Upload failed
        Column {
            visible: root.step === LvPopupUploadBackup.UploadFailed
            spacing: 12

            Heading { text: qsTr("Upload failed") }
            Body { text: qsTr("Backup failed, please check your internet or contact Zendrel service") }
            Buttons {
                Button {
                    text: qsTr("Cancel")
                    onClicked: root.closeWindow()
                }
                Button {
                    style: LvTextButton.ButtonStyleHighlight
                    text: qsTr("Retry")
                    onClicked: {
                        root.step = LvPopupUploadBackup.Uploading
                        root.upload(root.backupName, root.overrideId)
                    }
                }
            }
        }

        // Success
        Column {
            visible: root.step === LvPopupUploadBackup.UploadSuccess
            spacing: 12

            Heading { text: qsTr("Upload successful") }
            Buttons {
                Button {
                    style: LvTextButton.ButtonStyleHighlight
                    text: qsTr("OK")
                    onClicked: root.closeWindow()
                }
            }
        }
    }
}
