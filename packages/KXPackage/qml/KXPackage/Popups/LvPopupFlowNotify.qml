import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style

// Tells that a flow came into force: low on the given screen, gone after a few seconds.
LvWindow {
    id: root

    property string flowName
    // A QScreen, or an entry of Qt.application.screens.
    property var targetScreen: null
    readonly property rect screenArea: root.areaOf(root.targetScreen)

    function areaOf(target: var): rect {
        if (!target)
            return Qt.rect(0, 0, 0, 0)
        if (target.geometry !== undefined)
            return target.geometry
        return Qt.rect(target.virtualX, target.virtualY, target.width, target.height)
    }

    function restartTimer() {
        closeTimer.restart()
    }

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    isNotification: true
    // Centred, or at the left edge of a screen narrower than the notice; 9/10 of the free height
    // down.
    x: root.screenArea.x + Math.max(0, (root.screenArea.width - root.width) / 2)
    y: root.screenArea.y + Math.max(0, root.screenArea.height - root.height) * 9 / 10
    onVisibleChanged: shown => {
        if (shown)
            closeTimer.restart()
        else
            closeTimer.stop()
    }

    Timer {
        id: closeTimer

        objectName: "closeTimer"
        interval: 3000
        onTriggered: root.closeWindow()
    }

    contentComp: Row {
        padding: 16
        spacing: 12

        Image {
            width: 40
            height: 40
            sourceSize.width: 40
            sourceSize.height: 40
            source: root.image("LV2-icon_4444.svg")
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Text {
                objectName: "flowName"
                text: root.flowName
                font.pixelSize: 13
                font.bold: true
                color: LvStyle.plainTextColor
            }

            Text {
                text: qsTr("is activated")
                font.pixelSize: 12
                color: LvStyle.plainTextColor
            }
        }
    }
}
