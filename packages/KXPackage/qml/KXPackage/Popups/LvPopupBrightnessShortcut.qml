import QtQuick
import Lumivane
import KXPackage

// The brightness a brightness key set on one monitor: 64 steps shown as 16 segments of 4.
LevelNotice {
    id: root

    property var monitor: null
    readonly property var picture: root.monitor ? root.monitor.brightness ?? null : null

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    steps: 64
    level: root.picture ? Math.round(root.picture.displayBrightness / (100 / 64)) : 0
    iconSource: root.image("icon_brightness_on.svg")
}
