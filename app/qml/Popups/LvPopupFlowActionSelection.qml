import QtQuick

// The actions a flow of the monitor can still take.
LvPopupActionSelection {
    id: root

    readonly property var flowModule: root.anyMonitor ? root.anyMonitor.flow : null

    function refresh() {
        const held = root.monitor ? Array.from(root.monitor.flowActions(root.modeId)) : []
        root.heldTitles = held.map(action => action.title)
    }

    actionTitles: root.flowModule ? Array.from(root.flowModule.actions) : []

    Connections {
        target: root.monitor

        function onFlowActionRegistered() {
            root.refresh()
        }

        function onFlowActionUnregistered() {
            root.refresh()
        }

        function onFlowActionCleared() {
            root.refresh()
        }
    }
}
