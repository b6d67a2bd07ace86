import QtQuick
import Lumivane
import Lumivane.Controls

// Loads the package's editor of one action of a flow or a focus mode for a monitor, opens it on
// the mode's stored action of that title and hands what the user accepts to the module. A
// derived loader names the registry: existingAction and registerAction.
LvPopupLoader {
    id: root

    property LvMonitorModel monitor: null
    // The package's model; its modules are not members of the base model type.
    readonly property var anyMonitor: root.monitor
    property string modeId
    property int actionTitle: LvModuleAction.Unknown
    property Window transientParentCandidate: null

    // The mode's action of the title, or null.
    function existingAction(): var {
        return null
    }

    function registerAction(module: var, props: var) {
    }

    // False when the package has no editor for the title. A popup already open stays in front:
    // the user settles it first.
    function openAction(monitor: var, modeId: string, actionTitle: int): bool {
        // The window itself, not isOpened: that follows the window's visibility a turn late, and
        // an editor just closed must not count as open.
        if (root.window && root.window.visible) {
            root.window.raise()
            root.window.requestActivate()
            return false
        }
        const url = monitor && monitor.package ? monitor.package.actionPopup(actionTitle) : ""
        if (String(url) === "") {
            console.warn("[LvActionLoader] no popup for action title", actionTitle)
            return false
        }
        root.monitor = monitor
        root.modeId = modeId
        root.actionTitle = actionTitle
        // Loaded once, with its monitor: activating an inactive loader that still holds the last
        // source would make the old editor first.
        root.active = false
        root.setSource(url, { "monitor": monitor })
        root.active = true
        const popup = root.window
        if (!popup) {
            console.warn("[LvActionLoader] fail to load", url)
            return false
        }
        popup.transientParentCandidate = root.transientParentCandidate
        // Set before the popup shows: it previews the stored values when it opens.
        popup.action = root.existingAction()
        popup.openFor({})
        return true
    }

    Connections {
        target: root.window
        ignoreUnknownSignals: true

        function onAccepted(module: LvModule, props: var) {
            if (module)
                root.registerAction(module, props)
        }
    }
}
