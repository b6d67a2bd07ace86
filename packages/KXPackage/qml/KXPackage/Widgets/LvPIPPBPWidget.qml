import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets
import KXPackage

// Picture-in-picture and picture-by-picture: the layout, each window's source, the inset's size
// and corner, the audio side and the swap of the windows.
LvAdvancedWidget {
    id: root

    readonly property var kxMonitor: root.monitor
    readonly property var pipPbp: root.kxMonitor && root.kxMonitor.pipPbp ? root.kxMonitor.pipPbp
                                                                          : null
    readonly property var inputSource: root.kxMonitor && root.kxMonitor.inputSource
                                       ? root.kxMonitor.inputSource : null
    // Basic smart KVM rides on a PBP layout; a package without that module has none.
    readonly property var smartKvmBasic: root.kxMonitor && ("smartKvmBasic" in root.kxMonitor)
                                         ? root.kxMonitor.smartKvmBasic : null
    readonly property bool kvmBasicOn: !!root.smartKvmBasic && root.smartKvmBasic.basicState === true
    readonly property bool pipAllowed: root.pipPbp !== null && root.pipPbp.pipEnable
    readonly property bool pbpAllowed: root.pipPbp !== null && root.pipPbp.atLeastOnePbpEnable
    readonly property var sources: root.inputSource ? Array.from(root.inputSource.inputSourceList) : []
    // The layouts this model offers, in the order they are shown.
    readonly property var modes: {
        if (!root.pipPbp)
            return []
        const all = [
            { "mode": LvPipPbp.PIP, "name": qsTr("PIP"), "allowed": root.pipPbp.pipEnable },
            { "mode": LvPipPbp.PBP, "name": qsTr("PBP"), "allowed": root.pipPbp.pbpEnable },
            { "mode": LvPipPbp.PBP4, "name": qsTr("PBP x4"), "allowed": root.pipPbp.pbp4Enable },
            { "mode": LvPipPbp.PBP5_9, "name": qsTr("PBP 5:9"), "allowed": root.pipPbp.pbp5_9Enable },
            { "mode": LvPipPbp.PBP2_1, "name": qsTr("PBP 2:1"), "allowed": root.pipPbp.pbp2_1Enable },
            { "mode": LvPipPbp.PBP3_1, "name": qsTr("PBP 3:1"), "allowed": root.pipPbp.pbp3_1Enable }
        ]
        return all.filter(entry => entry.allowed)
    }
    readonly property int mode: root.pipPbp ? root.pipPbp.mode : LvPipPbp.PIP
    readonly property bool isPip: root.mode === LvPipPbp.PIP
    readonly property bool isPbp4: root.mode === LvPipPbp.PBP4

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    function setActive(state: bool) {
        if (!root.pipPbp || state === root.pipPbp.state)
            return
        if (!state && root.pipPbp.isPbpMode && root.kvmBasicOn) {
            question.openFor({})
            return
        }
        root.switchTo(state)
    }

    function switchTo(state: bool) {
        root.pipPbp.state = state
        LvContext.checkToUpdateMonitorList() // qmllint disable type
    }

    // The name of the sub window's source member for a single-source layout.
    function sourceMember(mode: int): string {
        switch (mode) {
        case LvPipPbp.PIP: return "pipSource"
        case LvPipPbp.PBP: return "pbpSource"
        case LvPipPbp.PBP5_9: return "pbp5_9Source"
        case LvPipPbp.PBP2_1: return "pbp2_1Source"
        case LvPipPbp.PBP3_1: return "pbp3_1Source"
        }
        return ""
    }

    function sourceText(source: var): string {
        const strings = root.translator
        return strings ? String(strings.inputSource(source)) : String(source) // qmllint disable
    }

    text: root.pipAllowed && root.pbpAllowed ? qsTr("PIP / PBP")
                                             : root.pipAllowed ? qsTr("PIP") : qsTr("PBP")
    functionSupported: root.pipAllowed || root.pbpAllowed
    active: root.pipPbp ? root.pipPbp.state : false
    widgetImage: LvImageSource {
        normal: root.image("O_btn_PIPPBP_=nor.svg")
        hovered: root.image("O_btn_PIPPBP_=hover.svg")
        checked: root.image("O_btn_PIPPBP_=active.svg")
        disabled: root.image("O_btn_PIPPBP_=disable.svg")
    }

    bindings: [
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.pipPbp
            }
        }
    ]

    LvPopupLoader {
        id: question

        objectName: "pbpOffQuestion"
        sourceComponent: LvSelectionWindow {
            currentTitle: qsTr("Do you want to turn off PBP Mode and %1?").arg(qsTr("Smart KVM Basic"))
            onConfirmed: {
                if (root.smartKvmBasic)
                    root.smartKvmBasic.basicState = false
                root.switchTo(false)
            }
        }
    }

    // A source combo of one window.
    component SourceBox: LvComboBox {
        id: box

        property string current
        signal chosen(string source)

        width: 200
        height: 24
        model: root.sources
        translateFunction: source => root.sourceText(source)
        // The monitor names a sub-window's source only while a layout is on.
        placeholderText: qsTr("None")
        currentIndex: root.sources.indexOf(box.current)
        onActivated: index => {
            if (index >= 0 && index < root.sources.length)
                box.chosen(root.sources[index])
            box.currentIndex = Qt.binding(() => root.sources.indexOf(box.current))
        }
    }

    component Caption: Text {
        width: 62
        anchors.verticalCenter: parent.verticalCenter
        font.pixelSize: 10
        color: LvStyle.plainTextColor
    }

    page: Component {
        LvPage {
            objectName: "pipPbpPage"

            SettingEvents {
                module: root.pipPbp
            }

            Column {
                spacing: 8
                width: 270

                LvPageTitle {
                    objectName: "pageTitle"
                    title: root.text
                }

                LvSwitch {
                    objectName: "pipPbpSwitch"
                    font.pixelSize: 10
                    text: root.text
                    themeColor: root.themeColor
                    checked: root.active
                    onToggled: root.setActive(checked)
                }

                // While no layout is on, a chosen one shows nothing on the monitor: the buttons wait
                // for the switch.
                Flow {
                    id: modeButtons

                    objectName: "modeButtons"
                    width: 270
                    spacing: 6
                    enabled: root.active
                    // A disabled button of the plain style keeps its colours: the row greys out.
                    opacity: modeButtons.enabled ? 1 : 0.45

                    Repeater {
                        model: root.modes

                        LvTextButton {
                            id: modeButton

                            required property var modelData

                            objectName: "mode" + modeButton.modelData.mode
                            width: 84
                            height: 24
                            themeColor: root.themeColor
                            text: modeButton.modelData.name
                            style: root.mode === modeButton.modelData.mode
                                   ? LvTextButton.ButtonStyleHighlight
                                   : LvTextButton.ButtonStyleTransparent
                            onClicked: root.pipPbp.mode = modeButton.modelData.mode
                        }
                    }
                }

                Text {
                    objectName: "modeReason"
                    width: 270
                    visible: !modeButtons.enabled
                    text: qsTr("Switch %1 on to choose a layout.").arg(root.text)
                    font.pixelSize: 10
                    wrapMode: Text.WordWrap
                    color: LvStyle.labelTextColor
                }

                Row {
                    spacing: 8

                    Caption {
                        text: root.isPip ? qsTr("Main:") : qsTr("Left:")
                    }
                    SourceBox {
                        objectName: "mainSourceBox"
                        current: root.inputSource ? root.inputSource.currentMainInputSource : ""
                        onChosen: source => root.inputSource.currentMainInputSource = source
                    }
                }

                Row {
                    visible: !root.isPbp4
                    spacing: 8

                    Caption {
                        text: root.isPip ? qsTr("Sub:") : qsTr("Right:")
                    }
                    SourceBox {
                        id: subBox

                        readonly property string member: root.sourceMember(root.mode)

                        objectName: "subSourceBox"
                        current: subBox.member && root.pipPbp ? root.pipPbp[subBox.member] : ""
                        onChosen: source => {
                            if (subBox.member)
                                root.pipPbp[subBox.member] = source
                        }
                    }
                }

                Repeater {
                    model: root.isPbp4 ? [LvPipPbp.WindowSelectPBP2, LvPipPbp.WindowSelectPBP3,
                                          LvPipPbp.WindowSelectPBP4] : []

                    Row {
                        id: windowRow

                        required property int modelData
                        required property int index

                        spacing: 8

                        Caption {
                            text: qsTr("Window %1:").arg(windowRow.index + 2)
                        }
                        SourceBox {
                            objectName: "pbp4SourceBox" + windowRow.index
                            current: root.pipPbp.pbp4SourceList[windowRow.index] || ""
                            onChosen: source => root.pipPbp.setPbp4Source(windowRow.modelData, source)
                        }
                    }
                }

                Row {
                    visible: root.isPip
                    spacing: 8

                    Caption {
                        text: qsTr("Sub size")
                    }
                    LvComboBox {
                        id: sizeBox

                        objectName: "subSizeBox"
                        width: 200
                        height: 24
                        model: [qsTr("Small"), qsTr("Medium"), qsTr("Large")]
                        currentIndex: root.pipPbp ? root.pipPbp.pipSize : 0
                        onActivated: index => {
                            root.pipPbp.pipSize = index
                            sizeBox.currentIndex = Qt.binding(() => root.pipPbp.pipSize)
                        }
                    }
                }

                Row {
                    visible: root.isPip
                    spacing: 8

                    Caption {
                        text: qsTr("Sub position")
                    }
                    LvComboBox {
                        id: cornerBox

                        readonly property var corners: [LvPipPbp.PIPUpperLeft, LvPipPbp.PIPUpperRight,
                                                        LvPipPbp.PIPLowerLeft, LvPipPbp.PIPLowerRight]

                        objectName: "subPositionBox"
                        width: 200
                        height: 24
                        model: [qsTr("Upper left"), qsTr("Upper right"), qsTr("Lower left"),
                                qsTr("Lower right")]
                        currentIndex: root.pipPbp ? cornerBox.corners.indexOf(root.pipPbp.pipPosition)
                                                  : -1
                        onActivated: index => {
                            root.pipPbp.pipPosition = cornerBox.corners[index]
                            cornerBox.currentIndex = Qt.binding(
                                () => cornerBox.corners.indexOf(root.pipPbp.pipPosition))
                        }
                    }
                }

                Row {
                    visible: !root.isPip && root.pipPbp !== null && root.pipPbp.pbpAudioSourceEnable
                    spacing: 8

                    Caption {
                        text: qsTr("Audio Source")
                    }
                    LvComboBox {
                        id: audioBox

                        readonly property var sides: [LvPipPbp.AudioSourceMainWindow,
                                                      LvPipPbp.AudioSourceSubWindow]

                        objectName: "audioSourceBox"
                        width: 200
                        height: 24
                        model: [qsTr("Left"), qsTr("Right")]
                        currentIndex: root.pipPbp ? audioBox.sides.indexOf(root.pipPbp.pbpAudioSource)
                                                  : -1
                        onActivated: index => {
                            root.pipPbp.pbpAudioSource = audioBox.sides[index]
                            audioBox.currentIndex = Qt.binding(
                                () => audioBox.sides.indexOf(root.pipPbp.pbpAudioSource))
                        }
                    }
                }

                LvTextButton {
                    objectName: "swapButton"
                    visible: root.pipPbp !== null && root.pipPbp.swapPipPbpEnable
                    enabled: root.active
                    width: 84
                    height: 24
                    themeColor: root.themeColor
                    text: qsTr("Swap")
                    onClicked: root.pipPbp.swapPipPbp()
                }
            }
        }
    }
}
