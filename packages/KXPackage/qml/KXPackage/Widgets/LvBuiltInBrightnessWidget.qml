import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets
import KXPackage

// The laptop's own panel beside a monitor of the series: its brightness from the main window.
LvWidget {
    id: root

    readonly property var panel: {
        const monitors = LvContext.monitorList // qmllint disable type
        for (let i = 0; i < monitors.length; ++i) {
            if (monitors[i].isModelBuiltIn)
                return monitors[i]
        }
        return null
    }
    readonly property var panelBrightness: root.panel && root.panel.brightness
                                                    ? root.panel.brightness : null

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    targetWidth: 308
    targetHeight: 48
    text: qsTr("Built-in brightness")
    widgetHidable: false
    checkable: false
    functionSupported: root.monitor !== null && root.monitor.isModelSupported
                       && root.panelBrightness !== null

    bindings: [
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.panelBrightness
            }
        }
    ]

    contentItem: Row {
        id: row

        leftPadding: 12
        rightPadding: 12
        topPadding: 14
        spacing: 4

        Text {
            id: name

            objectName: "panelName"
            // As wide as the monitors' labels, wider for a longer name while the slider keeps
            // most of the row; elided only beyond that.
            width: Math.max(72, Math.min(name.implicitWidth, 112))
            height: 20
            verticalAlignment: Text.AlignVCenter
            text: root.panel ? root.panel.nickName : ""
            font.pixelSize: 10
            color: LvStyle.plainTextColor
            elide: Text.ElideRight
        }

        LvSlider {
            id: slider

            objectName: "panelBrightnessSlider"
            width: root.targetWidth - row.leftPadding - row.rightPadding - name.width - row.spacing
                   - (panelValue.visible ? panelValue.width + row.spacing : 0)
                   - (link.visible ? link.width + row.spacing : 0)
            height: 20
            from: 0
            to: 100
            stepSize: 1
            moveSmoothly: true
            // Without a brightness service (no backlight device) there is nothing to set.
            enabled: root.panelBrightness !== null && root.panelBrightness.systemBrightnessAvailable
            text: slider.enabled ? "" : qsTr("No brightness control")
            // Without a control the panel has no brightness to show.
            value: root.panelBrightness && slider.enabled ? root.panelBrightness.displayBrightness
                                                          : 0
            leftIconSource: {
                const level = slider.value >= 70 ? "High" : slider.value > 20 ? "Middle" : "Low"
                return root.image("icon_bri_=" + level + (slider.enabled ? "" : "_dis") + ".svg")
            }
            onMoved: {
                if (root.panelBrightness)
                    root.panelBrightness.displayBrightness = Math.round(slider.value)
            }
            onDataCollectionRequested: newValue => {
                if (root.panelBrightness)
                    root.panelBrightness.fireCustomEvent(LvDataCollection.ACT_BRIGHTNESS, "",
                                                         LvDataCollection.SOURCE_USER,
                                                         [String(newValue)])
            }
        }

        SliderValue {
            id: panelValue

            objectName: "panelBrightnessValue"
            height: 20
            visible: slider.enabled
            slider: slider
        }

        BrightnessSyncLink {
            id: link

            monitor: root.panel
            picture: root.panelBrightness
        }
    }
}
