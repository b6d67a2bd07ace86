import QtQuick
import QtQuick.Window

// Moves its window by the window system. On X11 the pointer's release ends the move. On Wayland
// the compositor takes the pointer for the whole move, so the move counts as ended when the
// pointer is over the window's content again.
Item {
    id: root

    property bool isMoving: false
    property var targetWindow: root.Window.window
    readonly property bool onWayland: Qt.platform.pluginName.startsWith("wayland")

    signal systemMoved()

    function endMove() {
        if (!root.isMoving)
            return
        root.isMoving = false
        root.systemMoved()
    }

    anchors.fill: parent

    PointHandler {
        onGrabChanged: (transition, point) => {
            if (transition === PointerDevice.GrabPassive) {
                if (!root.targetWindow)
                    return
                root.isMoving = true
                root.targetWindow.startSystemMove()
            } else if (transition === PointerDevice.UngrabPassive && !root.onWayland) {
                root.endMove()
            }
        }
    }

    HoverHandler {
        parent: root.targetWindow ? root.targetWindow.contentItem : root
        enabled: root.onWayland && root.isMoving
        onHoveredChanged: {
            if (hovered)
                root.endMove()
        }
    }
}
