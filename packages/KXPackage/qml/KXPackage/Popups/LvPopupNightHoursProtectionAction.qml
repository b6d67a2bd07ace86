import QtQuick
import Lumivane.Controls
import KXPackage

// Edits the night-hours protection mode of a flow's or focus mode's action, previewing it on the
// monitor.
LvPopupAction {
    id: root

    readonly property var kxMonitor: root.monitor
    readonly property LvNightProtection nightProtection: root.kxMonitor
                                                         && root.kxMonitor.nightProtection
                                                         ? root.kxMonitor.nightProtection : null

    function recordProps() { preview.record() }
    function restoreProps() { preview.restore() }
    function acceptProps() {
        if (root.nightProtection)
            root.accepted(root.nightProtection, preview.values())
    }

    ActionPreview {
        id: preview

        module: root.nightProtection
        action: root.action
        names: ["state"]
    }

    title: qsTr("Night Hours Protection")
    actionContentComp: Column {
        spacing: 12

        ActionChoice {
            width: 328
            title: qsTr("Night Hours Protection")
            current: root.nightProtection ? root.nightProtection.state : -1
            choices: [
                { "value": LvNightProtection.Auto, "text": qsTr("Auto Switch"),
                  "name": "stateAuto" },
                { "value": LvNightProtection.On, "text": qsTr("On"), "name": "stateOn" },
                { "value": LvNightProtection.Off, "text": qsTr("Off"), "name": "stateOff" }
            ]
            onChosen: value => root.nightProtection.state = value
        }

        ActionInfoList {
            width: 328
            rows: [
                {
                    "title": qsTr("Level"),
                    "value": root.nightProtection ? String(root.nightProtection.level) : ""
                }
            ]
        }
    }
}
