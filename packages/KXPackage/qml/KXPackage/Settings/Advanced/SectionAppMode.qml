import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Settings
import Lumivane.Style

// A colour mode per application: the switch, and the listed applications each with its mode.
AdvancedSection {
    id: root

    readonly property var kxMonitor: root.monitor
    readonly property var applicationMode: root.kxMonitor && root.kxMonitor.applicationMode
                                           ? root.kxMonitor.applicationMode : null

    objectName: "sectionAppMode"
    title: qsTr("Application Color Mode")
    section: AdvancedPage.Section.SectionAppMode
    requirements: [root.applicationMode !== null,
        root.applicationMode !== null && root.applicationMode.appModeEnabled]
    sourceComponent: Component {
        Column {
            id: body

            readonly property var mode: root.applicationMode
            readonly property var monitorModel: root.kxMonitor
            // The monitor's colour modes an application may get: no HDR mode.
            readonly property var choices: body.monitorModel
                                           ? Array.from(body.monitorModel.colorModeList).filter(
                                                 node => !node.isHdr) : []
            readonly property var appIds: body.mode ? Object.keys(body.mode.modeMap) : []
            readonly property bool hdrReceived: body.monitorModel !== null
                                                && body.monitorModel.colorMode !== null
                                                && body.monitorModel.colorMode.isHdr

            function appName(appId: string): string {
                const name = LvContext.appDisplayName(appId) // qmllint disable type
                return name !== "" ? name : appId
            }

            function modeText(node: var): string {
                if (!node)
                    return ""
                return root.translator ? String(root.translator.colorMode(node.displayName))
                                       : node.displayName
            }

            // A new application gets the current mode, or the first one allowed.
            function addApplication(fileUrl: url) {
                if (!body.mode || body.choices.length === 0)
                    return
                const current = body.monitorModel.colorMode
                const node = current && !current.isHdr ? current : body.choices[0]
                body.mode.registerMode(fileUrl, node)
            }

            width: root.width
            spacing: 10
            enabled: body.mode !== null && body.mode.enabled

            LvSwitch {
                objectName: "appModeSwitch"
                text: qsTr("Application Color Mode")
                checked: body.mode ? body.mode.state : false
                themeColor: LvStyle.settingThemeColor
                onToggled: {
                    if (body.mode)
                        body.mode.state = checked
                }
            }

            Text {
                objectName: "hdrNotice"
                width: body.width
                visible: body.hdrReceived
                text: qsTr("Application Color Mode is temporarily disabled because HDR content is being received from your input source.")
                color: LvStyle.settingPlainTextColor
                font.pixelSize: 12
                wrapMode: Text.WordWrap
            }

            Repeater {
                objectName: "appRows"
                model: body.appIds

                Item {
                    id: appRow

                    required property string modelData

                    objectName: "app_" + appRow.modelData
                    width: body.width
                    height: 34

                    Text {
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - modeBox.width - removeButton.width - 24
                        text: body.appName(appRow.modelData)
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: LvStyle.settingPlainTextColor
                    }

                    LvComboBox {
                        id: modeBox

                        objectName: "modeBox"
                        anchors.right: removeButton.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: 200
                        height: 28
                        model: body.choices
                        placeholderText: qsTr("Select a Color Mode")
                        translateFunction: node => body.modeText(node)
                        currentIndex: body.mode ? body.choices.indexOf(body.mode.modeMap[appRow.modelData]) : -1
                        onActivated: index => {
                            const node = modeBox.entryAt(index)
                            if (node && body.mode)
                                body.mode.replaceMode(appRow.modelData, node)
                        }
                    }

                    LvTextButton {
                        id: removeButton

                        objectName: "removeButton"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: "-"
                        onClicked: {
                            if (body.mode)
                                body.mode.removeMode(appRow.modelData)
                        }
                    }
                }
            }

            LvTextButton {
                objectName: "addApplicationsButton"
                text: qsTr("Add applications")
                onClicked: picker.openFor({})
            }

            LvPopupSelectApplication {
                id: picker

                objectName: "applicationPicker"
                onFileSelected: fileUrl => body.addApplication(fileUrl)
            }
        }
    }
}
