import QtQuick

// A soft glow around a rectangle of this item's size: it reaches glowRadius beyond every edge.
Item {
    id: root

    property real glowRadius: 0.0
    // The part of the radius that stays at full strength, 0 to 1.
    property real spread: 0.0
    property color color: "white"
    property real cornerRadius: glowRadius
    // Renders once into a texture while nothing changes.
    property bool cached: false

    ShaderEffect {
        id: effect

        readonly property var areaSize: Qt.size(width, height)
        readonly property real glowRadius: root.glowRadius
        readonly property real spread: root.spread
        readonly property color color: root.color
        readonly property real cornerRadius: Math.max(0, root.cornerRadius)

        x: -root.glowRadius
        y: -root.glowRadius
        width: root.width + 2 * root.glowRadius
        height: root.height + 2 * root.glowRadius
        fragmentShader: "qrc:/shaders/qsb/RectangularGlow.frag.qsb"
        layer.enabled: root.cached
    }
}
