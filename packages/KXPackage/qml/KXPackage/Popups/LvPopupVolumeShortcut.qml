import QtQuick
import Lumivane
import KXPackage

// The volume a volume key set on one monitor: 16 levels, none while muted.
LevelNotice {
    id: root

    property var monitor: null
    readonly property var volume: root.monitor ? root.monitor.volume ?? null : null

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    steps: 16
    level: !root.volume || root.volume.mute || root.volume.maxVolume <= 0 ? 0
           : Math.round(root.volume.displayVolume / (root.volume.maxVolume / 16))
    iconSource: root.image(root.level === 0 ? "icon_volume_mute.svg" : "icon_volume_on.svg")
}
