import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets
import KXPackage

// The monitor's KVM hub: which USB upstream its keyboard and mouse serve, and, where the desktop
// offers the link, basic smart KVM across a picture-by-picture layout.
LvWidget {
    id: root

    // The package's model; its modules are not members of the base model type.
    readonly property var kxMonitor: root.monitor
    readonly property var smartKvmBasic: root.kxMonitor && root.kxMonitor.smartKvmBasic
                                         ? root.kxMonitor.smartKvmBasic : null
    readonly property var kvmSwitch: root.kxMonitor && root.kxMonitor.kvmSwitch
                                     ? root.kxMonitor.kvmSwitch : null
    readonly property var pipPbp: root.kxMonitor && root.kxMonitor.pipPbp
                                  ? root.kxMonitor.pipPbp : null
    readonly property bool basicOn: root.smartKvmBasic ? root.smartKvmBasic.basicState : false
    // The link is not offered on Linux.
    readonly property bool linkOffered: Qt.platform.os !== "linux"
    // The ports in the combo's order, reduced to the ones the monitor offers.
    readonly property var ports: {
        const all = [
            { "textRole": qsTr("Auto Switch"), "valueRole": LvKvmSwitch.Auto },
            { "textRole": qsTr("USB-C Upstream"), "valueRole": LvKvmSwitch.TypeC },
            { "textRole": qsTr("USB-B Upstream"), "valueRole": LvKvmSwitch.TypeB },
            { "textRole": qsTr("TBT Upstream"), "valueRole": LvKvmSwitch.TBT }
        ]
        const offered = root.kvmSwitch ? root.kvmSwitch.kvmSwitchList : []
        const shown = []
        for (let i = 0; i < all.length; ++i) {
            for (let j = 0; j < offered.length; ++j) {
                if (offered[j] === all[i].valueRole) {
                    shown.push(all[i])
                    break
                }
            }
        }
        return shown
    }

    function portIndex(): int {
        const current = root.kvmSwitch ? root.kvmSwitch.kvmSwitch : -1
        for (let i = 0; i < root.ports.length; ++i) {
            if (root.ports[i].valueRole === current)
                return i
        }
        return -1
    }

    function choosePort(index: int) {
        if (root.kvmSwitch && index >= 0 && index < root.ports.length)
            root.kvmSwitch.kvmSwitch = root.ports[index].valueRole
    }

    function switchBasic(on: bool) {
        if (!root.smartKvmBasic)
            return
        if (on && root.pipPbp && !(root.pipPbp.state && root.pipPbp.isPbpMode)) {
            pbpQuestion.openFor({})
            return
        }
        root.smartKvmBasic.basicState = on
        LvContext.checkToUpdateMonitorList() // qmllint disable type
    }

    targetWidth: 308
    targetHeight: 48
    font.pixelSize: 10
    font.weight: Font.Light
    widgetHidable: true
    checkable: false
    text: qsTr("KVM")
    functionSupported: root.smartKvmBasic !== null && root.smartKvmBasic.smartKvmBasicEnable
    onClicked: root.openPage(null)

    bindings: [
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.smartKvmBasic
            }
        },
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.kvmSwitch
            }
        }
    ]

    component PortBox: LvComboBox {
        id: box

        height: 24
        textRole: box.generatedTextRole
        valueRole: box.generatedValueRole
        model: root.ports
        currentIndex: root.portIndex()
        onActivated: index => {
            root.choosePort(index)
            box.currentIndex = Qt.binding(() => root.portIndex())
        }
    }

    contentItem: Row {
        leftPadding: 12
        rightPadding: 12
        topPadding: 12
        bottomPadding: 12
        spacing: 4

        LvTextMarquee {
            width: 72
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            font.pixelSize: 10
            font.weight: Font.Light
            color: LvStyle.plainTextColor
        }

        PortBox {
            objectName: "portBox"
            width: 192
            anchors.verticalCenter: parent.verticalCenter
            visible: !root.basicOn
        }

        Text {
            objectName: "basicOnText"
            width: 192
            anchors.verticalCenter: parent.verticalCenter
            visible: root.basicOn
            text: qsTr("Smart KVM Basic is enabled")
            elide: Text.ElideRight
            font.pixelSize: 10
            color: LvStyle.plainTextColor
        }
    }

    LvPopupLoader {
        id: pbpQuestion

        sourceComponent: LvWarningWindow {
            widgetText: root.text
            title: qsTr("Do you want to switch to PBP Mode?")
            description: ""
            onConfirmed: {
                if (!root.pipPbp || !root.smartKvmBasic)
                    return
                root.pipPbp.forceOpenPbp()
                root.smartKvmBasic.basicState = true
                LvContext.checkToUpdateMonitorList() // qmllint disable type
            }
        }
    }

    page: Component {
        LvPage {
            objectName: "kvmPage"
            horizontalPadding: 16
            verticalPadding: 18

            Column {
                width: 270
                spacing: 6

                LvPageTitle {
                    objectName: "pageTitle"
                    title: root.text
                }

                PortBox {
                    objectName: "pagePortBox"
                    width: 270
                    enabled: !root.basicOn
                }

                Column {
                    objectName: "smartKvmBasicBlock"
                    width: 270
                    spacing: 6
                    visible: root.linkOffered

                    LvSwitch {
                        objectName: "basicSwitch"
                        font.pixelSize: 10
                        width: 270
                        text: qsTr("Smart KVM Basic")
                        checked: root.basicOn
                        onToggled: {
                            const wanted = checked
                            checked = Qt.binding(() => root.basicOn)
                            root.switchBasic(wanted)
                        }
                    }

                    Text {
                        text: qsTr("Current Device Location")
                        font.pixelSize: 10
                        color: LvStyle.titleTextColor
                    }

                    Row {
                        spacing: 8

                        Repeater {
                            model: [
                                { "text": qsTr("Left"), "location": LvKvm.LeftLocation },
                                { "text": qsTr("Right"), "location": LvKvm.RightLocation }
                            ]

                            LvRadioDelegate {
                                required property var modelData

                                width: 120
                                text: modelData.text
                                checked: root.smartKvmBasic
                                         && root.smartKvmBasic.deviceLocation === modelData.location
                                onClicked: {
                                    if (root.smartKvmBasic)
                                        root.smartKvmBasic.deviceLocation = modelData.location
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
