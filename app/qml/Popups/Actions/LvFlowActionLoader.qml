import QtQuick
import Lumivane

// The editor of a flow's action. The action is active while flows are switched on, as the flow
// module keeps every other flow action.
LvActionLoader {
    id: root

    function existingAction(): var {
        return root.monitor ? root.monitor.flowAction(root.modeId, root.actionTitle) : null
    }

    function registerAction(module: var, props: var) {
        const flow = root.anyMonitor ? root.anyMonitor.flow : null
        module.registerFlowAction(flow ? flow.state : true, root.modeId, props)
    }
}
