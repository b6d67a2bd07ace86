import QtQuick

// The actions a focus mode of the monitor can still take: the titles of the monitor's focus
// module, when its package has one.
LvPopupActionSelection {
    id: root

    readonly property var focusModule: root.anyMonitor && root.anyMonitor.focus
                                       ? root.anyMonitor.focus : null

    function refresh() {
        const held = root.monitor ? Array.from(root.monitor.focusActions(root.modeId)) : []
        root.heldTitles = held.map(action => action.title)
    }

    actionTitles: root.focusModule && root.focusModule.actions ? Array.from(root.focusModule.actions)
                                                                : []

    Connections {
        target: root.monitor

        function onFocusActionRegistered() {
            root.refresh()
        }

        function onFocusActionUnregistered() {
            root.refresh()
        }

        function onFocusActionCleared() {
            root.refresh()
        }
    }
}
