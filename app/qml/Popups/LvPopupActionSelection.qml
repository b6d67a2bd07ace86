import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Tools

// "Add an Action": the action titles of a module that a mode does not hold yet. A derived popup
// gives the titles and reads the mode's actions (refresh); the controller opens the chosen
// title's editor.
LvWindow {
    id: root

    property LvMonitorModel monitor: null
    // The package's model; its modules are not members of the base model type.
    readonly property var anyMonitor: root.monitor
    property string modeId
    property var actionTitles: []
    // The titles the mode holds, as last read.
    property var heldTitles: []
    readonly property var offeredTitles: Array.from(root.actionTitles).filter(
        title => root.heldTitles.indexOf(title) < 0)

    signal actionChosen(int actionTitle)

    function refresh() {
    }

    function choose(actionTitle: int) {
        root.actionChosen(actionTitle)
        root.closeWindow()
    }

    onOpening: root.refresh()

    title: qsTr("Add an Action")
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

        Text {
            width: 288
            text: qsTr("Choose what the monitor does when this mode starts.")
            font.pixelSize: 13
            color: LvStyle.popupDescriptionTextColor
            wrapMode: Text.WordWrap
        }

        Column {
            width: 288

            Repeater {
                model: root.offeredTitles

                LvItemDelegate {
                    id: row

                    required property int modelData

                    objectName: "actionTitle_" + row.modelData
                    width: 288
                    height: 32
                    radius: 6
                    highlighted: row.hovered
                    backgroundColor: "#1a000000"
                    hoverEnabled: true
                    onClicked: root.choose(row.modelData)

                    contentItem: Text {
                        leftPadding: 8
                        text: ActionString.actionName(row.modelData, root.anyMonitor)
                        font.pixelSize: 13
                        color: LvStyle.plainTextColor
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }

        LvTextButton {
            objectName: "cancelButton"
            anchors.right: parent.right
            anchors.rightMargin: 16
            text: qsTr("Cancel")
            onClicked: root.closeWindow()
        }
    }
}
