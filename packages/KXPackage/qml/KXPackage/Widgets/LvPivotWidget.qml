import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets
import KXPackage

// The desktop's rotation of a monitor without an orientation sensor, picked by hand.
LvAdvancedWidget {
    id: root

    readonly property var kxMonitor: root.monitor
    readonly property var autoPivot: root.kxMonitor && root.kxMonitor.autoPivot
                                     ? root.kxMonitor.autoPivot : null
    readonly property int pivot: root.autoPivot ? root.autoPivot.currentPivot : 0

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    text: qsTr("Pivot")
    toggleable: false
    functionSupported: root.autoPivot !== null && !root.autoPivot.autoPivotEnable
    active: root.pivot !== 0
    widgetImage: LvImageSource {
        normal: root.image("O_btn_Pivot_=nor.svg")
        hovered: root.image("O_btn_Pivot_=hover.svg")
        checked: root.image("O_btn_Pivot_=active.svg")
        disabled: root.image("O_btn_Pivot_=disable.svg")
    }

    // The picture shows the angle the desktop has.
    Binding {
        target: root.imageButton
        property: "rotation"
        value: root.pivot
    }

    bindings: [
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.autoPivot
            }
        }
    ]

    page: Component {
        LvPage {
            objectName: "pivotPage"

            SettingEvents {
                module: root.autoPivot
            }

            Column {
                spacing: 10

                LvPageTitle {
                    objectName: "pageTitle"
                    title: root.text
                }

                PivotButtons {
                    objectName: "pivotButtons"
                    autoPivot: root.autoPivot
                    themeColor: root.themeColor
                }
            }
        }
    }
}
