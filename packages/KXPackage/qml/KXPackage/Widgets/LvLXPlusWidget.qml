import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Widgets
import KXPackage

// Brightness, and optionally colour temperature, by the monitor's own light sensor (second
// generation): on where the colour mode allows it and no other monitor's sensor drives the
// brightness sync.
LvAdvancedWidget {
    id: root

    // The package's model; its modules are not members of the base model type.
    readonly property var kxMonitor: root.monitor
    readonly property var lxPlus: root.kxMonitor && root.kxMonitor.lxPlus
                                  ? root.kxMonitor.lxPlus : null
    readonly property var mode: root.monitor ? root.monitor.colorMode : null

    function setActive(state: bool) {
        if (root.lxPlus && gate.check() && sensorGate.check() && state !== root.lxPlus.state)
            root.lxPlus.state = state
        // A refused toggle leaves the button as the state is.
        root.imageButton.checked = Qt.binding(() => root.active)
    }

    text: root.lxPlus && root.lxPlus.displayNameType === LvLXPlus.NameVisualOptimizer
          ? qsTr("Visual Optimizer") : qsTr("L.X.+ Gen2")
    functionSupported: root.lxPlus !== null && root.lxPlus.sensorEnable
    active: gate.allowed && root.lxPlus !== null && root.lxPlus.state
    widgetImage: ButtonImages {
        name: "LX2"
    }

    bindings: [
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.lxPlus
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

    LvPopupLoader {
        id: help

        sourceComponent: LvHintWindow {
            titleText: qsTr("About %1").arg(root.text)
            descriptionText: qsTr("The light sensor on the front of the monitor measures the light around it and sets the screen's brightness, and with \"Brightness + Color Temperature\" its colour temperature too, so that the picture stays comfortable to the eyes.")
        }
    }

    page: Component {
        EyeCarePage {
            objectName: "lxPlusPage"
            title: root.text
            eventModule: root.lxPlus

            Row {
                spacing: 8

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

                LvTextButton {
                    objectName: "helpButton"
                    text: "?"
                    width: 20
                    height: 20
                    // The question mark needs the whole of the small square.
                    horizontalPadding: 0
                    verticalPadding: 0
                    onClicked: help.openFor({})
                }
            }

            ChoiceRadios {
                objectName: "parameterRadios"
                title: qsTr("Parameter")
                enabled: root.active
                themeColor: root.themeColor
                choices: [
                    { "value": LvLXPlus.ModeLXPlus, "text": qsTr("Brightness + Color Temperature") },
                    { "value": LvLXPlus.ModeLX, "text": qsTr("Brightness") }
                ]
                current: root.lxPlus ? root.lxPlus.mode : -1
                onChosen: value => root.lxPlus.mode = value
            }

            LvSwitch {
                objectName: "lightMeterSwitch"
                font.pixelSize: 10
                visible: root.lxPlus !== null && root.lxPlus.lightMeterEnable
                text: qsTr("Light Meter")
                themeColor: root.themeColor
                enabled: root.active
                checked: root.lxPlus !== null && root.lxPlus.lightMeterState
                onToggled: {
                    if (root.lxPlus)
                        root.lxPlus.lightMeterState = checked
                    checked = Qt.binding(() => root.lxPlus !== null && root.lxPlus.lightMeterState)
                }
            }

            ValueSlider {
                id: sensitivitySlider

                objectName: "sensitivitySlider"
                title: qsTr("Sensor Sensitivity")
                enabled: root.active
                from: root.lxPlus ? root.lxPlus.minSensitivity : 0
                to: root.lxPlus ? root.lxPlus.maxSensitivity : 5
                value: root.lxPlus ? root.lxPlus.sensitivity : 0
                onMoved: value => root.lxPlus.sensitivity = value
            }

            Connections {
                target: root.lxPlus

                // Also after a refused write, when the value stayed.
                function onSensitivityChanged() {
                    sensitivitySlider.follow()
                }
            }
        }
    }
}
