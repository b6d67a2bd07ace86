import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets

// The desktop scaling of this monitor and, when the computer has one, of its built-in panel: one
// slider per screen over the scalings the desktop offers.
LvWidget {
    id: root

    readonly property LvMonitorModel builtInMonitor: {
        const monitors = LvContext.monitorList // qmllint disable type
        for (let i = 0; i < monitors.length; ++i) {
            if (monitors[i].isModelBuiltIn)
                return monitors[i]
        }
        return null
    }
    // The built-in panel may be served by another package: only the module base is known.
    readonly property LvModule dpiScaling: root.monitor ? root.monitor.dpiScaling ?? null : null // qmllint disable type
    readonly property LvModule builtInDpiScaling: root.builtInMonitor ? root.builtInMonitor.dpiScaling ?? null : null // qmllint disable type
    readonly property bool windowVisible: root.mainWindow ? root.mainWindow.visible : false
    // A desktop that offers no scaling for a screen (any but GNOME) has no row to show for it:
    // its slider would stand disabled at 0%.
    readonly property bool ownRowShown: root.offersScalings(root.dpiScaling)
    readonly property bool builtInRowShown: root.offersScalings(root.builtInDpiScaling)

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    // Where the handle of a slider over `list` stands for `current`: the middle of its entry, or
    // the border before the first larger one.
    function position(list: var, current: int): real {
        for (let i = 0; i < list.length; ++i) {
            if (list[i] === current)
                return i + 0.5
        }
        for (let j = 0; j < list.length; ++j) {
            if (current <= list[j])
                return j
        }
        return list.length
    }

    function offersScalings(module: LvModule): bool {
        return module !== null && (module.dpiScalingList ?? []).length > 0 // qmllint disable type
    }

    function scalingText(percent: int): string {
        return "%1%".arg(percent)
    }

    targetWidth: 308
    targetHeight: column.implicitHeight
    font.pixelSize: 10
    font.weight: Font.Light
    widgetHidable: true
    functionSupported: (root.dpiScaling ? root.dpiScaling.dpiScalingEnable : false) // qmllint disable type
                       && (root.ownRowShown || root.builtInRowShown)
    text: qsTr("Scaled Resolution")

    bindings: [
        Component {
            Binding {
                target: root.dpiScaling
                property: "syncEnable"
                when: root.dpiScaling !== null
                value: root.isCurrentModel && root.windowVisible
            }
        },
        Component {
            Binding {
                target: root.builtInDpiScaling
                property: "syncEnable"
                when: root.builtInDpiScaling !== null
                value: root.builtInMonitor !== null && root.windowVisible
            }
        }
    ]

    component DpiScalingWidget: Row {
        id: row

        required property LvModule dpiScaling
        property alias text: label.text
        property alias leftIconSource: slider.leftIconSource
        property alias rightIconSource: slider.rightIconSource
        readonly property var dpiScalingList: row.dpiScaling ? row.dpiScaling.dpiScalingList : [] // qmllint disable type
        readonly property int currentDpiScaling: row.dpiScaling ? row.dpiScaling.currentDpiScaling : 0 // qmllint disable type

        height: 28
        spacing: 4

        LvTextMarquee {
            id: label

            anchors.verticalCenter: parent.verticalCenter
            // The name takes the room the slider leaves in the widget; at least 72.
            width: Math.max(72, root.targetWidth - 24 - row.spacing - 192)
            height: 16
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            font: root.font
            color: LvStyle.plainTextColor
        }

        LvSlider {
            id: slider

            // The entry under the handle; the right end belongs to the last one.
            readonly property int index: slider.value === slider.to && slider.value > 0
                                         ? slider.to - 1 : Math.floor(slider.value)

            objectName: "slider"
            anchors.verticalCenter: parent.verticalCenter
            width: 192
            height: 20
            from: 0
            to: row.dpiScalingList.length
            // Follows `to` as well: a value set ahead of a longer list's `to` was cut to the old one.
            value: row.dpiScaling && slider.to > 0
                   ? root.position(row.dpiScalingList, row.currentDpiScaling) : 0
            enabled: row.dpiScalingList.length > 1
            text: root.scalingText(slider.pressed ? row.dpiScalingList[slider.index] ?? 0
                                                  : row.currentDpiScaling)
            textHorizontalAlignment: slider.value < slider.to / 2 ? Text.AlignRight : Text.AlignLeft
            onPressedChanged: {
                // An empty list has nothing to offer.
                if (!slider.pressed && row.dpiScaling && slider.index < row.dpiScalingList.length)
                    row.dpiScaling.currentDpiScaling = row.dpiScalingList[slider.index] // qmllint disable type
            }
        }
    }

    contentItem: Column {
        id: column

        leftPadding: 12
        rightPadding: 12
        topPadding: 4
        bottomPadding: 4

        DpiScalingWidget {
            objectName: "monitorRow"
            dpiScaling: root.dpiScaling
            visible: root.ownRowShown
            text: root.builtInRowShown && root.monitor ? root.monitor.nickName : qsTr("Scaled Resolution")
            leftIconSource: root.image("icon_resolution_=Large_m.svg")
            rightIconSource: root.image("icon_resolution_=Small_m.svg")
        }

        DpiScalingWidget {
            objectName: "builtInRow"
            dpiScaling: root.builtInDpiScaling
            visible: root.builtInRowShown
            text: root.builtInMonitor ? root.builtInMonitor.nickName : ""
            leftIconSource: root.image("icon_resolution_=Large_nb.svg")
            rightIconSource: root.image("icon_resolution_=Small_nb.svg")
        }
    }
}
