import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets
import KXPackage

// Two colour modes on one screen: the monitor's own mode on one side, the dual mode on the other.
// The plain and the Plus variant differ in their switch, captions and layout picture.
LvBasicWidget {
    id: root

    // The Plus variant: windows follow the picture-in-picture layout.
    property bool plus: false
    readonly property var kxMonitor: root.monitor
    readonly property var rezoZava: root.kxMonitor && root.kxMonitor.rezoZava
                                    ? root.kxMonitor.rezoZava : null
    readonly property var pipPbp: root.plus && root.kxMonitor && root.kxMonitor.pipPbp
                                  ? root.kxMonitor.pipPbp : null
    readonly property var modes: root.kxMonitor ? Array.from(root.kxMonitor.colorModeList) : []
    readonly property var dualModes: Array.from(root.modes).filter(
                                         node => node && node.rezoZavaEnable === LvVCPNode.FunctionOn)
    readonly property var mode: root.monitor ? root.monitor.colorMode : null
    readonly property var dualMode: root.rezoZava ? root.rezoZava.currentDualMode : null
    readonly property bool pipOn: root.pipPbp !== null && root.pipPbp.state
    readonly property bool pipLayout: root.pipOn && root.pipPbp.mode === LvPipPbp.PIP
    readonly property string leftCaption: root.pipLayout ? qsTr("Main:") : qsTr("Left:")
    readonly property string rightCaption: root.pipLayout ? qsTr("Sub:") : qsTr("Right:")

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    function setActive(state: bool) {
        if (root.rezoZava)
            root.rezoZava.state = state
    }

    // Lumex and dynamic-HDR modes always; any other only with the HDR state of `reference`.
    function selectable(node: var, reference: var): bool {
        if (!node)
            return false
        if (node.isLumex || node.isHdrDynamic)
            return true
        return reference !== null && reference !== undefined && node.isHdr === reference.isHdr
    }

    function rightReference(): var {
        return root.pipOn && root.dualMode ? root.dualMode : root.mode
    }

    function modeText(node: var, dual: bool): string {
        if (!node)
            return ""
        const strings = root.translator
        if (!strings)
            return node.displayName
        return String(dual ? strings.rezoZavaMode(node.displayName)
                           : strings.colorMode(node.displayName))
    }

    active: root.rezoZava ? root.rezoZava.state : false
    imageSource: LvImageSource {
        normal: root.image("O_btn_RezoZava_=nor.svg")
        hovered: root.image("O_btn_RezoZava_=hover.svg")
        checked: root.image("O_btn_RezoZava_=active.svg")
        disabled: root.image("O_btn_RezoZava_=disable.svg")
    }

    bindings: [
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.rezoZava
            }
        },
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.pipPbp
            }
        }
    ]

    page: Component {
        LvPage {
            objectName: "rezoZavaPage"

            Column {
                spacing: 8
                width: 270

                LvPageTitle {
                    objectName: "pageTitle"
                    title: root.text
                }

                LvSwitch {
                    objectName: "rezoZavaSwitch"
                    font.pixelSize: 10
                    text: root.text
                    themeColor: root.themeColor
                    checked: root.active
                    onToggled: root.setActive(checked)
                }

                // Where each mode shows: halves, or the inset of picture-in-picture.
                Rectangle {
                    id: layout

                    readonly property real share: {
                        if (!root.pipOn || root.pipLayout)
                            return 0.5
                        switch (root.pipPbp.mode) {
                        case LvPipPbp.PBP5_9: return 5 / 14
                        case LvPipPbp.PBP2_1: return 2 / 3
                        case LvPipPbp.PBP3_1: return 3 / 4
                        }
                        return 0.5
                    }
                    readonly property int corner: root.pipLayout ? root.pipPbp.pipPosition : -1

                    objectName: "rezoZavaLayout"
                    width: 120
                    height: 68
                    radius: 4
                    color: "transparent"
                    border.width: 2
                    border.color: LvStyle.plainTextColor

                    Rectangle {
                        visible: !root.pipLayout
                        x: layout.width * layout.share
                        y: 2
                        width: layout.width * (1 - layout.share) - 2
                        height: layout.height - 4
                        color: root.themeColor
                        opacity: 0.6
                    }

                    Rectangle {
                        visible: root.pipLayout
                        width: layout.width / 3
                        height: layout.height / 3
                        x: layout.corner === LvPipPbp.PIPUpperLeft
                           || layout.corner === LvPipPbp.PIPLowerLeft ? 4
                                                                       : layout.width - width - 4
                        y: layout.corner === LvPipPbp.PIPUpperLeft
                           || layout.corner === LvPipPbp.PIPUpperRight ? 4
                                                                        : layout.height - height - 4
                        color: root.themeColor
                        opacity: 0.6
                    }
                }

                Text {
                    text: root.leftCaption
                    font.pixelSize: 10
                    color: LvStyle.titleTextColor
                }

                LvComboBox {
                    id: leftBox

                    objectName: "leftModeBox"
                    width: 270
                    height: 24
                    model: root.modes
                    translateFunction: node => root.modeText(node, false)
                    enabledFunction: (node, index) => root.selectable(node, root.mode)
                    currentIndex: leftBox.indexOfValue(root.mode)
                    onActivated: index => {
                        const node = leftBox.entryAt(index)
                        if (node && root.monitor && root.selectable(node, root.mode))
                            root.monitor.colorMode = node
                        leftBox.currentIndex = Qt.binding(() => leftBox.indexOfValue(root.mode))
                    }
                }

                Text {
                    text: root.rightCaption
                    font.pixelSize: 10
                    color: LvStyle.titleTextColor
                }

                LvComboBox {
                    id: rightBox

                    objectName: "rightModeBox"
                    width: 270
                    height: 24
                    model: root.dualModes
                    translateFunction: node => root.modeText(node, true)
                    enabledFunction: (node, index) => root.selectable(node, root.rightReference())
                    currentIndex: rightBox.indexOfValue(root.dualMode)
                    onActivated: index => {
                        const node = rightBox.entryAt(index)
                        if (node && root.rezoZava && root.selectable(node, root.rightReference()))
                            root.rezoZava.currentDualMode = node
                        rightBox.currentIndex = Qt.binding(
                            () => rightBox.indexOfValue(root.dualMode))
                    }
                }
            }
        }
    }
}
