import QtQuick
import Lumivane.Controls
import KXPackage

// Edits the ambient-light function of a flow's or focus mode's action, previewing it on the
// monitor.
LvPopupAction {
    id: root

    readonly property var kxMonitor: root.monitor
    readonly property LvLXSetting lxSetting: root.kxMonitor && root.kxMonitor.lxSetting
                                             ? root.kxMonitor.lxSetting : null

    function recordProps() { preview.record() }
    function restoreProps() { preview.restore() }
    function acceptProps() {
        if (root.lxSetting)
            root.accepted(root.lxSetting, preview.values())
    }

    ActionPreview {
        id: preview

        module: root.lxSetting
        action: root.action
        names: ["currentLX"]
    }

    title: qsTr("L.X. Gen2")
    actionContentComp: Column {
        spacing: 12

        ActionSwitch {
            width: 328
            switchName: "lxSwitch"
            title: qsTr("L.X. Gen2")
            checked: root.lxSetting ? root.lxSetting.currentLX : false
            onToggled: on => root.lxSetting.currentLX = on
        }

        ActionInfoList {
            width: 328
            rows: [
                {
                    "title": qsTr("Light Meter"),
                    "value": root.lxSetting && root.lxSetting.lightMeterState ? qsTr("On")
                                                                              : qsTr("Off")
                },
                {
                    "title": qsTr("Sensor Sensitivity"),
                    "value": root.lxSetting ? String(root.lxSetting.sensitivity) : ""
                }
            ]
        }
    }
}
