import QtQuick
import Lumivane
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets
import KXPackage

// The low-blue-light filter: its level, and the circadian mode that sets the level by the hours
// of sunrise and sunset (of the user's place, or the user's own).
LvAdvancedWidget {
    id: root

    // The package's model; its modules are not members of the base model type.
    readonly property var kxMonitor: root.monitor
    readonly property var lowBlueLight: root.kxMonitor && root.kxMonitor.lowBlueLight
                                        ? root.kxMonitor.lowBlueLight : null
    readonly property var weather: root.lowBlueLight ? root.lowBlueLight.weather : null
    readonly property var mode: root.monitor ? root.monitor.colorMode : null

    // The page opens only where the colour mode allows the filter.
    function openPage(targetPage: Component) {
        // The button opens the page; it shows the state, not the click.
        root.imageButton.checked = Qt.binding(() => root.active)
        if (!gate.check())
            return
        const shown = targetPage ? targetPage : root.page
        if (shown)
            root.openPageRequested(shown)
    }

    text: root.lowBlueLight && root.lowBlueLight.type === LvLowBlueLight.LowBlueLightPlus
          ? qsTr("Low Blue Light Plus") : qsTr("Low Blue Light")
    functionSupported: root.lowBlueLight !== null && root.lowBlueLight.lowBlueLightEnable
    active: gate.allowed && root.lowBlueLight !== null && root.lowBlueLight.state
    imageButtonOpenPage: true
    widgetImage: ButtonImages {
        name: "LowBlueLight"
    }

    bindings: [
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.lowBlueLight
            }
        }
    ]

    ColorModeGate {
        id: gate

        objectName: "colorModeGate"
        caption: root.text
        functionState: root.mode ? root.mode.lowBlueLightEnable : LvVCPNode.FunctionUnset
    }

    page: Component {
        EyeCarePage {
            id: page

            // The manual times as edited, applied together.
            property int sunRiseHour: root.weather ? root.weather.manualSunRiseHour : 6
            property int sunRiseMinute: root.weather ? root.weather.manualSunRiseMinute : 0
            property int sunSetHour: root.weather ? root.weather.manualSunSetHour : 18
            property int sunSetMinute: root.weather ? root.weather.manualSunSetMinute : 0
            readonly property bool circadianOn: root.lowBlueLight !== null
                                                && root.lowBlueLight.circadianState
            readonly property bool manual: root.weather !== null
                                           && root.weather.circadianMode === LvWeather.Manual
            readonly property bool timesKnown: root.weather !== null
                                               && root.weather.status === LvWeather.Success

            // Sunrise before noon, sunset from noon on; anything else is refused.
            function applyTimes() {
                if (page.sunRiseHour > 11 || page.sunSetHour < 12) {
                    outOfRange.openFor({})
                    return
                }
                const weather = root.weather
                weather.manualSunRiseHour = page.sunRiseHour
                weather.manualSunRiseMinute = page.sunRiseMinute
                weather.manualSunSetHour = page.sunSetHour
                weather.manualSunSetMinute = page.sunSetMinute
                weather.startCircadianFunction()
            }

            objectName: "lowBlueLightPage"
            title: root.text
            eventModule: root.lowBlueLight
            enabled: gate.allowed

            ValueSlider {
                id: levelSlider

                objectName: "levelSlider"
                title: qsTr("Level")
                from: 0
                to: 5
                value: root.lowBlueLight ? root.lowBlueLight.level : 0
                onMoved: value => root.lowBlueLight.level = value
            }

            Connections {
                target: root.lowBlueLight

                // Also after a refused write, when the value stayed.
                function onLevelChanged() {
                    levelSlider.follow()
                }
            }

            LvSwitch {
                objectName: "circadianSwitch"
                font.pixelSize: 10
                text: qsTr("Circadian Mode")
                themeColor: root.themeColor
                checked: page.circadianOn
                onToggled: {
                    root.lowBlueLight.circadianState = checked
                    checked = Qt.binding(() => page.circadianOn)
                }
            }

            ChoiceRadios {
                objectName: "circadianModeRadios"
                visible: page.circadianOn
                themeColor: root.themeColor
                choices: [
                    { "value": LvWeather.Auto, "text": qsTr("Sunrise to Sunset") },
                    { "value": LvWeather.Manual, "text": qsTr("Manual") }
                ]
                current: root.weather ? root.weather.circadianMode : -1
                onChosen: value => root.weather.circadianMode = value
            }

            Column {
                objectName: "autoTimes"
                width: parent.width
                spacing: 4
                visible: page.circadianOn && !page.manual

                TimeRow {
                    objectName: "sunRiseText"
                    title: qsTr("Sunrise")
                    value: page.timesKnown ? root.weather.autoSunRise : "--:--"
                }

                TimeRow {
                    objectName: "sunSetText"
                    title: qsTr("Sunset")
                    value: page.timesKnown ? root.weather.autoSunSet : "--:--"
                }

                Text {
                    objectName: "failureText"
                    width: parent.width
                    visible: root.weather !== null && root.weather.status !== LvWeather.Success
                             && root.weather.status !== LvWeather.Process
                    text: qsTr("The sunrise and sunset times of your location could not be obtained. Check the network connection or use the manual times.")
                    font.pixelSize: 10
                    color: LvStyle.hintTextColor
                    wrapMode: Text.WordWrap
                }
            }

            Column {
                objectName: "manualTimes"
                width: parent.width
                spacing: 6
                visible: page.circadianOn && page.manual

                Row {
                    spacing: 8

                    Text {
                        width: 60
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Sunrise")
                        font.pixelSize: 10
                        color: LvStyle.plainTextColor
                    }

                    LvTimeButton {
                        objectName: "sunRiseTime"
                        hourMaxLimit: 11
                        hour: page.sunRiseHour
                        minute: page.sunRiseMinute
                        onHourEdited: hour => page.sunRiseHour = hour
                        onMinuteEdited: minute => page.sunRiseMinute = minute
                    }
                }

                Row {
                    spacing: 8

                    Text {
                        width: 60
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Sunset")
                        font.pixelSize: 10
                        color: LvStyle.plainTextColor
                    }

                    LvTimeButton {
                        objectName: "sunSetTime"
                        hour: page.sunSetHour
                        minute: page.sunSetMinute
                        onHourEdited: hour => page.sunSetHour = hour
                        onMinuteEdited: minute => page.sunSetMinute = minute
                    }
                }

                LvTextButton {
                    objectName: "applyButton"
                    text: qsTr("Apply")
                    height: 24
                    onClicked: page.applyTimes()
                }
            }

            Row {
                objectName: "weatherCredit"
                spacing: 6
                visible: page.circadianOn && !page.manual

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Weather data provided by")
                    font.pixelSize: 9
                    color: LvStyle.hintTextColor
                }

                Image {
                    objectName: "weatherLogo"
                    width: 64
                    height: 16
                    sourceSize.width: 64
                    sourceSize.height: 16
                    source: LvContext.resolvedResourceUrl("qrc:/images/packages/weather_provider_logo.svg", root) // qmllint disable type

                    TapHandler {
                        onTapped: Qt.openUrlExternally(LvContext.env("openweather.url")) // qmllint disable type
                    }
                }
            }

            LvPopupLoader {
                id: outOfRange

                objectName: "outOfRangeWarning"
                sourceComponent: LvWarningWindow {
                    title: qsTr("Out of Range")
                    description: qsTr("Set the sunrise time range from 00:00 to 11:59 and the sunset time range from 12:00 to 23:59.")
                }
            }
        }
    }

    component TimeRow: Row {
        id: timeRow

        property string title
        property string value

        spacing: 8

        Text {
            width: 60
            text: timeRow.title
            font.pixelSize: 10
            color: LvStyle.plainTextColor
        }

        Text {
            text: timeRow.value
            font.pixelSize: 10
            color: LvStyle.plainTextColor
        }
    }
}
