import QtQuick
import Lumivane.BrightnessSync
import Lumivane.Controls

// The user brings every synchronizable monitor to the same visual level; "Done" keeps those
// levels as the baselines and switches the sync on. Opened with the sync off, so each slider
// moves only its own monitor.
LvWindow {
    id: root

    property bool findNewDisplay: false
    // External monitors first, the built-in ones after them.
    readonly property var monitors: {
        const list = LvBrightnessSyncManager.synchronizableMonitorList
        return list.filter(monitor => !monitor.isModelBuiltIn)
                   .concat(list.filter(monitor => monitor.isModelBuiltIn))
    }

    showCloseButton: true

    function iconFor(value: int, enabled: bool): string {
        const level = value >= 70 ? "High" : value > 20 ? "Middle" : "Low"
        return "qrc:/BasicPackage/images/packages/icon_bri_=" + level + (enabled ? "" : "_dis")
                + ".svg"
    }

    contentComp: Column {
        width: 376
        padding: 24
        spacing: 16

        Text {
            objectName: "title"
            width: 328
            text: root.findNewDisplay ? qsTr("New Display(s) has been detected")
                                      : qsTr("Synchronize brightness of your monitors")
            font.pixelSize: 13
            font.bold: true
            wrapMode: Text.WordWrap
        }

        Text {
            width: 328
            text: qsTr("To synchronize the brightness of all your monitors, please set multiple displays to a consistent visual brightness level, and the display brightness will be adjusted synchronously based on this baseline value. For better accuracy, it is recommended to use the same image or web page on different screens when adjusting.")
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }

        Column {
            spacing: 15

            Repeater {
                model: root.monitors

                delegate: Column {
                    id: row

                    required property var modelData
                    readonly property var picture: row.modelData.brightness
                    readonly property bool dimming: row.picture.softwareDimming.active

                    objectName: "monitorRow"
                    spacing: 4

                    Text {
                        text: row.modelData.nickName
                        font.pixelSize: 10
                    }

                    Item {
                        width: 192
                        height: slider.height + (row.dimming ? 12 : 0)

                        LvSlider {
                            id: slider

                            objectName: "baselineSlider"
                            width: 192
                            from: 0
                            to: 100
                            stepSize: 1
                            value: row.picture.displayBrightness
                            leftIconSource: root.iconFor(slider.value, slider.enabled)
                            onMoved: row.picture.displayBrightness = Math.round(slider.value)
                        }

                        Rectangle {
                            id: dimmingMark

                            x: slider.leftPadding + 0.3 * (slider.width + slider.availableHeight / 2)
                            y: slider.height / 2 - 6
                            width: 1
                            height: 12
                            color: "#d9d9d9"
                            visible: row.dimming
                        }

                        Text {
                            objectName: "dimmingCaption"
                            x: dimmingMark.x - width / 2
                            y: slider.height
                            visible: row.dimming
                            text: qsTr("Software Dimming")
                            font.pixelSize: 8
                        }
                    }
                }
            }
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 24
            spacing: 4

            LvTextButton {
                objectName: "cancelButton"
                width: Math.max(implicitWidth, doneButton.implicitWidth)
                text: qsTr("Cancel")
                onClicked: root.closeWindow()
            }

            LvTextButton {
                id: doneButton

                objectName: "doneButton"
                width: Math.max(implicitWidth, parent.children[0].implicitWidth)
                style: LvTextButton.ButtonStyleHighlight
                text: qsTr("Done")
                onClicked: {
                    LvBrightnessSyncManager.confirmAllSyncBaseline()
                    LvBrightnessSyncManager.brightnessSync.state = true
                    root.closeWindow()
                }
            }
        }
    }
}
