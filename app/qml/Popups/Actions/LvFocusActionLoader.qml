import QtQuick
import Lumivane

// The editor of a focus mode's action. An edited action keeps its active flag; a new one is
// active.
LvActionLoader {
    id: root

    function existingAction(): var {
        return root.monitor ? root.monitor.focusAction(root.modeId, root.actionTitle) : null
    }

    function registerAction(module: var, props: var) {
        const held = root.existingAction()
        module.registerFocusAction(held ? held.active : true, root.modeId, props)
    }
}
