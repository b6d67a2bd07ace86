import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets
import KXPackage

// Auto pivot: the desktop turns with the monitor; by hand while it is off.
LvBasicWidget {
    id: root

    readonly property var kxMonitor: root.monitor
    readonly property var autoPivot: root.kxMonitor && root.kxMonitor.autoPivot
                                     ? root.kxMonitor.autoPivot : null

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    function setActive(state: bool) {
        if (root.autoPivot)
            root.autoPivot.state = state
    }

    text: qsTr("Auto Pivot")
    functionSupported: root.autoPivot !== null && root.autoPivot.autoPivotEnable
    active: root.autoPivot ? root.autoPivot.state : false
    imageSource: LvImageSource {
        normal: root.image("O_btn_AutoPivot_=nor.svg")
        hovered: root.image("O_btn_AutoPivot_=hover.svg")
        checked: root.image("O_btn_AutoPivot_=active.svg")
        disabled: root.image("O_btn_AutoPivot_=disable.svg")
    }

    // The sensor is read while this monitor is the current one, shown or not: the desktop must
    // follow the monitor even with the window hidden.
    bindings: [
        Component {
            Binding {
                target: root.autoPivot
                property: "syncEnable"
                value: root.isCurrentModel
            }
        }
    ]

    page: Component {
        LvPage {
            objectName: "autoPivotPage"

            SettingEvents {
                module: root.autoPivot
            }

            Column {
                spacing: 10

                LvPageTitle {
                    objectName: "pageTitle"
                    title: root.text
                }

                LvSwitch {
                    objectName: "autoPivotSwitch"
                    font.pixelSize: 10
                    text: root.text
                    themeColor: root.themeColor
                    checked: root.active
                    onToggled: root.setActive(checked)
                }

                PivotButtons {
                    objectName: "pivotButtons"
                    autoPivot: root.autoPivot
                    themeColor: root.themeColor
                    enabled: !root.active
                }
            }
        }
    }
}
