pragma Singleton
import QtQuick

// Test stand-in of the program's brightness sync: settable state, and a record of the calls.
QtObject {
    id: root

    // "connect <model>", "disconnect <model>", "toggle <skipPopup>" in call order.
    property var calls: []
    readonly property var brightnessSync: sync
    property QtObject sync: QtObject {
        property bool state: false
        property bool active: false

        function connectSoftwareDimming(monitor: var) {
            root.calls = root.calls.concat(["connect " + monitor.modelName])
        }

        function disconnectSoftwareDimming(monitor: var) {
            root.calls = root.calls.concat(["disconnect " + monitor.modelName])
        }
    }
    property var currentSensorSource: null
    property var synchronizableMonitorList: []
    property bool allowSoftwareDimming: true
    property Component brightnessSyncSwitch: Component {
        Item {}
    }
    property Component sensorRow: Component {
        Item {}
    }

    function toggle(skipPopup: bool) {
        root.calls = root.calls.concat(["toggle " + skipPopup])
    }
}
