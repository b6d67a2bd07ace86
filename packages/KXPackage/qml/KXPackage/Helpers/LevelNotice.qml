import QtQuick
import Lumivane
import Lumivane.Controls

// The notice a level key shows: a large icon over a bar of 16 segments whose unlit part is drawn
// from the right. Low on the monitor's screen; gone two seconds after the last key.
LvWindow {
    id: root

    property url iconSource
    // How many steps the bar has (a multiple of 16) and how many of them are lit.
    property int steps: 16
    property int level: 0
    // A QScreen, or an entry of Qt.application.screens.
    property var targetScreen: null
    readonly property rect screenArea: root.areaOf(root.targetScreen)
    readonly property bool fits: root.screenArea.width >= root.width
                                 && root.screenArea.height >= root.height

    function areaOf(target: var): rect {
        if (!target)
            return Qt.rect(0, 0, 0, 0)
        if (target.geometry !== undefined)
            return target.geometry
        return Qt.rect(target.virtualX, target.virtualY, target.width, target.height)
    }

    // Another key press keeps the notice up.
    function restartTimer() {
        closeTimer.restart()
    }

    isNotification: true
    radius: 16
    backgroundColor: "#5cf6f6f6"
    backgroundBorder.width: 1
    backgroundBorder.color: "#291a1a1a"
    x: root.screenArea.x + (root.fits ? (root.screenArea.width - root.width) / 2 : 0)
    y: root.screenArea.y + (root.fits ? (root.screenArea.height - root.height) * 5 / 6 : 0)
    onVisibleChanged: shown => {
        if (shown)
            closeTimer.restart()
        else
            closeTimer.stop()
    }

    Timer {
        id: closeTimer

        objectName: "closeTimer"
        interval: 2000
        onTriggered: root.closeWindow()
    }

    contentComp: Item {
        width: 172
        height: 177

        Image {
            objectName: "levelIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24
            width: 104
            height: 104
            sourceSize.width: 104
            sourceSize.height: 104
            source: root.iconSource
        }

        Rectangle {
            id: bar

            objectName: "levelBar"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 146
            width: 145
            height: 7
            color: "transparent"
            border.width: 1
            border.color: "#4d4d4d"

            Rectangle {
                objectName: "unlit"
                anchors.right: parent.right
                height: parent.height
                width: parent.width * Math.max(0, root.steps - root.level) / root.steps
                color: "#4d4d4d"
            }

            Repeater {
                model: 15

                Rectangle {
                    required property int index

                    x: bar.width * (index + 1) / 16
                    width: 1
                    height: bar.height
                    color: "#4d4d4d"
                }
            }
        }
    }
}
