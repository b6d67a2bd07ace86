import QtQuick
import Lumivane
import Lumivane.Controls

// The images of a widget's button: the package's "O_btn_<name>_=<state>.svg" set.
LvImageSource {
    id: root

    property string name
    // A button that cannot be toggled shows the widget's state rather than the greyed image.
    property bool stateWhenDisabled: false
    property bool active: false

    function image(state: string): url {
        const file = "O_btn_" + root.name + "_=" + state + ".svg"
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + file, root) // qmllint disable type
    }

    normal: root.image("nor")
    hovered: root.image("hover")
    checked: root.image("active")
    disabled: !root.stateWhenDisabled ? root.image("disable")
                                      : root.active ? root.image("active") : root.image("nor")
}
