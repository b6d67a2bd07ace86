import QtQuick
import Lumivane
import Lumivane.Controls

// Edits the colour mode of a flow's or focus mode's action, previewing each choice on the
// monitor.
LvPopupAction {
    id: root

    readonly property var kxMonitor: root.monitor
    readonly property var picture: root.kxMonitor && root.kxMonitor.brightness
                                            ? root.kxMonitor.brightness : null
    property string recordedName
    // The modes of the current HDR state, fixed while the popup is open.
    property var modes: []

    function sameHdrModes(): var {
        const list = root.kxMonitor ? root.kxMonitor.colorModeList : []
        const current = root.monitor ? root.monitor.colorMode : null
        const out = []
        for (let i = 0; i < list.length; ++i) {
            if (current === null || list[i].isHdr === current.isHdr)
                out.push(list[i])
        }
        return out
    }

    function modeText(node: var): string {
        if (!node)
            return ""
        return root.translator ? String(root.translator.colorMode(node.displayName))
                               : node.displayName
    }

    // Recorded before the action's stored mode is previewed, so that cancel returns to the
    // monitor's own.
    function recordProps() {
        if (!root.picture)
            return
        root.recordedName = root.picture.colorModeName
        root.modes = root.sameHdrModes()
        const stored = root.action ? root.action.actionProperty("colorModeName") : undefined
        if (root.isValid(stored) && String(stored) !== "" && root.hasMode(String(stored)))
            root.picture.colorModeName = String(stored)
    }

    function restoreProps() {
        if (root.picture && root.recordedName !== "")
            root.picture.colorModeName = root.recordedName
    }

    function acceptProps() {
        if (root.picture)
            root.accepted(root.picture, { "colorModeName": root.picture.colorModeName })
    }

    function hasMode(name: string): bool {
        for (let i = 0; i < root.modes.length; ++i) {
            if (root.modes[i].displayName === name)
                return true
        }
        return false
    }

    function modeIndex(name: string): int {
        for (let i = 0; i < root.modes.length; ++i) {
            if (root.modes[i].displayName === name)
                return i
        }
        return -1
    }

    title: qsTr("Color mode")
    actionContentComp: Column {
        readonly property var node: root.monitor ? root.monitor.colorMode : null

        spacing: 12

        LvComboBox {
            id: modeBox

            objectName: "colorModeBox"
            width: 328
            height: 30
            model: root.modes
            translateFunction: node => root.modeText(node)
            currentIndex: root.picture ? root.modeIndex(root.picture.colorModeName) : -1
            onActivated: index => {
                const node = modeBox.entryAt(index)
                if (node && root.picture)
                    root.picture.colorModeName = node.displayName
                modeBox.currentIndex = Qt.binding(
                    () => root.picture ? root.modeIndex(root.picture.colorModeName) : -1)
            }
        }

        Rectangle {
            id: info

            readonly property var node: parent.node
            readonly property var picture: root.picture

            width: 328
            implicitHeight: rows.implicitHeight + 16
            radius: 8
            color: "#f2f2f2"

            Column {
                id: rows

                x: 8
                y: 8
                width: parent.width - 16
                spacing: 6

                InfoRow {
                    visible: info.node !== null && info.node.brightnessEnable === LvVCPNode.FunctionOn
                    title: qsTr("Brightness")
                    value: info.picture ? String(info.picture.displayBrightness) : ""
                }
                InfoRow {
                    visible: info.node !== null && info.node.sharpnessEnable === LvVCPNode.FunctionOn
                    title: qsTr("Sharpness")
                    value: info.picture ? String(info.picture.displaySharpness) : ""
                }
                InfoRow {
                    visible: info.node !== null && info.node.contrastEnable === LvVCPNode.FunctionOn
                    title: qsTr("Contrast")
                    value: info.picture ? String(info.picture.displayContrast) : ""
                }
                InfoRow {
                    visible: info.node !== null && info.node.gammaEnable === LvVCPNode.FunctionOn
                    title: qsTr("Gamma")
                    value: info.picture && root.translator
                           ? String(root.translator.gamma(info.picture.displayGamma)) : ""
                }
                InfoRow {
                    visible: info.node !== null
                             && (info.node.presetColorTempEnable === LvVCPNode.FunctionOn
                                 || info.node.customColorTempEnable === LvVCPNode.FunctionOn)
                    title: qsTr("Color Temperature")
                    value: info.picture && root.translator
                           ? String(root.translator.colorTemperature(
                                        info.picture.displayColorTemperature)) : ""
                }
                InfoRow {
                    visible: info.node !== null && info.node.hueEnable === LvVCPNode.FunctionOn
                             && info.picture !== null && info.picture.sixAxisEnable
                    title: qsTr("Hue")
                    value: info.picture ? "%1, %2, %3, %4, %5, %6".arg(info.picture.displayHueR)
                                          .arg(info.picture.displayHueG).arg(info.picture.displayHueB)
                                          .arg(info.picture.displayHueC).arg(info.picture.displayHueM)
                                          .arg(info.picture.displayHueY) : ""
                }
                InfoRow {
                    visible: info.node !== null && info.node.saturationEnable === LvVCPNode.FunctionOn
                    title: qsTr("Saturation")
                    value: !info.picture ? ""
                           : info.picture.sixAxisEnable
                             ? "%1, %2, %3, %4, %5, %6".arg(info.picture.displaySaturationR)
                               .arg(info.picture.displaySaturationG)
                               .arg(info.picture.displaySaturationB)
                               .arg(info.picture.displaySaturationC)
                               .arg(info.picture.displaySaturationM)
                               .arg(info.picture.displaySaturationY)
                             : String(info.picture.displaySaturation)
                }
            }
        }
    }

    component InfoRow: Item {
        id: row

        property string title
        property string value

        width: parent ? parent.width : 0
        implicitHeight: 20

        Text {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            font.pixelSize: 13
        }

        Text {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: row.value
            font.pixelSize: 13
        }
    }
}
