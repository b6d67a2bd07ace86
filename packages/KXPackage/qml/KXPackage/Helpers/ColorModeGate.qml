import QtQuick
import Lumivane
import Lumivane.Controls

// Whether the current colour mode allows a feature; a feature it forbids opens the warning
// window instead of switching.
Item {
    id: root

    property string caption
    // The colour mode's switch of the feature (an LvVCPNode function state).
    property int functionState: LvVCPNode.FunctionUnset
    readonly property bool allowed: root.functionState === LvVCPNode.FunctionOn
    readonly property bool warningOpen: warning.isOpened

    // The switch state of a colour mode's feature as a truth value.
    function isOn(state: var): bool {
        return state === LvVCPNode.FunctionOn
    }

    // True when the feature may be used now; otherwise shows the warning.
    function check(): bool {
        if (root.allowed)
            return true
        warning.openFor({})
        return false
    }

    function closeWarning() {
        warning.close()
    }

    LvPopupLoader {
        id: warning

        sourceComponent: LvWarningWindow {
            widgetText: root.caption
        }
    }
}
