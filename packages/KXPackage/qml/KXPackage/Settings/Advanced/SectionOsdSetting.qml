import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Settings
import Lumivane.Style

// The monitor's own on-screen-menu settings, as its definition file lists them. They are read
// from the monitor only while the settings window shows.
AdvancedSection {
    id: root

    readonly property var kxMonitor: root.monitor
    readonly property var osd: root.kxMonitor && root.kxMonitor.osdSetting
                               ? root.kxMonitor.osdSetting : null
    readonly property bool windowShown: root.Window.window !== null && root.Window.window.visible

    function isOn(function_: var): bool {
        return !!function_ && function_.state === true
    }

    // "[name]\nRefresh rate: ..." of one USB-C configuration, from the function's hints.
    function usbcDescription(value: string): string {
        const function_ = root.osd ? root.osd.usbcConfiguration : null
        if (!function_)
            return ""
        const hint = function_.extraHint
        const speed = value.indexOf("Gen2") >= 0 ? qsTr("10 Gbps")
                                                 : value.indexOf("Gen1") >= 0 ? qsTr("5 Gbps")
                                                                              : qsTr("480 Mbps")
        const name = root.translator ? String(root.translator.usbcConfiguration(value)) : value
        return qsTr("[%1]\nRefresh rate: %2 x %3 @ %4Hz\nUSB transmission speed: %5")
            .arg(name)
            .arg(hint[value + "_Resolution_Width"] || "")
            .arg(hint[value + "_Resolution_Height"] || "")
            .arg(hint[value + "_RefreshRate"] || "")
            .arg(speed)
    }

    title: qsTr("Display System Settings")
    section: AdvancedPage.SectionOsdSetting // qmllint disable
    requirements: [root.osd !== null && root.osd.enabled]

    Binding {
        id: syncBinding

        target: root.osd
        property: "syncEnable"
        value: root.windowShown
    }

    Component.onDestruction: {
        syncBinding.when = false
        if (root.osd)
            root.osd.syncEnable = false
    }

    sourceComponent: Component {
        Column {
            objectName: "osdRows"
            spacing: 10

            Repeater {
                // The texts' translator function (choices only) and the rule beyond the
                // function's own switch.
                model: [
                    { "key": "language", "title": qsTr("Language"), "strings": "language",
                      "help": qsTr("The language of the monitor's on-screen menu.") },
                    { "key": "resolutionNotice", "title": qsTr("Resolution Notice"),
                      "help": qsTr("Shows a notice when the input's resolution is not the monitor's best.") },
                    { "key": "displayMode", "title": qsTr("Display Mode"), "strings": "displayMode",
                      "help": qsTr("How the picture fills the screen.") },
                    { "key": "powerLedIndicator", "title": qsTr("Power LED Indicator"),
                      "help": qsTr("Lights the power LED while the monitor is on.") },
                    { "key": "autoPowerOff", "title": qsTr("Auto Power Off"), "strings": "autoPowerOff",
                      "help": qsTr("Turns the monitor off after a time without a signal.") },
                    { "key": "inputAutoSwitch", "title": qsTr("Input Auto Scan"),
                      "help": qsTr("Switches to another input when the current one has no signal.") },
                    { "key": "quickInputAutoScan", "title": qsTr("Auto Scan Interval"),
                      "strings": "quickInputAutoScan",
                      "help": qsTr("How long the monitor waits before it scans the inputs.") },
                    { "key": "usbcAwake", "title": qsTr("USB-C Awake"),
                      "help": qsTr("Keeps the USB-C port powered while the monitor sleeps.") },
                    { "key": "alwaysOnPowerCharging", "title": qsTr("Always-On Power Charging"),
                      "needs": ["usbcAwake"],
                      "help": qsTr("Charges connected devices at all times. Needs USB-C Awake.") },
                    { "key": "powerOnCharging", "title": qsTr("Power-on Charging"),
                      "help": qsTr("Charges connected devices while the monitor is on.") },
                    { "key": "standbyCharging", "title": qsTr("Standby Charging"),
                      "needs": ["usbcAwake", "powerOnCharging"],
                      "help": qsTr("Charges connected devices in standby. Needs USB-C Awake and Power-on Charging.") },
                    { "key": "powerOffCharging", "title": qsTr("Power-off Charging"),
                      "needs": ["usbcAwake"],
                      "help": qsTr("Charges connected devices while the monitor is off. Needs USB-C Awake.") },
                    { "key": "zpr", "title": qsTr("ZPR"), "strings": "zpr",
                      "help": qsTr("Lowers the power drawn while the monitor shows no picture.") },
                    { "key": "freeSync", "title": qsTr("FreeSync Premium"),
                      "help": qsTr("Matches the refresh rate to the graphics card's frames.") },
                    { "key": "usbcConfiguration", "title": qsTr("USB-C Configuration"),
                      "strings": "usbcConfiguration",
                      "help": qsTr("Shares the USB-C link between the picture and USB data.") },
                    { "key": "deepSleep", "title": qsTr("Deep Sleep"),
                      "help": qsTr("Saves more power in standby; the monitor wakes more slowly.") },
                    { "key": "rgbPcRange", "title": qsTr("RGB PC Range"), "strings": "rgbPcRange",
                      "help": qsTr("The range of colour values the input sends.") },
                    { "key": "backlightControl", "title": qsTr("Backlight Control"),
                      "help": qsTr("Adapts the backlight to the picture.") }
                ]

                Item {
                    id: row

                    required property var modelData
                    readonly property var function_: root.osd ? root.osd[row.modelData.key] : null
                    readonly property bool choice: !!row.modelData.strings
                    readonly property bool allowed: {
                        const needs = row.modelData.needs || []
                        return needs.every(name => root.osd !== null && root.isOn(root.osd[name]))
                    }

                    objectName: "row_" + row.modelData.key
                    visible: row.function_ !== null
                    enabled: row.function_ !== null && row.function_.enabled
                    width: parent ? parent.width : 0
                    height: visible ? rowColumn.implicitHeight : 0

                    Column {
                        id: rowColumn

                        width: parent.width - 220
                        spacing: 2

                        Text {
                            width: parent.width
                            text: row.modelData.title
                            font.pixelSize: 12
                            color: LvStyle.settingPlainTextColor
                        }

                        Text {
                            width: parent.width
                            text: row.modelData.help
                            font.pixelSize: 10
                            color: LvStyle.hintTextColor
                            wrapMode: Text.WordWrap
                        }

                        Text {
                            objectName: "usbcDescription"
                            visible: row.modelData.key === "usbcConfiguration"
                                     && row.function_ !== null
                            width: parent.width
                            text: visible ? row.function_.values.map(
                                                value => root.usbcDescription(value)).join("\n")
                                          : ""
                            font.pixelSize: 10
                            color: LvStyle.hintTextColor
                            wrapMode: Text.WordWrap
                        }
                    }

                    LvSwitch {
                        objectName: "control"
                        anchors.right: parent.right
                        visible: !row.choice
                        enabled: row.allowed
                        checked: !row.choice && row.function_ !== null && row.function_.state
                        onToggled: {
                            if (row.function_)
                                row.function_.state = checked
                        }
                    }

                    LvComboBox {
                        id: choiceBox

                        readonly property var values: row.choice && row.function_
                                                      ? Array.from(row.function_.values) : []
                        readonly property int shown: row.choice && row.function_
                                                     ? choiceBox.values.indexOf(row.function_.currentValue)
                                                     : -1

                        objectName: "choice"
                        anchors.right: parent.right
                        width: 200
                        height: 26
                        visible: row.choice
                        enabled: row.allowed
                        model: choiceBox.values
                        translateFunction: value => root.translator && row.modelData.strings
                                                    ? String(root.translator[row.modelData.strings](value))
                                                    : value
                        currentIndex: choiceBox.shown
                        onActivated: index => {
                            if (row.function_ && index >= 0 && index < choiceBox.values.length)
                                row.function_.currentValue = choiceBox.values[index]
                            choiceBox.currentIndex = Qt.binding(() => choiceBox.shown)
                        }
                    }
                }
            }
        }
    }
}
