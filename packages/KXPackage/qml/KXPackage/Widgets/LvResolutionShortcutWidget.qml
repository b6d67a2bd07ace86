import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Widgets

// A shortcut to the desktop's own display settings.
LvShortcutWidget {
    id: root

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    text: qsTr("Resolution")
    imageSource: LvImageSource {
        normal: root.image("resolution_normal.svg")
        hovered: root.image("resolution_hover.svg")
    }
    onClicked: {
        if (root.monitor)
            root.monitor.openResolutionSettings()
    }
}
