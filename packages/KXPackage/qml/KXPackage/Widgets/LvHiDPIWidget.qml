import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets
import KXPackage

// The desktop's high-density rendering of the monitor; a refusal of the desktop is told.
LvBasicWidget {
    id: root

    readonly property var kxMonitor: root.monitor
    readonly property var hidpi: root.kxMonitor && root.kxMonitor.hidpi ? root.kxMonitor.hidpi
                                                                          : null
    // The state asked for when the desktop refused it: names the warning.
    property bool refusedState: false

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    function setActive(state: bool) {
        if (!root.hidpi)
            return
        root.refusedState = state
        root.hidpi.hidpiState = state
    }

    text: qsTr("HiDPI")
    functionSupported: root.hidpi !== null && root.hidpi.hidpiEnable
    active: root.hidpi ? root.hidpi.hidpiState : false
    imageSource: LvImageSource {
        normal: root.image("O_btn_HiDPI_=nor.svg")
        hovered: root.image("O_btn_HiDPI_=hover.svg")
        checked: root.image("O_btn_HiDPI_=active.svg")
        disabled: root.image("O_btn_HiDPI_=disable.svg")
    }

    bindings: [
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.hidpi
            }
        }
    ]

    Connections {
        target: root.hidpi
        ignoreUnknownSignals: true

        function onHidpiFail() {
            warning.openFor({})
        }
    }

    LvPopupLoader {
        id: warning

        objectName: "hidpiWarning"
        sourceComponent: LvWarningWindow {
            widgetText: root.text
            title: root.refusedState ? qsTr("HiDPI") : qsTr("Low DPI")
            description: root.refusedState
                         ? qsTr("The current resolution of this monitor does not allow HiDPI. Choose a lower resolution and try again.")
                         : qsTr("The current resolution of this monitor does not allow Low DPI. Choose another resolution and try again.")
        }
    }

    page: Component {
        LvPage {
            objectName: "hidpiPage"

            Column {
                spacing: 10

                LvPageTitle {
                    objectName: "pageTitle"
                    title: root.text
                }

                LvSwitch {
                    objectName: "hidpiSwitch"
                    font.pixelSize: 10
                    text: root.text
                    themeColor: root.themeColor
                    checked: root.active
                    onToggled: root.setActive(checked)
                }
            }
        }
    }
}
