import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets

// The resolution of this monitor and, when the computer has one, of its built-in panel: one
// slider per screen over the sizes the module offers, turned for an upright screen.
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
    readonly property LvModule resolution: root.monitor ? root.monitor.resolution ?? null : null // qmllint disable type
    readonly property LvModule builtInResolution: root.builtInMonitor ? root.builtInMonitor.resolution ?? null : null // qmllint disable type
    readonly property bool windowVisible: root.mainWindow ? root.mainWindow.visible : false

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    // A size the desktop never told (-1 x -1) is no size either.
    function resolutionText(size: var): string {
        return size && size.width >= 0 && size.height >= 0
               ? "%1x%2".arg(size.width).arg(size.height) : "0x0"
    }

    // Where the handle of a slider over `list` (ascending) stands for `current`: the middle of its
    // entry, or the border before the first one that holds it.
    function position(list: var, current: size): real {
        for (let i = 0; i < list.length; ++i) {
            if (list[i].width === current.width && list[i].height === current.height)
                return i + 0.5
        }
        for (let j = 0; j < list.length; ++j) {
            if (current.width <= list[j].width && current.height <= list[j].height)
                return j
        }
        return list.length
    }

    targetWidth: 308
    targetHeight: column.implicitHeight
    font.pixelSize: 10
    font.weight: Font.Light
    widgetHidable: true
    functionSupported: root.resolution ? root.resolution.resolutionEnable : false // qmllint disable type
    text: qsTr("Scaled Resolution")

    bindings: [
        Component {
            Binding {
                target: root.resolution
                property: "syncEnable"
                when: root.resolution !== null
                value: root.isCurrentModel && root.windowVisible
            }
        },
        Component {
            Binding {
                target: root.builtInResolution
                property: "syncEnable"
                when: root.builtInResolution !== null
                value: root.builtInMonitor !== null && root.windowVisible
            }
        }
    ]

    component ResolutionWidget: Row {
        id: row

        required property LvModule resolution
        property alias text: label.text
        property alias leftIconSource: slider.leftIconSource
        property alias rightIconSource: slider.rightIconSource
        // As the screen shows them: width and height swapped while it stands upright.
        readonly property var resolutionList: {
            if (!row.resolution)
                return []
            const sizes = row.resolution.resolutionList // qmllint disable type
            const upright = row.resolution.isVertical // qmllint disable type
            const shown = []
            for (let i = 0; i < sizes.length; ++i)
                shown.push(upright ? Qt.size(sizes[i].height, sizes[i].width) : sizes[i])
            return shown
        }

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
            to: row.resolutionList.length
            // Follows `to` as well: a value set ahead of a longer list's `to` was cut to the old one.
            value: row.resolution && slider.to > 0
                   ? root.position(row.resolutionList, row.resolution.currentResolution) : 0 // qmllint disable type
            text: root.resolutionText(slider.pressed ? row.resolutionList[slider.index]
                                                     : row.resolution ? row.resolution.currentResolution : null) // qmllint disable type
            textHorizontalAlignment: slider.value < slider.to / 2 ? Text.AlignRight : Text.AlignLeft
            onPressedChanged: {
                // An empty list has nothing to offer.
                if (!slider.pressed && row.resolution && slider.index < row.resolutionList.length)
                    row.resolution.currentResolution = row.resolutionList[slider.index] // qmllint disable type
            }
        }
    }

    contentItem: Column {
        id: column

        leftPadding: 12
        rightPadding: 12
        topPadding: 4
        bottomPadding: 4

        ResolutionWidget {
            objectName: "monitorRow"
            resolution: root.resolution
            visible: root.resolution !== null
            text: root.builtInResolution !== null && root.monitor ? root.monitor.nickName : qsTr("Scaled Resolution")
            leftIconSource: root.image("icon_resolution_=Small_m.svg")
            rightIconSource: root.image("icon_resolution_=Large_m.svg")
        }

        ResolutionWidget {
            objectName: "builtInRow"
            resolution: root.builtInResolution
            visible: root.builtInResolution !== null
            text: root.builtInMonitor ? root.builtInMonitor.nickName : ""
            leftIconSource: root.image("icon_resolution_=Small_nb.svg")
            rightIconSource: root.image("icon_resolution_=Large_nb.svg")
        }
    }
}
