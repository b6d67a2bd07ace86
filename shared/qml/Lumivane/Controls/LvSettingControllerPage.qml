import QtQuick
import Lumivane

// What the controller settings page shows for a monitor: one element per key of its desk
// controller.
QtObject {
    id: root

    component Element: QtObject {
        required property string title
        required property url imageUrl
        required property QtObject innerPage
    }

    // A package model: its desk-controller module "caplet" is read.
    required property var monitor
    readonly property QtObject translator: root.monitor && root.monitor.package
                                           ? root.monitor.package.translator : null
    property url defaultImageUrl
    default property list<Element> model

    // The key's setting of the monitor's controller module, or null.
    function getKeySetting(key: var): var {
        const caplet = root.monitor ? root.monitor.caplet : null
        const settings = caplet ? caplet.keySettings : null
        if (!settings)
            return null
        for (let i = 0; i < settings.length; ++i) {
            if (settings[i] && settings[i].key === key)
                return settings[i]
        }
        return null
    }
}
