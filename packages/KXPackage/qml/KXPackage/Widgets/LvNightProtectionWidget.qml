import QtQuick
import Lumivane.Widgets
import KXPackage

// Night-hours protection: switched by hand or automatically by the monitor, with its level.
LvAdvancedWidget {
    id: root

    // The package's model; its modules are not members of the base model type.
    readonly property var kxMonitor: root.monitor
    readonly property var nightProtection: root.kxMonitor && root.kxMonitor.nightProtection
                                           ? root.kxMonitor.nightProtection : null

    text: qsTr("Night Hours Protection")
    functionSupported: root.nightProtection !== null && root.nightProtection.nightProtectionEnable
    active: root.nightProtection !== null && root.nightProtection.state !== LvNightProtection.Off
    toggleable: false
    imageButtonOpenPage: true
    widgetImage: ButtonImages {
        name: "NightProtection"
        stateWhenDisabled: true
        active: root.active
    }

    bindings: [
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.nightProtection
            }
        }
    ]

    page: Component {
        EyeCarePage {
            objectName: "nightProtectionPage"
            title: root.text
            eventModule: root.nightProtection

            ChoiceRadios {
                objectName: "stateRadios"
                themeColor: root.themeColor
                choices: [
                    { "value": LvNightProtection.Auto, "text": qsTr("Auto Switch") },
                    { "value": LvNightProtection.On, "text": qsTr("On") },
                    { "value": LvNightProtection.Off, "text": qsTr("Off") }
                ]
                current: root.nightProtection ? root.nightProtection.state : -1
                onChosen: value => root.nightProtection.state = value
            }

            ValueSlider {
                id: levelSlider

                objectName: "levelSlider"
                title: qsTr("Level")
                enabled: root.active
                from: 1
                to: 10
                value: root.nightProtection ? root.nightProtection.level : 1
                onMoved: value => root.nightProtection.level = value
            }

            Connections {
                target: root.nightProtection

                // Also after a refused write, when the value stayed.
                function onLevelChanged() {
                    levelSlider.follow()
                }
            }
        }
    }
}
