import QtQuick
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets
import KXPackage

// The presence sensor: dims the monitor after a chosen time with nobody in front of it.
LvBasicWidget {
    id: root

    // The package's model; its modules are not members of the base model type.
    readonly property var kxMonitor: root.monitor
    readonly property var ecoPrivacy: root.kxMonitor && root.kxMonitor.ecoPrivacy
                                      ? root.kxMonitor.ecoPrivacy : null
    // The seven times, shortened to those the monitor's schema allows.
    readonly property var times: {
        const all = [
            { "value": LvEcoPrivacy.FiveSecs, "text": qsTr("5 sec.") },
            { "value": LvEcoPrivacy.TenSecs, "text": qsTr("10 sec.") },
            { "value": LvEcoPrivacy.TwentySecs, "text": qsTr("20 sec.") },
            { "value": LvEcoPrivacy.ThirtySecs, "text": qsTr("30 sec.") },
            { "value": LvEcoPrivacy.SixtySecs, "text": qsTr("60 sec.") },
            { "value": LvEcoPrivacy.FiveMins, "text": qsTr("5 min.") },
            { "value": LvEcoPrivacy.TenMins, "text": qsTr("10 min.") }
        ]
        const allowed = root.ecoPrivacy ? root.ecoPrivacy.activeTimeList : []
        return all.filter(time => allowed.indexOf(time.value) >= 0)
    }

    function setActive(state: bool) {
        if (root.ecoPrivacy && state !== root.ecoPrivacy.state)
            root.ecoPrivacy.state = state
        root.imageButton.checked = Qt.binding(() => root.active)
    }

    function timeIndex(value: int): int {
        for (let i = 0; i < root.times.length; ++i) {
            if (root.times[i].value === value)
                return i
        }
        return -1
    }

    text: qsTr("EcoPrivacy")
    functionSupported: root.ecoPrivacy !== null && root.ecoPrivacy.ecoPrivacyEnable
    active: root.ecoPrivacy !== null && root.ecoPrivacy.state
    imageSource: ButtonImages {
        name: "EcoPrivacy"
    }

    bindings: [
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.ecoPrivacy
            }
        }
    ]

    page: Component {
        EyeCarePage {
            objectName: "ecoPrivacyPage"
            title: root.text

            LvSwitch {
                objectName: "stateSwitch"
                font.pixelSize: 10
                text: root.text
                themeColor: root.themeColor
                checked: root.active
                onToggled: {
                    root.setActive(checked)
                    checked = Qt.binding(() => root.active)
                }
            }

            Text {
                text: qsTr("Dim the monitor after")
                font.pixelSize: 10
                color: LvStyle.titleTextColor
            }

            LvComboBox {
                id: timeBox

                objectName: "activeTimeBox"
                width: parent.width
                height: 24
                model: root.times
                translateFunction: time => time.text
                currentIndex: root.ecoPrivacy ? root.timeIndex(root.ecoPrivacy.activeTime) : -1
                onActivated: index => {
                    const time = timeBox.entryAt(index)
                    if (time && root.ecoPrivacy)
                        root.ecoPrivacy.activeTime = time.value
                    timeBox.currentIndex = Qt.binding(
                        () => root.ecoPrivacy ? root.timeIndex(root.ecoPrivacy.activeTime) : -1)
                }
            }

            ChoiceRadios {
                objectName: "modeRadios"
                visible: root.ecoPrivacy !== null && root.ecoPrivacy.type === LvEcoPrivacy.Orvelune
                title: qsTr("Mode")
                themeColor: root.themeColor
                choices: [
                    { "value": LvEcoPrivacy.DisplayAndOrvelune, "text": qsTr("Display + Orvelune") },
                    { "value": LvEcoPrivacy.Display, "text": qsTr("Display") }
                ]
                current: root.ecoPrivacy ? root.ecoPrivacy.mode : -1
                onChosen: value => root.ecoPrivacy.mode = value
            }

            ChoiceRadios {
                objectName: "sensitivityRadios"
                title: qsTr("Sensor Sensitivity")
                themeColor: root.themeColor
                choices: [
                    { "value": LvEcoPrivacy.Near, "text": qsTr("Near") },
                    { "value": LvEcoPrivacy.Middle, "text": qsTr("Middle") },
                    { "value": LvEcoPrivacy.Far, "text": qsTr("Far") }
                ]
                current: root.ecoPrivacy ? root.ecoPrivacy.sensorSensitivity : -1
                onChosen: value => root.ecoPrivacy.sensorSensitivity = value
            }
        }
    }
}
