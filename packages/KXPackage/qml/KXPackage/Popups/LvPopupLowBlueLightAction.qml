import QtQuick
import Lumivane.Controls
import Lumivane.Style
import KXPackage

// Edits the low-blue-light level and circadian mode of a flow's or focus mode's action,
// previewing them on the monitor.
LvPopupAction {
    id: root

    readonly property var kxMonitor: root.monitor
    readonly property LvLowBlueLight lowBlueLight: root.kxMonitor && root.kxMonitor.lowBlueLight
                                                   ? root.kxMonitor.lowBlueLight : null

    function recordProps() { preview.record() }
    function restoreProps() { preview.restore() }
    function acceptProps() {
        if (root.lowBlueLight)
            root.accepted(root.lowBlueLight, preview.values())
    }

    ActionPreview {
        id: preview

        module: root.lowBlueLight
        action: root.action
        names: ["level", "circadianState"]
    }

    title: root.lowBlueLight && root.lowBlueLight.type === LvLowBlueLight.LowBlueLightPlus
           ? qsTr("Low Blue Light Plus") : qsTr("Low Blue Light")
    actionContentComp: Column {
        spacing: 12

        Row {
            spacing: 8

            Text {
                width: 120
                height: 20
                verticalAlignment: Text.AlignVCenter
                text: qsTr("Level")
                font.pixelSize: 13
                color: LvStyle.plainTextColor
            }

            LvSlider {
                id: slider

                objectName: "levelSlider"
                width: 180
                height: 20
                from: 0
                to: 5
                stepSize: 1
                value: root.lowBlueLight ? root.lowBlueLight.level : 0
                onMoved: root.lowBlueLight.level = Math.round(slider.value)
            }

            // Beside the track, where the handle never covers it.
            Text {
                objectName: "levelText"
                width: 12
                height: 20
                verticalAlignment: Text.AlignVCenter
                horizontalAlignment: Text.AlignRight
                text: String(Math.round(slider.value))
                font.pixelSize: 10
                color: LvStyle.sliderTextColor
            }
        }

        ActionSwitch {
            width: 328
            switchName: "circadianSwitch"
            title: qsTr("Circadian Mode")
            checked: root.lowBlueLight ? root.lowBlueLight.circadianState : false
            onToggled: on => root.lowBlueLight.circadianState = on
        }

        ActionInfoList {
            width: 328
            rows: [
                {
                    "title": qsTr("Mode"),
                    "value": root.lowBlueLight
                             && root.lowBlueLight.circadianMode === LvWeather.Manual
                             ? qsTr("Manual") : qsTr("Sunrise to Sunset")
                }
            ]
        }
    }
}
