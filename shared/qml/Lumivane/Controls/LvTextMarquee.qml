import QtQuick

// A one-line text that scrolls to show itself whole while hovered, when it does not fit.
Item {
    id: root

    property int horizontalAlignment: Text.AlignLeft
    property int verticalAlignment: Text.AlignVCenter
    property alias font: label.font
    property alias color: label.color
    property alias text: label.text
    // Pixels per millisecond.
    property real speed: 0.05
    readonly property bool overflowing: label.implicitWidth > root.width
    readonly property bool scrolling: hover.hovered && root.overflowing

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    clip: true

    HoverHandler {
        id: hover
    }

    Text {
        id: label

        width: root.scrolling ? implicitWidth : root.width
        height: root.height
        horizontalAlignment: root.scrolling ? Text.AlignLeft : root.horizontalAlignment
        verticalAlignment: root.verticalAlignment
        elide: root.scrolling ? Text.ElideNone : Text.ElideRight
    }

    // First from its place off to the left, then from the right edge across, again and again.
    SequentialAnimation {
        running: root.scrolling
        onRunningChanged: {
            if (!running)
                label.x = 0
        }

        NumberAnimation {
            target: label
            property: "x"
            from: 0
            to: -label.implicitWidth
            duration: label.implicitWidth / root.speed
        }

        SequentialAnimation {
            loops: Animation.Infinite

            NumberAnimation {
                target: label
                property: "x"
                from: root.width
                to: -label.implicitWidth
                duration: (root.width + label.implicitWidth) / root.speed
            }
        }
    }
}
