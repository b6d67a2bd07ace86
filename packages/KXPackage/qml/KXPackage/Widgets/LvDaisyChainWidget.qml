import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets
import KXPackage

// The monitor's DisplayPort output to a further monitor (multi-stream transport).
LvBasicWidget {
    id: root

    readonly property var kxMonitor: root.monitor
    readonly property var daisyChain: root.kxMonitor && root.kxMonitor.daisyChain
                                      ? root.kxMonitor.daisyChain : null

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    function setActive(state: bool) {
        if (root.daisyChain)
            root.daisyChain.state = state
    }

    text: qsTr("Daisy Chain (MST)")
    functionSupported: root.daisyChain !== null && root.daisyChain.daisyChainEnable
    active: root.daisyChain ? root.daisyChain.state : false
    imageSource: LvImageSource {
        normal: root.image("O_btn_DaisyChain_=nor.svg")
        hovered: root.image("O_btn_DaisyChain_=hover.svg")
        checked: root.image("O_btn_DaisyChain_=active.svg")
        disabled: root.image("O_btn_DaisyChain_=disable.svg")
    }

    bindings: [
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.daisyChain
            }
        }
    ]

    page: Component {
        LvPage {
            objectName: "daisyChainPage"

            Column {
                spacing: 10

                LvPageTitle {
                    objectName: "pageTitle"
                    title: root.text
                }

                LvSwitch {
                    objectName: "daisyChainSwitch"
                    font.pixelSize: 10
                    text: root.text
                    themeColor: root.themeColor
                    checked: root.active
                    onToggled: root.setActive(checked)
                }

                // The status picture: the second monitor lit while the output is on.
                Row {
                    objectName: "daisyChainStatus"
                    spacing: 12

                    Repeater {
                        model: 2

                        Rectangle {
                            id: screenPicture

                            required property int index

                            width: 64
                            height: 40
                            radius: 4
                            border.width: 2
                            border.color: LvStyle.plainTextColor
                            color: screenPicture.index === 0 || root.active ? root.themeColor : "transparent"
                        }
                    }
                }

                Text {
                    objectName: "daisyChainAbout"
                    text: qsTr("About Daisy Chain (MST)")
                    color: root.themeColor
                    font.underline: true

                    TapHandler {
                        onTapped: {
                            const link = LvContext.env("knowledge.daisyChain.api", "") // qmllint disable type
                            if (link)
                                Qt.openUrlExternally(link)
                        }
                    }
                }
            }
        }
    }
}
