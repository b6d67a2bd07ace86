import QtQuick
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets
import KXPackage

// The light on the back of the monitor: its mode, brightness, colour, spread and non-stop mode.
LvBasicWidget {
    id: root

    // The package's model; its modules are not members of the base model type.
    readonly property var kxMonitor: root.monitor
    readonly property var backLight: root.kxMonitor && root.kxMonitor.backLight
                                     ? root.kxMonitor.backLight : null
    readonly property var lxSetting: root.kxMonitor && root.kxMonitor.lxSetting
                                     ? root.kxMonitor.lxSetting : null
    // Automatic dimming follows the monitor's L.X. sensor where it has one: only while L.X. is on.
    readonly property bool hasLxSensor: root.lxSetting !== null && root.lxSetting.lxSensorEnable
    readonly property bool autoDimmingAllowed: !root.hasLxSensor || root.lxSetting.currentLX

    text: qsTr("Orvelune")
    functionSupported: root.backLight !== null && root.backLight.backLightEnable
    active: root.backLight !== null && root.backLight.state !== LvBackLight.Off
    toggleable: false
    imageButtonOpenPage: true
    imageSource: ButtonImages {
        name: "BackLight"
        stateWhenDisabled: true
        active: root.active
    }

    bindings: [
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.backLight
            }
        }
    ]

    page: Component {
        EyeCarePage {
            objectName: "backLightPage"
            title: root.text
            eventModule: root.backLight

            ChoiceRadios {
                objectName: "stateRadios"
                themeColor: root.themeColor
                choices: [
                    { "value": LvBackLight.Auto, "text": qsTr("Auto Dimming"),
                      "enabled": root.autoDimmingAllowed },
                    { "value": LvBackLight.On, "text": qsTr("On") },
                    { "value": LvBackLight.Off, "text": qsTr("Off") }
                ]
                current: root.backLight ? root.backLight.state : -1
                onChosen: value => root.backLight.state = value
            }

            Text {
                objectName: "autoDimmingHint"
                width: parent.width
                visible: root.hasLxSensor
                text: qsTr("Auto Dimming adjusts the light to the room and needs L.X. Gen2 to be on.")
                font.pixelSize: 10
                color: LvStyle.hintTextColor
                wrapMode: Text.WordWrap
            }

            ValueSlider {
                id: brightnessSlider

                objectName: "brightnessSlider"
                title: qsTr("Brightness")
                enabled: root.backLight !== null && root.backLight.state !== LvBackLight.Auto
                from: 0
                to: 10
                value: root.backLight ? root.backLight.brightness : 0
                onMoved: value => root.backLight.brightness = value
            }

            Connections {
                target: root.backLight

                // Also after a refused write, when the value stayed.
                function onBrightnessChanged() {
                    brightnessSlider.follow()
                }
            }

            ValueSlider {
                id: colorTemperatureSlider

                objectName: "colorTemperatureSlider"
                title: qsTr("Color Temperature")
                from: 0
                to: 7
                value: root.backLight ? root.backLight.colorTemperature : 0
                onMoved: value => root.backLight.colorTemperature = value
            }

            Connections {
                target: root.backLight

                // Also after a refused write, when the value stayed.
                function onColorTemperatureChanged() {
                    colorTemperatureSlider.follow()
                }
            }

            ChoiceRadios {
                objectName: "angleRadios"
                title: qsTr("Light Mode")
                themeColor: root.themeColor
                choices: [
                    { "value": LvBackLight.Angle_360, "text": qsTr("360°") },
                    { "value": LvBackLight.Angle_270, "text": qsTr("270°") }
                ]
                current: root.backLight ? root.backLight.angle : -1
                onChosen: value => root.backLight.angle = value
            }

            LvSwitch {
                objectName: "nonStopSwitch"
                font.pixelSize: 10
                text: qsTr("Non-stop Mode")
                themeColor: root.themeColor
                checked: root.backLight !== null && root.backLight.nonStopMode
                onToggled: {
                    root.backLight.nonStopMode = checked
                    checked = Qt.binding(() => root.backLight !== null
                                         && root.backLight.nonStopMode)
                }
            }
        }
    }
}
