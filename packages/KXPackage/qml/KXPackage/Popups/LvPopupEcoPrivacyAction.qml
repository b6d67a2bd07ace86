import QtQuick
import Lumivane.Controls
import Lumivane.Style
import KXPackage

// Edits the presence sensor of a flow's or focus mode's action, previewing it on the monitor.
LvPopupAction {
    id: root

    readonly property var kxMonitor: root.monitor
    readonly property LvEcoPrivacy ecoPrivacy: root.kxMonitor && root.kxMonitor.ecoPrivacy
                                               ? root.kxMonitor.ecoPrivacy : null

    function recordProps() { preview.record() }
    function restoreProps() { preview.restore() }
    function acceptProps() {
        if (root.ecoPrivacy)
            root.accepted(root.ecoPrivacy, preview.values())
    }

    function timeText(time: int): string {
        switch (time) {
        case LvEcoPrivacy.FiveSecs: return qsTr("5 sec.")
        case LvEcoPrivacy.TenSecs: return qsTr("10 sec.")
        case LvEcoPrivacy.TwentySecs: return qsTr("20 sec.")
        case LvEcoPrivacy.ThirtySecs: return qsTr("30 sec.")
        case LvEcoPrivacy.SixtySecs: return qsTr("60 sec.")
        case LvEcoPrivacy.FiveMins: return qsTr("5 min.")
        case LvEcoPrivacy.TenMins: return qsTr("10 min.")
        }
        return ""
    }

    function sensitivityText(sensitivity: int): string {
        switch (sensitivity) {
        case LvEcoPrivacy.Near: return qsTr("Near")
        case LvEcoPrivacy.Middle: return qsTr("Middle")
        case LvEcoPrivacy.Far: return qsTr("Far")
        }
        return ""
    }

    ActionPreview {
        id: preview

        module: root.ecoPrivacy
        action: root.action
        names: ["state"]
    }

    title: qsTr("EcoPrivacy")
    actionContentComp: Column {
        spacing: 12

        ActionSwitch {
            width: 328
            switchName: "ecoPrivacySwitch"
            title: qsTr("EcoPrivacy")
            checked: root.ecoPrivacy ? root.ecoPrivacy.state : false
            onToggled: on => root.ecoPrivacy.state = on
        }

        Text {
            objectName: "activeTimeText"
            width: 328
            wrapMode: Text.WordWrap
            text: qsTr("Dim your monitor after %1")
                  .arg(root.ecoPrivacy ? root.timeText(root.ecoPrivacy.activeTime) : "")
            font.pixelSize: 13
            color: LvStyle.labelTextColor
        }

        ActionInfoList {
            width: 328
            rows: [
                {
                    "title": qsTr("Sensor Sensitivity"),
                    "value": root.ecoPrivacy
                             ? root.sensitivityText(root.ecoPrivacy.sensorSensitivity) : ""
                }
            ]
        }
    }
}
