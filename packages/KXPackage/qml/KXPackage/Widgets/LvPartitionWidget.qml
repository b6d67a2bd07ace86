import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets
import KXPackage

// The desktop partitions of the monitor: on/off, the layout a dragged window snaps into, and the
// custom layouts drawn on the screen. The overlay is the module's; this widget hands it its
// background and editor buttons and takes them back when it goes.
LvBasicWidget {
    id: root

    readonly property var kxMonitor: root.monitor
    readonly property var partition: root.kxMonitor && root.kxMonitor.partition
                                     ? root.kxMonitor.partition : null
    readonly property var view: root.partition ? root.partition.view : null
    readonly property var availableTypes: root.view ? Array.from(root.view.availableTypes) : []
    readonly property bool customMissing: root.availableTypes.indexOf(
                                              LvPartitionView.PartitionTypeCustom_1) < 0
                                          || root.availableTypes.indexOf(
                                              LvPartitionView.PartitionTypeCustom_2) < 0
    // The cells of the preset layouts, for their buttons' pictures: x, y, width, height.
    readonly property var presets: [
        { type: LvPartitionView.PartitionTypeHorizontal_1_1, cells: [[0, 0, 1/2, 1], [1/2, 0, 1/2, 1]] },
        { type: LvPartitionView.PartitionTypeVertical_1_1, cells: [[0, 0, 1, 1/2], [0, 1/2, 1, 1/2]] },
        { type: LvPartitionView.PartitionTypeHorizontal_1_1_1, cells: [[0, 0, 1/3, 1], [1/3, 0, 1/3, 1], [2/3, 0, 1/3, 1]] },
        { type: LvPartitionView.PartitionTypeHorizontal_2_2, cells: [[0, 0, 1/2, 1/2], [0, 1/2, 1/2, 1/2], [1/2, 0, 1/2, 1/2], [1/2, 1/2, 1/2, 1/2]] },
        { type: LvPartitionView.PartitionTypeVertical_1_2, cells: [[0, 0, 1, 1/2], [0, 1/2, 1/2, 1/2], [1/2, 1/2, 1/2, 1/2]] },
        { type: LvPartitionView.PartitionTypeVertical_2_1, cells: [[0, 0, 1/2, 1/2], [1/2, 0, 1/2, 1/2], [0, 1/2, 1, 1/2]] },
        { type: LvPartitionView.PartitionTypeHorizontal_2_1, cells: [[0, 0, 1/2, 1/2], [0, 1/2, 1/2, 1/2], [1/2, 0, 1/2, 1]] },
        { type: LvPartitionView.PartitionTypeHorizontal_1_2, cells: [[0, 0, 1/2, 1], [1/2, 0, 1/2, 1/2], [1/2, 1/2, 1/2, 1/2]] },
        { type: LvPartitionView.PartitionTypeHorizontal_3_1, cells: [[0, 0, 1/2, 1/3], [0, 1/3, 1/2, 1/3], [0, 2/3, 1/2, 1/3], [1/2, 0, 1/2, 1]] },
        { type: LvPartitionView.PartitionTypeHorizontal_1_3, cells: [[0, 0, 1/2, 1], [1/2, 0, 1/2, 1/3], [1/2, 1/3, 1/2, 1/3], [1/2, 2/3, 1/2, 1/3]] }
    ]

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    // The chooser's picture of a custom layout, when the module has drawn it.
    function customPicture(type: int): url {
        if (!root.partition || root.availableTypes.indexOf(type) < 0)
            return ""
        const name = type === LvPartitionView.PartitionTypeCustom_1 ? "custom1.svg" : "custom2.svg"
        const url = LvContext.urlResolved(root.partition.customImageFolder, name) // qmllint disable type
        return LvContext.urlFileExists(url) ? url : "" // qmllint disable type
    }

    function setActive(state: bool) {
        if (root.partition)
            root.partition.state = state
    }

    function setType(type: int) {
        if (root.partition)
            root.partition.type = type
    }

    Component.onCompleted: {
        if (!root.view || root.partition.viewInited)
            return
        const items = []
        for (let i = 0; i < root.overlayParts.length; ++i) {
            const props = { "view": root.view }
            if (i === 1)
                props.source = root.image("partition_arrow.svg")
            const item = root.overlayParts[i].createObject(null, props)
            if (item)
                items.push(item)
        }
        root.view.initView(items)
        root.partition.viewInited = true
    }
    Component.onDestruction: {
        if (!root.partition || !root.partition.viewInited)
            return
        root.view.visible = false
        root.view.resetView()
        root.partition.viewInited = false
    }

    text: qsTr("Desktop Partition")
    functionSupported: root.partition !== null
    active: root.partition ? root.partition.state : false
    imageSource: LvImageSource {
        normal: root.image("O_btn_Partition_=nor.svg")
        hovered: root.image("O_btn_Partition_=hover.svg")
        checked: root.image("O_btn_Partition_=active.svg")
        disabled: root.image("O_btn_Partition_=disable.svg")
    }

    bindings: [
        Component {
            Binding {
                target: root.view
                property: "isActive"
                value: root.isCurrentModel && root.active
            }
        },
        Component {
            Binding {
                target: root.view
                property: "themeColor"
                value: LvStyle.mainThemeColor

                // Unbinding puts back the view's own colour, not "false".
                readonly property color defaultValue: "#097bf8"
            }
        }
    ]

    // The drag panel's background and the editor's buttons, handed to the view, which owns them
    // from then on; they refer to the view only.
    readonly property list<Component> overlayParts: [
        Component {
            Rectangle {
                required property var view

                objectName: "partitionPanel"
                anchors.fill: parent
                anchors.topMargin: 9
                visible: !view.isAdjusting
                radius: 10
                color: view.containsMouse ? "#ccffffff" : "#99ffffff"
            }
        },
        Component {
            Image {
                required property var view

                objectName: "partitionArrow"
                x: parent ? (parent.width - width) / 2 : 0
                width: 26
                height: 9
                visible: !view.isAdjusting
            }
        },
        Component {
            Row {
                id: editorButtons

                required property var view

                objectName: "partitionEditorButtons"
                anchors.centerIn: parent
                spacing: 12
                visible: editorButtons.view.isAdjusting

                LvTextButton {
                    objectName: "resetButton"
                    text: qsTr("Reset")
                    onClicked: editorButtons.view.resetCustomPartitions()
                }
                LvTextButton {
                    objectName: "cancelButton"
                    text: qsTr("Cancel")
                    onClicked: editorButtons.view.finishCustomPartitions(false)
                }
                LvTextButton {
                    objectName: "saveAsButton"
                    text: qsTr("Save as")
                    style: LvTextButton.ButtonStyleHighlight
                    enabled: editorButtons.view.isAdjusted
                    onClicked: editorButtons.view.finishCustomPartitions(true)
                }
            }
        }
    ]

    component LayoutButton: Rectangle {
        id: button

        property int type
        property var cells: []
        property url picture
        readonly property bool current: root.partition !== null && root.partition.type === button.type

        width: 48
        height: 48
        radius: 6
        color: tap.hovered ? "#1a000000" : "transparent"
        border.width: button.current ? 2 : 0
        border.color: root.themeColor

        Image {
            anchors.centerIn: parent
            width: 40
            height: 40
            visible: String(button.picture) !== ""
            source: button.picture
        }

        Item {
            x: 10
            y: 14
            width: 28
            height: 20
            visible: String(button.picture) === ""

            Repeater {
                model: button.cells

                Rectangle {
                    required property var modelData

                    x: modelData[0] * 28
                    y: modelData[1] * 20
                    width: modelData[2] * 28
                    height: modelData[3] * 20
                    color: "transparent"
                    border.width: 1
                    border.color: button.current ? root.themeColor : LvStyle.plainTextColor
                }
            }
        }

        HoverHandler {
            id: tap
        }
        TapHandler {
            onTapped: root.setType(button.type)
        }
    }

    page: Component {
        LvPage {
            Column {
                spacing: 12

                LvPageTitle {
                    objectName: "pageTitle"
                    title: root.text
                }

                SettingEvents {
                    module: root.partition
                }

                LvSwitch {
                    objectName: "partitionSwitch"
                    font.pixelSize: 10
                    text: root.text
                    themeColor: root.themeColor
                    checked: root.active
                    onToggled: root.setActive(checked)
                }

                Flow {
                    objectName: "layoutButtons"
                    width: 280
                    spacing: 6
                    enabled: root.active

                    Repeater {
                        model: root.presets

                        LayoutButton {
                            id: presetButton

                            required property var modelData

                            objectName: "layout_" + presetButton.modelData.type
                            type: presetButton.modelData.type
                            cells: presetButton.modelData.cells
                        }
                    }

                    Repeater {
                        model: [LvPartitionView.PartitionTypeCustom_1, LvPartitionView.PartitionTypeCustom_2]

                        LayoutButton {
                            id: customButton

                            required property int modelData

                            objectName: "layout_" + customButton.modelData
                            visible: String(customButton.picture) !== ""
                            type: customButton.modelData
                            picture: root.customPicture(customButton.modelData)
                        }
                    }
                }

                Row {
                    spacing: 8
                    enabled: root.active

                    LvTextButton {
                        objectName: "customizeButton"
                        text: qsTr("Customize")
                        enabled: root.view !== null && root.customMissing
                        onClicked: root.view.adjustCustomPartitions()
                    }
                    LvTextButton {
                        objectName: "deleteButton"
                        text: qsTr("Delete")
                        visible: root.partition !== null
                                 && (root.partition.type === LvPartitionView.PartitionTypeCustom_1
                                     || root.partition.type === LvPartitionView.PartitionTypeCustom_2)
                        onClicked: root.view.removeCustomPartitions(root.partition.type)
                    }
                }
            }
        }
    }
}
