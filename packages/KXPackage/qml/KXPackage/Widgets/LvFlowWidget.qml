import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Settings
import Lumivane.Style
import Lumivane.Widgets
import KXPackage

// The monitor's flows: on or off, the flow in force or next, a flow chosen by hand, and a notice
// when a flow comes into force.
LvWideWidget {
    id: root

    // The package's model; its modules are not members of the base model type.
    readonly property var kxMonitor: root.monitor
    readonly property var flow: root.kxMonitor && root.kxMonitor.flow ? root.kxMonitor.flow : null
    readonly property var activeFlow: root.flow ? root.flow.activeFlow : null
    readonly property var nextFlow: root.flow ? root.flow.nextFlow : null
    readonly property bool flowOn: root.flow !== null && root.flow.state
    readonly property string infoText: {
        if (root.flowOn && root.activeFlow && root.activeFlow.name !== "")
            return qsTr("%1: %2").arg(qsTr("Activated")).arg(root.activeFlow.name)
        if (root.flowOn && root.nextFlow && root.nextFlow.name !== "")
            return qsTr("%1: %2").arg(qsTr("Next")).arg(root.nextFlow.name)
        return qsTr("None")
    }

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    function setActive(state: bool) {
        if (root.flow)
            root.flow.state = state
    }

    // A click on the active flow ends it; another flow becomes the one chosen by hand.
    function pick(flowInfo: var) {
        if (!root.flow || !flowInfo)
            return
        if (flowInfo === root.flow.activeFlow) {
            root.flow.clearActiveFlow()
            notifyLoader.close()
            return
        }
        root.flow.manualFlow = flowInfo
        root.flow.executeManualFlow()
    }

    // On the monitor's screen; the primary one when the monitor shows on none.
    function showNotice(name: string) {
        const screens = Qt.application.screens // qmllint disable
        const target = root.monitor && root.monitor.screen ? root.monitor.screen
                                                           : (screens.length > 0 ? screens[0] : null)
        if (notifyLoader.isOpened) {
            notifyLoader.window.targetScreen = target
            notifyLoader.window.flowName = name
            notifyLoader.window.restartTimer()
            return
        }
        notifyLoader.openFor({ "targetScreen": target, "flowName": name })
    }

    function noticeActiveFlow() {
        if (root.flowOn && root.flow.notify && root.activeFlow && root.activeFlow.name !== "")
            root.showNotice(root.activeFlow.name)
    }

    // Once at start: the module raises it when a flow was in force at start-up.
    function noticeAtStart() {
        if (!root.flow || !root.flow.initialNotify)
            return
        root.flow.initialNotify = false
        root.noticeActiveFlow()
    }

    Component.onCompleted: root.noticeAtStart()

    text: qsTr("FloW")
    functionSupported: root.flow !== null && root.flow.flowEnabled
    active: root.flowOn
    infoContext: root.infoText
    imageSource: LvImageSource {
        normal: root.image("O_btn_Flow_=nor.svg")
        hovered: root.image("O_btn_Flow_=hover.svg")
        checked: root.image("O_btn_Flow_=active.svg")
        disabled: root.image("O_btn_Flow_=disable.svg")
    }

    bindings: [
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.flow
            }
        }
    ]

    Connections {
        target: root.flow

        function onActiveFlowChanged() {
            root.noticeActiveFlow()
        }

        function onInitialNotifyChanged() {
            root.noticeAtStart()
        }
    }

    LvPopupLoader {
        id: notifyLoader

        objectName: "flowNotifyLoader"
        sourceComponent: LvPopupFlowNotify {}
    }

    page: Component {
        LvPage {
            objectName: "flowPage"
            horizontalPadding: 16
            verticalPadding: 18

            Column {
                width: 270
                spacing: 8

                LvPageTitle {
                    objectName: "pageTitle"
                    title: root.text
                }

                LvSwitch {
                    objectName: "flowSwitch"
                    font.pixelSize: 10
                    themeColor: root.themeColor
                    checked: root.flowOn
                    onToggled: root.setActive(checked)
                }

                Column {
                    width: 270
                    spacing: 2
                    enabled: root.flowOn

                    Repeater {
                        model: root.flow ? root.flow.modeList : []

                        LvItemDelegate {
                            id: row

                            required property var modelData
                            required property int index
                            readonly property bool isActive: row.modelData === root.activeFlow
                            readonly property bool isManual: root.flow !== null
                                                             && row.modelData === root.flow.manualFlow

                            objectName: "flowRow_" + row.index
                            width: 270
                            height: 32
                            radius: 6
                            hoverEnabled: true
                            highlighted: row.isActive || row.hovered
                            backgroundColor: row.isActive ? root.themeColor : "#1a000000"
                            onClicked: root.pick(row.modelData)

                            contentItem: Item {
                                Text {
                                    x: 8
                                    width: 180
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: row.modelData ? row.modelData.name : ""
                                    font.pixelSize: 12
                                    color: row.isActive ? "#ffffff" : LvStyle.plainTextColor
                                    elide: Text.ElideRight
                                }

                                Text {
                                    objectName: "manualMark"
                                    anchors.right: parent.right
                                    anchors.rightMargin: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: row.isManual
                                    text: qsTr("Manual")
                                    font.pixelSize: 10
                                    color: row.isActive ? "#ffffff" : LvStyle.hintTextColor
                                }
                            }
                        }
                    }
                }

                Text {
                    objectName: "flowSettingLink"
                    text: qsTr("FloW Setting")
                    font.pixelSize: 11
                    font.underline: true
                    color: root.themeColor

                    TapHandler {
                        onTapped: LvSettings.openSection(LvSettings.PageAdvanced,
                                                         AdvancedPage.SectionFlow)
                    }
                }
            }
        }
    }
}
