import QtQuick
import Lumivane

// Creates its window when it is opened and destroys it once the window has hidden.
Loader {
    id: root

    // The loaded window (the loader's item is typed as a plain object).
    readonly property var window: root.item
    readonly property bool isOpened: root.window ? root.window.visible : false

    signal opened()
    signal closed()

    function openFor(props: var) {
        if (root.window && root.window.visible) {
            if (!root.window.isNotification) {
                root.window.raise()
                root.window.requestActivate()
            }
            return
        }
        root.active = true
        const window = root.window
        if (!window)
            return
        if (typeof window.openFor === "function") {
            window.openFor(props)
            return
        }
        if (props) {
            for (const name in props) {
                if (name in window)
                    window[name] = props[name]
            }
        }
        window.visible = true
        window.raise()
        window.requestActivate()
    }

    function close() {
        if (root.window)
            root.window.close()
    }

    // Runs after the window's visibility change has returned: destroying the window inside it
    // would delete it while its own code is still running.
    function deactivateIfHidden() {
        if (root.window && !root.window.visible)
            root.active = false
    }

    active: false

    Connections {
        target: root.window
        ignoreUnknownSignals: true

        // The argument, not the current state: Qt 6.4 delivers the notice a turn late.
        function onVisibleChanged(shown: bool) {
            if (shown) {
                root.opened()
            } else {
                root.closed()
                LvContext.post(root, root.deactivateIfHidden)
            }
        }
    }
}
