import QtQuick
import Lumivane
import Lumivane.BrightnessSync
import Lumivane.Controls

// While the brightness sync runs on another monitor's light sensor, this monitor's sensor must
// stay off: switching it shows a warning instead.
Item {
    id: root

    property LvMonitorModel monitor
    property string caption
    readonly property var source: LvBrightnessSyncManager.currentSensorSource
    readonly property bool blocked: LvBrightnessSyncManager.active && root.source !== null
                                    && root.source !== undefined && root.source !== root.monitor
    readonly property bool warningOpen: warning.isOpened

    // True when the sensor may be switched now; otherwise shows the warning.
    function check(): bool {
        if (!root.blocked)
            return true
        warning.openFor({})
        return false
    }

    LvPopupLoader {
        id: warning

        objectName: "sensorSyncWarning"
        sourceComponent: LvWarningWindow {
            widgetText: root.caption
            description: qsTr("Brightness Sync is driven by the light sensor of another monitor. Choose this monitor as the sensor in the Brightness Sync settings to use %1.").arg(root.caption)
        }
    }
}
