import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Widgets
import KXPackage

// Brightness by the monitor's own light sensor (first generation): on where the colour mode
// allows it and no other monitor's sensor drives the brightness sync.
LvAdvancedWidget {
    id: root

    // The package's model; its modules are not members of the base model type.
    readonly property var kxMonitor: root.monitor
    readonly property var lxSetting: root.kxMonitor && root.kxMonitor.lxSetting
                                     ? root.kxMonitor.lxSetting : null
    readonly property var mode: root.monitor ? root.monitor.colorMode : null

    function setActive(state: bool) {
        if (root.lxSetting && gate.check() && sensorGate.check()
                && state !== root.lxSetting.currentLX)
            root.lxSetting.currentLX = state
        // A refused toggle leaves the button as the state is.
        root.imageButton.checked = Qt.binding(() => root.active)
    }

    text: qsTr("L.X. Gen2")
    functionSupported: root.lxSetting !== null && root.lxSetting.lxSensorEnable
    active: gate.allowed && root.lxSetting !== null && root.lxSetting.currentLX
    widgetImage: ButtonImages {
        name: "LX"
    }

    bindings: [
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.lxSetting
            }
        }
    ]

    ColorModeGate {
        id: gate

        objectName: "colorModeGate"
        caption: root.text
        functionState: root.mode ? root.mode.lxEnable : LvVCPNode.FunctionUnset
    }

    LightSensorGate {
        id: sensorGate

        objectName: "sensorGate"
        monitor: root.monitor
        caption: root.text
    }

    page: Component {
        EyeCarePage {
            objectName: "lxSettingPage"
            title: root.text

            LvSwitch {
                objectName: "stateSwitch"
                font.pixelSize: 10
                text: root.text
                themeColor: root.themeColor
                checked: root.active
                onToggled: {
                    root.setActive(checked)
                    checked = Qt.binding(() => root.active)
                }
            }

            LvSwitch {
                objectName: "lightMeterSwitch"
                font.pixelSize: 10
                text: qsTr("Light Meter")
                themeColor: root.themeColor
                enabled: root.active
                checked: root.lxSetting !== null && root.lxSetting.lightMeterState
                onToggled: {
                    if (root.lxSetting)
                        root.lxSetting.lightMeterState = checked
                    checked = Qt.binding(() => root.lxSetting !== null
                                         && root.lxSetting.lightMeterState)
                }
            }

            ValueSlider {
                id: sensitivitySlider

                objectName: "sensitivitySlider"
                title: qsTr("Sensor Sensitivity")
                enabled: root.active
                from: 0
                to: root.lxSetting ? root.lxSetting.maxSensitivity : 10
                value: root.lxSetting ? root.lxSetting.sensitivity : 0
                onMoved: value => root.lxSetting.sensitivity = value
            }

            Connections {
                target: root.lxSetting

                // Also after a refused write, when the value stayed.
                function onSensitivityChanged() {
                    sensitivitySlider.follow()
                }
            }
        }
    }
}
