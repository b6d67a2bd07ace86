pragma Singleton
import QtQuick
import Lumivane

// Display names of the action titles of flows and focus modes.
QtObject {
    function actionName(actionTitle: int, monitor: var): string {
        const lxPlus = monitor ? monitor.lxPlus : null
        const lowBlueLight = monitor ? monitor.lowBlueLight : null
        switch (actionTitle) {
        case LvFlowAction.LXPlus:
            // 2: the module's name type "Visual Optimizer"
            return lxPlus && lxPlus.displayNameType === 2 ? qsTr("Visual Optimizer")
                                                          : qsTr("L.X.+ Gen2")
        case LvFlowAction.Brightness:
            return qsTr("Color mode")
        case LvFlowAction.LowBlueLight:
            if (lowBlueLight && lowBlueLight.type === 1)
                return qsTr("Low Blue Light")
            if (lowBlueLight && lowBlueLight.type === 2)
                return qsTr("Low Blue Light Plus")
            return "Not Supported"
        case LvFlowAction.Volume:
            return qsTr("Audio")
        case LvFlowAction.LXSetting:
            return qsTr("L.X. Gen2")
        case LvFlowAction.EcoPrivacy:
            return qsTr("EcoPrivacy")
        case LvFlowAction.NightProtection:
            return qsTr("Night Hours Protection")
        case LvFlowAction.BackLight:
            return qsTr("Orvelune")
        case LvFlowAction.Flow:
            return qsTr("Open Application")
        }
        return ""
    }
}
