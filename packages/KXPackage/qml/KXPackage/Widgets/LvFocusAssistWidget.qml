import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Widgets

// A shortcut to the desktop's focus assist.
LvShortcutWidget {
    id: root

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    text: qsTr("Focus")
    functionSupported: LvContext.envDeviceChoice("using.focus-assist", false) === true // qmllint disable type
    imageSource: LvImageSource {
        normal: root.image("O_btn_FocusAssist_=nor.svg")
        hovered: root.image("O_btn_FocusAssist_=hover.svg")
    }
    onClicked: {
        if (root.monitor && !root.monitor.openFocusAssist())
            warning.openFor({})
    }

    LvPopupLoader {
        id: warning

        sourceComponent: LvWarningWindow {
            widgetText: root.text
            title: qsTr("This function is not supported by your current system.")
            description: ""
        }
    }
}
