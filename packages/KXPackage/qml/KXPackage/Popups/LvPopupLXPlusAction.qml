import QtQuick
import Lumivane.Controls
import KXPackage

// Edits the second-generation ambient-light function of a flow's or focus mode's action,
// previewing it on the monitor.
LvPopupAction {
    id: root

    readonly property var kxMonitor: root.monitor
    readonly property LvLXPlus lxPlus: root.kxMonitor && root.kxMonitor.lxPlus
                                       ? root.kxMonitor.lxPlus : null
    readonly property bool visualOptimizer: root.lxPlus !== null
                                            && root.lxPlus.displayNameType
                                               === LvLXPlus.NameVisualOptimizer
    readonly property string featureName: root.visualOptimizer ? qsTr("Visual Optimizer")
                                                               : qsTr("L.X.+ Gen2")

    function recordProps() { preview.record() }
    function restoreProps() { preview.restore() }
    function acceptProps() {
        if (root.lxPlus)
            root.accepted(root.lxPlus, preview.values())
    }

    ActionPreview {
        id: preview

        module: root.lxPlus
        action: root.action
        names: ["state"]
    }

    title: root.featureName
    actionContentComp: Column {
        spacing: 12

        ActionSwitch {
            width: 328
            switchName: "lxPlusSwitch"
            title: root.featureName
            checked: root.lxPlus ? root.lxPlus.state : false
            onToggled: on => root.lxPlus.state = on
        }

        ActionInfoList {
            width: 328
            rows: [
                {
                    "title": qsTr("Sensor Sensitivity"),
                    "value": root.lxPlus ? String(root.lxPlus.sensitivity) : ""
                }
            ]
        }
    }
}
