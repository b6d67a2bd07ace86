import QtQuick
import QtQuick.Window

// Moves its window by the window system: a press starts the move; the drag handler's grab tells
// when it ends.
Item {
    id: root

    property bool isMoving: false
    property var targetWindow: root.Window.window

    signal systemMoved()

    anchors.fill: parent

    MouseArea {
        anchors.fill: parent
        onPressed: {
            if (root.targetWindow)
                root.targetWindow.startSystemMove()
        }
    }

    DragHandler {
        target: null
        onGrabChanged: (transition, point) => {
            if (transition === PointerDevice.GrabExclusive) {
                root.isMoving = true
            } else if (transition === PointerDevice.UngrabPassive && root.isMoving) {
                root.isMoving = false
                root.systemMoved()
            }
        }
    }
}
