import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style

// Names a new flow of the monitor, or renames one (flowId set). A name another flow bears, or
// none, is refused.
LvWindow {
    id: root

    property LvMonitorModel monitor: null
    // The package's model; its modules are not members of the base model type.
    readonly property var anyMonitor: root.monitor
    readonly property var flow: root.anyMonitor ? root.anyMonitor.flow : null
    // Empty: a new flow.
    property string flowId
    property string currentText
    // What the field holds.
    property string enteredText
    readonly property bool renaming: root.flowId !== ""
    readonly property bool nameTaken: root.isTaken(root.enteredText.trim())

    function isTaken(name: string): bool {
        if (!root.flow || name === "")
            return false
        return Array.from(root.flow.modeList).some(
            other => other && other.name === name && other.id !== root.flowId)
    }

    function done() {
        const name = root.enteredText.trim()
        if (!root.flow || name === "" || root.isTaken(name)) {
            root.shake()
            return
        }
        if (root.renaming)
            root.flow.replaceFlow(root.flowId, name)
        else
            root.flow.appendFlowName(name)
        root.closeWindow()
    }

    onOpening: root.enteredText = root.currentText

    title: root.renaming ? qsTr("Rename") : qsTr("Add FloW")
    contentComp: Column {
        width: 320
        padding: 16
        spacing: 12

        Text {
            width: 288
            text: root.title
            font.pixelSize: 16
            font.bold: true
            color: LvStyle.popupLabelTextColor
        }

        LvTextField {
            id: nameField

            objectName: "flowNameField"
            width: 288
            maximumLength: 12
            text: root.currentText
            onTextChanged: root.enteredText = nameField.text
            onAccepted: root.done()
            Component.onCompleted: {
                nameField.selectAll()
                nameField.forceActiveFocus()
            }
        }

        Text {
            objectName: "nameTakenText"
            width: 288
            visible: root.nameTaken
            text: qsTr("This name already exists.")
            font.pixelSize: 11
            color: LvStyle.warningTextColor
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            spacing: 8

            LvTextButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: root.closeWindow()
            }

            LvTextButton {
                objectName: "doneButton"
                style: LvTextButton.ButtonStyleHighlight
                text: qsTr("Done")
                onClicked: root.done()
            }
        }
    }
}
