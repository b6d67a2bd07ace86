import QtQuick
import Lumivane
import Lumivane.Style

// Edits the action of a flow or a focus mode. A derived popup records the module's values when
// it opens, may preview changes on the monitor, and accepts or restores them. Every close other
// than "Done" restores, once: the title bar, the application losing activation and "Cancel".
LvWindow {
    id: root

    property Component actionContentComp
    readonly property Item actionContent: root.content ? root.content.editor : null
    property LvMonitorModel monitor
    readonly property QtObject translator: root.monitor && root.monitor.package
                                           ? root.monitor.package.translator : null
    property LvModuleAction action
    property bool isDoneEnable: true
    // The last opening has been settled: accepted or restored.
    property bool settled: true

    signal accepted(LvModule module, var props)

    function recordProps() {
    }

    function restoreProps() {
    }

    function acceptProps() {
    }

    function isValid(value: var): bool {
        return value !== undefined && value !== null
    }

    component ActionInfoBlock: Rectangle {
        default property alias rows: list.children

        radius: 8
        color: "#f2f2f2"
        implicitHeight: Math.min(list.implicitHeight + 16, 200)

        Flickable {
            anchors.fill: parent
            anchors.margins: 8
            clip: true
            contentHeight: list.implicitHeight

            Column {
                id: list

                width: parent.width
                spacing: 6
            }
        }
    }

    component ActionInfo: Item {
        id: info

        property string title
        property string value

        width: parent ? parent.width : 0
        implicitHeight: 20

        Text {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: info.title
            font.pixelSize: 13
        }

        Text {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: info.value
            font.pixelSize: 13
        }
    }

    // Recorded as it opens: Qt 6.4 tells QML of the show a turn late, possibly after the popup
    // was done with already. An open before the last close was heard settles that one first.
    onOpening: {
        if (!root.settled)
            root.restoreProps()
        root.settled = false
        root.recordProps()
    }
    // The hide is told a turn late as well: only a popup still hidden restores.
    onVisibleChanged: {
        if (!root.visible && !root.settled) {
            root.settled = true
            root.restoreProps()
        }
    }

    showCloseButton: true
    contentComp: Column {
        readonly property alias editor: editorLoader.item

        width: 328 + 32
        padding: 16
        spacing: 16

        Loader {
            id: editorLoader

            width: 328
            sourceComponent: root.actionContentComp
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            spacing: 8

            LvTextButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                themeColor: LvStyle.settingThemeColor
                onClicked: {
                    root.settled = true
                    root.restoreProps()
                    root.closeWindow()
                }
            }

            LvTextButton {
                objectName: "doneButton"
                text: qsTr("Done")
                style: LvTextButton.ButtonStyleHighlight
                themeColor: LvStyle.settingThemeColor
                enabled: root.isDoneEnable
                onClicked: {
                    root.settled = true
                    root.acceptProps()
                    root.closeWindow()
                }
            }
        }
    }
}
