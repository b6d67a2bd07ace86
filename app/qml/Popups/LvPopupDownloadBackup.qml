import QtQuick
import QtQuick.Templates as T
import Lumivane
import Lumivane.Controls

// Restores a cloud backup: one record, then for each connected monitor the stored monitor whose
// settings it takes (only one of the same model), or none.
LvWindow {
    id: root

    enum Step {
        Capturing,
        CaptureFailed,
        Selecting,
        Restoring,
        RestoringSuccess
    }

    property int step: LvPopupDownloadBackup.Capturing
    property var records: []
    property int chosenRecord: -1
    // Per connected monitor: the index into the record's stored monitors, -1 to skip.
    property var choices: []
    property string restoredName: ""
    readonly property var monitors: Array.from(LvContext.monitorList) // qmllint disable type
    readonly property var storedMonitors: root.parseSetting(root.chosenRecord)
    readonly property bool allSkipped: root.choices.every(choice => choice < 0)

    title: qsTr("Restore settings from backup")
    showCloseButton: true

    function parseSetting(index: int): var {
        if (index < 0 || index >= root.records.length)
            return []
        try {
            const parsed = JSON.parse(root.records[index].setting)
            return Array.isArray(parsed) ? parsed : []
        } catch (e) {
            return []
        }
    }

    function capture() {
        root.step = LvPopupDownloadBackup.Capturing
        LvContext.downloadBackup()
    }

    function chooseRecord(index: int) {
        root.chosenRecord = index
        root.choices = root.monitors.map(() => -1)
    }

    function choose(monitorIndex: int, storedIndex: int) {
        const next = root.choices.slice()
        next[monitorIndex] = storedIndex
        root.choices = next
    }

    function restore() {
        const pairs = []
        for (let i = 0; i < root.monitors.length; ++i) {
            // The monitor takes the stored settings ("data"), not the entry around them.
            const stored = root.choices[i] >= 0 ? root.storedMonitors[root.choices[i]] : null
            const data = stored ? stored.data : null
            // Data of another shape goes on: the context refuses the whole backup for it.
            const empty = data === undefined || data === null || (typeof data === "object"
                    && !Array.isArray(data) && Object.keys(data).length === 0)
            if (!empty)
                pairs.push({ "model": root.monitors[i], "targetData": data })
        }
        root.restoredName = root.records[root.chosenRecord].name
        root.step = LvPopupDownloadBackup.Restoring
        // A refused backup restores nothing: no success to show.
        if (LvContext.applyBackup(pairs))
            successLater.start()
        else
            root.step = LvPopupDownloadBackup.CaptureFailed
    }

    onVisibleChanged: {
        if (visible) {
            root.chosenRecord = -1
            root.capture()
        }
    }

    Connections {
        target: LvContext
        enabled: root.visible && root.step === LvPopupDownloadBackup.Capturing

        function onDownloadBackupSuccess(backupList: var) {
            root.records = Array.from(backupList)
            root.step = LvPopupDownloadBackup.Selecting
        }

        function onDownloadBackupFailed() {
            root.step = LvPopupDownloadBackup.CaptureFailed
        }
    }

    Timer {
        id: successLater

        interval: 1000
        onTriggered: root.step = LvPopupDownloadBackup.RestoringSuccess
    }

    component Heading: Text {
        width: 400
        font.pixelSize: 16
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    component Body: Text {
        width: 400
        font.pixelSize: 13
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    component Buttons: Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8
    }

    contentComp: Column {
        width: 440
        padding: 20
        spacing: 12

        LvBusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.step === LvPopupDownloadBackup.Capturing
                     || root.step === LvPopupDownloadBackup.Restoring
        }

        Column {
            visible: root.step === LvPopupDownloadBackup.Capturing
            spacing: 8

            Heading { text: qsTr("Restoring the settings") }
            Body { text: qsTr("Restoring the backup from cloud") }
        }

        Column {
            visible: root.step === LvPopupDownloadBackup.CaptureFailed
            spacing: 12

            Heading { text: qsTr("Failed") }
            Body { text: qsTr("Restore do not complete successfully, please check your internet or contact Zendrel service") }
            Buttons {
                LvTextButton {
                    width: 120
                    text: qsTr("Cancel")
                    onClicked: root.closeWindow()
                }
                LvTextButton {
                    width: 120
                    style: LvTextButton.ButtonStyleHighlight
                    text: qsTr("Retry")
                    onClicked: root.capture()
                }
            }
        }

        // Selecting
        Column {
            visible: root.step === LvPopupDownloadBackup.Selecting
            spacing: 8

            Heading { text: qsTr("Restoring settings from backup") }

            T.ButtonGroup {
                id: recordGroup
            }

            Repeater {
                model: root.records

                delegate: Column {
                    id: record

                    required property var modelData
                    required property int index

                    spacing: 4

                    LvRadioDelegate {
                        objectName: "restoreRecord"
                        width: 400
                        T.ButtonGroup.group: recordGroup
                        text: "%1\n%2".arg(record.modelData.name)
                              .arg(qsTr("Backup time: %1").arg(LvPopupController.backupTimeText(record.modelData.backup_at)))
                        onClicked: root.chooseRecord(record.index)
                    }

                    Repeater {
                        model: root.chosenRecord === record.index ? root.monitors : []

                        delegate: Row {
                            id: monitorRow

                            required property var modelData
                            required property int index

                            leftPadding: 24
                            spacing: 8

                            Text {
                                width: 130
                                anchors.verticalCenter: parent.verticalCenter
                                text: monitorRow.modelData.nickName
                                font.pixelSize: 12
                                elide: Text.ElideRight
                            }

                            LvComboBox {
                                objectName: "restoreChoice"
                                width: 240
                                height: 28
                                placeholderText: qsTr("-Choose a setting value-")
                                currentIndex: -1
                                model: root.storedMonitors.map(stored => ({
                                    "text": String(stored.modelName),
                                    "enabled": stored.modelName === monitorRow.modelData.modelName
                                })).concat([{ "text": qsTr("Skip settings"), "enabled": true }])
                                textRole: "text"
                                enabledFunction: (entry, index) => entry.enabled
                                onActivated: index => root.choose(monitorRow.index,
                                    index < root.storedMonitors.length ? index : -1)
                            }
                        }
                    }
                }
            }

            Buttons {
                LvTextButton {
                    width: 120
                    text: qsTr("Cancel")
                    onClicked: root.closeWindow()
                }
                LvTextButton {
                    width: 180
                    style: LvTextButton.ButtonStyleHighlight
                    enabled: root.chosenRecord >= 0 && !root.allSkipped
                    text: qsTr("Restore my settings")
                    onClicked: root.restore()
                }
            }
        }

        Column {
            visible: root.step === LvPopupDownloadBackup.Restoring
            spacing: 8

            Heading { text: qsTr("Restoring...") }
            Body { text: qsTr("Restoring the backup from cloud") }
        }

        Column {
            visible: root.step === LvPopupDownloadBackup.RestoringSuccess
            spacing: 12

            Heading { text: qsTr("Successful") }
            Body { text: qsTr("%1 Restore Completed").arg(root.restoredName) }
            Buttons {
                LvTextButton {
                    width: 120
                    style: LvTextButton.ButtonStyleHighlight
                    text: qsTr("OK")
                    onClicked: root.closeWindow()
                }
            }
        }
    }
}
