import QtQuick
import Lumivane.Effects

// A translucent rounded rectangle with a soft shadow around it. The glow is clipped to four bands
// around the rectangle, so that it does not darken the rectangle's own colour.
Rectangle {
    id: root

    property color shadowColor: "#40000000"
    property real shadowRadius: 5
    property real verticalOffset: 1
    readonly property size targetSize: Qt.size(root.width + 2 * root.shadowRadius,
                                               root.height + 2 * root.shadowRadius)

    radius: 10
    color: "#99ffffff"
    border.width: 1
    border.color: root.shadowColor

    // top, bottom, left, right of the rectangle
    Repeater {
        model: root.shadowRadius > 0 ? [
            Qt.rect(-root.shadowRadius, -root.shadowRadius, root.targetSize.width, root.shadowRadius),
            Qt.rect(-root.shadowRadius, root.height, root.targetSize.width, root.shadowRadius + root.verticalOffset),
            Qt.rect(-root.shadowRadius, 0, root.shadowRadius, root.height),
            Qt.rect(root.width, 0, root.shadowRadius, root.height)
        ] : []

        delegate: Item {
            id: band

            required property rect modelData

            x: band.modelData.x
            y: band.modelData.y
            width: band.modelData.width
            height: band.modelData.height
            z: -1
            clip: true

            QtRectangularGlow {
                x: -band.x
                y: -band.y + root.verticalOffset
                width: root.width
                height: root.height
                glowRadius: root.shadowRadius
                cornerRadius: root.radius + root.shadowRadius
                color: root.shadowColor
            }
        }
    }
}
