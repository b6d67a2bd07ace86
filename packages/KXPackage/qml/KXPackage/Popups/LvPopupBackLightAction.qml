import QtQuick
import Lumivane.Controls
import KXPackage

// Edits the rear back light of a flow's or focus mode's action, previewing it on the monitor.
LvPopupAction {
    id: root

    readonly property var kxMonitor: root.monitor
    readonly property LvBackLight backLight: root.kxMonitor && root.kxMonitor.backLight
                                             ? root.kxMonitor.backLight : null

    function recordProps() { preview.record() }
    function restoreProps() { preview.restore() }
    function acceptProps() {
        if (root.backLight)
            root.accepted(root.backLight, preview.values())
    }

    ActionPreview {
        id: preview

        module: root.backLight
        action: root.action
        names: ["state"]
    }

    title: qsTr("Orvelune")
    actionContentComp: Column {
        spacing: 12

        ActionChoice {
            width: 328
            title: qsTr("Orvelune")
            current: root.backLight ? root.backLight.state : -1
            choices: [
                { "value": LvBackLight.Auto, "text": qsTr("Auto Dimming"), "name": "stateAuto" },
                { "value": LvBackLight.On, "text": qsTr("On"), "name": "stateOn" },
                { "value": LvBackLight.Off, "text": qsTr("Off"), "name": "stateOff" }
            ]
            onChosen: value => root.backLight.state = value
        }

        ActionInfoList {
            width: 328
            rows: [
                {
                    "title": qsTr("Brightness"),
                    "value": root.backLight ? String(root.backLight.brightness) : ""
                },
                {
                    "title": qsTr("Color Temperature"),
                    "value": root.backLight ? String(root.backLight.colorTemperature) : ""
                },
                {
                    "title": qsTr("Light Mode"),
                    "value": !root.backLight ? ""
                             : root.backLight.angle === LvBackLight.Angle_360 ? qsTr("360°")
                                                                             : qsTr("270°")
                }
            ]
        }
    }
}
