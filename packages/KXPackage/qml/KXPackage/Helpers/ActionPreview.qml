import QtQml

// The module values that an action popup previews on the monitor: kept when the popup opens,
// replaced by the action's stored values, written back when the popup is not accepted.
QtObject {
    id: root

    property var module: null
    property var action: null
    // The module's property names the action holds.
    property var names: []
    property var recorded: ({})

    function record() {
        root.recorded = ({})
        if (!root.module)
            return
        const kept = {}
        for (const name of root.names)
            kept[name] = root.module[name]
        root.recorded = kept
        for (const name of root.names) {
            const stored = root.action ? root.action.actionProperty(name) : undefined
            if (stored !== undefined && stored !== null)
                root.module[name] = stored
        }
    }

    function restore() {
        if (!root.module)
            return
        for (const name of root.names) {
            if (name in root.recorded)
                root.module[name] = root.recorded[name]
        }
    }

    function values(): var {
        const out = {}
        if (!root.module)
            return out
        for (const name of root.names)
            out[name] = root.module[name]
        return out
    }
}
