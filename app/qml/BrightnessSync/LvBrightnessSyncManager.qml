pragma Singleton
import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style

// The QML side of the brightness sync: which light sensor drives the synchronised monitors (the
// built-in panel's automatic brightness or an external monitor's L.X. sensor), the other sensors
// switched off, the gradual effect, and the switch and sensor row the brightness widgets embed.
// The L.X. modules are read through the monitor's "lxSetting" and "lxPlus" properties; a monitor
// without them has no sensor.
Item {
    id: root

    signal openBrighessSyncPopupRequested(bool findNewDisplay)

    readonly property var brightnessSync: LvContext.brightnessSync
    readonly property var currentMonitor: LvContext.currentMonitorModel
    readonly property var supportedMonitors: root.brightnessSync
                                             ? root.brightnessSync.supportedMonitors : []
    readonly property var builtInMonitor: {
        for (const monitor of root.supportedMonitors) {
            if (monitor.isModelBuiltIn)
                return monitor
        }
        return null
    }
    readonly property var builtInAutoBrightness: root.builtInMonitor
                                                 ? (root.builtInMonitor.autoBrightness ?? null)
                                                 : null
    readonly property bool builtInSensorSupported: root.builtInAutoBrightness !== null
                                                   && root.builtInAutoBrightness.supported
    readonly property bool builtInSensorOn: root.builtInSensorSupported
                                            && root.builtInAutoBrightness.state
    property var currentSensorSource: null
    readonly property var synchronizableMonitorList: root.supportedMonitors.filter(
                                                         monitor => root.brightnessEnable(monitor))
    readonly property var lxSupportedMonitors: root.supportedMonitors.filter(
                                                   monitor => root.lxSupported(monitor))
    readonly property var colorModeLxEnableMonitors: root.lxSupportedMonitors.filter(
                                                         monitor => root.colorModeLxEnable(monitor))
    readonly property bool active: root.brightnessSync !== null && root.brightnessSync.active
    readonly property bool allowSoftwareDimming: !(root.active
                                                   && root.isLxOn(root.brightnessSync.currentSensorSource))
    readonly property bool isCurrentLxOn: root.isLxOn(root.currentMonitor)
    property var sensorModel: []
    // Set by the main window while its settings are shown: the built-in sensor is then read.
    property bool settingsVisible: false

    readonly property Component brightnessSyncSwitch: Component {
        LvSwitch {
            objectName: "brightnessSyncSwitch"
            height: 20
            themeColor: LvStyle.settingThemeColor
            checkable: false
            checked: LvBrightnessSyncManager.brightnessSync !== null && LvBrightnessSyncManager.brightnessSync.state
            enabled: LvBrightnessSyncManager.synchronizableMonitorList.length >= 2
            spacing: 4
            indicatorPosition: LvSwitch.IndicatorRight
            onClicked: LvBrightnessSyncManager.toggle(false)
        }
    }

    readonly property Component sensorRow: Component {
        Row {
            objectName: "sensorRow"
            spacing: 6

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Auto control by light sensor")
                font.pixelSize: 11
                lineHeight: 16
                lineHeightMode: Text.FixedHeight
                wrapMode: Text.WordWrap
                color: LvStyle.settingDescriptionTextColor
            }

            LvComboBox {
                id: sensorBox

                objectName: "sensorBox"
                height: 20
                implicitWidth: sensorMetrics.advanceWidth + sensorBox.indicatorWidth + 16
                font.pixelSize: 11
                textColor: LvColor._black050
                model: LvBrightnessSyncManager.sensorModel
                currentIndex: LvBrightnessSyncManager.sensorModel.indexOf(LvBrightnessSyncManager.currentSensorSource)
                placeholderText: qsTr("None")
                translateFunction: monitor => LvBrightnessSyncManager.sensorName(monitor)
                enabled: sensorBox.count > 1 && LvBrightnessSyncManager.active
                onActivated: index => LvBrightnessSyncManager.pickSensor(sensorBox.entryAt(index))
                Component.onCompleted: LvBrightnessSyncManager.refreshSensorModel()

                TextMetrics {
                    id: sensorMetrics

                    font: sensorBox.font
                    text: LvBrightnessSyncManager.sensorModel.reduce((widest, monitor) => {
                        const name = LvBrightnessSyncManager.sensorName(monitor)
                        return name.length > widest.length ? name : widest
                    }, "")
                }
            }
        }
    }

    function brightnessEnable(monitor: var): bool {
        if (!monitor)
            return false
        if (!monitor.isModelSupported)
            return monitor === root.builtInMonitor
        const mode = monitor.colorMode
        const picture = monitor.brightness ?? null
        return !(mode && mode.isHdr && picture && picture.backlightControlOn)
    }

    function lxSettingOf(monitor: var): var {
        return monitor ? (monitor.lxSetting ?? null) : null
    }

    function lxPlusOf(monitor: var): var {
        return monitor ? (monitor.lxPlus ?? null) : null
    }

    function lxSupported(monitor: var): bool {
        const setting = root.lxSettingOf(monitor)
        const plus = root.lxPlusOf(monitor)
        return (setting !== null && setting.lxSensorEnable === true)
                || (plus !== null && plus.sensorEnable === true)
    }

    function colorModeLxEnable(monitor: var): bool {
        const mode = monitor ? monitor.colorMode : null
        return mode !== null && mode !== undefined && mode.lxEnable === LvVCPNode.FunctionOn
    }

    function isLxOn(monitor: var): bool {
        if (!monitor)
            return false
        const setting = root.lxSettingOf(monitor)
        const plus = root.lxPlusOf(monitor)
        return (setting !== null && setting.lxSensorEnable === true && setting.currentLX === true)
                || (plus !== null && plus.sensorEnable === true && plus.state === true)
    }

    function toggle(skipPopup: bool) {
        if (!root.brightnessSync)
            return
        if (root.brightnessSync.state) {
            root.brightnessSync.state = false
            return
        }
        if (skipPopup) {
            root.confirmAllSyncBaseline()
            root.brightnessSync.state = true
        } else {
            root.openBrighessSyncPopupRequested(false)
        }
    }

    function confirmAllSyncBaseline() {
        for (const monitor of root.synchronizableMonitorList) {
            const picture = monitor.brightness
            picture.syncBaseline = picture.displayBrightness
        }
    }

    function sensorName(monitor: var): string {
        if (!monitor)
            return qsTr("None")
        if (monitor.isModelBuiltIn && monitor === root.builtInMonitor && root.builtInSensorSupported)
            return qsTr("MacBook Built-in Sensor")
        if (root.lxSupported(monitor))
            return monitor.nickName
        return qsTr("None")
    }

    function refreshSensorModel() {
        const builtIn = root.builtInSensorSupported ? [root.builtInMonitor] : []
        root.sensorModel = [null, ...builtIn, ...root.colorModeLxEnableMonitors]
    }

    function disableOtherSoftwareDimming() {
        if (!root.active)
            return
        for (const monitor of root.synchronizableMonitorList) {
            if (monitor !== root.currentSensorSource && monitor.brightness)
                monitor.brightness.softwareDimming.enabled = false
        }
    }

    function switchSensorOff(monitor: var) {
        if (monitor === root.builtInMonitor && root.builtInSensorSupported) {
            root.builtInAutoBrightness.state = false
            return
        }
        const setting = root.lxSettingOf(monitor)
        if (setting !== null && setting.lxSensorEnable === true) {
            setting.currentLX = false
            return
        }
        const plus = root.lxPlusOf(monitor)
        if (plus !== null && plus.sensorEnable === true)
            plus.state = false
    }

    function turnOffOtherSensors(target: var, updateCurrent = true) {
        if (!root.active)
            return
        const inUse = []
        if (root.builtInSensorOn)
            inUse.push(root.builtInMonitor)
        for (const monitor of root.synchronizableMonitorList) {
            if (root.isLxOn(monitor) && !inUse.includes(monitor))
                inUse.push(monitor)
        }
        for (const monitor of inUse) {
            if (monitor !== target)
                root.switchSensorOff(monitor)
        }
        if (updateCurrent)
            root.updateCurrentSensor()
    }

    function updateCurrentSensor() {
        let source = null
        if (root.builtInSensorOn)
            source = root.builtInMonitor
        else
            source = root.synchronizableMonitorList.find(monitor => root.isLxOn(monitor)) ?? null
        root.setCurrentSensor(source)
    }

    function setCurrentSensor(source: var) {
        if (source === root.currentSensorSource)
            return
        console.info("[LvBrightnessManager] setCurrentSensor: " + root.sensorName(source))
        root.currentSensorSource = source
        if (!root.active)
            return
        const builtIn = source !== null && source === root.builtInMonitor
        root.brightnessSync.applyGradualEffect = source !== null && !builtIn
        if (!builtIn)
            root.disableOtherSoftwareDimming()
    }

    // The user's pick in the sensor row.
    function pickSensor(monitor: var) {
        console.info("[LvBrightnessSyncManager] user selected sensor source: "
                     + root.sensorName(monitor))
        if (monitor && monitor === root.builtInMonitor && root.builtInSensorSupported) {
            root.builtInAutoBrightness.state = true
        } else if (monitor) {
            const setting = root.lxSettingOf(monitor)
            const plus = root.lxPlusOf(monitor)
            if (setting !== null && setting.lxSensorEnable === true)
                setting.currentLX = true
            else if (plus !== null && plus.sensorEnable === true)
                plus.state = true
        }
        root.turnOffOtherSensors(monitor, false)
        root.setCurrentSensor(monitor)
        root.brightnessSync.fireUpdateSettingEvent()
    }

    Component.onCompleted: {
        if (root.brightnessSync)
            root.brightnessSync.currentSensorSource = Qt.binding(() => root.currentSensorSource)
    }

    onBuiltInAutoBrightnessChanged: {
        root.refreshSensorModel()
        root.updateCurrentSensor()
        root.turnOffOtherSensors(root.currentSensorSource)
    }

    // The sensor monitor keeps reading its brightness, so that sensor changes reach the sync.
    Binding {
        readonly property var sensorPicture: root.currentSensorSource
                                             ? (root.currentSensorSource.brightness ?? null) : null

        target: sensorPicture
        property: "syncEnableOverride"
        value: root.active
        when: sensorPicture !== null
        restoreMode: Binding.RestoreBindingOrValue
    }

    Binding {
        target: root.builtInAutoBrightness
        property: "syncEnableOverride"
        value: root.active || root.settingsVisible
        when: root.builtInSensorSupported
        restoreMode: Binding.RestoreBindingOrValue
    }

    Connections {
        target: root.brightnessSync
        ignoreUnknownSignals: true

        function onNewMonitorConnected() {
            if (root.brightnessSync.state && root.synchronizableMonitorList.length >= 2)
                root.openBrighessSyncPopupRequested(true)
        }

        function onActiveChanged() {
            root.updateCurrentSensor()
            if (root.brightnessSync.active)
                root.turnOffOtherSensors(root.currentSensorSource)
        }

        function onAboutToSynchronize() {
            root.updateCurrentSensor()
            root.turnOffOtherSensors(root.currentSensorSource)
        }

        function onSynchronizationCompleted() {
            root.brightnessSync.applyGradualEffect = root.currentSensorSource !== null
                    && root.currentSensorSource !== root.builtInMonitor
        }
    }

    Connections {
        target: root.currentMonitor
        ignoreUnknownSignals: true

        function onColorModeChanged() {
            root.refreshSensorModel()
        }
    }

    Connections {
        target: root.builtInSensorSupported ? root.builtInAutoBrightness : null
        ignoreUnknownSignals: true

        function onStateChanged() {
            root.updateCurrentSensor()
            if (root.builtInAutoBrightness.state)
                root.turnOffOtherSensors(root.builtInMonitor)
        }
    }

    Connections {
        target: LvContext

        function onMonitorListUpdated() {
            root.updateCurrentSensor()
            if (root.active) {
                if (root.builtInSensorOn)
                    root.turnOffOtherSensors(root.builtInMonitor)
                else if (root.isCurrentLxOn)
                    root.turnOffOtherSensors(root.currentMonitor)
            }
            if (root.active)
                root.brightnessSync.setBrightnessSyncReady(true)
        }
    }

    // The current monitor's own sensors switched by the user elsewhere.
    Connections {
        target: root.lxSupported(root.currentMonitor) ? root.lxSettingOf(root.currentMonitor) : null
        ignoreUnknownSignals: true

        function onCurrentLXChanged() {
            root.currentSensorSwitched()
        }
    }

    Connections {
        target: root.lxSupported(root.currentMonitor) ? root.lxPlusOf(root.currentMonitor) : null
        ignoreUnknownSignals: true

        function onStateChanged() {
            root.currentSensorSwitched()
        }
    }

    function currentSensorSwitched() {
        root.updateCurrentSensor()
        if (root.active && root.isLxOn(root.currentMonitor))
            root.turnOffOtherSensors(root.currentMonitor)
    }
}
