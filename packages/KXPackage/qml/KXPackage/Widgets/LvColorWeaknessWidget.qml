import QtQuick
import Lumivane
import Lumivane.Style
import Lumivane.Widgets
import KXPackage

// The colour-weakness filter: one slider from a red filter (left) over none to a green filter
// (right), its distance from the middle the strength.
LvAdvancedWidget {
    id: root

    // The package's model; its modules are not members of the base model type.
    readonly property var kxMonitor: root.monitor
    readonly property var colorWeakness: root.kxMonitor && root.kxMonitor.colorWeakness
                                         ? root.kxMonitor.colorWeakness : null
    readonly property var mode: root.monitor ? root.monitor.colorMode : null
    // The slider's position: negative for the red filter, positive for the green one.
    readonly property int position: {
        if (!root.colorWeakness)
            return 0
        switch (root.colorWeakness.mode) {
        case LvColorWeakness.RedFilter: return -root.colorWeakness.weakness
        case LvColorWeakness.GreenFilter: return root.colorWeakness.weakness
        }
        return 0
    }

    // Writes the filter of a slider position; refused (false) with the warning where the colour
    // mode forbids it.
    function setPosition(value: int): bool {
        if (!root.colorWeakness || !gate.check())
            return false
        root.colorWeakness.mode = value < 0 ? LvColorWeakness.RedFilter
                                            : value > 0 ? LvColorWeakness.GreenFilter
                                                        : LvColorWeakness.NoFilter
        root.colorWeakness.weakness = Math.abs(value)
        return true
    }

    text: qsTr("Color Weakness")
    functionSupported: root.colorWeakness !== null && root.colorWeakness.colorWeaknessEnable
    active: root.colorWeakness !== null && root.colorWeakness.weakness !== 0
    toggleable: false
    widgetImage: ButtonImages {
        name: "ColorWeakness"
        stateWhenDisabled: true
        active: root.active
    }

    bindings: [
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.colorWeakness
            }
        }
    ]

    ColorModeGate {
        id: gate

        objectName: "colorModeGate"
        caption: root.text
        functionState: root.mode ? root.mode.colorWeaknessEnable : LvVCPNode.FunctionUnset
    }

    page: Component {
        EyeCarePage {
            objectName: "colorWeaknessPage"
            title: root.text
            eventModule: root.colorWeakness

            ValueSlider {
                id: weaknessSlider

                objectName: "weaknessSlider"
                from: -10
                to: 10
                value: root.position
                showValue: false
                onMoved: value => {
                    if (!root.setPosition(value))
                        weaknessSlider.reset()
                }
            }

            Item {
                width: parent.width
                height: 14

                Text {
                    objectName: "redLabel"
                    anchors.left: parent.left
                    text: qsTr("Red: %1").arg(Math.max(0, -root.position))
                    font.pixelSize: 10
                    color: LvStyle.plainTextColor
                }

                Text {
                    objectName: "greenLabel"
                    anchors.right: parent.right
                    text: qsTr("Green: %1").arg(Math.max(0, root.position))
                    font.pixelSize: 10
                    color: LvStyle.plainTextColor
                }
            }
        }
    }
}
