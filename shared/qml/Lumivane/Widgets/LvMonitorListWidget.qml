import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Settings
import Lumivane.Style

// Chooses the current monitor, and opens the settings window.
LvWidget {
    id: root

    readonly property bool onWindows: Qt.platform.os === "windows"
    readonly property real cornerRadius: root.onWindows ? 4 : 12
    // The supported monitors; all of them when none is.
    readonly property var monitors: {
        const all = Array.from(LvContext.monitorList)
        const supported = all.filter(m => m && m.isModelSupported)
        return supported.length > 0 ? supported : all
    }

    // A simulated monitor says so wherever its name shows: it stands for no monitor on the desk.
    function monitorName(monitor: var): string {
        if (!monitor)
            return ""
        return monitor.isSimulated ? qsTr("%1 (simulated)").arg(monitor.nickName) : monitor.nickName
    }

    function shade(hot: bool): color {
        return hot ? LvContext.colorBlend(root.themeColor, "black", 0.9) : root.themeColor
    }

    targetWidth: 308
    targetHeight: 48
    checkable: false
    background: null

    contentItem: Item {
        LvComboBox {
            id: monitorBox

            objectName: "monitorBox"
            anchors.left: parent.left
            anchors.right: settingsButton.left
            anchors.rightMargin: 1
            height: parent.height
            model: root.monitors
            textRole: ""
            translateFunction: monitor => root.monitorName(monitor)
            placeholderText: qsTr("No monitor found")
            textColor: LvStyle.monitorListTextColor
            popupTextColor: LvStyle.plainTextColor
            font.pixelSize: 12
            font.bold: true
            currentIndex: root.monitors.indexOf(LvContext.currentMonitorModel)
            onActivated: index => {
                LvContext.currentMonitorModel = root.monitors[index]
                // A choice in the list sets the index itself; the binding keeps it on the current
                // monitor when the list changes later.
                monitorBox.currentIndex = Qt.binding(
                    () => root.monitors.indexOf(LvContext.currentMonitorModel))
            }

            background: Item {
                clip: true

                Rectangle {
                    width: parent.width + monitorBox.height
                    height: parent.height
                    radius: root.cornerRadius
                    color: root.shade(monitorBox.hovered || monitorBox.pressed)
                }
            }
        }

        LvImageButton {
            id: settingsButton

            objectName: "settingsButton"
            anchors.right: parent.right
            width: 50
            height: parent.height
            fillMode: Image.Pad
            imageSource: LvImageSource {
                normal: "qrc:/images/shared/icon_settings.svg"
            }
            onClicked: LvSettings.openSettings()

            background: Item {
                clip: true

                Rectangle {
                    x: -settingsButton.height
                    width: parent.width + settingsButton.height
                    height: parent.height
                    radius: root.cornerRadius
                    color: root.shade(settingsButton.hovered || settingsButton.pressed)
                }
            }
        }
    }
}
