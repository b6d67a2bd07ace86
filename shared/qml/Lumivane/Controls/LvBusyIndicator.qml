import QtQuick

// Eight bars on a circle; the bright one runs round.
Item {
    id: root

    property real shiftFromCenter: 3
    property int stepInterval: 200
    property int phase: 0

    implicitWidth: 2 * (root.shiftFromCenter + 5)
    implicitHeight: implicitWidth

    Timer {
        interval: root.stepInterval
        running: root.visible
        repeat: true
        onTriggered: root.phase = (root.phase + 1) % 8
    }

    Repeater {
        model: 8

        delegate: Rectangle {
            id: bar

            required property int index

            // Starts at 0.1 × (index + 1), falls to 0.1, jumps to 0.8 and falls again.
            readonly property int step: (bar.index + root.phase) % 8

            x: root.width / 2 + root.shiftFromCenter
            y: root.height / 2 - height / 2
            width: 5
            height: 2
            radius: 1
            color: "black"
            opacity: bar.step === 7 ? 0.8 : 0.1 * (bar.step + 1)
            transform: Rotation {
                origin.x: -root.shiftFromCenter
                origin.y: 1
                angle: bar.index * 45
            }
        }
    }
}
