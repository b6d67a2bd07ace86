import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Widgets
import KXPackage

// The monitor's adaptive contrast, switched where the current colour mode allows it.
LvAdvancedWidget {
    id: root

    // The package's model; its modules are not members of the base model type.
    readonly property var kxMonitor: root.monitor
    readonly property var aiContrast: root.kxMonitor && root.kxMonitor.aiContrast
                                      ? root.kxMonitor.aiContrast : null
    readonly property var mode: root.monitor ? root.monitor.colorMode : null

    function setActive(state: bool) {
        if (root.aiContrast && gate.check() && state !== root.aiContrast.state)
            root.aiContrast.state = state
        // A refused toggle leaves the button as the state is.
        root.imageButton.checked = Qt.binding(() => root.active)
    }

    text: root.aiContrast && root.aiContrast.displayNameType === LvAiContrast.NameLocalContrast
          ? qsTr("Local Contrast") : qsTr("AI Contrast")
    functionSupported: root.aiContrast !== null && root.aiContrast.aiContrastEnable
    active: gate.allowed && root.aiContrast !== null && root.aiContrast.state
    widgetImage: ButtonImages {
        name: "AiContrast"
    }

    bindings: [
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.aiContrast
            }
        }
    ]

    ColorModeGate {
        id: gate

        objectName: "colorModeGate"
        caption: root.text
        functionState: root.mode ? root.mode.aiContrastEnable : LvVCPNode.FunctionUnset
    }

    page: Component {
        EyeCarePage {
            objectName: "aiContrastPage"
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
        }
    }
}
