import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style

// The programs a flow opens: up to five, each once, picked with the shared application picker.
// Nothing is previewed.
LvPopupAction {
    id: root

    readonly property int maximumCount: 5
    readonly property var kxMonitor: root.monitor
    readonly property var flow: root.kxMonitor && root.kxMonitor.flow ? root.kxMonitor.flow : null
    property var paths: []
    property int selectedIndex: -1

    function recordProps() {
        const stored = root.action ? root.action.actionProperty("activateAppPathList") : undefined
        root.paths = root.isValid(stored) ? Array.from(stored).map(p => String(p)) : []
        root.selectedIndex = -1
    }

    function acceptProps() {
        if (root.flow && root.paths.length > 0)
            root.accepted(root.flow, { "activateAppPathList": root.paths.slice() })
    }

    // A path already in the list, or one past the limit, is ignored.
    function addPath(fileUrl: url) {
        const path = LvContext.urlToLocalFile(fileUrl) // qmllint disable type
        if (path === "" || root.paths.length >= root.maximumCount || root.paths.indexOf(path) >= 0)
            return
        root.paths = root.paths.concat([path])
    }

    // The platform's name of the program, else its file name.
    function displayName(path: string): string {
        const url = LvContext.urlFromLocalFile(path) // qmllint disable type
        const name = LvContext.appUrlDisplayName(url) // qmllint disable type
        return name !== "" ? name : LvContext.urlFileName(url, false) // qmllint disable type
    }

    function removeSelected() {
        if (root.selectedIndex < 0 || root.selectedIndex >= root.paths.length)
            return
        const kept = root.paths.slice()
        kept.splice(root.selectedIndex, 1)
        root.paths = kept
        root.selectedIndex = -1
    }

    title: qsTr("Open")
    isDoneEnable: root.paths.length > 0

    LvPopupSelectApplication {
        id: picker

        objectName: "applicationPicker"
        onFileSelected: fileUrl => root.addPath(fileUrl)
    }

    actionContentComp: Column {
        spacing: 8

        Text {
            text: qsTr("Application")
            font.pixelSize: 13
            font.bold: true
            color: LvStyle.plainTextColor
        }

        Rectangle {
            width: 328
            height: 5 * 30 + 8
            radius: 8
            color: "#f2f2f2"

            Column {
                x: 4
                y: 4
                width: parent.width - 8

                Repeater {
                    objectName: "applicationRows"
                    model: root.paths

                    Rectangle {
                        id: appRow

                        required property string modelData
                        required property int index

                        width: parent ? parent.width : 0
                        height: 30
                        radius: 6
                        color: root.selectedIndex === appRow.index ? "#1a097bf8" : "transparent"

                        Text {
                            anchors.left: parent.left
                            anchors.leftMargin: 8
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.displayName(appRow.modelData)
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: LvStyle.plainTextColor
                        }

                        TapHandler {
                            onTapped: root.selectedIndex = appRow.index
                        }
                    }
                }
            }
        }

        Row {
            spacing: 8

            LvTextButton {
                objectName: "addButton"
                text: "+"
                enabled: root.paths.length < root.maximumCount
                onClicked: picker.openFor({})
            }
            LvTextButton {
                objectName: "removeButton"
                text: "-"
                enabled: root.selectedIndex >= 0
                onClicked: root.removeSelected()
            }
        }
    }
}
