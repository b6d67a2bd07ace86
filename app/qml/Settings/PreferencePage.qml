import QtQuick
import QtQuick.Templates as T
import Lumivane
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets

// The look of the program and which tools the main window shows for each monitor.
Item {
    id: root

    readonly property var allMonitors: Array.from(LvContext.monitorList) // qmllint disable type
    readonly property var supportedMonitors: root.allMonitors.filter(m => m && m.isModelSupported)
    readonly property var monitors: root.supportedMonitors.length > 0 ? root.supportedMonitors
                                                                       : root.allMonitors
    property LvMonitorModel monitor: root.monitors.indexOf(LvContext.currentMonitorModel) >= 0
                                     ? LvContext.currentMonitorModel
                                     : (root.monitors.length > 0 ? root.monitors[0] : null)
    // The widget whose inner settings page is open; null for the list.
    property var innerPageWidget: null
    property var hoveredWidget: null
    // Every widget of the package, shown or hidden.
    readonly property var widgetUrls: root.monitor && root.monitor.package ? root.monitor.package.widgets : []
    // The package's widgets in their order, then the shared banner widget.
    property var tools: []

    function collectTools() {
        const list = []
        for (let i = 0; i < toolRepeater.count; ++i) {
            const loader = toolRepeater.itemAt(i)
            if (loader && loader.item)
                list.push(loader.item)
        }
        if (bannerTool.item)
            list.push(bannerTool.item)
        root.tools = list
    }

    onMonitorChanged: root.innerPageWidget = null
    // As tall as its content: the window limits it to the screen and the list scrolls.
    implicitHeight: column.implicitHeight

    LvScrollView {
        id: scroll

        objectName: "preferenceScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: column.implicitHeight

        Column {
            id: column

            width: scroll.availableWidth
            spacing: 16

            Row {
                objectName: "appearanceRow"
                visible: LvContext.env("using.customized-color-scheme", false) === true
                spacing: 12

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Appearance theme")
                    font.pixelSize: 13
                }
                LvComboBox {
                    width: 220
                    height: 30
                    model: [qsTr("Same as system theme"), qsTr("Light"), qsTr("Dark")]
                    currentIndex: LvContext.userColorScheme // qmllint disable type
                    onActivated: index => LvContext.userColorScheme = index
                }
            }

            Row {
                spacing: 8

                Image {
                    visible: root.innerPageWidget !== null
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    source: "qrc:/images/shared/left_arrow_normal.svg"

                    TapHandler {
                        onTapped: root.innerPageWidget = null
                    }
                }
                Column {
                    Text {
                        text: root.innerPageWidget && root.innerPageWidget.settingsInnerPage
                              ? root.innerPageWidget.settingsInnerPage.title : qsTr("Tool Settings")
                        font.pixelSize: 16
                        font.bold: true
                    }
                    Text {
                        text: root.innerPageWidget && root.innerPageWidget.settingsInnerPage
                              ? root.innerPageWidget.settingsInnerPage.description
                              : qsTr("Customize the tools which you would like to show in the widget")
                        font.pixelSize: 12
                        color: LvStyle.settingDescriptionTextColor
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 7

                Row {
                    spacing: 12

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Select a monitor")
                        font.pixelSize: 13
                    }
                    LvComboBox {
                        objectName: "preferenceMonitorBox"
                        width: 260
                        height: 30
                        model: root.monitors
                        textRole: "nickName"
                        currentIndex: root.monitors.indexOf(root.monitor)
                        onActivated: index => root.monitor = root.monitors[index]
                    }
                }
                MultiMonitorSyncControl {
                    objectName: "multiMonitorSyncControl"
                    width: parent.width
                }
            }

            Row {
                spacing: 24

                // The tools list, or the open tool's own settings.
                Column {
                    objectName: "toolList"
                    width: 360
                    spacing: 4

                    Row {
                        visible: root.innerPageWidget === null
                        width: parent.width

                        Text {
                            width: parent.width - 120
                            text: qsTr("Tools")
                            font.pixelSize: 12
                            color: LvStyle.settingLabelTextColor
                        }
                        Text {
                            width: 120
                            horizontalAlignment: Text.AlignRight
                            text: qsTr("Show in widget")
                            font.pixelSize: 12
                            color: LvStyle.settingLabelTextColor
                        }
                    }

                    Repeater {
                        model: root.innerPageWidget === null ? root.tools : []

                        delegate: Item {
                            id: toolRow

                            required property var modelData
                            // The page, for the handlers inside (the linter loses the file's ids there).
                            readonly property Item page: root
                            readonly property LvMonitorModel monitor: root.monitor
                            readonly property var widget: toolRow.modelData
                            readonly property bool isBanner: toolRow.widget.objectName === "bannerTool"
                            readonly property bool hasInnerPage: !!toolRow.widget.settingsInnerPage
                                                                && Array.from(toolRow.widget.settingsInnerPage.model).some(e => e.visible !== false)

                            objectName: "toolRow"
                            visible: toolRow.widget.functionSupported
                            width: 360
                            height: visible ? 40 : 0

                            HoverHandler {
                                id: hoveredHandler

                                onHoveredChanged: toolRow.page.hoveredWidget = hoveredHandler.hovered ? toolRow.widget : null // qmllint disable
                            }
                            TapHandler {
                                enabled: toolRow.hasInnerPage
                                onTapped: toolRow.page.innerPageWidget = toolRow.widget // qmllint disable
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: toolRow.widget.text
                                font.pixelSize: 13
                            }
                            LvSwitch {
                                objectName: "toolSwitch"
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                visible: toolRow.widget.widgetHidable
                                checked: toolRow.isBanner ? toolRow.monitor.appBannerVisible
                                                          : toolRow.monitor.widgets.length >= 0
                                                            && toolRow.monitor.inWidgets(toolRow.widget)
                                onToggled: {
                                    if (toolRow.isBanner)
                                        toolRow.monitor.appBannerVisible = checked
                                    else if (checked)
                                        toolRow.monitor.showWidget(toolRow.widget)
                                    else
                                        toolRow.monitor.hideWidget(toolRow.widget)
                                }
                            }
                        }
                    }

                    // The open tool's settings: its elements with a switch each.
                    Repeater {
                        model: root.innerPageWidget && root.innerPageWidget.settingsInnerPage
                               ? root.innerPageWidget.settingsInnerPage.model : []

                        delegate: Column {
                            id: element

                            required property var modelData
                            readonly property LvMonitorModel monitor: root.monitor
                            // The switched property is a path from the monitor
                            // ("brightness.softwareDimming.state"): its object and last name.
                            readonly property var path: element.modelData.targetProperty
                                                        ? String(element.modelData.targetProperty).split(".")
                                                        : []
                            readonly property var holder: {
                                let object = element.monitor
                                for (let i = 0; object && i < element.path.length - 1; ++i)
                                    object = object[element.path[i]]
                                return object ? object : null
                            }
                            readonly property string leaf: element.path.length > 0
                                                           ? element.path[element.path.length - 1] : ""

                            visible: element.modelData.visible !== false
                            width: 360
                            spacing: 2

                            Item {
                                width: parent.width
                                height: 32

                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: element.modelData.title !== undefined ? element.modelData.title : ""
                                    font.pixelSize: 13
                                }
                                LvSwitch {
                                    objectName: "elementSwitch"
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: element.holder !== null && element.leaf !== ""
                                    // Greyed and off while the feature can't be used, whatever
                                    // the user's choice kept for later; the description says why.
                                    enabled: element.modelData.controlEnable !== false
                                    checked: visible && enabled ? !!element.holder[element.leaf] : false
                                    onToggled: {
                                        element.holder[element.leaf] = checked
                                        checked = Qt.binding(() => visible && enabled
                                                             ? !!element.holder[element.leaf] : false)
                                    }
                                }
                                // An entry that brings its own control instead of a switched property.
                                Loader {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    active: !!element.modelData.titleControl
                                    sourceComponent: element.modelData.titleControl ?? null
                                }
                            }
                            Text {
                                width: parent.width
                                visible: text !== ""
                                text: element.modelData.description !== undefined ? element.modelData.description : ""
                                font.pixelSize: 11
                                wrapMode: Text.WordWrap
                                color: LvStyle.settingDescriptionTextColor
                            }
                            Loader {
                                active: !!element.modelData.extraComp
                                sourceComponent: element.modelData.extraComp ?? null
                            }
                        }
                    }
                }

                // Previews of the package's and the shared widgets, scaled down.
                Column {
                    spacing: 8

                    Repeater {
                        model: [root.tools.filter(w => w.objectName !== "bannerTool"),
                            root.tools.filter(w => w.objectName === "bannerTool")]

                        delegate: Rectangle {
                            id: preview

                            required property var modelData

                            objectName: "preview"
                            width: 180
                            height: previewFlow.childrenRect.height * 0.5 + 12
                            radius: 8
                            color: "#f2f2f2"

                            Flow {
                                id: previewFlow

                                x: 6
                                y: 6
                                width: 308
                                spacing: 8
                                scale: 0.5
                                transformOrigin: Item.TopLeft

                                Repeater {
                                    model: preview.modelData

                                    delegate: ShaderEffectSource {
                                        required property var modelData
                                        readonly property var hoveredWidget: root.hoveredWidget

                                        visible: modelData.functionSupported
                                        width: modelData.width
                                        height: modelData.height
                                        sourceItem: modelData
                                        live: true
                                        opacity: hoveredWidget === null || hoveredWidget === modelData ? 1 : 0.4
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The selected monitor's widgets, made for this page only, out of sight: the previews draw them.
    Item {
        id: toolWidgets

        x: -10000

        Repeater {
            id: toolRepeater

            // Each entry names its monitor: another monitor with the same widget files gets
            // widgets of its own, made for it.
            model: root.monitor ? Array.from(root.widgetUrls).map(url => ({ "url": url, "monitor": root.monitor }))
                                : []
            onCountChanged: root.collectTools()

            delegate: Loader {
                id: toolLoader

                required property var modelData

                signal madeTool()

                Component.onCompleted: toolLoader.setSource(toolLoader.modelData.url,
                                                            { "monitor": toolLoader.modelData.monitor })
                onLoaded: toolLoader.madeTool()
                onMadeTool: root.collectTools()
            }
        }

        Loader {
            id: bannerTool

            active: root.monitor !== null
            sourceComponent: LvAppBannersWidget {
                objectName: "bannerTool"
                monitor: root.monitor
            }
            onLoaded: root.collectTools()
        }
    }
}
