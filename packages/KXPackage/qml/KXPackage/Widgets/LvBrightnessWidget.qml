import QtQuick
import Lumivane
import Lumivane.BrightnessSync
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets
import KXPackage

// Colour mode and brightness of the monitor, with the picture settings of the current colour
// mode on its page.
LvWidget {
    id: root

    // The package's model; its modules are not members of the base model type.
    readonly property var kxMonitor: root.monitor
    readonly property var picture: root.kxMonitor && root.kxMonitor.brightness
                                           ? root.kxMonitor.brightness : null
    readonly property var dimmingObject: root.picture ? root.picture.softwareDimming
                                                                    : null
    readonly property var lxPlus: root.module("lxPlus")
    readonly property var lxSetting: root.module("lxSetting")
    readonly property var pipPbp: root.module("pipPbp")
    readonly property var mode: root.monitor ? root.monitor.colorMode : null
    readonly property var brightnessSync: LvBrightnessSyncManager.brightnessSync

    readonly property bool supported: root.monitor ? root.monitor.isModelSupported : false
    readonly property bool dimmingOn: root.dimmingObject ? root.dimmingObject.active : false
    readonly property bool lxPlusOn: root.lxPlus !== null && root.lxPlus.state === true
                                     && root.lxPlus.mode === 1
    readonly property bool lxOn: (root.lxPlus !== null && root.lxPlus.state === true
                                  && root.lxPlus.mode === 2)
                                 || (root.lxSetting !== null && root.lxSetting.currentLX === true)
    readonly property bool backlightControlOn: root.mode !== null && root.picture !== null
                                               && gate.isOn(root.mode.backlightControlEnable)
                                               && root.picture.backlightControlOn
    // Without a compositing manager the screen shows the translucent mask as black: no dimming.
    readonly property bool canBlend: LvContext.compositing // qmllint disable type
    // On Wayland the mask would take the input and can't be put on its monitor: no dimming.
    readonly property bool dimmingAvailable: root.dimmingObject ? root.dimmingObject.available
                                                                : false
    readonly property bool dimmingAllowed: {
        if (!root.canBlend || !root.dimmingAvailable || root.lxPlusOn || root.lxOn || root.backlightControlOn)
            return false
        if (root.picture && root.picture.brightnessSyncEnable)
            return LvBrightnessSyncManager.allowSoftwareDimming
        return true
    }
    // A built-in panel whose desktop offers no brightness control (no backlight device).
    readonly property bool panelWithoutControl: root.monitor !== null && root.monitor.isModelBuiltIn
                                                && root.picture !== null
                                                && !root.picture.systemBrightnessAvailable
    readonly property bool brightnessEnabled: {
        if (root.panelWithoutControl)
            return false
        if (root.picture && root.picture.backlightControlEnabled && root.backlightControlOn)
            return gate.isOn(root.mode.blcOnBrightnessEnable)
        if (root.lxOn || root.lxPlusOn)
            return root.mode !== null && gate.isOn(root.mode.lxOnBrightnessEnable)
        return !root.supported || (root.mode !== null && gate.isOn(root.mode.brightnessEnable))
    }
    readonly property bool onlyDimming: root.dimmingOn && !root.brightnessEnabled
    readonly property var synchronizable: LvBrightnessSyncManager.synchronizableMonitorList
    readonly property bool brightnessSyncShown: root.picture !== null
                                                && root.picture.brightnessSyncEnable
                                                && root.synchronizable.length >= 2
    readonly property bool inSynchronizable: root.synchronizable.indexOf(root.monitor) >= 0
    readonly property bool builtInPanelListed: {
        const monitors = LvContext.monitorList // qmllint disable type
        for (let i = 0; i < monitors.length; ++i) {
            if (monitors[i].isModelBuiltIn)
                return true
        }
        return false
    }
    // The brightness the sliders show; moves gradually while a light sensor drives it.
    property real shownBrightness: root.picture ? root.picture.displayBrightness : 0
    // Counts the module's brightness reports, so that a refused write puts the slider back even
    // when the value stayed.
    property int brightnessReports: 0
    readonly property int transitionStepInterval: {
        const source = root.lxSetting !== null ? root.lxSetting : root.lxPlus
        return source !== null && source.transitionStepInterval ? source.transitionStepInterval : 0
    }
    // The page's hue and saturation blocks keep their state between visits.
    property bool hueExpanded: false
    property bool saturationExpanded: false

    function module(name: string): var {
        const model = root.kxMonitor
        return model && model[name] ? model[name] : null
    }

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    function brightnessIcon(value: real, enabled: bool): url {
        const level = value >= 70 ? "High" : value > 20 ? "Middle" : "Low"
        return root.image("icon_bri_=" + level + (enabled ? "" : "_dis") + ".svg")
    }

    // A mode can be chosen when it is Lumex or dynamic HDR, or of the current mode's HDR state.
    function selectable(node: var): bool {
        if (!node)
            return false
        if (node.isLumex || node.isHdrDynamic)
            return true
        return root.mode !== null && node.isHdr === root.mode.isHdr
    }

    function colorModeText(node: var): string {
        if (!node)
            return ""
        const strings = root.translator
        return strings ? String(strings.colorMode(node.displayName)) : node.displayName
    }

    function reportBrightness(value: int) {
        if (root.picture)
            root.picture.fireCustomEvent(LvDataCollection.ACT_BRIGHTNESS, "",
                                         LvDataCollection.SOURCE_USER, [String(value)])
    }

    targetWidth: 308
    targetHeight: (root.supported ? 76 : 48) + (root.dimmingOn ? 20 : 0)
    text: qsTr("Brightness")
    widgetHidable: false
    checkable: false
    functionSupported: root.picture !== null
    onClicked: {
        if (root.supported)
            root.openPage(null)
    }

    bindings: [
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.picture
            }
        },
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.monitor
                property: "syncCurrentColorMode"
            }
        },
        Component {
            Binding {
                readonly property bool defaultValue: true

                target: root.picture
                property: "hardwareBrightnessEnable"
                value: root.brightnessEnabled
            }
        },
        Component {
            Binding {
                readonly property bool defaultValue: true

                function afterBindAction() {
                    if (root.picture && root.brightnessSync)
                        root.brightnessSync.connectSoftwareDimming(root.monitor)
                }

                function beforeUnbindAction() {
                    if (root.picture && root.brightnessSync)
                        root.brightnessSync.disconnectSoftwareDimming(root.monitor)
                }

                target: root.dimmingObject
                property: "enabled"
                value: root.dimmingAllowed
            }
        },
        Component {
            Binding {
                target: root.picture
                property: "backlightControlEnabled"
                value: root.mode !== null && gate.isOn(root.mode.backlightControlEnable)
                       && (root.pipPbp === null || root.pipPbp.state !== true)
            }
        }
    ]

    settingsInnerPage: LvSettingPreferenceInnerPage {
        title: qsTr("Brightness")
        description: qsTr("Settings of brightness.")
        monitor: root.monitor
        model: [
            {
                "title": qsTr("Software Dimming"),
                "description": root.dimmingDescription(),
                "visible": root.supported,
                "targetProperty": "brightness.softwareDimming.state",
                "controlEnable": root.dimmingObject ? root.dimmingObject.enabled : false
            },
            {
                "title": qsTr("Brightness Sync"),
                "description": qsTr("Enable Brightness Sync to automatically synchronize the brightness of all monitors to the same visual level. To further choose an auto control sensor can automatically detect the ambient light and adjust the screen brightness."),
                "visible": root.picture !== null && root.picture.brightnessSyncEnable,
                "titleControl": LvBrightnessSyncManager.brightnessSyncSwitch,
                "extraComp": LvBrightnessSyncManager.sensorRow
            }
        ]
    }

    function dimmingDescription(): string {
        let text = qsTr("When enable the software dimming function, the brightness can be further reduced by the software.")
        const plus = root.lxPlus !== null && root.lxPlus.sensorEnable === true
        const lx = root.lxSetting !== null && root.lxSetting.lxSensorEnable === true
        if (plus || lx) {
            const name = plus ? (root.lxPlus.displayNameType === 2 ? qsTr("Visual Optimizer")
                                                                    : qsTr("L.X.+ Gen2"))
                              : qsTr("L.X. Gen2")
            text += " " + qsTr("When %1 is activated, software dimming will be temporarily disabled.").arg(name)
        }
        if (!root.canBlend)
            text += " " + qsTr("Not available here: the desktop runs no compositing manager, which software dimming needs to darken the screen.")
        else if (root.dimmingObject && !root.dimmingObject.available)
            text += " " + qsTr("Not available on Wayland: a dimming layer there would take your clicks and could not be kept on its own monitor.")
        return text
    }

    Connections {
        target: root.picture

        function onDisplayBrightnessChanged(byUser: bool) {
            const target = root.picture.displayBrightness
            const interval = root.transitionStepInterval
            if (!byUser && (root.lxOn || root.lxPlusOn) && interval > 0) {
                brightnessAnimation.stop()
                brightnessAnimation.from = root.shownBrightness
                brightnessAnimation.to = target
                brightnessAnimation.duration = Math.abs(target - root.shownBrightness) * interval
                brightnessAnimation.start()
            } else {
                brightnessAnimation.stop()
                root.shownBrightness = target
            }
            root.brightnessReports += 1
        }
    }

    NumberAnimation {
        id: brightnessAnimation

        target: root
        property: "shownBrightness"
        easing.type: Easing.Linear
    }

    ColorModeGate {
        id: gate

        caption: root.text
    }

    component ColorModeBox: LvComboBox {
        id: box

        model: root.kxMonitor ? root.kxMonitor.colorModeList : []
        translateFunction: node => root.colorModeText(node)
        enabledFunction: (node, index) => root.selectable(node)
        currentIndex: box.indexOfValue(root.mode)
        font.pixelSize: 10
        onActivated: index => {
            const node = box.entryAt(index)
            if (node && root.monitor && root.selectable(node))
                root.monitor.colorMode = node
            box.currentIndex = Qt.binding(() => box.indexOfValue(root.mode))
        }
    }

    // The brightness slider, or the 0-30 dimming slider while only dimming is left, with its value
    // right of the track, the dimming mark and caption.
    component BrightnessSliders: Item {
        id: sliders

        property bool dimmingSliderEnabled: true
        readonly property LvSlider shown: root.onlyDimming ? dimmingSlider : brightnessSlider

        implicitHeight: 20 + (root.dimmingOn ? 16 : 0)

        LvSlider {
            id: brightnessSlider

            objectName: "brightnessSlider"
            width: parent.width - (shownValue.visible ? shownValue.width + 8 : 0)
            height: 20
            from: 0
            to: 100
            stepSize: 1
            moveSmoothly: true
            visible: !root.onlyDimming
            enabled: root.brightnessEnabled
            text: root.panelWithoutControl ? qsTr("No brightness control") : ""
            // Without a control the panel has no brightness to show.
            value: {
                root.brightnessReports
                return root.panelWithoutControl ? 0 : root.shownBrightness
            }
            leftIconSource: root.brightnessIcon(brightnessSlider.value, brightnessSlider.enabled)
            onMoved: {
                if (root.picture)
                    root.picture.displayBrightness = Math.round(brightnessSlider.value)
            }
            onDataCollectionRequested: newValue => root.reportBrightness(newValue)
        }

        LvSlider {
            id: dimmingSlider

            objectName: "dimmingSlider"
            width: parent.width - shownValue.width - 8
            height: 20
            from: 0
            to: 30
            stepSize: 1
            moveSmoothly: true
            visible: root.onlyDimming
            enabled: sliders.dimmingSliderEnabled
            value: {
                root.brightnessReports
                return Math.min(root.shownBrightness, 30)
            }
            leftIconSource: root.brightnessIcon(dimmingSlider.value, dimmingSlider.enabled)
            onMoved: {
                if (root.picture)
                    root.picture.displayBrightness = Math.round(dimmingSlider.value)
            }
            onDataCollectionRequested: newValue => root.reportBrightness(newValue)
        }

        SliderValue {
            id: shownValue

            objectName: "brightnessValue"
            x: sliders.width - shownValue.width
            height: 20
            visible: !root.panelWithoutControl
            slider: sliders.shown
        }

        // Where software dimming takes over on the slider.
        Rectangle {
            id: dimmingMark

            readonly property real handleWidth: sliders.shown.availableHeight
            readonly property real share: root.onlyDimming ? 0.48 : 0.3

            x: sliders.shown.leftPadding + dimmingMark.share * (sliders.shown.width
                                                                + dimmingMark.handleWidth / 2)
            y: 20 - 16
            width: 1
            height: 12
            color: "#d9d9d9"
            visible: root.dimmingOn && !root.onlyDimming
        }

        Text {
            objectName: "dimmingCaption"
            x: dimmingMark.x - width / 2
            y: 22
            visible: root.dimmingOn
            text: qsTr("Software Dimming")
            font.pixelSize: 8
            color: LvStyle.hintTextColor
        }
    }

    contentItem: Column {
        leftPadding: 12
        rightPadding: 12
        topPadding: 12
        spacing: 8

        Row {
            visible: root.supported
            spacing: 4

            Text {
                width: 72
                height: 20
                verticalAlignment: Text.AlignVCenter
                text: qsTr("Color mode")
                font.pixelSize: 10
                color: LvStyle.plainTextColor
                elide: Text.ElideRight
            }

            ColorModeBox {
                objectName: "colorModeBox"
                width: 208
                height: 20
            }
        }

        Row {
            spacing: 4

            Text {
                width: 72
                height: 20
                verticalAlignment: Text.AlignVCenter
                text: root.supported && root.builtInPanelListed ? root.monitor.nickName
                                                                 : qsTr("Brightness")
                font.pixelSize: 10
                color: LvStyle.plainTextColor
                elide: Text.ElideRight
            }

            BrightnessSliders {
                width: root.brightnessSyncShown ? 184 : 208
                dimmingSliderEnabled: true
            }

            BrightnessSyncLink {
                monitor: root.monitor
                picture: root.picture
            }
        }
    }

    page: Component {
        LvPage {
            id: page

            objectName: "brightnessPage"
            paddings: 16

            Column {
                width: 270
                spacing: 10

                LvPageTitle {
                    objectName: "pageTitle"
                    title: qsTr("Color Mode / Brightness")
                }

                Text {
                    text: qsTr("Color mode")
                    font.pixelSize: 10
                    color: LvStyle.titleTextColor
                }

                ColorModeBox {
                    objectName: "pageColorModeBox"
                    width: 270
                    height: 24
                }

                Text {
                    text: qsTr("Brightness")
                    font.pixelSize: 10
                    color: LvStyle.titleTextColor
                }

                BrightnessSliders {
                    objectName: "pageBrightness"
                    width: 270
                    dimmingSliderEnabled: root.onlyDimming
                }

                LvCheckBox {
                    objectName: "syncCheckBox"
                    font.pixelSize: 10
                    // The page's width: a longer text wraps inside it.
                    width: 270
                    visible: root.brightnessSyncShown
                    enabled: root.inSynchronizable
                    text: qsTr("Synchronize brightness of all monitors")
                    checked: root.brightnessSync !== null && root.brightnessSync.state === true
                             && enabled
                    onToggled: {
                        LvBrightnessSyncManager.toggle(false)
                        checked = Qt.binding(() => root.brightnessSync !== null
                                             && root.brightnessSync.state === true && enabled)
                    }
                }

                PictureBlocks {
                    width: 270
                }
            }
        }
    }

    // The picture settings the current colour mode allows, in page order.
    component PictureBlocks: Column {
        id: blocks

        readonly property var node: root.mode
        readonly property bool contrastShown: blocks.node !== null
                                              && (root.backlightControlOn
                                                  ? gate.isOn(blocks.node.blcOnContrastEnable)
                                                  : gate.isOn(blocks.node.contrastEnable))
        readonly property bool presetTempShown: blocks.node !== null && gate.isOn(
                                                    root.lxPlusOn ? blocks.node.lxPlusOnPresetColorTempEnable
                                                    : root.lxOn ? blocks.node.lxOnPresetColorTempEnable
                                                    : blocks.node.presetColorTempEnable)
        readonly property bool customTempShown: blocks.node !== null && gate.isOn(
                                                    root.lxPlusOn ? blocks.node.lxPlusOnCustomColorTempEnable
                                                    : root.lxOn ? blocks.node.lxOnCustomColorTempEnable
                                                    : blocks.node.customColorTempEnable)
        readonly property bool sixAxis: root.picture !== null && root.picture.sixAxisEnable
        readonly property bool uniformityShown: blocks.node !== null
                                                && gate.isOn(blocks.node.uniformityEnable)
        readonly property var bundled: root.bundledFunctions()

        spacing: 10

        SliderBlock {
            id: contrastBlock

            objectName: "contrastBlock"
            visible: blocks.contrastShown
            title: qsTr("Contrast")
            from: 0
            to: 100
            value: root.picture ? root.picture.displayContrast : 0
            onMoved: value => root.picture.displayContrast = value
        }

        Connections {
            target: root.picture

            // Also after a refused write, when the value stayed.
            function onDisplayContrastChanged() {
                contrastBlock.follow()
            }
        }

        SliderBlock {
            id: sharpnessBlock

            objectName: "sharpnessBlock"
            visible: blocks.node !== null && gate.isOn(blocks.node.sharpnessEnable)
            title: qsTr("Sharpness")
            from: 1
            to: 10
            value: root.picture ? root.picture.displaySharpness : 1
            onMoved: value => root.picture.displaySharpness = value
        }

        Connections {
            target: root.picture

            // Also after a refused write, when the value stayed.
            function onDisplaySharpnessChanged() {
                sharpnessBlock.follow()
            }
        }

        RadioBlock {
            objectName: "gammaBlock"
            visible: blocks.node !== null && gate.isOn(blocks.node.gammaEnable)
            title: qsTr("Gamma")
            choices: [LvVCPNode.Gamma_16, LvVCPNode.Gamma_18, LvVCPNode.Gamma_20,
                LvVCPNode.Gamma_22, LvVCPNode.Gamma_24, LvVCPNode.Gamma_26, LvVCPNode.Gamma_sRGB]
            supported: root.picture ? root.picture.supportedGamma : []
            current: root.picture ? root.picture.displayGamma : -1
            label: value => root.translator ? String(root.translator.gamma(value)) : ""
            onChosen: value => root.picture.displayGamma = value
        }

        RadioBlock {
            objectName: "gamutBlock"
            visible: blocks.node !== null && gate.isOn(blocks.node.gamutEnable)
            title: qsTr("Color Gamut")
            choices: [LvVCPNode.Gamut_DCIP3, LvVCPNode.Gamut_sRGB, LvVCPNode.Gamut_AdobeRGB,
                LvVCPNode.Gamut_Native, LvVCPNode.Gamut_Rec709, LvVCPNode.Gamut_Rec2020]
            supported: root.picture ? root.picture.supportedGamut : []
            current: root.picture ? root.picture.displayGamut : -1
            label: value => root.translator ? String(root.translator.gamut(value)) : ""
            onChosen: value => root.picture.displayGamut = value
        }

        Column {
            objectName: "colorTemperatureBlock"
            width: parent.width
            spacing: 4
            visible: blocks.presetTempShown || blocks.customTempShown

            RadioBlock {
                objectName: "colorTemperatureRadios"
                title: qsTr("Color Temperature")
                choices: (blocks.presetTempShown ? [LvVCPNode.ColorTemperature_6500,
                                                    LvVCPNode.ColorTemperature_9300,
                                                    LvVCPNode.ColorTemperature_5000] : [])
                         .concat(blocks.customTempShown ? [LvVCPNode.ColorTemperature_UserDefine]
                                                        : [])
                supported: choices
                current: root.picture ? root.picture.displayColorTemperature : -1
                label: value => root.translator ? String(root.translator.colorTemperature(value))
                                                : ""
                onChosen: value => root.picture.displayColorTemperature = value
            }

            Column {
                objectName: "gainSliders"
                width: parent.width
                spacing: 4
                visible: blocks.customTempShown && root.picture !== null
                         && root.picture.displayColorTemperature === LvVCPNode.ColorTemperature_UserDefine

                AxisSlider {
                    id: gainRSlider

                    axis: "R"
                    value: root.picture ? root.picture.displayColorTemperatureR : 0
                    onMoved: value => root.picture.displayColorTemperatureR = value
                }

                Connections {
                    target: root.picture

                    // Also after a refused write, when the value stayed.
                    function onDisplayColorTemperatureRChanged() {
                        gainRSlider.follow()
                    }
                }

                AxisSlider {
                    id: gainGSlider

                    axis: "G"
                    value: root.picture ? root.picture.displayColorTemperatureG : 0
                    onMoved: value => root.picture.displayColorTemperatureG = value
                }

                Connections {
                    target: root.picture

                    // Also after a refused write, when the value stayed.
                    function onDisplayColorTemperatureGChanged() {
                        gainGSlider.follow()
                    }
                }

                AxisSlider {
                    id: gainBSlider

                    axis: "B"
                    value: root.picture ? root.picture.displayColorTemperatureB : 0
                    onMoved: value => root.picture.displayColorTemperatureB = value
                }

                Connections {
                    target: root.picture

                    // Also after a refused write, when the value stayed.
                    function onDisplayColorTemperatureBChanged() {
                        gainBSlider.follow()
                    }
                }
            }
        }

        SixAxisBlock {
            objectName: "hueBlock"
            visible: blocks.node !== null && gate.isOn(blocks.node.hueEnable) && blocks.sixAxis
            title: qsTr("Hue")
            expanded: root.hueExpanded
            onToggled: root.hueExpanded = !root.hueExpanded
            prefix: "displayHue"
        }

        SixAxisBlock {
            objectName: "saturationBlock"
            visible: blocks.node !== null && gate.isOn(blocks.node.saturationEnable)
                     && blocks.sixAxis
            title: qsTr("Saturation")
            expanded: root.saturationExpanded
            onToggled: root.saturationExpanded = !root.saturationExpanded
            prefix: "displaySaturation"
        }

        SliderBlock {
            id: saturationSlider

            objectName: "saturationSlider"
            visible: blocks.node !== null && gate.isOn(blocks.node.saturationEnable)
                     && !blocks.sixAxis
            title: qsTr("Saturation")
            from: 1
            to: 10
            value: root.picture ? root.picture.displaySaturation : 1
            onMoved: value => root.picture.displaySaturation = value
        }

        Connections {
            target: root.picture

            // Also after a refused write, when the value stayed.
            function onDisplaySaturationChanged() {
                saturationSlider.follow()
            }
        }

        LvSwitch {
            objectName: "uniformitySwitch"
            font.pixelSize: 10
            visible: blocks.uniformityShown
            text: qsTr("Uniformity")
            themeColor: root.themeColor
            checked: root.picture ? root.picture.displayUniformity : false
            onToggled: {
                root.picture.displayUniformity = checked
                checked = Qt.binding(() => root.picture ? root.picture.displayUniformity : false)
            }
        }

        Row {
            spacing: 8

            LvTextButton {
                objectName: "bundlingButton"
                visible: blocks.bundled.length > 0 || blocks.uniformityShown
                text: "?"
                width: 24
                height: 24
                // The question mark needs the whole of the small square.
                horizontalPadding: 0
                verticalPadding: 0
                onClicked: bundling.openFor({})
            }

            LvTextButton {
                objectName: "resetColorButton"
                text: qsTr("Reset Color")
                height: 24
                onClicked: {
                    if (root.monitor)
                        root.monitor.resetCurrentColorMode()
                }
            }
        }

        LvPopupLoader {
            id: bundling

            sourceComponent: LvHintWindow {
                titleText: qsTr("Bundling of Color Mode")
                descriptionText: {
                    let text = qsTr("Switch color modes for all.") + "\n"
                               + qsTr("The following settings are all bundled:")
                    for (let i = 0; i < blocks.bundled.length; ++i)
                        text += "\n- " + blocks.bundled[i]
                    if (blocks.uniformityShown)
                        text += "\n\n" + qsTr("Uniformity") + "\n"
                                + qsTr("Uniformity evens out brightness and colour across the screen.")
                    return text
                }
            }
        }
    }

    // The colour-mode-tied functions the monitor has, by name.
    function bundledFunctions(): var {
        const names = []
        const lx = root.lxSetting !== null && root.lxSetting.lxSensorEnable === true
        if (lx)
            names.push(qsTr("L.X. Gen2"))
        if (root.lxPlus !== null && root.lxPlus.sensorEnable === true)
            names.push(root.lxPlus.displayNameType === 2 ? qsTr("Visual Optimizer")
                                                         : qsTr("L.X.+ Gen2"))
        const lowBlueLight = root.module("lowBlueLight")
        if (lowBlueLight !== null && lowBlueLight.lowBlueLightEnable === true)
            names.push(lowBlueLight.type === 2 ? qsTr("Low Blue Light Plus")
                                               : qsTr("Low Blue Light"))
        const night = root.module("nightProtection")
        if (night !== null && night.nightProtectionEnable === true)
            names.push(qsTr("Night Hours Protection"))
        const backLight = root.module("backLight")
        if (lx && backLight !== null && backLight.backLightEnable === true)
            names.push(qsTr("Orvelune"))
        const weakness = root.module("colorWeakness")
        if (weakness !== null && weakness.colorWeaknessEnable === true)
            names.push(qsTr("Color Weakness"))
        return names
    }

    // The picture's sliders write each step of a drag.
    component SliderBlock: ValueSlider {
        reportsWhileMoving: true
    }

    component AxisSlider: Row {
        id: axisSlider

        property string axis
        property int value: 0

        signal moved(int value)

        // As ValueSlider's: back to `value` at its change signal, unless being dragged.
        function follow() {
            if (!axis.pressed)
                axis.value = Qt.binding(() => axisSlider.value)
        }

        spacing: 6

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: root.axisColor(axisSlider.axis)
        }

        Text {
            width: 50
            anchors.verticalCenter: parent.verticalCenter
            text: root.axisName(axisSlider.axis)
            font.pixelSize: 10
            color: LvStyle.plainTextColor
        }

        LvSlider {
            id: axis

            objectName: "axis" + axisSlider.axis
            width: 200 - axisValue.width - axisSlider.spacing
            height: 20
            from: 0
            to: 100
            stepSize: 1
            value: axisSlider.value
            onMoved: axisSlider.moved(Math.round(axis.value))
            // A refusal that came while the handle was held left it where it was let go: asked
            // again, the answer brings it back. The held value is asked too, since a write of
            // another may still be on its way.
            onPressedChanged: {
                if (axis.pressed)
                    return
                const whole = Math.round(axis.value)
                axisSlider.moved(whole)
                if (whole === axisSlider.value)
                    axisSlider.follow()
            }
        }

        SliderValue {
            id: axisValue

            objectName: "axisValue" + axisSlider.axis
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            slider: axis
        }
    }

    component SixAxisBlock: Column {
        id: sixAxisBlock

        property string title
        property bool expanded: false
        // The module's property before the axis letter.
        property string prefix

        signal toggled()

        width: parent ? parent.width : 270
        spacing: 4

        Text {
            text: (sixAxisBlock.expanded ? "▾ " : "▸ ") + sixAxisBlock.title
            font.pixelSize: 10
            color: LvStyle.titleTextColor

            TapHandler {
                onTapped: sixAxisBlock.toggled()
            }
        }

        Repeater {
            model: sixAxisBlock.expanded ? ["R", "G", "B", "C", "M", "Y"] : []

            AxisSlider {
                id: axisDelegate

                required property string modelData
                readonly property string key: sixAxisBlock.prefix + modelData

                // Called at every axis's change signal: the slider of `changed` follows it.
                function followKey(changed: string) {
                    if (changed === axisDelegate.key)
                        axisDelegate.follow()
                }

                axis: modelData
                value: root.picture ? root.picture[axisDelegate.key] : 0
                onMoved: value => root.picture[axisDelegate.key] = value

                // Also after a refused write, when the value stayed. Each axis has a signal of
                // its own, so the one connection names them all.
                Connections {
                    target: root.picture

                    function onDisplayHueRChanged() {
                        axisDelegate.followKey("displayHueR")
                    }

                    function onDisplayHueGChanged() {
                        axisDelegate.followKey("displayHueG")
                    }

                    function onDisplayHueBChanged() {
                        axisDelegate.followKey("displayHueB")
                    }

                    function onDisplayHueCChanged() {
                        axisDelegate.followKey("displayHueC")
                    }

                    function onDisplayHueMChanged() {
                        axisDelegate.followKey("displayHueM")
                    }

                    function onDisplayHueYChanged() {
                        axisDelegate.followKey("displayHueY")
                    }

                    function onDisplaySaturationRChanged() {
                        axisDelegate.followKey("displaySaturationR")
                    }

                    function onDisplaySaturationGChanged() {
                        axisDelegate.followKey("displaySaturationG")
                    }

                    function onDisplaySaturationBChanged() {
                        axisDelegate.followKey("displaySaturationB")
                    }

                    function onDisplaySaturationCChanged() {
                        axisDelegate.followKey("displaySaturationC")
                    }

                    function onDisplaySaturationMChanged() {
                        axisDelegate.followKey("displaySaturationM")
                    }

                    function onDisplaySaturationYChanged() {
                        axisDelegate.followKey("displaySaturationY")
                    }
                }
            }
        }
    }

    component RadioBlock: Column {
        id: radioBlock

        property string title
        property var choices: []
        property var supported: []
        property int current: -1
        property var label: value => ""

        signal chosen(int value)

        width: parent ? parent.width : 270
        spacing: 2

        Text {
            text: radioBlock.title
            font.pixelSize: 10
            color: LvStyle.titleTextColor
        }

        Repeater {
            model: radioBlock.choices

            LvRadioDelegate {
                required property int modelData

                objectName: "radio" + modelData
                width: radioBlock.width
                height: 22
                visible: root.listHas(radioBlock.supported, modelData)
                text: radioBlock.label(modelData)
                font.pixelSize: 10
                themeColor: root.themeColor
                // Every row follows `current` alone: an exclusive group would uncheck the row of
                // the value still in force when the monitor refuses the one clicked.
                autoExclusive: false
                checked: radioBlock.current === modelData
                onClicked: {
                    radioBlock.chosen(modelData)
                    checked = Qt.binding(() => radioBlock.current === modelData)
                }
            }
        }
    }

    // Whether a list from the module (enumeration values) holds the value.
    function listHas(list: var, value: int): bool {
        if (!list)
            return false
        for (let i = 0; i < list.length; ++i) {
            if (Number(list[i]) === value)
                return true
        }
        return false
    }

    function axisColor(axis: string): color {
        switch (axis) {
        case "R": return "#ff0000"
        case "G": return "#00ca08"
        case "B": return "#00a3ff"
        case "C": return "#00ffff"
        case "M": return "#ff00ff"
        case "Y": return "#ffff00"
        }
        return "#ffffff"
    }

    function axisName(axis: string): string {
        switch (axis) {
        case "R": return qsTr("Red")
        case "G": return qsTr("Green")
        case "B": return qsTr("Blue")
        case "C": return qsTr("Cyan")
        case "M": return qsTr("Magenta")
        case "Y": return qsTr("Yellow")
        }
        return ""
    }
}
