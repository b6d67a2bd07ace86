import QtQuick
import QtQuick.Templates as T
import QtMultimedia
import Lumivane
import Lumivane.Controls
import Lumivane.Style
import Lumivane.Widgets
import KXPackage

// The monitor's speakers: volume, audio mode, equaliser and the system's output.
LvWidget {
    id: root

    // The package's model; its modules are not members of the base model type.
    readonly property var kxMonitor: root.monitor
    readonly property var volume: root.kxMonitor && root.kxMonitor.volume
                                       ? root.kxMonitor.volume : null
    readonly property var mediaDevices: root.volume ? root.volume.mediaDevices : null
    readonly property bool isCurrentAudioOutput: root.volume ? root.volume.isCurrentAudioOutput
                                                             : false
    readonly property bool soundServer: root.mediaDevices !== null
                                        && root.mediaDevices.soundServer === true
    // Why the monitor's volume can't be set here; empty while it can.
    readonly property string outputReason: root.isCurrentAudioOutput ? ""
                                           : !root.soundServer ? qsTr("No PulseAudio sound server")
                                           : qsTr("Sound goes to another output")

    function image(name: string): url {
        return LvContext.resolvedResourceUrl("qrc:/images/packages/" + name, root) // qmllint disable type
    }

    // The icon of a level between 0 and 1.
    function volumeIcon(level: real, enabled: bool): url {
        const name = level >= 0.7 ? "High" : level >= 0.41 ? "Middle" : level > 0 ? "Low" : "Mute"
        return root.image("icon_volume_=" + name + (enabled ? "" : "_dis") + ".svg")
    }

    targetWidth: 308
    targetHeight: 48
    font.pixelSize: 10
    font.weight: Font.Light
    widgetHidable: true
    checkable: false
    text: qsTr("Audio")
    functionSupported: root.volume !== null && root.volume.volumeEnable
    onClicked: root.openPage(null)

    bindings: [
        Component {
            WidgetSyncBinding {
                widget: root
                target: root.volume
            }
        }
    ]

    // The monitor's volume; moving it unmutes through the module.
    component VolumeSlider: LvSlider {
        id: volumeSlider

        from: 0
        to: root.volume ? root.volume.maxVolume : 100
        stepSize: 1
        moveSmoothly: true
        value: !root.volume ? 0 : root.volume.mute ? 0 : root.volume.displayVolume
        enabled: root.isCurrentAudioOutput
        // The disabled track says why; its handle is hidden.
        text: volumeSlider.enabled ? "" : root.outputReason
        leftIconSource: root.volumeIcon(volumeSlider.value / volumeSlider.to, volumeSlider.enabled)
        onMoved: {
            if (root.volume)
                root.volume.displayVolume = Math.round(volumeSlider.value)
        }
    }

    component EqualizerSlider: LvSlider {
        id: band

        orientation: Qt.Vertical
        from: -6
        to: 6
        stepSize: 1
        snapMode: T.Slider.SnapOnRelease
        implicitWidth: 16

        background: Rectangle {
            x: (band.width - width) / 2
            y: band.topPadding
            width: 4
            height: band.availableHeight
            radius: 2
            color: "#ffffff"
            border.width: 0.5
            border.color: "#26000000"

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: (1 - band.visualPosition) * parent.height
                radius: 2
                color: root.themeColor
            }
        }

        handle: Item {
            x: (band.width - width) / 2
            y: band.topPadding + band.visualPosition * (band.availableHeight - height)
            width: band.width
            height: band.width
            visible: band.enabled

            Rectangle {
                y: 1.6
                width: parent.width
                height: parent.height
                radius: width / 2
                color: "#1a000000"
            }

            Rectangle {
                width: parent.width
                height: parent.height
                radius: width / 2
                color: root.pressed ? "#f1f1f1" : "#ffffff"
                border.width: 0.5
                border.color: "#47000000"
            }
        }
    }

    contentItem: Row {
        leftPadding: 12
        rightPadding: 12
        topPadding: 12
        bottomPadding: 12
        spacing: 4

        LvTextMarquee {
            width: 72
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            font.pixelSize: 10
            font.weight: Font.Light
            color: LvStyle.plainTextColor
        }

        VolumeSlider {
            objectName: "volumeSlider"
            width: 192
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            onDataCollectionRequested: newValue => {
                if (root.volume)
                    root.volume.fireCustomEvent(LvDataCollection.ACT_VOLUME, "",
                                                LvDataCollection.SOURCE_USER,
                                                [String(newValue), String(root.volume.systemVolume)])
            }
        }

        Image {
            width: 8
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            sourceSize.width: 8
            sourceSize.height: 20
            visible: root.hovered
            source: root.image("right_arror_hover.svg")
        }
    }

    page: Component {
        LvPage {
            id: page

            objectName: "volumePage"
            horizontalPadding: 16
            verticalPadding: 18

            SettingEvents {
                module: root.volume
            }

            Column {
                width: 270
                spacing: 6

                LvPageTitle {
                    objectName: "pageTitle"
                    title: root.text
                }

                Text {
                    objectName: "modelName"
                    visible: root.isCurrentAudioOutput
                    text: root.monitor ? root.monitor.modelName : ""
                    font.pixelSize: 10
                    color: LvStyle.plainTextColor
                }

                // Each slider of the page with its value right of the track.
                Item {
                    width: 270
                    height: 22
                    visible: root.isCurrentAudioOutput

                    VolumeSlider {
                        id: pageVolume

                        objectName: "pageVolumeSlider"
                        width: parent.width - pageVolumeValue.width - 8
                        height: parent.height
                    }

                    SliderValue {
                        id: pageVolumeValue

                        objectName: "pageVolumeValue"
                        x: parent.width - pageVolumeValue.width
                        height: parent.height
                        slider: pageVolume
                    }
                }

                Text {
                    objectName: "outputReason"
                    width: 270
                    visible: !root.isCurrentAudioOutput
                    text: root.outputReason
                    font.pixelSize: 10
                    wrapMode: Text.WordWrap
                    color: LvStyle.labelTextColor
                }

                Text {
                    text: qsTr("System's volume")
                    font.pixelSize: 10
                    color: LvStyle.plainTextColor
                }

                Item {
                    width: 270
                    height: 22

                    LvSlider {
                        id: systemSlider

                        objectName: "systemVolumeSlider"
                        width: parent.width - systemVolumeValue.width - 8
                        height: parent.height
                        from: 0
                        to: 100
                        stepSize: 1
                        moveSmoothly: true
                        // Without a sound server there is no volume to set; the text above says so.
                        enabled: root.soundServer
                        value: root.volume ? root.volume.systemVolume : 0
                        leftIconSource: root.volumeIcon(systemSlider.value / 100, systemSlider.enabled)
                        onMoved: {
                            if (root.mediaDevices)
                                root.mediaDevices.systemVolume = Math.round(systemSlider.value)
                        }
                        onEnabledChanged: systemSlider.value = Qt.binding(
                                              () => root.volume ? root.volume.systemVolume : 0)
                    }

                    SliderValue {
                        id: systemVolumeValue

                        objectName: "systemVolumeValue"
                        x: parent.width - systemVolumeValue.width
                        height: parent.height
                        slider: systemSlider
                    }
                }

                LvSeparator {
                    width: 270
                }

                Loader {
                    objectName: "audioModeBlock"
                    width: 270
                    active: root.volume !== null && root.volume.audioModeEnable
                    visible: active

                    sourceComponent: Column {
                        spacing: 6

                        Text {
                            text: qsTr("Audio Mode")
                            font.pixelSize: 10
                            color: LvStyle.titleTextColor
                        }

                        LvComboBox {
                            id: modeBox

                            objectName: "audioModeBox"
                            width: 270
                            height: 24
                            model: root.volume.audioModeList
                            translateFunction: mode => root.translator
                                               ? String(root.translator.audioMode(mode)) : mode
                            currentIndex: root.volume.audioModeList.indexOf(root.volume.audioMode)
                            onActivated: index => {
                                root.volume.audioMode = root.volume.audioModeList[index]
                                modeBox.currentIndex = Qt.binding(
                                    () => root.volume.audioModeList.indexOf(root.volume.audioMode))
                            }
                        }

                        LvSeparator {
                            width: 270
                        }
                    }
                }

                Loader {
                    objectName: "equalizerBlock"
                    width: 270
                    active: root.volume !== null
                            && root.volume.editableAudioModeList.indexOf(root.volume.audioMode) >= 0
                    visible: active

                    sourceComponent: Column {
                        spacing: 6

                        Item {
                            width: 270
                            height: 20

                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("Equalizer Setting")
                                font.pixelSize: 10
                                color: LvStyle.titleTextColor
                            }

                            LvTextButton {
                                objectName: "resetGainsButton"
                                anchors.right: parent.right
                                width: 56
                                height: 20
                                text: qsTr("RESET")
                                style: LvTextButton.ButtonStyleTransparent
                                normalBackgroundColor: "#1a000000"
                                backgroundRadius: 10
                                onClicked: root.volume.resetGains()
                            }
                        }

                        Row {
                            spacing: 6

                            Column {
                                height: 160

                                Repeater {
                                    model: [qsTr("+6db"), qsTr("0db"), qsTr("-6db")]

                                    Item {
                                        required property string modelData

                                        width: 40
                                        height: 160 / 3

                                        Text {
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: modelData
                                            font.pixelSize: 8
                                            color: LvStyle.hintTextColor
                                        }

                                        Image {
                                            anchors.right: parent.right
                                            anchors.verticalCenter: parent.verticalCenter
                                            source: root.image("volume_separator.svg")
                                        }
                                    }
                                }
                            }

                            Repeater {
                                model: [
                                    { "band": LvVolume.Frequency100Hz, "label": "100" },
                                    { "band": LvVolume.Frequency300Hz, "label": "300" },
                                    { "band": LvVolume.Frequency1KHz, "label": "1K" },
                                    { "band": LvVolume.Frequency30KHz, "label": "3K" },
                                    { "band": LvVolume.Frequency100KHz, "label": "10K" }
                                ]

                                Column {
                                    id: bandColumn

                                    required property var modelData

                                    spacing: 2

                                    EqualizerSlider {
                                        id: bandSlider

                                        objectName: "band" + bandColumn.modelData.label
                                        height: 160
                                        value: root.volume.frequencyGainHash.get(
                                                   bandColumn.modelData.band)
                                        onMoved: root.volume.setGain(bandColumn.modelData.band,
                                                                     Math.round(bandSlider.value))

                                        Connections {
                                            target: root.volume

                                            // The gains are one object; re-read its entry.
                                            function onFrequencyGainHashChanged() {
                                                bandSlider.value = Qt.binding(
                                                    () => root.volume.frequencyGainHash.get(
                                                              bandColumn.modelData.band))
                                            }
                                        }
                                    }

                                    Text {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        text: bandColumn.modelData.label
                                        font.pixelSize: 8
                                        color: LvStyle.hintTextColor
                                    }
                                }
                            }
                        }
                    }
                }

                Text {
                    topPadding: 3.5
                    text: qsTr("Output")
                    font.pixelSize: 10
                    color: LvStyle.titleTextColor
                }

                LvComboBox {
                    id: outputBox

                    // The sound server's outputs as {id, name}; they follow a server that comes
                    // or goes while the program runs.
                    readonly property var outputs: root.mediaDevices
                                                   ? root.mediaDevices.outputs : []
                    readonly property int defaultIndex: {
                        if (!root.mediaDevices)
                            return -1
                        const id = root.mediaDevices.defaultOutputId
                        for (let i = 0; i < outputBox.outputs.length; ++i) {
                            if (outputBox.outputs[i].id === id)
                                return i
                        }
                        return -1
                    }

                    objectName: "outputBox"

                    width: 270
                    height: 24
                    textRole: outputBox.generatedTextRole
                    model: {
                        const entries = []
                        for (let i = 0; i < outputBox.outputs.length; ++i)
                            entries.push({ "textRole": outputBox.outputs[i].name })
                        entries.push({ "textRole": qsTr("Sound Settings") })
                        return entries
                    }
                    currentIndex: outputBox.defaultIndex
                    // Without a sound server there is no output to name.
                    placeholderText: qsTr("None")
                    // A new list moves the box to its first entry, whichever binding ran first:
                    // the shown output is the system's default again.
                    onModelChanged: outputBox.currentIndex = Qt.binding(() => outputBox.defaultIndex)
                    onActivated: index => {
                        if (index === outputBox.outputs.length)
                            root.mediaDevices.openSystemSettings()
                        else if (index >= 0 && index < outputBox.outputs.length)
                            root.volume.setDefaultAudioOutput(outputBox.outputs[index].id)
                        // The shown output is the system's default, whatever was chosen.
                        outputBox.currentIndex = Qt.binding(() => outputBox.defaultIndex)
                    }
                }
            }
        }
    }
}
