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
        return LvContext.resolvedResourceUrl("qrc:/images/packages/O_btn_" + root.name + "_=" // qmllint disable type
                                             + state + ".svg", root)
    }

    normal: root.image("nor")
    hovered: root.image("hover")
    checked: root.image("active")
    disabled: !root.stateWhenDisabled ? root.image("disable")
                                      : root.active ? root.image("active") : root.image("nor")
}
